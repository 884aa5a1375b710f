/*
 * Decides whether a CSS selector matches an element, testing the rightmost compound first and then
 * working leftwards. A match enters through matches_element or matches_offered_rule; once the
 * compound holds, the combinator picks a walk over the parent, the ancestors or the earlier
 * siblings, and that walk calls matches_element again for the rest of the chain. Pseudo-classes
 * that take selector lists re-enter it too. This recursion shares one optional step counter and a
 * nesting guard, and running out of either reads as no match. Results are bit sets in which zero
 * means failure.
 */
#include "brindle/document/selector_matching.h"

#include <algorithm>

#include "brindle/css/css_token.h"
#include "brindle/css/text_utilities.h"
#include "brindle/document/document.h"
#include "brindle/document/selector_matching_inlines.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/string_id/string_id_table.h"

namespace brindle::document {

using namespace element;
using css::Selector;
using css::SimpleSelector;
using string_id::builtin_id;

namespace {

// Constants: a name looked up at run time walks the whole list of built-in names.
constexpr std::uint32_t script_name = builtin_id("script");
constexpr std::uint32_t style_name = builtin_id("style");
constexpr std::uint32_t input_tag = builtin_id("input");
constexpr std::uint32_t option_tag = builtin_id("option");

// Sibling and ancestor steps: matched, matched only with state, no match.
enum class StepCode : std::uint8_t { Matched, MatchedNeedsState, NoMatch };

// Up to this many attributes an element's are scanned for a name, not searched.
constexpr std::size_t few_attributes = 8;

using Nesting = detail::MatchNesting;

bool is_generated(ElementRecord const& record) { return detail::is_generated_record(record); }

// Element records only (not text-like records, not generated children) count as siblings
// for the sibling combinators and the structural pseudo-classes.
bool counted_sibling(ElementRecord const& record)
{
    // The order matters: computed_style is dereferenced only once the kind and generated tests
    // have passed.
    return record.kind <= kind_style && !is_generated(record) && record.computed_style->display != display_inline_text;
}

// Gives the value that the of-type pseudo-classes compare. Script and style records get their key
// from their kind, not from the tag field, and the remaining records outside the HTML kinds share
// one key, so they count as a single type whatever their tags are.
std::uint32_t type_key(ElementRecord const& record)
{
    if (record.kind == kind_script) {
        return script_name;
    }
    if (record.kind == kind_style) {
        return style_name;
    }
    if (!is_html_kind(record.kind)) {
        return string_id::empty_id;
    }
    return record.tag;
}

// Adds to the counter without testing the budget. An overrun takes effect at the next counted
// entry to matches_element or matches_offered_rule, not in the walk that caused it.
void add_steps(MatchContext const& context, std::uint64_t count)
{
    if (context.steps) {
        *context.steps += count;
    }
}

// Reduces a match to what a walk needs: 1 gives Matched, 3 (matched plus needs state) gives
// MatchedNeedsState. The other bits are dropped here.
StepCode code_of(std::uint32_t match)
{
    if (match == 0) {
        return StepCode::NoMatch;
    }
    return (match & match_needs_state) != 0 ? StepCode::MatchedNeedsState : StepCode::Matched;
}

// Tries the whole remaining chain at each ancestor, nearest first, so an ancestor that fits its
// compound but fails further left does not end the search unless pruning applies. The walk ends at
// the first ancestor beyond the HTML kinds.
StepCode match_ancestor(MatchContext const& context, ElementId id, Selector const& left, bool with_state)
{
    auto const& elements = context.document.elements;
    std::optional<ElementId> parent = elements[id].parent;
    // Pruning needs a descendant combinator on the left part as well. With `.a > .b .c`, the
    // nearest .b may have a parent that is not .a while a higher .b has one, so giving up at the
    // first .b would lose a match.
    bool prunable = context.prune_ancestors && left.left && left.combinator == css::Combinator::Descendant;
    // A parent chain cannot be longer than the number of records, so the bound ends the loop even
    // if the parent links formed a cycle.
    for (std::size_t steps = 0; parent && steps <= elements.size(); ++steps) {
        if (elements[*parent].kind > last_html_kind) {
            return StepCode::NoMatch;
        }
        std::uint32_t match = matches_element(context, *parent, left, with_state);
        if (match != 0) {
            return code_of(match);
        }
        // A compound that matches here whose own ancestors fail cannot succeed higher up:
        // every higher ancestor has fewer ancestors still.
        if (prunable && matches_compound(context, *parent, left, with_state) != 0) {
            return StepCode::NoMatch;
        }
        parent = elements[*parent].parent;
    }
    return StepCode::NoMatch;
}

// Handles the next-sibling combinator: one forward pass remembers the latest counted sibling, and
// on reaching the element just that one is matched. Text-like and generated records in between are
// stepped over and do not break adjacency.
StepCode match_previous_sibling(
    MatchContext const& context, ElementId parent, ElementId id, Selector const& left, bool with_state)
{
    auto const& elements = context.document.elements;
    ElementRecord const& parent_record = elements[parent];
    if (parent_record.kind > last_html_kind) {
        return StepCode::NoMatch;
    }
    std::size_t count = parent_record.children.size();
    // Long scans cost one step per 64 children, so 640 children add 10 and 63 add none. Lists
    // shorter than 17 would add zero in either case, so the lenient flag in effect waives the
    // whole charge.
    if (!(context.lenient_sibling_steps && count >= 17)) {
        add_steps(context, count / 64);
    }
    if (count == 0) {
        return StepCode::NoMatch;
    }
    std::optional<ElementId> previous;
    for (ElementId child : parent_record.children) {
        if (child == id) {
            // Fails when no counted sibling comes before the element, or when the element itself
            // is not one that counts.
            if (!previous || !counted_sibling(elements[id])) {
                return StepCode::NoMatch;
            }
            return code_of(matches_element(context, *previous, left, with_state));
        }
        if (counted_sibling(elements[child])) {
            previous = child;
        }
    }
    return StepCode::NoMatch;
}

// Handles the subsequent-sibling combinator, trying siblings from the first child up to the
// element. The first one that matches settles the result, including whether state is needed; later
// ones are not tried for a better answer.
StepCode match_any_previous_sibling(
    MatchContext const& context, ElementId parent, ElementId id, Selector const& left, bool with_state)
{
    auto const& elements = context.document.elements;
    ElementRecord const& parent_record = elements[parent];
    if (parent_record.kind > last_html_kind) {
        return StepCode::NoMatch;
    }
    add_steps(context, parent_record.children.size() / 64);
    // Child is allowed here, unlike in the ancestor walk, because siblings have the same parent:
    // if `.a > .b` fails at one .b on account of its parent, it fails at the others too. Sibling
    // combinators stay excluded, since their outcome depends on position in the list.
    bool prunable = context.prune_ancestors && left.left
        && (left.combinator == css::Combinator::Descendant || left.combinator == css::Combinator::Child);
    StepCode result = StepCode::NoMatch;
    for (ElementId child : parent_record.children) {
        if (child == id) {
            return counted_sibling(elements[id]) ? result : StepCode::NoMatch;
        }
        // After a match the loop still runs on without matching, because the element's own
        // standing as a counted sibling is checked when it is reached.
        if (!counted_sibling(elements[child]) || result != StepCode::NoMatch) {
            continue;
        }
        std::uint32_t match = matches_element(context, child, left, with_state);
        if (match != 0) {
            result = code_of(match);
        } else if (prunable && matches_compound(context, child, left, with_state) != 0) {
            // The siblings share the parent, so every earlier one fails its ancestors too.
            return StepCode::NoMatch;
        }
    }
    return StepCode::NoMatch;
}

// Succeeds at the first selector in the list that matches. State is always evaluated here, since
// the callers need a plain yes or no and could not pass a needs-state bit on. An empty list
// matches nothing.
bool matches_any(MatchContext const& context, ElementId id, std::span<Selector* const> list)
{
    for (Selector const* selector : list) {
        if (matches_element(context, id, *selector, true) != 0) {
            return true;
        }
    }
    return false;
}

// The position test of the nth pseudo-classes, from the first child (or the last when
// `from_end`).
bool nth_position_matches(MatchContext const& context, ElementId parent, ElementId id, std::int32_t a, std::int32_t b,
    bool of_type, std::span<Selector* const> list, bool from_end)
{
    auto const& elements = context.document.elements;
    ElementRecord const& parent_record = elements[parent];
    if (parent_record.kind > last_html_kind) {
        return false;
    }
    auto const& children = parent_record.children;
    add_steps(context, children.size() / 64);
    if (children.empty()) {
        return false;
    }
    // The element's own key is the reference for the of-type tests; siblings with another key do
    // not advance the position.
    std::uint32_t key = type_key(elements[id]);
    // Positions start at 1 and grow by one for each accepted sibling passed before the element.
    // The 64-bit type keeps the later subtraction of b from overflowing.
    std::int64_t position = 1;
    bool found = false;
    for (std::size_t n = 0; n < children.size(); ++n) {
        ElementId child = children[from_end ? children.size() - 1 - n : n];
        ElementRecord const& record = elements[child];
        if (!counted_sibling(record)) {
            continue;
        }
        // A sibling is accepted by default; the of-type test takes precedence over the selector
        // list, and an empty list filters nothing out.
        bool taken = true;
        if (of_type) {
            taken = type_key(record) == key;
        } else if (!list.empty()) {
            taken = is_html_kind(record.kind) && matches_any(context, child, list);
        }
        // The element must pass the same filter as its siblings, otherwise it has no position at
        // all. If it is not a counted sibling, this point is never reached for it and the function
        // returns false below.
        if (child == id) {
            if (!taken) {
                return false;
            }
            found = true;
            break;
        }
        if (taken) {
            ++position;
        }
    }
    if (!found) {
        return false;
    }
    // Handled apart because the remainder below would divide by zero.
    if (a == 0) {
        return position == b;
    }
    // Solves a*n + b = position for a whole n of zero or more. For 2n+1 at position 3 the
    // difference is 2, which 2 divides, so it matches. For 2n+5 at position 3 the difference is
    // -2, whose sign is opposite to a, so n would be -1 and it fails. For -n+3 at position 2, -1
    // divided by -1 gives n = 1, a match.
    std::int64_t difference = position - b;
    bool opposite = (difference > 0 && a < 0) || (difference < 0 && a > 0);
    return !opposite && difference % a == 0;
}

// What `matches_element` does once the compound of `selector` matched `id` with `result`:
// the combinator's walk.
std::uint32_t match_through_combinator(MatchContext const& context, ElementId id, ElementRecord const& record,
    Selector const& selector, std::uint32_t result, bool with_state)
{
    // Sibling combinators fail here too for a record with no parent, as siblings are found through
    // the parent's child list. The caller must already have checked that selector.left is set,
    // because it is dereferenced below.
    if (!record.parent) {
        return 0;
    }
    ElementId parent = *record.parent;
    StepCode code = StepCode::NoMatch;
    switch (selector.combinator) {
    case css::Combinator::Child: {
        // A child step has one candidate, so no walk is needed. All bits of the parent's match are
        // merged into the result, while the walks below pass on nothing but the needs-state bit.
        std::uint32_t match = matches_element(context, parent, *selector.left, with_state);
        return match == 0 ? 0 : result | match;
    }
    case css::Combinator::Descendant:
        code = match_ancestor(context, id, *selector.left, with_state);
        break;
    case css::Combinator::NextSibling:
        code = match_previous_sibling(context, parent, id, *selector.left, with_state);
        break;
    case css::Combinator::SubsequentSibling:
        code = match_any_previous_sibling(context, parent, id, *selector.left, with_state);
        break;
    }
    switch (code) {
    case StepCode::Matched:
        return result;
    case StepCode::MatchedNeedsState:
        return result | match_needs_state;
    case StepCode::NoMatch:
        return 0;
    }
    return 0;
}

}

std::uint32_t matches_element(MatchContext const& context, ElementId id, Selector const& selector, bool with_state)
{
    // Records beyond the HTML kinds are turned away before the nesting guard and the counter, so
    // they cost no step.
    ElementRecord const& record = context.document.element(id);
    if (record.kind > last_html_kind) {
        return 0;
    }
    Nesting nesting;
    if (nesting.too_deep()) {
        return 0;
    }
    // The counter rises before the comparison: the call that brings it exactly to the budget still
    // runs, the next one fails, and so do later counted calls while the counter is not reset.
    if (context.steps && ++*context.steps > match_step_budget) {
        return 0;
    }
    std::uint32_t result = matches_compound(context, id, selector, with_state);
    if (result == 0 || !selector.left) {
        return result;
    }
    return match_through_combinator(context, id, record, selector, result, with_state);
}

std::uint32_t matches_offered_rule(MatchContext const& context, ElementId id, Selector const& selector)
{
    // The shortcut below is meant for an outermost match; inside another match the ordinary path
    // is taken, which also checks the depth limit.
    if (detail::t_match_nesting != 0) {
        return matches_element(context, id, selector, false);
    }
    auto const& elements = context.document.elements;
    ElementRecord const& record = context.document.element(id);
    if (record.kind > last_html_kind) {
        return 0;
    }
    Nesting nesting;
    if (context.steps && ++*context.steps > match_step_budget) {
        return 0;
    }
    std::uint32_t result = matches_compound(context, id, selector, false);
    if (result == 0 || !selector.left) {
        return result;
    }
    // OPTIMIZATION: a child combinator whose parent fails at its own compound ends here,
    // with the one step the parent's match would have counted.
    if (selector.combinator == css::Combinator::Child && record.parent) {
        ElementRecord const& parent = elements[*record.parent];
        // A parent beyond the HTML kinds is left to the ordinary path, which rejects it without
        // charging a step. If the parent's compound does match, the ordinary path evaluates it
        // again along with the rest of the chain.
        if (parent.kind <= last_html_kind && matches_compound(context, *record.parent, *selector.left, false) == 0) {
            add_steps(context, 1);
            return 0;
        }
    }
    return match_through_combinator(context, id, record, selector, result, false);
}

// Ignores the combinator and everything to its left, and charges no step for the call itself,
// which lets the pruning tests use it without a charge for re-entering matches_element.
std::uint32_t matches_compound(MatchContext const& context, ElementId id, Selector const& selector, bool with_state)
{
    ElementRecord const& record = context.document.element(id);
    if (record.kind > last_html_kind) {
        return 0;
    }
    return detail::compound_matches(context, id, record, selector, with_state);
}

bool matches_attribute_selector(MatchContext const& context, ElementId id, SimpleSelector const& simple)
{
    ElementRecord const& record = context.document.element(id);
    if (!is_html_kind(record.kind)) {
        return false;
    }
    std::string const& name = context.document.attribute_name(context.names, simple.name);
    auto const& attributes = record.element_fields().attributes;
    auto found = attributes.end();
    if (attributes.size() <= few_attributes) {
        // OPTIMIZATION: over a few attributes a scan comparing lengths first beats the
        // tree's search, which compares whole names at every level.
        for (auto at = attributes.begin(); at != attributes.end(); ++at) {
            if (at->first.size() == name.size() && at->first == name) {
                found = at;
                break;
            }
        }
    } else {
        found = attributes.find(name);
    }
    if (found == attributes.end()) {
        return false;
    }
    std::string_view stored = found->second;
    // The value ends at its first NUL character; without one, find returns npos and the whole
    // value is kept.
    stored = stored.substr(0, stored.find('\0'));
    // Declared outside the branch because stored becomes a view into it and is read until the
    // function returns.
    std::string lowered;
    // Only the stored value is lowercased. The selector's value is compared as it stands, so it
    // has to be in lower case already for a match.
    if (simple.case_insensitive) {
        lowered = css::ascii_lowercase(stored);
        stored = lowered;
    }
    std::string_view wanted = simple.value();
    switch (simple.op) {
    case css::AttributeOperator::Exists:
        return true;
    case css::AttributeOperator::Equals:
        return stored == wanted;
    case css::AttributeOperator::Contains:
        // An empty string is found in every value, so without this test an empty operand would
        // match wherever the attribute exists. The prefix and suffix operators guard against the
        // same thing.
        return !wanted.empty() && stored.find(wanted) != std::string_view::npos;
    case css::AttributeOperator::Includes: {
        if (wanted.empty()) {
            return false;
        }
        for (std::string const& word : css::split_string(stored, " \n\r\t\f")) {
            if (word == wanted) {
                return true;
            }
        }
        return false;
    }
    case css::AttributeOperator::BeginsWith:
        return !wanted.empty() && stored.starts_with(wanted);
    case css::AttributeOperator::DashMatch:
        // The value `en` matches `en` and `en-US` but not `english`, where the character at index
        // 2 is not a hyphen. The size comparison comes first so that this index exists.
        return stored == wanted
            || (stored.size() > wanted.size() && stored.starts_with(wanted) && stored[wanted.size()] == '-');
    case css::AttributeOperator::EndsWith:
        return !wanted.empty() && stored.ends_with(wanted);
    }
    return false;
}

bool matches_pseudo_class(MatchContext const& context, ElementId id, SimpleSelector const& simple)
{
    auto const& elements = context.document.elements;
    ElementRecord const& record = context.document.element(id);
    auto has_attribute = [&](std::string_view name) { return record.element_fields().attributes.contains(name); };
    switch (simple.name) {
    case builtin_id("empty"):
        // A record without children counts as empty, and so does one holding nothing but comments
        // and generated children. A text child makes it non-empty.
        return std::all_of(record.children.begin(), record.children.end(),
            [&](ElementId child) { return elements[child].kind == kind_comment || is_generated(elements[child]); });
    case builtin_id("only-child"):
    case builtin_id("only-of-type"): {
        if (!record.parent || !is_html_kind(elements[*record.parent].kind)) {
            return false;
        }
        bool of_type = simple.name == builtin_id("only-of-type");
        std::uint32_t key = type_key(record);
        std::size_t count = 0;
        for (ElementId child : elements[*record.parent].children) {
            if (counted_sibling(elements[child]) && (!of_type || type_key(elements[child]) == key)) {
                ++count;
            }
        }
        // The element is part of its own count, so one is allowed.
        return count <= 1;
    }
    case builtin_id("first-child"):
    case builtin_id("first-of-type"):
    case builtin_id("last-child"):
    case builtin_id("last-of-type"): {
        if (!record.parent) {
            return false;
        }
        bool of_type = simple.name == builtin_id("first-of-type") || simple.name == builtin_id("last-of-type");
        bool from_end = simple.name == builtin_id("last-child") || simple.name == builtin_id("last-of-type");
        // With a = 0 and b = 1 the shared position test accepts exactly position 1, counted from
        // whichever end was chosen.
        return nth_position_matches(context, *record.parent, id, 0, 1, of_type, {}, from_end);
    }
    case builtin_id("nth-child"):
    case builtin_id("nth-of-type"):
    case builtin_id("nth-last-child"):
    case builtin_id("nth-last-of-type"): {
        // With both numbers zero the formula yields just position 0, and positions start at 1, so
        // the scan is skipped.
        if (!record.parent || (simple.a() == 0 && simple.b() == 0)) {
            return false;
        }
        bool of_type = simple.name == builtin_id("nth-of-type") || simple.name == builtin_id("nth-last-of-type");
        bool from_end = simple.name == builtin_id("nth-last-child") || simple.name == builtin_id("nth-last-of-type");
        return nth_position_matches(context, *record.parent, id, simple.a(), simple.b(), of_type,
            of_type ? std::span<Selector* const>() : simple.arguments(), from_end);
    }
    case builtin_id("is"):
    case builtin_id("where"):
        return is_html_kind(record.kind) && matches_any(context, id, simple.arguments());
    case builtin_id("not"):
        // Not a plain negation of the `is` case: records outside the HTML kinds fail both.
        return is_html_kind(record.kind) && !matches_any(context, id, simple.arguments());
    case builtin_id("lang"): {
        std::string wanted = css::ascii_lowercase(simple.value());
        std::optional<ElementId> at = id;
        // Starts at the element itself, and the nearest lang attribute decides, even when it does
        // not match. Both sides are lowercased, so `EN` accepts `en-GB` but not `eng`. The
        // fallback languages are consulted only if the walk finds no such attribute.
        for (std::size_t steps = 0; at && steps <= elements.size(); ++steps) {
            ElementRecord const& up = elements[*at];
            if (is_html_kind(up.kind)) {
                auto lang = up.element_fields().attributes.find("lang");
                if (lang != up.element_fields().attributes.end()) {
                    if (wanted.empty()) {
                        return false;
                    }
                    std::string value
                        = css::ascii_lowercase(std::string_view(lang->second).substr(0, lang->second.find('\0')));
                    return value == wanted
                        || (value.size() > wanted.size() && value.starts_with(wanted) && value[wanted.size()] == '-');
                }
            }
            at = up.parent;
        }
        auto const& fallback = context.document.fallback_languages;
        return simple.value() == fallback[0] || simple.value() == fallback[1];
    }
    case builtin_id("checked"):
        // By the attribute, not by the live state of the control.
        return (record.tag == input_tag && has_attribute("checked"))
            || (record.tag == option_tag && has_attribute("selected"));
    case builtin_id("disabled"):
    case builtin_id("enabled"): {
        static constexpr std::uint32_t controls[] = { builtin_id("button"), builtin_id("fieldset"), builtin_id("input"),
            builtin_id("optgroup"), builtin_id("option"), builtin_id("select"), builtin_id("textarea") };
        if (!is_html_kind(record.kind)
            || std::find(std::begin(controls), std::end(controls), record.tag) == std::end(controls)) {
            return false;
        }
        // Not inherited from a disabled ancestor.
        return has_attribute("disabled") == (simple.name == builtin_id("disabled"));
    }
    // Names without a case of their own match when the element's list of held pseudo-classes
    // contains them.
    default: {
        // Through one span: the inline list's bounds are worked out once.
        auto const& states = record.element_fields().pseudo_classes;
        std::span<std::uint32_t const> const held(states.data(), states.size());
        return is_html_kind(record.kind) && std::find(held.begin(), held.end(), simple.name) != held.end();
    }
    }
}

// Resolves an attribute name id through two caches: the last id asked for, which helps when one
// selector is tried on many elements, then the per-document map. The table is asked just on a
// miss, and its result is dereferenced, so the id must be known to it. Though const, the method
// updates these caches.
std::string const& Document::attribute_name(string_id::StringIdTable& names, std::uint32_t id) const
{
    if (last_attribute_name && last_attribute_id == id) {
        return *last_attribute_name;
    }
    auto found = attribute_names.find(id);
    if (found == attribute_names.end()) {
        found = attribute_names.emplace(id, *names.name_of(id)).first;
    }
    last_attribute_id = id;
    // Keeps a pointer into the map, so attribute_names must be a container whose values stay in
    // place when others are inserted, and an entry must not be erased while it is the remembered
    // one.
    last_attribute_name = &found->second;
    return found->second;
}

}
