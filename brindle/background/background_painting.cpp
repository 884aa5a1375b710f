/*
 * Paints the decorations of one element through the drawing calls of a PaintContainer.
 * draw_background decides whether anything is visible, then either hands each table cell box or
 * inline fragment to the fragment painter or paints the item as one box. Both ways run the same
 * sequence of outer shadows, layers, inset shadows and borders, and the single box adds the
 * outline. The order matters, because later calls land on top of earlier ones. Shadow, border and
 * outline lengths become plain floats through length_px, so the drawing calls see no keyword or
 * calc() value.
 */
#include "brindle/background/background_painting.h"

#include <cmath>

#include "brindle/background/background_layers.h"

namespace brindle::background {

using css_length::CssLength;

namespace {

// Strictly below paint_epsilon on either side of 0, so a tiny negative remainder counts as zero
// too. NaN does not, because its comparison is false.
bool near_zero(float value) { return std::fabs(value) < paint_epsilon; }

// A width, offset, blur or spread in pixels: a keyword 0, a calc() tree against 0 (0 when not
// finite), any other length its stored value.
float length_px(CssLength const& length)
{
    if (length.predefined != 0) {
        return 0;
    }
    // Against a base of 0 a percentage adds nothing: calc(50% + 4px) gives 4.
    if (length.unit == css_length::unit_calc) {
        float value = length.calc ? CssLength::to_px(*length.calc, 0, nullptr) : 0;
        return std::isfinite(value) ? value : 0;
    }
    return length.value;
}

PaintRect grown(PaintRect const& box, Edges const& edges)
{
    return { box.x - edges[side_left], box.y - edges[side_top], box.width + edges[side_left] + edges[side_right],
        box.height + edges[side_top] + edges[side_bottom] };
}

PaintRect grown(PaintRect const& box, float by)
{
    return { box.x - by, box.y - by, box.width + 2 * by, box.height + 2 * by };
}

PaintRect shrunk(PaintRect const& box, Edges const& edges)
{
    return { box.x + edges[side_left], box.y + edges[side_top], box.width - edges[side_left] - edges[side_right],
        box.height - edges[side_top] - edges[side_bottom] };
}

// How far an outer shadow may reach past its box. The larger offset counts for all four sides, a
// negative spread does not shorten the reach, and the caller picks the weight of the blur: offsets
// 5 and -8, spread 2 and blur 4 give 14 with factor 1 and 18 with factor 2.
float outer_extent(ComputedBoxShadow const& shadow, float blur_factor)
{
    return std::max(std::fabs(length_px(shadow.offset_x)), std::fabs(length_px(shadow.offset_y)))
        + std::max(length_px(shadow.spread), 0.0f) + blur_factor * std::fabs(length_px(shadow.blur));
}

// Whether step of the outline applies: a finite, positive width and a style.
bool paints_outline(ComputedOutline const& outline)
{
    if (outline.width.predefined != 0 || outline.style == 0) {
        return false;
    }
    // length_px would pass a stored value on unchecked; here both branches go through the finite
    // test below.
    float width = outline.width.unit == css_length::unit_calc
        ? (outline.width.calc ? CssLength::to_px(*outline.width.calc, 0, nullptr) : 0)
        : outline.width.value;
    return std::isfinite(width) && width > 0;
}

// What the fragment painter needs of the call that started it.
struct FragmentPaint {
    PaintDocument const& document;
    PaintContainer& container;
    ElementId id;
    PaintElement const& element;
    RenderItem const& item;
    RenderItemHandle handle;
    DrawingContext context;
    float origin_x;
    float origin_y;
    float extent;
    std::optional<PaintRect> const& clip;
    ComputedBackground const* background;
    bool outer_shadows;
    bool images_elsewhere;
};

void paint_layers(FragmentPaint const& paint, PaintRect const& positioning_box, bool root_clip)
{
    auto const& background = *paint.background;
    auto const n = background.image_layer_count();
    // Index image_layer_count() is the colour, painted first, and index 0 is the topmost image:
    // two images run 2, 1, 0. The index is signed so that the loop can end at -1, which is also
    // where an empty background starts.
    for (auto i = static_cast<std::int32_t>(background.layer_count()) - 1; i >= 0; --i) {
        BackgroundLayerGeometry geometry;
        if (!background_layer_geometry(
                background, paint.document, paint.container, i, positioning_box, paint.id, paint.handle, geometry)) {
            continue;
        }
        // The root's layers cover the whole clip instead of its own box. image_rect stays as
        // computed, so the images keep their place and size.
        if (root_clip && paint.clip) {
            geometry.border_box = *paint.clip;
            geometry.clip_box = *paint.clip;
        }
        auto const ratio = paint.document.device_pixel_ratio;
        // Snapping follows the replacement above, so a clip taken over by the root is snapped as
        // well.
        geometry.border_box = snap_to_device_pixels(geometry.border_box, ratio);
        geometry.clip_box = snap_to_device_pixels(geometry.clip_box, ratio);
        geometry.image_rect = snap_to_device_pixels(geometry.image_rect, ratio);
        if (paint.images_elsewhere && static_cast<std::size_t>(i) != n) {
            continue;
        }
        paint_background_layer(background, paint.context, i, geometry, paint.container);
    }
}

void paint_shadows(FragmentPaint const& paint, PaintRect const& box, PixelRadii const& radii, bool inset)
{
    auto const& shadows = paint.element.style->box_shadows;
    // Walks backwards so that the first declared shadow is drawn last and ends on top. Outer and
    // inset shadows share one list, and each pass picks its own sort.
    for (auto it = shadows.rbegin(); it != shadows.rend(); ++it) {
        if ((it->inset != 0) == inset) {
            paint.container.draw_box_shadow(paint.context, box, radii, box_shadow_to_px(*it));
        }
    }
}

// One line fragment of an inline item, or one cell box of a table row.
bool paint_background_fragment(FragmentPaint const& paint, PaintRect const& fragment, bool first, bool last)
{
    PaintRect const box { fragment.x + paint.origin_x, fragment.y + paint.origin_y, fragment.width, fragment.height };
    // The reach of the outer shadows is added first, so that a fragment just outside the clip
    // still paints a shadow falling inside it.
    if (!rect_intersects(grown(box, paint.extent), paint.clip)) {
        return true;
    }
    auto const& style = *paint.element.style;
    // The fragment owns the left side and corners when it comes first, the right ones when
    // it comes last.
    ComputedBorders borders;
    borders.sides[side_top] = style.borders.sides[side_top];
    borders.sides[side_bottom] = style.borders.sides[side_bottom];
    if (first) {
        borders.sides[side_left] = style.borders.sides[side_left];
    }
    if (last) {
        borders.sides[side_right] = style.borders.sides[side_right];
    }
    BorderRadius radii {};
    // Radii come in pairs, horizontal then vertical, clockwise from the top left: slots 0, 1, 6
    // and 7 are the left corners, 2 to 5 the right ones.
    for (std::size_t i : { 0u, 1u, 6u, 7u }) {
        if (first) {
            radii[i] = style.radii[i];
        }
    }
    for (std::size_t i : { 2u, 3u, 4u, 5u }) {
        if (last) {
            radii[i] = style.radii[i];
        }
    }
    auto const snapped = snap_to_device_pixels(box, paint.document.device_pixel_ratio);
    // Radii resolve against the size of this fragment, not of the whole element.
    auto const pixel_radii = border_radii_to_px(radii, fragment.width, fragment.height);
    if (paint.outer_shadows) {
        paint_shadows(paint, snapped, pixel_radii, false);
    }
    if (paint.background) {
        // Taking off the borders and then the paddings leaves the content box, the same
        // positioning box that draw_background uses for an undivided item.
        paint_layers(paint, shrunk(shrunk(box, paint.item.borders), paint.item.paddings), false);
    }
    paint_shadows(paint, snapped, pixel_radii, true);
    // Asks the owned sides, not the style: with only a left border, fragments after the first draw
    // no borders.
    if (borders.has_width()) {
        auto record = borders_to_px(borders);
        record.radii = pixel_radii;
        paint.container.draw_borders(paint.context, record, snapped, 0);
    }
    return true;
}

}

// Looks at widths alone, so a side with a width but style 0 still counts.
bool ComputedBorders::has_width() const
{
    for (auto const& side : sides) {
        if (!near_zero(length_px(side.width))) {
            return true;
        }
    }
    return false;
}

BoxShadowPx box_shadow_to_px(ComputedBoxShadow const& shadow)
{
    return { length_px(shadow.offset_x), length_px(shadow.offset_y), std::max(length_px(shadow.blur), 0.0f),
        length_px(shadow.spread), shadow.color, shadow.inset };
}

BordersPaint borders_to_px(ComputedBorders const& borders)
{
    BordersPaint record;
    for (std::size_t i = 0; i < 4; ++i) {
        auto const& side = borders.sides[i];
        record.sides[i] = { length_px(side.width), side.style, side.color };
    }
    return record;
}

// Rounds both edges and takes the size from their difference, so boxes sharing an edge still share
// it afterwards. The size itself can change: at ratio 1, x 0.4 with width 1.2 has edges 0 and 2
// and becomes 2 wide. The ratio is a divisor and must not be 0.
PaintRect snap_to_device_pixels(PaintRect const& box, float ratio)
{
    float x0 = std::round(box.x * ratio) / ratio;
    float y0 = std::round(box.y * ratio) / ratio;
    float x1 = std::round((box.x + box.width) * ratio) / ratio;
    float y1 = std::round((box.y + box.height) * ratio) / ratio;
    return { x0, y0, x1 - x0, y1 - y0 };
}

void draw_element_borders(PaintDocument const& document, PaintContainer& container, RenderItemHandle handle,
    DrawingContext context, PaintRect& box)
{
    auto const& item = document.item(handle);
    auto const& element = document.element(item.element);
    auto record = borders_to_px(element.style->borders);
    for (std::size_t side = 0; side < 4; ++side) {
        // Bit n stands for side n. Only the style is cleared; the width stays in the record, so
        // the container still receives it.
        if (item.suppressed_sides & (1u << side)) {
            record.sides[side].style = 0;
        }
    }
    bool any_width = false;
    for (auto const& side : record.sides) {
        any_width |= !near_zero(side.width);
    }
    // On this return box keeps the caller's values, unsnapped.
    if (!any_width) {
        return;
    }
    box = snap_to_device_pixels(box, document.device_pixel_ratio);
    record.radii = border_radii_to_px(element.style->radii, box.width, box.height);
    // The last argument is 1 for the root, the element without a parent.
    container.draw_borders(context, record, box, element.parent ? 0 : 1);
}

void for_each_row_cell_box(PaintDocument const& document, RenderItemHandle row_handle,
    std::function<bool(PaintRect const&, bool first, bool last)> const& callback)
{
    auto const& row = document.item(row_handle);
    // Children that are not cells are skipped without touching these two, so first and last count
    // cells only. A lone cell is reported with both flags true, a row without cells not at all.
    std::optional<PaintRect> waiting;
    bool passed = false;
    for (auto child_handle : row.children) {
        auto const& cell = document.item(child_handle);
        if (document.element(cell.element).style->display != element::display_table_cell) {
            continue;
        }
        auto const& pad = cell.paddings;
        auto const& border = cell.borders;
        auto const& margin = cell.margins;
        PaintRect box;
        box.x = cell.x - pad[side_left] - border[side_left];
        // Goes up from the cell's content to the top of its margin box, then by the row's own top
        // padding and border. With cell.y 50, margin 2, padding 3, border 1 and row padding 4, the
        // box starts at 40.
        box.y = cell.y - margin[side_top] - pad[side_top] - border[side_top] - row.paddings[side_top]
            - row.borders[side_top];
        box.width = cell.width + pad[side_left] + pad[side_right] + border[side_left] + border[side_right]
            - margin[side_left];
        float margin_box_height = cell.height + pad[side_top] + pad[side_bottom] + border[side_top]
            + border[side_bottom] + margin[side_top] + margin[side_bottom];
        // Adds the row's vertical edges to the margin box: a cell 20 high with those same edges on
        // top and bottom gives 32 + 8 = 40.
        box.height = margin_box_height + row.paddings[side_top] + row.paddings[side_bottom] + row.borders[side_top]
            + row.borders[side_bottom];
        // One box late, so that the last one can be told it is the last.
        if (waiting) {
            bool go_on = callback(*waiting, !passed, false);
            passed = true;
            if (!go_on) {
                return;
            }
        }
        waiting = box;
    }
    if (waiting) {
        callback(*waiting, !passed, true);
    }
}

void draw_background(PaintDocument const& document, PaintContainer& container, ElementId id, DrawingContext context,
    float x, float y, std::optional<PaintRect> const& clip, RenderItemHandle handle)
{
    auto const& element = document.element(id);
    auto const& style = *element.style;
    auto const* background = element_background(document, id);
    bool const outline = paints_outline(style.outline);
    // Returns before the handle is looked up, so an element without decorations never touches its
    // render item.
    if (!background && !style.borders.has_width() && style.box_shadows.empty() && !outline) {
        return;
    }
    // Largest reach of a single outer shadow, with the blur counted twice. Only the fragment
    // painter reads it; the undivided box builds its own extent further down.
    float extent = 0;
    for (auto const& shadow : style.box_shadows) {
        if (shadow.inset == 0) {
            float value = outer_extent(shadow, 2);
            if (value - extent >= paint_epsilon) {
                extent = value;
            }
        }
    }
    auto const& item = document.item(handle);
    // The switch and the id must both match, so other elements keep their outer shadows while the
    // switch is on.
    bool const outer_shadows = !(document.skip_outer_shadows && document.outer_shadow_element == id);
    FragmentPaint const paint { document, container, id, element, item, handle, context, x, y, extent, clip, background,
        outer_shadows, document.images_painted_elsewhere.count(id) != 0 };
    if (item.kind == item_table_row) {
        for_each_row_cell_box(document, handle, [&](PaintRect const& box, bool first, bool last) {
            return paint_background_fragment(paint, box, first, last);
        });
        return;
    }
    if (item.kind == item_inline_fragments) {
        // Fragment rectangles carry their own place and size, so the item's are not used. The
        // result is ignored and every fragment gets its turn.
        for (std::size_t i = 0; i < item.fragments.size(); ++i) {
            auto const& f = item.fragments[i];
            paint_background_fragment(paint, { f[0], f[1], f[2], f[3] }, i == 0, i + 1 == item.fragments.size());
        }
        return;
    }
    PaintRect const content_box { x + item.x, y + item.y, item.width, item.height };
    PaintRect const border_box = grown(grown(content_box, item.paddings), item.borders);
    // Grows by each outer shadow in turn, so the reaches add up: 5 and 3 pixels make 8. The sum is
    // never below the largest reach, which can only keep more elements.
    PaintRect extent_box = border_box;
    for (auto const& shadow : style.box_shadows) {
        if (shadow.inset == 0) {
            extent_box = grown(extent_box, outer_extent(shadow, 1));
        }
    }
    // A positive offset pushes the outline outwards and adds to its width. A negative one is
    // ignored here, so width 3 at offset -2 still grows the box by 3.
    float outline_offset = length_px(style.outline.offset);
    float g = length_px(style.outline.width) + (outline_offset > 0 && !near_zero(outline_offset) ? outline_offset : 0);
    if (g >= paint_epsilon) {
        extent_box = grown(extent_box, g);
    }
    // The root goes on even outside the clip, because paint_layers spreads its layers over the
    // clip.
    if (!rect_intersects(extent_box, clip) && element.parent) {
        return;
    }
    auto const snapped = snap_to_device_pixels(border_box, document.device_pixel_ratio);
    auto const radii = border_radii_to_px(style.radii, snapped.width, snapped.height);
    if (outer_shadows) {
        paint_shadows(paint, snapped, radii, false);
    }
    if (background) {
        PaintRect positioning_box = content_box;
        // Only the layers make room for grid_top; shadows, borders and outline keep the full
        // border box. A y of 20 and height of 200 with grid_top 30 become 50 and 170.
        if (item.kind == item_table) {
            positioning_box.y += item.grid_top;
            positioning_box.height -= item.grid_top;
        }
        paint_layers(paint, positioning_box, !element.parent);
    }
    if (!style.box_shadows.empty()) {
        auto const& b = item.borders;
        auto const inner = shrunk(snapped, b);
        // Each radius loses the border it runs across: even slots, the horizontal radii, the left
        // or right width, odd slots the top or bottom one.
        PixelRadii inner_radii {
            radii[0] - b[side_left],
            radii[1] - b[side_top],
            radii[2] - b[side_right],
            radii[3] - b[side_top],
            radii[4] - b[side_right],
            radii[5] - b[side_bottom],
            radii[6] - b[side_left],
            radii[7] - b[side_bottom],
        };
        // A border wider than the radius leaves a square inner corner instead of a negative
        // radius.
        for (auto& radius : inner_radii) {
            if (radius < 0 && !near_zero(radius)) {
                radius = 0;
            }
        }
        paint_shadows(paint, inner, inner_radii, true);
    }
    bool const table = style.display == element::display_table || style.display == element::display_inline_table;
    // A table needs borders_drawn_elsewhere to be 0, while other displays draw unless it is 1, so
    // the value 2 holds back a table but not a block.
    if (table ? style.border_collapse != 0 && item.borders_drawn_elsewhere == 0 : item.borders_drawn_elsewhere != 1) {
        // A copy, because draw_element_borders writes the snapped box back through its reference.
        PaintRect box = border_box;
        draw_element_borders(document, container, handle, context, box);
    }
    if (!outline) {
        return;
    }
    // Distance from the border box to the outer edge of the outline; negative when the offset
    // pulls the outline inside.
    float const t = length_px(style.outline.offset) + length_px(style.outline.width);
    BordersPaint record;
    for (auto& side : record.sides) {
        side = { length_px(style.outline.width), style.outline.style, style.outline.color };
    }
    // A box with square corners keeps a square outline; adding t to its zero radii would round it.
    bool const square
        = radii[0] < paint_epsilon && radii[2] < paint_epsilon && radii[4] < paint_epsilon && radii[6] < paint_epsilon;
    record.radii = radii;
    if (!square) {
        for (auto& radius : record.radii) {
            radius += t;
            if (radius < 0 && !near_zero(radius)) {
                radius = 0;
            }
        }
    }
    container.draw_borders(context, record, grown(snapped, t), 0);
}

}
