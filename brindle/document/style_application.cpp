#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>
#include <absl/strings/string_view.h>

#include "base/check.h"
#include "brindle/css/text_utilities.h"
#include "brindle/document/document.h"
#include "brindle/document/item_position.h"
#include "brindle/document/selector_matching.h"
#include "brindle/document/selector_matching_inlines.h"
#include "brindle/media_query/media_evaluate.h"
#include "brindle/string_id/builtin_names.h"

namespace brindle::document {

using namespace element;
using css::Selector;
using string_id::builtin_id;
using style::PropertyDeclaration;

namespace {

constexpr std::uint32_t tag_before = builtin_id("-tag-before");
constexpr std::uint32_t tag_after = builtin_id("-tag-after");
constexpr std::uint32_t property_counter_reset = builtin_id("counter-reset");
constexpr std::uint32_t property_counter_increment = builtin_id("counter-increment");
// A constant: a name looked up at run time walks the whole list of built-in names.
constexpr std::uint32_t link_state = builtin_id("link");

// Raises a depth counter for one style operation; an outermost operation starts the step
// budget afresh.
class DepthScope {
public:
    DepthScope(Document& document, std::int32_t& counter)
        : m_counter(counter)
    {
        if (document.apply_depth == 0 && document.refresh_depth == 0) {
            document.match_steps = 0;
        }
        BASE_CHECK(m_counter < INT32_MAX);
        ++m_counter;
    }
    ~DepthScope() { --m_counter; }
    DepthScope(DepthScope const&) = delete;
    DepthScope& operator=(DepthScope const&) = delete;

private:
    std::int32_t& m_counter;
};

// Whether the rule's selector ends in ::before or ::after (the only pseudo-elements that
// match).
bool styles_generated_child(Selector const& rule)
{
    return std::any_of(rule.compound.conditions.begin(), rule.compound.conditions.end(), [](auto const& condition) {
        return condition.kind == css::SimpleSelectorKind::PseudoElement
            && (condition.name == detail::before_name || condition.name == detail::after_name);
    });
}

bool media_in_use(Selector const& rule)
{
    return rule.style == nullptr || rule.style->media == nullptr || rule.style->media->matches != 0;
}

}

MatchContext make_match_context(Document& document, EngineContext& context)
{
    bool counted = document.apply_depth >= 1 || document.refresh_depth >= 1;
    return MatchContext { document, *context.names, counted ? &document.match_steps : nullptr, context.options.is_on(4),
        document.apply_depth >= 1 && context.options.is_on(3) };
}

bool Document::update_media_lists(string_id::StringIdTable& names, media_query::MediaFeatures const& features)
{
    raise_media_generation();
    bool changed = false;
    for (auto const& list : media_lists) {
        std::uint8_t used = media_query::media_list_matches(*list, names, features) ? 1 : 0;
        if (used != list->matches) {
            changed = true;
        }
        list->matches = used;
    }
    return changed;
}

namespace {

// Set by the rule index on a candidate whose last compound needs an attribute, or an
// attribute value, that the element lacks: its match would fail after one step.
constexpr std::uint32_t refused_by_attributes = 1u << 31;

// The rules of one sheet application grouped by the keys of the quick refusals: rules
// whose first condition is a class under that class, other rules with an element name
// under the name, the rest offered to every element. The candidates of an element, in
// list order, are exactly the rules the quick refusals let through, and a few more.
class RuleIndex {
public:
    RuleIndex(std::span<Selector* const> rules, Document const& document, string_id::StringIdTable& names)
    {
        BASE_CHECK(rules.size() < refused_by_attributes);
        m_attribute_key.assign(rules.size(), no_key);
        for (std::uint32_t i = 0; i < rules.size(); ++i) {
            Selector const& rule = *rules[i];
            note_attribute_key(i, rule, document, names);
            auto const& conditions = rule.compound.conditions;
            if (!conditions.empty() && conditions[0].kind == css::SimpleSelectorKind::Class) {
                m_by_class[conditions[0].name].push_back(i);
            } else if (rule.compound.tag != css::universal_id && rule.compound.tag != css::no_name_id) {
                m_by_tag[rule.compound.tag].push_back(i);
            } else {
                m_always.push_back(i);
            }
        }
    }

    // The candidate positions for `record`, ascending, each once.
    void candidates(ElementRecord const& record, std::vector<std::uint32_t>& out)
    {
        out.assign(m_always.begin(), m_always.end());
        // Every rule is in one list, and each list ascends: merged one after the other.
        auto add = [&](std::vector<std::uint32_t> const& list) {
            if (out.empty()) {
                out.assign(list.begin(), list.end());
                return;
            }
            m_merged.resize(out.size() + list.size());
            std::merge(out.begin(), out.end(), list.begin(), list.end(), m_merged.begin());
            out.swap(m_merged);
        };
        if (auto found = m_by_tag.find(record.tag); found != m_by_tag.end()) {
            add(found->second);
        }
        for (std::size_t i = 0; i < record.element_fields().class_ids.size(); ++i) {
            std::uint32_t class_id = record.element_fields().class_ids[i];
            // A class written twice gives its rules once.
            if (std::find(record.element_fields().class_ids.begin(),
                    record.element_fields().class_ids.begin() + std::ptrdiff_t(i), class_id)
                != record.element_fields().class_ids.begin() + std::ptrdiff_t(i)) {
                continue;
            }
            if (auto found = m_by_class.find(class_id); found != m_by_class.end()) {
                add(found->second);
            }
        }
        mark_refused_by_attributes(record, out);
    }

private:
    static constexpr std::uint32_t no_key = UINT32_MAX;

    // A rule matched inline (one compound, or two joined by a child or descendant
    // combinator) fails at its last compound, after one step, when a case-sensitive
    // presence or equality condition of that compound fails: such a condition is the
    // rule's key.
    void note_attribute_key(
        std::uint32_t index, Selector const& rule, Document const& document, string_id::StringIdTable& names)
    {
        bool const two_compounds = rule.left && !rule.left->left
            && (rule.combinator == css::Combinator::Child || rule.combinator == css::Combinator::Descendant);
        if (rule.left && !two_compounds) {
            return;
        }
        for (css::SimpleSelector const& simple : rule.compound.conditions) {
            if (simple.kind != css::SimpleSelectorKind::Attribute || simple.case_insensitive
                || (simple.op != css::AttributeOperator::Exists && simple.op != css::AttributeOperator::Equals)) {
                continue;
            }
            NameKeys& keys = m_by_name[document.attribute_name(names, simple.name)];
            std::uint32_t* key = &keys.presence;
            if (simple.op == css::AttributeOperator::Equals) {
                key = &keys.values.try_emplace(std::string(simple.value()), no_key).first->second;
            }
            if (*key == no_key) {
                *key = static_cast<std::uint32_t>(m_key_stamps.size());
                m_key_stamps.push_back(0);
            }
            m_attribute_key[index] = *key;
            return;
        }
    }

    // Flags the candidates whose key the element's attributes do not hold (every key for
    // a record that is not HTML, whose attribute conditions all fail).
    void mark_refused_by_attributes(ElementRecord const& record, std::vector<std::uint32_t>& out)
    {
        if (m_by_name.empty()) {
            return;
        }
        ++m_stamp;
        if (is_html_kind(record.kind)) {
            for (auto const& [name, stored] : record.element_fields().attributes) {
                // absl's own view: its string maps look up by it without a copy.
                auto keys = m_by_name.find(absl::string_view(name.data(), name.size()));
                if (keys == m_by_name.end()) {
                    continue;
                }
                if (keys->second.presence != no_key) {
                    m_key_stamps[keys->second.presence] = m_stamp;
                }
                std::string_view value = stored;
                value = value.substr(0, value.find('\0'));
                if (auto found = keys->second.values.find(absl::string_view(value.data(), value.size()));
                    found != keys->second.values.end()) {
                    m_key_stamps[found->second] = m_stamp;
                }
            }
        }
        for (std::uint32_t& entry : out) {
            std::uint32_t const key = m_attribute_key[entry];
            if (key != no_key && m_key_stamps[key] != m_stamp) {
                entry |= refused_by_attributes;
            }
        }
    }

    std::vector<std::uint32_t> m_always;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> m_by_tag;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> m_by_class;
    std::vector<std::uint32_t> m_merged;
    // Per rule, the number of its attribute key, or `no_key`.
    std::vector<std::uint32_t> m_attribute_key;
    // The keys by attribute name: its presence, and its values by the value as stored.
    struct NameKeys {
        std::uint32_t presence { no_key };
        absl::flat_hash_map<std::string, std::uint32_t> values;
    };
    absl::flat_hash_map<std::string, NameKeys> m_by_name;
    // Per key, the element count at which an element last held it.
    std::vector<std::uint64_t> m_key_stamps;
    std::uint64_t m_stamp { 0 };
};

// Below this many rules the index costs more than it saves.
constexpr std::size_t rule_index_threshold = 16;

void offer_in_pass(
    Document& document, EngineContext& context, MatchContext const& match_context, ElementId id, Selector const& rule);
bool counted_as_refused(MatchContext const& match_context, ElementRecord const& record, Selector const& rule,
    std::uint32_t entry, std::size_t planned);

}

void Document::apply_stylesheet(EngineContext& context, ElementId id, std::span<Selector* const> rules)
{
    if (use_rule_index && rules.size() >= rule_index_threshold) {
        RuleIndex index(rules, *this, *context.names);
        std::vector<std::uint32_t> candidates;
        apply_subtree(context, id, rules, [&](ElementRecord const& record) -> std::span<std::uint32_t const> {
            index.candidates(record, candidates);
            return candidates;
        });
        return;
    }
    std::vector<std::uint32_t> all(rules.size());
    for (std::uint32_t i = 0; i < all.size(); ++i) {
        all[i] = i;
    }
    apply_subtree(context, id, rules, [&](ElementRecord const&) -> std::span<std::uint32_t const> { return all; });
}

void Document::apply_subtree(EngineContext& context, ElementId id, std::span<Selector* const> rules,
    std::function<std::span<std::uint32_t const>(ElementRecord const&)> const& candidates)
{
    if (element(id).kind >= kind_script) {
        return;
    }
    if (element(id).kind == kind_anchor && element(id).element_fields().attributes.contains("href")) {
        // Added once per element: a second sheet finds it there already.
        auto& classes = elements[id].edit_element_fields().pseudo_classes;
        if (std::find(classes.begin(), classes.end(), link_state) == classes.end()) {
            classes.push_back(link_state);
        }
    }
    DepthScope depth(*this, apply_depth);
    // A copy: offering a rule may append records, and the candidates are reused. Past
    // the budget every match fails, so no later rule is recorded in this pass.
    std::vector<std::uint32_t> offered;
    if (match_steps <= match_step_budget) {
        auto list = candidates(elements[id]);
        offered.assign(list.begin(), list.end());
    }
    if (!declared_style_memo || !offer_rules_shared(context, id, rules, offered)) {
        // OPTIMIZATION: one match context for the element's rules (offering a rule changes
        // nothing it holds).
        MatchContext const match_context = make_match_context(*this, context);
        for (std::uint32_t entry : offered) {
            if (match_steps > match_step_budget) {
                break;
            }
            Selector const& rule = *rules[entry & ~refused_by_attributes];
            if (!counted_as_refused(match_context, elements[id], rule, entry, 0)) {
                offer_in_pass(*this, context, match_context, id, rule);
            }
        }
    }
    // The list may grow (generated children) while the children are visited.
    for (std::size_t i = 0; i < elements[id].children.size(); ++i) {
        ElementId child = elements[id].children[i];
        if (elements[child].computed_style->display != display_inline_text) {
            apply_subtree(context, child, rules, candidates);
        }
    }
}

namespace {

// The refusals that need no match: the element's list is full (with `planned` more
// entries), or the rule's element name or first class is not the element's.
bool refused_at_once(ElementRecord const& record, Selector const& rule, std::size_t planned)
{
    if (record.element_fields().matched_rules.size() + planned >= matched_rule_limit) {
        return true;
    }
    std::uint32_t tag = rule.compound.tag;
    if (tag != css::universal_id && tag != css::no_name_id && tag != record.tag) {
        return true;
    }
    auto const& conditions = rule.compound.conditions;
    return !conditions.empty() && conditions[0].kind == css::SimpleSelectorKind::Class
        && std::find(
               record.element_fields().class_ids.begin(), record.element_fields().class_ids.end(), conditions[0].name)
        == record.element_fields().class_ids.end();
}

// For a candidate the rule index refused by the element's attributes: what offering it
// does (nothing after a quick refusal, else the one step of its failing match), and true;
// false for any other candidate, and inside another match, which would count otherwise.
bool counted_as_refused(MatchContext const& match_context, ElementRecord const& record, Selector const& rule,
    std::uint32_t entry, std::size_t planned)
{
    if ((entry & refused_by_attributes) == 0 || detail::t_match_nesting != 0) {
        return false;
    }
    if (!refused_at_once(record, rule, planned) && record.kind <= last_html_kind && match_context.steps) {
        ++*match_context.steps;
    }
    return true;
}

}

namespace {

// The matching after the refusals above; `record` is the element `id` (matching changes
// no record).
inline Document::OfferMatch match_unrefused(
    MatchContext const& match_context, ElementId id, ElementRecord const& record, Selector const& rule)
{
    std::uint32_t match = offered_rule_match(match_context, id, record, rule);
    if (match == 0) {
        return {};
    }
    Document::OfferMatch found { match, 1, 0 };
    if (media_in_use(rule)) {
        // A sheet's selector has its rule's style.
        BASE_CHECK(rule.style != nullptr);
        found.holds = (match & match_needs_state) == 0 || stateful_match(match_context, id, record, rule) != 0;
    }
    return found;
}

// `Document::match_offer` for `record`, the element `id`.
inline Document::OfferMatch match_offer_to(MatchContext const& match_context, ElementId id, ElementRecord const& record,
    Selector const& rule, std::size_t planned)
{
    if (refused_at_once(record, rule, planned)) {
        return {};
    }
    return match_unrefused(match_context, id, record, rule);
}

// `Document::act_on_offer`, here to be inlined into `offer_rule`: rules are offered by the
// million.
inline void act_on(
    Document& document, EngineContext& context, ElementId id, Selector const& rule, Document::OfferMatch const& found)
{
    std::uint8_t applied = 0;
    if (found.holds) {
        if (found.match >= match_before) {
            applied = document.offer_rule_to_generated_child(context, id, rule, found.match);
        } else {
            style::Style const& declarations = rule.style->style;
            std::uint8_t kind = document.element(id).kind;
            if (kind == kind_before || kind == kind_after) {
                document.apply_rule_to_generated_child(context, id, declarations);
            } else {
                document.apply_rule(*context.names, id, declarations);
            }
            applied = 1;
        }
    }
    document.elements[id].edit_element_fields().matched_rules.push_back(MatchedRule { &rule, applied });
}

}

namespace {

// `Document::offer_rule` with a match context made by the caller.
void offer_in_pass(
    Document& document, EngineContext& context, MatchContext const& match_context, ElementId id, Selector const& rule)
{
    Document::OfferMatch const found = match_offer_to(match_context, id, document.element(id), rule, 0);
    if (found.recorded) {
        act_on(document, context, id, rule, found);
    }
}

}

void Document::offer_rule(EngineContext& context, ElementId id, Selector const& rule)
{
    offer_in_pass(*this, context, make_match_context(*this, context), id, rule);
}

Document::OfferMatch Document::match_offer(
    MatchContext const& match_context, ElementId id, Selector const& rule, std::size_t planned)
{
    return match_offer_to(match_context, id, element(id), rule, planned);
}

void Document::act_on_offer(EngineContext& context, ElementId id, Selector const& rule, OfferMatch const& found)
{
    act_on(*this, context, id, rule, found);
}

namespace {

// The two counter properties are neighbours among the property ids: one search finds
// either.
static_assert(property_counter_increment == property_counter_reset + 1);

bool resets_or_increments_counters(style::Style const& style)
{
    auto const& properties = style.properties;
    auto found = std::lower_bound(properties.begin(), properties.end(), property_counter_reset,
        [](auto const& entry, std::uint32_t id) { return entry.first < id; });
    return found != properties.end() && found->first <= property_counter_increment;
}

}

std::size_t DeclaredStyleMemo::KeyHash::operator()(Key const& key) const
{
    std::size_t hash = std::hash<std::uint32_t> {}(key.from);
    for (auto const* declarations : key.applied) {
        hash = (hash ^ std::hash<void const*> {}(declarations)) * 0x100000001B3ull;
    }
    return hash;
}

namespace {

struct PendingOffer {
    Selector const* rule;
    Document::OfferMatch found;
};

// OPTIMIZATION: the matches of one element, in a list each thread reuses for every element
// (an allocation each showed in the cost of offering); taken while in use, so that a nested
// offer would make its own.
thread_local std::vector<PendingOffer> t_pending_offers;

class PendingOffers {
public:
    PendingOffers()
        : list(std::move(t_pending_offers))
    {
        list.clear();
    }
    ~PendingOffers() { t_pending_offers = std::move(list); }
    PendingOffers(PendingOffers const&) = delete;
    PendingOffers& operator=(PendingOffers const&) = delete;

    std::vector<PendingOffer> list;
};

}

bool Document::offer_rules_shared(
    EngineContext& context, ElementId id, std::span<Selector* const> rules, std::span<std::uint32_t const> offered)
{
    DeclaredStyleMemo& memo = *declared_style_memo;
    ElementRecord const& record = element(id);
    if (record.kind == kind_before || record.kind == kind_after) {
        return false;
    }
    std::uint32_t from = id < memo.states.size() ? memo.states[id] : 0;
    style::Style const& style = record.element_fields().style;
    if (from == 0 && style.properties.empty() && style.order_counter == 0 && !style.declaration_log) {
        from = DeclaredStyleMemo::empty_state;
    }
    if (from == 0) {
        return false;
    }
    // Every rule is matched first: applying a rule changes only the declared style, which
    // no match reads. A rule that makes a generated child or touches counters ends the
    // run; it and the rest are offered one by one, as without the memo.
    MatchContext const match_context = make_match_context(*this, context);
    PendingOffers taken;
    std::vector<PendingOffer>& pending = taken.list;
    pending.reserve(offered.size());
    DeclaredStyleMemo::Key& key = memo.key;
    key.from = from;
    key.applied.clear();
    std::size_t next = 0;
    bool plain = true;
    for (; next < offered.size() && plain; ++next) {
        if (match_steps > match_step_budget) {
            next = offered.size();
            break;
        }
        Selector const& rule = *rules[offered[next] & ~refused_by_attributes];
        if (counted_as_refused(match_context, record, rule, offered[next], pending.size())) {
            continue;
        }
        // Matching and parsing declarations make no records: `record` stands.
        OfferMatch const found = match_offer_to(match_context, id, record, rule, pending.size());
        if (!found.recorded) {
            continue;
        }
        pending.push_back({ &rule, found });
        if (!found.holds) {
            continue;
        }
        if (found.match >= match_before) {
            plain = false;
            continue;
        }
        if (rule.style->touches_counters()) {
            plain = false;
            continue;
        }
        key.applied.push_back(&rule.style->style);
    }
    auto& matched = elements[id].edit_element_fields().matched_rules;
    if (plain && !key.applied.empty()) {
        if (auto found = memo.results.find(key); found != memo.results.end()) {
            matched.reserve(matched.size() + pending.size());
            for (PendingOffer const& entry : pending) {
                matched.push_back(MatchedRule { entry.rule, entry.found.holds });
            }
            style::Style& target = elements[id].edit_element_fields().style;
            target.properties.clear();
            target.properties.reserve(found->second.properties.size());
            for (auto const& [property, declaration] : found->second.properties) {
                target.properties.emplace_back(property,
                    PropertyDeclaration {
                        declaration.value.clone(), declaration.order, declaration.important, declaration.has_var });
            }
            target.order_counter = found->second.order_counter;
            if (id >= memo.states.size()) {
                memo.states.resize(elements.size(), 0);
            }
            memo.states[id] = found->second.state;
            ++declared_styles_shared;
            return true;
        }
    }
    matched.reserve(matched.size() + pending.size());
    for (PendingOffer const& entry : pending) {
        act_on_offer(context, id, *entry.rule, entry.found);
    }
    for (; next < offered.size(); ++next) {
        if (match_steps > match_step_budget) {
            break;
        }
        Selector const& rule = *rules[offered[next] & ~refused_by_attributes];
        if (!counted_as_refused(match_context, elements[id], rule, offered[next], 0)) {
            offer_in_pass(*this, context, match_context, id, rule);
        }
    }
    if (!plain || key.applied.empty()) {
        return true;
    }
    // Kept only for a style that an element taking it over would get exactly.
    style::Style const& made = elements[id].element_fields().style;
    if (made.declaration_log || resets_or_increments_counters(made)
        || memo.results.size() >= DeclaredStyleMemo::result_limit || memo.next_state == UINT32_MAX) {
        return true;
    }
    DeclaredStyleMemo::Result result;
    result.state = memo.next_state++;
    result.properties.reserve(made.properties.size());
    for (auto const& [property, declaration] : made.properties) {
        result.properties.emplace_back(property,
            PropertyDeclaration {
                declaration.value.clone(), declaration.order, declaration.important, declaration.has_var });
    }
    result.order_counter = made.order_counter;
    if (id >= memo.states.size()) {
        memo.states.resize(elements.size(), 0);
    }
    memo.states[id] = result.state;
    memo.results.emplace(key, std::move(result));
    return true;
}

void Document::apply_pending_declarations(EngineContext& context)
{
    std::size_t count = elements.size();
    for (ElementId id = 0; id < count; ++id) {
        // A word or space holds no hints and asks for no rules.
        if (!elements[id].fields) {
            continue;
        }
        apply_hints(context, id, elements[id].element_fields().applied_hint_count,
            elements[id].element_fields().presentational_hints.size());
        elements[id].edit_element_fields().applied_hint_count
            = elements[id].edit_element_fields().presentational_hints.size();
        if (elements[id].element_fields().needs_master_match && !elements[id].element_fields().master_matched) {
            elements[id].edit_element_fields().master_matched = 1;
            std::vector<Selector*> rules = master_sheet.selectors;
            apply_stylesheet(context, id, rules);
        }
    }
}

void Document::reapply_rules(EngineContext& context, ElementId id)
{
    reapply_subtree(context, id);
    finish_refresh(context);
}

void Document::reapply_subtree(EngineContext& context, ElementId id)
{
    if (element(id).kind >= kind_script) {
        return;
    }
    DepthScope depth(*this, refresh_depth);
    elements[id].edit_element_fields().cascaded_style_valid = 0;
    for (std::size_t i = 0; i < elements[id].children.size(); ++i) {
        ElementId child = elements[id].children[i];
        if (elements[child].computed_style->display != display_inline_text) {
            reapply_subtree(context, child);
        }
    }
    rebuild_declared_style(context, id);
}

void Document::rebuild_declared_style(EngineContext& context, ElementId id)
{
    ElementRecord& record = element(id);
    // A style that fed counters before the rebuild moves them when it loses that part,
    // so the counters are built again afterwards as when it gains one.
    if (refresh_depth > 0 && !replaying_counters && style_feeds_counters(record.element_fields().style)) {
        counters_met = 1;
    }
    record.edit_element_fields().style.properties.clear();
    record.edit_element_fields().counter_increment_passes = 0;
    bool hints_done = false;
    // Entries may be appended while rules are applied (generated content); the list is
    // walked by index.
    for (std::size_t i = 0; i < elements[id].element_fields().matched_rules.size(); ++i) {
        Selector const& rule = *elements[id].element_fields().matched_rules[i].rule;
        // Hints stand after the master rules and before every other sheet's.
        if (!hints_done && rule.style && rule.style->sheet_tag != master_sheet_number) {
            hints_done = true;
            apply_hints(context, id, 0, elements[id].element_fields().applied_hint_count);
        }
        apply_matched_entry(context, id, i);
    }
    if (!hints_done) {
        apply_hints(context, id, 0, elements[id].element_fields().applied_hint_count);
    }
}

void Document::apply_matched_entry(EngineContext& context, ElementId id, std::size_t index)
{
    Selector const& rule = *elements[id].element_fields().matched_rules[index].rule;
    elements[id].edit_element_fields().matched_rules[index].applied = 0;
    if (!media_in_use(rule)) {
        return;
    }
    MatchContext match_context = make_match_context(*this, context);
    std::uint32_t match = matches_element(match_context, id, rule, false);
    if (match == 0) {
        return;
    }
    // A sheet's selector has its rule's style.
    BASE_CHECK(rule.style != nullptr);
    if ((match & match_needs_state) != 0 && matches_element(match_context, id, rule, true) == 0) {
        return;
    }
    style::Style const& declarations = rule.style->style;
    auto const& children = elements[id].children;
    if (match >= match_after) {
        if (!children.empty() && is_html_kind(elements[children.back()].kind)
            && elements[children.back()].tag == tag_after) {
            apply_rule_to_generated_child(context, children.back(), declarations);
        }
    } else if (match >= match_before) {
        if (!children.empty() && is_html_kind(elements[children.front()].kind)
            && elements[children.front()].tag == tag_before) {
            apply_rule_to_generated_child(context, children.front(), declarations);
        }
    } else {
        std::uint8_t kind = elements[id].kind;
        if (kind == kind_before || kind == kind_after) {
            apply_rule_to_generated_child(context, id, declarations);
        } else {
            apply_rule(*context.names, id, declarations);
        }
        elements[id].edit_element_fields().matched_rules[index].applied = 1;
    }
}

void Document::finish_refresh(EngineContext& context)
{
    if (refresh_depth != 0 || apply_depth != 0 || !counters_met || !root) {
        return;
    }
    counters_met = 0;
    // Counters are what one pass in creation order gives from empty maps: every declared
    // style is cleared and built again sheet by sheet, in document order, with the
    // counter steps and the generated content they feed.
    DepthScope depth(*this, refresh_depth);
    replaying_counters = 1;
    for (ElementRecord& record : elements) {
        if (record.kind < kind_script) {
            record.edit_element_fields().style.properties.clear();
            record.edit_element_fields().counter_increment_passes = 0;
        }
        if (record.fields) {
            record.fields->counters.clear();
        }
    }
    for (std::uint32_t number : { master_sheet_number, document_sheet_number, extra_sheet_number }) {
        replay_sheet(context, *root, number);
    }
    replaying_counters = 0;
    compute_styles(context, *root, true);
}

void Document::replay_sheet(EngineContext& context, ElementId id, std::uint32_t number)
{
    if (element(id).kind >= kind_script) {
        return;
    }
    if (number == document_sheet_number) {
        apply_hints(context, id, 0, elements[id].element_fields().applied_hint_count);
    }
    for (std::size_t i = 0; i < elements[id].element_fields().matched_rules.size(); ++i) {
        Selector const& rule = *elements[id].element_fields().matched_rules[i].rule;
        if (rule.style && rule.style->sheet_tag == number) {
            apply_matched_entry(context, id, i);
        }
    }
    for (std::size_t i = 0; i < elements[id].children.size(); ++i) {
        ElementId child = elements[id].children[i];
        if (elements[child].computed_style->display != display_inline_text) {
            replay_sheet(context, child, number);
        }
    }
}

bool Document::styles_need_update(EngineContext& context, ElementId id)
{
    if (element(id).kind >= kind_script) {
        return false;
    }
    MatchContext match_context = make_match_context(*this, context);
    for (MatchedRule const& entry : elements[id].element_fields().matched_rules) {
        if (!media_in_use(*entry.rule)) {
            continue;
        }
        std::uint32_t match = matches_element(match_context, id, *entry.rule, true);
        if ((match == match_matched && entry.applied == 0) || (match == 0 && entry.applied == 1)) {
            return true;
        }
    }
    return false;
}

bool Document::refresh_styles(EngineContext& context, ElementId id, RedrawSink const& sink)
{
    bool restyled = refresh_subtree(context, id, sink);
    finish_refresh(context);
    return restyled;
}

bool Document::refresh_subtree(EngineContext& context, ElementId id, RedrawSink const& sink)
{
    DepthScope depth(*this, refresh_depth);
    if (element(id).computed_style->display == display_inline_text) {
        return false;
    }
    bool restyled = false;
    if (styles_need_update(context, id)) {
        collect_redraw_boxes(context.container, id, sink);
        reapply_subtree(context, id);
        compute_styles(context, id, true);
        restyled = true;
    }
    for (std::size_t i = 0; i < elements[id].children.size(); ++i) {
        restyled = refresh_subtree(context, elements[id].children[i], sink) || restyled;
    }
    return restyled;
}

void Document::collect_redraw_boxes(DocumentContainer& container, ElementId id, RedrawSink const& sink)
{
    render_item::RenderItemArena const& items = render.items;
    auto is_fixed = [this](render_item::RenderItem const& item) {
        return element(item.element).computed_style->position == element::position_fixed;
    };
    auto viewport_origin = [&container] {
        ViewportRect viewport;
        container.get_viewport(viewport);
        return std::pair { viewport.x, viewport.y };
    };
    auto report = [&](ElementId owner) {
        // A copy: the sink is the caller's and may reach the document.
        absl::InlinedVector<RenderItemHandle, 1> const handles = element(owner).render_items;
        for (RenderItemHandle handle : handles) {
            if (!items.is_live(handle)) {
                continue;
            }
            // 1. The offset of the item's parent content box in the document.
            render_item::RenderItem const& record = items.item(handle);
            float dx = 0;
            float dy = 0;
            bool attached = true;
            if (is_fixed(record)) {
                std::tie(dx, dy) = viewport_origin();
            } else {
                StickyOffset const own = sticky_offset(*this, handle);
                dx = own.dx;
                dy = own.dy;
                // DEVIATION: a live item below a freed one is out of the tree (a table item
                // that the last build's table list or a patch keeps alive): it reports
                // nothing instead of stopping the program.
                attached = add_ancestor_offsets(*this, handle, dx, dy, viewport_origin);
            }
            if (!attached) {
                continue;
            }
            // 2. Its line or cell boxes, else its border box.
            if (auto const boxes = inline_boxes(*this, handle)) {
                render_item::RenderItem const& item = items.item(handle);
                float const scroll_x = item.scroll ? item.scroll->offset_x : 0;
                float const scroll_y = item.scroll ? item.scroll->offset_y : 0;
                for (render_item::BoxRect const& box : *boxes) {
                    sink(RedrawBox { box.x - scroll_x + dx, box.y - scroll_y + dy, box.width, box.height });
                }
            } else {
                render_item::RenderItem const& item = items.item(handle);
                sink(RedrawBox { item.border_box_left() + dx, item.border_box_top() + dy, item.border_box_width(),
                    item.border_box_height() });
            }
        }
    };
    report(id);
    // A copy, as above.
    std::vector<ElementId> const children = element(id).children;
    for (ElementId child : children) {
        report(child);
    }
}

bool Document::media_changed(EngineContext& context)
{
    // 1. and 2.
    raise_media_generation();
    media_query::MediaFeatures before = media_features;
    context.container.get_media_features(media_features);
    bool resized = before.width != media_features.width || before.height != media_features.height;
    std::vector<std::uint8_t> used_before;
    used_before.reserve(media_lists.size());
    for (auto const& list : media_lists) {
        used_before.push_back(list->matches);
    }
    bool changed = update_media_lists(*context.names, media_features);
    if (resized && holds_viewport_units) {
        return true;
    }
    if (!changed || !root) {
        return false;
    }
    // DEVIATION: a rebuild restyles the generated children that exist and never makes or
    // removes one, so a flipped rule of a pseudo-element would leave the document unlike
    // a new one; the caller creates it again, as for viewport units.
    std::vector<MediaList const*> flipped;
    for (std::size_t i = 0; i < media_lists.size(); ++i) {
        if (media_lists[i]->matches != used_before[i]) {
            flipped.push_back(media_lists[i].get());
        }
    }
    std::sort(flipped.begin(), flipped.end());
    for (std::uint32_t number : { master_sheet_number, document_sheet_number, extra_sheet_number }) {
        for (Selector const* rule : sheet(number).selectors) {
            if (rule->style && rule->style->media
                && std::binary_search(flipped.begin(), flipped.end(), rule->style->media)
                && styles_generated_child(*rule)) {
                return true;
            }
        }
    }
    // 3.
    reapply_rules(context, *root);
    compute_styles(context, *root, true);
    // 4. and 5. The build of a new document, without its raise of `media_generation`.
    rebuild_render_tree(context);
    return false;
}

bool holds_viewport_unit(std::string_view text)
{
    auto is_name = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
            || static_cast<unsigned char>(c) >= 0x80;
    };
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 1; i < text.size(); ++i) {
        char digit = text[i - 1];
        if (digit < '0' || digit > '9') {
            continue;
        }
        std::size_t at = i;
        if (at < text.size() && (lower(text[at]) == 'd' || lower(text[at]) == 's' || lower(text[at]) == 'l')) {
            ++at;
        }
        for (std::string_view unit : { "vmin", "vmax", "vw", "vh" }) {
            if (at + unit.size() > text.size()) {
                continue;
            }
            bool same = true;
            for (std::size_t k = 0; k < unit.size(); ++k) {
                same = same && lower(text[at + k]) == unit[k];
            }
            if (same && (at + unit.size() == text.size() || !is_name(text[at + unit.size()]))) {
                return true;
            }
        }
    }
    return false;
}

}
