#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "computed_style/style_snapshot.h"

namespace computed_style {

// The decimal text of an integer, the most negative one included.
std::string int_to_text(int32_t value);

// What relative lengths resolve against: the element's font size, the root element's and
// the viewport (CSS Values: ex and ch take their fallback of half an em).
struct LengthContext {
    double font_size { 16 };
    double root_font_size { 16 };
    double viewport_width { 0 };
    double viewport_height { 0 };
};

// A stored length as a computed value: `keyword_text` when it is a keyword, a percentage
// as itself, every other unit converted to pixels.
std::string length_to_text(SnapshotLength const& length, LengthContext const& context, std::string_view keyword_text);

// The length in pixels (a percentage as its bare number), as `length_to_text` writes it.
double length_to_px(SnapshotLength const& length, LengthContext const& context);

// «rgb(r, g, b)» when opaque, else «rgba(r, g, b, a)» with the shortest alpha that reads
// back as the same byte (two decimals when they do, else three).
std::string color_to_text(SnapshotColor const& color);

// One corner: its length once when both axes read the same, else horizontal and vertical.
std::string radius_to_text(
    SnapshotLength const& horizontal, SnapshotLength const& vertical, LengthContext const& context);

// The trimmed text, or `fallback` when it is absent or only white space.
std::string trimmed_or_default(std::optional<std::string_view> text, std::string_view fallback);

// "auto" to "flex-end" with its "safe ", "unsafe " or "last " prefix; empty past "flex-end".
std::string alignment_to_text(uint32_t value);

}
