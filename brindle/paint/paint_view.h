#pragma once

#include <cstdint>
#include <optional>

#include "brindle/background/paint_document.h"
#include "brindle/document/document.h"

namespace brindle::paint {

// What background, border and shadow painting reads of a laid-out document: every element's
// kind, links and paint style (currentcolor resolved to the element's colour) and every
// render item's geometry, indexed as the arena is.
background::PaintDocument make_paint_view(document::Document const& document, float device_pixel_ratio);

// Keeps the paint view of a document between paints while its render tree, styles and
// layout stay the same.
class PaintViewCache {
public:
    // The view of `document` at `device_pixel_ratio`, made again when the document changed.
    background::PaintDocument const& view(document::Document const& document, float device_pixel_ratio);

private:
    struct Key {
        std::uint32_t builds { 0 };
        std::uint64_t style_computations { 0 };
        std::uint64_t layouts { 0 };
        float device_pixel_ratio { 1 };
        bool operator==(Key const&) const = default;
    };
    std::optional<Key> m_key;
    background::PaintDocument m_view;
};

}
