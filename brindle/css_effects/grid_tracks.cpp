/*
 * Turns the component values of grid properties into track lists and line placements. The layers
 * build on each other: a list entry or repeat() body is read as a track size, and a track size is
 * made of one or two breadths. The breadth and size parsers write their outputs only on success,
 * while the list and line parsers reset the output first and then fill it step by step, so a bad
 * value leaves what was read before it.
 */
#include "brindle/css_effects/grid_tracks.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "brindle/css_effects/function_arguments.h"
#include "brindle/css_length/css_length.h"

namespace brindle::css_effects {

using css_length::CssLength;
using element::GridTrackSize;

namespace {

// Lowers ASCII letters only, so names passed to is_function() for comparison must be given in
// lower case.
std::string lower_name(css::CssToken const& token)
{
    std::string name = token.text.str();
    for (auto& c : name) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    return name;
}

bool is_function(css::CssToken const& token, std::string_view name)
{
    return token.kind == css::kind_function && lower_name(token) == name;
}

std::vector<css::CssToken> arguments_of(css::CssToken const& function)
{
    std::vector<css::CssToken> arguments;
    split_function_arguments(
        std::span<css::CssToken const>(function.children.begin(), function.children.end()), arguments);
    return arguments;
}

}

// Sets `kind` on success, but `length` only for a length and `fr` only for a flex breadth. For the
// other kinds those two keep what the caller had in them.
bool parse_grid_track_breadth(css::CssToken const& value, std::uint8_t& kind, CssLength& length, float& fr)
{
    auto word = value.ident_lower();
    if (word == "min-content" || word == "max-content" || word == "auto") {
        kind = word == "min-content" ? element::breadth_min_content
            : word == "max-content"  ? element::breadth_max_content
                                     : element::breadth_auto;
        return true;
    }
    if (value.kind == css::kind_dimension && lower_name(value) == "fr") {
        // Written as a negated comparison so that NaN fails along with negative numbers; 0fr
        // passes.
        if (!(value.number >= 0)) {
            return false;
        }
        kind = element::breadth_flex;
        fr = value.number;
        return true;
    }
    CssLength parsed;
    if (!css_length::parse_css_length(parsed, value,
            css_length::length_kind_length | css_length::length_kind_percentage
                | css_length::length_kind_non_negative)) {
        return false;
    }
    kind = element::breadth_length;
    length = std::move(parsed);
    return true;
}

bool parse_grid_track_size(css::CssToken const& value, GridTrackSize& output)
{
    GridTrackSize track;
    if (is_function(value, "minmax")) {
        auto arguments = arguments_of(value);
        // A flex breadth is refused as the minimum, so its factor has nowhere to go: minmax(1fr,
        // 2fr) fails, while minmax(100px, 1fr) gives a 100px minimum and a flex maximum with
        // factor 1.
        float discarded = 0;
        if (arguments.size() != 2 || !parse_grid_track_breadth(arguments[0], track.min_kind, track.min, discarded)
            || track.min_kind == element::breadth_flex
            || !parse_grid_track_breadth(arguments[1], track.max_kind, track.max, track.fr)) {
            return false;
        }
    } else if (is_function(value, "fit-content")) {
        auto arguments = arguments_of(value);
        if (arguments.size() != 1
            || !css_length::parse_css_length(
                track.max, arguments[0], css_length::length_kind_length | css_length::length_kind_percentage)) {
            return false;
        }
        // fit-content(200px) ends up with an auto minimum and a 200px maximum.
        track.min_kind = element::breadth_auto;
        track.max_kind = element::breadth_length;
    } else {
        if (!parse_grid_track_breadth(value, track.max_kind, track.max, track.fr)) {
            return false;
        }
        // A single breadth fills both sides, so 100px means 100px to 100px. Flex is the exception,
        // since it is not accepted as a minimum: 1fr becomes auto to 1fr.
        if (track.max_kind == element::breadth_flex) {
            track.min_kind = element::breadth_auto;
        } else {
            track.min_kind = track.max_kind;
            track.min = track.max;
        }
    }
    output = std::move(track);
    return true;
}

void parse_grid_track_list(std::span<css::CssToken const> values, element::GridTrackList& output)
{
    output = element::GridTrackList {};
    if (values.size() == 1 && values[0].ident_lower() == "none") {
        return;
    }
    for (auto const& value : values) {
        if (value.kind == css::kind_bracket_block || value.kind == css::kind_whitespace) {
            continue;
        }
        if (is_function(value, "repeat")) {
            // The first argument is the count and the rest are tracks. The split keeps bracketed
            // line names, which is why the loop below has to skip them. The tracks are collected
            // apart first, so an invalid one ends the parse without adding part of the repeat().
            auto arguments = arguments_of(value);
            if (arguments.size() < 2) {
                return;
            }
            std::vector<GridTrackSize> repeated;
            for (std::size_t i = 1; i < arguments.size(); ++i) {
                if (arguments[i].kind == css::kind_bracket_block) {
                    continue;
                }
                GridTrackSize track;
                if (!parse_grid_track_size(arguments[i], track)) {
                    return;
                }
                repeated.push_back(std::move(track));
            }
            if (repeated.empty()) {
                return;
            }
            auto word = arguments[0].ident_lower();
            if (word == "auto-fit" || word == "auto-fill") {
                // An index of -1 means that no automatic repeat has been read yet; a second one
                // ends the parse.
                if (output.auto_repeat_index != -1 || repeated.size() > element::grid_track_limit) {
                    return;
                }
                // The index is the number of tracks in front of the automatic repeat. For "100px
                // repeat(auto-fill, 50px) 20px" it is 1, `tracks` holds 100px and 20px, and the
                // 50px track is kept only in auto_repeat_tracks.
                output.auto_repeat_index = static_cast<std::int32_t>(output.tracks.size());
                output.auto_fit = word == "auto-fit" ? 1 : 0;
                output.auto_repeat_tracks = std::move(repeated);
                continue;
            }
            if (arguments[0].kind != css::kind_number || arguments[0].non_integer != 0 || !(arguments[0].number > 0)) {
                return;
            }
            // Limiting the float before the cast keeps a huge count within the range of the
            // integer type: 5000 becomes 1000.
            auto count = static_cast<std::size_t>(std::min(arguments[0].number, 1000.0f));
            for (std::size_t copy = 0; copy < count; ++copy) {
                // Only whole copies are added. With three tracks repeated 400 times into an empty
                // list, 333 copies fit (999 tracks) and the next would pass the limit of 1000.
                if (output.tracks.size() + repeated.size() > element::grid_track_limit) {
                    break;
                }
                output.tracks.insert(output.tracks.end(), repeated.begin(), repeated.end());
            }
            continue;
        }
        GridTrackSize track;
        if (!parse_grid_track_size(value, track)) {
            return;
        }
        // Tracks beyond the limit are dropped but still parsed, so an invalid one still ends the
        // parse.
        if (output.tracks.size() < element::grid_track_limit) {
            output.tracks.push_back(std::move(track));
        }
    }
}

bool parse_grid_line(std::span<css::CssToken const> values, element::GridPlacement& output)
{
    output = element::GridPlacement {};
    bool second_half = false;
    bool span = false;
    for (auto const& value : values) {
        if (value.kind == css::kind_whitespace) {
            continue;
        }
        if (value.kind == '/') {
            if (second_half) {
                return false;
            }
            second_half = true;
            // "span" holds only for its own side of the slash. In "2 / span 3" the start is 2 and
            // the span is 3, and `end` keeps its reset value.
            span = false;
            continue;
        }
        auto word = value.ident_lower();
        if (word == "span") {
            span = true;
            continue;
        }
        if (word == "auto") {
            continue;
        }
        // Line zero is refused, and NaN has to be caught here because the clamp below would let it
        // through to the integer cast.
        if (value.kind != css::kind_number || value.non_integer != 0 || value.number == 0 || std::isnan(value.number)) {
            return false;
        }
        auto line = static_cast<std::int32_t>(std::clamp(value.number, -1000.0f, 1000.0f));
        if (span) {
            if (line < 0) {
                return false;
            }
            output.span = line;
        } else if (second_half) {
            output.end = line;
        } else {
            output.start = line;
        }
    }
    return true;
}

}
