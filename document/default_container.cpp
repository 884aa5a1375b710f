/*
 * Answers media queries and font requests by arithmetic alone, from the viewport size, the pixel
 * ratio and the requested font size.
 */
#include "document/default_container.h"

namespace document {

void fill_screen_media_features(brindle::media_query::MediaFeatures& features, double viewport_width,
    std::int32_t viewport_height, double device_pixel_ratio)
{
    features.media_type = 3;
    features.width = static_cast<float>(viewport_width);
    // The device is reported as no larger than the viewport.
    features.device_width = features.width;
    features.height = static_cast<float>(viewport_height);
    features.device_height = features.height;
    features.color = 8;
    features.color_index = 256;
    features.monochrome = 0;
    // A ratio of 1 stands for 96 dots per inch, so 2 reports 192.
    features.resolution = static_cast<float>(device_pixel_ratio * 96.0);
}

void DefaultContainer::get_media_features(brindle::media_query::MediaFeatures& features)
{
    fill_screen_media_features(features, viewport_width, viewport_height, device_pixel_ratio);
}

brindle::document::FontEntry DefaultContainer::create_font(brindle::document::FontKey const& key)
{
    brindle::css_length::FontMetrics metrics;
    // Size 16 gives ascent 16 and descent 0, with 8 for the x-height and character width.
    float const s = key.size;
    metrics.font_size = s;
    metrics.height = s;
    metrics.ascent = s;
    metrics.descent = 0;
    metrics.x_height = s / 2;
    metrics.ch_width = s / 2;
    metrics.draws_spaces = 1;
    return { 1, metrics };
}

}
