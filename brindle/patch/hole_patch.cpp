#include "brindle/patch/hole_patch.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "brindle/element/patch_styles.h"
#include "brindle/patch/attribute_patch.h"
#include "brindle/patch/dependency_sets.h"
#include "brindle/patch/patch_lists.h"
#include "brindle/patch/style_guards.h"
#include "brindle/patch/tree_comparison.h"
#include "brindle/string_id/builtin_names.h"

namespace brindle::patch {
namespace {

using document::Document;
using document::TemplateHole;
using element::ElementId;
using string_id::builtin_id;

constexpr std::uint32_t tag_before = builtin_id("-tag-before");
constexpr std::uint32_t tag_after = builtin_id("-tag-after");

bool is_class_hole(TemplateHole const& hole) { return hole.is_class != 0; }
bool is_text_hole(TemplateHole const& hole) { return !is_class_hole(hole) && hole.is_text != 0; }
bool is_src_hole(TemplateHole const& hole) { return !is_class_hole(hole) && !is_text_hole(hole) && hole.is_src != 0; }
bool is_attribute_hole(TemplateHole const& hole)
{
    return !is_class_hole(hole) && !is_text_hole(hole) && !is_src_hole(hole) && !hole.svg_attribute.empty();
}

bool is_white_space_only(std::string_view text)
{
    return std::all_of(
        text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; });
}

// Bytes that the template's literals could not carry as written: an entity or a tag
// would change what the surrounding text parses to, and the parser rewrites control
// characters (C0 other than tab, line feed and form feed, DEL, C1).
bool holds_unsafe_byte(std::string_view value, char quote)
{
    for (std::size_t i = 0; i < value.size(); ++i) {
        auto c = static_cast<unsigned char>(value[i]);
        bool control = (c < 0x20 && c != '\t' && c != '\n' && c != '\f') || c == 0x7F
            || (c == 0xC2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) < 0xA0);
        if (control || c == '&' || c == '<' || (quote != 0 && value[i] == quote)) {
            return true;
        }
    }
    return false;
}

// The position of a text hole's elements in their parent's children, when they follow one
// another there in hole order.
std::optional<std::size_t> text_run_position(Document const& document, TemplateHole const& hole)
{
    auto const& first = document.element(hole.elements.front());
    if (!first.parent) {
        return std::nullopt;
    }
    auto const& children = document.element(*first.parent).children;
    auto at = std::find(children.begin(), children.end(), hole.elements.front());
    if (at == children.end() || static_cast<std::size_t>(children.end() - at) < hole.elements.size()
        || !std::equal(hole.elements.begin(), hole.elements.end(), at)) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(at - children.begin());
}

bool inside_select(Document const& document, ElementId id)
{
    for (auto up = document.element(id).parent; up; up = document.element(*up).parent) {
        auto const& record = document.element(*up);
        if (element::is_html_kind(record.kind) && record.tag == builtin_id("select")) {
            return true;
        }
    }
    return false;
}

bool has_generated_child(Document const& document, ElementId id)
{
    auto const& children = document.element(id).children;
    return std::any_of(children.begin(), children.end(), [&](ElementId child) {
        auto const& record = document.element(child);
        return element::is_html_kind(record.kind) && (record.tag == tag_before || record.tag == tag_after);
    });
}

std::int32_t screen_class_hole(Document& document, document::EngineContext& context, TemplateHole const& hole,
    std::string_view value, AttributeMap& attributes)
{
    if (!hole.element || context.patch_class_holes == 0) {
        return patch_refused;
    }
    ElementId id = *hole.element;
    if (!document.element(id).parent
        || (selector_dependency_mask(document, context) & (depends_on_siblings | depends_on_contents)) != 0
        || inside_select(document, id) || !element::is_html_kind(document.element(id).kind)) {
        return patch_refused;
    }
    attributes = document.element(id).element_fields().attributes;
    attributes.insert_or_assign("class", std::string(value));
    auto tag = element::Element::tag_name(document.elements, *context.names, id);
    return attribute_set_is_local(document, context, id, tag, 0, attributes, false) ? patch_applied : patch_refused;
}

// Whether every child of `id` is a word or a space: the element whose state the
// class-state cache may save and put back whole.
bool holds_only_words(Document const& document, ElementId id)
{
    auto const& children = document.element(id).children;
    return std::all_of(children.begin(), children.end(), [&](ElementId child) {
        auto kind = document.element(child).kind;
        return kind == element::kind_text || kind == element::kind_space;
    });
}

std::optional<element::SharedStyle> parent_style_of(Document const& document, ElementId id)
{
    auto const& parent = document.element(id).parent;
    return parent ? std::optional(document.element(*parent).computed_style) : std::nullopt;
}

AttributeMap attributes_without_class(Document const& document, ElementId id)
{
    AttributeMap out = document.element(id).element_fields().attributes;
    out.erase("class");
    return out;
}

// Saves the element's style state under its class value `old_value` (the oldest of three
// records giving way to a new one).
void save_class_state(
    Document& document, std::vector<element::ClassStateRecord>& records, ElementId id, std::string_view old_value)
{
    auto found = std::find_if(records.rbegin(), records.rend(),
        [&](element::ClassStateRecord const& record) { return record.class_text == old_value; });
    element::ClassStateRecord* record = found != records.rend() ? &*found : nullptr;
    if (!record) {
        if (records.size() >= 3) {
            records.erase(records.begin());
        }
        records.emplace_back();
        record = &records.back();
        record->class_text = std::string(old_value);
    }
    auto const generation = document.patching.style_generation;
    if (record->style_generation != 0 && record->style_generation != generation) {
        record->transitions.clear();
    }
    record->style_generation = generation;
    record->parent_style = parent_style_of(document, id);
    if (!element::attributes_equal_except_class(document.elements, id, record->attributes)) {
        record->attributes = attributes_without_class(document, id);
    }
    auto const& element = document.element(id);
    record->class_names = element.element_fields().class_names;
    record->class_ids = element.element_fields().class_ids;
    record->style = element.element_fields().style;
    record->cascaded_style = element.element_fields().cascaded_style;
    record->cascaded_style_valid = element.element_fields().cascaded_style_valid;
    record->matched_rules = element.element_fields().matched_rules;
    record->computed_style = element.computed_style;
    record->child_styles.clear();
    for (ElementId child : element.children) {
        record->child_styles.push_back(document.element(child).computed_style);
    }
}

// OPTIMIZATION: an element of words whose class takes back a value it had before, under the
// same parent style, attributes and generation, gets back the style state it had then in
// place of a match and a restyle. Its current state is saved under `old_value` first. The
// paint level of the change when the state came back.
std::optional<std::int32_t> exchange_class_state(
    Document& document, ElementId id, std::string_view old_value, std::string_view new_value)
{
    // Taken out while it changes: nothing below reaches the element's cold fields.
    auto records = std::exchange(document.element(id).cold_fields().patch_styles, {});
    save_class_state(document, records, id, old_value);
    auto const parent = parent_style_of(document, id);
    auto const children = document.element(id).children.size();
    auto found = std::find_if(records.rbegin(), records.rend(), [&](element::ClassStateRecord const& record) {
        return record.class_text == new_value && record.style_generation == document.patching.style_generation
            && record.parent_style.has_value() == parent.has_value()
            && (!parent || record.parent_style->same_record(*parent)) && record.child_styles.size() == children
            && record.transitions.contains(old_value)
            && element::attributes_equal_except_class(document.elements, id, record.attributes);
    });
    std::optional<std::int32_t> level;
    if (found != records.rend()) {
        auto& element = document.element(id);
        std::swap(element.edit_element_fields().class_names, found->class_names);
        std::swap(element.edit_element_fields().class_ids, found->class_ids);
        std::swap(element.edit_element_fields().matched_rules, found->matched_rules);
        std::swap(element.edit_element_fields().style, found->style);
        std::swap(element.edit_element_fields().cascaded_style, found->cascaded_style);
        std::swap(element.edit_element_fields().cascaded_style_valid, found->cascaded_style_valid);
        std::swap(element.computed_style, found->computed_style);
        for (std::size_t i = 0; i < children; ++i) {
            std::swap(document.element(document.element(id).children[i]).computed_style, found->child_styles[i]);
        }
        document.element(id).edit_element_fields().attributes.insert_or_assign("class", std::string(new_value));
        auto transition = found->transitions.find(old_value);
        BASE_CHECK(transition != found->transitions.end() && "no entry found for key");
        level = transition->second;
        ++document.patching.class_states_restored;
    }
    document.element(id).cold_fields().patch_styles = std::move(records);
    return level;
}

// Notes the paint level of a paint-only class change both ways in the element's
// class-state cache.
void record_class_transition(
    Document& document, ElementId id, std::string const& old_value, std::string const& new_value, std::int32_t level)
{
    auto& records = document.element(id).cold_fields().patch_styles;
    bool has_new = false;
    for (auto& record : records) {
        if (record.class_text == new_value) {
            record.transitions.insert_or_assign(old_value, level);
            has_new = true;
        }
    }
    if (!has_new) {
        if (records.size() >= 3) {
            records.erase(records.begin());
        }
        records.emplace_back();
        records.back().class_text = new_value;
        records.back().transitions.emplace(old_value, level);
    }
    for (auto& record : records) {
        if (record.class_text == old_value) {
            record.transitions.insert_or_assign(new_value, level);
        }
    }
}

std::int32_t screen_text_hole(
    Document const& document, document::EngineContext& context, TemplateHole const& hole, std::string_view value)
{
    if (value.empty() || is_white_space_only(value) || hole.elements.empty()) {
        return patch_refused;
    }
    auto const& first = document.element(hole.elements.front());
    if (!first.parent) {
        return patch_refused;
    }
    // A select shows its options' texts in parts made when it was built.
    if (inside_select(document, hole.elements.front())) {
        return patch_refused;
    }
    // White space opening the first text of the body, of the head or of the html element
    // may be where the tree builder had not opened the body yet, which drops it or puts it
    // elsewhere (HTML's "before head" and "after head" modes): only a build says where it goes.
    if (is_white_space_only(value.substr(0, 1))
        && document.element(*first.parent).children.front() == hole.elements.front()) {
        auto tag = element::Element::tag_name(document.elements, *context.names, *first.parent);
        if (tag == "body" || tag == "head" || tag == "html") {
            return patch_refused;
        }
    }
    if (value.front() == '\n') {
        auto tag = element::Element::tag_name(document.elements, *context.names, *first.parent);
        if (tag == "textarea" || tag == "listing" || tag == "pre") {
            return patch_refused;
        }
    }
    // The re-split puts the new words where the old run stands; without one in place the
    // patch cannot say where the text goes.
    return text_run_position(document, hole) ? patch_applied : patch_refused;
}

// What screening found of a style hole's change: the compositor change it makes (no
// property when it is none) and whether only the background colour or the animation
// marker changed.
struct StyleChange {
    PatchEntryRecord record;
    bool width_only { false };
    bool background_only { false };
};

std::int32_t screen_style_hole(Document& document, document::EngineContext& context, TemplateHole const& hole,
    std::string_view value, StyleChange& change)
{
    if (document_tests_style_attribute(document, context)) {
        return patch_rebuild;
    }
    BASE_CHECK(hole.element.has_value() && "a style hole has its element");
    if (compositor_style_change(context.allow_compositor_styles != 0, hole.span_text, value, change.record)) {
        return patch_applied;
    }
    change.record = {};
    change.width_only = is_width_only_change(hole.span_text, value);
    if (change.width_only && has_generated_child(document, *hole.element)) {
        return patch_rebuild;
    }
    change.background_only
        = is_background_or_animation_change(context.allow_background_styles != 0, hole.span_text, value);
    if (change.background_only) {
        return patch_applied;
    }
    return style_change_is_restylable(hole.span_text, value) ? patch_applied : patch_refused;
}

// Whether `id` is an svg element or stands inside one.
bool in_svg(Document const& document, ElementId id)
{
    for (std::optional<ElementId> at = id; at; at = document.element(*at).parent) {
        if (document.element(*at).kind == element::kind_svg) {
            return true;
        }
    }
    return false;
}

// Replaces a text hole's words and spaces by those of its new text, at the same place
// among their parent's children; the new records go to `created`.
void resplit_text(Document& document, document::EngineContext& context, TemplateHole& hole, std::string_view value,
    std::vector<ElementId>& created)
{
    auto position = text_run_position(document, hole);
    BASE_CHECK(position.has_value() && "a text in an element");
    ElementId parent = *document.element(hole.elements.front()).parent;
    std::vector<ElementId> made;
    context.container.split_text(value.substr(0, value.find('\0')), [&](std::string_view piece, bool is_space) {
        made.push_back(document.create_element_record(piece, is_space));
    });
    for (ElementId id : made) {
        document.element(id).parent = parent;
    }
    for (ElementId old : hole.elements) {
        document.element(old).parent.reset();
        document.note_recycle_candidate(old);
    }
    auto& children = document.element(parent).children;
    auto at = children.begin() + static_cast<std::ptrdiff_t>(*position);
    at = children.erase(at, at + static_cast<std::ptrdiff_t>(hole.elements.size()));
    children.insert(at, made.begin(), made.end());
    // The text node's records are the new ones now: the old ones are cut off, for the next
    // recycling to take, not kept alive by the parse tree until the next re-parse.
    if (hole.node) {
        if (document.node_elements.contains(*hole.node)) {
            document.node_elements.assign(*hole.node, made);
        }
    }
    hole.elements.assign(made.begin(), made.end());
    created.insert(created.end(), made.begin(), made.end());
}

std::size_t code_points(std::string_view text)
{
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

// How a text hole's new words went in.
enum class WordReplacement : std::uint8_t {
    // Not in place: the text is split anew.
    refused,
    // Every new word measures as its old one did: the lines and the layout stay valid.
    same_widths,
    // The render items stay, but `relayout` lists the word records whose widths changed.
    new_widths,
};

// OPTIMIZATION: a text whose pieces line up with its word and space records (the spaces
// unchanged) only changes the texts of its word records, keeping their render items. Only
// where a word's width is all its line breaking reads of it: no text transform (items with
// texts of their own), no breaking inside words, no letter spacing. When every new word
// measures as the old one, and is as long in code points, the layout stays valid too;
// otherwise the records whose words changed go to `relayout`, for their lines and blocks
// to be laid out again. Refused, with nothing changed, otherwise.
// The width a word measured before its text changed in place, under its parent's style.
struct SizeRecord {
    ElementId id { 0 };
    float width { 0 };
};

// How the word `text` of `parent`'s text measures in the parent's current style.
float word_width(Document const& document, document::EngineContext& context, ElementId parent, std::string_view text)
{
    element::ComputedStyle const& style = *document.element(parent).computed_style;
    return context.measure_text(text.substr(0, text.find('\0')), style.font, style.font_metrics);
}

WordReplacement replace_words_in_place(Document& document, document::EngineContext& context, TemplateHole const& hole,
    std::string_view value, std::vector<ElementId>& relayout, std::vector<SizeRecord>& sizes)
{
    if (!context.measure_text || !context.keep_render_items) {
        return WordReplacement::refused;
    }
    std::vector<std::string> pieces;
    if (!match_text_pieces(document, context, hole.elements, value, pieces)) {
        return WordReplacement::refused;
    }
    ElementId const parent = *document.element(hole.elements.front()).parent;
    element::ComputedStyle const& style = *document.element(parent).computed_style;
    if (style.text_transform != 0 || style.overflow_wrap != 0 || style.word_break != 0
        || css_length::CssLength::number_value(style.letter_spacing) != 0) {
        return WordReplacement::refused;
    }
    auto const& items = document.render.items;
    std::vector<ElementId> resized;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        auto const& record = document.element(hole.elements[i]);
        if (record.kind != element::kind_text || record.text == pieces[i]) {
            continue;
        }
        std::string_view const before = std::string_view(record.text).substr(0, record.text.find('\0'));
        float const old_width = context.measure_text(before, style.font, style.font_metrics);
        if (code_points(before) != code_points(pieces[i])
            || !(std::abs(old_width - context.measure_text(pieces[i], style.font, style.font_metrics)) < 0.0001f)) {
            resized.push_back(hole.elements[i]);
        } else {
            sizes.push_back({ hole.elements[i], old_width });
        }
        std::size_t live = 0;
        for (auto handle : record.render_items) {
            if (!items.is_live(handle)) {
                continue;
            }
            ++live;
            auto const& run = items.item(handle).text_run;
            if (run && (run->has_own_text() || run->visible_bytes() != render_item::TextRun::all_bytes)) {
                return WordReplacement::refused;
            }
        }
        if (live == 0) {
            return WordReplacement::refused;
        }
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        auto& record = document.element(hole.elements[i]);
        if (record.kind == element::kind_text && record.text != pieces[i]) {
            record.text = std::move(pieces[i]);
            // Same font and key: the new width is measured just before layout.
            document.remeasure_text(hole.elements[i]);
            ++document.patching.words_replaced;
            document.patching.text_changed.insert(hole.elements[i]);
            document.render.texts_to_measure.push_back(hole.elements[i]);
        }
    }
    if (resized.empty()) {
        return WordReplacement::same_widths;
    }
    relayout.insert(relayout.end(), resized.begin(), resized.end());
    return WordReplacement::new_widths;
}

// Whether every property that a style change adds, drops or gives another value text
// passes `test`: the old map's names in order, then those only the new map holds.
template<typename Test> bool changed_properties_pass(StyleMap const& old_map, StyleMap const& new_map, Test test)
{
    for (auto const& [name, value] : old_map) {
        auto found = new_map.find(name);
        if ((found == new_map.end() || found->second != value) && !test(name)) {
            return false;
        }
    }
    for (auto const& [name, value] : new_map) {
        if (!old_map.contains(name) && !test(name)) {
            return false;
        }
    }
    return true;
}

// Whether a style change touches an offset (top, right, bottom, left).
bool changes_offsets(std::string_view old_text, std::string_view new_text)
{
    StyleMap old_map;
    StyleMap new_map;
    style_texts_to_maps(old_text, new_text, old_map, new_map);
    return !changed_properties_pass(old_map, new_map,
        [](std::string_view name) { return name != "top" && name != "right" && name != "bottom" && name != "left"; });
}

// Whether a style change only repaints: every changed property is on the paint-only list.
bool style_change_only_repaints(std::string_view old_text, std::string_view new_text)
{
    StyleMap old_map;
    StyleMap new_map;
    style_texts_to_maps(old_text, new_text, old_map, new_map);
    return changed_properties_pass(
        old_map, new_map, [](std::string_view name) { return is_paint_only_property(name); });
}

// Whether the render items of `id` can take a style change: both texts read as maps and
// every changed property is one the layout reads again from the computed style, for the
// element's display (an inline box takes its margins and paddings, a table part its sizes,
// when the tree is made).
bool style_change_keeps_render_items(
    Document const& document, ElementId id, std::string_view old_text, std::string_view new_text)
{
    StyleMap old_map;
    StyleMap new_map;
    if (!parse_style_map(old_text, old_map) || !parse_style_map(new_text, new_map)) {
        return false;
    }
    auto const display = document.element(id).computed_style->display;
    bool const inline_display = display == element::display_inline;
    bool const table_part = display >= element::display_table_caption && display <= element::display_table_row_group;
    return changed_properties_pass(old_map, new_map,
        [&](std::string_view name) { return is_layout_safe_property(inline_display, table_part, name); });
}

// Whether a declared style holds a var() value or a custom property, or held a var() value
// that was resolved into it (which clears the declaration's mark).
bool holds_var_or_custom_property(string_id::StringIdTable const& names, style::Style const& style)
{
    if (style.var_resolved != 0) {
        return true;
    }
    return std::any_of(style.properties.begin(), style.properties.end(), [&](auto const& entry) {
        if (entry.second.has_var != 0) {
            return true;
        }
        auto const name = names.name_of(entry.first);
        return name && name->starts_with("--");
    });
}

// Whether a width-only change of `id` may restyle `id` without its descendants: a plain
// block-level box whose declared width is a length, whose styles (declared and as rule
// collection left them) use no var() and no custom property, in no dynamic state, and
// whose element children neither are generated, nor anonymous, nor inherit the width nor
// use var().
bool passes_width_isolation(Document const& document, string_id::StringIdTable const& names, ElementId id)
{
    auto const& record = document.element(id);
    static constexpr std::uint8_t kinds[]
        = { element::kind_generic, element::kind_body, element::kind_division, element::kind_paragraph };
    static constexpr std::uint32_t displays[] = { element::display_block, element::display_inline_block,
        element::display_flex, element::display_inline_flex, element::display_grid, element::display_inline_grid };
    if (std::find(std::begin(kinds), std::end(kinds), record.kind) == std::end(kinds)
        || std::find(std::begin(displays), std::end(displays), record.computed_style->display) == std::end(displays)
        || record.refcounted != 0 || record.element_fields().cascaded_style_valid == 0
        || !record.element_fields().cascaded_style || !record.element_fields().pseudo_classes.empty()
        || holds_var_or_custom_property(names, *record.element_fields().style)
        || holds_var_or_custom_property(names, *record.element_fields().cascaded_style)) {
        return false;
    }
    auto const* width = record.element_fields().style->find_property(builtin_id("width"));
    auto const* length = width ? width->value.get_if<css_length::CssLength>() : nullptr;
    if (!length || length->predefined != 0) {
        return false;
    }
    return std::all_of(record.children.begin(), record.children.end(), [&](ElementId child_id) {
        auto const& child = document.element(child_id);
        if (!element::is_html_kind(child.kind)) {
            return true;
        }
        auto const* child_width = child.element_fields().style->find_property(builtin_id("width"));
        // A var() resolved into the declared style leaves only the style's mark.
        bool const var = element::has_var_declarations(*child.element_fields().style)
            || (child.element_fields().cascaded_style_valid != 0 && child.element_fields().cascaded_style
                && element::has_var_declarations(*child.element_fields().cascaded_style));
        return child.tag != tag_before && child.tag != tag_after && child.refcounted == 0 && !var
            && !(child_width && child_width->value.tag() == style::PropertyValue::Tag::Inherit);
    });
}

void set_checked_attribute(Document& document, document::EngineContext& context, ElementId id, std::string const& name,
    std::string_view value, std::uint8_t is_svg)
{
    AttributeMap map { { name, std::string(value) } };
    auto tag = element::Element::tag_name(document.elements, *context.names, id);
    std::string accepted;
    if (context.container.accept_attribute_patch(tag, is_svg, map)) {
        auto found = map.find(name);
        BASE_CHECK(found != map.end() && "no entry found for key");
        accepted = found->second;
    }
    element::Element::set_attribute(document.elements, *context.names, id, document.quirks_mode, name, accepted);
}

// The outermost svg element among `id` and its ancestors.
std::optional<ElementId> outermost_svg(Document const& document, ElementId id)
{
    std::optional<ElementId> found;
    for (std::optional<ElementId> at = id; at; at = document.element(*at).parent) {
        if (document.element(*at).kind == element::kind_svg) {
            found = *at;
        }
    }
    BASE_CHECK((!found || document.element(*found).kind == element::kind_svg) && "an svg");
    return found;
}

// What a change of paint level `level` of element `id` needs repainted or redrawn: the
// element (level 1), its outermost svg (level 2, not for a class change) or its text run
// (level 3, outside svg content); any other change clears `flag`.
void apply_list_rule(Document const& document, document::EngineContext const& context, ElementId id, std::int32_t level,
    bool class_change, std::vector<ElementId>& list, std::uint8_t& flag)
{
    auto const svg = [&] { return document.has_svg != 0 ? outermost_svg(document, id) : std::nullopt; };
    if (level == paint_level_box) {
        list.push_back(id);
    } else if (level == paint_level_svg && !class_change) {
        if (auto outer = svg()) {
            list.push_back(*outer);
        } else {
            flag = 0;
        }
    } else if (level == paint_level_text_colour) {
        if (svg() || !collect_text_run(document, context.collect_text_runs, 1, id, list)) {
            flag = 0;
        }
    } else {
        flag = 0;
    }
}

// The list rule for both lists: the repaint list always, the redraw list while its flag is
// still set.
void apply_list_rules(
    Document& document, document::EngineContext const& context, ElementId id, std::int32_t level, bool class_change)
{
    auto& patching = document.patching;
    apply_list_rule(document, context, id, level, class_change, patching.repaint_list, patching.repaint_only);
    if (patching.redraw_in_place == 1) {
        apply_list_rule(document, context, id, level, class_change, patching.redraw_list, patching.redraw_in_place);
    }
}

// A text or src hole: a text replaced in place is redrawn from its words (or its outermost
// svg); anything else cannot be redrawn in place.
void note_redrawn_text(
    Document& document, document::EngineContext const& context, TemplateHole const& hole, bool in_place)
{
    auto& patching = document.patching;
    if (patching.redraw_in_place != 1) {
        return;
    }
    if (!in_place || context.redraw_in_place_texts == 0 || hole.elements.empty()) {
        patching.redraw_in_place = 0;
        return;
    }
    if (auto outer = document.has_svg != 0 ? outermost_svg(document, hole.elements.front()) : std::nullopt) {
        patching.redraw_list.push_back(*outer);
        return;
    }
    for (ElementId id : hole.elements) {
        if (document.element(id).kind == element::kind_text) {
            patching.redraw_list.push_back(id);
        }
    }
}

// Set while a patch runs: the items it marks for layout go to the stale-box list.
class TrackingBoxes {
public:
    TrackingBoxes(Document& document, std::uint8_t on)
        : m_document(document)
        , m_before(std::exchange(document.patching.tracking_boxes, on))
    {
    }
    ~TrackingBoxes() { m_document.patching.tracking_boxes = m_before; }
    TrackingBoxes(TrackingBoxes const&) = delete;
    TrackingBoxes& operator=(TrackingBoxes const&) = delete;

private:
    Document& m_document;
    std::uint8_t m_before;
};

}

void reset_patch_lists(Document& document, document::EngineContext const& context)
{
    auto& patching = document.patching;
    patching.text_changed.clear();
    patching.repaint_list.clear();
    patching.repaint_only = 1;
    patching.item_boxes_taken = 0;
    // Items marked before this patch are laid out by the next layout like any other.
    patching.stale_boxes.clear();
    if (document.render.root_item && context.track_item_boxes != 0) {
        snapshot_item_boxes(document);
    }
}

bool is_valid_utf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = byte < 0x80   ? 1
            : byte >= 0xC2 && byte <= 0xDF ? 2
            : byte >= 0xE0 && byte <= 0xEF ? 3
            : byte >= 0xF0 && byte <= 0xF4 ? 4
                                           : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        std::uint32_t code = length == 1 ? byte : byte & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)))
            || (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
            return false;
        }
        i += length;
    }
    return true;
}

std::int32_t apply_hole_patch(
    Document& document, document::EngineContext& context, std::span<HolePatch const> patches, std::uint8_t& changed)
{
    reset_patch_lists(document, context);
    TrackingBoxes const tracking(document, context.track_item_boxes);
    raise_patch_generation(document);
    document.patching.layout_kept = 0;
    struct ClassChange {
        std::size_t patch;
        AttributeMap attributes;
    };
    std::vector<ClassChange> class_changes;
    std::vector<std::size_t> accepted;
    std::vector<StyleChange> style_changes(patches.size());
    auto& holes = document.ensure_hole_index().template_holes;
    for (std::size_t i = 0; i < patches.size(); ++i) {
        auto const& patch = patches[i];
        if (patch.hole >= holes.size() || holes[patch.hole].span_text == patch.value) {
            continue;
        }
        auto const& hole = holes[patch.hole];
        if (holds_unsafe_byte(patch.value, hole.quote) || !is_valid_utf8(patch.value)) {
            return patch_refused;
        }
        std::int32_t answer = patch_applied;
        if (is_class_hole(hole)) {
            AttributeMap attributes;
            answer = screen_class_hole(document, context, hole, patch.value, attributes);
            if (answer == patch_applied) {
                class_changes.push_back({ i, std::move(attributes) });
            }
        } else if (is_text_hole(hole)) {
            answer = screen_text_hole(document, context, hole, patch.value);
        } else if (!is_src_hole(hole) && !is_attribute_hole(hole)) {
            answer = screen_style_hole(document, context, hole, patch.value, style_changes[i]);
        }
        if (answer != patch_applied) {
            return answer;
        }
        if (!is_class_hole(hole)) {
            accepted.push_back(i);
        }
    }
    auto& patching = document.patching;
    if (accepted.empty() && class_changes.empty()) {
        patching.layout_kept = 1;
        patching.redraw_in_place = 1;
        patching.redraw_list.clear();
        return patch_applied;
    }
    changed = 1;
    patching.redraw_list.clear();
    patching.redraw_in_place = context.redraw_in_place_default != 0 ? 1 : 0;

    // Changes the layout reads again from the computed styles keep the render tree, the
    // elements in `relayout` laid out again.
    bool keep = context.keep_render_items != 0;
    // Width-only style changes may restyle their elements alone: not with class changes,
    // svg content or table fix-ups, whose styles reach further.
    bool isolation = context.width_only_isolation != 0 && class_changes.empty() && document.has_svg == 0
        && document.render.pending_table_items.empty();
    // Off once a change may move a box the render tree keeps.
    bool keep_layout = context.keep_layout != 0;
    std::vector<ElementId> changed_elements;
    std::vector<ElementId> new_texts;
    std::vector<ElementId> relayout;
    for (auto const& change : class_changes) {
        auto& hole = holes[patches[change.patch].hole];
        BASE_CHECK(hole.element.has_value() && "a class hole has its element");
        if (!element::is_html_kind(document.element(*hole.element).kind)) {
            return patch_refused;
        }
        ElementId const id = *hole.element;
        std::string const& value = patches[change.patch].value;
        std::optional<std::int32_t> level;
        if (context.class_state_cache != 0 && holds_only_words(document, id)) {
            level = exchange_class_state(document, id, hole.span_text, value);
        }
        bool const matched = !level;
        if (matched) {
            std::int32_t out = 0;
            if (patch_attributes(document, context, id, change.attributes, true, &out)) {
                level = out;
                record_class_transition(document, id, hole.span_text, value, out);
            } else {
                document.element(id).cold_fields().patch_styles.clear();
                level = 0;
            }
        }
        // Paint levels 1 and 3: backgrounds, border and text colours, cursors.
        if (*level != 1 && *level != 3) {
            keep = false;
        }
        apply_list_rules(document, context, id, *level, true);
        hole.span_text = value;
        ++document.patching.holes_changed;
        if (matched) {
            changed_elements.push_back(id);
        }
    }
    // Texts split anew whose parent keeps its render item: the item gets new text items once
    // the new words are styled.
    std::vector<std::pair<ElementId, render_item::RenderItemHandle>> resplit;
    bool texts_in_place = false;
    std::vector<ElementId> in_place_texts;
    std::vector<SizeRecord> sizes;
    std::set<ElementId> background_parents;
    std::map<ElementId, PatchEntryRecord> compositor_patches;
    // Elements whose width alone changed, restyled without their subtrees.
    std::set<ElementId> sized;
    for (std::size_t index : accepted) {
        auto const& patch = patches[index];
        auto& hole = holes[patch.hole];
        if (is_text_hole(hole)) {
            auto const replaced = replace_words_in_place(document, context, hole, patch.value, relayout, sizes);
            texts_in_place = texts_in_place || replaced != WordReplacement::refused;
            if (replaced != WordReplacement::refused) {
                in_place_texts.insert(in_place_texts.end(), hole.elements.begin(), hole.elements.end());
            }
            note_redrawn_text(document, context, hole, replaced != WordReplacement::refused);
            if (replaced == WordReplacement::refused) {
                std::vector<ElementId> const old_texts(hole.elements.begin(), hole.elements.end());
                ElementId const parent = *document.element(old_texts.front()).parent;
                resplit_text(document, context, hole, patch.value, new_texts);
                // The text must be the parent's whole content for the parent's item to hold
                // exactly its words.
                auto holder = keep && std::ranges::equal(document.element(parent).children, hole.elements)
                    ? document.text_items_holder(parent, old_texts)
                    : std::nullopt;
                if (holder) {
                    resplit.emplace_back(parent, *holder);
                } else {
                    keep = false;
                }
            }
            hole.span_text = patch.value;
            ++document.patching.holes_changed;
            continue;
        }
        StyleChange const& style_change = style_changes[index];
        bool const compositor = !style_change.record.property_ids.empty();
        bool const style_hole = !is_src_hole(hole) && !is_attribute_hole(hole);
        if (isolation) {
            isolation = style_hole && (compositor || style_change.width_only || style_change.background_only);
        }
        if (style_hole && style_change.width_only && isolation
            && passes_width_isolation(document, *context.names, *hole.element)) {
            sized.insert(*hole.element);
        }
        if (is_src_hole(hole)) {
            note_redrawn_text(document, context, hole, false);
        } else if (is_attribute_hole(hole)) {
            BASE_CHECK(hole.element.has_value() && "an attribute hole has its element");
            apply_list_rules(document, context, *hole.element, paint_level_svg, false);
        } else {
            BASE_CHECK(hole.element.has_value() && "a style hole has its element");
            std::int32_t const level = style_change.background_only ? paint_level_box
                : compositor                                        ? style_change.record.paint_level
                                                                    : style_change_level(hole.span_text, patch.value);
            apply_list_rules(document, context, *hole.element, level, false);
        }
        if (is_src_hole(hole)) {
            keep = false;
        } else if (is_attribute_hole(hole)) {
            // SVG content makes no render item: its attributes are read as it is drawn, and
            // only the svg element's own box is laid out.
            BASE_CHECK(hole.element.has_value() && "an attribute hole has its element");
            auto const parent = document.element(*hole.element).parent;
            keep_layout = keep_layout && parent && in_svg(document, *parent);
        } else if (compositor || style_change.background_only) {
            // Opacity, transform and background colours move no box; a change that makes or
            // ends a layer or a transform is told after the restyle.
            BASE_CHECK(hole.element.has_value() && "a style hole has its element");
            if (style_change.background_only && document.children_background_check(*hole.element)) {
                background_parents.insert(*hole.element);
            }
        } else {
            BASE_CHECK(hole.element.has_value() && "a style hole has its element");
            ElementId const id = *hole.element;
            // A change of more than paint moves boxes: the element is laid out again when its
            // render items are kept.
            bool const repaints = style_change_only_repaints(hole.span_text, patch.value);
            keep_layout = keep_layout && repaints;
            keep = keep && style_change_keeps_render_items(document, id, hole.span_text, patch.value);
            if (!repaints) {
                relayout.push_back(id);
                // A relative offset is applied where the parent places its children.
                if (auto const parent = document.element(id).parent;
                    parent && changes_offsets(hole.span_text, patch.value)) {
                    relayout.push_back(*parent);
                }
            }
        }
        hole.span_text = patch.value;
        ++document.patching.holes_changed;
        if (is_attribute_hole(hole)) {
            BASE_CHECK(hole.element.has_value() && "an attribute hole has its element");
            set_checked_attribute(document, context, *hole.element, hole.svg_attribute, patch.value, 1);
        } else if (is_src_hole(hole)) {
            BASE_CHECK(hole.element.has_value() && "a src hole has its element");
            ElementId id = *hole.element;
            set_checked_attribute(document, context, id, "src", patch.value, 0);
            if (document.element(id).kind == element::kind_image) {
                auto source = element::Element::get_attribute(document.elements, id, "src");
                document.element(id).edit_element_fields().replaced_state
                    = element::ImageSource { 0, std::string(source.value_or("")) };
            }
        } else {
            BASE_CHECK(hole.element.has_value() && "a style hole has its element");
            element::Element::set_attribute(
                document.elements, *context.names, *hole.element, document.quirks_mode, "style", patch.value);
            ElementId const id = *hole.element;
            if (compositor && !(document.has_svg && in_svg(document, id))
                && element::is_html_kind(document.element(id).kind)) {
                compositor_patches.insert_or_assign(id, style_change.record);
            }
        }
        changed_elements.push_back(*hole.element);
    }
    // The elements that take their style change alone: not those whose class changed too,
    // nor those changed twice, nor those above another changed element or a text, new or
    // replaced in place, which their restyle would pass over.
    for (auto const& change : class_changes) {
        if (auto const& element = holes[patches[change.patch].hole].element) {
            background_parents.erase(*element);
            compositor_patches.erase(*element);
        }
    }
    std::set<ElementId> seen;
    for (ElementId id : changed_elements) {
        if (!seen.insert(id).second) {
            background_parents.erase(id);
            compositor_patches.erase(id);
            sized.erase(id);
        }
    }
    for (auto list : { std::span<ElementId const>(changed_elements), std::span<ElementId const>(new_texts),
             std::span<ElementId const>(in_place_texts) }) {
        for (ElementId id : list) {
            for (auto up = document.element(id).parent; up; up = document.element(*up).parent) {
                background_parents.erase(*up);
                compositor_patches.erase(*up);
            }
        }
    }
    // Whether each changed element paints as a layer of its own and has a transform.
    auto layer_pairs = [&] {
        std::vector<std::pair<bool, bool>> out;
        for (ElementId id : changed_elements) {
            auto const& style = *document.element(id).computed_style;
            out.emplace_back(style.forms_layer(), style.transform.empty());
        }
        return out;
    };
    auto const pairs_before = layer_pairs();
    bool const stamp_was_current = position_stamp_current(document);
    std::uint64_t const fallbacks = document.patching.compositor_fallbacks;
    std::uint64_t const shaped = document.style_state.shaping_computations;
    RestyleSets sets;
    if (!isolation || !keep || !new_texts.empty()) {
        sized.clear();
    }
    sets.width_only = &sized;
    sets.background_parents = &background_parents;
    sets.compositor_patches = &compositor_patches;
    restyle_patched(document, context, changed_elements, new_texts, keep, {}, sets);
    // A layer or a transform made or ended changes what holds the positioned boxes, and so
    // may a compositor change restyled in full or a position kind that changed.
    bool const transforms = std::any_of(compositor_patches.begin(), compositor_patches.end(), [](auto const& entry) {
        auto const& ids = entry.second.property_ids;
        return std::find(ids.begin(), ids.end(), string_id::builtin_id("transform")) != ids.end();
    });
    bool const layers_kept = layer_pairs() == pairs_before
        && (!transforms || document.patching.compositor_fallbacks == fallbacks)
        && (!stamp_was_current || position_stamp_current(document));
    bool layout_valid = keep && layers_kept && keep_layout && relayout.empty() && resplit.empty()
        && (context.texts_keep_layout != 0 || !texts_in_place) && document.render.root_item;
    if (keep) {
        for (auto const& size : sizes) {
            ElementId const parent = *document.element(size.id).parent;
            if (!(std::abs(word_width(document, context, parent, document.element(size.id).text) - size.width)
                    < 0.0001f)) {
                relayout.push_back(size.id);
                layout_valid = false;
            }
        }
        // What the layout reads again shapes neither the render tree nor the shown texts.
        if (layers_kept) {
            document.style_state.shaping_computations = shaped;
        }
        for (ElementId id : relayout) {
            document.invalidate_element_layout(id);
        }
        for (auto [parent, holder] : resplit) {
            document.replace_text_items(context, holder, parent);
        }
    }
    patching.layout_kept = layout_valid ? 1 : 0;
    if (keep && !layout_valid) {
        clear_item_boxes(document, context.track_item_boxes);
    }
    if (!layout_valid) {
        patching.redraw_in_place = 0;
        patching.redraw_list.clear();
    }
    return patch_applied;
}

}
