#pragma once

// The hot part of selector matching, inline for rule offering: a rule is offered to an
// element by the million.

#include <algorithm>
#include <cstdint>
#include <optional>

#include "brindle/css/selector.h"
#include "brindle/document/document.h"
#include "brindle/document/selector_matching.h"
#include "brindle/element/element_record.h"
#include "brindle/string_id/builtin_names.h"

namespace brindle::document {

namespace detail {

// The matches running on this thread, one inside another (through combinators and the
// arguments of :is(), :not() and the nth pseudo-classes).
inline thread_local std::uint32_t t_match_nesting = 0;

// Past this many nested matches a match fails instead of exhausting the stack.
constexpr std::uint32_t match_nesting_limit = 512;

constexpr std::uint32_t tag_before = string_id::builtin_id("-tag-before");
constexpr std::uint32_t tag_after = string_id::builtin_id("-tag-after");
constexpr std::uint32_t before_name = string_id::builtin_id("before");
constexpr std::uint32_t after_name = string_id::builtin_id("after");

// One more nested match while it lives.
struct MatchNesting {
    MatchNesting() { ++t_match_nesting; }
    ~MatchNesting() { --t_match_nesting; }
    MatchNesting(MatchNesting const&) = delete;
    MatchNesting& operator=(MatchNesting const&) = delete;
    bool too_deep() const { return t_match_nesting > match_nesting_limit; }
};

inline bool is_generated_record(element::ElementRecord const& record)
{
    return element::is_html_kind(record.kind) && (record.tag == tag_before || record.tag == tag_after);
}

// `matches_compound` of `record`, the element `id`, whose kind the caller has checked is
// at most `last_html_kind`.
inline std::uint32_t compound_matches(MatchContext const& context, element::ElementId id,
    element::ElementRecord const& record, css::Selector const& selector, bool with_state)
{
    std::uint32_t const tag = selector.compound.tag;
    if (tag != css::universal_id && tag != css::no_name_id && tag != record.tag) {
        return 0;
    }
    auto const& conditions = selector.compound.conditions;
    if (conditions.empty()) {
        return match_matched;
    }
    bool const lone = conditions.size() == 1 && (tag == css::universal_id || tag == css::no_name_id);
    std::uint32_t result = match_matched;
    for (css::SimpleSelector const& simple : conditions) {
        switch (simple.kind) {
        case css::SimpleSelectorKind::Class:
            if (auto const& classes = record.element_fields().class_ids;
                std::find(classes.begin(), classes.end(), simple.name) == classes.end()) {
                return 0;
            }
            break;
        case css::SimpleSelectorKind::Id:
            if (record.element_fields().id != simple.name) {
                return 0;
            }
            break;
        case css::SimpleSelectorKind::Attribute:
            if (!matches_attribute_selector(context, id, simple)) {
                return 0;
            }
            break;
        case css::SimpleSelectorKind::PseudoClass:
            if (!with_state) {
                result |= match_needs_state;
            } else if (!matches_pseudo_class(context, id, simple)) {
                return 0;
            }
            break;
        case css::SimpleSelectorKind::PseudoElement:
            if (is_generated_record(record) && !lone) {
                return 0;
            }
            if (simple.name == before_name && !(lone && record.tag != tag_before)) {
                result |= match_before;
            } else if (simple.name == after_name && !(lone && record.tag != tag_after)) {
                result |= match_after;
            } else {
                return 0;
            }
            break;
        }
    }
    return result;
}

}

// `matches_offered_rule(context, id, selector)` where `record` is the element `id`: the
// same result and steps, inline for a selector of one compound, or of two joined by a
// child or descendant combinator.
inline std::uint32_t offered_rule_match(MatchContext const& context, element::ElementId id,
    element::ElementRecord const& record, css::Selector const& selector)
{
    css::Selector const* const left = selector.left;
    bool const two_compounds = left && !left->left
        && (selector.combinator == css::Combinator::Child || selector.combinator == css::Combinator::Descendant);
    if ((left && !two_compounds) || detail::t_match_nesting != 0) {
        return matches_offered_rule(context, id, selector);
    }
    if (record.kind > element::last_html_kind) {
        return 0;
    }
    // NOTE: no nesting is counted: without state, the nested matches below reach no
    // deeper than two, far from the limit, and start no others.
    if (context.steps && ++*context.steps > match_step_budget) {
        return 0;
    }
    std::uint32_t const result = detail::compound_matches(context, id, record, selector, false);
    if (result == 0 || !left) {
        return result;
    }
    auto const& elements = context.document.elements;
    std::optional<element::ElementId> up = record.parent;
    if (selector.combinator == css::Combinator::Child) {
        if (!up || elements[*up].kind > element::last_html_kind) {
            return 0;
        }
        std::uint32_t const match = detail::compound_matches(context, *up, elements[*up], *left, false);
        // One step for the parent's match, counted against the budget only when the
        // parent's compound matched (as `matches_offered_rule` does).
        if (match == 0) {
            if (context.steps) {
                ++*context.steps;
            }
            return 0;
        }
        if (context.steps && ++*context.steps > match_step_budget) {
            return 0;
        }
        return result | match;
    }
    // The descendant walk of `match_ancestor`, a step an ancestor tried.
    for (std::size_t walked = 0; up && walked <= elements.size(); ++walked) {
        element::ElementRecord const& ancestor = elements[*up];
        if (ancestor.kind > element::last_html_kind) {
            return 0;
        }
        bool const counted_out = context.steps && ++*context.steps > match_step_budget;
        std::uint32_t const match = counted_out ? 0 : detail::compound_matches(context, *up, ancestor, *left, false);
        if (match != 0) {
            return (match & match_needs_state) != 0 ? result | match_needs_state : result;
        }
        up = ancestor.parent;
    }
    return 0;
}

// `matches_element(context, id, selector, true)` where `record` is the element `id`: the
// same result and steps, inline for a selector of one compound.
inline std::uint32_t stateful_match(MatchContext const& context, element::ElementId id,
    element::ElementRecord const& record, css::Selector const& selector)
{
    if (selector.left) {
        return matches_element(context, id, selector, true);
    }
    if (record.kind > element::last_html_kind) {
        return 0;
    }
    detail::MatchNesting nesting;
    if (nesting.too_deep()) {
        return 0;
    }
    if (context.steps && ++*context.steps > match_step_budget) {
        return 0;
    }
    return detail::compound_matches(context, id, record, selector, true);
}

}
