#pragma once

#include <cstdint>
#include <span>

#include "brindle/css/selector.h"
#include "brindle/element/element_record.h"

namespace brindle::string_id {
class StringIdTable;
}

namespace brindle::document {

class Document;
struct EngineContext;

// Bits of a match result; 0 is no match.
constexpr std::uint32_t match_matched = 1;
// A pseudo-class was passed over (matching without state): match again with it.
constexpr std::uint32_t match_needs_state = 2;
// The rule styles the generated before (16) or after (32) child.
constexpr std::uint32_t match_before = 16;
constexpr std::uint32_t match_after = 32;

// What one match reads and counts.
struct MatchContext {
    Document const& document;
    string_id::StringIdTable& names;
    // The step counter of the pass, or null when the match is not counted.
    std::uint64_t* steps { nullptr };
    // Stop ancestor and sibling walks where a failed compound shows no higher element can
    // match (the same results, fewer steps).
    bool prune_ancestors { false };
    // Charge no steps for sibling scans of 17 or more children in next-sibling tests.
    bool lenient_sibling_steps { false };
};

// The context of the style operation under way: its steps are counted inside one.
MatchContext make_match_context(Document& document, EngineContext& context);

// Right-to-left matching of the chain ending at `selector` against `id`. Without
// `with_state` every pseudo-class only sets `match_needs_state`.
std::uint32_t matches_element(
    MatchContext const& context, element::ElementId id, css::Selector const& selector, bool with_state);
// The rightmost compound of `selector` alone.
std::uint32_t matches_compound(
    MatchContext const& context, element::ElementId id, css::Selector const& selector, bool with_state);
// `matches_element(context, id, selector, false)` for a match that does not run inside
// another (as a rule is offered), with the same result and the same steps, but fewer
// walks.
std::uint32_t matches_offered_rule(MatchContext const& context, element::ElementId id, css::Selector const& selector);
bool matches_attribute_selector(MatchContext const& context, element::ElementId id, css::SimpleSelector const& simple);
bool matches_pseudo_class(MatchContext const& context, element::ElementId id, css::SimpleSelector const& simple);

}
