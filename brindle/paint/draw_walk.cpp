// The draw walk: paints a laid-out render tree through the container in CSS paint order
// (CSS 2 Appendix E), pass by pass and stacking level by level.

#include "brindle/paint/draw_walk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/check.h"
#include "brindle/background/background_layers.h"
#include "brindle/background/background_painting.h"
#include "brindle/css/parse_leading_integer.h"
#include "brindle/el_svg/svg_root.h"
#include "brindle/element/list_marker_numbering.h"
#include "brindle/layout/layout.h"
#include "brindle/paint/control_faces.h"
#include "brindle/paint/fieldset_border.h"
#include "brindle/paint/paint_view.h"
#include "brindle/paint/replaced_content.h"
#include "brindle/paint/svg_container_adapter.h"
#include "brindle/render_table/table_painter.h"

namespace brindle::paint {

using namespace render_item;
using element::ComputedStyle;

namespace {

// The test is against static alone, so relative and sticky boxes count as positioned along with
// absolute and fixed ones.
bool is_positioned(ComputedStyle const& style) { return style.position != element::position_static; }
bool is_floating(ComputedStyle const& style) { return style.float_ != 0; }
bool is_inline_level(std::uint32_t display)
{
    return display == 2 || display == 3 || display == 4 || display == 15 || display == 17 || display == 19;
}
// These values are a subset of those in is_inline_level, so an atomic box also carries the
// inline-level trait. draw_child relies on that: it tests atomic in the Blocks and Inlines passes
// after it has found the box inline-level.
bool is_atomic_inline(std::uint32_t display) { return display == 3 || display == 17 || display == 19; }
// Paint containment clips just as a non-visible overflow does. The test ignores the display type;
// style_traits adds the exclusion of plain inline boxes for the clip around children.
bool clips(ComputedStyle const& style)
{
    return style.overflow != element::overflow_visible || (style.contain & element::contain_paint) != 0;
}
// Nothing of the item or below it is drawn.
bool pruned(RenderItem const& record, ComputedStyle const& style)
{
    return record.skip || style.display == element::display_none;
}
// CSS Display, visibility: a hidden or collapsed box draws nothing of its own, but its
// descendants are walked, as a visible descendant is drawn.
bool invisible(ComputedStyle const& style) { return style.visibility != 0; }

// content_x and content_y place the content box relative to the origin (x, y) handed down by the
// parent, so padding and border are taken off to reach the border box. With x 10, content_x 20,
// left padding 5 and left border 1, the box starts at 10 + 20 - 5 - 1 = 24.
BoxRect border_box(RenderItem const& record, float x, float y)
{
    return { x + record.content_x - record.paddings[edge_left] - record.borders[edge_left],
        y + record.content_y - record.paddings[edge_top] - record.borders[edge_top], record.border_box_width(),
        record.border_box_height() };
}

std::optional<PaintRect> paint_clip(std::optional<BoxRect> const& clip)
{
    if (!clip) {
        return std::nullopt;
    }
    return PaintRect { clip->x, clip->y, clip->width, clip->height };
}

float snap(float value, float ratio) { return std::round(value * ratio) / ratio; }

// The counter text of a counted list style for `ordinal`, without its full stop; empty for
// the styles without a text form.
std::string marker_text(std::uint32_t style, std::int32_t ordinal)
{
    switch (style) {
    case element::list_decimal:
        return std::to_string(ordinal);
    case element::list_decimal_leading_zero:
        return element::number_to_decimal_leading_zero(ordinal);
    case element::list_lower_alpha:
    case element::list_lower_latin:
        return element::number_to_alphabetic(ordinal, element::lower_latin_letters());
    case element::list_upper_alpha:
    case element::list_upper_latin:
        return element::number_to_alphabetic(ordinal, element::upper_latin_letters());
    case element::list_lower_greek:
        return element::number_to_alphabetic(ordinal, element::lower_greek_letters());
    case element::list_lower_roman:
        return element::number_to_roman(ordinal, element::lower_roman_numerals());
    case element::list_upper_roman:
        return element::number_to_roman(ordinal, element::upper_roman_numerals());
    // An empty result tells draw_list_marker that there is no label to set, and it then hands the
    // whole marker to the container.
    default:
        return {};
    }
}

}

// What the walk asks of an item at every visit (`Painter::traits_of`).
constexpr std::uint32_t trait_positioned = 1;
constexpr std::uint32_t trait_floating = 2;
constexpr std::uint32_t trait_inline_level = 4;
// Set together with trait_inline_level, as the atomic display values are among the inline-level
// ones. Such a box is drawn whole in the Inlines pass, so the Blocks and Floats passes do not
// enter it.
constexpr std::uint32_t trait_atomic = 8;
// Drawn from the viewport origin (0, 0) instead of the parent's, which draw_child handles in the
// Positioned pass.
constexpr std::uint32_t trait_fixed = 16;
// Drawn as one group by draw_layered_item in a single pass. The other passes return at such a box
// without looking inside.
constexpr std::uint32_t trait_layered = 32;
// Nothing of the item or below it is drawn.
constexpr std::uint32_t trait_pruned = 64;
// A text without pieces of its own.
constexpr std::uint32_t trait_leaf_text = 128;
// A box that pushes an overflow clip around its children.
constexpr std::uint32_t trait_clips_children = 256;
// The float pass draws nothing of the item's subtree: no float (outside positioned,
// layered and atomic boxes, which that pass does not enter), no clip pushed, no table.
constexpr std::uint32_t trait_floats_quiet = 512;
// The same for the block pass: no in-flow block box, no layered block, no clip pushed,
// no table in what that pass enters of the subtree.
constexpr std::uint32_t trait_blocks_quiet = 1024;
// Every child of the item is quiet for the block pass, or for the float pass.
constexpr std::uint32_t trait_children_blocks_quiet = 2048;
constexpr std::uint32_t trait_children_floats_quiet = 4096;
// An inline-level leaf text of a text or space element, neither positioned, floating,
// layered, atomic nor clipping: the inline pass draws it as a text and nothing else.
constexpr std::uint32_t trait_plain_text = 8192;
// Hidden or collapsed: draws nothing of its own.
constexpr std::uint32_t trait_invisible = 1u << 14;
// A list item with a marker to draw.
constexpr std::uint32_t trait_marker = 1u << 15;
// A scroll container: its children move by its scroll offsets.
constexpr std::uint32_t trait_scrolls = 1u << 16;
// An inline formatting context with ellipsis boxes.
constexpr std::uint32_t trait_ellipsis = 1u << 17;
// A positioned item is below it.
constexpr std::uint32_t trait_positioned_below = 1u << 18;

// The draw walk of one pass and level as the table painter sees it.
class TableSteps final : public render_table::TableWalk {
public:
    // The clip is kept by reference, so the object must not outlive the clip it was given.
    // draw_children makes it on the stack for one draw_table call, which keeps to that.
    TableSteps(
        Painter& painter, DrawingContext target, std::optional<BoxRect> const& clip, DrawPass pass, std::int32_t z)
        : m_painter(painter)
        , m_target(target)
        , m_clip(clip)
        , m_pass(pass)
        , m_z(z)
    {
    }

    // Applies the element and pruning tests of walk_child but not its culling; draw_children
    // passes the clip and the culling flag to the table painter separately.
    bool shown(RenderItemHandle handle) override
    {
        RenderItem const& record = m_painter.item(handle);
        return !m_painter.m_settings.skipped_elements.contains(record.element)
            && !pruned(record, m_painter.style_of(handle));
    }
    // Hands out the first of the pair of bounds, whereas walk_child culls ordinary children
    // against the second.
    layout::PaintBounds const& bounds(RenderItemHandle handle) override { return m_painter.paint_bounds(handle).first; }
    void record_painted_item(RenderItemHandle handle) override { m_painter.record_painted_item(handle); }
    void draw_item(RenderItemHandle handle, float x, float y) override
    {
        m_painter.draw_render_item(m_target, x, y, m_clip, handle);
    }
    // Carries the pass and level of the table into the cell, so a table is walked once per pass
    // like another container and its cells keep the paint order of the surrounding stacking
    // context.
    void draw_children(RenderItemHandle handle, float x, float y) override
    {
        m_painter.draw_children(m_target, handle, x, y, m_clip, m_pass, m_z);
    }
    // Borders come through here apart from draw_item, so the visibility test that draw_render_item
    // makes has to be repeated for them.
    void draw_borders(RenderItemHandle handle, BoxRect const& box) override
    {
        if (invisible(m_painter.style_of(handle))) {
            return;
        }
        PaintRect snapped { box.x, box.y, box.width, box.height };
        m_painter.m_container.note_element(m_painter.item(handle).element);
        background::draw_element_borders(m_painter.m_view, m_painter.m_container, handle, m_target, snapped);
    }

private:
    Painter& m_painter;
    DrawingContext m_target;
    std::optional<BoxRect> const& m_clip;
    DrawPass m_pass;
    std::int32_t m_z;
};

// Turns z-index into a whole level. Fractions are cut toward zero (2.7 gives 2, -1.5 gives -1),
// values beyond the range are held at its ends, and NaN goes to the lowest level. Both the level
// index and draw_child use this function, so an item is found at the same level it was filed
// under.
std::int32_t draw_z_level(ComputedStyle const& style)
{
    float const value = css_length::CssLength::number_value(style.z_index);
    if (std::isnan(value)) {
        return std::numeric_limits<std::int32_t>::min();
    }
    // The work is done in double because float cannot hold 2147483647 exactly, and converting a
    // value outside the target range to an integer is undefined behaviour. The clamp therefore has
    // to come before the cast.
    double const truncated = std::trunc(static_cast<double>(value));
    return static_cast<std::int32_t>(std::clamp(truncated, -2147483648.0, 2147483647.0));
}

// One true condition is enough to make the box a layer. Sticky boxes belong here because
// draw_layered_item is where their offset is added. build_traits stores the answer in
// trait_layered, while draw_document and has_layered_ancestor ask the style directly.
bool is_layered(ComputedStyle const& style)
{
    return style.clip_path.kind != element::clip_none || style.position == element::position_sticky || style.opacity < 1
        || !style.transform.empty() || style.backface_visibility != 0 || !style.filter.empty()
        || !style.backdrop_filter.empty();
}

// Clips to the bounding rectangle of the path's coordinates, without corner radii: points (0,0),
// (10,0), (5,8) give a clip of 10 by 8 at the origin. A path without coordinates still pushes a
// rectangle, of zero size, so that the caller's pop_clip has its partner.
void DrawContainer::push_clip_path(DrawingContext context, element::ShapePath const& path)
{
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;
    // Coordinates are read as x, y pairs. Writing the test as k + 1 < size avoids an unsigned
    // underflow on an empty path and drops a last coordinate without a partner.
    for (std::size_t k = 0; k + 1 < path.coordinates.size(); k += 2) {
        float const x = path.coordinates[k];
        float const y = path.coordinates[k + 1];
        // The first point replaces the starting zeros; otherwise the origin would be drawn into
        // the rectangle of a path that lies away from it.
        x0 = k == 0 ? x : std::min(x0, x);
        y0 = k == 0 ? y : std::min(y0, y);
        x1 = k == 0 ? x : std::max(x1, x);
        y1 = k == 0 ? y : std::max(y1, y);
    }
    push_clip(context, { x0, y0, x1 - x0, y1 - y0 }, {});
}

// Maps the clip back through the inverse of the layer's transform and returns a whole-pixel
// rectangle around the result. With a scale of 2 and a clip of 100 by 50 at the origin, the padded
// range -1..101 by -1..51 becomes -0.5..50.5 by -0.5..25.5, which gives {-1, -1, 52, 27}. Without
// an answer the caller draws the layer's content with no clip to cull against, which costs time
// but loses nothing.
std::optional<BoxRect> clip_in_layer(element::Transform2D const& t, BoxRect const& clip)
{
    double const a = t.a;
    double const b = t.b;
    double const c = t.c;
    double const d = t.d;
    double const det = a * d - b * c;
    // A matrix that squashes the plane to a line or point has no usable inverse, and dividing by
    // its tiny determinant below would blow the corners up.
    if (!std::isfinite(det) || !(std::abs(det) > 1e-8)) {
        return std::nullopt;
    }
    // The clip grows by one unit on each side before mapping, so rounding does not cull content
    // that just touches its edge. The translation comes off here because the inverse below covers
    // the 2 by 2 part alone.
    double const x0 = static_cast<double>(clip.x) - 1 - t.e;
    double const y0 = static_cast<double>(clip.y) - 1 - t.f;
    double const x1 = static_cast<double>(clip.x) + clip.width + 1 - t.e;
    double const y1 = static_cast<double>(clip.y) + clip.height + 1 - t.f;
    double min_x = 0;
    double min_y = 0;
    double max_x = 0;
    double max_y = 0;
    double const corners[4][2] = { { x0, y0 }, { x0, y1 }, { x1, y0 }, { x1, y1 } };
    // Under rotation or skew the mapped clip is a parallelogram, so all four corners are needed to
    // find the rectangle that encloses it.
    for (std::size_t k = 0; k < 4; ++k) {
        double const x = (d * corners[k][0] - c * corners[k][1]) / det;
        double const y = (a * corners[k][1] - b * corners[k][0]) / det;
        min_x = k == 0 ? x : std::min(min_x, x);
        min_y = k == 0 ? y : std::min(min_y, y);
        max_x = k == 0 ? x : std::max(max_x, x);
        max_y = k == 0 ? y : std::max(max_y, y);
    }
    for (double const v : { min_x, min_y, max_x, max_y }) {
        // Below this limit the floored and ceiled edges, and their differences, are whole numbers
        // that float represents exactly, so the conversion at the end cannot shrink the rectangle.
        if (!std::isfinite(v) || std::abs(v) >= 1e6) {
            return std::nullopt;
        }
    }
    double const left = std::floor(min_x);
    double const top = std::floor(min_y);
    return BoxRect { static_cast<float>(left), static_cast<float>(top), static_cast<float>(std::ceil(max_x) - left),
        static_cast<float>(std::ceil(max_y) - top) };
}

// With a view cache, the paint view, the item bounds and the level tables come from the cache and
// can serve several painters. Without one the painter makes its own view and fills its own tables.
Painter::Painter(
    document::Document const& document, DrawContainer& container, PaintSettings& settings, PaintViewCache* views)
    : m_document(document)
    , m_container(container)
    , m_settings(settings)
    , m_own_view(views ? background::PaintDocument {} : make_paint_view(document, settings.device_pixel_ratio))
    , m_view(views ? views->view(document, settings.device_pixel_ratio) : m_own_view)
    , m_bounds(views ? views->bounds() : m_own_bounds)
    , m_levels(views ? views->levels(document) : m_own_levels)
{
    // OPTIMIZATION: the walk reads each item's traits from one table made per document
    // state (kept with the views) instead of its style at every pass.
    if (!m_levels.traits_built || m_levels.traits.size() != document.render.items.items.size()) {
        // The tables are indexed by arena slot, so a count that differs from the arena's also
        // forces a rebuild; otherwise a handle could index past their end.
        build_traits();
    }
}

namespace {

// The trait bits that follow from a style alone (`trait_pruned` for display none only).
std::uint32_t style_traits(ComputedStyle const& style)
{
    // Everything gathered here must follow from the style alone, because build_traits reuses the
    // result for other items that share the style record. Facts of the item or its element belong
    // in record_traits.
    std::uint32_t bits = 0;
    bits |= is_positioned(style) ? trait_positioned : 0;
    bits |= is_floating(style) ? trait_floating : 0;
    bits |= is_inline_level(style.display) ? trait_inline_level : 0;
    bits |= is_atomic_inline(style.display) ? trait_atomic : 0;
    bits |= style.position == element::position_fixed ? trait_fixed : 0;
    bits |= is_layered(style) ? trait_layered : 0;
    bits |= style.display == element::display_none ? trait_pruned : 0;
    // Overflow does not apply to plain inline boxes in CSS, so they get no clip around their
    // children even when the style asks for one.
    bits |= clips(style) && style.display != element::display_inline ? trait_clips_children : 0;
    bits |= invisible(style) ? trait_invisible : 0;
    // An image alone is enough for a marker, even with list style none. The image address counts
    // up to its first NUL byte, so one that starts with NUL is taken as absent.
    bits |= style.display == element::display_list_item
            && (style.list_style_type != element::list_none
                || !std::string_view(style.list_style_image).substr(0, style.list_style_image.find('\0')).empty())
        ? trait_marker
        : 0;
    return bits;
}

// The item's trait bits from its style's (`style_traits`), its record and its element's
// kind.
std::uint32_t record_traits(RenderItem const& record, std::uint32_t bits, std::uint8_t element_kind)
{
    // An item marked skip gets the same trait as display none, so the walk has a single bit to
    // test for both.
    bits |= record.skip ? trait_pruned : 0;
    bits |= record.kind == render_item::kind_text && record.children.empty() ? trait_leaf_text : 0;
    // Both bits must be present, hence the comparison with the combined mask: 128 and 4 make 132,
    // and an item with just the inline-level bit yields 4 and fails.
    bool const plain = (bits & (trait_leaf_text | trait_inline_level)) == (trait_leaf_text | trait_inline_level)
        && (element_kind == element::kind_text || element_kind == element::kind_space)
        && (bits & (trait_positioned | trait_floating | trait_layered | trait_atomic | trait_clips_children)) == 0;
    bits |= plain ? trait_plain_text : 0;
    // Records just that scroll state exists. The offsets change without the tables being rebuilt,
    // so draw_block_children reads them at draw time.
    bits |= record.scroll_state() ? trait_scrolls : 0;
    bits
        |= record.kind == kind_inline_context && record.inline_content && !record.inline_content->ellipsis_boxes.empty()
        ? trait_ellipsis
        : 0;
    return bits;
}

}

// Fills the per-slot tables in two stages. First each live item gets its own traits, its walk node
// and, for texts, its draw record. Then settle derives the bits that summarise subtrees, which
// needs the traits of the children to be complete. The items must stay unchanged afterwards, as
// the draw passes read these tables in place of the records.
void Painter::build_traits()
{
    RenderItemArena const& items = m_document.render.items;
    m_levels.traits.assign(items.items.size(), 0);
    m_levels.traits_built = true;
    // Zero means no text draw; a stored slot is the position in texts plus one.
    m_levels.text_slots.assign(items.items.size(), 0);
    // These lists are cleared together with the per-slot tables, since nodes and text draws hold
    // offsets into them and old offsets would point at the wrong entries.
    m_levels.texts.clear();
    m_levels.text_bytes.clear();
    m_levels.nodes.assign(items.items.size(), {});
    m_levels.children.clear();
    std::vector<std::uint8_t> taken(items.items.size(), 0);
    constexpr unsigned style_slot_bits = 12;
    // A table of 4096 entries with one style per entry. Two styles that fall on the same entry
    // replace each other, which costs a recomputation but cannot give wrong bits, as the stored
    // address is compared in full.
    std::vector<std::pair<ComputedStyle const*, std::uint32_t>> style_bits(
        std::size_t { 1 } << style_slot_bits, { nullptr, 0 });
    // Fills the tables for one arena slot. Dead slots keep their zeroed entries, and a slot
    // already taken is left alone, so the later sweep over the whole arena does not add its
    // children or text a second time.
    auto take = [&](std::uint32_t index) {
        RenderItem const& record = items.items[index];
        if (!record.live || taken[index]) {
            return;
        }
        taken[index] = 1;
        element::ElementRecord const& element = m_document.element(record.element);
        std::uint8_t const kind = element.kind;
        // OPTIMIZATION: styles are shared (the words of a text, elements served by the
        // style cache): their bits are made once per style record, by address.
        ComputedStyle const* const style = element.computed_style.get();
        auto const address = reinterpret_cast<std::uintptr_t>(style);
        // The multiplication spreads the address over the high bits and the shift by 64 - 12 = 52
        // keeps the top 12, giving an index from 0 to 4095. Using the low bits directly would
        // crowd the table, as allocations are aligned.
        auto& [known, known_bits] = style_bits[(address * 0x9E3779B97F4A7C15u) >> (64 - style_slot_bits)];
        if (known != style) {
            known = style;
            known_bits = style_traits(*style);
        }
        // The subtree bits are still missing at this point; settle adds them once the children's
        // entries are filled.
        m_levels.traits[index] = record_traits(record, known_bits, kind);
        // OPTIMIZATION: the walk reads an item's place, kind and children from one small
        // record, the children of one item side by side in one list.
        m_levels.nodes[index]
            = { record.content_x, record.content_y, static_cast<std::uint32_t>(m_levels.children.size()),
                  static_cast<std::uint32_t>(record.children.size()), record.element, record.kind, kind };
        // This has to follow the node's assignment, which stored the current size of the list as
        // the start of this item's children. Appending first would move that start past them.
        m_levels.children.insert(m_levels.children.end(), record.children.begin(), record.children.end());
        // OPTIMIZATION: texts, most of a page's items, draw from one dense table and one
        // buffer of their bytes instead of their item, element and parent style.
        if (kind == element::kind_text || kind == element::kind_space) {
            // text_draw_of appends the drawn bytes to the shared buffer and stores their offset
            // and length in the record it returns.
            m_levels.texts.push_back(text_draw_of(record, m_levels.text_bytes));
            // Taken after the push, so the first text gets slot 1 and zero stays free to mean that
            // there is none.
            m_levels.text_slots[index] = static_cast<std::uint32_t>(m_levels.texts.size());
        }
    };
    // In tree order from the root, a text's pieces after it, so that a walk reads the
    // tables front to back; then what the tree does not reach.
    std::vector<RenderItemHandle> order;
    // Set when the walk from the root meets a handle it has already taken or one outside the
    // arena. The simple reverse order below is then no longer certain to settle children before
    // parents.
    bool shared = false;
    if (m_document.render.root_item) {
        std::vector<RenderItemHandle> stack { *m_document.render.root_item };
        while (!stack.empty()) {
            RenderItemHandle const handle = stack.back();
            stack.pop_back();
            if (handle.index >= items.items.size() || taken[handle.index]) {
                shared = true;
                continue;
            }
            take(handle.index);
            // take leaves a dead item untaken, so the item and what lies below it stay out of the
            // order.
            if (!taken[handle.index]) {
                continue;
            }
            order.push_back(handle);
            RenderItem const& record = items.items[handle.index];
            // Pieces are listed in the text run. They get table entries here but are not pushed on
            // the stack, as they are drawn through their text item.
            if (record.text_run) {
                for (RenderItemHandle piece : record.text_run->pieces()) {
                    if (piece.index < items.items.size()) {
                        take(piece.index);
                    }
                }
            }
            // Pushed in reverse so that the first child is popped first: children A, B, C go on as
            // C, B, A and come off in tree order.
            stack.insert(stack.end(), record.children.rbegin(), record.children.rend());
        }
    }
    for (std::uint32_t index = 0; index < items.items.size(); ++index) {
        take(index);
    }
    // The quiet subtrees, bottom up.
    auto settle = [&](RenderItemHandle handle) {
        RenderItem const& record = item(handle);
        std::uint32_t& bits = m_levels.traits[handle.index];
        // These start out true, so an item without children counts as having quiet children in
        // both passes.
        bool children_floats_quiet = true;
        bool children_blocks_quiet = true;
        bool positioned_below = false;
        for (RenderItemHandle child : record.children) {
            std::uint32_t const below = m_levels.traits[child.index];
            // Combines the child's own bit with what the child has gathered from below, so the bit
            // climbs to every ancestor of a positioned item. build_level_index uses it to leave
            // out subtrees with nothing to index.
            positioned_below = positioned_below || (below & (trait_positioned | trait_positioned_below)) != 0;
            // A leaf text counts as quiet here whatever its other bits say, which matches
            // draw_block_children, where the Floats pass steps over leaf texts by that trait too.
            children_floats_quiet = children_floats_quiet && (below & (trait_floats_quiet | trait_leaf_text)) != 0;
            children_blocks_quiet = children_blocks_quiet && (below & trait_blocks_quiet) != 0;
        }
        // A box that pushes a clip calls the container even if nothing inside draws, and a table
        // is handed to the table painter, so neither can be passed over on the strength of its
        // children alone.
        bool const opens = (bits & trait_clips_children) == 0 && record.kind != kind_table;
        // As `draw_child` takes the item in each pass.
        bool floats_quiet = (bits & trait_floating) == 0;
        // A non-floating box that is positioned, layered or atomic is quiet whatever it holds,
        // because draw_child does not enter it in the Floats pass. For the rest the answer depends
        // on the children.
        if (floats_quiet && (bits & (trait_positioned | trait_layered | trait_atomic)) == 0) {
            floats_quiet = opens && children_floats_quiet;
        }
        // Stays false for an ordinary in-flow block, which draws its own box in the Blocks pass
        // even when it is empty.
        bool blocks_quiet = false;
        if ((bits & (trait_pruned | trait_leaf_text)) != 0) {
            blocks_quiet = true;
        } else if ((bits & trait_layered) != 0) {
            // A layered box draws in the Blocks pass just when it is a plain in-flow block, so one
            // of these three bits makes it quiet.
            blocks_quiet = (bits & (trait_positioned | trait_floating | trait_inline_level)) != 0;
        } else if ((bits & (trait_positioned | trait_floating | trait_atomic)) != 0) {
            blocks_quiet = true;
        } else if ((bits & trait_inline_level) != 0) {
            // An inline box that is not atomic draws nothing itself in the Blocks pass but may
            // contain blocks, so it is as quiet as its children.
            blocks_quiet = opens && children_blocks_quiet;
        }
        bits |= floats_quiet ? trait_floats_quiet : 0;
        bits |= blocks_quiet ? trait_blocks_quiet : 0;
        bits |= children_floats_quiet ? trait_children_floats_quiet : 0;
        bits |= children_blocks_quiet ? trait_children_blocks_quiet : 0;
        bits |= positioned_below ? trait_positioned_below : 0;
    };
    // A tree whose items each have one parent: children come after their parent in tree
    // order, so the reverse of that order settles every child first.
    if (!shared) {
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            settle(*it);
        }
        return;
    }
    // An item under two parents is settled under each, with a stack: (item, children seen).
    std::vector<std::pair<RenderItemHandle, bool>> stack { { *m_document.render.root_item, false } };
    // Each item comes off the stack twice. The first time it goes back marked as seen with its
    // children above it, and the second time, when those have been settled, it is settled itself.
    // The root handle exists here, as shared is set just while walking from it.
    while (!stack.empty()) {
        auto [handle, seen] = stack.back();
        stack.pop_back();
        if (!seen) {
            stack.push_back({ handle, true });
            for (RenderItemHandle child : item(handle).children) {
                stack.push_back({ child, false });
            }
            continue;
        }
        settle(handle);
    }
}

// Paints the whole document from the origin. A root that needs a layer goes entirely through
// draw_layered_item; otherwise its own box is drawn first and its stacking context on top, the
// same order draw_child uses for a positioned box.
void Painter::draw_document(DrawingContext target, std::optional<BoxRect> const& clip)
{
    if (!m_document.render.root_item) {
        return;
    }
    RenderItemHandle const root = *m_document.render.root_item;
    if (is_layered(style_of(root))) {
        draw_layered_item(target, 0, 0, clip, root);
        return;
    }
    draw_render_item(target, 0, 0, clip, root);
    draw_stacking_context(target, root, 0, 0, clip, true);
}

// Draws one item's own box and content but none of its children; the callers walk those separately
// so that each pass can interleave them. Later calls paint over earlier ones, so the order is
// background, then list marker, then replaced content or control face.
void Painter::draw_render_item(
    DrawingContext target, float x, float y, std::optional<BoxRect> const& clip, RenderItemHandle handle)
{
    WalkNode const& node = node_of(handle);
    ElementId const id = node.element;
    std::uint8_t const kind = node.element_kind;
    // Texts leave before the visibility test because they follow their parent's visibility, which
    // text_draw_of has already taken into account.
    if (kind == element::kind_text || kind == element::kind_space) {
        draw_text_item(target, x, y, clip, handle);
        return;
    }
    // The last comparison relies on the order of the element kinds: each kind numbered above
    // kind_space draws nothing.
    if (kind == element::kind_script || kind == element::kind_style || kind > element::kind_space) {
        return;
    }
    std::uint32_t const bits = traits_of(handle);
    // Stops only this item. The pass functions go on to its children, where a descendant with its
    // own visible style still draws.
    if ((bits & trait_invisible) != 0) {
        return;
    }
    m_container.note_element(id);
    // The frame goes down before the background, which is painted over it; the control face for
    // the same textarea follows further below.
    if (kind == element::kind_textarea) {
        BoxRect const box = border_box(item(handle), x, y);
        draw_textarea_frame(m_document, m_container, target, id, { box.x, box.y, box.width, box.height });
    }
    background::draw_background(m_view, m_container, id, target, x, y, paint_clip(clip), handle);
    // A fieldset with a legend gap has its border drawn in pieces around the legend and is
    // finished here. Without a gap it goes on as other elements do.
    if (kind == element::kind_fieldset) {
        if (std::optional<LegendGap> const gap = legend_gap(m_document, handle)) {
            draw_fieldset_border(target, x, y, handle, *gap);
            return;
        }
    }
    if ((bits & trait_marker) != 0) {
        draw_list_marker(target, x, y, handle);
    }
    if (kind == element::kind_image) {
        draw_replaced_content(target, x, y, clip, handle);
    } else if (kind == element::kind_svg) {
        // A range test over the control kinds, which depends on their staying next to each other
        // from kind_input to kind_textarea. Input elements also pass on where their spin child
        // sits.
        draw_svg_content(target, x, y, clip, handle);
    } else if (kind >= element::kind_input && kind <= element::kind_textarea) {
        BoxRect const box = border_box(item(handle), x, y);
        draw_control_face(m_document, m_container, target, id, { box.x, box.y, box.width, box.height },
            kind == element::kind_input ? spin_element(x, handle) : std::nullopt);
    } else if (kind == element::kind_meter) {
        BoxRect const box = border_box(item(handle), x, y);
        draw_meter(m_document, m_container, target, id, { box.x, box.y, box.width, box.height });
    }
}

// Gives the left edge and width of the input's spin child, with the edge in the same coordinates
// as x. With x 10, the input's content_x 5 and the child's content_x 80, the edge is 95.
std::optional<std::pair<float, float>> Painter::spin_element(float x, RenderItemHandle handle) const
{
    std::uint32_t tag = 0;
    // Tags are compared as ids from the document's own name table. If there is no table, or the
    // name is not in it, no child can match and the search is left out.
    if (!m_document.sheet_names || !m_document.sheet_names->find("bn-input-spin", tag)) {
        return std::nullopt;
    }
    RenderItem const& input = item(handle);
    for (RenderItemHandle child : input.children) {
        RenderItem const& record = item(child);
        if (m_document.element(record.element).tag == tag) {
            return std::pair<float, float> { x + input.content_x + record.content_x, record.content_width };
        }
    }
    return std::nullopt;
}

// Draws the complete border up to three times, each time under a clip that leaves the legend's
// stretch of the top border bare. Splitting the clip instead of the border keeps corners and
// dashes the same as in an unbroken border.
void Painter::draw_fieldset_border(
    DrawingContext target, float x, float y, RenderItemHandle handle, LegendGap const& gap)
{
    RenderItem const& record = item(handle);
    // Nothing is clipped or drawn when all four borders are thinner than the tolerance.
    if (!(record.borders[edge_left] >= render_item::tolerance || record.borders[edge_top] >= render_item::tolerance
            || record.borders[edge_right] >= render_item::tolerance
            || record.borders[edge_bottom] >= render_item::tolerance)) {
        return;
    }
    BoxRect const box = border_box(record, x, y);
    // The top edge moves down by the gap's shift and the height shrinks by the same amount, so the
    // bottom edge stays where it was before snapping.
    PaintRect const edges = background::snap_to_device_pixels(
        { box.x, box.y + gap.shift, box.width, box.height - gap.shift }, m_settings.device_pixel_ratio);
    float const top = record.borders[edge_top];
    float const right = edges.x + edges.width;
    float const bottom = edges.y + edges.height;
    // The pieces reach one unit beyond the border box so that snapped edges are not cut. For edges
    // {0, 8, 200, 100}, a top border of 2 and a legend from 20 to 80, they are {-1, 7, 21, 102},
    // {80, 7, 121, 102} and {20, 10, 60, 99}; all three end at 109.
    float const legend_x = x + gap.legend_left;
    float const legend_right = legend_x + gap.legend_width;
    // Left of the legend, right of it, and under it below the top border.
    PaintRect const pieces[3] = {
        { edges.x - 1, edges.y - 1, legend_x - (edges.x - 1), bottom - edges.y + 2 },
        { legend_right, edges.y - 1, right + 1 - legend_right, bottom - edges.y + 2 },
        { legend_x, edges.y + top, gap.legend_width, bottom + 1 - edges.y - top },
    };
    for (PaintRect const& piece : pieces) {
        // A legend that reaches an end of the border leaves a piece with no width, or even a
        // negative one. It is skipped before the push, so clips stay paired.
        if (piece.width < render_item::tolerance || piece.height < render_item::tolerance) {
            continue;
        }
        m_container.push_clip(target, piece, {});
        // A fresh copy for each piece, so each drawing starts from the same snapped rectangle.
        PaintRect drawn = edges;
        background::draw_element_borders(m_view, m_container, handle, target, drawn);
        m_container.pop_clip(target);
    }
}

void Painter::draw_svg_content(DrawingContext target, float x, float y, Clip const& clip, RenderItemHandle handle)
{
    // The element names of a document without its own name table cannot be read.
    if (!m_document.sheet_names) {
        return;
    }
    // The drawing is sized by the content box, unsnapped here, unlike the image box in
    // draw_replaced_content.
    RenderItem const& record = item(handle);
    PaintRect const box { x + record.content_x, y + record.content_y, record.content_width, record.content_height };
    SvgContainerAdapter container(m_container);
    el_svg::draw_svg_root(m_document, m_document.sheet_names->shared(), container, target,
        { m_settings.svg_group_caching, m_settings.picture_reuse_threshold }, m_settings.recording_pass != 0, box, clip,
        record.element);
}

void Painter::draw_replaced_content(DrawingContext target, float x, float y, Clip const& clip, RenderItemHandle handle)
{
    RenderItem const& record = item(handle);
    PaintRect const box = background::snap_to_device_pixels(
        { x + record.content_x, y + record.content_y, record.content_width, record.content_height },
        m_settings.device_pixel_ratio);
    // Leaves before the container is asked anything about the image, so an empty box or one
    // outside the clip costs no size or aspect query.
    if (box.width < render_item::tolerance || box.height < render_item::tolerance
        || !rect_intersects({ box.x, box.y, box.width, box.height }, clip, false)) {
        return;
    }
    element::ElementRecord const& element = m_document.element(record.element);
    // Stays empty when the element's replaced state is not an image source.
    std::string_view source;
    if (auto const* image = std::get_if<element::ImageSource>(&element.element_fields().replaced_state)) {
        source = image->source;
    }
    // Every question and the drawing itself name the address up to its first NUL byte.
    source = source.substr(0, source.find('\0'));
    std::string fit;
    std::string position;
    // The two properties are looked up by name in the document's table. When the table or the name
    // is missing, the text stays empty and place_replaced_image receives it like that.
    if (m_document.sheet_names) {
        string_id::StringIdTable& names = m_document.sheet_names->shared();
        std::uint32_t property = 0;
        if (names.find("object-fit", property)) {
            fit = m_document.raw_property_text(names, record.element, property);
        }
        if (names.find("object-position", property)) {
            position = m_document.raw_property_text(names, record.element, property);
        }
    }
    background::BackgroundLayerGeometry geometry;
    geometry.clip_box = box;
    // Padding and border are added around the snapped content box, so the border box agrees with
    // the clip box. A content edge at 100 with padding 4 and border 1 puts the border edge at 95.
    geometry.border_box = { box.x - record.paddings[edge_left] - record.borders[edge_left],
        box.y - record.paddings[edge_top] - record.borders[edge_top],
        box.width + record.paddings[edge_left] + record.paddings[edge_right] + record.borders[edge_left]
            + record.borders[edge_right],
        box.height + record.paddings[edge_top] + record.paddings[edge_bottom] + record.borders[edge_top]
            + record.borders[edge_bottom] };
    ComputedStyle const& style = *element.computed_style;
    background::BorderRadius const radii { style.border_top_left_radius_x, style.border_top_left_radius_y,
        style.border_top_right_radius_x, style.border_top_right_radius_y, style.border_bottom_right_radius_x,
        style.border_bottom_right_radius_y, style.border_bottom_left_radius_x, style.border_bottom_left_radius_y };
    // Corner radii given in percent refer to the border box, so they are resolved against its size
    // and not the content box's.
    geometry.radii = background::border_radii_to_px(radii, geometry.border_box.width, geometry.border_box.height);
    // The two questions are passed as callables, so the container is asked for the aspect mode or
    // the size just when the placement needs them.
    geometry.image_rect = place_replaced_image(
        box, fit, position, [&] { return m_container.get_image_aspect_mode(source); },
        [&] { return m_container.get_image_size(source, {}); });
    geometry.attachment = 0;
    geometry.repeat = 3;
    geometry.is_root = 0;
    m_container.draw_image(target, geometry, source, {});
}

// Works out the marker's rectangle in steps: a place inside the content box first, then the size
// of an image if there is one, then the move to the left for an outside marker. Each step adjusts
// what the one before left in r, so their order matters.
void Painter::draw_list_marker(DrawingContext target, float x, float y, RenderItemHandle handle)
{
    RenderItem const& record = item(handle);
    element::ElementRecord const& element = m_document.element(record.element);
    ComputedStyle const& style = *element.computed_style;
    std::string_view const image
        = std::string_view(style.list_style_image).substr(0, style.list_style_image.find('\0'));
    if (style.display != element::display_list_item || (style.list_style_type == element::list_none && image.empty())) {
        return;
    }
    PaintRect const content { x + record.content_x, y + record.content_y, record.content_width, record.content_height };
    bool const clipped = clips(style);
    // The item's overflow clip is pushed later, around its children, and does not cover the
    // marker. A clipping item therefore gets a clip of its own here, on the content box, and the
    // matching pop stands at the end.
    if (clipped) {
        background::BorderRadius const radii { style.border_top_left_radius_x, style.border_top_left_radius_y,
            style.border_top_right_radius_x, style.border_top_right_radius_y, style.border_bottom_right_radius_x,
            style.border_bottom_right_radius_y, style.border_bottom_left_radius_x, style.border_bottom_left_radius_y };
        PixelRadii inner = background::border_radii_to_px(radii,
            content.width + record.paddings[edge_left] + record.paddings[edge_right] + record.borders[edge_left]
                + record.borders[edge_right],
            content.height + record.paddings[edge_top] + record.paddings[edge_bottom] + record.borders[edge_top]
                + record.borders[edge_bottom]);
        // The clip lies inside both border and padding, so each corner radius shrinks by their
        // sum: radius 10 with border 2 and padding 5 leaves 3, and radius 4 would give -3 and
        // becomes 0.
        auto inset = [&](std::size_t edge) { return record.borders[edge] + record.paddings[edge]; };
        // The eight values pair a horizontal with a vertical radius for each corner, from top left
        // clockwise to bottom left, in the same order as the radii above.
        float const sides[8] = { inset(edge_left), inset(edge_top), inset(edge_right), inset(edge_top),
            inset(edge_right), inset(edge_bottom), inset(edge_left), inset(edge_bottom) };
        for (std::size_t k = 0; k < 8; ++k) {
            inner[k] -= sides[k];
            if (inner[k] < 0 && -inner[k] >= render_item::tolerance) {
                inner[k] = 0;
            }
        }
        m_container.push_clip(target, content, inner);
    }
    std::string_view const base
        = std::string_view(style.list_style_image_baseurl).substr(0, style.list_style_image_baseurl.find('\0'));
    ListMarker marker;
    marker.image = image;
    marker.base = base;
    // Without an image the size is taken as zero, which makes the image step below fall through
    // without asking the container.
    auto const [image_width, image_height]
        = image.empty() ? std::pair<float, float> { 0, 0 } : m_container.get_image_size(image, base);
    float const font_size = css_length::CssLength::number_value(style.font_size);
    float const side = font_size / 3;
    // Depends on the order of the list style values: those up to list_disclosure_closed are drawn
    // as shapes, the later ones count.
    bool const bullet = style.list_style_type <= element::list_disclosure_closed;
    PaintRect& r = marker.rect;
    r.x = content.x;
    r.width = side;
    marker.font = style.font;
    marker.style = style.list_style_type;
    marker.colour = style.color.color;
    if (bullet) {
        r.height = side;
        // Centres the bullet on the first line. With content at 100, a line height of 24 and a
        // side of 6, the top is 100 + 12 - 3 = 109.
        r.y = content.y + style.line_height_px / 2 - side / 2;
        marker.index = -1;
    } else {
        // Goes from the content box back to the item's top margin edge, from which the baseline is
        // counted, and then up by the font's ascent so the label shares the first line's baseline.
        // With content at 50, 10 of margin, border and padding, baseline 24 and ascent 12, the top
        // is 40 + 24 - 12 = 52.
        r.y = content.y - (record.margins[edge_top] + record.borders[edge_top] + record.paddings[edge_top])
            + layout::item_baseline(m_document, handle, false) - style.font_metrics.ascent;
        r.height = style.font_metrics.height;
        // The number is read from the element's list_index attribute, for HTML kinds; an element
        // without it counts as 0.
        std::optional<std::string_view> const ordinal = element::is_html_kind(element.kind)
            ? element::Element::get_attribute(m_document.elements, record.element, "list_index")
            : std::nullopt;
        marker.index = css::parse_leading_integer(ordinal.value_or("0")).value;
    }
    // An image takes over the rectangle when both its dimensions reach the tolerance; otherwise
    // the geometry of the bullet or label stands.
    if (std::fabs(image_width) >= render_item::tolerance && std::fabs(image_height) >= render_item::tolerance) {
        // An image that would hang below the item's content is moved up until its bottom meets the
        // content's bottom.
        if (r.y + image_height - (content.y + content.height) >= render_item::tolerance) {
            r.y = content.y + content.height - image_height;
        }
        // An image wider than the bullet is moved left so that its right edge stays where the
        // bullet's would be: with side 5 and width 12, it starts 7 before the content and ends 5
        // after it.
        if (image_width - side >= render_item::tolerance) {
            r.x = content.x - (image_width - side);
        }
        r.width = image_width;
        r.height = image_height;
    }
    bool const outside = style.list_style_position == 1;
    // An outside bullet moves a full font size to the left. At font size 18 the side is 6, so it
    // spans 18 to 12 units before the content.
    if (outside && bullet) {
        r.x -= font_size;
    } else if (outside && style.font != 0) {
        // The rectangle becomes one space wide and ends one space before the content. With a space
        // of 4 it runs from -8 to -4, and the label is later aligned to that right edge.
        float const space = m_container.text_width(" ", style.font, style.font_metrics);
        r.x -= 2 * space;
        r.width = space;
    } else if (outside) {
        r.width = 0;
    }
    m_container.note_element(record.element);
    if (bullet) {
        m_container.draw_list_marker(target, marker);
    } else {
        std::string const text = marker_text(style.list_style_type, marker.index);
        // A style without a text form is left for the container to draw from the marker's
        // rectangle, image and style. A counted label with no font draws nothing.
        if (text.empty()) {
            m_container.draw_list_marker(target, marker);
        } else if (style.font != 0) {
            std::string const label = text + ".";
            float const width = m_container.text_width(label, style.font, style.font_metrics);
            float const ratio = m_settings.device_pixel_ratio;
            // The label is as wide as its text and ends at the rectangle's right edge, so numbers
            // of different lengths line up on their full stops. Both edges are snapped, and the
            // width follows from them: right edge 96 and width 17 give 79 to 96 at ratio 1.
            float const right = snap(r.x + r.width, ratio);
            float const left = snap(r.x + r.width - width, ratio);
            float const top = snap(r.y, ratio);
            float const bottom = snap(r.y + r.height, ratio);
            m_container.draw_text(target, label, style.font, marker.colour, { left, top, right - left, bottom - top });
        }
    }
    if (clipped) {
        m_container.pop_clip(target);
    }
}

// Draws from the tables that build_traits made, without touching the element or its styles. The
// origin is the parent's, as the stored position is relative to it.
void Painter::draw_text_item(DrawingContext target, float x, float y, Clip const& clip, RenderItemHandle handle)
{
    std::uint32_t const slot = m_levels.text_slots[handle.index];
    // Every live text and white-space item has a text draw: the tables are made again when
    // the document or the arena changes.
    BASE_CHECK(slot != 0 && "a text draw");
    TextDraw const& text = m_levels.texts[slot - 1];
    // A broken text draws nothing itself. Its pieces carry positions relative to the same origin,
    // so x and y are passed on unchanged.
    if (text.state == TextDraw::draws_pieces) {
        for (RenderItemHandle piece : item(handle).text_run->pieces()) {
            draw_text_item(target, x, y, clip, piece);
        }
        return;
    }
    if (text.state == TextDraw::draws_nothing) {
        return;
    }
    float const ratio = m_settings.device_pixel_ratio;
    // The vertical position is snapped so that baselines fall on device pixels, while the
    // horizontal one stays fractional to keep the spacing that layout measured.
    BoxRect const box { x + text.x, snap(y + text.y, ratio), text.width, text.height };
    if (clip) {
        // Glyphs and shadows can reach outside the text's box, so it is widened before it is
        // tested against the clip: a height of 20 adds 10 on each side, a height of 6 adds the
        // minimum of 4, and the shadow reach comes on top.
        float const margin = std::max(box.height / 2, 4.0f) + text.shadow_ink;
        if (!rect_intersects(
                { box.x - margin, box.y - margin, box.width + 2 * margin, box.height + 2 * margin }, clip, false)) {
            return;
        }
    }
    m_container.note_element(text.element);
    // The container gets a view into the shared byte buffer, which holds until the tables are
    // built again.
    m_container.draw_text(target, std::string_view(m_levels.text_bytes).substr(text.text_offset, text.text_length),
        text.font, text.colour, { box.x, box.y, box.width, box.height });
}

namespace {

// The bytes a text item draws: its run's own text or the record's text to measure, up to the
// first NUL and the run's visible bytes.
std::string_view drawn_text(RenderItem const& record, element::ElementRecord const& element)
{
    std::string_view text = record.text_run && record.text_run->has_own_text() ? record.text_run->text()
                                                                               : element::text_to_measure(element);
    text = text.substr(0, text.find('\0'));
    // Cuts at a byte count that layout stored in the run. A count beyond the end of the text
    // leaves it whole.
    if (record.text_run && record.text_run->visible_bytes() != TextRun::all_bytes) {
        text = text.substr(0, record.text_run->visible_bytes());
    }
    return text;
}

// The reach of text shadows around a text's box.
float text_shadow_ink(ComputedStyle const& parent)
{
    // One distance for all four sides, taken from the shadow that reaches furthest. Offsets 3 and
    // -5 with spread 1 and blur 4 reach 5 + 1 + 8 = 14.
    float ink = 0;
    for (element::ShadowEntry const& shadow : parent.text_shadow) {
        ink = std::max(ink,
            std::max(std::fabs(css_length::CssLength::number_value(shadow.offset_x)),
                std::fabs(css_length::CssLength::number_value(shadow.offset_y)))
                + std::fabs(css_length::CssLength::number_value(shadow.spread))
                + 2 * std::fabs(css_length::CssLength::number_value(shadow.blur)));
    }
    return ink;
}

}

// Condenses a text into what draw_text_item needs. The early returns after the pieces test leave
// the state untouched, and draws_text is set at the very end, when all fields are filled.
TextDraw Painter::text_draw_of(RenderItem const& record, std::string& bytes) const
{
    TextDraw text;
    text.element = record.element;
    if (record.text_run && !record.text_run->pieces().empty()) {
        text.state = TextDraw::draws_pieces;
        return text;
    }
    element::ElementRecord const& element = m_document.element(record.element);
    // Font, colour, shadows and visibility are taken from the parent element, so a text without
    // one has nothing to be drawn with.
    if (!element.parent) {
        return text;
    }
    ComputedStyle const& parent = *m_document.element(*element.parent).computed_style;
    // White space is dropped unless the font metrics ask for spaces to be drawn, and a parent
    // without a font drops the text altogether.
    if (invisible(parent) || (element.kind == element::kind_space && !parent.font_metrics.draws_spaces)
        || parent.font == 0) {
        return text;
    }
    std::string_view const cut = drawn_text(record, element);
    if (cut.empty()) {
        return text;
    }
    text.x = record.content_x;
    text.y = record.content_y;
    text.width = record.content_width;
    text.height = record.content_height;
    text.shadow_ink = text_shadow_ink(parent);
    text.font = parent.font;
    text.colour = parent.color.color;
    // The offset must be read before the append, when the end of the buffer is where this text's
    // bytes will start.
    text.text_offset = static_cast<std::uint32_t>(bytes.size());
    text.text_length = static_cast<std::uint32_t>(cut.size());
    bytes.append(cut);
    text.state = TextDraw::draws_text;
    return text;
}

// Draws what is inside the item; the caller has drawn the item's own box already. Floats and
// atomic inlines pass false for with_positioned, because positioned boxes below them belong to the
// enclosing stacking context, whose Positioned pass reaches them through draw_children.
void Painter::draw_stacking_context(
    DrawingContext target, RenderItemHandle handle, float x, float y, Clip const& clip, bool with_positioned)
{
    RenderItem const& record = item(handle);
    if (pruned(record, style_of(handle))) {
        return;
    }
    std::vector<std::int32_t> levels;
    if (with_positioned) {
        for (RenderItemHandle entry : record.positioned_children()) {
            levels.push_back(draw_z_level(style_of(entry)));
        }
        // Each distinct level gets one pass, which draws all its items: levels 2, -1, 0, 2 become
        // -1, 0, 2. Without removing duplicates the items at 2 would be drawn twice.
        std::sort(levels.begin(), levels.end());
        levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    }
    draw_levels(target, handle, x, y, clip, levels);
}

// The counterpart of draw_stacking_context for layers. The levels come from the level index
// instead of the item's list of positioned children, since a box can be a layer without being
// positioned.
void Painter::draw_layer_content(
    DrawingContext target, RenderItemHandle handle, float x, float y, std::optional<BoxRect> const& clip)
{
    RenderItem const& record = item(handle);
    if (pruned(record, style_of(handle))) {
        return;
    }
    std::vector<std::int32_t> levels;
    collect_layer_levels(handle, levels);
    draw_levels(target, handle, x, y, clip, levels);
}

// Runs the paint order of one stacking context: negative levels, blocks, floats, inlines, then
// level 0 and up. The levels must be ascending and distinct. For -2, 0, 3 the order is -2, the
// three content passes, 0, 3.
void Painter::draw_levels(DrawingContext target, RenderItemHandle handle, float x, float y, Clip const& clip,
    std::vector<std::int32_t> const& levels)
{
    auto zero = std::lower_bound(levels.begin(), levels.end(), 0);
    for (auto it = levels.begin(); it != zero; ++it) {
        draw_children(target, handle, x, y, clip, DrawPass::Positioned, *it);
    }
    // The level argument has no effect in these three passes; it is read for the Positioned pass
    // alone.
    draw_children(target, handle, x, y, clip, DrawPass::Blocks, 0);
    draw_children(target, handle, x, y, clip, DrawPass::Floats, 0);
    draw_children(target, handle, x, y, clip, DrawPass::Inlines, 0);
    // Items with z-index auto and 0 share level 0, after the inline content; a layer draws
    // its levels from 0 up in the same run.
    for (auto it = zero; it != levels.end(); ++it) {
        draw_children(target, handle, x, y, clip, DrawPass::Positioned, *it);
    }
}

void Painter::collect_layer_levels(RenderItemHandle handle, std::vector<std::int32_t>& levels)
{
    // The level index holds, for the item, the level of every positioned item that its
    // children reach without entering a positioned or layered box: the levels its layer
    // draws, each once in ascending order.
    ensure_level_index();
    for (auto const& entry : m_levels.entries[handle.index]) {
        // Entries are sorted by level, so equal levels stand next to each other and comparing with
        // the last one added is enough.
        if (levels.empty() || levels.back() != entry.first) {
            levels.push_back(entry.first);
        }
    }
}

// Runs one pass over the children of an item. Tables go to the table painter, which calls back
// through TableSteps; other items go to draw_block_children. It and draw_child call each other
// down the tree, so a full paint is one such descent per pass and level.
void Painter::draw_children(
    DrawingContext target, RenderItemHandle handle, float x, float y, Clip const& clip, DrawPass pass, std::int32_t z)
{
    WalkNode const& node = node_of(handle);
    if (node.kind == kind_table) {
        if (m_settings.children_skipped_elements.contains(node.element)) {
            return;
        }
        if (pass == DrawPass::Positioned) {
            // A table with nothing at this level is left out before the table painter is started.
            auto const range = level_children(handle, z);
            if (range.first == range.second) {
                return;
            }
        }
        TableSteps steps(*this, target, clip, pass, z);
        render_table::draw_table(
            m_document, handle, { x, y, clip, m_settings.cull_by_clip != 0, pass == DrawPass::Blocks }, steps);
        return;
    }
    draw_block_children(target, handle, x, y, clip, pass, z);
    // Ellipsis boxes are text, so they are drawn in the Inlines pass, after the children and after
    // draw_block_children has popped its overflow clip.
    if (pass != DrawPass::Inlines || (traits_of(handle) & trait_ellipsis) == 0) {
        return;
    }
    ComputedStyle const& style = style_of(handle);
    if (style.font == 0 || invisible(style)) {
        return;
    }
    RenderItem const& again = item(handle);
    m_container.note_element(again.element);
    // The three bytes are the UTF-8 form of the horizontal ellipsis character. Each box is placed
    // relative to the content box, without the scroll offsets.
    for (EllipsisBox const& box : again.inline_content->ellipsis_boxes) {
        m_container.draw_text(target, "\xE2\x80\xA6", style.font, style.color.color,
            { x + again.content_x + box.x, y + again.content_y + box.y, box.width, box.height });
    }
}

void Painter::draw_block_children(
    DrawingContext target, RenderItemHandle handle, float x, float y, Clip const& clip, DrawPass pass, std::int32_t z)
{
    WalkNode const& node = node_of(handle);
    ElementId const id = node.element;
    // Leaves out the children alone; the element's own box is drawn by whoever called
    // draw_render_item for it.
    if (!m_settings.children_skipped_elements.empty() && m_settings.children_skipped_elements.contains(id)) {
        return;
    }
    // OPTIMIZATION: a level's pass visits only the children through which it reaches a
    // positioned item of that level, so that n distinct levels cost O(n log n); what is
    // skipped would draw nothing (at most an empty clip pair).
    std::pair<std::size_t, std::size_t> range { 0, node.child_count };
    if (pass == DrawPass::Positioned) {
        // In the Positioned pass the range counts entries of the level index, not children, so
        // each entry must be translated to its child in the loop.
        range = level_children(handle, z);
        if (range.first == range.second) {
            return;
        }
    }
    std::uint32_t const traits = traits_of(handle);
    float sx = 0;
    float sy = 0;
    // Scroll offsets change between layouts: read where they are kept.
    if ((traits & trait_scrolls) != 0) {
        RenderItem const& record = item(handle);
        if (record.scroll_state()) {
            sx = record.scroll_state()->offset_x;
            sy = record.scroll_state()->offset_y;
        }
    }
    // The children's origin is the content box moved back by the scroll offset. With y 10,
    // content_y 5 and an offset of 40 they start at -25, so scrolling down moves them up.
    float const cx = x + node.content_x - sx;
    float const cy = y + node.content_y - sy;
    // Remembered so that the pop at the end matches the push. The exempt element keeps its
    // children unclipped.
    bool const pushed = (traits & trait_clips_children) != 0
        && !(m_settings.clip_exempt_element && *m_settings.clip_exempt_element == id);
    if (pushed) {
        push_overflow_clip(target, handle, x, y);
    }
    // True just when a clip is present, which lets walk_child read the clip without testing it
    // again.
    bool const culling = clip && m_settings.cull_by_clip;
    // OPTIMIZATION: texts draw only in the inline pass, and one without pieces of its own
    // has nothing below it; the block and float passes step over every subtree in which
    // they would draw nothing, and over the whole list when that holds for every child.
    std::uint32_t const passed_over = pass == DrawPass::Blocks ? trait_blocks_quiet
        : pass == DrawPass::Floats                             ? trait_leaf_text | trait_floats_quiet
                                                               : 0;
    std::uint32_t const all_passed_over = pass == DrawPass::Blocks ? trait_children_blocks_quiet
        : pass == DrawPass::Floats                                 ? trait_children_floats_quiet
                                                                   : 0;
    if ((traits & all_passed_over) != 0) {
        // Empties the range but lets the function run on, so a clip that was pushed is still
        // popped.
        range.second = range.first;
    }
    // The arena does not change while the document is drawn.
    RenderItemHandle const* const children = m_levels.children.data() + node.first_child;
    // Without skipped elements or culling, `walk_child` asks only the pruned trait.
    bool const plain_walk = !culling && m_settings.skipped_elements.empty();
    for (std::size_t k = range.first; k < range.second; ++k) {
        // An entry's second value is the child's position among its siblings. Entries of one level
        // are sorted by that position, so items with equal z-index are painted in tree order.
        RenderItemHandle const child
            = pass == DrawPass::Positioned ? children[m_levels.entries[handle.index][k].second] : children[k];
        std::uint32_t const bits = traits_of(child);
        // The mask is zero in the Inlines and Positioned passes, so nothing is passed over there.
        if ((bits & passed_over) != 0) {
            continue;
        }
        if (plain_walk ? (bits & trait_pruned) != 0 : !walk_child(child, cx, cy, clip, culling)) {
            continue;
        }
        // OPTIMIZATION: a plain text goes straight to its drawing, as `draw_child` and
        // `draw_render_item` would take it there.
        if (pass == DrawPass::Inlines && (bits & trait_plain_text) != 0) {
            if (m_settings.paint_record) {
                record_painted_item(child);
            }
            draw_text_item(target, cx, cy, clip, child);
            continue;
        }
        draw_child(target, child, cx, cy, clip, pass, z);
    }
    if (pushed) {
        m_container.pop_clip(target);
    }
}

// Tells whether a child is to be visited. With culling set, the clip must hold a value, as it is
// read without a test.
bool Painter::walk_child(RenderItemHandle child, float cx, float cy, Clip const& clip, bool culling)
{
    if (!m_settings.skipped_elements.empty() && m_settings.skipped_elements.contains(item(child).element)) {
        return false;
    }
    if (culling) {
        layout::PaintBounds const& bounds = paint_bounds(child).second;
        // Unbounded items cannot be ruled out by a rectangle and are visited; empty ones have
        // nothing to show and are left out at once.
        if (!bounds.unbounded) {
            if (bounds.empty) {
                return false;
            }
            // The bounds are relative to the children's origin, so cx and cy are added first. The
            // comparisons are strict: against a clip from 0 to 100, a child starting at 100 is
            // still visited and one starting at 101 is not.
            if (clip->x > bounds.max_x + cx || bounds.min_x + cx > clip->x + clip->width || clip->y > bounds.max_y + cy
                || bounds.min_y + cy > clip->y + clip->height) {
                return false;
            }
        }
    }
    return (traits_of(child) & trait_pruned) == 0;
}

// Decides what one child means to the current pass: drawn now, walked through for what lies below
// it, or left to another pass. Each box has one pass in which its own content is painted, so a
// change in one case usually needs a matching change in the others and in settle, which predicts
// the Blocks and Floats cases.
void Painter::draw_child(
    DrawingContext target, RenderItemHandle child, float x, float y, Clip const& clip, DrawPass pass, std::int32_t z)
{
    std::uint32_t const bits = traits_of(child);
    bool const positioned = (bits & trait_positioned) != 0;
    bool const floating = (bits & trait_floating) != 0;
    bool const inline_level = (bits & trait_inline_level) != 0;
    bool const atomic = (bits & trait_atomic) != 0;
    bool const fixed = (bits & trait_fixed) != 0;
    // The level is worked out for positioned items alone; on others z-index has no effect here.
    bool const at_level = positioned && draw_z_level(style_of(child)) == z;
    // A layer is drawn whole in the one pass that fits its kind. In the other passes it is not
    // entered, since draw_layered_item runs all passes for its content itself.
    if ((bits & trait_layered) != 0) {
        bool draw = false;
        switch (pass) {
        case DrawPass::Blocks:
            draw = !positioned && !floating && !inline_level;
            break;
        case DrawPass::Floats:
            draw = floating && !positioned;
            break;
        case DrawPass::Inlines:
            draw = inline_level && !floating && !positioned;
            break;
        case DrawPass::Positioned:
            draw = at_level;
            break;
        }
        if (!draw) {
            return;
        }
        // A fixed layer starts from the viewport origin, and the clips of its ancestors are lifted
        // meanwhile. Inside another layer they stay, as the drawing belongs to that layer's group.
        if (pass == DrawPass::Positioned && fixed) {
            bool const direct = has_layered_ancestor(child);
            if (!direct) {
                m_container.suspend_clips(target);
            }
            draw_layered_item(target, 0, 0, clip, child);
            if (!direct) {
                m_container.resume_clips(target);
            }
            return;
        }
        draw_layered_item(target, x, y, clip, child);
        return;
    }
    auto draw = [&](float ox, float oy) {
        record_painted_item(child);
        draw_render_item(target, ox, oy, clip, child);
    };
    switch (pass) {
    case DrawPass::Blocks:
        // These boxes have passes of their own, and blocks inside them are drawn when those boxes
        // are, so the pass does not enter them.
        if (positioned || floating) {
            return;
        }
        if (!inline_level) {
            draw(x, y);
            draw_children(target, child, x, y, clip, pass, z);
        } else if (!atomic) {
            // A plain inline box draws in the Inlines pass, but a block nested in it belongs here,
            // so its children are still walked.
            draw_children(target, child, x, y, clip, pass, z);
        }
        return;
    case DrawPass::Floats:
        if (positioned) {
            return;
        }
        // A float is painted as a unit: its own box, then its blocks, floats and inlines before
        // the next float begins.
        if (floating) {
            draw(x, y);
            draw_stacking_context(target, child, x, y, clip, false);
        } else if (!atomic) {
            draw_children(target, child, x, y, clip, pass, z);
        }
        return;
    case DrawPass::Inlines:
        if (positioned || floating) {
            return;
        }
        if (inline_level) {
            draw(x, y);
            // An atomic inline is finished on the spot with all its passes, while a plain inline
            // box continues the same pass, so its text mixes with its siblings in tree order.
            if (atomic) {
                draw_stacking_context(target, child, x, y, clip, false);
            } else {
                draw_children(target, child, x, y, clip, pass, z);
            }
        } else {
            // The block's own box was painted in the Blocks pass; it is entered here for the
            // inline content it holds.
            draw_children(target, child, x, y, clip, pass, z);
        }
        return;
    case DrawPass::Positioned:
        // A box that is not positioned is a path to positioned items below it, floats and atomic
        // inlines included, because those left their positioned descendants to this pass.
        if (!positioned) {
            draw_children(target, child, x, y, clip, pass, z);
            return;
        }
        if (!at_level) {
            return;
        }
        // Positioned boxes run a full stacking context, levels of their own included, so what is
        // inside cannot mix with levels outside.
        if (!fixed) {
            draw(x, y);
            draw_stacking_context(target, child, x, y, clip, true);
            return;
        }
        {
            // A fixed box stands in viewport coordinates, above every ancestor clip unless
            // a layer holds it.
            bool const direct = has_layered_ancestor(child);
            if (!direct) {
                m_container.suspend_clips(target);
            }
            draw(0, 0);
            draw_stacking_context(target, child, 0, 0, clip, true);
            if (!direct) {
                m_container.resume_clips(target);
            }
        }
        return;
    }
}

// Clips children to the padding box, with the rounding of the border's inner edge. The caller must
// pop the clip after the children are drawn.
void Painter::push_overflow_clip(DrawingContext target, RenderItemHandle handle, float x, float y)
{
    RenderItem const& record = item(handle);
    ComputedStyle const& style = style_of(handle);
    PaintRect const padding_box { x + record.content_x - record.paddings[edge_left],
        y + record.content_y - record.paddings[edge_top],
        record.content_width + record.paddings[edge_left] + record.paddings[edge_right],
        record.content_height + record.paddings[edge_top] + record.paddings[edge_bottom] };
    background::BorderRadius const radii { style.border_top_left_radius_x, style.border_top_left_radius_y,
        style.border_top_right_radius_x, style.border_top_right_radius_y, style.border_bottom_right_radius_x,
        style.border_bottom_right_radius_y, style.border_bottom_left_radius_x, style.border_bottom_left_radius_y };
    // Radii are resolved against the border box, which is the padding box plus the borders, and
    // only then reduced to the inner edge.
    PixelRadii inner = background::border_radii_to_px(radii,
        padding_box.width + record.borders[edge_left] + record.borders[edge_right],
        padding_box.height + record.borders[edge_top] + record.borders[edge_bottom]);
    float const sides[8] = { record.borders[edge_left], record.borders[edge_top], record.borders[edge_right],
        record.borders[edge_top], record.borders[edge_right], record.borders[edge_bottom], record.borders[edge_left],
        record.borders[edge_bottom] };
    for (std::size_t k = 0; k < 8; ++k) {
        // The inner radius is the outer one less the border beside it: 10 with a border of 3
        // leaves 7, while 2 would give -1 and becomes a square corner.
        inner[k] -= sides[k];
        if (inner[k] < 0 && -inner[k] >= render_item::tolerance) {
            inner[k] = 0;
        }
    }
    m_container.note_element(record.element);
    m_container.push_clip(target, padding_box, inner);
}

// The record lists items in the order they are painted. Hidden ones are left out although the walk
// passes through them.
void Painter::record_painted_item(RenderItemHandle handle)
{
    if (m_settings.paint_record && !invisible(style_of(handle))) {
        m_settings.paint_record->push_back(handle);
    }
}

// Starts at the parent, so a layer of the item's own does not count. The climb ends at the root or
// at a parent that is no longer live.
bool Painter::has_layered_ancestor(RenderItemHandle handle) const
{
    RenderItemArena const& items = m_document.render.items;
    std::optional<RenderItemHandle> up = item(handle).parent;
    while (up && items.is_live(*up)) {
        if (is_layered(style_of(*up))) {
            return true;
        }
        up = item(*up).parent;
    }
    return false;
}

// Draws an item and its content as one group. The nesting is group, then clip path, then backdrop,
// box and content, and it is undone in the reverse order. Rectangles are in the coordinates of the
// shifted origin (ox, oy), which content drawing uses as well.
void Painter::draw_layered_item(
    DrawingContext target, float x, float y, std::optional<BoxRect> const& clip, RenderItemHandle handle)
{
    // The sticky offset moves the origin itself, so the box, its children and the group rectangle
    // all shift together.
    layout::StickyOffset const shift = layout::sticky_offset(m_document, handle);
    float const ox = x + shift.dx;
    float const oy = y + shift.dy;
    RenderItem const& record = item(handle);
    ElementId const id = record.element;
    ComputedStyle const& style = style_of(handle);
    BoxRect const box = border_box(record, ox, oy);
    DrawGroup group { id, style.opacity, {}, box, static_cast<std::uint8_t>(style.backface_visibility != 0 ? 1 : 0),
        0 };
    // OPTIMIZATION: the widening walks the layer's whole subtree; it is kept for the next
    // paint of the same document state from the same rectangle and origin.
    auto const same = [](BoxRect const& a, BoxRect const& b) { return std::memcmp(&a, &b, sizeof(BoxRect)) == 0; };
    // Rectangles and origins are compared byte by byte, so a NaN matches itself and the kept
    // result is still found. A zero of the other sign merely costs a recomputation.
    auto const kept = m_levels.layer_rects.find(handle.index);
    if (kept != m_levels.layer_rects.end() && same(kept->second.from, group.rect)
        && std::memcmp(&kept->second.x, &ox, sizeof ox) == 0 && std::memcmp(&kept->second.y, &oy, sizeof oy) == 0) {
        group.rect = kept->second.widened;
    } else {
        // The starting rectangle is saved first, because the call below widens group.rect in place
        // and the saved one is the key for the next paint.
        BoxRect const from = group.rect;
        layout::extend_content_bounds(m_document, handle, group.rect, ox, oy);
        m_levels.layer_rects[handle.index] = { from, ox, oy, group.rect };
    }
    // Opacity is applied to the group as a whole, so its rectangle has to take in what the painted
    // bounds show beyond it. A rectangle from 0 to 100 with bounds from -10 to 120 becomes one at
    // -10 with width 130.
    if (style.opacity < 1) {
        layout::PaintBounds const& bounds = paint_bounds(handle).first;
        if (!bounds.empty && !bounds.unbounded) {
            float const left = std::min(group.rect.x, bounds.min_x + ox);
            float const top = std::min(group.rect.y, bounds.min_y + oy);
            float const right = std::max(group.rect.x + group.rect.width, bounds.max_x + ox);
            float const bottom = std::max(group.rect.y + group.rect.height, bounds.max_y + oy);
            group.rect = { left, top, right - left, bottom - top };
            group.widened = 1;
        }
    }
    if (!style.transform.empty()) {
        // Uses the border box and not the widened rectangle, because transform origins and
        // percentages refer to the element's own box.
        group.transform = element::element_transform_matrix(style, { box.x, box.y, box.width, box.height });
    }
    // Local copies whose addresses are handed to the container below, so they must live until the
    // group is finished.
    std::vector<element::FilterEntry> const filters = style.filter;
    std::vector<element::FilterEntry> const backdrop = style.backdrop_filter;
    // The exempt element is drawn without its filters and backdrop, while its opacity, transform
    // and clip path still apply.
    bool const exempt = m_settings.effects_exempt_element && *m_settings.effects_exempt_element == id;
    bool const direct = filters.empty() || exempt;
    if (!direct) {
        // Filters such as blur paint beyond their input, so the rectangle grows on each side: an
        // outset of 5 adds 10 to the width and the height.
        float const outset = layout::filter_outset(filters);
        group.rect = { group.rect.x - outset, group.rect.y - outset, group.rect.width + 2 * outset,
            group.rect.height + 2 * outset };
    }
    m_container.note_element(id);
    m_container.begin_group(target, group);
    // Pushed after the group begins and popped before it ends, so the clip belongs to the group.
    // The shape is resolved against the border box.
    bool const clip_path = style.clip_path.kind != element::clip_none;
    if (clip_path) {
        m_container.push_clip_path(
            target, element::clip_shape_to_path(style.clip_path, { box.x, box.y, box.width, box.height }));
    }
    element::Transform2D const& t = group.transform;
    bool const identity = t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.e == 0 && t.f == 0;
    // Under a transform the clip is mapped into the layer, where filters (which pull in
    // content from outside) and backdrops allow it.
    std::optional<BoxRect> content_clip = identity ? clip : std::nullopt;
    if (!identity && filters.empty() && backdrop.empty() && clip && m_settings.cull_through_transforms
        && m_settings.cull_by_clip) {
        content_clip = clip_in_layer(t, *clip);
    }
    // The item is recorded here because draw_child returns from its layered branch before reaching
    // its own recording.
    record_painted_item(handle);
    // The backdrop goes down before the item's background so that it lies behind everything the
    // item draws. Hidden items get none.
    if (!backdrop.empty() && !exempt && !invisible(style)) {
        background::BorderRadius const radii { style.border_top_left_radius_x, style.border_top_left_radius_y,
            style.border_top_right_radius_x, style.border_top_right_radius_y, style.border_bottom_right_radius_x,
            style.border_bottom_right_radius_y, style.border_bottom_left_radius_x, style.border_bottom_left_radius_y };
        m_container.draw_backdrop(
            target, { id, &backdrop, box, box, background::border_radii_to_px(radii, box.width, box.height) });
    }
    if (direct) {
        draw_render_item(target, ox, oy, content_clip, handle);
        draw_layer_content(target, handle, ox, oy, content_clip);
    } else {
        layout::PaintBounds const bounds = paint_bounds(handle).first;
        // Where the painted bounds are empty or unlimited there is no usable rectangle, so the
        // border box stands in for the content's extent.
        BoxRect const content = !bounds.empty && !bounds.unbounded
            ? BoxRect { bounds.min_x + ox, bounds.min_y + oy, bounds.max_x - bounds.min_x, bounds.max_y - bounds.min_y }
            : box;
        // The content is drawn into the context the container supplies, with no clip to cull by,
        // since a filter can bring content from outside the clip into view.
        m_container.draw_filtered(target, { id, &filters, content, box, {} }, [&](DrawingContext inner) {
            draw_render_item(inner, ox, oy, std::nullopt, handle);
            draw_layer_content(inner, handle, ox, oy, std::nullopt);
        });
    }
    // Descendants have noted their own elements in the meantime, so the layer's element is noted
    // again before its clip and group are closed.
    m_container.note_element(id);
    if (clip_path) {
        m_container.pop_clip(target);
    }
    m_container.end_group(target);
}

std::pair<layout::PaintBounds, layout::PaintBounds> const& Painter::paint_bounds(RenderItemHandle handle)
{
    return m_bounds.of(m_document, handle);
}

// Builds the index on first use, so a paint that asks for no levels does not pay for it. Without a
// root the entries stay empty and each lookup finds nothing.
void Painter::ensure_level_index()
{
    if (m_levels.entries.size() != m_document.render.items.items.size() || m_levels.built == false) {
        // All slots must exist before the recursion starts, as it writes an item's entries by slot
        // and reads those of its children.
        m_levels.entries.assign(m_document.render.items.items.size(), {});
        m_levels.built = true;
        if (m_document.render.root_item) {
            build_level_index(*m_document.render.root_item);
        }
    }
}

// Returns the half-open range of entries at level z, with equal ends when there are none. For
// entries (-1,2), (0,0), (0,3), (2,1) and z 0 the range is 1 to 3.
std::pair<std::size_t, std::size_t> Painter::level_children(RenderItemHandle handle, std::int32_t z)
{
    ensure_level_index();
    auto const& entries = m_levels.entries[handle.index];
    // Position 0 is the smallest possible, so the search lands on the first entry of the level.
    auto const first
        = std::lower_bound(entries.begin(), entries.end(), std::pair<std::int32_t, std::uint32_t> { z, 0 });
    auto last = first;
    while (last != entries.end() && last->first == z) {
        ++last;
    }
    return { static_cast<std::size_t>(first - entries.begin()), static_cast<std::size_t>(last - entries.begin()) };
}

// Lists, for one item, pairs of a level and the child through which it is reached. If child 0 is
// positioned at 2 and child 1 is a plain block holding two items at 0, the entries are (0,1) and
// (2,0). Children are indexed before their parent reads them.
void Painter::build_level_index(RenderItemHandle handle)
{
    std::vector<std::pair<std::int32_t, std::uint32_t>> entries;
    std::size_t const count = item(handle).children.size();
    for (std::size_t k = 0; k < count; ++k) {
        RenderItemHandle const child = item(handle).children[k];
        std::uint32_t const bits = traits_of(child);
        auto const position = static_cast<std::uint32_t>(k);
        // OPTIMIZATION: a subtree without positioned items has no entries.
        if ((bits & trait_positioned_below) != 0) {
            // Its own stacking context gets its own index when it is positioned. Bounded
            // by the render tree's depth of 640 items.
            build_level_index(child);
        }
        // A positioned child counts with its own level alone; the levels inside it belong to its
        // stacking context and are drawn from there.
        if ((bits & trait_positioned) != 0) {
            entries.emplace_back(draw_z_level(style_of(child)), position);
            continue;
        }
        // What lies inside a layer is drawn by the layer through collect_layer_levels, so its
        // levels do not rise to this item. They were still indexed by the recursion above.
        if ((bits & trait_layered) != 0) {
            continue;
        }
        auto const& below = m_levels.entries[child.index];
        for (std::size_t j = 0; j < below.size(); ++j) {
            // Levels below a child are sorted, so comparing with the previous one lets each level
            // through once. A second entry for the same child would make the level's pass walk it
            // twice and paint its items twice.
            if (j == 0 || below[j].first != below[j - 1].first) {
                entries.emplace_back(below[j].first, position);
            }
        }
    }
    // Sorting by level and then by position gives level_children an order it can search and keeps
    // siblings of one level in tree order.
    std::sort(entries.begin(), entries.end());
    m_levels.entries[handle.index] = std::move(entries);
}

}
