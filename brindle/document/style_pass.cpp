#include "brindle/document/style_pass.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <absl/hash/hash.h>

#include "base/check.h"
#include "brindle/css_effects/effect_properties.h"
#include "brindle/css_properties/style_computation.h"
#include "brindle/css_properties/var_declarations.h"
#include "brindle/document/fresh_text_records.h"
#include "brindle/document/selector_matching.h"
#include "brindle/element/element_context.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/stylesheet/style_sheet.h"

namespace brindle::document {

using element::ComputedStyle;

namespace {

constexpr std::uint32_t legend_tag = string_id::builtin_id("legend");
constexpr std::uint32_t link_state = string_id::builtin_id("link");

// What the style computation asks of the document.
class DocumentStyleServices final : public element::StyleServices {
public:
    DocumentStyleServices(Document& document, EngineContext& context)
        : m_document(document)
        , m_context(context)
    {
    }
    std::optional<style::PropertyValue> reverted_value(ElementId element, std::uint32_t property) override
    {
        return document::reverted_value(m_document, m_context, element, property);
    }
    element::FontEntry get_font(element::FontKey const& key) override
    {
        return m_document.style_state.font_cache.get_font(m_context.container, key);
    }
    float default_font_size() override { return m_context.container.default_font_size(); }
    std::string default_font_family() override { return m_context.container.default_font_family(); }
    void load_image(std::string_view url, std::string_view base_url, bool redraw_on_ready) override
    {
        m_context.container.load_image(url, base_url, redraw_on_ready);
    }
    void note_backdrop_filter() override { m_document.style_state.has_backdrop_filter = 1; }

private:
    Document& m_document;
    EngineContext& m_context;
};

// How an element's style may be shared: not at all, by its parent's serial, or by the
// class of its parent's inherited fields.
enum class Sharing : std::uint8_t { none, by_parent, by_inherited };

// Whether `text` is `name` (a literal).
template<std::size_t size> bool is_name(std::string_view text, char const (&name)[size])
{
    return text.size() == size - 1 && std::memcmp(text.data(), name, size - 1) == 0;
}

using ParentFacts = StyleState::ParentFacts;

std::uint32_t root_font_bits(Document const& document);

// The facts of `parent_id` (`StyleState::ParentFacts`), made now where its place holds none.
ParentFacts& facts_of_parent(Document& document, ElementId parent_id)
{
    StyleState& state = document.style_state;
    ParentFacts& facts = state.parent_facts[parent_id % StyleState::parent_facts_places];
    std::uint64_t const generation = state.parent_facts_generation;
    if (facts.parent == parent_id && facts.generation == generation) [[likely]] {
        return facts;
    }
    StyleState::RootFacts& root = state.root_facts;
    if (root.generation != generation) {
        root.generation = generation;
        root.styled = document.root && document.element(*document.root).computed_style->serial != 0;
        root.font_size = root.styled ? root_font_bits(document) : 0;
    }
    ComputedStyle const& parent = *document.element(parent_id).computed_style;
    facts.parent = parent_id;
    facts.generation = generation;
    facts.style = &parent;
    facts.inherited = 0;
    facts.display = static_cast<std::uint32_t>(parent.display);
    facts.parent_has_serial = parent.serial != 0;
    facts.root_styled = root.styled;
    facts.root_font_size = root.font_size;
    return facts;
}

// `rememberable` is set to whether a key made for the element may be remembered in its
// sharing memo: not with an id, whose sharing turns on what the sheets test, nor while the
// root has no serial, which changes how the key names the parent. `facts` is set to the
// facts of the parent where the element is shared by its parent's inherited fields.
Sharing may_share(
    Document& document, EngineContext& context, ElementRecord const& record, bool& rememberable, ParentFacts*& facts)
{
    rememberable = false;
    if (!context.share_styles || record.refcounted) {
        return Sharing::none;
    }
    // A link's href and its link state are read only by selectors, which its rules record;
    // any other state keeps the element to itself, as does an anchor with a hint (an svg
    // one's font attributes).
    // Read once: the record's fields stay put through the tests.
    element::ElementFields const& fields = record.element_fields();
    auto const& pseudo_classes = fields.pseudo_classes;
    bool const plain_link = record.kind == element::kind_anchor && pseudo_classes.size() == 1
        && pseudo_classes[0] == link_state && fields.presentational_hints.empty();
    if (!pseudo_classes.empty() && !plain_link) {
        return Sharing::none;
    }
    // A value that names the parent's own (inherit, revert, unset) may read any of its
    // fields: such an element is keyed by its parent's serial. A var() reads the ancestors'
    // custom properties, which no key holds, both before its value is resolved into the
    // declared style and after.
    // OPTIMIZATION: the declarations are walked only when the style's mark says that one
    // may read the ancestors (`style::Style::ancestor_values`), most styles reading none;
    // then without a branch on each, a var() answered after the walk.
    bool reads_parent_fields = false;
    std::uint8_t has_var = 0;
    auto const& declared = *fields.style;
    if (declared.ancestor_values != 0) {
        for (auto const& [property, declaration] : declared.properties) {
            has_var |= declaration.has_var;
            auto const tag = declaration.value.tag();
            reads_parent_fields
                |= tag == style::PropertyValue::Tag::Inherit || tag == style::PropertyValue::Tag::CssWide;
        }
    }
#ifndef NDEBUG
    // Debug builds only: the walk that the mark saves costs more than the rest of a shared
    // element's step.
    if (declared.ancestor_values == 0) {
        for (auto const& entry : declared.properties) {
            BASE_CHECK(style::Style::reads_ancestors(entry.second) == 0);
        }
    }
#endif
    if (has_var != 0 || declared.var_resolved != 0) {
        return Sharing::none;
    }
    // Only classes, data, a plain link's href and (while no selector tests ids) ids leave
    // the style to the rules: a style attribute or a presentational one does not.
    // OPTIMIZATION: one walk of the attributes answers all three, comparing names of a
    // length by their bytes, inline.
    bool has_id = fields.id != string_id::empty_id;
    for (auto const& [name, value] : fields.attributes) {
        std::string_view const text = name;
        if (is_name(text, "id")) {
            has_id = true;
        } else if (!is_name(text, "class") && !(text.size() >= 5 && std::memcmp(text.data(), "data-", 5) == 0)
            && !(plain_link && is_name(text, "href"))) {
            return Sharing::none;
        }
    }
    if (has_id && selectors_use_ids(document, *context.names, context.share_with_ids != 0)) {
        return Sharing::none;
    }
    if (!record.parent) {
        rememberable = !has_id;
        return Sharing::by_parent;
    }
    // Serial 0 is a parent style from before the last restart of the serials: its
    // children's keys would meet those of newer parents.
    ParentFacts& parent = facts_of_parent(document, *record.parent);
    if (!parent.parent_has_serial) {
        return Sharing::none;
    }
    // A generated child's declarations come with its parent's rules, and a hint's with the
    // element's attributes, not with rules of its own. The root's font size is in every
    // rem, and keys it.
    bool const root_styled = parent.root_styled;
    rememberable = !has_id && root_styled;
    if (record.kind == element::kind_before || record.kind == element::kind_after || reads_parent_fields
        || !fields.presentational_hints.empty() || !root_styled) {
        return Sharing::by_parent;
    }
    facts = &parent;
    return Sharing::by_inherited;
}

// The number of the class of `parent`'s inherited fields (see `StyleState::inherited_classes`),
// not in `recent` nor in `other`, its places among the recent ones: it takes `recent`, whose
// style moves to `other`.
// Out of line: a page's parents share a few styles, which the recent ones hold.
[[gnu::noinline]] std::uint64_t inherited_class_of_new(StyleState& state, element::SharedStyle const& parent,
    StyleState::RecentParentClass& recent, StyleState::RecentParentClass& other)
{
    ComputedStyle const* const style = parent.get();
    if (auto found = state.parent_classes.find(style); found != state.parent_classes.end()) {
        other = recent;
        recent = { style, found->second.number };
        return found->second.number;
    }
    std::size_t const hash = ComputedStyle::inherited_hash(*style);
    std::uint64_t number = 0;
    if (auto found = state.inherited_classes.find(StyleState::InheritedClassProbe { hash, style });
        found != state.inherited_classes.end()) {
        number = found->number;
    } else {
        if (state.inherited_classes.size() >= StyleState::style_cache_limit) {
            state.inherited_classes.clear();
        }
        number = state.next_inherited_class++;
        state.inherited_classes.insert(StyleState::InheritedClass { hash, parent, number });
    }
    if (state.parent_classes.size() >= StyleState::style_cache_limit) {
        state.parent_classes.clear();
        state.recent_parent_classes = {};
        ++state.sharing_epoch;
        ++state.parent_facts_generation;
    }
    state.parent_classes.insert_or_assign(style, StyleState::ParentClass { parent, number });
    other = recent;
    recent = { style, number };
    return number;
}

// The number of the class of the inherited fields of the parent of `facts`.
// OPTIMIZATION: the recent ones are asked by the style that the facts hold: the parent's
// record is looked up only for a style not among them.
std::uint64_t inherited_class(Document& document, ParentFacts const& facts)
{
    StyleState& state = document.style_state;
    ComputedStyle const* const style = facts.style;
    // A Fibonacci hash of the address: records lie apart by their size, whose low bits say
    // little. A style is looked for at its place and then at the other place of the pair.
    // NOTE: two places: with one, two parents asked in turn whose addresses took one place
    // (as a change of the heap's layout may make them) went to the map at every child.
    constexpr int place_bits = std::countr_zero(StyleState::recent_parent_class_places);
    std::size_t const place = static_cast<std::size_t>(
        (reinterpret_cast<std::uintptr_t>(style) * 0x9e3779b97f4a7c15u) >> (64 - place_bits));
    StyleState::RecentParentClass& recent = state.recent_parent_classes[place];
    if (recent.style == style) {
        return recent.number;
    }
    StyleState::RecentParentClass& other = state.recent_parent_classes[place ^ 1];
    if (other.style == style) {
        return other.number;
    }
    return inherited_class_of_new(state, document.element(facts.parent).computed_style, recent, other);
}

// Empties the sharing cache and starts the serials again; every live style forgets its
// serial, so that no key of an older style meets one of a newer.
void restart_serials(Document& document)
{
    document.style_state.forget_shared_styles();
    document.style_state.style_serial = 0;
    document.style_state.forget_text_styles();
    document.style_state.forget_inherited_classes();
    for (auto& record : document.elements) {
        record.computed_style.forget_serial();
    }
}

element::ElementContext element_context(
    Document& document, EngineContext& context, ElementId id, element::StyleServices& services)
{
    css_length::LengthConverter lengths { &context.container, document.media_features.width,
        document.media_features.height, 0 };
    return element::ElementContext { document.elements, id, document.root, lengths, services };
}

// A px value of a length for the legend placement: 0 for a keyword and a percentage.
float legend_px(css_length::CssLength const& length)
{
    return length.unit == css_length::unit_percentage ? 0 : element::length_as_px(length);
}

float border_px(element::BorderSide const& side)
{
    return side.style == element::border_none || side.style == element::border_hidden ? 0 : legend_px(side.width);
}

void place_legend(Document& document, ElementId fieldset)
{
    auto legend = rendered_legend(document, fieldset);
    if (!legend) {
        return;
    }
    ComputedStyle const& outer = *document.element(fieldset).computed_style;
    float border = border_px(outer.border_top);
    float padding = legend_px(outer.padding_top);
    ComputedStyle& style = document.element(*legend).computed_style.edit();
    float own = style.line_height_px + legend_px(style.padding_top) + legend_px(style.padding_bottom)
        + border_px(style.border_top) + border_px(style.border_bottom);
    style.margin_top = element::px_length(-(border + padding));
    style.margin_bottom = element::px_length(padding + std::max(0.0f, border - own));
}

void request_image(Document& document, EngineContext& context, ElementId id)
{
    auto& record = document.element(id);
    auto* image = std::get_if<element::ImageSource>(&record.edit_element_fields().replaced_state);
    bool redraw = !record.computed_style->height.predefined && !record.computed_style->width.predefined;
    if (!image || image->source.empty() || image->requested) {
        return;
    }
    image->requested = 1;
    std::string source = image->source;
    context.container.load_image(std::string_view(source.c_str()), {}, redraw);
}

// Notes that `id`'s style may change: what a kept render tree's scroll extents read of it.
void note_restyled(Document& document, ElementId id)
{
    auto& render = document.render;
    if (render.restyled.size() < RenderState::restyled_limit) {
        render.restyled.push_back(id);
    } else {
        render.restyled_overflow = 1;
    }
}

// `compute_element_style` within a pass, whose start made every parent's facts anew
// (`StyleState::ParentFacts`).
void compute_element_style_in_pass(Document& document, EngineContext& context, ElementId id);

// Whether `style_before_children` takes an element of `kind` by its default road
// (`style_element_before_children`), its children visited after.
constexpr bool styled_by_default(std::uint8_t kind)
{
    return kind < element::kind_script && kind != element::kind_textarea;
}

// The style of an element `id` of `kind` that `style_before_children` takes by its default
// road, its form look included.
[[gnu::always_inline]] inline void style_element(
    Document& document, EngineContext& context, ElementId id, std::uint8_t kind)
{
    compute_element_style_in_pass(document, context, id);
    // OPTIMIZATION: only a form control is handed to the look, not every element.
    if (takes_form_look(kind)) {
        apply_form_look(document, id);
    }
}

// The default road of `style_before_children`, for `id` of `kind` (`styled_by_default`).
[[gnu::always_inline]] inline void style_element_before_children(
    Document& document, EngineContext& context, ElementId id, std::uint8_t kind)
{
    note_restyled(document, id);
    style_element(document, context, id, kind);
}

// The work on one element before its children; false when its children are not visited.
bool style_before_children(Document& document, EngineContext& context, ElementId id)
{
    note_restyled(document, id);
    ElementRecord& record = document.element(id);
    switch (record.kind) {
    case element::kind_script:
    case element::kind_comment:
    case element::kind_cdata:
        return false;
    case element::kind_style:
        record.computed_style.edit().display = element::display_none;
        return false;
    case element::kind_text:
    case element::kind_space:
        compute_text_style_of(document, context, id, record);
        return false;
    case element::kind_textarea:
        remove_textarea_placeholder(document, context, id);
        compute_element_style_in_pass(document, context, id);
        apply_form_look(document, id);
        return true;
    default:
        // The kind is read before: the record is not looked up again for the test.
        style_element(document, context, id, record.kind);
        return true;
    }
}

// Whether `style_after_children` does anything for an element of `kind`.
constexpr bool acts_after_children(std::uint8_t kind)
{
    return kind == element::kind_image || kind == element::kind_fieldset || finishes_form_look(kind);
}

void style_after_children(Document& document, EngineContext& context, ElementId id)
{
    auto kind = document.element(id).kind;
    if (kind == element::kind_image) {
        request_image(document, context, id);
    } else if (kind == element::kind_fieldset) {
        place_legend(document, id);
    } else if (finishes_form_look(kind)) {
        finish_form_look(document, id);
    }
}

}

std::optional<ElementId> rendered_legend(Document const& document, ElementId fieldset)
{
    for (auto child : document.element(fieldset).children) {
        auto const& record = document.element(child);
        if (record.kind == element::kind_comment) {
            continue;
        }
        if (record.kind == element::kind_space
            || (record.kind == element::kind_text && record.text.find_first_not_of(" \t\n\r\f") == std::string::npos)) {
            continue;
        }
        auto const& style = *record.computed_style;
        if (element::is_html_kind(record.kind) && record.tag == legend_tag && style.display != element::display_none
            && style.float_ == element::float_none && style.position != element::position_absolute
            && style.position != element::position_fixed) {
            return child;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

bool mentions_id(css::Selector const& selector, std::function<std::string const&(std::uint32_t)> const& attribute_name)
{
    // Chains and argument lists are walked with an explicit stack: selectors nest.
    std::vector<css::Selector const*> pending { &selector };
    while (!pending.empty()) {
        auto const* node = pending.back();
        pending.pop_back();
        for (; node; node = node->left) {
            for (auto const& condition : node->compound.conditions) {
                if (condition.kind == css::SimpleSelectorKind::Id) {
                    return true;
                }
                if (condition.kind == css::SimpleSelectorKind::Attribute) {
                    auto const& name = attribute_name(condition.name);
                    if (name.size() == 2 && (name[0] | 0x20) == 'i' && (name[1] | 0x20) == 'd') {
                        return true;
                    }
                }
                for (auto const* argument : condition.arguments()) {
                    pending.push_back(argument);
                }
            }
        }
    }
    return false;
}

bool selectors_use_ids(Document& document, string_id::StringIdTable& names, bool share_with_ids)
{
    auto& state = document.style_state;
    if (state.ids_in_selectors <= 1) {
        return state.ids_in_selectors == 1;
    }
    bool answer = !share_with_ids;
    if (share_with_ids) {
        for (auto const* sheet : { &document.master_sheet, &document.document_sheet, &document.extra_sheet }) {
            for (auto const* selector : sheet->selectors) {
                if (mentions_id(*selector,
                        [&](std::uint32_t id) -> std::string const& { return document.attribute_name(names, id); })) {
                    answer = true;
                    break;
                }
            }
            if (answer) {
                break;
            }
        }
    }
    state.ids_in_selectors = answer ? 1 : 0;
    return answer;
}

std::string sharing_key(Document const& document, ElementId id)
{
    std::string key;
    sharing_key(document, id, key);
    return key;
}

namespace {

// Hashes the words of a key's head, `head` bytes (a multiple of eight) from `text`.
std::uint64_t hash_head(char const* text, std::size_t head)
{
    std::uint64_t h = SharingKey::hash_start;
    for (std::size_t at = 0; at < head; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text + at, 8);
        h = SharingKey::hash_word(h, word);
    }
    return h;
}

// The run of the rules applied among the entries of `block`, a shared block that `state`
// holds no run of, noted in `state`.
[[gnu::noinline]] StyleState::AppliedRules& note_applied_run(StyleState& state, element::MatchedRules const& block)
{
    BASE_CHECK(block.is_shared());
    if (state.applied_rules.size() >= StyleState::applied_rules_limit
        || state.applied_word_count + block.size() > StyleState::applied_words_limit) {
        state.forget_applied_rules();
    }
    std::uintptr_t* const first = state.applied_words.room(block.size());
    std::uintptr_t* out = first;
    // The hash from 0 is the sum; from 1 it is the sum and the scale.
    std::uint64_t from_zero = 0;
    std::uint64_t from_one = 1;
    for (element::MatchedRule const& matched : block) {
        if (matched.applied) {
            auto const number = reinterpret_cast<std::uintptr_t>(matched.rule);
            *out++ = number;
            from_zero = SharingKey::hash_word(from_zero, number);
            from_one = SharingKey::hash_word(from_one, number);
        }
    }
    StyleState::AppliedRun run;
    run.words = first;
    run.count = static_cast<std::uint32_t>(out - first);
    state.applied_words.take_to(out);
    state.applied_word_count += run.count;
    run.scale = from_one - from_zero;
    run.sum = from_zero;
    StyleState::AppliedRules& entry = state.applied_entries.take_one();
    entry.block = block;
    entry.run = run;
    state.applied_rules.emplace(block.data(), &entry);
    return entry;
}

// The fewest matched rules whose applied ones `write_applied_rules` writes through a run.
constexpr std::size_t shared_run_least_entries = 16;

// Whether the applied rules of `matched_rules` are written through a run of the style state.
// A short list costs less to walk than its run to look up.
bool takes_shared_run(element::MatchedRules const& matched_rules)
{
    return matched_rules.is_shared() && matched_rules.size() >= shared_run_least_entries;
}

// The slot of `entries`, a shared block's, among `StyleState::applied_slots`.
// The top bits of a multiplicative mix: blocks' addresses differ most in their middle bits.
std::size_t applied_slot_of(element::MatchedRule const* entries)
{
    return static_cast<std::size_t>(
        (reinterpret_cast<std::uintptr_t>(entries) * 0x9E3779B97F4A7C15ull) >> (64 - StyleState::applied_slot_bits));
}

// `applied_rules_of` past its slot: the entry found or noted, then held in the slot (the
// slots made when there are none).
[[gnu::noinline]] StyleState::AppliedRules& find_applied_rules(StyleState& state, element::MatchedRules const& block)
{
    element::MatchedRule const* const entries = block.data();
    StyleState::AppliedRules* entry;
    if (auto const found = state.applied_rules.find(entries); found != state.applied_rules.end()) {
        entry = found->second;
    } else {
        // The runs starting again empty the slots.
        entry = &note_applied_run(state, block);
    }
    if (!state.applied_slots) {
        state.applied_slots = std::make_unique<StyleState::AppliedSlots>();
    }
    (*state.applied_slots)[applied_slot_of(entries)] = { entries, entry };
    return *entry;
}

// The entry of `block`, a shared block, among the runs of `state`: noted when there is none.
StyleState::AppliedRules& applied_rules_of(StyleState& state, element::MatchedRules const& block)
{
    element::MatchedRule const* const entries = block.data();
    if (StyleState::AppliedSlots const* const slots = state.applied_slots.get()) [[likely]] {
        StyleState::AppliedSlot const& held = (*slots)[applied_slot_of(entries)];
        if (held.block == entries) [[likely]] {
            return *held.entry;
        }
    }
    return find_applied_rules(state, block);
}

// The end of the words written and the hash after them.
struct WrittenRules {
    char* end;
    std::uint64_t hash;
};

// `write_applied_rules` of a shared block of matched rules, through the runs `state` holds.
// OPTIMIZATION: elements alike hold one block, and picking its applied rules from among
// the many offered cost most of their keys: a block's are picked once, and its words copied.
// The hash goes in and out by value: by reference, it was kept in memory on every road.
// Out of line: in line, it grew the element's step past what gcc inlines into it.
[[gnu::noinline]] WrittenRules write_shared_applied_rules(
    StyleState& state, element::MatchedRules const& block, char* out, std::uint64_t h)
{
    StyleState::AppliedRun const& run = applied_rules_of(state, block).run;
    if (run.count != 0) {
        std::memcpy(out, run.words, run.count * sizeof(std::uintptr_t));
    }
    return { out + run.count * sizeof(std::uintptr_t), h * run.scale + run.sum };
}

// Writes the rules that applied to an element, of its `matched_rules`, from `out` on,
// hashing each into `h` (`SharingKey::hash_of` of a key goes on from the words before them),
// and returns the end; a shared block's through the runs of `state` when it is given.
// OPTIMIZATION: always inline, so that the hash stays in a register.
[[gnu::always_inline]] inline char* write_applied_rules(
    element::MatchedRules const& matched_rules, char* out, std::uint64_t& h, StyleState* state)
{
    if (state && takes_shared_run(matched_rules)) {
        WrittenRules const written = write_shared_applied_rules(*state, matched_rules, out, h);
        h = written.hash;
        return written.end;
    }
    // OPTIMIZATION: only the applied rules, in their order, make the declared style; a rule
    // offered and not applied (a state that does not hold, as :hover) adds nothing to it,
    // and an element of a tag is offered the same such rules as the next one. Leaving them
    // out makes keys a few rules long where a sheet has many state rules.
    auto write = [&](element::MatchedRule const& matched) {
        if (!matched.applied) {
            return;
        }
        // A rule's selector lives, unmoved, as long as its sheet: its address numbers it.
        auto const number = reinterpret_cast<std::uintptr_t>(matched.rule);
        std::memcpy(out, &number, sizeof number);
        out += sizeof number;
        h = SharingKey::hash_word(h, number);
    };
    element::MatchedRule const* at = matched_rules.data();
    element::MatchedRule const* const end = at + matched_rules.size();
    // OPTIMIZATION: four rules none of which applied are passed over with one test: an
    // element is offered every state rule of its tag, which make long runs of such rules.
    for (; end - at >= 4; at += 4) {
        if ((at[0].applied | at[1].applied | at[2].applied | at[3].applied) == 0) {
            continue;
        }
        write(at[0]);
        write(at[1]);
        write(at[2]);
        write(at[3]);
    }
    for (; at != end; ++at) {
        write(*at);
    }
    return out;
}

// A key written at the start of a buffer: its length and hash, and what it names of the
// parent and the root, for the element's sharing memo.
struct MadeKey {
    std::size_t size;
    std::size_t hash;
    // The parent's serial (0 without a parent) or, in a key by the parent's inherited
    // fields, its style record's address, with the root's font size bits.
    std::uint64_t parent { 0 };
    std::uint32_t root_font_size { 0 };
};

// Out of line: the buffer grows a few times a document.
[[gnu::noinline]] void grow_key_room(std::string& buffer, std::size_t needed)
{
    buffer.resize(std::max(needed, 2 * buffer.size()));
}

// Room for a key of `head` bytes and the element's rules at the start of `buffer`.
// OPTIMIZATION: the buffer only grows, so that its bytes are not cleared for every key.
char* key_room(std::string& buffer, std::size_t head, ElementRecord const& record)
{
    std::size_t const needed = head + record.element_fields().matched_rules.size() * sizeof(std::uintptr_t);
    if (buffer.size() < needed) [[unlikely]] {
        grow_key_room(buffer, needed);
    }
    return buffer.data();
}

char* write_number(char* out, std::uint64_t number) { return std::to_chars(out, out + 20, number).ptr; }

template<typename T> char* write_raw(char* out, T value)
{
    std::memcpy(out, &value, sizeof value);
    return out + sizeof value;
}
// The bits of the root's font size in px, all that the computation reads of the root (for
// rem, `element::length_context`): keys alike in them mean lengths alike.
std::uint32_t root_font_bits(Document const& document)
{
    return std::bit_cast<std::uint32_t>(
        element::length_as_px(document.element(*document.root).computed_style->font_size));
}

// The key of an element that reads of its parent's style only the inherited fields and
// the display: "i", then the raw bytes of the element's kind, two NUL bytes, the parent's
// display, the class number of those fields, the root's font size in px (all that the
// computation reads of the root, for rem), the element's tag, and the rules as above; returns
// its hash. Each field has its width, so none needs an end mark, and no key by the parent's
// serial (a digit first) meets one of these.
// OPTIMIZATION: written into room made once, without decimal texts, and hashed as it is
// written, in words. The root's font size stands where its serial did: the root is restyled
// on every pass of the whole document, with a new serial each time, which made every such
// key of the pass new and computed the first element of each again.
// The bytes of such a key before the rules, its head.
constexpr std::size_t inherited_head_size
    = 4 + sizeof(std::uint32_t) + sizeof(std::uint64_t) + 2 * sizeof(std::uint32_t);
static_assert(inherited_head_size % 8 == 0 && inherited_head_size == sizeof(StyleState::KeptStyle::head));

// What such a key names of the parent and the root (`MadeKey`).
struct InheritedNames {
    std::uint64_t parent;
    std::uint32_t root_font_size;
};

// Writes the head of such a key at the start of `buffer`, with room for the rules after it;
// `facts` stand for the record's parent (`may_share` made them so).
InheritedNames write_inherited_head(
    Document& document, ElementRecord const& record, ParentFacts& facts, std::string& buffer)
{
    if (facts.inherited == 0) {
        facts.inherited = inherited_class(document, facts);
    }
    char* out = key_room(buffer, inherited_head_size, record);
    *out++ = 'i';
    *out++ = static_cast<char>(record.kind);
    *out++ = 0;
    *out++ = 0;
    out = write_raw(out, facts.display);
    out = write_raw(out, facts.inherited);
    out = write_raw(out, facts.root_font_size);
    write_raw(out, static_cast<std::uint32_t>(record.tag));
    return { reinterpret_cast<std::uintptr_t>(facts.style), facts.root_font_size };
}

// The whole key, of the head that `write_inherited_head` wrote into `buffer` (and `names`,
// what it returned) and the element's `rules` after it, written through their run when
// `through_run` (`takes_shared_run`).
MadeKey finish_inherited_key(
    StyleState& state, element::MatchedRules const& rules, bool through_run, std::string& buffer, InheritedNames names)
{
    char* const start = buffer.data();
    std::uint64_t h = hash_head(start, inherited_head_size);
    char* end;
    if (through_run) {
        WrittenRules const written = write_shared_applied_rules(state, rules, start + inherited_head_size, h);
        end = written.end;
        h = written.hash;
    } else {
        end = write_applied_rules(rules, start + inherited_head_size, h, nullptr);
    }
    std::size_t const size = static_cast<std::size_t>(end - start);
    return { size, SharingKey::hash_end(h, size), names.parent, names.root_font_size };
}

// `sharing_key`, at the start of `buffer`: the parent's serial, "#", the tag and "#" in
// decimal, NUL bytes up to a whole number of words, and the rules as above (through the
// runs of `state` when it is given).
MadeKey parent_sharing_key(
    Document const& document, ElementRecord const& record, std::string& buffer, StyleState* state)
{
    // Two numbers of at most 20 digits, their marks and the NUL bytes.
    constexpr std::size_t most_head = 48;
    char* const start = key_room(buffer, most_head, record);
    std::uint64_t const parent
        = record.parent ? static_cast<std::uint64_t>(document.element(*record.parent).computed_style->serial) : 0;
    char* out = write_number(start, parent);
    *out++ = '#';
    // OPTIMIZATION: the rules' numbers are their addresses' bytes: a decimal text a rule
    // cost more than the rest of the key.
    out = write_number(out, record.tag);
    // Ends the tag's digits, which a rule's first byte could continue.
    *out++ = '#';
    while ((out - start) % 8 != 0) {
        *out++ = 0;
    }
    std::size_t const head = static_cast<std::size_t>(out - start);
    std::uint64_t h = hash_head(start, head);
    std::size_t const size
        = static_cast<std::size_t>(write_applied_rules(record.element_fields().matched_rules, out, h, state) - start);
    return { size, SharingKey::hash_end(h, size), parent };
}

// The most bytes a key by declarations takes past its head: declarations of longer texts are
// not keyed so, as each distinct key's text is kept with the cache.
constexpr std::size_t declared_key_most = 2048;

// Writes eight-byte words into room that ends at `end`, hashing each as `SharingKey::hash_of`
// does; a write past the end fails, and the caller gives the key up.
class DeclaredWords {
public:
    DeclaredWords(char* out, char* end, std::uint64_t hash)
        : m_out(out)
        , m_end(end)
        , m_hash(hash)
    {
    }
    bool has_room(std::size_t words) const { return static_cast<std::size_t>(m_end - m_out) >= words * 8; }
    // Only after `has_room` of at least one word more.
    void put(std::uint64_t word)
    {
        std::memcpy(m_out, &word, 8);
        m_out += 8;
        m_hash = SharingKey::hash_word(m_hash, word);
    }
    bool word(std::uint64_t word)
    {
        if (!has_room(1)) {
            return false;
        }
        put(word);
        return true;
    }
    // Its length in a word, then its bytes in words, the last one filled with NUL bytes.
    bool text(std::string_view text)
    {
        std::size_t const words = (text.size() + 7) / 8;
        if (!has_room(1 + words)) {
            return false;
        }
        put(text.size());
        for (std::size_t at = 0; at < text.size(); at += 8) {
            std::uint64_t bytes = 0;
            std::memcpy(&bytes, text.data() + at, std::min<std::size_t>(8, text.size() - at));
            put(bytes);
        }
        return true;
    }
    char* out() const { return m_out; }
    std::uint64_t hash() const { return m_hash; }

private:
    char* m_out;
    char* m_end;
    std::uint64_t m_hash;
};

// A length's word: its unit, keyword mark and value bits; nothing for a calc() tree, whose
// tree is not written, or a unit past what the word holds.
std::optional<std::uint64_t> length_word(css_length::CssLength const& length)
{
    if (length.calc || length.unit == css_length::unit_calc || length.unit >= (1u << 24)) {
        return std::nullopt;
    }
    return length.unit | std::uint64_t { length.predefined } << 24
        | std::uint64_t { std::bit_cast<std::uint32_t>(length.value) } << 32;
}

std::uint64_t color_word(web_color::ColorValue const& color)
{
    return static_cast<std::uint64_t>(color.flag) | std::uint64_t { color.color.red } << 8
        | std::uint64_t { color.color.green } << 16 | std::uint64_t { color.color.blue } << 24
        | std::uint64_t { color.color.alpha } << 32;
}

// The words of a list of tokens without children: the count, then per token its kind and
// number, its two flags, its text and its source text.
bool write_tokens(DeclaredWords& words, css::CssTokenList const& tokens)
{
    if (!words.word(tokens.size())) {
        return false;
    }
    for (css::CssToken const& token : tokens) {
        if (!token.children.empty() || !words.has_room(2)) {
            return false;
        }
        words.put(static_cast<std::uint32_t>(token.kind)
            | std::uint64_t { std::bit_cast<std::uint32_t>(token.number) } << 32);
        words.put(token.non_integer | std::uint64_t { token.hash_is_id } << 8);
        if (!words.text(token.text.view()) || !words.text(token.source_text.view())) {
            return false;
        }
    }
    return true;
}

// The words of a value of a list or a text: its count or length, then its items.
bool write_list_words(DeclaredWords& words, style::PropertyValue const& value)
{
    using Tag = style::PropertyValue::Tag;
    auto const& variant = value.value();
    switch (value.tag()) {
    case Tag::EnumList: {
        auto const& list = *std::get_if<static_cast<std::size_t>(Tag::EnumList)>(&variant);
        if (!words.word(list.size()) || !words.has_room(list.size())) {
            return false;
        }
        for (std::uint32_t item : list) {
            words.put(item);
        }
        return true;
    }
    case Tag::LengthList: {
        auto const& list = *std::get_if<static_cast<std::size_t>(Tag::LengthList)>(&variant);
        if (!words.word(list.size()) || !words.has_room(list.size())) {
            return false;
        }
        for (css_length::CssLength const& item : list) {
            std::optional<std::uint64_t> const word = length_word(item);
            if (!word) {
                return false;
            }
            words.put(*word);
        }
        return true;
    }
    case Tag::LengthPairList: {
        auto const& list = *std::get_if<static_cast<std::size_t>(Tag::LengthPairList)>(&variant);
        if (!words.word(list.size()) || !words.has_room(2 * list.size())) {
            return false;
        }
        for (auto const& [first, second] : list) {
            std::optional<std::uint64_t> const a = length_word(first);
            std::optional<std::uint64_t> const b = length_word(second);
            if (!a || !b) {
                return false;
            }
            words.put(*a);
            words.put(*b);
        }
        return true;
    }
    case Tag::String:
        return words.text(*std::get_if<static_cast<std::size_t>(Tag::String)>(&variant));
    case Tag::StringList: {
        auto const& list = *std::get_if<static_cast<std::size_t>(Tag::StringList)>(&variant);
        if (!words.word(list.size())) {
            return false;
        }
        for (std::string const& item : list) {
            if (!words.text(item)) {
                return false;
            }
        }
        return true;
    }
    case Tag::Tokens:
        return write_tokens(words, *std::get_if<static_cast<std::size_t>(Tag::Tokens)>(&variant));
    default:
        // Images: layers of gradients are not written.
        return false;
    }
}

// The end of the words written and the hash after them; a null end when the value was not
// written.
struct WrittenWords {
    char* out;
    std::uint64_t hash;
};

// `write_list_words` from `out`, in room up to `end`, hashing from `hash`.
// Out of line: the usual declarations are of one word. The end and the hash go in and out by
// value, so that the caller keeps them in registers: its words' stores, of bytes, could
// otherwise change any field of an object it handed over.
[[gnu::noinline]] WrittenWords write_list_value(
    char* out, char* end, std::uint64_t hash, style::PropertyValue const& value)
{
    DeclaredWords words(out, end, hash);
    if (!write_list_words(words, value)) {
        return { nullptr, 0 };
    }
    return { words.out(), words.hash() };
}

// The first word of a declaration in its short form: its property id (below 2^16), value
// tag, importance and var() flag in the low bits, with bit `long_declaration_bit` clear;
// `fields` (from bit 23 on) and `value` (the high half) hold the value as its tag says.
constexpr std::uint64_t long_declaration_bit = std::uint64_t { 1 } << 22;
constexpr std::uint64_t declaration_word(std::uint32_t property, style::PropertyValue::Tag tag,
    style::PropertyDeclaration const& declaration, std::uint64_t fields, std::uint32_t value)
{
    return property | std::uint64_t { static_cast<std::uint8_t>(tag) } << 16
        | std::uint64_t { declaration.important } << 20 | std::uint64_t { declaration.has_var } << 21 | fields << 23
        | std::uint64_t { value } << 32;
}

// A key by the declarations of `declared`, written after the head of a key by the parent's
// inherited fields, which `write_inherited_head` wrote at the start of `buffer`. A
// declaration whose property id is below 2^16, whose flags are 0 or 1 and whose value is a
// keyword, a number, a colour or a plain length of a named unit (below calc()'s code) is one word
// (`declaration_word`); a list or a text is that word with no value, then its count or
// length and the words of its items. Any other declaration is a word of
// `long_declaration_bit` alone, then a word of its property id, value tag, importance and
// var() flag and a word of its value. What each word holds follows from the words before
// it, so two lists of declarations write one text only when they are equal in every field
// (the order of a declaration, which only the cascade reads, aside). The style computation
// reads of an element so keyed only its kind and tag, its parent's display and inherited
// fields, the root's font size and these.
// Returns the size and hash; none when a value is not written so (a calc() tree, images,
// tokens with children) or the key would pass `declared_key_most` bytes.
// OPTIMIZATION: one word and one hash step for most declarations, two before.
std::optional<MadeKey> declared_sharing_key(std::string& buffer, style::Style const& declared)
{
    using Tag = style::PropertyValue::Tag;
    std::size_t const room = inherited_head_size + declared_key_most;
    if (buffer.size() < room) [[unlikely]] {
        grow_key_room(buffer, room);
    }
    char* const start = buffer.data();
    char* const end = start + room;
    char* out = start + inherited_head_size;
    std::uint64_t h = hash_head(start, inherited_head_size);
    auto put = [&](std::uint64_t word) {
        std::memcpy(out, &word, 8);
        out += 8;
        h = SharingKey::hash_word(h, word);
    };
    // The list's ends are read once: the words' stores, of bytes, could change the vector.
    std::span<style::Style::Entry const> const entries(declared.properties.data(), declared.properties.size());
    // Room for the long form's three words.
    char* const last = end - 24;
    for (auto const& [property, declaration] : entries) {
        if (out > last) {
            return std::nullopt;
        }
        style::PropertyValue const& value = declaration.value;
        Tag const tag = value.tag();
        auto const& variant = value.value();
        if (property < (1u << 16) && (declaration.important | declaration.has_var) <= 1) [[likely]] {
            // OPTIMIZATION: lengths, over half of a sheet's declarations, are tested before the
            // switch, whose table cost them a jump more.
            if (tag == Tag::Length) {
                css_length::CssLength const& length = *std::get_if<static_cast<std::size_t>(Tag::Length)>(&variant);
                if (!length.calc && length.unit < css_length::unit_calc && length.predefined <= 1) [[likely]] {
                    put(declaration_word(property, tag, declaration, length.predefined | length.unit << 1,
                        std::bit_cast<std::uint32_t>(length.value)));
                    continue;
                }
            } else {
                switch (tag) {
                case Tag::Empty:
                case Tag::Inherit:
                    put(declaration_word(property, tag, declaration, 0, 0));
                    continue;
                case Tag::CssWide:
                    put(declaration_word(property, tag, declaration, 0,
                        static_cast<std::uint8_t>(*std::get_if<static_cast<std::size_t>(Tag::CssWide)>(&variant))));
                    continue;
                case Tag::Enum:
                    put(declaration_word(property, tag, declaration, 0,
                        std::get_if<static_cast<std::size_t>(Tag::Enum)>(&variant)->value));
                    continue;
                case Tag::Number:
                    put(declaration_word(property, tag, declaration, 0,
                        std::bit_cast<std::uint32_t>(
                            std::get_if<static_cast<std::size_t>(Tag::Number)>(&variant)->value)));
                    continue;
                case Tag::Color: {
                    web_color::ColorValue const& color = *std::get_if<static_cast<std::size_t>(Tag::Color)>(&variant);
                    put(declaration_word(property, tag, declaration, static_cast<std::uint8_t>(color.flag),
                        std::uint32_t { color.color.red } | std::uint32_t { color.color.green } << 8
                            | std::uint32_t { color.color.blue } << 16 | std::uint32_t { color.color.alpha } << 24));
                    continue;
                }
                default: {
                    put(declaration_word(property, tag, declaration, 0, 0));
                    WrittenWords const written = write_list_value(out, end, h, value);
                    if (!written.out) {
                        return std::nullopt;
                    }
                    out = written.out;
                    h = written.hash;
                    continue;
                }
                }
            }
        }
        put(long_declaration_bit);
        put(property | std::uint64_t { static_cast<std::uint8_t>(tag) } << 32
            | std::uint64_t { declaration.important } << 40 | std::uint64_t { declaration.has_var } << 48);
        switch (tag) {
        case Tag::Empty:
        case Tag::Inherit:
            break;
        case Tag::CssWide:
            put(static_cast<std::uint8_t>(*std::get_if<static_cast<std::size_t>(Tag::CssWide)>(&variant)));
            break;
        case Tag::Enum:
            put(std::get_if<static_cast<std::size_t>(Tag::Enum)>(&variant)->value);
            break;
        case Tag::Number:
            put(std::bit_cast<std::uint32_t>(std::get_if<static_cast<std::size_t>(Tag::Number)>(&variant)->value));
            break;
        case Tag::Color:
            put(color_word(*std::get_if<static_cast<std::size_t>(Tag::Color)>(&variant)));
            break;
        case Tag::Length: {
            std::optional<std::uint64_t> const word
                = length_word(*std::get_if<static_cast<std::size_t>(Tag::Length)>(&variant));
            if (!word) {
                return std::nullopt;
            }
            put(*word);
            break;
        }
        default: {
            WrittenWords const written = write_list_value(out, end, h, value);
            if (!written.out) {
                return std::nullopt;
            }
            out = written.out;
            h = written.hash;
            break;
        }
        }
    }
    std::size_t const size = static_cast<std::size_t>(out - start);
    return MadeKey { size, SharingKey::hash_end(h, size) };
}

// The unit of `length` and the bits of its value, adjacent in a length, as one word.
std::uint64_t unit_and_value(css_length::CssLength const& length)
{
    using css_length::CssLength;
    static_assert(std::is_standard_layout_v<CssLength> && sizeof(length.unit) == 4 && sizeof(length.value) == 4
        && offsetof(CssLength, value) == offsetof(CssLength, unit) + 4);
    std::uint64_t word;
    std::memcpy(&word, reinterpret_cast<char const*>(&length) + offsetof(CssLength, unit), sizeof word);
    return word;
}

// Whether two lengths hold the fields `declared_sharing_key` writes of them alike: false for
// a calc() tree, of which no key is made.
// OPTIMIZATION: the unit and the value's bits compared as one word, and both trees tested at
// once: lengths are over half of the alike test's declarations.
bool same_plain_length(css_length::CssLength const& a, css_length::CssLength const& b)
{
    return (reinterpret_cast<std::uintptr_t>(a.calc.get()) | reinterpret_cast<std::uintptr_t>(b.calc.get())) == 0
        && unit_and_value(a) == unit_and_value(b) && a.predefined == b.predefined;
}

// Whether two lists of tokens hold the fields `write_tokens` writes of them alike: false for
// a token with children, of which no key is made.
bool same_plain_tokens(css::CssTokenList const& a, css::CssTokenList const& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    // Lists copied from one rule's declaration share their storage, whose tokens a key was
    // made of.
    if (a.data() == b.data()) {
        return true;
    }
    return std::equal(a.begin(), a.end(), b.begin(), [](css::CssToken const& x, css::CssToken const& y) {
        return x.kind == y.kind && std::bit_cast<std::uint32_t>(x.number) == std::bit_cast<std::uint32_t>(y.number)
            && x.non_integer == y.non_integer && x.hash_is_id == y.hash_is_id && x.children.empty()
            && y.children.empty() && x.text.view() == y.text.view() && x.source_text.view() == y.source_text.view();
    });
}

// Whether two colours are equal: bytes alike, as a colour's bytes are all of its value.
bool same_color(web_color::ColorValue const& a, web_color::ColorValue const& b)
{
    static_assert(std::has_unique_object_representations_v<web_color::ColorValue> && sizeof(a) == 5);
    std::uint32_t a_head;
    std::uint32_t b_head;
    std::memcpy(&a_head, &a, 4);
    std::memcpy(&b_head, &b, 4);
    return a_head == b_head
        && reinterpret_cast<std::uint8_t const*>(&a)[4] == reinterpret_cast<std::uint8_t const*>(&b)[4];
}

// Whether `a` and `b`, both of alternative `T`, are equal.
template<class T> bool same_value(style::PropertyValue const& a, style::PropertyValue const& b)
{
    return *a.get_if<T>() == *b.get_if<T>();
}

// Whether the declarations of `a` and `b` hold alike every field that `declared_sharing_key`
// writes (the order of each aside), each value of a kind compared here: keywords, numbers,
// colours, plain lengths, lists of keywords or of such lengths, and tokens. Then, when a key is made of
// `b`, the key of `a` is the same text. False for any other value, which only sends the
// element to its key.
bool declare_alike(style::Style const& a, style::Style const& b)
{
    using Tag = style::PropertyValue::Tag;
    std::size_t const count = a.properties.size();
    if (count != b.properties.size()) {
        return false;
    }
    // Walked by address alone: an index took a register and a step of its own.
    style::Style::Entry const* left = a.properties.data();
    style::Style::Entry const* const end = left + count;
    style::Style::Entry const* right = b.properties.data();
    for (; left != end; ++left, ++right) {
        auto const& [property, declaration] = *left;
        auto const& [other_property, other] = *right;
        Tag const tag = declaration.value.tag();
        if (property != other_property || tag != other.value.tag() || declaration.important != other.important
            || declaration.has_var != other.has_var) {
            return false;
        }
        style::PropertyValue const& value = declaration.value;
        style::PropertyValue const& other_value = other.value;
        // Lengths first, over half of a sheet's declarations, then keywords and colours.
        // OPTIMIZATION: these three told before the switch, which cost a jump through its
        // table for each; a colour's five bytes compared as a word and a byte, not one by one.
        if (tag == Tag::Length) {
            if (!same_plain_length(
                    *value.get_if<css_length::CssLength>(), *other_value.get_if<css_length::CssLength>())) {
                return false;
            }
            continue;
        }
        if (tag == Tag::Enum) {
            if (value.get_if<style::PropertyValue::Enum>()->value
                != other_value.get_if<style::PropertyValue::Enum>()->value) {
                return false;
            }
            continue;
        }
        if (tag == Tag::Color) {
            if (!same_color(*value.get_if<web_color::ColorValue>(), *other_value.get_if<web_color::ColorValue>())) {
                return false;
            }
            continue;
        }
        bool alike = false;
        switch (tag) {
        case Tag::Empty:
        case Tag::Inherit:
            alike = true;
            break;
        case Tag::CssWide:
            alike = same_value<style::CssWideKeyword>(value, other_value);
            break;
        case Tag::Number:
            alike = std::bit_cast<std::uint32_t>(value.get_if<style::PropertyValue::Number>()->value)
                == std::bit_cast<std::uint32_t>(other_value.get_if<style::PropertyValue::Number>()->value);
            break;
        case Tag::EnumList:
            alike = same_value<std::vector<std::uint32_t>>(value, other_value);
            break;
        case Tag::LengthList: {
            auto const& list = *value.get_if<std::vector<css_length::CssLength>>();
            auto const& other_list = *other_value.get_if<std::vector<css_length::CssLength>>();
            alike = std::equal(list.begin(), list.end(), other_list.begin(), other_list.end(), same_plain_length);
            break;
        }
        case Tag::Tokens:
            alike = same_plain_tokens(*value.get_if<css::CssTokenList>(), *other_value.get_if<css::CssTokenList>());
            break;
        default:
            break;
        }
        if (!alike) {
            return false;
        }
    }
    return true;
}

// The head of a key by the parent's inherited fields at the start of `text`.
std::array<std::uint64_t, 3> key_head(char const* text)
{
    std::array<std::uint64_t, 3> head;
    std::memcpy(head.data(), text, inherited_head_size);
    return head;
}

}

std::size_t sharing_key(Document const& document, ElementId id, std::string& key)
{
    MadeKey const made = parent_sharing_key(document, document.element(id), key, nullptr);
    key.resize(made.size);
    return made.hash;
}

std::uint64_t applied_rules_for_testing(StyleState& state, element::MatchedRules const& rules, AppliedRulesRoad road,
    std::string& words, std::uint64_t start)
{
    words.assign(rules.size() * sizeof(std::uintptr_t), '\0');
    std::uint64_t h = start;
    char* const end
        = write_applied_rules(rules, words.data(), h, road == AppliedRulesRoad::shared_runs ? &state : nullptr);
    words.resize(static_cast<std::size_t>(end - words.data()));
    return h;
}

bool declarations_alike_for_testing(style::Style const& a, style::Style const& b) { return declare_alike(a, b); }

std::optional<std::string> declared_key_for_testing(style::Style const& declared)
{
    std::string buffer(inherited_head_size, '\0');
    std::optional<MadeKey> const made = declared_sharing_key(buffer, declared);
    if (!made) {
        return std::nullopt;
    }
    BASE_CHECK(made->hash == SharingKey::hash_of(std::string_view(buffer.data(), made->size)));
    return buffer.substr(inherited_head_size, made->size - inherited_head_size);
}

std::optional<style::PropertyValue> reverted_value(
    Document& document, EngineContext& context, ElementId id, std::uint32_t property)
{
    MatchContext match { document, *context.names };
    style::PropertyDeclaration const* best = nullptr;
    for (auto const* sheet : { &document.master_sheet, &document.document_sheet, &document.extra_sheet }) {
        for (auto const* selector : sheet->selectors) {
            if (!selector->style) {
                continue;
            }
            auto const& declarations = selector->style->style;
            auto const* found = declarations.find_property(property);
            if (!found || found->value.tag() == style::PropertyValue::Tag::Empty) {
                continue;
            }
            if (best && best->important && !found->important) {
                continue;
            }
            if (selector->style->media && selector->style->media->matches == 0) {
                continue;
            }
            auto result = matches_element(match, id, *selector, true);
            if ((result & ~std::uint32_t { 0xE }) != 1) {
                continue;
            }
            best = found;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    return best->value.clone();
}

namespace {

// What a text record's own fields read of its parent's style (`parent`, null without a
// parent).
struct TextInputs {
    explicit TextInputs(ComputedStyle const* parent_style)
        : parent(parent_style)
        , transform(parent ? static_cast<std::int32_t>(parent->text_transform) : 0)
        , font(parent ? parent->font : 0)
        , collapses(element::white_space_collapses(parent ? parent->white_space : element::white_space_normal))
        , keeps_line_feeds(
              element::white_space_keeps_line_feeds(parent ? parent->white_space : element::white_space_normal))
        , spaces_visible(parent ? parent->font_metrics.draws_spaces : 1)
    {
    }
    ComputedStyle const* parent;
    std::int32_t transform;
    std::uint64_t font;
    bool collapses;
    bool keeps_line_feeds;
    std::uint8_t spaces_visible;
};

// How the container measures texts, asked once for a pass over many records.
struct TextMeasuring {
    explicit TextMeasuring(DocumentContainer& container)
        : defers(container.defers_text_measuring())
        , em_squares(container.measures_em_squares())
    {
    }
    // `DocumentContainer::defers_text_measuring`.
    bool defers;
    // `DocumentContainer::measures_em_squares`.
    bool em_squares;
};

// `em_square_width_of` of a record whose text is neither one collapsed space nor known to
// be ASCII.
// Out of line: its count of code points would take the registers of the loop around it.
[[gnu::noinline]] float counted_em_square_width_of(ElementRecord const& record, css_length::FontMetrics const& metrics)
{
    std::string_view const text = record.has_display_text == 0 ? std::string_view(record.text)
        : record.cold                                          ? std::string_view(record.cold->display_text)
                                                               : std::string_view();
    return em_square_text_width(text, metrics);
}

// `em_square_text_width(element::text_to_measure(record), metrics)`, the plain container's
// width of the record's text.
// OPTIMIZATION: the count of code points stops at the first NUL itself, without the cut
// that `text_to_measure` makes first; and no call of the container. A text known to be
// ASCII without NUL (`ascii_text`) has as many code points as bytes: most words of a page;
// a collapsed space, most of the others, is one.
[[gnu::always_inline]] inline float em_square_width_of(
    ElementRecord const& record, css_length::FontMetrics const& metrics)
{
    if (record.has_display_text == 2) {
        return em_square_text_width(" ", metrics);
    }
    if (record.has_display_text == 0 && record.ascii_text != 0) {
        return static_cast<float>(record.text.size()) * metrics.font_size;
    }
    return counted_em_square_width_of(record, metrics);
}

// `em_square_width_of` for the loop of every road.
// Out of line: in line, its values took the registers of that loop, which then spilled more.
[[gnu::noinline]] float called_em_square_width_of(ElementRecord const& record, css_length::FontMetrics const& metrics)
{
    return em_square_width_of(record, metrics);
}

// How the text fields of a run's records are worked out: any way, or the plain way, without
// a text transform and with the widths of the plain container (`measures_em_squares`), which
// does not defer.
enum class TextRoad { any, plain };

// The text record's own fields: its display text, and its width measured now or, when the
// container defers, listed for measuring before layout.
// OPTIMIZATION: always inline, with what it reads of the parent worked out once for a run
// of its text records, and how the container measures asked once for a pass over many. On
// the plain road the branches of the other roads go, with the values they read.
template<TextRoad road = TextRoad::any>
[[gnu::always_inline]] inline void compute_text_fields(Document& document, EngineContext& context, ElementId id,
    ElementRecord& record, TextInputs const& inputs, TextMeasuring measuring)
{
    constexpr bool plain = road == TextRoad::plain;
    std::int32_t const transform = plain ? 0 : inputs.transform;
    record.has_display_text = 0;
    if (transform != 0) {
        std::string& display = record.cold_fields().display_text;
        display = record.text;
        context.container.transform_text(display, transform);
        record.has_display_text = 1;
    }
    bool const collapsed = record.kind == element::kind_space && inputs.collapses;
    if (collapsed) {
        record.has_display_text = 2;
    } else if (record.text.size() == 1
        && (record.text[0] == '\t' || record.text[0] == '\n' || record.text[0] == '\r')) {
        record.cold_fields().display_text = record.text[0] == '\t' ? "    " : "";
        record.has_display_text = 1;
    }
    std::uint64_t const font = inputs.font;
    // OPTIMIZATION: the white space is asked before the text is compared.
    bool const line_feed = record.kind == element::kind_space && inputs.keeps_line_feeds && record.text == "\n";
    if (font == 0 || line_feed) {
        record.needs_measure = 0;
        record.text_width = 0;
        record.text_height = 0;
        record.measured_font = 0;
    } else {
        std::int32_t const key = record.has_display_text == 0 ? -3 : collapsed ? -2 : transform;
        bool newly_due = false;
        record.text_height = inputs.parent->font_metrics.height;
        if (font != record.measured_font || key != record.measure_key) {
            if (record.cold && record.cold->layout_key != 0) {
                context.container.release_text_layout(std::exchange(record.cold->layout_key, 0));
            }
            record.measured_font = font;
            record.measure_key = key;
            newly_due = record.needs_measure == 0;
            record.needs_measure = 1;
        }
        if (record.needs_measure) {
            if (!plain && measuring.defers) {
                if (newly_due) {
                    document.style_state.pending_text_measures.push_back(id);
                }
            } else {
                record.needs_measure = 0;
                record.text_width = plain ? em_square_width_of(record, inputs.parent->font_metrics)
                    : measuring.em_squares
                    ? called_em_square_width_of(record, inputs.parent->font_metrics)
                    : context.container.text_width(element::text_to_measure(record), font, inputs.parent->font_metrics);
            }
        }
    }
    record.spaces_visible = inputs.spaces_visible;
}

// The style of the first ancestor from `parent` (a text record's parent) up, walking up
// while they are inline, whose position is relative: the text record takes its offsets.
// Null when there is none.
ComputedStyle const* relative_inline_ancestor(Document const& document, ElementRecord const* parent)
{
    for (ElementRecord const* at = parent; at; at = at->parent ? &document.element(*at->parent) : nullptr) {
        ComputedStyle const* style = at->computed_style.get();
        if (!style || style->display != element::display_inline) {
            return nullptr;
        }
        if (style->position == element::position_relative) {
            return style;
        }
    }
    return nullptr;
}

bool same_length(css_length::CssLength const& a, css_length::CssLength const& b)
{
    return a.calc == b.calc && a.unit == b.unit && a.value == b.value && a.predefined == b.predefined;
}

// Whether `style` holds the offsets of `source` (the initial ones without a source).
bool holds_offsets(ComputedStyle const& style, ComputedStyle const& source)
{
    return same_length(style.left, source.left) && same_length(style.right, source.right)
        && same_length(style.top, source.top) && same_length(style.bottom, source.bottom);
}

// Notes the text style made or found for `made.parent`'s text records, under a new stamp.
void remember_text_style(Document& document, StyleState::TextStyle made)
{
    auto& state = document.style_state;
    if (state.text_styles.size() >= StyleState::style_cache_limit) {
        state.text_styles.clear();
        state.recent_text_styles.fill(nullptr);
    }
    // Stamps are never handed out twice while a record may hold one: before they start
    // again, every record's mark goes.
    if (state.next_text_stamp == std::numeric_limits<std::uint32_t>::max()) {
        state.forget_text_styles();
        for (auto& record : document.elements) {
            record.text_fields_stamp = 0;
        }
        state.next_text_stamp = 1;
    }
    made.stamp = state.next_text_stamp++;
    ComputedStyle const* parent = made.parent.get();
    std::size_t const capacity = state.text_styles.capacity();
    state.last_text_style = &state.text_styles.insert_or_assign(parent, std::move(made)).first->second;
    // A map that grew moved its entries.
    if (state.text_styles.capacity() != capacity) {
        state.recent_text_styles.fill(nullptr);
    }
    state.recent_text_styles[StyleState::text_style_slot(parent)] = state.last_text_style;
}

// The style whose offsets (initial ones) a text record takes when no relative inline
// ancestor gives it others.
// NOTE: at namespace scope: a local static cost every text run the test of its guard.
ComputedStyle const initial_offsets_style;
ComputedStyle const& initial_offsets() { return initial_offsets_style; }

// The style whose offsets the text records under `parent_record` (null without a parent)
// take: a relative inline ancestor's, else `initial_offsets()`.
ComputedStyle const& text_offsets(Document const& document, ElementRecord const* parent_record)
{
    ComputedStyle const* offsets = relative_inline_ancestor(document, parent_record);
    return offsets ? *offsets : initial_offsets();
}

// The entry of the map of text styles for `parent_style`, or null, noted as the recent one
// of its slot.
// OPTIMIZATION: out of line, so that a parent found among the recent ones pays no frame.
[[gnu::noinline]] StyleState::TextStyle const* find_text_style(StyleState& state, ComputedStyle const* parent_style)
{
    auto found = state.text_styles.find(parent_style);
    if (found == state.text_styles.end()) {
        return nullptr;
    }
    return state.recent_text_styles[StyleState::text_style_slot(parent_style)] = &found->second;
}

// The text style made for the text records of `parent_record` that holds `offsets` (of
// `text_offsets`), found as the last one, among the recent ones or in the map, or null.
// One found becomes the last one, which the result names.
// OPTIMIZATION: in line in its callers: a new page's text runs are mostly one record, each
// asking once, and the call's frame cost about as much as the usual answer (the last one).
[[gnu::always_inline]] inline StyleState::TextStyle const* standing_text_style(
    StyleState& state, ElementRecord const& parent_record, ComputedStyle const& offsets)
{
    ComputedStyle const* parent_style = parent_record.computed_style.get();
    if (!state.last_text_style || state.last_text_style->parent.get() != parent_style) {
        StyleState::TextStyle const* recent = state.recent_text_styles[StyleState::text_style_slot(parent_style)];
        if (!recent || recent->parent.get() != parent_style) {
            recent = find_text_style(state, parent_style);
            if (!recent) {
                return nullptr;
            }
        }
        state.last_text_style = recent;
    }
    StyleState::TextStyle const& entry = *state.last_text_style;
    // Their offsets come from an ancestor that may lie above the parent: an entry stands
    // only if its result holds them.
    bool const plain_offsets = &offsets == &initial_offsets();
    if ((plain_offsets && entry.initial_offsets) || holds_offsets(*entry.result, offsets)) {
        return &entry;
    }
    return nullptr;
}

// The shared computed style of a text record; `parent_record` is its parent's record (null
// without a parent).
void compute_text_computed_style(Document& document, ElementRecord& record, ElementRecord const* parent_record)
{
    auto& state = document.style_state;
    ComputedStyle const* const offsets = &text_offsets(document, parent_record);
    std::uint8_t const plain_offsets = offsets == &initial_offsets() ? 1 : 0;
    element::SharedStyle& held = record.computed_style;
    // A text record's style follows from the one it holds and its parent's: the text
    // records of one parent, made alike, share one result.
    if (parent_record) {
        if (StyleState::TextStyle const* entry = standing_text_style(state, *parent_record, *offsets)) {
            if (entry->result.same_record(held)) {
                return;
            }
            if (entry->from.same_record(held)) {
                held = entry->result;
                return;
            }
        }
    }
    // Then by the parent's inherited fields: a result made under another parent alike.
    std::size_t inherited_hash = 0;
    if (parent_record) {
        element::SharedStyle const& parent_held = parent_record->computed_style;
        inherited_hash = absl::HashOf(ComputedStyle::inherited_hash(*parent_held), held.get());
        auto found = state.inherited_text_styles.find(
            StyleState::InheritedTextProbe { inherited_hash, held.get(), parent_held.get(), offsets });
        if (found != state.inherited_text_styles.end()) {
            element::SharedStyle const from = held;
            held = found->style.result;
            remember_text_style(document, StyleState::TextStyle { parent_held, from, held, plain_offsets });
            return;
        }
    }
    element::SharedStyle const from = held;
    ComputedStyle& style = held.edit();
    // Only the inherited fields of a text record ever change: the others keep the initial
    // values it was made with. It carries its parent's serial, so a parent style that did
    // not change (one serial, one style) is not copied again.
    if (parent_record) {
        auto const& parent_style = *parent_record->computed_style;
        if (parent_style.serial == 0 || style.serial != parent_style.serial) {
            ComputedStyle::copy_inherited(style, parent_style);
            style.serial = parent_style.serial;
        }
    } else {
        ComputedStyle::copy_inherited(style, ComputedStyle {});
        style.serial = 0;
    }
    // The record's initial border and outline widths are the declared medium; their
    // computed values are 0, as the styles are none (CSS Backgrounds and Borders, CSS UI).
    for (auto* side : { &style.border_left, &style.border_top, &style.border_right, &style.border_bottom }) {
        side->width = element::px_length(0);
    }
    style.outline_width = element::px_length(0);
    style.display = element::display_inline_text;
    // The offsets of a relative inline ancestor; the record itself stays static.
    style.left = offsets->left;
    style.right = offsets->right;
    style.top = offsets->top;
    style.bottom = offsets->bottom;
    style.position = element::position_static;
    if (parent_record) {
        StyleState::TextStyle made { parent_record->computed_style, from, held, plain_offsets };
        if (state.inherited_text_styles.size() >= StyleState::style_cache_limit) {
            state.inherited_text_styles.clear();
        }
        state.inherited_text_styles.insert(StyleState::InheritedText { inherited_hash, made });
        remember_text_style(document, std::move(made));
    }
}

}

bool StyleState::InheritedClassEq::operator()(InheritedClass const& a, InheritedClass const& b) const
{
    return a.hash == b.hash && ComputedStyle::same_inherited(*a.style, *b.style);
}

bool StyleState::InheritedClassEq::operator()(InheritedClass const& entry, InheritedClassProbe const& probe) const
{
    return entry.hash == probe.hash && ComputedStyle::same_inherited(*entry.style, *probe.style);
}

bool StyleState::InheritedTextEq::operator()(InheritedText const& a, InheritedText const& b) const
{
    return a.hash == b.hash && a.style.from.same_record(b.style.from)
        && ComputedStyle::same_inherited(*a.style.parent, *b.style.parent)
        && holds_offsets(*a.style.result, *b.style.result);
}

bool StyleState::InheritedTextEq::operator()(InheritedText const& entry, InheritedTextProbe const& probe) const
{
    return entry.hash == probe.hash && entry.style.from.get() == probe.from
        && ComputedStyle::same_inherited(*entry.style.parent, *probe.parent)
        && holds_offsets(*entry.style.result, *probe.offsets);
}

void compute_text_style(Document& document, EngineContext& context, ElementId id)
{
    compute_text_style_of(document, context, id, document.element(id));
}

void compute_text_style_of(Document& document, EngineContext& context, ElementId id, ElementRecord& record)
{
    // OPTIMIZATION: the record and its parent's are looked up once: neither step adds or
    // removes records, so the references stay good.
    ElementRecord const* const parent = record.parent ? &document.element(*record.parent) : nullptr;
    document.fresh_text_marks.unmark(id);
    compute_text_computed_style(document, record, parent);
    compute_text_fields(document, context, id, record, TextInputs(parent ? parent->computed_style.get() : nullptr),
        TextMeasuring(context.container));
    // The text style just made or found for the parent holds the parent's style.
    record.text_fields_stamp = parent ? document.style_state.last_text_style->stamp : 0;
}

namespace {

bool is_word_or_space(std::uint8_t kind) { return kind == element::kind_text || kind == element::kind_space; }

// What `style_plain_text_records` reads of a run: its records, the parent's list of
// children and id, the text style last made or found and what the records read of the
// parent's style.
// NOTE: one argument by reference: passed one by one, the arguments past the registers
// made the caller keep a frame pointer, and the loop of every road spilled more.
struct PlainTextRun {
    std::span<ElementRecord> records;
    std::span<ElementId const> children;
    ElementId parent_id;
    StyleState::TextStyle const& made;
    TextInputs const& inputs;
};

// The loop of `style_text_records` on the plain road for the records that ask for no call,
// from `at` on, returning the index of the first record it leaves: one of another kind or
// parent, holding neither the result nor what it was made from of `run.made`, or whose
// text fields would need more than this loop does. No record is written before it is
// taken, but for the holder of one that holds what the result was made from: it is handed
// the result first, as the caller does before anything else. `run.inputs.font` is not 0, and no record is listed as
// restyled: the caller lists the ones taken, which are the children from `at` to the index returned. The holders it
// hands over are counted when it returns, by a handover of its own:
// the caller's may still hold others of the same two records, which is as if it had handed
// them all.
// OPTIMIZATION: without calls, the loop keeps its values in registers, where the loop that
// may call spilled most of them: a page's text records nearly all pass here. What it writes
// is what `compute_text_fields` on the plain road writes, given that none of these records
// is a lone tab, line feed or carriage return that stays one (collapsed, it is a space,
// unless it is a line feed that is kept), no shaped layout is to be given back and each
// text to measure is one space or ASCII (`ElementRecord::ascii_text`).
// `collapses` is whether the parent's white space collapses (`TextInputs::collapses`).
// OPTIMIZATION: a loop for each, out of line each: a constant, it takes no register, and a
// space's road is told from a word's by its kind alone. With the white space read in the
// loop, the values the loop keeps spilled, and a space's road tested three of them.
template<bool collapses> [[gnu::noinline]] std::size_t style_plain_text_records(PlainTextRun const& run, std::size_t at)
{
    std::span<ElementRecord> const records = run.records;
    std::span<ElementId const> const children = run.children;
    ElementId const parent_id = run.parent_id;
    StyleState::TextStyle const& made = run.made;
    TextInputs const& inputs = run.inputs;
    ComputedStyle const* const result = made.result.get();
    ComputedStyle const* const from = made.from.get();
    std::uint32_t const stamp = made.stamp;
    // Its count stays in a register.
    element::SharedStyle::Handover handover;
    handover.start(made.from, made.result);
    // Copies: a store into a record could otherwise change them for the compiler.
    std::uint64_t const font = inputs.font;
    bool const keeps_line_feeds = inputs.keeps_line_feeds;
    std::uint8_t const spaces_visible = inputs.spaces_visible;
    float const height = inputs.parent->font_metrics.height;
    float const font_size = inputs.parent->font_metrics.font_size;
    // Writes the text fields of `record`, a collapsed space or not (`collapsed`), and
    // returns true; false, writing nothing, for a record the loop leaves.
    // OPTIMIZATION: a collapsed space's road and the other one apart, each knowing which it
    // is: in one body, the kind was tested again at each step where they differ.
    auto const take_text_fields = [&]<bool collapsed>(ElementRecord& record) -> bool {
        if (stays_lone_control(record, collapsed, keeps_line_feeds)) {
            return false;
        }
        std::int16_t const key = collapsed ? -2 : -3;
        bool const changed = font != record.measured_font || key != record.measure_key;
        if (changed && record.cold && record.cold->layout_key != 0) {
            return false;
        }
        if ((changed || record.needs_measure) && !collapsed && record.ascii_text == 0) {
            return false;
        }
        record.has_display_text = collapsed ? 2 : 0;
        record.text_height = height;
        if (changed || record.needs_measure) {
            record.measured_font = font;
            record.measure_key = key;
            record.needs_measure = 0;
            // As `em_square_width_of` works them out.
            // Through a signed count, which converts without the test of the top bit: the
            // same float for any size a text can have.
            record.text_width = collapsed
                ? em_square_text_width(" ", inputs.parent->font_metrics)
                : static_cast<float>(static_cast<std::int64_t>(record.text.size())) * font_size;
        }
        record.spaces_visible = spaces_visible;
        record.text_fields_stamp = stamp;
        return true;
    };
    for (; at < children.size(); ++at) {
        ElementId const id = children[at];
        BASE_CHECK(id < records.size());
        ElementRecord& record = records[id];
        prefetch_records_ahead(record);
        if (!is_word_or_space(record.kind) || record.parent != parent_id) {
            return at;
        }
        ComputedStyle const* const held = record.computed_style.get();
        if (held != result) {
            if (held != from) {
                return at;
            }
            // Before the record is taken: where this loop leaves it, the caller would hand
            // it over all the same and finds it handed, as if it had; the count is this
            // loop's. Kept for the end, the test cost registers of the loop.
            handover.hand(record.computed_style);
        }
        if (record.text_fields_stamp != stamp) {
            bool const taken = collapses && record.kind == element::kind_space
                ? take_text_fields.template operator()<true>(record)
                : take_text_fields.template operator()<false>(record);
            if (!taken) {
                return at;
            }
        }
    }
    return at;
}

// `style_fresh_text_records` of a run of several records: the children from `at` to `end`,
// at least two.
// OPTIMIZATION: out of line, with the registers of a function of its own: in line in the
// loop of `style_marked_text_records`, whose values kept theirs, the loop read two of its
// own from the stack for every record. A run of several records is about a hundred.
template<bool collapses>
[[gnu::noinline]] std::size_t style_fresh_text_run(PlainTextRun const& run, std::size_t at, std::size_t end)
{
    BASE_CHECK(at + 1 < end && end <= run.children.size());
    ElementId const first = run.children[at];
    BASE_CHECK(first + (end - at) <= run.records.size());
    ElementRecord* record = run.records.data() + first;
    StyleState::TextStyle const& made = run.made;
    TextInputs const& inputs = run.inputs;
    element::SharedStyle::Handover handover;
    handover.start(made.from, made.result);
    // Copies: a store into a record could otherwise change them for the compiler.
    std::uint64_t const font = inputs.font;
    bool const keeps_line_feeds = inputs.keeps_line_feeds;
    std::uint8_t const spaces_visible = inputs.spaces_visible;
    float const font_size = inputs.parent->font_metrics.font_size;
    // The head each record of a kind takes whole: as made (`ElementRecordHead::fresh_text` of
    // the run's parent), with the run's text fields; a collapsed space's width is known too.
    element::ElementRecordHead word_head = element::ElementRecordHead::fresh_text(element::kind_text, run.parent_id);
    word_head.text_height = inputs.parent->font_metrics.height;
    word_head.text_fields_stamp = made.stamp;
    element::ElementRecordHead space_head = word_head;
    space_head.kind = element::kind_space;
    if constexpr (collapses) {
        space_head.has_display_text = 2;
        space_head.text_width = em_square_text_width(" ", inputs.parent->font_metrics);
    }
    // OPTIMIZATION: held as a vector and a word, written by two stores: as a struct, g++ took
    // it apart and wrote each field by a store of its own.
    element::ElementRecordHeadBytes const word_bytes(word_head);
    element::ElementRecordHeadBytes const space_bytes(space_head);
    // OPTIMIZATION: a word's `measure_key`, `spaces_visible` and `ascii_text`, adjacent at the
    // record's tail, written by one store: a word the road takes is known ASCII
    // (`leaves_fresh_road`), and its `ascii_text` is 1 then. A collapsed space keeps its own
    // `ascii_text`.
    TextTail const word_tail { -3, spaces_visible, 1 };
    std::uint32_t word_tail_bytes = 0;
    std::memcpy(&word_tail_bytes, &word_tail, sizeof word_tail_bytes);
    // OPTIMIZATION: walked by address alone; the index is worked out at the end.
    ElementRecord* const first_record = record;
    ElementRecord* const end_record = record + (end - at);
    // OPTIMIZATION: a loop for each value of `keeps_line_feeds`: held in the loop, it took a
    // register, and a collapsed space's road tested it.
    auto const take_records = [&]<bool keeps>() {
        for (; record != end_record; ++record) {
            prefetch_records_ahead(*record);
            bool const is_space = record->kind == element::kind_space;
            bool const collapsed = collapses && is_space;
            if (leaves_fresh_road(*record, collapsed, keeps)) {
                break;
            }
            handover.hand_uncounted(record->computed_style);
            (is_space ? space_bytes : word_bytes).write_into(*record);
            write_fresh_text_fields(*record, collapsed, font_size, word_tail_bytes, spaces_visible, font);
        }
    };
    if (collapses && keeps_line_feeds) {
        take_records.template operator()<true>();
    } else {
        take_records.template operator()<false>();
    }
    // Every record taken was handed over: counted at once.
    auto const taken = static_cast<std::size_t>(record - first_record);
    handover.note_handed(static_cast<std::uint32_t>(taken));
    return at + taken;
}

// `style_plain_text_records` for the children from `at` to `end`, records that the build
// made one after another and that are still as made (`FreshTextMarks`): each a word or space
// listed by `run.parent_id`, holding what `run.made` was made from, without text fields or
// cold fields. Returns the index of the first record it leaves, a lone byte that stays one
// or a word that is not ASCII, or `end`; each record before it is handed the result, and
// written as `style_plain_text_records` writes it.
// OPTIMIZATION: a page's words nearly all pass here, with only the tests of their text: a
// record as made is of the run's parent, holds what the result was made from, has no stamp
// and was never measured (its font is 0, which `run.inputs.font` is not), so the tests for a
// record styled before are left out; its head is its kind's as the build made it
// (`ElementRecordHead::fresh_text`), so that it is written whole. The records are
// consecutive: they are walked by address, without the list of children. In line in its
// callers: most runs are a lone record, for which the call cost about as much as the record.
// `counts_alone`: the caller holds no handover of these records (`SharedStyle::Handover`), so
// that a lone record is counted as it takes the result, without the call that settles one.
template<bool collapses, bool counts_alone = false>
[[gnu::always_inline]] inline std::size_t style_fresh_text_records(
    PlainTextRun const& run, std::size_t at, std::size_t end)
{
    BASE_CHECK(at < end && end <= run.children.size());
    if (end - at != 1) {
        return style_fresh_text_run<collapses>(run, at, end);
    }
    // A lone record (most runs): its fields one by one, without the set-up of the heads.
    ElementId const id = run.children[at];
    BASE_CHECK(id < run.records.size());
    ElementRecord* const record = run.records.data() + id;
    StyleState::TextStyle const& made = run.made;
    TextInputs const& inputs = run.inputs;
    prefetch_records_ahead(*record);
    bool const collapsed = collapses && record->kind == element::kind_space;
    if (leaves_fresh_road(*record, collapsed, inputs.keeps_line_feeds)) {
        return at;
    }
    if constexpr (counts_alone) {
        record->computed_style.hold_record_of(made.result);
    } else {
        element::SharedStyle::Handover handover;
        handover.start(made.from, made.result);
        handover.hand_uncounted(record->computed_style);
        handover.note_handed(1);
    }
    // As made, `has_display_text` and `needs_measure` are 0: only a collapsed space's
    // changes.
    if (collapsed) {
        record->has_display_text = 2;
    }
    record->text_height = inputs.parent->font_metrics.height;
    record->measured_font = inputs.font;
    record->measure_key = collapsed ? -2 : -3;
    // As `em_square_width_of` works it out, through a signed count.
    record->text_width = collapsed
        ? em_square_text_width(" ", inputs.parent->font_metrics)
        : static_cast<float>(static_cast<std::int64_t>(record->text.size())) * inputs.parent->font_metrics.font_size;
    record->spaces_visible = inputs.spaces_visible;
    record->text_fields_stamp = made.stamp;
    return end;
}

// The plain road's loop without calls from `at` on while the document holds marks: a run of
// marked records, as made, by `style_fresh_text_records`, any other by
// `style_plain_text_records`, and the mark of each record taken let go, so that a record
// styled is never taken as made again. Returns the index of the first record both leave.
// Out of line: in line, its values took registers of the loop of every record, which a
// restyle of the page runs without marks.
template<bool collapses>
[[gnu::noinline]] std::size_t style_marked_text_records(PlainTextRun const& run, FreshTextMarks& marks, std::size_t at)
{
    std::span<ElementId const> const children = run.children;
    ComputedStyle const* const from = run.made.from.get();
    while (at < children.size()) {
        ElementId const id = children[at];
        std::size_t next = at;
        if (run.made.stamp != 0 && marks.marked(id) && run.records[id].computed_style.get() == from) {
            std::size_t const end = marks.past_marked_children(children, at);
            next = style_fresh_text_records<collapses>(run, at, end);
            marks.unmark_run(id, next - at);
            // OPTIMIZATION: a text's run nearly always ends at an element, which the other
            // loop would only leave.
            if (next != end || next == children.size() || !is_word_or_space(run.records[children[next]].kind)) {
                return next;
            }
        } else {
            next = style_plain_text_records<collapses>(run, at);
            for (std::size_t i = at; i < next; ++i) {
                marks.unmark(children[i]);
            }
            // It leaves a record neither loop takes, or the end.
            return next;
        }
        at = next;
    }
    return at;
}

// The loop of `style_text_run` on a road of text fields (`TextRoad`).
template<TextRoad road>
[[gnu::always_inline]] inline std::size_t style_text_records(Document& document, EngineContext& context,
    ElementId parent_id, ElementRecord const& parent, TextInputs const& inputs, std::span<ElementId const> children,
    std::size_t at, TextMeasuring measuring)
{
    auto& state = document.style_state;
    // Held apart from the vector, whose fields the compiler would read again after every
    // store into a record.
    std::span<ElementRecord> const records(document.elements);
    // The room left in the list of restyled elements (`note_restyled`), which only this run
    // fills while it lasts: every record of the run is listed while there is room.
    auto& render = document.render;
    std::size_t const room = render.restyled.size() < RenderState::restyled_limit
        ? RenderState::restyled_limit - render.restyled.size()
        : 0;
    std::size_t restyled_room = room;
    std::size_t const first = at;
    bool known = false;
    ComputedStyle const* result = nullptr;
    ComputedStyle const* from = nullptr;
    std::uint32_t stamp = 0;
    // The records that take the text style's result from what it was made from, counted at
    // once. Both stay held by the text style last made or found until it settles, which it
    // does before anything else may make, find or release a style.
    element::SharedStyle::Handover handover;
    if constexpr (road == TextRoad::plain) {
        // OPTIMIZATION: the text style that stands for the run is looked for at once, so that
        // the loop without calls takes the run from its first record on: most runs are one
        // word (a link, a list item) or start anew after an inline element, and the first
        // record went through `compute_text_computed_style` and the loop of every record.
        // A first record that holds neither the result nor what it was made from is left to
        // the loop of every record, which goes through it as before.
        if (inputs.font != 0) {
            if (StyleState::TextStyle const* entry
                = standing_text_style(state, parent, text_offsets(document, &parent))) {
                result = entry->result.get();
                from = entry->from.get();
                stamp = entry->stamp;
                handover.start(entry->from, entry->result);
                known = true;
            }
        }
    }
    for (; at < children.size(); ++at) {
        if constexpr (road == TextRoad::plain) {
            if (known && inputs.font != 0) {
                std::size_t const taken_from = at;
                PlainTextRun const run { records, children, parent_id, *state.last_text_style, inputs };
                // Only in the style pass of a new document.
                if (FreshTextMarks& marks = document.fresh_text_marks; !marks.empty()) [[unlikely]] {
                    at = inputs.collapses ? style_marked_text_records<true>(run, marks, at)
                                          : style_marked_text_records<false>(run, marks, at);
                } else {
                    at = inputs.collapses ? style_plain_text_records<true>(run, at)
                                          : style_plain_text_records<false>(run, at);
                }
                // OPTIMIZATION: the records taken are listed at once, in their order, as
                // this loop lists each: while the list had room, this loop took them all,
                // which was every record of a small document or a patch.
                if (std::size_t const listed = std::min(at - taken_from, restyled_room); listed != 0) {
                    auto const from_child = children.begin() + std::ptrdiff_t(taken_from);
                    render.restyled.insert(render.restyled.end(), from_child, from_child + std::ptrdiff_t(listed));
                    restyled_room -= listed;
                }
                if (at == children.size()) {
                    break;
                }
            }
        }
        ElementId const id = children[at];
        BASE_CHECK(id < records.size());
        ElementRecord& record = records[id];
        if (!is_word_or_space(record.kind)) {
            break;
        }
        if (restyled_room != 0) {
            render.restyled.push_back(id);
            --restyled_room;
        }
        if (record.parent != parent_id) {
            handover.settle();
            compute_text_style_of(document, context, id, record);
            known = false;
            continue;
        }
        ComputedStyle const* const held = record.computed_style.get();
        if (known && held == result) {
        } else if (known && held == from) {
            handover.hand(record.computed_style);
        } else {
            handover.settle();
            compute_text_computed_style(document, record, &parent);
            result = state.last_text_style->result.get();
            from = state.last_text_style->from.get();
            stamp = state.last_text_style->stamp;
            handover.start(state.last_text_style->from, state.last_text_style->result);
            known = true;
        }
        // OPTIMIZATION: the text fields follow from the parent's style, the record's text and
        // its measuring. A record marked with this text style's stamp has them from this very
        // parent style, and every change of its text or measuring clears the mark; such a
        // record is neither read past its head nor written.
        if (record.text_fields_stamp != stamp) {
            // A marked record has no stamp: each that this loop styles passes here.
            document.fresh_text_marks.unmark(id);
            compute_text_fields<road>(document, context, id, record, inputs, measuring);
            record.text_fields_stamp = stamp;
        }
    }
    // The records past the room.
    if (at - first > room) {
        render.restyled_overflow = 1;
    }
    return at;
}

// Styles the text records among the children of `parent_id` from `at` on, up to the first
// child of another kind, and returns the index past them. `children` is the parent's list.
// OPTIMIZATION: a paragraph's words and spaces come one after another under one parent. The
// parent's record and style are looked up once for the run, and after the first record the
// text style last made or found (`StyleState::last_text_style`, of this parent and holding
// its offsets, which are the same for the whole run) is asked by its records' addresses: a
// record that holds its result is styled, one that holds what it was made from takes it,
// as `compute_text_computed_style` would do; any other goes through it. Styling texts adds
// no records and changes no other style, so the references stay good.
// `measuring` is the container's answer, asked once for the pass.
// Out of line: in line, its loop's values took the registers of the element walk around it.
[[gnu::noinline]] std::size_t style_text_run(Document& document, EngineContext& context, ElementId parent_id,
    std::span<ElementId const> children, std::size_t at, TextMeasuring measuring)
{
    ElementRecord const& parent = document.element(parent_id);
    TextInputs const inputs(parent.computed_style.get());
    // OPTIMIZATION: the plain road's loop keeps fewer values than the loop of every road,
    // which spilled them.
    if (inputs.transform == 0 && !measuring.defers && measuring.em_squares) {
        return style_text_records<TextRoad::plain>(
            document, context, parent_id, parent, inputs, children, at, measuring);
    }
    return style_text_records<TextRoad::any>(document, context, parent_id, parent, inputs, children, at, measuring);
}

// Leaves the children from `at` to `end` of `parent_id`, two or more marked records one after
// another (`FreshTextMarks::past_marked_children`) from the start of a text, to the render tree
// build, to be styled by `entry` (`LeftTextRuns`); false, leaving nothing, where they do not
// follow the last run left.
// Out of line: once a run, which it does not read.
[[gnu::noinline]] bool leave_text_run(Document& document, ElementId parent_id, std::span<ElementId const> children,
    std::size_t at, std::size_t end, StyleState::TextStyle const& entry)
{
    LeftTextRuns& left = document.left_text_runs;
    ElementId const first = children[at];
    if (!left.runs.empty() && first < left.runs.back().first + left.runs.back().count) [[unlikely]] {
        return false;
    }
    // The runs of one parent and of its inline children take turns, and many parents share
    // a text style: the entry kept last for the stamp is taken where it is the same.
    std::uint32_t& recent = left.recent_styles[entry.stamp % left.recent_styles.size()];
    if (recent == 0 || left.styles[recent - 1].stamp != entry.stamp
        || left.styles[recent - 1].result.get() != entry.result.get()
        || left.styles[recent - 1].parent.get() != entry.parent.get()) {
        left.styles.push_back(entry);
        recent = static_cast<std::uint32_t>(left.styles.size());
    }
    left.runs.push_back(
        { parent_id, static_cast<std::uint32_t>(at), first, static_cast<std::uint32_t>(end - at), recent - 1 });
    left.mark_first(first);
    ++left.unstyled;
    return true;
}

// Styles `run` (`LeftTextRuns`), whose first record is `children[at]`, as the style pass
// would have styled it: its records as made by the roads of `style_text_run_directly`, and
// one these leave as the loop of every record on the plain road styles it.
void style_left_run(Document& document, EngineContext& context, LeftTextRuns::Run const& run,
    std::span<ElementId const> children, std::size_t at)
{
    LeftTextRuns& left = document.left_text_runs;
    BASE_CHECK(run.count > 1 && at + run.count <= children.size() && children[at] == run.first
        && run.style < left.styles.size());
    StyleState::TextStyle const& made = left.styles[run.style];
    TextInputs const inputs(made.parent.get());
    std::span<ElementRecord> const records(document.elements);
    PlainTextRun const plain { records, children, run.parent, made, inputs };
    std::size_t const end = at + run.count;
    // A run left has several records.
    std::size_t next = inputs.collapses ? style_fresh_text_records<true>(plain, at, end)
                                        : style_fresh_text_records<false>(plain, at, end);
    while (next != end) {
        ElementId const id = children[next];
        BASE_CHECK(id < records.size());
        ElementRecord& record = records[id];
        {
            element::SharedStyle::Handover handover;
            handover.start(made.from, made.result);
            handover.hand(record.computed_style);
        }
        compute_text_fields<TextRoad::plain>(document, context, id, record, inputs, TextMeasuring(context.container));
        record.text_fields_stamp = made.stamp;
        if (++next == end) {
            break;
        }
        next = inputs.collapses ? style_fresh_text_records<true>(plain, next, end)
                                : style_fresh_text_records<false>(plain, next, end);
    }
    left.unmark_first(run.first);
    --left.unstyled;
}

// Lists the children from `at` to `next` as restyled, as `style_text_records` lists them,
// and returns `next`; a page's list is full after its first records.
std::size_t list_restyled_run(
    RenderState& render, std::span<ElementId const> children, std::size_t at, std::size_t next)
{
    if (render.restyled.size() >= RenderState::restyled_limit) {
        render.restyled_overflow = next != at ? 1 : render.restyled_overflow;
        return next;
    }
    std::size_t const room = RenderState::restyled_limit - render.restyled.size();
    std::size_t const taken = next - at;
    auto const from_child = children.begin() + std::ptrdiff_t(at);
    render.restyled.insert(render.restyled.end(), from_child, from_child + std::ptrdiff_t(std::min(taken, room)));
    if (taken > room) {
        render.restyled_overflow = 1;
    }
    return next;
}

// `style_text_run` for the child at `at`, as its plain road's loops without calls take it:
// a marked child, as made, alone by `style_fresh_text_records` or with the marked and other
// records after it by `style_marked_text_records`; a child not marked, with the unmarked
// records from `at` on, by `style_plain_text_records`. Those taken are listed as restyled
// while there is room, their marks let go. Returns the index past them, or `at`, having
// written nothing, where those loops would not take the child so.
// OPTIMIZATION: most runs of a new page's texts are one record (a word of a link or a list
// item, a space between two inline elements, the white space between two tags), for which
// the set-up of `style_text_run` and its loops cost several times the record; a run of
// several records, a paragraph's text, goes to the loop of `style_text_run`'s marks from
// here too, without that set-up made again. In line in `style_text_run_as_made` alone,
// which calls nothing else before it: a call of its own cost the saves and restores of two
// frames a run.
[[gnu::always_inline]] inline std::size_t style_text_run_directly(
    Document& document, ElementId parent_id, std::span<ElementId const> children, std::size_t at)
{
    FreshTextMarks& marks = document.fresh_text_marks;
    ElementId const id = children[at];
    bool const fresh = marks.marked(id);
    ElementRecord const& parent = document.element(parent_id);
    TextInputs const inputs(parent.computed_style.get());
    if (inputs.transform != 0 || inputs.font == 0) {
        return at;
    }
    auto& state = document.style_state;
    StyleState::TextStyle const* const entry = standing_text_style(state, parent, text_offsets(document, &parent));
    if (!entry) {
        return at;
    }
    std::span<ElementRecord> const records(document.elements);
    std::size_t next = at;
    // NOTE: a run of its own on each road: the one the loops out of line read is written to
    // memory, which the lone record's road, in line, does without.
    if (fresh && (at + 1 == children.size() || !marks.marked(id + 1))) {
        // A lone marked record (a list as built has the record after a marked child as its
        // next child where that is marked: `FreshTextMarks::past_marked_children`).
        BASE_CHECK(id < records.size());
        if (entry->stamp == 0 || records[id].computed_style.get() != entry->from.get()) {
            return at;
        }
        PlainTextRun const run { records, children, parent_id, *entry, inputs };
        next = inputs.collapses ? style_fresh_text_records<true, true>(run, at, at + 1)
                                : style_fresh_text_records<false, true>(run, at, at + 1);
        if (next == at) {
            return at;
        }
        marks.unmark(id);
    } else if (fresh) {
        // A marked record holds the build's initial text style: the runs left to the render
        // tree build are those of several records that the roads below would take as made,
        // told without reading them.
        if (document.left_text_runs.taking != 0 && entry->stamp != 0
            && entry->from.get() == document.left_text_runs.initial && !acts_after_children(parent.kind)) {
            std::size_t const end = marks.past_marked_children(children, at);
            if (end - at > 1 && leave_text_run(document, parent_id, children, at, end, *entry)) {
                marks.unmark_run(id, end - at);
                next = end;
            }
        }
        if (next == at) {
            PlainTextRun const run { records, children, parent_id, *entry, inputs };
            next = inputs.collapses ? style_marked_text_records<true>(run, marks, at)
                                    : style_marked_text_records<false>(run, marks, at);
        }
    } else {
        PlainTextRun const run { records, children, parent_id, *entry, inputs };
        next = inputs.collapses ? style_plain_text_records<true>(run, at) : style_plain_text_records<false>(run, at);
        // As `style_marked_text_records` does: a record past the first may be marked.
        for (std::size_t i = at; i < next; ++i) {
            marks.unmark(children[i]);
        }
    }
    return list_restyled_run(document.render, children, at, next);
}

// `style_text_run` while the document holds marks (`FreshTextMarks`): first by
// `style_text_run_directly`.
// OPTIMIZATION: apart from `style_text_run`, so that a restyle, without marks, pays no test
// and no frame for it.
[[gnu::noinline]] std::size_t style_text_run_as_made(Document& document, EngineContext& context, ElementId parent_id,
    std::span<ElementId const> children, std::size_t at, TextMeasuring measuring)
{
    if (!measuring.defers && measuring.em_squares) {
        std::size_t const next = style_text_run_directly(document, parent_id, children, at);
        // A run nearly always ends at an element after its records.
        if (next != at && (next == children.size() || !is_word_or_space(document.elements[children[next]].kind))) {
            return next;
        }
        at = next;
    }
    return style_text_run(document, context, parent_id, children, at, measuring);
}

// Lists `id` in `restyled`, which has room for it, and returns `next`.
// Out of line, reached by a jump: a page's list is full after its first records.
[[gnu::noinline]] std::size_t list_restyled(std::vector<ElementId>& restyled, ElementId id, std::size_t next)
{
    restyled.push_back(id);
    return next;
}

// The road of `style_text_run_directly` that leaves the marked records from `at` on, several,
// to the render tree build, `entry` the text style of their parent that holds what they were
// made from; returns `at`, having left nothing, where that road does not leave them.
// Out of line, reached by a jump from the lone record's road, which has found `entry`.
[[gnu::noinline]] std::size_t leave_marked_run(Document& document, ElementId parent_id,
    std::span<ElementId const> children, std::size_t at, StyleState::TextStyle const& entry)
{
    FreshTextMarks& marks = document.fresh_text_marks;
    std::size_t const end = marks.past_marked_children(children, at);
    if (end - at <= 1 || !leave_text_run(document, parent_id, children, at, end, entry)) {
        return at;
    }
    document.style_state.last_text_style = &entry;
    marks.unmark_run(children[at], end - at);
    return list_restyled_run(document.render, children, at, end);
}

// Notes that `render`'s list of restyled elements left one out, and returns `next`.
[[gnu::always_inline]] inline std::size_t overflow_restyled(RenderState& render, std::size_t next)
{
    render.restyled_overflow = 1;
    return next;
}

// `style_text_run_as_made` of the child at `at`, alone: a marked record whose id after it is
// not marked, or a record not marked (white space between tags, most of them); under a
// parent of plain offsets whose text style is the last one or among the recent ones, that
// holds that style's result or what it was made from and that the road of its kind takes
// (`leaves_fresh_road` for a marked record, the tests of `style_plain_text_records` for
// another): styled as the lone record's road of `style_text_run_directly`, or the loop of
// `style_plain_text_records`, styles it, and listed as restyled; returns `at + 1`. Any other
// child is left to `style_text_run_as_made`: returns `at`, nothing written. The container
// measures by em squares and does not defer. A marked record with marked ones after it
// starts a run that `leave_marked_run` leaves to the render tree build, or none.
// OPTIMIZATION: most runs of a new page's texts are such a record (a link's word, a list
// item's, the white space between two tags). Its road calls nothing: every test that would
// lead to a call (the map of text styles, a growing list of restyled elements, a style
// record freed) is made before anything is written. Without calls, and without the
// arguments of the other roads, it keeps its values in registers: through
// `style_text_run_as_made`, a run paid a frame of six saved registers and stored the values
// of the other roads for their loops before its record was told. A record after it goes
// through the caller again, which reads the next child's kind as that road did.
[[gnu::noinline]] std::size_t style_lone_text_record(
    Document& document, ElementId parent_id, std::span<ElementId const> children, std::size_t at)
{
    FreshTextMarks& marks = document.fresh_text_marks;
    ElementId const id = children[at];
    bool const fresh = marks.marked(id);
    // Of several marked records (a paragraph's text).
    bool const leads_run = fresh && at + 1 != children.size() && marks.marked(id + 1);
    std::span<ElementRecord> const records(document.elements);
    // The other road checks them.
    if (parent_id >= records.size() || id >= records.size()) [[unlikely]] {
        return at;
    }
    ElementRecord const& parent = records[parent_id];
    ElementRecord& record = records[id];
    ComputedStyle const* const parent_style = parent.computed_style.get();
    // An inline parent may take the offsets of a relative ancestor (`text_offsets`).
    if (!parent_style || parent_style->text_transform != 0 || parent_style->font == 0
        || parent_style->display == element::display_inline) {
        return at;
    }
    // The last text style is in its slot too: the map holds one entry for a parent.
    // OPTIMIZATION: the slot alone is asked: most runs come after another parent's.
    auto& state = document.style_state;
    StyleState::TextStyle const* const entry = state.recent_text_styles[StyleState::text_style_slot(parent_style)];
    if (!entry || entry->parent.get() != parent_style) {
        return at;
    }
    if (leads_run) {
        LeftTextRuns const& left = document.left_text_runs;
        if (left.taking == 0 || !entry->initial_offsets || entry->stamp == 0 || entry->from.get() != left.initial
            || acts_after_children(parent.kind)) {
            return at;
        }
        return leave_marked_run(document, parent_id, children, at, *entry);
    }
    bool const collapsed
        = element::white_space_collapses(parent_style->white_space) && record.kind == element::kind_space;
    bool const keeps_line_feeds = element::white_space_keeps_line_feeds(parent_style->white_space);
    auto& restyled = document.render.restyled;
    bool const lists = restyled.size() < RenderState::restyled_limit;
    if (!entry->initial_offsets || entry->stamp == 0 || (lists && restyled.size() == restyled.capacity())) {
        return at;
    }
    css_length::FontMetrics const& metrics = parent_style->font_metrics;
    ComputedStyle const* const held = record.computed_style.get();
    // Not its last holder, a record lets go of what its style was made from without freeing
    // it.
    bool const hands = held != entry->result.get();
    if (hands && (!held || held != entry->from.get() || record.computed_style.holds_last())) {
        return at;
    }
    if (fresh) {
        if (leaves_fresh_road(record, collapsed, keeps_line_feeds)) {
            return at;
        }
        // As `style_fresh_text_records` writes a lone record, which as made has no display
        // text and asks for no measure.
        record.computed_style.hold_record_of_not_last(entry->result);
        if (collapsed) {
            record.has_display_text = 2;
        }
        record.measured_font = parent_style->font;
        record.measure_key = collapsed ? -2 : -3;
        record.text_width = collapsed
            ? em_square_text_width(" ", metrics)
            : static_cast<float>(static_cast<std::int64_t>(record.text.size())) * metrics.font_size;
        marks.unmark(id);
    } else {
        if (record.parent != parent_id) {
            return at;
        }
        // As `style_plain_text_records` takes it.
        if (record.text_fields_stamp != entry->stamp) {
            if (stays_lone_control(record, collapsed, keeps_line_feeds)) {
                return at;
            }
            std::int16_t const key = collapsed ? -2 : -3;
            bool const changed = parent_style->font != record.measured_font || key != record.measure_key;
            if (changed && record.cold && record.cold->layout_key != 0) {
                return at;
            }
            bool const measures = changed || record.needs_measure;
            if (measures && !collapsed && record.ascii_text == 0) {
                return at;
            }
            if (hands) {
                record.computed_style.hold_record_of_not_last(entry->result);
            }
            record.has_display_text = collapsed ? 2 : 0;
            if (measures) {
                record.measured_font = parent_style->font;
                record.measure_key = key;
                record.needs_measure = 0;
                record.text_width = collapsed
                    ? em_square_text_width(" ", metrics)
                    : static_cast<float>(static_cast<std::int64_t>(record.text.size())) * metrics.font_size;
            }
        } else {
            if (hands) {
                record.computed_style.hold_record_of_not_last(entry->result);
            }
            state.last_text_style = entry;
            return lists ? list_restyled(restyled, id, at + 1) : overflow_restyled(document.render, at + 1);
        }
    }
    state.last_text_style = entry;
    prefetch_records_ahead(record);
    record.text_height = metrics.height;
    record.spaces_visible = metrics.draws_spaces;
    record.text_fields_stamp = entry->stamp;
    if (lists) {
        return list_restyled(restyled, id, at + 1);
    }
    return overflow_restyled(document.render, at + 1);
}

}

namespace {

// Sets the sharing memo of `record`, whose fields are present, to the key `made` by
// `sharing` in `epoch`, and the style record it holds.
// Always inline: called out of line, the element's step on a pass after the first cost more.
[[gnu::always_inline]] inline void remember_key(
    ElementRecord& record, Sharing sharing, MadeKey const& made, std::uint64_t epoch)
{
    using Mode = element::SharingMemo::Mode;
    element::SharingMemo& memo = record.fields->sharing_memo;
    memo.mode = !record.parent             ? Mode::no_parent
        : sharing == Sharing::by_inherited ? Mode::parent_record
                                           : Mode::parent_serial;
    memo.kind = record.kind;
    memo.tag = record.tag;
    memo.root_font_size = made.root_font_size;
    memo.epoch = epoch;
    memo.parent = made.parent;
    memo.style = record.computed_style.get();
}

// Keeps `style`, which the style cache now holds under `key`, a key by the parent's inherited
// fields whose rules are those of `block`, with the block's run.
void keep_with_block(
    StyleState& state, element::MatchedRules const& block, std::string_view key, element::SharedStyle const& style)
{
    StyleState::KeptStyle& kept = applied_rules_of(state, block).kept;
    std::memcpy(kept.head.data(), key.data(), inherited_head_size);
    kept.epoch = state.sharing_epoch;
    kept.style = style;
}

// Starts reading the lines of the element fields two blocks after `fields` in their
// arena, for the sharing road of the element styled after the next.
// OPTIMIZATION: the arena hands out its blocks one after another, in the order the build
// makes elements, which is the order this pass styles them: the block after the next is,
// nearly always, the fields of the element after the next (the next is often styled right
// after this one, a heading after its section, and was asked for by the one before). Far
// apart among a page's words, the lines of those fields that the road reads (memo,
// pseudo-classes, hints, rules, declared style, attributes) missed the cache one after
// another. A block that holds no fields, or another element's, costs the lines read and no
// more: a prefetch never faults.
void prefetch_fields_ahead(element::ElementFields const& fields)
{
    // As an integer: the address may lie past the arena's chunk.
    auto const ahead = reinterpret_cast<std::uintptr_t>(&fields) + 2 * sizeof(element::ElementFields);
    // Each block's head (its arena's address) comes before its fields: a line more.
    for (std::size_t at = 0; at < sizeof(element::ElementFields) + 64; at += 64) {
        __builtin_prefetch(reinterpret_cast<void const*>(ahead + at));
    }
}

// Whether `memo`, the sharing memo of `record`, stands: made in this sharing epoch for the
// record's kind and tag and for the style record it holds, under a parent and a root that
// give its key as then. Its fields are as then while the memo is set, and the epoch keeps the
// records it names alive and unchanged (`StyleState::sharing_epoch`).
bool sharing_memo_stands(Document const& document, ElementRecord const& record, element::SharingMemo const& memo)
{
    using Mode = element::SharingMemo::Mode;
    if (memo.mode == Mode::none || memo.epoch != document.style_state.sharing_epoch
        || memo.style != record.computed_style.get() || memo.kind != record.kind || memo.tag != record.tag) {
        return false;
    }
    if (!record.parent || memo.mode == Mode::no_parent) {
        return !record.parent && memo.mode == Mode::no_parent;
    }
    // A memo under a parent is made only while the root has a serial (`may_share`).
    if (!document.root) {
        return false;
    }
    ComputedStyle const& root = *document.element(*document.root).computed_style;
    if (root.serial == 0) {
        return false;
    }
    ComputedStyle const* parent = document.element(*record.parent).computed_style.get();
    if (memo.mode == Mode::parent_serial) {
        // Never 0 in a memo: a parent of serial 0 shares nothing.
        return static_cast<std::uint64_t>(parent->serial) == memo.parent;
    }
    return reinterpret_cast<std::uintptr_t>(parent) == memo.parent && root_font_bits(document) == memo.root_font_size;
}

// Whether `record` has a ::before or ::after child. Such a child is keyed by its parent's
// serial, and its declarations come with its parent's rules: elements whose rules differ
// share a record, and so a serial, only while none of them has one.
// OPTIMIZATION: not a child is read in a document that never made such a record (most
// pages): the last child lies far from the element, and its record was seldom in the cache.
bool has_generated_child(Document const& document, ElementRecord const& record)
{
    auto const& children = record.children;
    return document.has_generated_children != 0 && !children.empty()
        && (document.element(children.front()).kind == element::kind_before
            || document.element(children.back()).kind == element::kind_after);
}

// Puts the style `record` now holds in the cache under `key`, the key made for it, and
// keeps it with `block` (the shared block its key wrote through a run, when it is to be kept
// so); `remember`: sets the memo made with the key to that style while the epoch stands.
void hold_under_key(
    StyleState& state, ElementRecord& record, SharingKey const& key, element::MatchedRules const* block, bool remember)
{
    // An entry given another record (the computation styled an element of the same key)
    // leaves the memos that name the one it held behind.
    if (!state.style_cache.insert_or_assign(key, record.computed_style).second) {
        state.key_texts.unheld(key);
        ++state.sharing_epoch;
    }
    if (block) {
        keep_with_block(state, *block, key.text, record.computed_style);
    }
    if (remember) {
        element::SharingMemo& made = record.fields->sharing_memo;
        if (made.mode != element::SharingMemo::Mode::none && made.epoch == state.sharing_epoch) {
            made.style = record.computed_style.get();
        } else {
            made.mode = element::SharingMemo::Mode::none;
        }
    }
}

}

namespace {

// Out of line: once a document that keys elements by their declarations.
[[gnu::noinline]] void make_declared_candidates(StyleState& state)
{
    state.declared_candidates = std::make_unique<StyleState::DeclaredCandidates>();
}

// The slot of `record`'s tag among `StyleState::declared_candidates`, made first when there
// are none.
StyleState::DeclaredCandidate& declared_candidate_of(StyleState& state, ElementRecord const& record)
{
    if (!state.declared_candidates) [[unlikely]] {
        make_declared_candidates(state);
    }
    return (*state.declared_candidates)[record.tag % StyleState::declared_candidate_count];
}

// How many elements of a candidate's head that declare otherwise it stands for before the
// next element kept by its key takes its slot: a tag's elements mostly declare one way, a
// few others between them.
constexpr std::uint32_t declared_candidate_patience = 2;

// Makes the declarations of `record` the slot's `candidate`, unless the one held there has
// missed fewer than `declared_candidate_patience` times since it last served: under the head
// at the start of `key_text`, the element's key by declarations, with `style`, the record
// `declared_styles` holds under that key.
void keep_declared_candidate(StyleState::DeclaredCandidate& candidate, ElementRecord const& record,
    char const* key_text, element::SharedStyle const& style)
{
    if (candidate.held && candidate.misses < declared_candidate_patience) {
        return;
    }
    candidate.head = key_head(key_text);
    candidate.held = 1;
    candidate.declared = record.element_fields().style;
    candidate.style = style;
    candidate.misses = 0;
}

// What `style_by_declarations` did: found the style, or made the key it is to be kept under
// once computed (none when no key could be made).
struct FoundByDeclarations {
    bool found { false };
    std::optional<SharingKey> key;
};

// Gives `id`, an element keyed by its parent's inherited fields whose `key` the cache lacks,
// the style computed for an element of the same head (at the start of the key buffer) and
// declarations, held then as `hold_under_key` holds a computed one (with `block` and
// `remember`).
// Out of line: in line, the element's step kept fewer of its values in registers on every
// road, that of a style found by its key included.
[[gnu::noinline]] FoundByDeclarations style_by_declarations(
    Document& document, ElementId id, SharingKey const& key, element::MatchedRules const* block, bool remember)
{
    StyleState& state = document.style_state;
    ElementRecord& record = document.element(id);
    style::Style const& declared = *record.element_fields().style;
    StyleState::DeclaredCandidate& candidate = declared_candidate_of(state, record);
    if (candidate.held && candidate.head == key_head(state.key_buffer.data())) {
        if (declare_alike(declared, *candidate.declared)) {
            ++state.styles_found_by_declarations;
            candidate.misses = 0;
            record.computed_style = candidate.style;
            hold_under_key(state, record, key, block, remember);
            return { true, std::nullopt };
        }
        ++candidate.misses;
    }
    std::optional<MadeKey> const made = declared_sharing_key(state.key_buffer, declared);
    if (!made) {
        return {};
    }
    std::string_view const text(state.key_buffer.data(), made->size);
    if (auto found = find_sharing_key(state.declared_styles, text, made->hash); found != state.declared_styles.end()) {
        ++state.styles_found_by_declarations;
        record.computed_style = found->second;
        keep_declared_candidate(candidate, record, text.data(), found->second);
        hold_under_key(state, record, key, block, remember);
        return { true, std::nullopt };
    }
    return { false, state.key_texts.keep(text, made->hash) };
}

}

namespace {

// Whether a style not found by its key is looked for by the element's declarations.
enum class ByDeclarations : std::uint8_t { No, Yes };

// The key made for an element whose style the cache lacks, and how it was made.
struct MadeSharingKey {
    // Null when the element shares no style.
    SharingKey const* key;
    // The shared block of rules of a key by the parent's inherited fields that the key
    // writes through a run, when the style found or computed is to be kept with it.
    element::MatchedRules const* keeps_with_block;
    // Whether the memo made with the key is to be set to the style.
    bool remember;
    ByDeclarations by_declarations;
};

// The style of `id`, whose key (if any) found none: found by its declarations, or computed,
// and held under the key.
// Out of line: apart from the roads of a style found by memo or by key, which keep more of
// their values in registers so.
[[gnu::noinline]] void compute_shared_style(
    Document& document, EngineContext& context, ElementId id, MadeSharingKey const& made)
{
    // Held while the style is computed, so that no other block takes its address.
    element::MatchedRules held_block;
    element::MatchedRules const* const keeps_with_block = made.keeps_with_block;
    if (keeps_with_block) {
        held_block = *keeps_with_block;
    }
    SharingKey const* const key = made.key;
    bool const remember = made.remember;
    auto& state = document.style_state;

    // OPTIMIZATION: an element given a key holds no style attribute and no var() (`may_share`
    // refuses both), so that the merge would change nothing; its look-up of the attribute is
    // left out.
    if (!key) {
        document.merge_inline_style(context, id);
    }

    // OPTIMIZATION: elements that match different rules often end with the same
    // declarations (two rules of one declaration each, or the other way round): the style
    // computed for the first of them under the same head serves the others.
    std::optional<SharingKey> declared_key;
    if (made.by_declarations == ByDeclarations::Yes) {
        FoundByDeclarations found
            = style_by_declarations(document, id, *key, keeps_with_block ? &held_block : nullptr, remember);
        if (found.found) {
            return;
        }
        declared_key = found.key;
    }

    // OPTIMIZATION: computed in the element's own record when nobody else holds it, else in
    // a new one; nothing reads the element's style while it is computed (the root reads its
    // font size from `style` itself), and no record is added or restyled. The computation
    // writes every field but the ones it keeps, so a shared record is not copied: only those
    // are taken over.
    ComputedStyle& style = document.element(id).computed_style.edit_anew(
        [](ComputedStyle& fresh, ComputedStyle const& old) {
            fresh.serial = old.serial;
            fresh.center_content_vertically = old.center_content_vertically;
            fresh.list_style_image_baseurl = old.list_style_image_baseurl;
        },
        &state.style_records);
    DocumentStyleServices services(document, context);
    css_properties::compute_style(style, element_context(document, context, id, services));
    style.serial = ++state.style_serial;
    // While the record's lines are at hand; `style` is not written after.
    document.element(id).computed_style.note_plain_lengths();
    if (key) {
        ElementRecord& record = document.element(id);
        hold_under_key(state, record, *key, keeps_with_block ? &held_block : nullptr, remember);
        if (declared_key) {
            if (state.style_cache.size() + state.declared_styles.size() >= StyleState::style_cache_limit) {
                state.key_texts.unheld(*declared_key);
            } else if (!state.declared_styles.insert_or_assign(*declared_key, record.computed_style).second) {
                // Another record under a key that a candidate may name.
                state.key_texts.unheld(*declared_key);
                state.forget_declared_candidates();
            } else {
                keep_declared_candidate(
                    declared_candidate_of(state, record), record, declared_key->text.data(), record.computed_style);
            }
        }
    }
}

}

void compute_element_style(Document& document, EngineContext& context, ElementId id)
{
    // Outside a pass, no parent's facts stand.
    ++document.style_state.parent_facts_generation;
    compute_element_style_in_pass(document, context, id);
}

namespace {

void compute_element_style_in_pass(Document& document, EngineContext& context, ElementId id)
{
    auto& state = document.style_state;
    ++state.style_computations;
    ++state.shaping_computations;
    if (state.must_restart_serials()) {
        restart_serials(document);
    }

    // OPTIMIZATION: the element's record is looked up once for its memo, its key and the
    // cache: none of them adds records.
    ElementRecord& record = document.element(id);

    // OPTIMIZATION: an element whose sharing memo stands would make the key it made last
    // time and find the record it holds: its fields, the memo's, the cache, the parent and
    // the root are read no further. On most passes over a page nothing changed.
    if (record.fields && record.fields->sharing_memo.mode != element::SharingMemo::Mode::none
        && context.remember_sharing && context.share_styles && !record.refcounted
        && sharing_memo_stands(document, record, record.fields->sharing_memo)) {
        ++state.styles_kept_by_memo;
        return;
    }
    // Only on an element's first styling (its record is the initial one, of serial 0), which
    // follows its document's build: a page's words went through the cache since its fields
    // were read. A later pass takes this road for fewer elements, whose fields the passes
    // that changed them just read.
    if (record.fields && record.computed_style->serial == 0) {
        prefetch_fields_ahead(*record.fields);
    }

    // OPTIMIZATION: the key is made in a kept buffer, and copied out only when the style
    // is computed (the computation may key other elements).
    // The shared block of rules of a key by the parent's inherited fields that the key
    // writes through a run, when the style found or computed is to be kept with it.
    element::MatchedRules const* keeps_with_block = nullptr;
    bool remember = false;
    bool rememberable = false;
    ParentFacts* facts = nullptr;
    if (Sharing const sharing = may_share(document, context, record, rememberable, facts); sharing != Sharing::none) {
        // An element styled for the first time (it holds an initial record, of serial 0) is
        // not remembered: a document styled once is never asked again, and its creation pays
        // nothing for memos. The next pass remembers it.
        remember = rememberable && context.remember_sharing && record.fields && record.computed_style->serial != 0;
        MadeKey made;
        if (sharing == Sharing::by_inherited) {
            InheritedNames const names = write_inherited_head(document, record, *facts, state.key_buffer);
            element::MatchedRules const& rules = record.element_fields().matched_rules;
            bool const through_run = takes_shared_run(rules);
            if (through_run && context.remember_sharing) {
                // OPTIMIZATION: the key of this head and block was made before; while the
                // epoch stands the cache holds, under it, the record kept with the block.
                StyleState::KeptStyle const& kept = applied_rules_of(state, rules).kept;
                if (kept.epoch == state.sharing_epoch
                    && std::memcmp(kept.head.data(), state.key_buffer.data(), inherited_head_size) == 0) {
                    ++state.styles_kept_with_rules;
                    // In line: most elements of a page take this road.
                    record.computed_style.hold_record_of(kept.style);
                    if (remember) {
                        remember_key(
                            record, sharing, MadeKey { 0, 0, names.parent, names.root_font_size }, state.sharing_epoch);
                    }
                    return;
                }
                keeps_with_block = &rules;
            }
            made = finish_inherited_key(state, rules, through_run, state.key_buffer, names);
        } else {
            made = parent_sharing_key(document, record, state.key_buffer, &state);
        }
        std::string_view const text(state.key_buffer.data(), made.size);
        if (auto found = find_sharing_key(state.style_cache, text, made.hash); found != state.style_cache.end()) {
            record.computed_style = found->second;
            if (keeps_with_block) {
                keep_with_block(state, *keeps_with_block, text, found->second);
            }
            if (remember) {
                remember_key(record, sharing, made, state.sharing_epoch);
            }
            return;
        }
        SharingKey const key = state.key_texts.keep(text, made.hash);
        // Made now, for the record computed below: a change of the element's fields during
        // the computation clears it (`ElementRecord::edit_element_fields`).
        if (remember) {
            remember_key(record, sharing, made, state.sharing_epoch);
        }
        // The head stays at the start of the buffer, for a key by declarations.
        if (sharing == Sharing::by_inherited && context.share_by_declarations
            && !has_generated_child(document, record)) {
            compute_shared_style(document, context, id, { &key, keeps_with_block, remember, ByDeclarations::Yes });
            return;
        }
        compute_shared_style(document, context, id, { &key, keeps_with_block, remember, ByDeclarations::No });
        return;
    }
    compute_shared_style(document, context, id, { nullptr, nullptr, false, ByDeclarations::No });
}

}

void Document::merge_inline_style(EngineContext& context, ElementId id)
{
    // A word or space declares nothing, and its fields stay absent.
    if (!element(id).fields) {
        return;
    }
    auto& names = document_names(context);
    {
        element::ElementFields& fields = *element(id).fields;
        if (auto attribute = fields.attributes.find("style"); attribute != fields.attributes.end()) {
            if (!fields.cascaded_style_valid) {
                fields.cascaded_style = *fields.style;
                fields.cascaded_style_valid = 1;
            }
            std::string text = attribute->second;
            style::add_inline_text(
                fields.style.edit(), names, context.declaration_cache.get(), text, &context.container);
        }
    }
    // OPTIMIZATION: resolving changes nothing of a style without var(): its move out and
    // back is skipped, and a shared style stays shared. Its declarations are walked only
    // when its mark says one may read the ancestors (`style::Style::ancestor_values`, which
    // a var() sets): a style of the rules of a page holds many, most of them far from the
    // cache by now.
    style::Style const& held = *element(id).fields->style;
    auto const& properties = held.properties;
    if (held.ancestor_values == 0
        || std::none_of(properties.begin(), properties.end(), [](auto const& entry) { return entry.second.has_var; })) {
        return;
    }
    element::DeclaredStyle declared = std::move(element(id).fields->style);
    element(id).fields->style = element::DeclaredStyle {};
    css_properties::resolve_var_declarations(declared.edit(), names, element(id).parent, elements, &context.container);
    element(id).fields->style = std::move(declared);
}

void Document::recompute_in_place(EngineContext& context, ElementId id, std::span<std::uint32_t const> properties)
{
    auto& state = style_state;
    // Paint, hit testing and the paint extents key what they keep on the computations; the
    // shaping count stays, as none of these properties shapes boxes or texts.
    ++state.style_computations;
    if (render.restyled.size() < RenderState::restyled_limit) {
        render.restyled.push_back(id);
    } else {
        render.restyled_overflow = 1;
    }
    if (state.style_serial == std::numeric_limits<std::int32_t>::max()) {
        restart_serials(*this);
    }
    DocumentStyleServices services(*this, context);
    ComputedStyle style = element(id).computed_style.take();
    {
        auto const element_values = element_context(*this, context, id, services);
        for (std::uint32_t property : properties) {
            if (property == string_id::builtin_id("opacity")) {
                css_effects::compute_opacity(style, element_values);
            } else if (property == string_id::builtin_id("transform")) {
                css_effects::build_transform_list(style, element_values);
            } else {
                css_properties::compute_background_color(style, element_values);
            }
        }
    }
    style.serial = ++state.style_serial;
    element(id).computed_style = element::SharedStyle(std::move(style));
}

bool Document::children_background_check(ElementId id) const
{
    if (!holds_element(id) || element(id).refcounted) {
        return false;
    }
    constexpr std::uint32_t background_color = string_id::builtin_id("background-color");
    for (ElementId child : element(id).children) {
        auto const& record = element(child);
        if (!element::is_html_kind(record.kind)) {
            continue;
        }
        auto const* declared = record.element_fields().style->find_property(background_color);
        if (declared && declared->value.tag() == style::PropertyValue::Tag::Inherit) {
            return false;
        }
    }
    return true;
}

void Document::compute_styles(EngineContext& context, ElementId element, bool recursive)
{
    BASE_CHECK(element < elements.size());
    // A pass may restyle any parent and the root.
    ++style_state.parent_facts_generation;
    if (!style_before_children(*this, context, element)) {
        return;
    }
    if (!recursive) {
        style_after_children(*this, context, element);
        return;
    }
    // Depth first, parents before children, with an explicit stack: trees may be deep. The
    // child list is read afresh before each child, as styling may change it.
    struct Frame {
        ElementId id;
        std::size_t next;
    };
    // Asked at the first text run: a pass over elements alone never asks.
    std::optional<TextMeasuring> measuring;
    // Marks are never made during the pass; let go of, the road as made takes none.
    // OPTIMIZATION: chosen once: tested at each run, the walk of a restyle paid the test.
    auto* const text_run = fresh_text_marks.empty() ? &style_text_run : &style_text_run_as_made;
    // Whether a run is offered to `style_lone_text_record` first: set with `measuring`.
    bool lone_records = false;
    // OPTIMIZATION: the frame of the element whose children are walked is kept out of the
    // stack, in locals that outlive the calls: the stack holds its ancestors' frames alone,
    // and is read and written only when the walk goes down or up.
    std::vector<Frame> stack;
    ElementId parent_id = element;
    std::size_t next = 0;
    for (;;) {
        // `parent_id` was looked up, and checked, as a child (or is `element`).
        ElementRecord const& record = elements[parent_id];
        auto const& children = record.children;
        if (next >= children.size()) {
            std::uint8_t const kind = record.kind;
            // OPTIMIZATION: the step after the children is taken only where it acts.
            if (acts_after_children(kind)) {
                style_after_children(*this, context, parent_id);
            }
            if (stack.empty()) {
                break;
            }
            parent_id = stack.back().id;
            next = stack.back().next;
            stack.pop_back();
            continue;
        }
        ElementId const child = children[next];
        std::uint8_t const kind = this->element(child).kind;
        // OPTIMIZATION: words and spaces, most of a page's records, are styled here, a run
        // of them at a time: they have no children.
        if (is_word_or_space(kind)) {
            if (!measuring) {
                measuring.emplace(context.container);
                lone_records = !fresh_text_marks.empty() && !measuring->defers && measuring->em_squares;
            }
            std::size_t const at = next;
            std::size_t const after = lone_records ? style_lone_text_record(*this, parent_id, children, at) : at;
            next = after != at ? after : text_run(*this, context, parent_id, children, at, *measuring);
            continue;
        }
        ++next;
        // OPTIMIZATION: an element of the default road, nearly every other child, is styled
        // here by its kind, read above: through `style_before_children` it paid that call's
        // frame and the look-up of its record again.
        if (styled_by_default(kind)) {
            style_element_before_children(*this, context, child, kind);
        } else if (!style_before_children(*this, context, child)) {
            continue;
        }
        stack.push_back({ parent_id, next });
        parent_id = child;
        next = 0;
    }
}

namespace {

// The entry in `LeftTextRuns::runs` of the run that starts at `id`, which the build comes to
// next; the one after it is looked at first next time.
std::size_t take_left_run(LeftTextRuns& left, ElementId id)
{
    std::vector<LeftTextRuns::Run> const& runs = left.runs;
    std::size_t k = left.next;
    if (k >= runs.size() || runs[k].first != id) [[unlikely]] {
        auto const found = std::lower_bound(runs.begin(), runs.end(), id,
            [](LeftTextRuns::Run const& run, ElementId value) { return run.first < value; });
        BASE_CHECK(found != runs.end() && found->first == id);
        k = static_cast<std::size_t>(found - runs.begin());
    }
    left.next = k + 1;
    return k;
}

}

void style_left_text_run(
    Document& document, EngineContext& context, std::span<ElementId const> children, std::size_t at)
{
    LeftTextRuns& left = document.left_text_runs;
    std::size_t const k = take_left_run(left, children[at]);
    style_left_run(document, context, left.runs[k], children, at);
}

LeftRunStyling ready_left_text_run(Document& document, std::span<ElementId const> children, std::size_t at)
{
    LeftTextRuns& left = document.left_text_runs;
    LeftRunStyling styling;
    styling.run = take_left_run(left, children[at]);
    LeftTextRuns::Run const& run = left.runs[styling.run];
    BASE_CHECK(run.count > 1 && at + run.count <= children.size() && children[at] == run.first
        && run.style < left.styles.size() && std::size_t { run.first } + run.count <= document.elements.size());
    styling.first = run.first;
    styling.count = run.count;
    StyleState::TextStyle const& made = left.styles[run.style];
    styling.style = &made;
    TextInputs const inputs(made.parent.get());
    // As `style_fresh_text_run` makes them.
    element::ElementRecordHead word_head = element::ElementRecordHead::fresh_text(element::kind_text, run.parent);
    word_head.text_height = inputs.parent->font_metrics.height;
    word_head.text_fields_stamp = made.stamp;
    element::ElementRecordHead space_head = word_head;
    space_head.kind = element::kind_space;
    if (inputs.collapses) {
        space_head.has_display_text = 2;
        space_head.text_width = em_square_text_width(" ", inputs.parent->font_metrics);
    }
    styling.word_bytes = element::ElementRecordHeadBytes(word_head);
    styling.space_low = element::ElementRecordHeadBytes(space_head).low;
    TextTail const word_tail { -3, inputs.spaces_visible, 1 };
    std::memcpy(&styling.word_tail_bytes, &word_tail, sizeof styling.word_tail_bytes);
    styling.font = inputs.font;
    styling.font_size = inputs.parent->font_metrics.font_size;
    styling.spaces_visible = inputs.spaces_visible;
    styling.collapses = inputs.collapses;
    styling.keeps_line_feeds = inputs.keeps_line_feeds;
    return styling;
}

void style_left_record(Document& document, EngineContext& context, LeftRunStyling const& styling, ElementId id)
{
    BASE_CHECK(id - styling.first < styling.count);
    TextInputs const inputs(styling.style->parent.get());
    compute_text_fields<TextRoad::plain>(
        document, context, id, document.elements[id], inputs, TextMeasuring(context.container));
    document.elements[id].text_fields_stamp = styling.style->stamp;
}

void end_left_text_run(Document& document, LeftRunStyling const& styling)
{
    LeftTextRuns& left = document.left_text_runs;
    left.unmark_first(styling.first);
    --left.unstyled;
}

void style_readied_left_text_run(Document& document, EngineContext& context, LeftRunStyling const& styling,
    std::span<ElementId const> children, std::size_t at)
{
    style_left_run(document, context, document.left_text_runs.runs[styling.run], children, at);
}

void style_left_text_runs(Document& document, EngineContext& context)
{
    LeftTextRuns& left = document.left_text_runs;
    for (std::size_t k = 0; k < left.runs.size() && left.unstyled != 0; ++k) {
        LeftTextRuns::Run const run = left.runs[k];
        if (!left.is_first(run.first)) {
            continue;
        }
        auto const& list = document.element(run.parent).children;
        std::span<ElementId const> const children(list.data(), list.size());
        std::size_t at = run.at;
        if (at >= children.size() || children[at] != run.first) {
            at = static_cast<std::size_t>(std::find(children.begin(), children.end(), run.first) - children.begin());
        }
        style_left_run(document, context, run, children, at);
    }
    left.clear();
}

}
