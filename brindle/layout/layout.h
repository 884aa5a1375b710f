#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "brindle/css_length/css_length.h"
#include "brindle/document/document.h"
#include "brindle/document/item_position.h"
#include "brindle/render_item/render_item.h"

namespace brindle::layout {

using document::Document;
using element::ComputedStyle;
using element::ElementId;
using element::ElementRecord;
using render_item::Edges;
using render_item::InlineContent;
using render_item::LayoutConstraints;
using render_item::LineBox;
using render_item::LineBoxItem;
using render_item::RenderItem;
using render_item::RenderItemHandle;
using render_item::SizeConstraint;

// What layout asks of its host for text and images.
class LayoutContainer {
public:
    virtual ~LayoutContainer() = default;
    // The width in px of `text` (up to its first NUL byte) in the font `font` whose
    // metrics are `metrics`.
    virtual float text_width(std::string_view text, std::uint64_t font, css_length::FontMetrics const& metrics) = 0;
    // The natural size of the image at `url`; (0, 0) when unknown.
    virtual std::pair<float, float> image_size(std::string_view /*url*/, std::string_view /*base_url*/)
    {
        return { 0, 0 };
    }
    // The widest run of `text` that no break opportunity splits (for the fixed metrics, one
    // code point).
    virtual float text_min_width(std::string_view text, std::uint64_t font, css_length::FontMetrics const& metrics) = 0;
    // The byte offset at which the text from `start` is broken to fit `space`: past every
    // code point that fits, and past one code point at least.
    virtual std::size_t text_break(std::string_view text, std::uint64_t font, css_length::FontMetrics const& metrics,
        std::size_t start, float space)
        = 0;
    // What unit conversion asks (points); may be null.
    virtual css::DocumentContainer* unit_container() { return nullptr; }
    // The viewport, asked once per positioned walk: at (0, 0), of the host's size; by
    // default the size the document is laid out at (`layout_viewport`).
    virtual render_item::BoxRect viewport_rect(render_item::BoxRect const& layout_viewport) { return layout_viewport; }
};

// Passed through one whole layout: the host and the layout cache's options.
struct LayoutContext {
    LayoutContainer& container;
    std::uint8_t cache_enabled { 1 };
    std::uint8_t reuse_fixed_flex { 1 };
    // A box of words laid out again at its last width with a fixed height equal to the
    // height it came out at (a flex item stretched to its line) keeps that layout
    // (`RenderTree::keeps_unstretched_layout`); 0 lays it out again.
    std::uint8_t reuse_unstretched_words { 1 };
    // A box of one word laid out again at another width, measured to fit its content or at a
    // fixed width, keeps its line (`RenderTree::single_word_layout`); 0 lays it out again.
    std::uint8_t reuse_single_word_layouts { 1 };
    std::uint8_t verify_cache_hits { 0 };
    // A document layout first lays out alone the items whose layout was invalidated
    // (`relayout_roots`), and from the root only what they leave marked.
    std::uint8_t relayout_from_roots { 1 };
    // Words and white space whose text is not split are placed on their lines by a road of
    // their own (`place_plain_text`); 0 sends them through `place_inline` with every item.
    std::uint8_t plain_text_road { 1 };
    // A line of words placed by that road alone, left aligned, is finished from what the
    // road summed as it placed them (`LineBox::plain_count`); 0 walks its items.
    std::uint8_t plain_line_sums { 1 };
    // The size of the current document layout, at (0, 0).
    render_item::BoxRect viewport {};
};

// The two results of a box layout: for block containers the outer preferred and minimum
// widths.
struct LayoutResult {
    float first { 0 };
    float second { 0 };
};

// A float recorded in a formatting context, in root coordinates.
struct FloatBox {
    float x { 0 };
    float y { 0 };
    float width { 0 };
    float height { 0 };
    RenderItemHandle item;
    std::uint32_t side { 0 };
    std::uint32_t clear { 0 };
    std::int32_t depth { 0 };
    float min_width { 0 };
};

// Where `FormattingContext::place_box` puts a box, relative to the current origin.
struct BoxPlacement {
    float y { 0 };
    float x { 0 };
    float available_width { 0 };
    std::uint8_t moved { 0 };
    std::uint8_t moved_down { 0 };
};

// The float context shared by a formatting-context root and the in-flow boxes inside it.
struct FormattingContext {
    // Left floats by right edge, largest first; right floats by x, smallest first.
    std::vector<FloatBox> left_floats;
    std::vector<FloatBox> right_floats;
    // At least the lowest bottom (y + height) of each side's floats, raised by `add_float`
    // and kept when floats are removed: a band at or below it meets none of them, and
    // `place_box` then skips the side without walking it.
    float left_floats_bottom { -std::numeric_limits<float>::infinity() };
    float right_floats_bottom { -std::numeric_limits<float>::infinity() };
    // At least the highest top (y) of the floats of either side with a clear value, raised
    // by `add_float` and kept when floats are removed: a float placed below it follows
    // none of them, and `cleared_top` then walks neither list for it.
    float clearing_floats_top { -std::numeric_limits<float>::infinity() };
    // The lowest bottom (y + height) of each list's floats up to each index, kept by
    // `add_float`: `place_box` starts a list at the first float that may reach its band.
    // A list whose size differs (floats were removed) is walked whole until the next
    // `add_float` makes its bottoms again.
    std::vector<float> left_bottoms_so_far;
    std::vector<float> right_bottoms_so_far;
    // The size of each list when `add_float` last found it in the exact order of its edges
    // (left: right edges never rising; right: x never falling), which lets it find a float's
    // place by halving; a list of another size (floats were removed, or one came in out of
    // that order within the tolerance) is walked.
    std::size_t left_ordered_size { 0 };
    std::size_t right_ordered_size { 0 };
    float left_edge_y { 0 };
    float left_edge { 0 };
    std::uint16_t left_edge_valid { 0 };
    float right_edge_y { 0 };
    float right_edge { 0 };
    std::uint8_t right_edge_valid { 0 };
    std::uint8_t right_edge_none { 0 };
    // The current box's content-box origin, relative to the root's.
    float origin_y { 0 };
    float origin_x { 0 };

    // The top at which a box with the element's clear (or a float after the floats it
    // must follow) may start, relative to the origin.
    float cleared_top(std::uint32_t clear, std::uint32_t floated, float top) const;
    // The right edge of the left floats that span `y`, relative; 0 when negative.
    float line_left(float y);
    // The left edge of the right floats that span `y`, at most `default_right`.
    float line_right(float y, float default_right);
    // Pushes a margin box (relative x, y, width, height) right past the left floats and
    // down past what it cannot fit beside.
    BoxPlacement place_box(float x, float y, float width, float height, float available_width) const;
    // Inserts in order; invalidates the edge query of that side.
    void add_float(FloatBox const& box);
};

// The baseline of a laid-out item, measured down from the top of its margin box (its first
// line's, or its last line's when `last`); and the drop of a checkbox or radio input's.
float item_baseline(Document const& document, RenderItemHandle handle, bool last);
float input_baseline_drop(Document const& document, RenderItemHandle handle);

// Lays out render items of one document; borrows the document for the pass.
class RenderTree {
public:
    RenderTree(Document& document, LayoutContext& context);

    // Lays out one item; x and y place its margin box relative to the parent's content-box
    // origin. The item takes part in `formatting_context` unless it starts its own.
    // `edges_resolved` says the caller has just resolved the item's edges at
    // `constraints.width` and nothing has written them since.
    LayoutResult layout_item(RenderItemHandle handle, float x, float y, LayoutConstraints const& constraints,
        FormattingContext* formatting_context, std::uint8_t pass, bool edges_resolved = false);

    // The box geometry operations.
    void resolve_box_edges(RenderItemHandle handle, float containing_width);
    void apply_relative_offset(RenderItemHandle handle, float containing_width, float containing_height);
    void shift_item_down(RenderItemHandle handle, float dy);
    void fit_inline_box_to_children(RenderItemHandle handle);

    // The item's own constraints from its containing block's.
    LayoutConstraints item_constraints(RenderItemHandle handle, LayoutConstraints const& parent);
    // A declared length as a constraint; a keyword leaves `out` as it was.
    void resolve_constraint_length(
        RenderItemHandle handle, css_length::CssLength const& length, float base, SizeConstraint& out);

    // The natural size of an element's content (text: its measured width and line height).
    std::pair<float, float> intrinsic_content_size(ElementId id, float default_width);

    // Block layout and the content dispatch.
    LayoutResult layout_block(RenderItemHandle handle, float x, float y, LayoutConstraints const& constraints,
        FormattingContext& formatting_context, std::uint8_t pass);
    LayoutResult layout_content(RenderItemHandle handle, float x, float y, std::uint8_t pass,
        LayoutConstraints const& constraints, FormattingContext& formatting_context);
    LayoutResult layout_replaced(RenderItemHandle handle, float x, float y, LayoutConstraints const& constraints);
    bool collapses_top_margin(RenderItemHandle handle);
    bool collapses_bottom_margin(RenderItemHandle handle);

    // Measuring: the result pair at (0, 0) through the two-slot measure cache.
    LayoutResult measure_item(RenderItemHandle handle, LayoutConstraints const& constraints,
        FormattingContext* formatting_context, float* outer_height);

    // Flex containers: the content width.
    float layout_flex_container(RenderItemHandle handle, float x, float y, LayoutConstraints const& constraints,
        FormattingContext& formatting_context);

    // Length resolution against a base: keywords 0, percentages and calc() clamped.
    static float resolve_length(css_length::CssLength const& length, float base);
    // `resolve_length` of a percentage or a calc().
    static float resolve_relative_length(css_length::CssLength const& length, float base);

    // Baselines, measured down from the top of the item's margin box; and the drop of a
    // checkbox or radio input's baseline.
    float first_baseline(RenderItemHandle handle);
    float last_baseline(RenderItemHandle handle);
    float input_baseline_drop(RenderItemHandle handle);

    // Grid containers: lays the items out on the grid; returns the grid's max-content and
    // min-content widths.
    LayoutResult layout_grid_container(
        RenderItemHandle handle, float x, float y, LayoutConstraints const& cb, FormattingContext& formatting_context);

    // Tables: the hand-over that takes the grid out of the item, and the table layout.
    LayoutResult layout_table_item(RenderItemHandle handle, float x, float y, LayoutConstraints const& constraints,
        FormattingContext& formatting_context);
    LayoutResult layout_table(RenderItemHandle handle, render_item::TableGrid& grid, float x, float y,
        LayoutConstraints const& parent, FormattingContext& formatting_context);
    void resolve_collapsed_borders(RenderItemHandle table, render_item::TableGrid& grid);

    // Floats.
    LayoutResult place_float(RenderItemHandle container, InlineContent* inline_content, RenderItemHandle child,
        float top, LayoutConstraints const& constraints, FormattingContext& formatting_context);

    // Inline formatting.
    LayoutResult layout_inline_content(
        RenderItemHandle handle, LayoutConstraints const& constraints, FormattingContext& formatting_context);
    void place_inline(RenderItemHandle container, InlineContent& content, LineBoxItem line_item,
        LayoutConstraints const& constraints, FormattingContext& formatting_context);
    std::vector<LineBoxItem> finish_last_line(
        RenderItemHandle container, InlineContent& content, bool last, float width, float height);

    // Accessors.
    RenderItem& item(RenderItemHandle handle) { return m_document.render.items.item(handle); }
    ElementRecord& element_of(RenderItemHandle handle) { return m_document.element(item(handle).element); }
    ComputedStyle const& style_of(RenderItemHandle handle) { return *element_of(handle).computed_style; }
    Document& document() { return m_document; }
    LayoutContext& context() { return m_context; }

    // Whether the element's box starts its own float context.
    bool establishes_formatting_context(ElementId id);
    // Whether the element is the rendered legend of its fieldset parent.
    bool is_rendered_legend(ElementId id) const;

private:
    struct BlockState {
        float top { 0 };
        float last_margin { 0 };
        float preferred { 0 };
        float minimum { 0 };
        std::uint8_t is_first { 1 };
    };

    LayoutResult dispatch(RenderItemHandle handle, float x, float y, LayoutConstraints const& constraints,
        FormattingContext& formatting_context, std::uint8_t pass);
    bool may_cache_layout(RenderItemHandle handle, bool no_formatting_context);
    bool fixed_flex_reusable(RenderItemHandle handle, LayoutConstraints const& constraints, std::uint8_t pass);
    // Whether the item, its edges resolved for this layout, would come out of a layout under
    // `constraints` exactly as its last one (the layout cache's): a box of words alone, its
    // last layout at the same width without a fixed height, now given a fixed height equal
    // to the height it came out at.
    bool keeps_unstretched_layout(RenderItemHandle handle, LayoutConstraints const& constraints, std::uint8_t pass);
    // What a layout under `constraints` makes of the item, its edges resolved for this
    // layout, when it keeps its last layout's line (the layout cache's) but for the line's
    // right edge: a box of one word on a line of its own, measured to fit its content or
    // at a fixed width that does not narrow it.
    struct SingleWordLayout {
        float content_width { 0 };
        LayoutResult result;
        float line_right { 0 };
    };
    std::optional<SingleWordLayout> single_word_layout(
        RenderItemHandle handle, LayoutConstraints const& constraints, std::uint8_t pass);
    LayoutResult reuse_cached_layout(RenderItemHandle handle, float x, float y, LayoutConstraints const& constraints,
        FormattingContext* formatting_context, std::uint8_t pass);
    void store_cache(RenderItemHandle handle, float x, float y, LayoutConstraints const& constraints, std::uint8_t pass,
        LayoutResult result, bool cacheable);

    LayoutResult layout_block_children(RenderItemHandle handle, std::uint8_t pass, LayoutConstraints const& constraints,
        FormattingContext& formatting_context);
    BlockState layout_block_child(RenderItemHandle container, RenderItemHandle child,
        LayoutConstraints const& constraints, FormattingContext& formatting_context, BlockState state);
    LayoutResult layout_positioned_child(
        RenderItemHandle child, float y, LayoutConstraints const& constraints, FormattingContext& formatting_context);

    // The flex steps.
    std::vector<render_item::FlexItem> collect_flex_items(RenderItemHandle container,
        LayoutConstraints const& constraints, FormattingContext& formatting_context, bool row, bool& order_differs);
    void resolve_and_measure(render_item::FlexLine& line, float main_size, bool fit_content, bool row,
        LayoutConstraints const& constraints, FormattingContext& formatting_context);
    float place_flex_items(render_item::FlexLine& line, float main_size, std::uint32_t justify, bool row,
        LayoutConstraints const& constraints, FormattingContext& formatting_context);
    void place_flex_item(render_item::FlexItem& flex_item, render_item::FlexLine const& line, float position, bool row,
        LayoutConstraints const& constraints, FormattingContext& formatting_context);

    // The table steps.
    void measure_table_cells(render_item::TableGrid& grid, bool fixed, LayoutConstraints const& table, float spacing,
        FormattingContext& formatting_context);
    bool layout_table_cells(
        render_item::TableGrid& grid, LayoutConstraints const& table, FormattingContext& formatting_context);
    void spread_rowspan_heights(render_item::TableGrid& grid);
    float place_table_cells(render_item::TableGrid& grid);

    // The line-box steps of inline formatting.
    bool line_can_hold(LineBox const& line, LineBoxItem const& line_item, std::uint32_t white_space, float tail);
    // The rest of `line_can_hold` for a placed item (not an inline box's edge) of an
    // inline-level display, whose records the caller holds.
    bool line_can_hold_box(LineBox const& line, RenderItem const& record, ElementRecord const& element,
        std::uint32_t white_space, float tail);
    void line_add_item(LineBox& line, LineBoxItem const& line_item);
    // Whether a collapsible space added to the line now is dropped: after another, after a
    // break, or on a line that holds nothing yet.
    bool drops_collapsible_space(LineBox const& line);
    // `drops_collapsible_space`, answered from the last item where that item tells.
    bool drops_collapsible_space_after_last(LineBox const& line);
    // `line_add_item` with the item's records at hand.
    void line_add_looked_up(LineBox& line, LineBoxItem const& added, RenderItem& record, ElementRecord const& element);
    // Places a word or a white-space item whose text is not split: the whole road of
    // `place_inline` with its records (`record`, `element`) looked up once, by the caller.
    // False, having changed nothing, for any other item and for a word that may break
    // inside.
    bool place_plain_text(RenderItemHandle container, InlineContent& content, RenderItemHandle handle,
        RenderItem& record, ElementRecord& element, std::uint32_t container_white_space,
        LayoutConstraints const& constraints, FormattingContext& formatting_context);
    bool line_is_empty(std::span<LineBoxItem const> items);
    // `line_is_empty` of a line of placed texts only (`LineBox::only_text`), told by its
    // items' traits: none of them is skipped.
    static bool plain_line_is_empty(LineBox const& line);
    void line_shift_down(LineBox& line, float dy);
    void new_line(RenderItemHandle container, InlineContent& content, LineBoxItem const& line_item,
        LayoutConstraints const& constraints, FormattingContext& formatting_context);
    std::vector<LineBoxItem> finish_line(LineBox& line, bool last, float width, float height);
    // The end of `finish_line` for a left-aligned line whose items the road for words placed
    // and summed alike (see there): `whole` when the trailing pass dropped none of them.
    void finish_summed_line(LineBox& line, bool whole, float width, float height);
    bool place_text_run(RenderItemHandle container, InlineContent& content, LineBoxItem& line_item,
        LayoutConstraints const& constraints, FormattingContext& formatting_context);
    // The rest of `place_text_run` for a text whose parent lets it break inside words, out
    // of line: most texts never need it. `width` and `height` are the text's measure.
    bool break_text_run(RenderItemHandle container, InlineContent& content, LineBoxItem& line_item,
        LayoutConstraints const& constraints, FormattingContext& formatting_context, float width, float height);
    // text-overflow: ellipsis over the lines just laid out, at the available width.
    void apply_text_overflow(RenderItemHandle handle, InlineContent& content, float available);
    // The bidirectional order of a line's items, after its height and before the final
    // placement; `has_rtl_text` when a text of the line starts right to left.
    void order_line_bidirectionally(LineBox& line, bool has_rtl_text);
    bool shift_by_inline_ancestors(
        LineBoxItem& line_item, RenderItem& record, std::optional<ElementId> ancestor, float width, float height);
    float line_item_left(LineBoxItem const& line_item);
    float line_item_right(LineBoxItem const& line_item);
    float item_baseline(RenderItemHandle handle);
    float item_baseline(ElementRecord const& element, RenderItem const& record);
    void repair_last_line(RenderItemHandle container, InlineContent& content, std::uint32_t side,
        LayoutConstraints const& constraints, FormattingContext& formatting_context);
    float first_line_inset(RenderItemHandle container, float width);

    // Inline below: line building asks both several times for every item of a line. The
    // forms of an element record serve a caller that holds it already.
    bool is_break_item(RenderItemHandle handle);
    bool is_collapsible_space(RenderItemHandle handle);
    static bool is_break_item(ElementRecord const& element);
    static bool is_collapsible_space(ElementRecord const& element);

    Document& m_document;
    LayoutContext& m_context;
    css_length::LengthConverter m_converter;
    // The item lists of the lines an inline layout replaced, emptied, for its new lines:
    // a page laid out again makes as many lines as it drops.
    std::vector<render_item::CompactList<render_item::LineBoxItem>> m_spare_line_items;
    // A piece of an inline box that `finish_line` grows over the items of its line.
    struct OpenFragment {
        RenderItemHandle item;
        float left { 0 };
        float right { 0 };
        float top { 0 };
        float height { 0 };
    };
    // The pieces open at the item `finish_line` places, innermost last; one line's at a time,
    // as no layout runs inside the placement.
    std::vector<OpenFragment> m_open_fragments;
    // How many entries the inline layout running now has: no line of it holds more items, so
    // `new_line` reserves no more (one for a box of one word). Only a hint of room (a split
    // text's pieces are no entries); each inline layout gives back the one it found when it
    // ends, so that an outer layout keeps its own past an inline block or float inside it.
    std::size_t m_inline_entries { 0 };
    // The last parent of words, or inline box, that `finish_line` found with no relatively
    // positioned inline box around it or at it: a paragraph's lines ask about the same
    // parent, and elements and their styles hold for the pass.
    ElementId m_unshifted_parent { std::numeric_limits<ElementId>::max() };
    // The last parent of words the road for words asked about, and whether its words may
    // break inside (those it leaves to `place_inline`): the words of a text follow each
    // other, and elements and their styles hold for the pass.
    ElementId m_plain_parent { std::numeric_limits<ElementId>::max() };
    bool m_plain_parent_breaks { false };
    // Whether the words of `parent` may break inside, through the memo above (defined where
    // the road for words runs).
    inline bool plain_parent_breaks(ElementId parent);
    // One entry of an inline layout's content: an item, or the start or end of an inline box.
    struct InlineEntry {
        RenderItemHandle item;
        std::uint8_t kind { 0 };
    };
    // A step of the walk that collects those entries.
    struct InlineWalkFrame {
        RenderItemHandle parent;
        std::size_t next { 0 };
    };
    // Emptied entry lists of finished inline layouts, lent to the next ones (an inline layout
    // lays out inline blocks inside it, so several are open at once); and the walk's stack,
    // which no layout runs inside. A page's paragraphs and flex items each made both anew.
    std::vector<std::vector<InlineEntry>> m_spare_inline_entries;
    std::vector<InlineWalkFrame> m_inline_walk;

    // The road for words over a run of entries from `index`: each word or white-space item
    // placed as the caller's loop and `place_plain_text` would place it, its white space
    // collapsed by `after_space` where the container's white space `collapse`s. The run ends
    // before the first entry that is no such item, and before one an inline box's end follows
    // (its no-break tail is the caller's). Returns the index of the first entry it left.
    std::size_t place_plain_run(RenderItemHandle container, InlineContent& content,
        std::vector<InlineEntry> const& entries, std::size_t index, std::uint32_t container_white_space, bool collapse,
        bool& after_space, LayoutConstraints const& constraints, FormattingContext& formatting_context);
    // The end of both roads: the item of `record` and `element`, measured, added to `line`,
    // which can hold it, with the traits `traits` and its margin-box width `advance`; and the
    // road's sums of the line. `plus_zero_edges`: the caller saw that all of the record's
    // edges are +0.
    void add_plain_item(LineBox& line, RenderItemHandle handle, RenderItem& record, ElementRecord const& element,
        std::uint8_t traits, float advance, bool plus_zero_edges);
};

// The table steps that need no render items. Collapsed borders overlap: their spacing is
// negative.
float table_horizontal_spacing(render_item::TableGrid const& grid, render_item::TableState const& state,
    Edges const& table_borders, bool collapse);
// Column minimum and maximum widths from the cells', span cells' excess shared out.
void table_resolve_column_extents(render_item::TableGrid& grid);
// The fixed and the automatic column widths, whole 1/64 px; both return their sum.
float table_fixed_column_widths(render_item::TableGrid& grid, float avail);
float table_auto_column_widths(
    render_item::TableGrid& grid, float avail, bool width_auto, float& out_min, float& out_max);
void table_place_columns(
    render_item::TableGrid& grid, render_item::TableState const& state, Edges const& table_borders, bool collapse);
float table_vertical_spacing(render_item::TableGrid const& grid, render_item::TableState const& state,
    Edges const& table_borders, bool collapse);
// Row heights for a table height `h` (less its spacing): declared heights, percentages,
// the rest shared by the auto rows.
void table_distribute_row_heights(render_item::TableGrid& grid, float h);
void table_place_rows(
    render_item::TableGrid& grid, render_item::TableState const& state, Edges const& table_borders, bool collapse);

// Line-based placement of a grid item on one axis of `count` explicit tracks: the start
// index (-1 for auto) and the span.
std::pair<std::int32_t, std::int32_t> grid_resolve_placement(
    element::GridPlacement const& placement, std::int32_t count);
// The size that counts auto-repeated tracks: the length maximum, else the length minimum.
float grid_definite_size(element::GridTrackSize const& track, float base);
// How many times the auto-fill or auto-fit repeat goes in (0 without one).
std::int32_t grid_auto_repeat_count(element::GridTrackList const& list, float available, float gap);

// The document layout: the budget of 100000 + 50 calls per element, the viewport as the
// root's constraints; the positioned lists collected again when the render tree or the
// styles changed, the root item laid out, the absolute and fixed boxes placed and the
// scroll extents measured (`content_extent`). False when the budget ran out
// (`layout_aborted`).
bool layout_document(Document& document, LayoutContext& context, float width, float height);
// Its two steps: the in-flow layout of the root item; then the placement of the absolute
// and fixed boxes and the measure of the scroll extents (false when the budget ran out).
void lay_out_flow(Document& document, LayoutContext& context, float width, float height);
bool finish_layout(Document& document, LayoutContext& context);

// Whether the first strong character of `text` is right-to-left, as
// `css_properties::first_strong_direction_of_text` tells: `starts_right_to_left_decoded`
// always decodes it.
// OPTIMIZATION: `starts_right_to_left` is inline, as the lines ask it of every word: a text
// that starts with an ASCII letter (most words) or is one ASCII character (most spaces) has
// no right-to-left first strong character, told without the call that decodes it.
bool starts_right_to_left_decoded(std::string_view text);
[[gnu::always_inline]] inline bool starts_right_to_left(std::string_view text)
{
    if (!text.empty()) {
        auto const lead = static_cast<unsigned char>(text[0]);
        if (lead < 0x80 && (text.size() == 1 || static_cast<unsigned char>((lead | 0x20) - 'a') < 26)) {
            return false;
        }
    }
    return starts_right_to_left_decoded(text);
}

// Measures a text record whose measuring is due (deferred by the container, or its text
// replaced in place) in the font and with the text its style step chose.
void measure_text_record(Document& document, LayoutContainer& container, ElementId id);
void measure_text_record(Document& document, LayoutContainer& container, ElementRecord& record);
// Measures the text records listed for measuring before layout and empties the list.
void measure_pending_texts(Document& document, LayoutContainer& container);

// The sticky shifts and document positions of render items live with the document, whose
// redraw boxes need them too.
using document::document_position;
using document::sticky_axis_shift;
using document::sticky_offset;
using document::StickyAxis;
using document::StickyOffset;

// Grows `rect` (document coordinates) by the border boxes of `handle` and of the
// descendants that can draw outside it: not below a clipping box, not of fixed boxes; a
// skipped, undisplayed or invisible item adds nothing. `origin_x`, `origin_y` is the
// document position of the parent's content box; scroll offsets are not taken away.
void extend_content_bounds(
    Document const& document, RenderItemHandle handle, render_item::BoxRect& rect, float origin_x, float origin_y);

// How far content reaches: the largest right and bottom edges seen.
struct ScrollExtent {
    float right { 0 };
    float bottom { 0 };
};

// Measures how far the item's margin box and what it does not clip reach, into `extent`
// (whose coordinates the parent's content box has at `offset_x`, `offset_y`), and writes
// the scroll state of every scroll container of the subtree, its offsets clamped to the
// new range. Appends each scroll container it measures to the document's
// `scroll_containers`.
void measure_scroll_extent(
    Document& document, RenderItemHandle handle, ScrollExtent& extent, float offset_x, float offset_y);

// The same for the document's root item, walking again only the subtrees laid out or
// restyled since the last measure, or holding a scroll container: the others reach as far
// as the extents their items keep say.
void measure_document_extent(Document& document, ScrollExtent& extent);

// Drops the children extents that the document's items keep.
void drop_kept_extents(Document& document);

// Moves the document's `extent_layout` on: no children extent kept by an earlier layout
// holds after it.
void next_extent_layout(Document& document);

// At the end of the item's layout: when no child is positioned or a scroll container, and
// each is a childless box, an inline box of such boxes (the words of a paragraph), hidden, or
// a box that kept its children's extent in this layout, keeps how far the children reach for
// the measure of the scroll extents that ends this layout, which then walks them only to
// write the paint table.
void keep_children_extent(Document& document, RenderItemHandle handle);

// Drops the children extent that one item keeps.
inline void drop_kept_extent(render_item::RenderItem& record)
{
    if (record.cache) {
        record.cache->extent_generation = 0;
        record.cache->extent_layout = 0;
    }
}

// Drops the children extents kept by `from` and each of its ancestors, up to the first
// item that is not live.
inline void drop_kept_extents_up(render_item::RenderItemArena& items, std::optional<RenderItemHandle> from)
{
    for (std::optional<RenderItemHandle> at = from; at && items.is_live(*at); at = items.item(*at).parent) {
        drop_kept_extent(items.item(*at));
    }
}

// Clamps the scroll offsets to the range the state's port and content size give.
void clamp_scroll_offsets(render_item::ScrollState& state);

// The laid-out text of a textarea's inline-content item: its widest line, and its lines
// times the line height.
std::pair<float, float> textarea_content_size(Document const& document, RenderItemHandle handle);

// The computed font size in px: 0 for a keyword, a calc() tree evaluated without a base.
float font_size_px(ComputedStyle const& style);

// Inline: every box's edges and most constraints are plain lengths or keywords.
inline float RenderTree::resolve_length(css_length::CssLength const& length, float base)
{
    if (length.predefined) {
        return 0;
    }
    if (length.unit != css_length::unit_calc && length.unit != css_length::unit_percentage) {
        return length.value;
    }
    return resolve_relative_length(length, base);
}

// Inline: the road for words asks it for every word it places.
inline bool RenderTree::line_can_hold_box(
    LineBox const& line, RenderItem const& record, ElementRecord const& element, std::uint32_t white_space, float tail)
{
    using namespace render_item;
    bool const is_break = is_break_item(element);
    if (is_break && element.computed_style->clear != 0) {
        return false;
    }
    // OPTIMIZATION: a last item that is not a break tells the line is not empty without
    // the walk. What it is was noted as it was added (`LineBoxItem::traits`), and an item
    // on a line is never skipped: adding it clears its skip, and only an item dropped
    // instead of added, or taken off its line, is skipped.
    bool holds_some = false;
    for (auto it = line.items.rbegin(); it != line.items.rend(); ++it) {
        if (it->kind != line_box_item) {
            continue;
        }
        bool const before_breaks = (it->traits & line_trait_break) != 0;
        if (before_breaks && (it->traits & line_trait_clears) == 0) {
            return false;
        }
        holds_some = !before_breaks;
        break;
    }
    if (is_break || (!holds_some && line_is_empty(line.items)) || white_space == 1 || white_space == 2) {
        return true;
    }
    if (white_space == 4 && element.kind == element::kind_space) {
        return true;
    }
    return !clearly_greater(tail + record.margin_box_width() + line.left + line.width, line.right);
}

inline bool RenderTree::plain_line_is_empty(LineBox const& line)
{
    return line.items.empty()
        || (line.items.size() == 1 && (line.items[0].traits & render_item::line_trait_clears) != 0);
}

inline bool RenderTree::is_collapsible_space(RenderItemHandle handle)
{
    return is_collapsible_space(element_of(handle));
}

inline bool RenderTree::is_collapsible_space(ElementRecord const& element)
{
    return element.kind == element::kind_space && element::white_space_collapses(element.computed_style->white_space);
}

inline bool RenderTree::is_break_item(RenderItemHandle handle) { return is_break_item(element_of(handle)); }

inline bool RenderTree::is_break_item(ElementRecord const& element)
{
    if (element.kind == element::kind_line_break) {
        return true;
    }
    // OPTIMIZATION: the white space is asked first: most spaces then need no compare.
    return element.kind == element::kind_space
        && element::white_space_keeps_line_feeds(element.computed_style->white_space) && element.text == "\n";
}

}
