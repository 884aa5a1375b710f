#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "brindle/background/paint_document.h"
#include "brindle/document/document.h"
#include "brindle/layout/paint_extent.h"
#include "brindle/paint/draw_container.h"
#include "brindle/paint/fieldset_border.h"
#include "brindle/paint/paint_view.h"

namespace brindle::paint {

using render_item::RenderItemHandle;

// The pass a child walk draws: in-flow blocks, floats, inline-level boxes, or the
// positioned boxes of one z level.
enum class DrawPass : std::uint8_t { Blocks = 1, Floats = 2, Inlines = 3, Positioned = 4 };

// What the renderer sets around a paint.
struct PaintSettings {
    // When present, every item drawn is appended, in paint order.
    std::optional<std::vector<RenderItemHandle>> paint_record;
    // Its filter and backdrop-filter are left out.
    std::optional<ElementId> effects_exempt_element;
    // Its own overflow clip is not pushed.
    std::optional<ElementId> clip_exempt_element;
    // Items of these elements are not drawn by their parents' walks, nor what is below them.
    std::set<ElementId> skipped_elements;
    // Items of these elements have none of their children drawn.
    std::set<ElementId> children_skipped_elements;
    // When set and a clip is given, children wholly outside it are skipped.
    std::uint8_t cull_by_clip { 0 };
    // When set with `cull_by_clip`, a layer under a transform without filters or backdrop
    // filters culls its content by the clip mapped into the layer.
    std::uint8_t cull_through_transforms { 0 };
    float device_pixel_ratio { 1 };
    // 1 in a pass that only records which items are drawn: inline svg pictures are left out.
    // DEVIATION: the paint record alone does not leave them out, as the dump tools ask for
    // the record of a whole paint.
    std::uint8_t recording_pass { 0 };
    // Whether the top-level groups of an svg whose content changed may be drawn from the
    // container's picture cache.
    std::uint8_t svg_group_caching { 0 };
    // An svg's picture is offered to the container's picture cache once its key stayed the
    // same for twice this many draws.
    std::uint8_t picture_reuse_threshold { 0 };
};

// The z level of an element for the draw walk: auto 0; calc() without a base (0 when not
// finite); truncated toward zero and saturated to 32 bits, NaN the lowest.
std::int32_t draw_z_level(element::ComputedStyle const& style);

// Whether the element is drawn as a layer of its own: a clip-path, sticky, opacity below 1,
// a transform, a hidden backface, a filter or a backdrop-filter.
bool is_layered(element::ComputedStyle const& style);

// The clip (document coordinates) in the coordinates of the content under `transform`: the
// bounding box of its corners, widened by a pixel, mapped back and snapped outward to whole
// pixels; none for a transform that cannot be inverted or a result beyond 10^6.
std::optional<BoxRect> clip_in_layer(element::Transform2D const& transform, BoxRect const& clip);

// Paints a laid-out document through a container in CSS paint order. Reads the document
// only; one painter serves one paint (it keeps the paint bounds and the z-level index it
// makes on the way).
class Painter {
public:
    // Makes the paint view of the document for this paint, or takes it from `views`.
    Painter(document::Document const& document, DrawContainer& container, PaintSettings& settings,
        PaintViewCache* views = nullptr);

    // The renderer's entry for the whole document: the root item, then its stacking
    // context with the positioned levels, at (0, 0).
    void draw_document(DrawingContext target, std::optional<BoxRect> const& clip);

    // One item through the container by its element's kind; (x, y) is the document position
    // of the parent's content-box origin.
    void draw_render_item(
        DrawingContext target, float x, float y, std::optional<BoxRect> const& clip, RenderItemHandle handle);
    // Everything of the item's descendants that belongs to its stacking context, in order;
    // not the item itself.
    void draw_stacking_context(DrawingContext target, RenderItemHandle handle, float x, float y,
        std::optional<BoxRect> const& clip, bool with_positioned);
    // The item's children for one pass and level.
    void draw_children(DrawingContext target, RenderItemHandle handle, float x, float y,
        std::optional<BoxRect> const& clip, DrawPass pass, std::int32_t z);
    // The item as a layer: a group with its opacity, transform and bounds, its backdrop and
    // filters, the item and its whole stacking context inside.
    void draw_layered_item(
        DrawingContext target, float x, float y, std::optional<BoxRect> const& clip, RenderItemHandle handle);
    // A layer's stacking context: the levels of 0 and above come in one run after the
    // inline pass.
    void draw_layer_content(
        DrawingContext target, RenderItemHandle handle, float x, float y, std::optional<BoxRect> const& clip);

    // The item's paint bounds with its subtree, in its parent's content coordinates: own
    // space and after its transform.
    std::pair<layout::PaintBounds, layout::PaintBounds> const& paint_bounds(RenderItemHandle handle);

private:
    using Clip = std::optional<BoxRect>;
    // The draw walk as the table painter calls it back.
    friend class TableSteps;

    void draw_block_children(DrawingContext target, RenderItemHandle handle, float x, float y, Clip const& clip,
        DrawPass pass, std::int32_t z);
    void draw_child(DrawingContext target, RenderItemHandle child, float x, float y, Clip const& clip, DrawPass pass,
        std::int32_t z);
    bool walk_child(RenderItemHandle child, float cx, float cy, Clip const& clip, bool culling);
    void push_overflow_clip(DrawingContext target, RenderItemHandle handle, float x, float y);
    void record_painted_item(RenderItemHandle handle);
    bool has_layered_ancestor(RenderItemHandle handle) const;
    void draw_text_item(DrawingContext target, float x, float y, Clip const& clip, RenderItemHandle handle);
    // The text draw of a text item (`PaintLevels::texts`), as `draw_text_item` reads it.
    TextDraw text_draw_of(render_item::RenderItem const& record, std::string& bytes) const;
    // A list item's marker after its box: a bullet or image through the container, a
    // counted style as its text (or through the container without a text form).
    void draw_list_marker(DrawingContext target, float x, float y, RenderItemHandle handle);
    // The document x and the width of a number input's spin element, when it has one.
    std::optional<std::pair<float, float>> spin_element(float x, RenderItemHandle handle) const;
    // A fieldset's border in three clipped pieces that leave out the stretch behind its legend.
    void draw_fieldset_border(DrawingContext target, float x, float y, RenderItemHandle handle, LegendGap const& gap);
    // An inline svg's content in its content box (`el_svg::draw_svg_root`).
    void draw_svg_content(DrawingContext target, float x, float y, Clip const& clip, RenderItemHandle handle);
    // An img's or canvas's image in its content box by object-fit and object-position.
    void draw_replaced_content(DrawingContext target, float x, float y, Clip const& clip, RenderItemHandle handle);
    // The levels of the positioned items a layer's stacking context draws, ascending.
    void collect_layer_levels(RenderItemHandle handle, std::vector<std::int32_t>& levels);
    void draw_levels(DrawingContext target, RenderItemHandle handle, float x, float y, Clip const& clip,
        std::vector<std::int32_t> const& levels);
    // The positions in `children` of the children through which the positioned pass of
    // level `z` reaches a positioned item of that level, ascending; made for the whole
    // tree on first use.
    std::pair<std::size_t, std::size_t> level_children(RenderItemHandle handle, std::int32_t z);
    void build_level_index(RenderItemHandle handle);
    // Makes the level index for the whole tree unless it is there.
    void ensure_level_index();
    // The trait bits of an item, from the table made for the document's state.
    std::uint32_t traits_of(RenderItemHandle handle) const { return m_levels.traits[handle.index]; }
    WalkNode const& node_of(RenderItemHandle handle) const { return m_levels.nodes[handle.index]; }
    void build_traits();

    render_item::RenderItem const& item(RenderItemHandle handle) const { return m_document.render.items.item(handle); }
    element::ComputedStyle const& style_of(RenderItemHandle handle) const
    {
        return *m_document.element(item(handle).element).computed_style;
    }

    document::Document const& m_document;
    DrawContainer& m_container;
    PaintSettings& m_settings;
    background::PaintDocument m_own_view;
    background::PaintDocument const& m_view;
    // The subtree paint bounds, made on first use: the views' when the painter was given
    // them, so that they last from paint to paint.
    layout::SubtreePaintBounds m_own_bounds;
    layout::SubtreePaintBounds& m_bounds;
    // For the positioned passes: the views' when the painter was given them.
    PaintLevels m_own_levels;
    PaintLevels& m_levels;
};

}
