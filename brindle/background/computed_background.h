#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "brindle/css_length/css_length.h"
#include "brindle/gradient/image_layer.h"
#include "brindle/web_color/web_color.h"

namespace brindle::background {

// An element's computed background: its image layers (top first) and the per-layer lists,
// which repeat when shorter than the layers and give their defaults when empty.
struct ComputedBackground {
    std::vector<gradient::BackgroundLayer> layers;
    std::string base_url;
    // 0 "scroll", 1 "fixed".
    std::vector<std::uint32_t> attachment;
    std::vector<css_length::CssLength> position_x;
    std::vector<css_length::CssLength> position_y;
    // Width and height; keyword index 0 "auto", 1 "cover", 2 "contain".
    std::vector<std::pair<css_length::CssLength, css_length::CssLength>> size;
    // 0 "repeat", 1 "repeat-x", 2 "repeat-y", 3 "no-repeat".
    std::vector<std::uint32_t> repeat;
    // 0 "border-box", 1 "padding-box", 2 "content-box".
    std::vector<std::uint32_t> clip;
    std::vector<std::uint32_t> origin;
    web_color::ColorValue color { web_color::ColorFlag::Color, { 0, 0, 0, 0 } };

    // The number of image layers.
    std::size_t image_layer_count() const { return layers.size(); }
    // A colour layer is painted unless every colour byte is 0.
    bool has_color_layer() const;
    // The layers to paint: the image layers, then the colour layer when there is one.
    std::size_t layer_count() const { return layers.size() + (has_color_layer() ? 1 : 0); }
    // Whether the layer would show: a non-empty URL, or a gradient with a stop.
    static bool is_visible(gradient::BackgroundLayer const& layer);
    // A background of its own: a colour that is not fully transparent, or a visible layer.
    bool is_own() const;
};

}
