#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "brindle/background/computed_background.h"
#include "brindle/css_length/css_length.h"
#include "brindle/element/element_record.h"
#include "brindle/web_color/web_color.h"

namespace brindle::background {

using element::ElementId;
using element::RenderItemHandle;

// The computed corner radii: top-left x, y, top-right x, y, bottom-right x, y, bottom-left
// x, y.
using BorderRadius = std::array<css_length::CssLength, 8>;

// Side indexes of the four-side records.
enum Side : std::size_t { side_left = 0, side_top = 1, side_right = 2, side_bottom = 3 };

struct ComputedBorderSide {
    css_length::CssLength width;
    // The index in the border-style list; 0 "none".
    std::uint32_t style { 0 };
    web_color::ColorValue color { web_color::ColorFlag::Color, { 0, 0, 0, 255 } };
};

// Left, top, right, bottom.
struct ComputedBorders {
    std::array<ComputedBorderSide, 4> sides {};

    // True when some side is at least 0.0001 pixels wide.
    bool has_width() const;
};

struct ComputedBoxShadow {
    css_length::CssLength offset_x;
    css_length::CssLength offset_y;
    css_length::CssLength blur;
    css_length::CssLength spread;
    web_color::ColorValue color { web_color::ColorFlag::Color, { 0, 0, 0, 255 } };
    std::uint8_t inset { 0 };
};

struct ComputedOutline {
    css_length::CssLength width;
    // 0 "none".
    std::uint32_t style { 0 };
    web_color::ColorValue color { web_color::ColorFlag::Color, { 0, 0, 0, 255 } };
    css_length::CssLength offset;
};

// What painting reads of an element's computed style. Lengths are in pixels already (the
// cascade converts units), percentages and calc() trees aside.
struct PaintStyle {
    // Absent when the element has no computed background.
    std::optional<ComputedBackground> background;
    ComputedBorders borders;
    BorderRadius radii {};
    std::vector<ComputedBoxShadow> box_shadows;
    ComputedOutline outline;
    std::uint32_t display { element::display_block };
    // 0 "collapse", 1 "separate".
    std::uint32_t border_collapse { 1 };
};

// What painting reads of an element record: kind, tree links and computed style. Never
// null; the elements of one computed style share one paint style (a view is not changed
// once made).
struct PaintElement {
    std::uint8_t kind { element::kind_generic };
    std::optional<ElementId> parent;
    // A view made of a document holds them for a root only, the one record whose children
    // painting reads.
    std::vector<ElementId> children;
    std::shared_ptr<PaintStyle> style { std::make_shared<PaintStyle>() };
};

// Four edge widths: left, top, right, bottom.
using Edges = std::array<float, 4>;

// Render item kinds that painting tells apart; other kinds paint as blocks.
enum RenderItemKind : std::uint32_t { item_inline_fragments = 4, item_table = 7, item_table_row = 9 };

// What painting reads of a render item: its content box relative to the drawing origin, its
// edges, its line fragments, its children and its table figures.
struct RenderItem {
    std::uint32_t generation { 0 };
    std::uint8_t live { 1 };
    ElementId element { 0 };
    std::uint32_t kind { 0 };
    float x { 0 };
    float y { 0 };
    float width { 0 };
    float height { 0 };
    Edges margins {};
    Edges paddings {};
    Edges borders {};
    // The boxes of an inline item's line fragments: x, y, width, height.
    std::vector<std::array<float, 4>> fragments;
    // A view made of a document holds them for a table row only, the one item whose
    // children painting reads.
    std::vector<RenderItemHandle> children;
    // A table's grid top offset, kept by the table layout.
    float grid_top { 0 };
    // 1 when someone else draws the item's borders (collapsed table borders).
    std::uint8_t borders_drawn_elsewhere { 0 };
    // Sides whose border style is dropped: 1 left, 2 top, 4 right, 8 bottom.
    std::uint8_t suppressed_sides { 0 };
};

// The document as painting sees it: elements, render items and the paint settings.
struct PaintDocument {
    std::vector<PaintElement> elements;
    std::vector<RenderItem> items;
    float device_pixel_ratio { 1 };
    // Elements whose image layers are painted elsewhere: only their colour layer is painted.
    std::set<ElementId> images_painted_elsewhere;
    // One element whose outer shadows are not painted, while `skip_outer_shadows` is on.
    std::optional<ElementId> outer_shadow_element;
    std::uint8_t skip_outer_shadows { 0 };

    // The element of `id`; an id past the end is a broken invariant.
    PaintElement const& element(ElementId id) const;
    // The live item of `handle`; a handle that names none is a broken invariant ("a live
    // render item").
    RenderItem const& item(RenderItemHandle handle) const;
};

}
