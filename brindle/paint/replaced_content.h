#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "brindle/background/paint_records.h"

namespace brindle::paint {

// Where the image of replaced content (an img or canvas) of `box` goes: its origin and size
// by `fit` (the object-fit text) and `position` (the object-position text). `aspect_mode` is
// asked only for a fit that is empty or "fill": a non-empty answer turns the fit into "cover"
// (it holds "slice") or "contain" and the position into its xMin/xMax/yMin/yMax words.
// `natural_size` is asked for a fitted image; an image of no size fills the box.
background::PaintRect place_replaced_image(background::PaintRect const& box, std::string_view fit,
    std::string_view position, std::function<std::string()> const& aspect_mode,
    std::function<std::pair<float, float>()> const& natural_size);

}
