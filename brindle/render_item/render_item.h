#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/arena_optional.h"
#include "base/check.h"
#include "base/heap_optional.h"
#include "brindle/css_length/css_length.h"
#include "brindle/element/computed_values.h"
#include "brindle/element/element_record.h"
#include "brindle/render_item/compact_list.h"

namespace brindle::render_item {

using element::ElementId;
using element::RenderItemHandle;

// What a render item stands for; chosen by its creator from the element's display.
enum RenderItemKind : std::uint8_t {
    kind_block = 1,
    // A block container whose in-flow children are block-level boxes.
    kind_block_container = 2,
    // A block container whose content is an inline formatting context.
    kind_inline_context = 3,
    kind_inline = 4,
    // Text of display inline-text, and the pieces a split run is cut into.
    kind_text = 5,
    // img, canvas and svg, whatever their display.
    kind_replaced = 6,
    kind_table = 7,
    // Columns, column groups and row groups.
    kind_table_group = 8,
    kind_table_row = 9,
    kind_flex = 10,
    kind_grid = 11,
};

struct BoxRect {
    float x { 0 };
    float y { 0 };
    float width { 0 };
    float height { 0 };

    bool operator==(BoxRect const&) const = default;
};

// Edge quadruples are ordered left, right, top, bottom.
using Edges = std::array<float, 4>;
enum EdgeIndex : std::size_t { edge_left = 0, edge_right = 1, edge_top = 2, edge_bottom = 3 };

// Geometry compares with this tolerance: values closer than it are equal.
constexpr float tolerance = 0.0001f;
constexpr bool clearly_greater(float a, float b) { return a > b && a - b >= tolerance; }
constexpr bool clearly_less(float a, float b) { return clearly_greater(b, a); }
constexpr bool about_equal(float a, float b) { return a - b < tolerance && b - a < tolerance; }
constexpr bool negligible(float a) { return a < tolerance && a > -tolerance; }

enum SizeKind : std::uint8_t { size_fixed = 0, size_percent = 1, size_auto = 2, size_none = 3 };

struct SizeConstraint {
    float value { 0 };
    std::uint8_t kind { size_auto };

    bool operator==(SizeConstraint const&) const = default;
};

// `LayoutConstraints::flags` bits.
constexpr std::uint32_t fixed_width = 1;
constexpr std::uint32_t fixed_height = 2;
constexpr std::uint32_t size_to_content = 4;
constexpr std::uint32_t ignore_width_limits = 8;

// The space a containing block offers, or an item's own resolved sizes.
struct LayoutConstraints {
    std::uint32_t depth { 0 };
    std::uint32_t flags { 0 };
    SizeConstraint width { 0, size_auto };
    SizeConstraint content_width { 0, size_auto };
    SizeConstraint min_width { 0, size_none };
    SizeConstraint max_width { 0, size_none };
    SizeConstraint height { 0, size_auto };
    SizeConstraint min_height { 0, size_none };
    SizeConstraint max_height { 0, size_none };

    bool operator==(LayoutConstraints const&) const = default;
    // Equal depth and flags, equal kinds, values within the tolerance (all seven pairs).
    bool cache_equal(LayoutConstraints const& other) const;
};

// The inputs and results of one cached layout.
struct LayoutCacheSlot {
    LayoutConstraints constraints;
    std::array<float, 2> result {};
    float outer_height { 0 };
    std::uint8_t flag { 0 };
    std::uint8_t valid { 0 };

    // Valid, the same pass flag, and cache-equal constraints.
    bool matches(LayoutConstraints const& other, std::uint8_t pass_flag) const
    {
        return valid == 1 && flag == pass_flag && constraints.cache_equal(other);
    }
};

// `LineBoxItem::kind`.
enum LineItemKind : std::uint8_t { line_box_item = 0, line_start = 1, line_resume = 2, line_end = 3 };

// `LineBoxItem::traits`: a forced break, one that also clears floats, a space that
// collapses.
enum LineTrait : std::uint8_t { line_trait_break = 1, line_trait_clears = 2, line_trait_collapsible_space = 4 };

// One entry of a line box: a placed item, or an edge of an inline box.
struct LineBoxItem {
    float x { 0 };
    float y { 0 };
    float width { 0 };
    float height { 0 };
    RenderItemHandle item;
    float min_width { 0 };
    // For an inline box aligned top or bottom: the extent of the items inside it.
    float extent_top { 0 };
    float extent_bottom { 0 };
    std::uint8_t kind { line_box_item };
    // 1 when the item's advance is its margin-box width.
    std::uint8_t measured_text { 0 };
    // For a placed item, what its element is (`LineTrait` bits), noted when it is added to
    // its line: the next items ask it of the last one.
    std::uint8_t traits { 0 };
};

// One line of an inline formatting context; `top`, `left` and `right` are relative to the
// block's content box.
// OPTIMIZATION: the items come from the document's list arena (a page has a list per line),
// which layout's new lines take them from and the document's release drops at once.
struct LineBox {
    CompactList<LineBoxItem> items;
    float top { 0 };
    float left { 0 };
    float right { 0 };
    float height { 0 };
    // The advances of the items placed so far.
    float width { 0 };
    // Set when the line is finished: the sum of the advances and the widest item.
    float content_width { 0 };
    float widest_item { 0 };
    float below_baseline { 0 };
    css_length::CssLength line_height;
    float line_height_px { 0 };
    css_length::FontMetrics font_metrics;
    std::uint32_t text_align { 4 };
    std::uint8_t rtl { 0 };
    // 1 while every item added is a placed text: no inline box's edge, no atomic box.
    std::uint8_t only_text { 1 };
    // What the road for words summed of its items as it placed them, for the finish of a
    // line of its items alone (`plain_count` equals the item count only while no other road
    // added one): the items' parent, top edges and margin-box heights when they all share
    // them (`plain_uniform`), and with and without the last item, which a finish may drop,
    // the sum of their advances, the widest and whether one starts right to left.
    std::uint32_t plain_count { 0 };
    ElementId plain_parent { 0 };
    float plain_edges_top { 0 };
    float plain_height { 0 };
    float plain_width { 0 };
    float plain_width_before_last { 0 };
    float plain_widest { 0 };
    float plain_widest_before_last { 0 };
    std::uint8_t plain_uniform { 1 };
    std::uint8_t plain_rtl { 0 };
    std::uint8_t plain_rtl_before_last { 0 };
};

struct EllipsisBox {
    float x { 0 };
    float y { 0 };
    float width { 0 };
    float height { 0 };
};

// The inline layout of one block container with inline content.
struct InlineContent {
    std::vector<RenderItemHandle> split_runs;
    std::vector<LineBox> lines;
    std::vector<EllipsisBox> ellipsis_boxes;
    float preferred_width { 0 };
    float min_width { 0 };
    // What must fit on the current line together with the entry being placed.
    float tail_width { 0 };
    float valign_shift { 0 };
    std::uint8_t ellipsis_active { 0 };
};

// What a text item holds out of line: the pieces and own text of a split run, and the
// bytes to draw.
struct TextRunParts {
    // The pieces a split run is cut into, in order; each entry holds one reference.
    std::vector<RenderItemHandle> pieces;
    // A piece's own text, read while `has_own_text` is 1.
    std::string text;
    // How many bytes of the text are drawn; `all_bytes` draws them all.
    std::uint32_t visible_bytes { all_bytes };
    std::uint8_t has_own_text { 0 };
    static constexpr std::uint32_t all_bytes = 4294967295u;
};

// The parts of every run that holds none of its own: read, never written.
// NOTE: not `constinit`, as clang's string is not constant-initialised; nothing makes a run
// before `main`.
inline TextRunParts const plain_text_parts {};

// The text payload of a text item: a pointer to its parts, which only a run that is split,
// its pieces and a run cut by an ellipsis own.
// OPTIMIZATION: a page has a text item per word; a run without parts of its own points at
// `plain_text_parts`, so that its readers load the same fields without a test.
class TextRun {
public:
    static constexpr std::uint32_t all_bytes = TextRunParts::all_bytes;

    // A run without parts of its own.
    TextRun() = default;
    TextRun(TextRun const& other)
        : m_parts(other.owns_parts() ? new TextRunParts(*other.m_parts) : other.m_parts)
    {
    }
    // The run moved from keeps no parts.
    TextRun(TextRun&& other) noexcept
        : m_parts(other.m_parts)
    {
        other.m_parts = other.m_parts ? &plain_text_parts : nullptr;
    }
    TextRun& operator=(TextRun const& other)
    {
        if (this != &other) {
            TextRun copy(other);
            swap(copy);
        }
        return *this;
    }
    TextRun& operator=(TextRun&& other) noexcept
    {
        if (this != &other) {
            drop_parts();
            m_parts = other.m_parts;
            other.m_parts = other.m_parts ? &plain_text_parts : nullptr;
        }
        return *this;
    }
    ~TextRun() { drop_parts(); }

    // How many bytes of the text are drawn; `all_bytes` draws them all.
    std::uint32_t visible_bytes() const { return m_parts->visible_bytes; }
    // Sets them; any other count than `all_bytes` makes the parts.
    void set_visible_bytes(std::uint32_t bytes)
    {
        if (bytes != m_parts->visible_bytes) {
            edit_parts().visible_bytes = bytes;
        }
    }
    // Whether the run reads its own `text()` instead of its element's.
    bool has_own_text() const { return m_parts->has_own_text != 0; }
    // Marks the run as one with its own text; makes the parts.
    void set_has_own_text() { edit_parts().has_own_text = 1; }
    // Whether the run holds parts of its own, which destroying it frees.
    bool owns_parts() const { return m_parts != nullptr && m_parts != &plain_text_parts; }

    // The pieces, empty while the run has no parts.
    std::vector<RenderItemHandle> const& pieces() const { return m_parts->pieces; }
    bool has_pieces() const { return !m_parts->pieces.empty(); }
    // The pieces to change; the parts are made on first use.
    std::vector<RenderItemHandle>& edit_pieces() { return edit_parts().pieces; }
    // The own text, empty while the run has no parts.
    std::string const& text() const { return m_parts->text; }
    TextRunParts& edit_parts()
    {
        if (!owns_parts()) {
            m_parts = new TextRunParts();
        }
        return *const_cast<TextRunParts*>(m_parts);
    }

private:
    friend class TextRunSlot;
    // The run of an empty slot.
    explicit TextRun(std::nullptr_t)
        : m_parts(nullptr)
    {
    }
    void swap(TextRun& other) noexcept { std::swap(m_parts, other.m_parts); }
    // Frees owned parts and leaves the run without any.
    void drop_parts() noexcept
    {
        if (owns_parts()) {
            delete m_parts;
            m_parts = &plain_text_parts;
        }
    }
    // Null while the `TextRunSlot` holding the run is empty; otherwise owned parts (made with
    // `new`) or `plain_text_parts`.
    TextRunParts const* m_parts { &plain_text_parts };
};

// A text item's run, or none: the operations of `std::optional<TextRun>` that items use,
// with the same meaning, in the size of one pointer.
// OPTIMIZATION: an empty slot is a run whose parts pointer is null, not 8 more bytes of
// every item; a page has an item per word.
class TextRunSlot {
public:
    bool has_value() const { return m_run.m_parts != nullptr; }
    explicit operator bool() const { return has_value(); }
    // The run; an empty slot is a broken invariant, as for `std::optional`.
    TextRun& operator*() { return m_run; }
    TextRun const& operator*() const { return m_run; }
    TextRun* operator->() { return &m_run; }
    TextRun const* operator->() const { return &m_run; }
    TextRunSlot() = default;
    // A set slot holding a new run, as `emplace` on an empty slot leaves it.
    explicit TextRunSlot(std::in_place_t)
        : m_run()
    {
    }
    // A new run in place of any held one.
    TextRun& emplace()
    {
        m_run.drop_parts();
        m_run.m_parts = &plain_text_parts;
        return m_run;
    }
    // Empties the slot; what the run held is freed.
    void reset()
    {
        m_run.drop_parts();
        m_run.m_parts = nullptr;
    }
    // Whether the held run owns parts (false for an empty slot).
    bool owns_parts() const { return m_run.owns_parts(); }

private:
    TextRun m_run { nullptr };
};
static_assert(sizeof(TextRunSlot) == 8);

// One in-flow child of a flex container with its flex factors and outer main sizes.
struct FlexItem {
    RenderItemHandle item;
    float base_size { 0 };
    float min_size { 0 };
    // The hypothetical main size; the target main size while lengths are resolved.
    float main_size { 0 };
    // flex-grow and flex-shrink times 1000.
    std::int32_t grow { 0 };
    std::int32_t shrink { 0 };
    float scaled_shrink { 0 };
    std::int32_t order { 0 };
    std::int32_t source_index { 0 };
    std::uint32_t align { 0 };
    float max_size { 0 };
    std::uint8_t has_no_max { 1 };
    // The share an auto main margin receives, and 1 when that margin is not auto.
    float auto_margin_main_start { 0 };
    std::uint8_t main_start_not_auto { 1 };
    float auto_margin_main_end { 0 };
    std::uint8_t main_end_not_auto { 1 };
    // 0 none, 1 inflexible, 2 clamped to its minimum, 3 to its maximum.
    std::uint8_t violation { 0 };
    std::uint8_t row { 0 };
    std::uint8_t frozen { 0 };
    std::uint8_t auto_margin_cross_start { 0 };
    std::uint8_t auto_margin_cross_end { 0 };
};

// Baseline kinds of a flex line: none, measured down from its cross start, or up from its
// cross end.
enum BaselineKind : std::uint8_t { baseline_none = 0, baseline_top = 1, baseline_bottom = 2 };

struct FlexLine {
    std::vector<FlexItem> items;
    float first_baseline { 0 };
    std::uint8_t first_baseline_kind { baseline_none };
    float last_baseline { 0 };
    std::uint8_t last_baseline_kind { baseline_none };
    float cross_start { 0 };
    float main_size { 0 };
    float cross_size { 0 };
    float base_size_sum { 0 };
    std::uint32_t auto_margin_main_start_count { 0 };
    std::uint32_t auto_margin_main_end_count { 0 };
    float main_gap { 0 };
    std::uint8_t reverse_main { 0 };
    std::uint8_t reverse_cross { 0 };
};

// The scroll state of a scroll container.
struct ScrollState {
    // The padding box, in the parent's content coordinates.
    BoxRect port;
    // What scrolls: the children's extent plus the paddings.
    float content_width { 0 };
    float content_height { 0 };
    // Set by scrolling; clamped to the range by every measurement.
    float offset_x { 0 };
    float offset_y { 0 };
};

// One slot of a table grid: a cell starts here (`has_item`), or the slot is covered by
// another cell's span, reserved for a row span from above, or fills a short row.
struct TableCell {
    // Holds one reference when `has_item` is 1.
    RenderItemHandle item;
    std::int32_t colspan { 1 };
    std::int32_t rowspan { 1 };
    float min_width { 0 };
    float max_width { 0 };
    // The cell's border widths when the grid was built, for collapsed borders.
    Edges borders {};
    std::uint8_t has_item { 0 };
};

struct TableColumn {
    // The declared width: the first single-column cell's, or auto.
    css_length::CssLength css_width { element::keyword_length(0) };
    float min_width { 0 };
    float max_width { 0 };
    float width { 0 };
    float border_left { 0 };
    float border_right { 0 };
    // The column's edges, relative to the table's content box.
    float left { 0 };
    float right { 0 };
};

struct TableRow {
    css_length::CssLength css_height { element::keyword_length(0) };
    float height { 0 };
    float border_top { 0 };
    float border_bottom { 0 };
    // The row's edges, relative to the table's content box.
    float top { 0 };
    float bottom { 0 };
    // The height before the table's height is shared out.
    float min_height { 0 };
    // The row's item, one reference; none for a row made for a cell outside any row.
    std::optional<RenderItemHandle> item;
};

// Which cell covers which row and column of a table, with the per-column and per-row
// records that table layout fills in.
struct TableGrid {
    // cells[r][c]; every row that holds cells has at least `column_count` slots.
    std::vector<std::vector<TableCell>> cells;
    std::vector<TableColumn> columns;
    std::vector<TableRow> rows;
    // Caption items in document order, one reference each.
    std::vector<RenderItemHandle> captions;
    std::int32_t row_count { 0 };
    std::int32_t column_count { 0 };
    float top_caption_height { 0 };
};

// What a table item keeps between layouts: its grid and its border spacing in px.
struct TableState {
    // Empty while the table is laid out.
    std::unique_ptr<TableGrid> grid;
    float border_spacing_x { 0 };
    float border_spacing_y { 0 };
};

// What an item keeps of its last cached layout and measures.
struct LayoutCacheState {
    BoxRect saved_content_box;
    Edges saved_margins {};
    Edges saved_paddings {};
    Edges saved_borders {};
    std::uint64_t layout_epoch { 0 };
    std::array<float, 2> saved_position {};
    std::int32_t next_measure_slot { 0 };
    // -1 unknown, 0 no, 1 yes: whether the subtree's size is independent of the space.
    std::int32_t constraint_independent { -1 };
    std::array<LayoutCacheSlot, 2> measure_cache {};
    LayoutCacheSlot layout_cache;
    // 1 when the formatting context of the last stored layout held no floats at its end:
    // the layout then reads nothing of its surroundings but its constraints.
    std::uint8_t float_free { 0 };
    // How far the children reach (right, bottom) in the item's content coordinates, as the
    // scroll-extent measure of `extent_generation` found.
    float children_right { 0 };
    float children_bottom { 0 };
    // The document's `extent_generation` of the scroll-extent measure that last walked the
    // item's children (0: none), and its `extent_layout` of the layout whose end measured
    // the children extent above (0: none).
    std::uint16_t extent_generation { 0 };
    std::uint16_t extent_layout { 0 };
};

// An item's layout cache: a state that its arena's pool owns (`RenderItemArena::cache_state`),
// null until the arena gives one. Moving an item moves the pointer; dropping it frees
// nothing, as the pool goes with the arena. A held state goes back to the pool through
// `RenderItemArena::give_back_cache`; one dropped otherwise is not given again (it is still
// freed with the arena).
// OPTIMIZATION: every box laid out through `layout_item` gets a cache, some 15,000 on a
// page, each an allocation at its first layout and a free at the release.
struct PooledCacheDrop {
    void operator()(LayoutCacheState*) const noexcept { }
};
using LayoutCacheRef = std::unique_ptr<LayoutCacheState, PooledCacheDrop>;

// What only a few items own, kept in one block out of line (`RenderItem::rare`).
struct RareOwners {
    // Set on table items.
    std::optional<TableState> table;
    // The lines of a flex container's last layout; each item holds one reference.
    std::optional<std::vector<FlexLine>> flex_lines;
    // Set on scroll containers by the scroll-extent measure.
    std::optional<ScrollState> scroll;
    // The positioned descendants the item holds (`RenderItem::positioned_children`).
    std::optional<std::vector<RenderItemHandle>> positioned_list;
    // The boxes of an inline item on successive lines (`RenderItem::fragments`); a list of
    // the arena's lists (`RenderItemArena::edit_fragments`).
    CompactList<BoxRect> fragments;
    // The vertical-align shift last applied to the block children of a table cell.
    float valign_shift { 0 };
    // The sides of a table cell whose collapsed borders its own painting leaves out, as
    // table layout found them (a bit per side).
    std::uint8_t collapsed_borders { 0 };
};

// A render item's parent, or none, in the size of a handle: the operations of
// `std::optional<RenderItemHandle>` that items use, with the same meaning.
// OPTIMIZATION: no slot has the index `none_index` (the arena stops before it), so that it
// marks none without a flag and its padding; a page has an item per word.
class ParentLink {
public:
    static constexpr std::uint32_t none_index = UINT32_MAX;

    ParentLink() = default;
    // Implicit on purpose: set as a `std::optional<RenderItemHandle>` is.
    ParentLink(std::nullopt_t) { }
    ParentLink(RenderItemHandle handle)
        : m_handle(handle)
    {
    }
    ParentLink(std::optional<RenderItemHandle> const& handle)
        : m_handle(handle ? *handle : RenderItemHandle { none_index, 0 })
    {
    }
    // Implicit on purpose: read where an optional handle is taken.
    operator std::optional<RenderItemHandle>() const
    {
        return has_value() ? std::optional<RenderItemHandle>(m_handle) : std::nullopt;
    }

    bool has_value() const { return m_handle.index != none_index; }
    explicit operator bool() const { return has_value(); }
    // The handle; an empty link is a broken invariant, as for `std::optional`.
    RenderItemHandle const& operator*() const { return m_handle; }
    RenderItemHandle const* operator->() const { return &m_handle; }
    RenderItemHandle const& value() const
    {
        if (!has_value()) [[unlikely]] {
            base::check_failed("a parent");
        }
        return m_handle;
    }
    void reset() { m_handle = { none_index, 0 }; }
    RenderItemHandle& emplace(RenderItemHandle handle)
    {
        m_handle = handle;
        return m_handle;
    }

    bool operator==(ParentLink const&) const = default;
    bool operator==(RenderItemHandle const& handle) const { return has_value() && m_handle == handle; }
    bool operator==(std::optional<RenderItemHandle> const& handle) const
    {
        return handle ? *this == *handle : !has_value();
    }

private:
    RenderItemHandle m_handle { none_index, 0 };
};
static_assert(sizeof(ParentLink) == 8);

// What the text items of a stretch under one style share: see `TextItemSeed`.
struct TextItemShape {
    Edges margins {};
    Edges paddings {};
    Edges borders {};
    RenderItemHandle parent {};
    // What the items' `no_layout_cache` is as made.
    std::uint8_t no_layout_cache { 1 };
};

// One text item to make: its element and what it shares with its stretch.
struct TextItemSeed {
    ElementId element { 0 };
    TextItemShape const* shape { nullptr };
};

// How a `TextItemImage` is written into the slot it is made in: every byte, or, into a
// slot of zero bytes, the bytes that may not be zero, with its edges or (when every byte of
// the image's edges is 0) without; or not at all, into a slot of the array's room that
// holds the image's bytes and element already (`Written`: see `make_text_items`).
enum class ImageWrite : std::uint8_t { Whole, OverZero, OverZeroWithoutEdges, Written };

// One text item to make as a copy of another's bytes with its own element: see
// `RenderItem(TextItemImage)` and `ItemAllocator::construct`.
template<ImageWrite write = ImageWrite::Whole> struct TextItemImage {
    ElementId element { 0 };
    // The bytes of a text item of generation 0 that owns nothing out of line, with edges of
    // zero bytes for `ImageWrite::OverZeroWithoutEdges`.
    std::byte const* bytes { nullptr };
};

// The children of a render item.
using ChildList = CompactList<RenderItemHandle>;

// One box of the render tree, in the document's arena. Named by handle, never by pointer.
// OPTIMIZATION: aligned to a cache line, so that an item of the arena's array takes two lines
// and no more (an array of the heap starts 16 bytes past a line): see the members.
struct alignas(64) RenderItem {
    // User-provided, so that `RenderItem {}` only runs the member initialisers, without
    // first clearing every byte.
    RenderItem() { }
    // The live item of `kind` for `element` with generation 0 and the given edges, the rest
    // as a default item: what `new_item` makes before its kind's owners.
    RenderItem(std::uint8_t item_kind, ElementId item_element, Edges const& item_margins, Edges const& item_paddings,
        Edges const& item_borders)
        : element(item_element)
        , kind(item_kind)
        , live(1)
        , margins(item_margins)
        , paddings(item_paddings)
        , borders(item_borders)
    {
    }
    // The live text item of `seed` with generation 0, held once: what `new_item` of a text
    // item makes, with the reference count and parent set that its maker sets after.
    // OPTIMIZATION: a page makes an item per word; each is written once, in place, in
    // place of a default item written over.
    explicit RenderItem(TextItemSeed seed)
        : generation(0)
        , element(seed.element)
        , ref_count(1)
        , kind(kind_text)
        , live(1)
        , no_layout_cache(seed.shape->no_layout_cache)
        , parent(seed.shape->parent)
        , text_run(std::in_place)
        , margins(seed.shape->margins)
        , paddings(seed.shape->paddings)
        , borders(seed.shape->borders)
    {
    }
    // The item of `image`: its bytes, then its element.
    // OPTIMIZATION: a page makes an item per word, most in stretches under one style, whose
    // items differ in their element alone. Their member initialisers make g++ write each
    // item in 16 narrow stores; a copy of the bytes of the stretch's first item takes 8, of
    // values the loop keeps in registers. The copy replaces all that the initialisers
    // wrote, which are then left out; every member of such an item is a value or a pointer
    // that it does not own, so that its bytes are its value.
    // Implicit on purpose: the arena's range insert of a stretch's items assigns images
    // too (in a branch that never runs at the array's end). Into a cleared room, the
    // arena's slots are made by `ItemAllocator::construct`, which writes fewer bytes.
    template<ImageWrite write> RenderItem(TextItemImage<write> image)
    {
        // Sixteen bytes at a time: a copy of the whole is a call until code generation, which
        // the loop's optimisations do not see into.
        auto* const bytes = reinterpret_cast<std::byte*>(this);
        for (std::size_t offset = 0; offset < sizeof(RenderItem); offset += 16) {
            std::memcpy(bytes + offset, image.bytes + offset, 16);
        }
        element = image.element;
    }

    // The first cache line holds the handle's check, the kind and flags, the links and the
    // owners; the second the geometry: the edges and the content box.
    // OPTIMIZATION: the walks of the render tree's construction (a block's scan of its
    // children) and of the release (the owners) read the first line alone, and a word with
    // zero edges is made by writing its first line alone (see `ItemAllocator`); layout reads
    // both lines of every box it places.
    std::uint32_t generation { 0 };
    ElementId element { 0 };
    std::uint32_t ref_count { 0 };
    std::uint8_t kind { 0 };
    // 1: a collapsed white-space item that is in no line.
    std::uint8_t skip { 0 };
    std::uint8_t needs_layout { 1 };
    std::uint8_t live : 1 { 0 };
    std::uint8_t no_layout_cache : 1 { 1 };
    // 1 when a descendant is positioned (relative, absolute, fixed or sticky), from the last
    // collection of the positioned lists: the positioned walk skips the subtrees without.
    // Beside `no_layout_cache`: the walks that set one set the other.
    std::uint8_t positioned_below : 1 { 0 };
    // 1 while the item is listed in the document's `relayout_roots`.
    std::uint8_t relayout_root : 1 { 0 };
    // How marking for layout found the item, until its next layout: 0 not marked from a
    // laid-out state, 1 laid out with its last layout cached, 2 laid out without one.
    std::uint8_t marked_clean : 2 { 0 };
    std::uint8_t queued_for_relayout : 1 { 0 };
    // 1 when the last measure of the scroll extents met a scroll container in the subtree.
    std::uint8_t scroll_below : 1 { 0 };
    ParentLink parent;
    // Each entry holds one reference to its item.
    ChildList children;
    TextRunSlot text_run;
    // The layout cache, given by the arena at the item's first layout dispatch: text items,
    // most of a page's items, are laid out by their lines and never get one.
    LayoutCacheRef cache;
    // Out of line, as the layout cache: most items are text and hold none. The items of an
    // arena take it from the arena's `inline_contents`.
    base::ArenaOptional<InlineContent> inline_content;
    // What tables, flex and scroll containers, containing blocks of positioned boxes,
    // inline boxes split over lines and table cells own, read through `table_state`,
    // `flex_lines`, `scroll_state`, `positioned_list`, `fragments`, `valign_shift` and
    // `collapsed_borders` and changed through `edit_owners`: out of line in one block, as
    // most items are words that own none of it.
    base::HeapOptional<RareOwners> rare;
    Edges margins {};
    Edges paddings {};
    Edges borders {};
    float content_x { 0 };
    float content_y { 0 };
    float content_width { 0 };
    float content_height { 0 };

    // True when no member holds memory out of line that destroying the item would free
    // (the blocks of the arena's lists and the layout cache go with the arena): what
    // `ItemAllocator` asks. Every member that can hold memory is read here; a new one must
    // be added.
    [[gnu::always_inline]] bool holds_nothing_out_of_line() const
    {
        return !children.holds_heap_block() && !text_run.owns_parts() && !inline_content && !rare;
    }

    // The boxes of an inline item on successive lines; empty while it has none.
    CompactList<BoxRect> const& fragments() const
    {
        static CompactList<BoxRect> const none;
        return rare ? rare->fragments : none;
    }
    // Empties them (the block, if any, is kept).
    void clear_fragments()
    {
        if (rare) {
            rare->fragments.clear();
        }
    }
    float valign_shift() const { return rare ? rare->valign_shift : 0.0f; }
    // Sets it; a shift of 0 on an item without the block makes none.
    void set_valign_shift(float shift)
    {
        if (rare || shift != 0) {
            edit_owners().valign_shift = shift;
        }
    }
    std::uint8_t collapsed_borders() const { return rare ? rare->collapsed_borders : 0; }
    void set_collapsed_borders(std::uint8_t sides)
    {
        if (rare || sides != 0) {
            edit_owners().collapsed_borders = sides;
        }
    }
    // The document's `extent_generation` of the scroll-extent measure that last walked the
    // children (0: none), and its `extent_layout` of the layout whose end measured the
    // children extent (0: none; see `keep_children_extent`): kept with that extent in the
    // layout cache. An item without one keeps none.
    std::uint16_t extent_generation() const { return cache ? cache->extent_generation : 0; }
    std::uint16_t extent_layout() const { return cache ? cache->extent_layout : 0; }

    // The owners in the block, each null while unset (and while the item has no block).
    TableState const* table_state() const { return rare && rare->table ? &*rare->table : nullptr; }
    std::vector<FlexLine> const* flex_lines() const { return rare && rare->flex_lines ? &*rare->flex_lines : nullptr; }
    ScrollState const* scroll_state() const { return rare && rare->scroll ? &*rare->scroll : nullptr; }
    std::vector<RenderItemHandle> const* positioned_list() const
    {
        return rare && rare->positioned_list ? &*rare->positioned_list : nullptr;
    }
    // The owners to change; the block is made on first use.
    RareOwners& edit_owners()
    {
        if (!rare) {
            rare.emplace();
        }
        return *rare;
    }

    // The positioned descendants listed here, each entry holding one reference; empty while
    // none is listed.
    std::vector<RenderItemHandle> const& positioned_children() const
    {
        static std::vector<RenderItemHandle> const none;
        std::vector<RenderItemHandle> const* const list = positioned_list();
        return list ? *list : none;
    }
    // The list to change, made on first use.
    std::vector<RenderItemHandle>& edit_positioned_children()
    {
        RareOwners& held = edit_owners();
        if (!held.positioned_list) {
            held.positioned_list.emplace();
        }
        return *held.positioned_list;
    }

    // The layout cache to change is made by the arena (`RenderItemArena::cache_state`).
    LayoutCacheState& cache_state() = delete;
    // The layout cache, or an empty one for an item never dispatched.
    LayoutCacheState const& cache_state() const
    {
        static LayoutCacheState const empty;
        return cache ? *cache : empty;
    }

    // The margin box: the content box grown by the three edge groups. Inline: layout asks
    // them for every box it places.
    float margin_box_width() const
    {
        return margins[edge_left] + paddings[edge_left] + borders[edge_left] + content_width + margins[edge_right]
            + paddings[edge_right] + borders[edge_right];
    }
    float margin_box_height() const
    {
        return margins[edge_top] + paddings[edge_top] + borders[edge_top] + content_height + margins[edge_bottom]
            + paddings[edge_bottom] + borders[edge_bottom];
    }
    float margin_box_left() const { return content_x - margins[edge_left] - paddings[edge_left] - borders[edge_left]; }
    float margin_box_top() const { return content_y - margins[edge_top] - paddings[edge_top] - borders[edge_top]; }
    // The border box: the content box grown by its paddings and borders.
    float border_box_left() const { return content_x - paddings[edge_left] - borders[edge_left]; }
    float border_box_top() const { return content_y - paddings[edge_top] - borders[edge_top]; }
    float border_box_width() const
    {
        return content_width + paddings[edge_left] + paddings[edge_right] + borders[edge_left] + borders[edge_right];
    }
    float border_box_height() const
    {
        return content_height + paddings[edge_top] + paddings[edge_bottom] + borders[edge_top] + borders[edge_bottom];
    }
};

// A page has an item per word: growth is deliberate.
static_assert(sizeof(RenderItem) == 128 && alignof(RenderItem) == 64);

// The area an item's painting can touch, in its parent's content coordinates.
struct PaintBounds {
    float min_x { 0 };
    float min_y { 0 };
    float max_x { 0 };
    float max_y { 0 };
    // 1 while nothing has been added.
    std::uint8_t empty { 1 };
    // 1 when the area cannot be bounded: the item moves with scrolling, or a transform
    // gave an infinite coordinate.
    std::uint8_t unbounded { 0 };
    // Carried along unchanged for the cache that keeps the bounds.
    std::uint16_t tag { 0 };

    bool operator==(PaintBounds const&) const = default;
    // Grows by the rectangle (x0, y0)-(x1, y1); one with a NaN coordinate is ignored.
    // Inline: the paint bounds of every item grow it several times.
    [[gnu::always_inline]] void grow(float x0, float y0, float x1, float y1)
    {
        if (x0 != x0 || y0 != y0 || x1 != x1 || y1 != y1) {
            return;
        }
        if (empty) {
            min_x = x0;
            min_y = y0;
            max_x = x1;
            max_y = y1;
            empty = 0;
            return;
        }
        min_x = x0 < min_x ? x0 : min_x;
        min_y = y0 < min_y ? y0 : min_y;
        max_x = max_x < x1 ? x1 : max_x;
        max_y = max_y < y1 ? y1 : max_y;
    }
};

// One row of the paint table: what the paint bounds read of an item.
struct PaintRow {
    // What the item paints itself, in its parent's content coordinates.
    PaintBounds own;
    float content_x { 0 };
    float content_y { 0 };
    // The row of the parent item; `no_row` for the root.
    std::uint32_t parent { 0 };
    // `paint_row_*` bits.
    std::uint32_t flags { 0 };
    RenderItemHandle item;
    static constexpr std::uint32_t no_row = 0xffffffffu;
};

// `PaintRow::flags` bits: the item has children; it clips its overflow; completing its
// bounds leaves them as they are; its children have no rows (the bounds of its subtree are
// read from the items); the row stands for a run of childless siblings (below).
constexpr std::uint32_t paint_row_has_children = 1;
constexpr std::uint32_t paint_row_clips = 2;
constexpr std::uint32_t paint_row_keeps = 4;
constexpr std::uint32_t paint_row_from_items = 8;
constexpr std::uint32_t paint_row_leaves = 16;
// A row of leaves holds the items of a run of childless siblings whose bounds their
// completion keeps and are finite: `item` and the content box are the first one's, `own`
// the union of their bounds, and the count of the run is in the bits of `flags` from this
// one up.
// OPTIMIZATION: a parent adds a run of such children as it adds their union (the sums with
// its content origin keep the order of finite values, and a zero's sign when the origin is
// -0), so a paragraph's words take one row instead of one each.
constexpr std::uint32_t paint_row_count_shift = 8;
constexpr std::uint32_t paint_row_most_leaves = (1u << (32 - paint_row_count_shift)) - 1;

// The paint table of a render tree: a row per item in tree order (parents before their
// children, children in order; a row of leaves for a run of them), written by the scroll-extent measure that ends a
// layout, so that the paint bounds read it in one sequential pass instead of walking the items; the subtrees that
// measure does not walk again keep no rows (their root's row says so). It holds while the stamp of its writing is the
// document's.
struct PaintTable {
    struct Stamp {
        std::uint32_t builds { 0 };
        std::uint64_t style_computations { 0 };
        std::uint64_t layouts { 0 };
        std::uint32_t patch_generation { 0 };
        bool operator==(Stamp const&) const = default;
    };
    std::vector<PaintRow> rows;
    // Absent while no complete table is written.
    std::optional<Stamp> stamp;
    // 1 when the next layout is to write the table: at first, and after the bounds of the
    // whole tree were asked for since the last. Mutable: the bounds read the document as
    // const.
    // OPTIMIZATION: a document whose painters ask only for the bounds of a few items (the
    // layers of a renderer's paint) spares its layouts the writing.
    mutable std::uint8_t wanted { 1 };
};

template<typename T> constexpr bool is_text_item_image = false;
template<ImageWrite write> constexpr bool is_text_item_image<TextItemImage<write>> = true;

// The least room of the slot array, in bytes, that `ItemAllocator` allocates cleared.
// NOTE: allocators take blocks this large as fresh pages of the system, which are zero, so
// that clearing them costs nothing; a smaller block may be memory used before, which
// clearing would write once more.
constexpr std::size_t cleared_room_bytes = std::size_t { 32 } << 20;
// Room for `count` items, cleared and aligned to 64 bytes, for `ItemAllocator`; freed by
// `deallocate_items`.
void* allocate_cleared_items(std::size_t count);
void deallocate_items(void* room) noexcept;

// The allocator of the arena's slot array: an item that holds nothing out of line is not
// destroyed, as destroying it would free nothing; a new slot is default-initialised. The
// array destroys the slots it moves from as it grows; the arena's destructor destroys the
// rest (`RenderItemArena::~RenderItemArena`) before the lists' arena goes: the lists'
// blocks of that arena are left to it.
// OPTIMIZATION: most items of a page are words, which hold nothing out of line; releasing
// a document then reads a few words of each instead of running each member's destructor.
// Every member of an item has an initialiser, so default-initialising a slot gives it the
// values value-initialising gives, without first clearing all its bytes.
//
// A room of at least `cleared_room_bytes` is allocated cleared, and the array never shrinks
// (see `RenderItemArena`): every slot past its end is then zero bytes, which a text item's
// image leaves where they are (`construct`).
// OPTIMIZATION: a large page has an item per word, 128 bytes each, of which the content box,
// the owners and mostly the edges are zero; its room comes cleared from the system as it is.
template<typename T> struct ItemAllocator : std::allocator<T> {
    // Named, so that no inherited rebinding gives back the plain allocator.
    template<typename U> struct rebind {
        using other = ItemAllocator<U>;
    };
    ItemAllocator() = default;
    template<typename U> ItemAllocator(ItemAllocator<U> const&) noexcept { }
    // Whether a room of `count` items is allocated cleared.
    static constexpr bool clears(std::size_t count)
    {
        return std::is_same_v<T, RenderItem> && count >= cleared_room_bytes / sizeof(T);
    }
    // Room for `count` values; cleared when `clears(count)`.
    T* allocate(std::size_t count)
    {
        if (clears(count)) {
            return static_cast<T*>(allocate_cleared_items(count));
        }
        return std::allocator<T>::allocate(count);
    }
    void deallocate(T* room, std::size_t count)
    {
        if (clears(count)) {
            deallocate_items(room);
        } else {
            std::allocator<T>::deallocate(room, count);
        }
    }
    template<typename U, typename... Arguments> void construct(U* slot, Arguments&&... arguments)
    {
        if constexpr (sizeof...(Arguments) == 0) {
            ::new (static_cast<void*>(slot)) U;
        } else if constexpr (std::is_same_v<U, RenderItem> && sizeof...(Arguments) == 1
            && (is_text_item_image<std::remove_cvref_t<Arguments>> && ...)) {
            write_text_item(slot, arguments...);
        } else {
            ::new (static_cast<void*>(slot)) U(std::forward<Arguments>(arguments)...);
        }
    }
    template<typename U> void destroy(U* slot)
    {
        if constexpr (std::is_same_v<U, RenderItem>) {
            drop_item(*slot);
        } else {
            slot->~U();
        }
    }
    // The item of `image` made in `slot`, a slot of the array's room: the whole image, or,
    // into a slot of a cleared room, whose bytes are all zero, the bytes of the image that
    // are not always zero, then the element. An image's content box, inline content and
    // owners block are zero, as its edges are for `ImageWrite::OverZeroWithoutEdges`.
    // NOTE: then no constructor runs, as it would write every member again: the bytes are
    // the item's value (see `RenderItem(TextItemImage)`).
    template<ImageWrite write>
    [[gnu::always_inline]] static void write_text_item(RenderItem* slot, TextItemImage<write> image)
    {
        if constexpr (write == ImageWrite::Whole) {
            ::new (static_cast<void*>(slot)) RenderItem(image);
            return;
        }
        if constexpr (write == ImageWrite::Written) {
            return;
        }
        auto* const bytes = reinterpret_cast<std::byte*>(slot);
#ifndef NDEBUG
        // Debug builds only: the slot and the image are zero where nothing is written.
        for (std::size_t offset = 0; offset < sizeof(RenderItem); ++offset) {
            BASE_CHECK(bytes[offset] == std::byte { 0 });
        }
        for (std::size_t offset = 0; offset < sizeof(RenderItem); ++offset) {
            bool const edge = offset >= item_edges_start && offset < item_edges_end;
            bool const written = offset < item_head_end || (edge && write == ImageWrite::OverZero);
            BASE_CHECK(written || image.bytes[offset] == std::byte { 0 });
        }
#endif
        // Sixteen bytes at a time, as `RenderItem(TextItemImage)` copies.
        for (std::size_t offset = 0; offset < item_head_end; offset += 16) {
            std::memcpy(bytes + offset, image.bytes + offset, 16);
        }
        if constexpr (write == ImageWrite::OverZero) {
            for (std::size_t offset = item_edges_start; offset < item_edges_end; offset += 16) {
                std::memcpy(bytes + offset, image.bytes + offset, 16);
            }
        }
        slot->element = image.element;
    }
    // The bytes of a text item's image that may not be zero: its head (the handle's check,
    // kind and flags, parent, children, run and layout cache), all in the item's first line,
    // and its edges, in the second.
    static constexpr std::size_t item_head_end = offsetof(RenderItem, inline_content);
    static constexpr std::size_t item_edges_start = offsetof(RenderItem, margins);
    static constexpr std::size_t item_edges_end = offsetof(RenderItem, content_x);
    static_assert(item_head_end == 48 && item_edges_start == 64 && item_edges_end == 112);

    // Destroys `slot` as the array does: nothing for an item that holds nothing out of line.
    // Out of line: the array's growth (`RenderItemArena::new_item_growing`) calls it, and in
    // line it would weigh on the inlining of the road of every new item.
    [[gnu::noinline]] static void drop_item(RenderItem& slot) { drop_item_in_line(slot); }
    // `drop_item`, always in line: for the arena's release, whose loop drops most items.
    [[gnu::always_inline]] static void drop_item_in_line(RenderItem& slot)
    {
        if (slot.holds_nothing_out_of_line()) {
            return;
        }
        // OPTIMIZATION: the arena frees its blocks at once, and in place of a `free` of each
        // (cold by then) only the block's header is read.
        slot.children.abandon_arena_block();
        if (slot.rare) {
            slot.rare->fragments.abandon_arena_block();
        }
        if (slot.inline_content) {
            for (LineBox& line : slot.inline_content->lines) {
                line.items.abandon_arena_block();
            }
        }
        slot.~RenderItem();
    }
};

// The render item arena of one document: slots named by index and generation, freed slots
// reused last-freed first; the slot array never shrinks. Not copyable or movable: the lists
// of its items name its list arena.
struct RenderItemArena {
    RenderItemArena() = default;
    RenderItemArena(RenderItemArena const&) = delete;
    RenderItemArena& operator=(RenderItemArena const&) = delete;
    // Destroys the items that may hold memory out of line (all but the `word_slots`), each
    // fetched a few before its turn, and leaves the rest of the slots unread.
    ~RenderItemArena();
    // Frees every item and block, as the destructor does, and leaves the arena as a new
    // one: for an owner that ends its items before the rest of its memory, while the last
    // items it built are still in the cache.
    void reset();

    // The blocks of the items' children and fragments (`new_item` makes them lists of it),
    // and of their inline content. Before `items`, so that they go after them.
    ListArena lists;
    base::BlockArena<InlineContent> inline_contents;
    // The slots. In a union, so that the array's own destructor, which would read every
    // slot, never runs: the arena's destructor destroys the slots that may own memory and
    // frees the array.
    union {
        std::vector<RenderItem, ItemAllocator<RenderItem>> items {};
    };
    // A byte per slot of the array's room: 1 only while the slot's item is known to hold
    // nothing out of line (`RenderItem::holds_nothing_out_of_line`), 0 when it may.
    // `new_text_items` makes words at 1; every other item is made at 0, and a slot reused
    // by a word keeps its byte. The bytes past the end are 0 (`new_item` leaves a fresh
    // slot's byte as it finds it), and slots made other than by the two `new_` calls count
    // as 0. Whatever gives a word something to own out of line (pieces
    // of its run, fragments on the heap) calls `note_owner` first.
    // OPTIMIZATION: releasing a page destroys the few hundredths of its items that may own
    // something, instead of reading the first bytes of each of its 200,000 items.
    std::vector<std::uint8_t> word_slots;
    std::vector<std::uint32_t> free_items;
    // The slots a build expects to fill (a whole tree's build sets it to an item per
    // element), 0 for none known.
    std::size_t planned_slots = 0;
    // The count of slots that arrays of a byte per slot (`word_slots`, the builder's notes)
    // are made at once: `planned_slots` while the array holds fewer items, else the array's
    // room, so that they grow as seldom as the array.
    // OPTIMIZATION: a page makes about one item per element, a fifth fewer than the room
    // reserved for its anonymous boxes: each byte array made at that size clears less.
    std::size_t slot_room() const
    {
        std::size_t const room = items.capacity();
        return items.size() < planned_slots && planned_slots < room ? planned_slots : room;
    }

    // Whether `handle` names a live item. Always inline, as the two below: layout and the
    // render tree's construction ask them for every step, and compilers left them out of
    // line in their larger callers.
    // OPTIMIZATION: the generation alone tells a live slot: freeing a slot moves its
    // generation on, and only `new_item` hands out a handle of the new one, once the slot is
    // live again. The index is checked in bytes, which spares dividing the array's length
    // by the record size at every step.
    [[gnu::always_inline]] bool is_live(RenderItemHandle handle) const
    {
        RenderItem const* const first = items.data();
        std::size_t const bytes = static_cast<std::size_t>(
            reinterpret_cast<char const*>(std::to_address(items.end())) - reinterpret_cast<char const*>(first));
        return std::size_t { handle.index } * sizeof(RenderItem) < bytes
            && first[handle.index].generation == handle.generation;
    }
    // The item `handle` names; a stale handle stops with "a live render item". The
    // reference lasts until the next item is made.
    [[gnu::always_inline]] RenderItem& item(RenderItemHandle handle)
    {
        if (!is_live(handle)) [[unlikely]] {
            base::check_failed("a live render item");
        }
        return items[handle.index];
    }
    [[gnu::always_inline]] RenderItem const& item(RenderItemHandle handle) const
    {
        if (!is_live(handle)) [[unlikely]] {
            base::check_failed("a live render item");
        }
        return items[handle.index];
    }

    // The slots as they stand, for a loop that makes and frees no item: its `item` asks
    // what `RenderItemArena::item` asks, with the same failure.
    // OPTIMIZATION: the array is looked up once; a byte that a loop stores into an item
    // may alias the array's bounds, so that `item` would load them again at every step.
    struct Slots {
        RenderItem* first;
        std::size_t bytes;

        [[gnu::always_inline]] RenderItem& item(RenderItemHandle handle) const
        {
            if (std::size_t { handle.index } * sizeof(RenderItem) >= bytes
                || first[handle.index].generation != handle.generation) [[unlikely]] {
                base::check_failed("a live render item");
            }
            return first[handle.index];
        }
    };
    Slots slots() { return { items.data(), items.size() * sizeof(RenderItem) }; }

    // Notes that the item of `handle` (live or not) may come to hold memory out of line:
    // called before a word (an item of `new_text_items`) is given pieces or fragments.
    void note_owner(RenderItemHandle handle)
    {
        if (handle.index < word_slots.size()) {
            word_slots[handle.index] = 0;
        }
    }
    // The fragments of `record`, an item of this arena, to change: the block that holds them
    // is made on first use, and they are a list of `lists`. A word's maker calls
    // `note_owner` first.
    CompactList<BoxRect>& edit_fragments(RenderItem& record)
    {
        CompactList<BoxRect>& fragments = record.edit_owners().fragments;
        fragments.use_arena(lists);
        return fragments;
    }
    // Whether every slot that `word_slots` counts as holding nothing holds nothing out of
    // line: what the release relies on (the slow road's answer, for tests).
    bool owners_noted_for_testing() const;
    // The slots the release destroys, in its order: those whose `word_slots` byte is not 1,
    // and every slot past the bytes.
    std::vector<std::uint32_t> owner_slots_for_testing() const;

    // A new item of `kind` for `element` with reference count 0 and the given edges; a
    // table item gets its empty table slot elsewhere.
    RenderItemHandle new_item(
        std::uint8_t kind, ElementId element, Edges const& margins, Edges const& paddings, Edges const& borders);
    // `new_item` of a text item for each of `elements`, all with the given edges, each held
    // once and its parent set to `parent` (whose list the caller extends), and its
    // `no_layout_cache` to `no_layout_cache`, which `new_item` leaves at 1; the handles are
    // written in order to `made`, which has room for one per element and is no item's.
    void new_text_items(std::span<ElementId const> elements, Edges const& margins, Edges const& paddings,
        Edges const& borders, RenderItemHandle parent, RenderItemHandle* made, std::uint8_t no_layout_cache = 1)
    {
        // OPTIMIZATION: most stretches are one word (one under an inline box of its own, the
        // space after it), which a page makes tens of thousands of: while the array and
        // `word_slots` have room for it and no slot is freed, it is made here, in the
        // caller, without the set-up that `make_text_items` needs for its other roads.
        std::size_t const index = items.size();
        if (elements.size() == 1 && free_items.empty() && index < word_slots.size() && index < UINT32_MAX
            && items.size() != items.capacity()) [[likely]] {
            TextItemShape const shape { margins, paddings, borders, parent, no_layout_cache };
            items.emplace_back(TextItemSeed { elements[0], &shape });
            word_slots[index] = 1;
            made[0] = { static_cast<std::uint32_t>(index), 0 };
            return;
        }
        make_text_items(elements, margins, paddings, borders, parent, made, no_layout_cache);
    }
    // `new_text_items` with the handles appended to `made`.
    void new_text_items(std::span<ElementId const> elements, Edges const& margins, Edges const& paddings,
        Edges const& borders, RenderItemHandle parent, std::vector<RenderItemHandle>& made,
        std::uint8_t no_layout_cache = 1)
    {
        std::size_t const before = made.size();
        made.resize(before + elements.size());
        new_text_items(elements, margins, paddings, borders, parent, made.data() + before, no_layout_cache);
    }
    // The layout cache of `record`, an item of this arena, made on first use from the pool.
    [[gnu::always_inline]] LayoutCacheState& cache_state(RenderItem& record)
    {
        if (!record.cache) [[unlikely]] {
            take_cache(record);
        }
        return *record.cache;
    }
    // Gives a state of the pool to `record`, which holds none: a fresh one.
    void take_cache(RenderItem& record);
    // Gives the state `record` holds, if any, back to the pool.
    void give_back_cache(RenderItem& record);
    // The pool of layout caches: blocks of states made in place as they are given out, and
    // the states given back, given again first. `LayoutCacheState` is trivially
    // destructible, so that the blocks are freed without destroying their states.
    std::vector<std::unique_ptr<std::byte[]>> cache_blocks;
    std::size_t cache_block_size { 0 };
    std::size_t cache_block_used { 0 };
    std::vector<LayoutCacheState*> free_caches;

    // Drops one reference; an item whose count was 0 or 1 is freed, and what it held is
    // released the same way from an explicit stack. Stale handles are skipped. The
    // elements of freed items are appended to `released_elements`, for the document to
    // release.
    void release_item(RenderItemHandle handle, std::vector<ElementId>& released_elements);
    // Frees the item when it is live and unreferenced.
    void free_if_unreferenced(RenderItemHandle handle, std::vector<ElementId>& released_elements);
    // One more holder of `handle`; the count saturates.
    void add_reference(RenderItemHandle handle);

    // The item's parent when it is present and live.
    std::optional<RenderItemHandle> parent_item(RenderItemHandle handle) const;
    // True when the item has no parent or its parent is no longer live.
    bool has_no_live_parent(RenderItemHandle handle) const;
    // Adds one reference to `child`, appends it to the parent's children and sets its parent.
    void append_child(RenderItemHandle parent, RenderItemHandle child);
    // Takes entries [start, end) out of the parent's children; the caller owns their references.
    std::vector<RenderItemHandle> drain_children(RenderItemHandle parent, std::size_t start, std::size_t end);
    // Stores `child` at `position` (one reference more) and releases the old entry.
    void replace_child(RenderItemHandle parent, std::size_t position, RenderItemHandle child,
        std::vector<ElementId>& released_elements);
    // Makes `children` the item's children (one reference each) and releases the old list.
    void set_children(RenderItemHandle handle, std::vector<RenderItemHandle> const& children,
        std::vector<ElementId>& released_elements);

private:
    void free_slot(std::uint32_t index, std::vector<RenderItemHandle>& stack, std::vector<ElementId>& released);
    // `new_item` of a slot freed before, which keeps the slot's generation.
    [[gnu::noinline]] RenderItemHandle new_item_in_freed_slot(
        std::uint8_t kind, ElementId element, Edges const& margins, Edges const& paddings, Edges const& borders);
    // `new_item` into the full array, which grows it.
    [[gnu::noinline]] RenderItemHandle new_item_growing(
        std::uint8_t kind, ElementId element, Edges const& margins, Edges const& paddings, Edges const& borders);
    // What `new_item` sets of the new item in `index` once it is made: its list's arena and
    // what its kind owns.
    [[gnu::always_inline]] inline void set_up_new_item(std::uint32_t index, std::uint8_t kind);
    // The owners of an inline context, a text item or a flex container, made empty, in the
    // item of `handle`; returns `handle`.
    // Out of line: most items made one by one are blocks and inlines, which own none.
    [[gnu::noinline]] RenderItemHandle set_up_owners(RenderItemHandle handle, std::uint8_t kind);
    // `new_text_items` but for its one road for a word in room.
    void make_text_items(std::span<ElementId const> elements, Edges const& margins, Edges const& paddings,
        Edges const& borders, RenderItemHandle parent, RenderItemHandle* made, std::uint8_t no_layout_cache);
    // The first of `elements` made into freed slots, last-freed first, as `new_text_items`
    // makes them, their handles written to `made`; returns how many were.
    [[gnu::noinline]] std::size_t reuse_freed_slots(
        std::span<ElementId const> elements, TextItemShape const& shape, RenderItemHandle* made);
};

// Whether `rect` meets `clip` (no clip always meets). Strict: touching edges do not count.
// A NaN coordinate never meets.
bool rect_intersects(BoxRect const& rect, std::optional<BoxRect> const& clip, bool strict);

}
