#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brindle/document/engine_context.h"
#include "helper/cursor.h"
#include "renderer/renderer.h"
#include "widget-sandbox/ends/renderer.h"

namespace helper {

// The clip list a frame goes out with, from the composition's damage (document pixels) on a
// surface of `surface` device pixels: each rectangle scaled by `ratio` and rounded outward
// (low edges floored, high edges ceiled), then clamped to the surface. Whenever the damage
// cannot be trusted to cover every changed pixel (not valid, empty, too many rectangles, a
// value that is not finite or a negative size) the list is absent: the whole surface.
widget_sandbox::wire::WireClipList device_clip(
    std::span<std::array<float, 4> const> damage, bool valid, double ratio, std::array<std::int32_t, 2> surface);

// A widget's renderer as the glue and the renderer end drive it: the renderer record with
// its document engine and shadow document behind the renderer interface.
class WidgetRenderer final : public widget_sandbox::ends::Renderer {
public:
    WidgetRenderer(widget_sandbox::ends::RendererStart const& start,
        std::shared_ptr<widget_sandbox::remote::RemoteClient> client,
        std::shared_ptr<brindle::document::SharedEngineContext const> shared, std::string master_sheet,
        std::uint64_t hash_key);

    double inner_width() const override;
    void set_inner_width(double width) override;
    double device_pixel_ratio() const override;
    void sync_viewport() override;
    double max_height() const override;
    void set_max_height(double height) override;

    widget_sandbox::ends::SelectionAnchor selection_anchor(int which) const override;
    void set_selection(widget_sandbox::ends::SelectionAnchor first, widget_sandbox::ends::SelectionAnchor second,
        int32_t selecting_pointer) override;
    void set_repaint() override;
    bool repaint_wanted() const override;
    bool take_frame_request() override;
    void request_frame() override;
    widget_sandbox::wire::WireClipList clip_rects() const override;
    uint32_t document_version() const override;
    uint32_t press_version() const override;

    widget_sandbox::ends::HeaderInputs header_inputs() const override;
    double now_ms() override;
    bool animations_any_running(double seconds) override;
    std::vector<widget_sandbox::ends::TextRun> const& text_runs() override;

    void after_commands() override;
    widget_sandbox::ends::EventList drive_frame() override;
    std::vector<widget_sandbox::wire::WireItem> compose() override;
    widget_sandbox::ends::EventList resize() override;
    widget_sandbox::ends::EventList pointer_input(widget_sandbox::remote::PointerInput const& input) override;
    widget_sandbox::ends::EventList hover_input(uint32_t state, double x, double y, uint32_t value) override;
    widget_sandbox::ends::ClaimRecord gesture_claims(double x, double y) override;
    widget_sandbox::ends::EventList handle_host_message(widget_sandbox::json::JsonValue const& message) override;

    bool set_colour_scheme(bool dark) override;
    void apply_form_control_sheet() override;
    std::string cursor_text_at_pointer() override;
    void release_fonts() override;
    void set_text_measure_hook(widget_sandbox::ends::TextMeasureHook hook) override;

    int compute_cursor(int64_t element, std::optional<int64_t> reference, std::optional<int64_t> pressed) override;
    void reset_cursor_tracker() override;
    void set_memory_account(base::MemoryAccount account) override { m_renderer.memory_account = std::move(account); }

    renderer::Renderer& renderer_for_testing() { return m_renderer; }
    // The layout defaults the renderer and its cursor tracker build on.
    std::shared_ptr<brindle::document::SharedEngineContext const> const& layout_defaults_for_testing() const
    {
        return m_shared;
    }

private:
    // Anything that changes what the widget shows or owes restarts the header's grace.
    void note_activity();

    std::shared_ptr<brindle::document::SharedEngineContext const> m_shared;
    renderer::Renderer m_renderer;
    // The cursor lookup's own document, made at the first question.
    std::unique_ptr<CursorDocument> m_cursor;
    // The last composition's clip list, and the surface (device pixels) it was made for.
    widget_sandbox::wire::WireClipList m_clip;
    std::optional<std::array<std::int32_t, 2>> m_surface;
    bool m_repaint { true };
    bool m_frame_requested { false };
    uint32_t m_version { 0 };
    uint32_t m_press_counter { 0 };
    double m_activity_ms { 0 };
    // The renderer's text runs as the renderer end reads them, and the key they were
    // copied under.
    std::vector<widget_sandbox::ends::TextRun> m_text_runs;
    std::optional<renderer::TextRunKey> m_text_runs_key;
};

}
