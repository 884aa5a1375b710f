#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "base/check.h"
#include "brindle/document/document.h"
#include "brindle/string_id/builtin_names.h"

// What both halves of a sheet application use: the offering of rules (`rule_offering.cpp`)
// and the merge of the declarations they apply (`style_application.cpp`).
namespace brindle::document::detail {

constexpr std::uint32_t property_counter_reset = string_id::builtin_id("counter-reset");
constexpr std::uint32_t property_counter_increment = string_id::builtin_id("counter-increment");
// A constant: a name looked up at run time walks the whole list of built-in names.
constexpr std::uint32_t link_state = string_id::builtin_id("link");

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

// Whether the media of the rule's sheet (none: every medium) match.
inline bool media_in_use(css::Selector const& rule)
{
    return rule.style == nullptr || rule.style->media == nullptr || rule.style->media->matches != 0;
}

// The property ids a batch of rules is merged by in one table: the built-in names and the
// first names interned after them (longhands among them). A property past them (a custom
// property of a large sheet) sends the batch down the rule-by-rule road.
constexpr std::uint32_t batch_property_limit = stylesheet::batch_id_limit;
static_assert(stylesheet::batch_reach_refused == Document::batch_refused);

using stylesheet::below_batch_limit;

// The two counter properties are neighbours among the property ids: one search finds
// either.
static_assert(property_counter_increment == property_counter_reset + 1);

// Whether `style` declares `counter-reset` or `counter-increment`.
// OPTIMIZATION: the two are among the last ids of properties, past every one most styles
// hold: their last declaration mostly answers at once, without the search. Rules are applied
// by the ten thousand, and most hold neither.
inline bool resets_or_increments_counters(style::Style const& style)
{
    auto const& properties = style.properties;
    if (properties.empty() || properties.back().first < property_counter_reset) {
        return false;
    }
    auto found = std::lower_bound(properties.begin(), properties.end(), property_counter_reset,
        [](auto const& entry, std::uint32_t id) { return entry.first < id; });
    return found != properties.end() && found->first <= property_counter_increment;
}

// `Document::apply_subtree` from `id` with the merges of many elements alike kept while it
// runs, where the document is being created.
void apply_subtree_keeping_merges(
    Document& document, EngineContext& context, ElementId id, std::span<css::Selector* const> rules);

}
