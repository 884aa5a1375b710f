#pragma once

#include <span>

#include "brindle/css/css_token.h"
#include "brindle/element/computed_values.h"

namespace brindle::css_effects {

// A grid track list with repeat() expanded (a count above 1000 counts as 1000; the list
// stops at 1000 tracks) and line names skipped. Resets `output` first; an invalid entry
// ends the parse, keeping what was read before it.
void parse_grid_track_list(std::span<css::CssToken const> values, element::GridTrackList& output);

// One track size: a breadth, minmax() or fit-content(). False for anything else.
bool parse_grid_track_size(css::CssToken const& value, element::GridTrackSize& output);

// One breadth: min-content, max-content, auto, a non-negative fr, or a non-negative length
// or percentage (calc() included).
bool parse_grid_track_breadth(css::CssToken const& value, std::uint8_t& kind, css_length::CssLength& length, float& fr);

// A grid line placement: start and end lines (either side of a "/"), "span" with a count,
// "auto". Clears `output` first; false for anything else, keeping what was read.
bool parse_grid_line(std::span<css::CssToken const> values, element::GridPlacement& output);

}
