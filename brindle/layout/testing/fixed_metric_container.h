/*
 * Text and image measurements for layout tests that depend only on the font size, so expected
 * positions can be worked out by hand. The container reads just the font size from the metrics it
 * is given and ignores the font handle. Text is treated as UTF-8, and widths and breaks both
 * advance by whole code points. Image sizes come from a public map that a test fills before layout
 * asks for them.
 */
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "brindle/layout/layout.h"

namespace brindle::layout::testing {

// The metrics of the Ahem test font at a size: every glyph a 1 em square, ascent 0.8 em,
// descent 0.2 em, x-height 0.8 em, line height 1 em.
inline css_length::FontMetrics fixed_font_metrics(float size)
{
    css_length::FontMetrics metrics;
    metrics.font_size = size;
    metrics.height = size;
    metrics.ascent = 0.8f * size;
    metrics.descent = 0.2f * size;
    metrics.x_height = 0.8f * size;
    metrics.ch_width = size;
    metrics.sub_shift = 0;
    metrics.super_shift = 0;
    return metrics;
}

// A container of fixed metrics: 1 em per code point; image sizes as given.
class FixedMetricContainer : public LayoutContainer {
public:
    float text_width(std::string_view text, std::uint64_t, css_length::FontMetrics const& metrics) override
    {
        // Text ends at the first NUL; without one, find gives npos and the whole view is kept.
        text = text.substr(0, text.find('\0'));
        std::size_t code_points = 0;
        for (unsigned char c : text) {
            // UTF-8 continuation bytes (10xxxxxx) are skipped, so "aé", three bytes, counts 2 and
            // measures 32 at size 16.
            code_points += (c & 0xC0) != 0x80 ? 1 : 0;
        }
        return static_cast<float>(code_points) * metrics.font_size;
    }
    float text_min_width(std::string_view text, std::uint64_t, css_length::FontMetrics const& metrics) override
    {
        // One em is enough for any text that isn't empty, because text_break can split between any
        // two code points.
        return text.substr(0, text.find('\0')).empty() ? 0 : metrics.font_size;
    }
    // Returns a byte offset, not a count of code points. At size 10 with space 25, "abcd" from 0
    // takes two glyphs and returns 2.
    std::size_t text_break(std::string_view text, std::uint64_t, css_length::FontMetrics const& metrics,
        std::size_t start, float space) override
    {
        std::size_t position = start;
        float used = 0;
        bool first = true;
        while (position < text.size()) {
            std::size_t next = position + 1;
            while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) {
                ++next;
            }
            // The first code point is taken even when it doesn't fit, so a caller looping over
            // lines moves forward. The small slack keeps float rounding from rejecting an exact
            // fit.
            if (!first && used + metrics.font_size > space + 0.0001f) {
                break;
            }
            used += metrics.font_size;
            position = next;
            first = false;
        }
        return position;
    }
    std::pair<float, float> image_size(std::string_view url, std::string_view) override
    {
        auto found = image_sizes.find(std::string(url));
        // An image that the test didn't register measures 0 by 0.
        return found == image_sizes.end() ? std::pair<float, float> { 0, 0 } : found->second;
    }

    std::map<std::string, std::pair<float, float>> image_sizes;
};

}
