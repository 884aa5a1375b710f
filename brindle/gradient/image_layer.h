#pragma once

#include <cstdint>
#include <string>

#include "brindle/gradient/gradient.h"

namespace brindle::gradient {

// `BackgroundLayer::image_kind`.
enum ImageKind : std::uint8_t { image_none = 0, image_url = 1, image_gradient = 2 };

// One image layer of a background: nothing, an image by URL, or a gradient. Copies are deep
// (the text and the stop list), except that calc() trees stay shared as in every length.
struct BackgroundLayer {
    // As written, without url( ) and the white space around it; empty unless `image_url`.
    std::string url;
    // `no_gradient_id` as its kind unless `image_gradient`.
    Gradient gradient;
    std::uint8_t image_kind { image_none };
};

}
