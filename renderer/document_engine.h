#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "brindle/document/document.h"
#include "brindle/document/engine_context.h"
#include "brindle/layout/layout.h"
#include "document/layout_run.h"
#include "document/widget_container.h"
#include "renderer/node_queries.h"
#include "shadow/shadow_document.h"

namespace shadow {
struct ShadowDocument;
class ShadowHost;
}

namespace brindle::hit {
class HitTester;
}

namespace renderer {

// The widget height of a content height: 50 for no document (or a NaN height), else the
// height within 50 and `maximum`, rounded up; -2147483648 when that does not fit 32 bits.
std::int32_t widget_height_of(bool has_document, double content_height, double maximum);

// Whether a page's height follows the widget height: it names a viewport-height unit
// (vh, vmin, vmax and their small, large and dynamic forms) after a number.
bool html_uses_viewport_height(std::string_view html);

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

    document::WidgetContainer& container() { return *m_container; }
    brindle::document::EngineContext& engine_context() { return *m_context; }
    brindle::document::Document* layout_document() { return m_document.get(); }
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
    NodeAtPoint node_at(float x, float y);
    // The client position of a node's border box; (0, 0) without an element.
    std::pair<float, float> node_origin(std::int64_t node);
    bool node_is_mapped(std::int64_t node) const { return m_node_map.contains(static_cast<std::uint64_t>(node)); }
    // The declared touch-action of the node's element, trimmed, "auto" when none; none
    // without an element.
    std::optional<std::string> touch_action(std::int64_t node);
    // Whether a press on the node's element starts a text selection: its computed
    // user-select, walked up through auto, is text.
    bool starts_selection(std::int64_t node);
    // Whether any displayed element has user-select text.
    bool has_selectable_text();

    std::uint32_t pointer_generation { 0 };
    std::optional<brindle::element::ElementId> pressed_element;
    std::optional<brindle::element::ElementId> hovered_element;

    double viewport_width { 0 };
    // Attribute and text changes may be written into the layout document in place.
    bool in_place { true };
    double maximum_height { 10000 };
    std::int32_t widget_height { 50 };
    double content_height { 0 };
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
    double serialise_ms { 0 };
    double build_ms { 0 };
    std::uint64_t html_length { 0 };
    std::uint32_t builds { 0 };
    std::uint32_t update_count { 0 };
    std::uint32_t in_place_count { 0 };
    std::uint32_t node_patch_count { 0 };
    // The clock in milliseconds; the steady clock when unset.
    std::function<double()> clock;

private:
    double now_ms() const;
    // Builds the document from `html` at the widget height and lays it out; false when the
    // layout went over its box limit.
    bool load_html(std::string const& html);
    // Writes the recorded attribute and text changes into the document's holes and lays it
    // out again when due; false, with the document unchanged, when one cannot be.
    bool patch_in_place(shadow::ShadowDocument& shadow, shadow::ShadowHost& host, shadow::ChangeRecord const& record);
    void map_nodes();
    // A rebuilt document gets the hover and active chains of the nodes that had them.
    void restore_pointer_states();
    void step_pointer_generation();
    bool refresh_after_states();
    std::int32_t current_widget_height() const;

    std::shared_ptr<brindle::document::SharedEngineContext const> m_shared;
    std::unique_ptr<document::WidgetContainer> m_container;
    std::unique_ptr<brindle::document::EngineContext> m_context;
    std::unique_ptr<brindle::layout::LayoutContext> m_layout_context;
    std::unique_ptr<brindle::document::Document> m_document;
    // OPTIMIZATION: kept per document, so that its subtree bounds outlive one look-up.
    std::unique_ptr<brindle::hit::HitTester> m_hit_tester;
    document::LayoutRunState m_layout_state;
    std::map<std::uint64_t, brindle::element::ElementId> m_node_map;
    std::string m_master_sheet;
    std::string m_last_html;
    std::uint64_t m_last_box_count { 0 };
    // The shadow nodes of the hovered and pressed elements, kept across rebuilds.
    std::int64_t m_hovered_node { 0 };
    std::int64_t m_pressed_node { 0 };
    bool m_active { false };
    double m_last_layout_width { 0 };
    // The container's font handles after the last build: past 4096 more, only a build
    // releases them, so updates stop going in place.
    std::size_t m_font_handles_at_build { 0 };
    // The first style hole of each element, made on first need after a build.
    std::optional<std::map<brindle::element::ElementId, std::size_t>> m_style_holes;
};

}
