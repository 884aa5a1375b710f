#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "animations/animation_store.h"
#include "brindle/document/document.h"
#include "brindle/document/engine_context.h"
#include "brindle/layout/layout.h"
#include "brindle/paint/paint_view.h"
#include "document/layout_run.h"
#include "document/widget_container.h"
#include "renderer/layer_update.h"
#include "renderer/layers.h"
#include "renderer/node_queries.h"
#include "renderer/paint_limits.h"
#include "renderer/paint_order.h"
#include "renderer/text_runs.h"
#include "shadow/shadow_document.h"
#include "widget-sandbox/json/json_value.h"

namespace shadow {
struct ShadowDocument;
class ShadowHost;
}

namespace brindle::hit {
class HitTester;
}

namespace renderer {

// Milliseconds since a process-wide start instant taken by the first caller; 0 when the
// steady clock reads earlier than it.
double renderer_now_ms();

// One open work scope: its start in seconds and the thread's interned-name count and bytes
// at open (all 0 for an inner scope).
struct WorkScope {
    double start_s { 0 };
    std::uint64_t names_at_open { 0 };
    std::uint64_t name_bytes_at_open { 0 };
};

inline constexpr std::uint64_t name_limit_count = 20000;
inline constexpr std::uint64_t name_limit_bytes = 1048576;
inline constexpr std::string_view name_limit_reason = "Name limit exceeded";

// One node's record of compositor-property style changes.
struct StyleChange {
    std::uint64_t sequence { 0 };
    double time_s { 0 };
    std::int32_t streak { 0 };
};

// What the animation code gets before each restyle; the renderer designates itself.
using AnimationContext = void const*;

// The document facts the stored item list was made under: the style-state word, the
// layout document's change counter and `layout_generation`.
struct StoredFacts {
    std::uint64_t style_state { 0 };
    std::int32_t change_counter { 0 };
    std::uint64_t layout_generation { 0 };

    bool operator==(StoredFacts const&) const = default;
};

// One drawing item of a composed base list: its content key in context, the area it
// damages (all 0 when hidden), its canvas node id, and whether it depends on what lies
// below it.
struct ItemKey {
    std::uint64_t key { 0 };
    LayerRect rect {};
    std::int32_t canvas { 0 };
    std::uint8_t depends_on_below { 0 };

    bool operator==(ItemKey const&) const = default;
};

// The widget height of a content height: 50 for no document (or a NaN height), else the
// height within 50 and `maximum`, rounded up; -2147483648 when that does not fit 32 bits.
std::int32_t widget_height_of(bool has_document, double content_height, double maximum);

// Whether a page's height follows the widget height: it names a viewport-height unit
// (vh, vmin, vmax and their small, large and dynamic forms) after a number.
bool html_uses_viewport_height(std::string_view html);
// Whether some "@media" query of a page names the height, the aspect ratio or the
// orientation before its "{".
bool html_has_height_media_query(std::string_view html);

// One widget's layout document, built from the shadow document and kept in line with it,
// over the widget's container. Belongs to the renderer's thread.
// Per node id, the animated property values of one frame, in the animation step's order.
using AnimatedStyleMap = std::map<shadow::NodeId, std::vector<shadow::NamedText>>;

class DocumentEngine {
public:
    DocumentEngine(std::shared_ptr<widget_sandbox::remote::RemoteClient> client,
        std::shared_ptr<brindle::document::SharedEngineContext const> shared, std::string master_sheet);
    // Discards the document; the container then releases the messenger's fonts.
    ~DocumentEngine();
    DocumentEngine(DocumentEngine const&) = delete;
    DocumentEngine& operator=(DocumentEngine const&) = delete;

    // Brings the layout document in line with the shadow document: the shadow document
    // serialised and built again, laid out at the viewport width, and built again (at most
    // four builds) while the widget height moves and the page follows it. A layout over its
    // box limit fails the widget and shows the failed form.
    void sync_document(shadow::ShadowDocument& shadow, shadow::ShadowHost& host, bool in_place_allowed);
    // Shows a frame's animated values (per node, the values in force now): the style texts
    // of the nodes whose values changed are written into the layout document's style holes
    // in place, laid out again when that is due; a node that cannot be patched so, a failed
    // widget or a new widget height takes the full road. An unchanged map does nothing.
    void apply_patch(shadow::ShadowDocument& shadow, shadow::ShadowHost& host, AnimatedStyleMap map);
    // The widget's live canvases as the container's `canvas_sizes`.
    void sync_canvas_sizes(shadow::ShadowDocument const& shadow);
    // Moves the container's violation texts onto the shadow document's.
    void flush_container_diagnostics(shadow::ShadowDocument& shadow);
    // Throws the layout document away, with the font handles it held.
    void discard_document();
    // The pointer shape for the messenger ("auto" for a dead widget).
    std::string current_cursor(bool fallback) const;
    // The text the layout document was last built from or patched to: serialised anew from
    // the shadow document when changes went into the document in place since.
    std::string const& document_text(shadow::ShadowDocument const& shadow);
    // The style-sheet text the layout document is built with.
    std::string const& style_text() const { return user_agent_sheet.empty() ? m_master_sheet : user_agent_sheet; }

    document::WidgetContainer& container() { return *m_container; }
    brindle::document::EngineContext& engine_context() { return *m_context; }
    brindle::document::Document* layout_document() { return m_document.get(); }
    // What every paint of the layout document reads of it, kept from paint to paint; each
    // paint passes it to its `Painter`.
    brindle::paint::PaintViewCache& paint_views() { return m_paint_views; }
    // Paints the whole laid-out document through the container, leaving out the elements
    // of `layered_elements` and `baked_elements`; empty without a document.
    std::vector<PaintItem> paint_document();
    // Records the paint order of the whole document anew when its key moved (the document
    // built, its paint state, its layouts); empties it without a document.
    void refresh_paint_order();
    // The key the document has now.
    PaintOrderKey paint_order_key() const;
    // The last recorded paint order and the overlap test over it.
    PaintOrder paint_order;
    // The element's background painted alone for a layer that slides it, when it can be.
    std::optional<BackgroundPaint> paint_background(brindle::element::ElementId id);
    // The element that shows a shadow node.
    std::optional<brindle::element::ElementId> element_of(std::uint64_t node) const;

    // The interaction states of pointer input. Each "changed" result says a state change
    // restyled something, so that the caller restyles the widget's output.
    // Mode 0 press, 1 move, 2 release, anything else cancel; `keep_hover` keeps the hover
    // chain at a release (a mouse's), which a touch release lets go.
    bool pointer_state(int mode, float x, float y, bool keep_hover);
    // The hover chain moved to the element at a client point.
    bool hover_hit_test(float x, float y);
    bool clear_hover();
    // The shadow node of the topmost element at a client point (0 when none) and the
    // client position of that element's border box.
    struct NodeAtPoint {
        std::int64_t node { 0 };
        float origin_x { 0 };
        float origin_y { 0 };
    };
    // The layers are asked first, topmost first, each through the transform and opacity
    // the compositor shows it with at the engine clock; then the document as laid out.
    NodeAtPoint node_at(float x, float y);
    // The node under a client point within the layers alone; 0 when no layer answers.
    std::uint64_t node_in_layers(float x, float y);
    // The client position of a node's border box; (0, 0) without an element.
    std::pair<float, float> node_origin(std::int64_t node);
    bool node_is_mapped(std::int64_t node) const { return m_node_map.contains(static_cast<std::uint64_t>(node)); }
    // The declared touch-action of the node's element, trimmed, "auto" when none; none
    // without an element.
    std::optional<std::string> touch_action(std::int64_t node);
    // Whether a press on the node's element starts a text selection: its computed
    // user-select, walked up through auto, is text.
    bool starts_selection(std::int64_t node);
    // What the messenger needs to draw a focused text control in place of the element.
    struct TextControlState {
        std::string text;
        // The content box in document coordinates.
        brindle::render_item::BoxRect box;
        // The clip given, and whether an ancestor clips the element's overflow.
        brindle::render_item::BoxRect clip;
        std::uint8_t clipped { 0 };
        // padding-left in px, 0 when not finite.
        float padding_left { 0 };
        // font-size in whole px, saturated.
        std::int32_t font_size { 0 };
        // The ascent of the element's font; 0 until the messenger has the face.
        float ascent { 0 };
        bool italic { false };
        // text-align with right (1) and center (2) exchanged, as the messenger numbers them.
        std::uint32_t text_align { 0 };
    };
    // None unless the node's element has a live, displayed render item.
    std::optional<TextControlState> text_control_state(std::int64_t node, brindle::render_item::BoxRect clip);
    // Whether any displayed element has user-select text.
    bool has_selectable_text();
    // Every shown text of the laid-out document in document order, one run per word and
    // white-space box, owned by the nearest element with a node id; empty without one.
    std::vector<LaidOutTextRun> collect_text_runs();
    // What the runs depend on: the document built, its layouts and patches.
    TextRunKey text_run_key() const;
    // Builds the layout document from `html` and lays it out, as a rebuild does; false past
    // the box limit.
    bool load_html_for_testing(std::string const& html) { return load_html(html); }

    std::uint32_t pointer_generation { 0 };
    std::optional<brindle::element::ElementId> pressed_element;
    std::optional<brindle::element::ElementId> hovered_element;
    // The element that carries :focus, the focused node's as of the last document update.
    std::optional<brindle::element::ElementId> focused_element;

    // The viewport in CSS pixels and the device pixel ratio.
    double viewport_width { 0 };
    // Attribute and text changes may be written into the layout document in place.
    bool in_place { true };
    double device_pixel_ratio { 1 };
    double maximum_height { 10000 };
    // The widget height in whole pixels (the layout's viewport height).
    std::int32_t content_height { 50 };
    // The layout document's height rounded up to whole pixels; 0 before a layout.
    double document_height { 0 };
    // The values of the last "size" message: width, height, content height, ratio.
    std::array<double, 4> last_report {};
    std::set<std::uint64_t> changed_nodes;
    bool layers_dirty { false };
    bool tree_rebuilt { false };
    bool tree_kept { false };
    // The animated values of the last frame, which every serialisation writes too.
    AnimatedStyleMap animated_styles;
    // The focused text control's node, 0 for none.
    shadow::NodeId focused_node { 0 };
    // The node-property answers of the current layout document.
    NodeQueryCache query_cache;
    // How the last update reached the layout document: "properties" (the changes written
    // into holes), "literal" or "re-parse" (the serialisation patched in), "rebuild";
    // and whether the layout before it still held.
    std::string last_road;
    bool layout_kept { false };
    double serialise_ms { 0 };
    double build_ms { 0 };
    // The wall time of the last layout run.
    double layout_ms { 0 };
    std::uint64_t html_length { 0 };
    std::uint32_t builds { 0 };
    std::uint32_t update_count { 0 };
    std::uint32_t in_place_count { 0 };
    std::uint32_t node_patch_count { 0 };
    // The clock in milliseconds; the renderer clock when unset.
    std::function<double()> clock_override;

    // The engine clock: `clock_override` when set, else `renderer_now_ms`.
    double clock_ms() const;
    double clock_s() const { return clock_ms() / 1000.0; }

    // Work scopes. A frame scope times the outermost piece of work and drives the back-off;
    // a name scope charges the names the calling thread interned meanwhile to the widget.
    // Each open gives what its close takes back; inner opens give zeros.
    WorkScope open_frame_scope();
    void record_frame_time(double start_s);
    WorkScope open_name_scope();
    // Closes a name scope; past the name limit the shadow document fails for good.
    void check_name_limit(shadow::ShadowDocument& shadow, shadow::ShadowHost& host, WorkScope const& opened);
    // Heavy frame work waits while the back-off deadline lies ahead, unless input came in
    // the last quarter second.
    bool should_defer(double last_input_s) const;

    // Layers (the layer update writes the map; composition reads it).
    LayerMap layer_map;
    // Earliest time the layer animations need sampling again.
    double next_sample_at_s { std::numeric_limits<double>::infinity() };
    // Hash of the animation state the last layer update saw; 0 forces a rebuild.
    std::uint64_t layer_frame_key { 0 };
    // Shared by track sequence numbers, generations and batches; post-incremented.
    std::uint64_t update_sequence { 0 };
    // Nodes restyled in quick succession (at most 256).
    std::set<std::int64_t> hot_style_nodes;
    std::unordered_map<std::int64_t, StyleChange> style_change_log;
    std::uint8_t layers_enabled { 1 };
    std::set<std::int64_t> layered_nodes;
    std::set<std::int64_t> hot_svg_roots;
    std::set<std::int64_t> hot_canvases;
    // The animation event types the widget listens to.
    std::set<std::string, std::less<>> listened_animation_types;

    // Paint policy and paint-pass state: limits start on, reports off.
    std::uint8_t paint_limits_enabled { 1 };
    std::uint8_t paint_reports_enabled { 0 };
    std::uint8_t paint_dirty { 0 };
    std::uint8_t heavy_animations_stale { 0 };
    std::array<std::int32_t, 2> last_paint_report { -1, -1 };
    // The heavy-box tally, the heavy animations of the last sync and the one-time clean-up.
    PaintLimitState paint_limit_state;
    // The user-agent sheet text installed in the layout document; the master sheet alone
    // while empty.
    std::string user_agent_sheet;
    // Assembles the master sheet, the form-control sheet and the themed sheet with the
    // theme's variables; when the text changed, the next layout builds the document anew.
    void install_user_agent_sheet(std::vector<std::pair<std::string, std::string>> const& theme_vars);

    // Open relayout scopes.
    std::vector<WorkScope> scope_stack;
    // (time, duration) of the frames of the last 2 seconds.
    std::deque<std::pair<double, double>> frame_window;
    animations::AnimationStore animation_store;
    // The byte payload of the last query, as Base64.
    std::string pending_query_base64;
    std::uint64_t names_used { 0 };
    std::uint64_t name_bytes_used { 0 };
    std::uint32_t slow_frames { 0 };
    std::int32_t fast_path_batches { 0 };
    AnimationContext animation_context { nullptr };
    double monitor_started_s { -1 };
    double defer_until_s { 0 };
    std::uint32_t frame_depth { 0 };
    std::int32_t name_depth { 0 };
    // Something composition would produce changed.
    std::uint8_t needs_compose { 0 };
    std::uint8_t fast_path_used { 0 };
    // Every change since the last composition can be served from the stored item list.
    std::uint8_t tracks_only_changed { 0 };
    // Messages queued by engine code, moved into a call's messages by the resize report.
    std::vector<widget_sandbox::json::JsonValue> pending_messages;

    // The composited layer list and its generation.
    CompositedLayerList composited_layers;
    std::uint64_t composited_generation { 0 };
    // Advanced by every applied document patch.
    std::uint64_t layout_generation { 0 };
    std::uint64_t built_layout_generation { 0 };
    // The next build reuses no previous layer painting.
    std::uint8_t repaint_all { 0 };
    // Nodes whose content the patches changed since the last build.
    std::set<std::uint64_t> touched_nodes;
    std::unordered_set<std::int32_t> changed_canvases;
    std::unordered_map<std::int32_t, std::uint64_t> canvas_change_counts;
    // Element sets the draw walk consults while painting.
    std::set<std::uint32_t> layered_elements;
    std::set<std::uint32_t> baked_elements;

    // Composition: the keys of the last composed base list, the damage against them, and
    // the stored list the fast path serves.
    std::vector<ItemKey> previous_keys;
    std::uint8_t previous_keys_valid { 0 };
    std::array<std::int32_t, 2> previous_pixel_size {};
    std::vector<LayerRect> damage;
    std::uint8_t damage_valid { 0 };
    std::vector<PaintItem> stored_items;
    std::uint8_t stored_items_valid { 0 };
    StoredFacts stored_facts;
    std::int32_t fast_compositions { 0 };

private:
    double now_ms() const;
    // Builds the document from `html` at the widget height and lays it out; false when the
    // layout went over its box limit.
    bool load_html(std::string const& html);
    // Brings the document to `html` in place and lays it out when due; false, for a build
    // to follow, when it cannot (`patch_within_limit` then says nothing).
    bool patch_html(std::string const& html);
    bool patch_within_limit { true };
    // Lays the document out at `width` and the widget height, keeping the box count and the
    // height laid out at.
    document::LayoutRunResult run_layout(double width);
    // Writes the recorded attribute and text changes into the document's holes and lays it
    // out again when due; false, with the document unchanged, when one cannot be.
    bool patch_in_place(shadow::ShadowDocument& shadow, shadow::ShadowHost& host, shadow::ChangeRecord const& record);
    void map_nodes();
    // Gives the records a patch cut off back to the document's free list, keeping those the
    // node maps and the pointer states still name.
    void recycle_detached_records();
    // A rebuilt document gets the hover and active chains of the nodes that had them.
    void restore_pointer_states();
    // Moves :focus to the element of `focused_node` (and :focus-within to its ancestors)
    // without restyling; true when any element's states changed.
    bool apply_focus_state();
    // The ids of "focus" and "focus-within" in the shared name table, interned at their
    // first use.
    std::optional<std::uint32_t> m_focus_id;
    std::optional<std::uint32_t> m_focus_within_id;
    // The same after a document update, restyling and laying out again when it changed.
    void sync_focus_state();
    void step_pointer_generation();
    brindle::hit::HitTester& hit_tester();
    bool refresh_after_states();
    std::int32_t current_widget_height() const;
    // Whether the laid-out page follows the widget height, so that a new height needs a new
    // layout: viewport-height units or a height media query in the last text, a fixed box
    // the last layout placed, a percentage height or min-height on the root or the body, or
    // a mapped element positioned absolutely with no positioned ancestor.
    bool height_sensitive() const;

    std::shared_ptr<brindle::document::SharedEngineContext const> m_shared;
    std::unique_ptr<document::WidgetContainer> m_container;
    std::unique_ptr<brindle::document::EngineContext> m_context;
    std::unique_ptr<brindle::layout::LayoutContext> m_layout_context;
    std::unique_ptr<brindle::document::Document> m_document;
    // Advanced by every document built.
    std::uint64_t m_document_serial { 0 };
    // What painting reads of the document (the paint view, the subtree paint bounds, the
    // level index), kept between paints while the document stays the same.
    brindle::paint::PaintViewCache m_paint_views;
    // The number of items the last paint of the document recorded.
    std::size_t m_last_paint_items { 0 };
    // OPTIMIZATION: kept per document, so that its subtree bounds outlive one look-up.
    std::unique_ptr<brindle::hit::HitTester> m_hit_tester;
    document::LayoutRunState m_layout_state;
    std::map<std::uint64_t, brindle::element::ElementId> m_node_map;
    // The same map as property patching takes it.
    std::map<std::int64_t, brindle::element::ElementId> m_node_ids;
    // The elements both maps name, in the order of `m_node_ids`: what recycling keeps for them.
    std::vector<brindle::element::ElementId> m_mapped_elements;
    std::string m_master_sheet;
    std::string m_last_html;
    // Set when changes went into the layout document in place, past `m_last_html`.
    bool m_html_stale { false };
    std::uint64_t m_last_box_count { 0 };
    // The shadow nodes of the hovered and pressed elements, kept across rebuilds.
    std::int64_t m_hovered_node { 0 };
    std::int64_t m_pressed_node { 0 };
    bool m_active { false };
    double m_last_layout_width { 0 };
    // The widget height of the document's last layout: a patch that keeps the layout still
    // lays out again after the widget took another height since.
    double m_laid_out_height { 0 };
    // The container's font handles after the last build: past 4096 more, only a build
    // releases them, so updates stop going in place.
    std::size_t m_font_handles_at_build { 0 };
    // The widget height and the arena size of the last build.
    std::int32_t m_built_height { 0 };
    std::size_t m_elements_at_build { 0 };
    // The records in use (the arena less its free ids) after the last recycling or build.
    std::size_t m_records_in_use { 0 };
    // The first style hole of each element, made on first need after a build.
    std::optional<std::map<brindle::element::ElementId, std::size_t>> m_style_holes;
};

}
