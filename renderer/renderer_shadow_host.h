#pragma once

#include <functional>
#include <memory>

#include "renderer/canvas_text_host.h"

namespace renderer {

struct Renderer;

// The shadow host of a widget's renderer: the canvas slots (a canvas's records sent to the
// messenger, its release, its change noted for composition), canvas text, resize
// observation, the focused control's value and selection, the script's element calls
// (focus, blur, select, setSelectionRange, observeResize, unobserveResize,
// setPointerCapture, releasePointerCapture) and the discard of pending input.
class RendererShadowHost final : public CanvasTextHost {
public:
    RendererShadowHost(Renderer& renderer, std::shared_ptr<widget_sandbox::remote::RemoteClient> client,
        std::shared_ptr<FontMetricsProvider> provider, std::function<void()> trimmed);

    void send_canvas(std::uint32_t handle, std::uint32_t width, std::uint32_t height,
        std::vector<canvas::CanvasDrawRecord> const& records) override;
    void forget_canvas(std::uint32_t handle) override;
    void mark_canvas_changed(std::uint32_t handle) override;
    // Under the renderer's memory account.
    void run_canvas_work(std::function<void()> const& work) override;
    void unobserve_resize(shadow::NodeId node) override;
    void set_edit_value(shadow::NodeId node, std::string_view text) override;
    void invoke_method(shadow::ShadowDocument& document, shadow::NodeId node, std::string_view method,
        shadow::JsonValue const& args, std::vector<shadow::JsonValue>& violations) override;
    void discard_pending() override;

private:
    Renderer& m_renderer;
};

// The length of a text in UTF-16 code units: a four-byte sequence counts 2.
std::int32_t utf16_length(std::string_view text);

}
