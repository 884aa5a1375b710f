#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "brindle/css/css_token.h"
#include "brindle/css_length/css_length.h"

namespace brindle::gradient {

// The keyword indexes of a position's keyword lengths.
enum PositionKeyword : std::int32_t {
    position_keyword_left = 0,
    position_keyword_right = 1,
    position_keyword_top = 2,
    position_keyword_bottom = 3,
    position_keyword_center = 4,
};
inline constexpr std::string_view position_keywords[] = { "left", "right", "top", "bottom", "center" };

// The keyword indexes of a background size's keyword lengths.
enum SizeKeyword : std::int32_t { size_keyword_auto = 0, size_keyword_cover = 1, size_keyword_contain = 2 };
inline constexpr std::string_view size_keywords[] = { "auto", "cover", "contain" };

// Whether `parse_position` turns keywords into the percentages they stand for.
enum class KeywordsToPercentages { No, Yes };

// Reads a one- or two-value position (the "background-position" syntax) from the component
// values at `cursor`. On success overwrites `x` and `y`, advances `cursor` past the one or
// two values read and returns true; otherwise changes nothing. Lengths and percentages may be
// negative; keywords are the `position_keywords`, or their percentages when asked.
bool parse_position(std::span<css::CssToken const> values, std::int32_t& cursor, css_length::CssLength& x,
    css_length::CssLength& y, KeywordsToPercentages to_percentages);

// Reads one "background-size" value at `cursor`: "cover" or "contain" (both members), or a
// width and an optional height ("auto" when missing), each a non-negative length, a
// percentage or "auto". On success overwrites `size`, advances `cursor` and returns true;
// otherwise changes nothing.
bool parse_background_size(std::span<css::CssToken const> values, std::int32_t& cursor,
    std::pair<css_length::CssLength, css_length::CssLength>& size);

}
