#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brindle/document/document_container.h"
#include "brindle/layout/layout.h"
#include "brindle/paint/draw_container.h"
#include "document/borrow_flag.h"
#include "document/font_state.h"
#include "document/paint_op.h"

namespace widget_sandbox::remote {
class RemoteClient;
}

namespace document {

// What the container keeps of one image source.
struct ImageRecord {
    // The messenger's id of the decoded image; 0 when nothing can be drawn.
    std::uint32_t image_id { 0 };
    // The widget canvas a canvas source names; 0 otherwise.
    std::int32_t canvas_id { 0 };
    float width { 0 };
    float height { 0 };
    std::uint8_t is_svg { 0 };
};

// A canvas of the widget at its current size.
struct CanvasSize {
    std::int32_t id { 0 };
    std::int32_t width { 0 };
    std::int32_t height { 0 };

    bool operator==(CanvasSize const&) const = default;
};

// One registered text with its cluster boundaries, for line breaking.
struct TextRun {
    std::string text;
    std::vector<std::uint64_t> boundaries;
    std::uint64_t font_handle { 0 };
    // -1 until computed.
    float widest { -1 };
};

// A layer of the layout engine's drawing, as the container receives it.
struct LayerDescription {
    std::optional<std::uint32_t> element;
    float opacity { 1 };
    Affine transform = identity_affine;
    Rect bounds;
    std::uint8_t backface_hidden { 0 };
};

// A path of the layout engine's drawing (SVG shapes and clip paths).
struct PathDescription {
    std::vector<std::uint8_t> verbs;
    std::vector<float> points;
    std::uint8_t fill { 0 };
    std::uint8_t even_odd { 0 };
    std::uint8_t stroke { 0 };
    std::uint32_t fill_color { 0xFF000000 };
    std::array<std::uint32_t, 8> fill_paint {};
    std::vector<ColorStop> fill_stops;
    std::uint32_t stroke_color { 0xFF000000 };
    float stroke_width { 1 };
    std::uint32_t line_cap { 0 };
    std::uint32_t line_join { 0 };
    float miter_limit { 4 };
    std::vector<float> dashes;
    float dash_offset { 0 };
    std::array<std::uint32_t, 8> stroke_paint {};
    std::vector<ColorStop> stroke_stops;
};

// The widget CSS keeps the layout engine from making list items, inline-text boxes and
// sticky boxes; the built-in sheet alone may.
bool widget_declaration_allowed(std::string_view lowered_name, std::string_view lowered_value, bool accept_all);

// text-transform in place on ASCII letters only: 1 capitalize (after a space or at the start),
// 2 uppercase, 3 lowercase; any other mode leaves the text.
void transform_text(std::string& text, std::int32_t mode);

// "image refused: " and the first 80 bytes of the source.
std::string image_refused_text(std::string_view source);

// The list-marker label of an ordinal for a list-style-type code, without the ".".
std::string list_marker_label(std::int32_t style, std::int32_t ordinal);

// The rgba bytes of a colour with red in the lowest byte.
std::uint32_t packed_color(brindle::web_color::WebColor color);

// Even-odd or non-zero containment of a point in a path (cubic curves flattened).
bool path_contains_point(PathRecord const& path, float x, float y, bool even_odd);

// The document container of one widget: fonts and widths from the messenger through the
// remote client, images under the widget's limits, paint operations into `display_list`
// for the renderer, and the widget CSS policy. Belongs to the renderer's thread; each state
// group sits behind a borrow flag that ends the process on re-entrant use.
class WidgetContainer final : public brindle::document::DocumentContainer,
                              public brindle::layout::LayoutContainer,
                              public brindle::paint::DrawContainer {
public:
    explicit WidgetContainer(std::shared_ptr<widget_sandbox::remote::RemoteClient> client);
    ~WidgetContainer() override;
    WidgetContainer(WidgetContainer const&) = delete;
    WidgetContainer& operator=(WidgetContainer const&) = delete;

    // The CSS layer.
    bool filter_declaration(std::string_view lowered_name, std::span<brindle::css::CssToken const> value) override;
    void get_media_features(brindle::media_query::MediaFeatures& features) override;
    void set_master_sheet_mode(bool on) override { accept_all_declarations = on; }
    void get_viewport(brindle::document::ViewportRect& viewport) override;

    // Fonts and text runs.
    brindle::document::FontEntry create_font(brindle::document::FontKey const& key) override;
    // Drops the handle and its reference on its platform font (a discarded document).
    void release_font(std::uint64_t handle) override;
    // Drops every font handle (the document that held them is gone); the platform fonts
    // stay cached for the next build.
    void release_all_font_handles();
    // How many font handles the documents hold.
    std::size_t font_handle_count();
    // The ascent of the handle's font; 0 while the messenger has no face for it.
    float font_ascent(std::uint64_t handle);
    std::uint64_t register_text_run(std::string_view text, std::uint64_t font_handle);
    bool has_text_runs() const { return true; }
    std::uint64_t text_run_break(std::uint64_t run, std::uint64_t start, float width);
    float text_run_widest_piece(std::uint64_t run);
    void release_text_run(std::uint64_t run);
    // Measures through the width cache (text cut at its first NUL); 0 for an unknown handle.
    float measure_text_width(std::uint64_t font_handle, std::string_view text);
    // Queues a text the next line-break search prefetches in one batch.
    void add_pending_text_run(std::uint64_t font_handle, std::string_view text);
    // Drops the queued texts (the end of a layout step).
    void clear_pending_text_runs();
    // Before a layout: asks the messenger, in one batch, for the widths of the whole texts
    // (and their spacing pieces) that are not cached yet, and queues each text for the
    // first line-break miss.
    void prefetch_texts(std::vector<std::pair<std::uint64_t, std::string_view>> const& texts);

    // Layout's questions.
    // Widths come from the messenger in one batch before each layout (`prefetch_texts`).
    bool defers_text_measuring() override { return true; }
    // OPTIMIZATION: `split_text` is the default one, so a page build cuts its texts in one
    // pass. Must answer false if this class ever overrides `split_text`.
    bool derived_splits_words_by_default() const override { return true; }
    float text_width(
        std::string_view text, std::uint64_t font, brindle::css_length::FontMetrics const& metrics) override;
    float text_min_width(
        std::string_view text, std::uint64_t font, brindle::css_length::FontMetrics const& metrics) override;
    std::size_t text_break(std::string_view text, std::uint64_t font, brindle::css_length::FontMetrics const& metrics,
        std::size_t start, float space) override;
    std::pair<float, float> image_size(std::string_view url, std::string_view base_url) override;
    brindle::css::DocumentContainer* unit_container() override { return this; }
    brindle::render_item::BoxRect viewport_rect(brindle::render_item::BoxRect const& layout_viewport) override;

    // Images.
    void load_image(std::string_view url, std::string_view base_url, bool redraw_on_ready) override;
    void load_image(std::string_view source);
    std::optional<ImageRecord> image_record(std::string_view source);
    void push_violation(std::string text);
    // Takes the queued violation texts, in order.
    std::vector<std::string> take_violations();
    // Replaces the widget's live canvases (the document engine, before each sync).
    void set_canvas_sizes(std::vector<CanvasSize> sizes);

    // Drawing.
    std::pair<float, float> get_image_size(std::string_view url, std::string_view base_url) override;
    void draw_image(brindle::background::DrawingContext context,
        brindle::background::BackgroundLayerGeometry const& geometry, std::string_view url,
        std::string_view base_url) override;
    void draw_solid_fill(brindle::background::DrawingContext context,
        brindle::background::BackgroundLayerGeometry const& geometry,
        brindle::web_color::ColorValue const& color) override;
    void draw_linear_gradient(brindle::background::DrawingContext context,
        brindle::background::BackgroundLayerGeometry const& geometry,
        brindle::background::LinearGradientPaint const& paint) override;
    void draw_radial_gradient(brindle::background::DrawingContext context,
        brindle::background::BackgroundLayerGeometry const& geometry,
        brindle::background::RadialGradientPaint const& paint) override;
    void draw_conic_gradient(brindle::background::DrawingContext context,
        brindle::background::BackgroundLayerGeometry const& geometry,
        brindle::background::ConicGradientPaint const& paint) override;
    void draw_borders(brindle::background::DrawingContext context, brindle::background::BordersPaint const& borders,
        brindle::background::PaintRect const& box, std::uint8_t is_root) override;
    void draw_box_shadow(brindle::background::DrawingContext context, brindle::background::PaintRect const& box,
        brindle::background::PixelRadii const& radii, brindle::background::BoxShadowPx const& shadow) override;
    void draw_text(brindle::background::DrawingContext context, std::string_view text, std::uint64_t font,
        brindle::web_color::WebColor color, brindle::background::PaintRect const& rect) override;
    void draw_list_marker(
        brindle::background::DrawingContext context, brindle::paint::ListMarker const& marker) override;
    void push_clip(brindle::background::DrawingContext context, brindle::background::PaintRect const& rect,
        brindle::background::PixelRadii const& radii) override;
    void pop_clip(brindle::background::DrawingContext context) override;
    void suspend_clips(brindle::background::DrawingContext context) override;
    void resume_clips(brindle::background::DrawingContext context) override;
    void begin_group(brindle::background::DrawingContext context, brindle::paint::DrawGroup const& group) override;
    void end_group(brindle::background::DrawingContext context) override;
    using brindle::paint::DrawContainer::draw_svg_path;
    // An inline SVG shape as a path (quadratic segments raised to cubics), its gradients as
    // the paint words (kind, then the seven geometry values as float bits) and stops.
    void draw_svg_path(brindle::background::DrawingContext context, brindle::el_svg::SvgShape const& shape) override;
    // An inline svg's picture through the subtree cache (`draw_cached_subtree`).
    bool draw_cached_picture(brindle::background::DrawingContext context, brindle::background::PaintRect const& rect,
        std::uint64_t key, std::function<void(brindle::background::DrawingContext)> const& painter) override;
    void draw_filtered(brindle::background::DrawingContext context, brindle::paint::EffectParams const& effects,
        std::function<void(brindle::background::DrawingContext)> const& painter) override;
    void draw_backdrop(
        brindle::background::DrawingContext context, brindle::paint::EffectParams const& effects) override;

    void push_layer(LayerDescription const& layer);
    void pop_layer();
    // The layout engine's clip-path clip (a layer's clip-path) stays the bounding-box default;
    // this one clips to a recorded path.
    using brindle::paint::DrawContainer::push_clip_path;
    void push_clip_path(PathDescription const& path);
    bool point_in_path(PathDescription const& path, float x, float y) const;
    void draw_path(PathDescription const& path);
    // Replays the subtree recorded under `key` behind a translating layer, or records what
    // `painter` draws; false when nothing was drawn (then the caller walks the subtree).
    bool draw_cached_subtree(Rect const& box, std::uint64_t key, std::function<void()> const& painter);
    // Drops every recorded subtree.
    void clear_paint_cache();
    // Takes the operations of the last draw walk.
    DisplayList take_display_list();
    // Makes room for `count` operations in the recording, so that a draw walk of about that
    // many does not move the list as it grows.
    void reserve_display_list(std::size_t count);
    std::size_t paint_cache_size() const { return m_paint_cache.size(); }
    std::uint64_t paint_cache_ops() const { return m_paint_cache_ops; }

    // Hit testing's cursor keyword (up to its first NUL).
    void set_cursor(std::string_view cursor);
    std::string cursor_text() const;

    // What the host message dispatcher stores: the widget's width (clamped to 0..1048576,
    // NaN 0) and ratio, when the width moved by 0.01 or more; true when stored.
    bool set_platform_width(double width, double device_pixel_ratio);

    // Fields the renderer and the document engine set and read.
    double viewport_width { 0 };
    double device_pixel_ratio { 1 };
    std::int32_t viewport_height { 50 };
    bool accept_all_declarations { false };
    bool effects_reduced { false };
    bool drawing_suppressed { false };
    std::set<std::uint32_t> disabled_element_ids;
    std::unordered_map<std::uint32_t, brindle::web_color::ColorValue> element_colors;

    // Counters of the image store, for the document engine's reports and for tests.
    std::uint64_t image_sources_counted() const { return m_image_sources_counted; }
    std::uint64_t image_bytes_counted() const { return m_image_bytes_counted; }
    FontState const& font_state_for_testing() const { return m_fonts; }

private:
    struct PaintCacheEntry {
        std::vector<PaintOp> ops;
        std::uint64_t stamp { 0 };
        float origin_x { 0 };
        float origin_y { 0 };
    };

    void append(PaintOp op);
    // Opens a clip that later pops close: on the clip stack and in the display list.
    void push_clip_op(PaintOp const& clip);
    float measure_with_record(FontRecord const& record, std::string_view text);
    void prefetch_pending(std::uint64_t font_handle, std::string_view piece);
    float measure_piece(
        std::uint64_t font_handle, std::string_view text, std::size_t start, std::size_t end, bool prefetch);
    // The line-break search over boundaries b(m), b(m + 1), ... of which b(m) is the first at
    // or after `start`; `boundary` gives none past the last one.
    std::size_t break_over(std::string_view text,
        std::function<std::optional<std::uint64_t>(std::size_t)> const& boundary, std::size_t m,
        std::uint64_t font_handle, std::size_t start, float width);
    std::optional<std::shared_ptr<FilterList const>> build_filter_list(brindle::paint::EffectParams const& effects);
    void load_canvas_source(std::string_view source);
    void evict_fonts();

    std::shared_ptr<widget_sandbox::remote::RemoteClient> m_client;
    BorrowFlag m_client_flag;

    FontState m_fonts;
    BorrowFlag m_fonts_flag;
    std::vector<std::pair<std::uint64_t, std::string>> m_pending_text_runs;
    BorrowFlag m_pending_flag;
    std::unordered_map<std::uint64_t, TextRun> m_text_runs;
    std::uint64_t m_last_text_run { 0 };
    BorrowFlag m_runs_flag;

    std::map<std::string, ImageRecord, std::less<>> m_images;
    BorrowFlag m_images_flag;
    std::uint64_t m_image_sources_counted { 0 };
    std::uint64_t m_image_bytes_counted { 0 };
    std::uint32_t m_last_image_id { 0 };
    bool m_image_limit_reported { false };
    std::vector<CanvasSize> m_canvas_sizes;
    // Refused canvas sources already reported since `m_canvas_sizes` last changed.
    std::set<std::string, std::less<>> m_refused_canvas_sources;
    std::vector<std::string> m_pending_violations;

    DisplayList m_display_list;
    std::vector<PaintOp> m_clip_stack;
    std::vector<std::vector<PaintOp>> m_saved_clip_stacks;
    std::vector<Affine> m_layer_transforms;
    std::unordered_map<std::uint64_t, PaintCacheEntry> m_paint_cache;
    std::uint64_t m_paint_cache_ops { 0 };
    std::uint64_t m_paint_cache_clock { 0 };
    BorrowFlag m_paint_flag;

    std::string m_cursor;
};

// At most this many violation texts wait for the host; later ones are dropped.
constexpr std::size_t max_pending_violations = 1024;

}
