#pragma once

#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "document/paint_op.h"
#include "widget-sandbox/wire/wire_records.h"

namespace paint {

// Turns the document container's paint operations into the display items of the wire.
// Field by field: kind; the rectangle (float bits) in rect A; the corner radii in the rect
// pair; the clip rectangle in rect B; the clipped flag in flag 3; the colour; the line
// width (float bits) in value 5; the font in value 6; the text in the payload; the eight
// parameters in values 8 to 15; the gradient stops (offset, colour) in the pairs; the path
// in the style; the filters in the entry list; the opacity in float 19; the transform in
// the matrix; the hidden and inset flags in flags 21 and 22; the cache key in the key.
// A path shared by many operations becomes one shared style.
class WireItemWriter {
public:
    widget_sandbox::wire::WireItem write(document::PaintOp const& op);

private:
    std::unordered_map<document::PathRecord const*, std::shared_ptr<widget_sandbox::wire::WireStyle const>> m_styles;
    std::unordered_map<document::FilterList const*, std::shared_ptr<widget_sandbox::wire::WireEntryList const>>
        m_filters;
};

std::vector<widget_sandbox::wire::WireItem> to_wire_items(std::span<document::PaintOp const> ops);

// The path of a style as written: verbs in the text, points (float bits) in list 1, fill
// stops in pairs 1, dashes (float bits) in list 2, stroke stops in pairs 2, the fill colour
// and paint in colour 1 and values 5 to 12, the stroke colour, width, cap and join in
// colour 2, float 16 and values 17 and 18, the miter limit in float 19, the dash offset
// (float bits) in value 21, the stroke paint in value 22 and the block, and the fill,
// even-odd and stroke flags in flags 2, 3 and 14.
widget_sandbox::wire::WireStyle path_style(document::PathRecord const& path);

}
