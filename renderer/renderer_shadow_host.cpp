/*
 * Carries out what the shadow document asks of its host: canvas drawing and bookkeeping, edit
 * values, and the element methods scripts call. The host owns none of this state; it works on the
 * Renderer it refers to, which must outlive it. Canvas changes only mark the engine for a later
 * composition, while changes to the focused control's value or selection take a new number from
 * focus_generation.
 */
#include "renderer/renderer_shadow_host.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "renderer/pointer_input.h"
#include "renderer/renderer.h"
#include "widget-sandbox/remote/remote_client.h"

namespace renderer {

namespace {

// A finite number truncated toward zero and saturated to 32 bits; anything else none.
std::optional<std::int32_t> int_argument(shadow::JsonValue const& args, std::size_t index)
{
    // A missing argument is treated like an unusable one, and each caller picks its own fallback.
    if (!args.is_array() || args.as_array().size() <= index) {
        return std::nullopt;
    }
    auto const& value = args.as_array()[index];
    if (!value.is_number() || !std::isfinite(value.as_number())) {
        return std::nullopt;
    }
    // Clamping comes before the cast because converting an out-of-range double is undefined: -2.7
    // gives -2 and 1e12 gives 2147483647.
    double const number = std::trunc(value.as_number());
    return static_cast<std::int32_t>(std::clamp(number, -2147483648.0, 2147483647.0));
}

}

// Counts lead bytes of UTF-8 and skip continuation bytes. A lead byte from 0xF0 up starts a
// four-byte character, which takes two UTF-16 units. One ASCII letter, one two-byte letter and one
// emoji are 7 bytes and give 1 + 1 + 2 = 4.
std::int32_t utf16_length(std::string_view text)
{
    std::int64_t length = 0;
    for (char c : text) {
        auto const byte = static_cast<std::uint8_t>(c);
        if ((byte & 0xC0) == 0x80) {
            continue;
        }
        length += byte >= 0xF0 ? 2 : 1;
    }
    return static_cast<std::int32_t>(std::min<std::int64_t>(length, std::numeric_limits<std::int32_t>::max()));
}

RendererShadowHost::RendererShadowHost(Renderer& renderer, std::shared_ptr<widget_sandbox::remote::RemoteClient> client,
    std::shared_ptr<FontMetricsProvider> provider, std::function<void()> trimmed)
    : CanvasTextHost(std::move(client), std::move(provider), std::move(trimmed))
    , m_renderer(renderer)
{
}

void RendererShadowHost::send_canvas(std::uint32_t handle, std::uint32_t width, std::uint32_t height,
    std::vector<canvas::CanvasDrawRecord> const& records)
{
    if (m_renderer.client) {
        m_renderer.client->remote_send_canvas(handle, width, height, records);
    }
}

void RendererShadowHost::forget_canvas(std::uint32_t handle)
{
    auto const id = static_cast<std::int32_t>(handle);
    // Dropping both entries makes the handle start from zero if it is used again, and frees one of
    // the 256 hot places.
    m_renderer.engine.canvas_change_counts.erase(id);
    m_renderer.engine.hot_canvases.erase(id);
    if (m_renderer.client) {
        m_renderer.client->release_canvas(handle);
    }
}

void RendererShadowHost::mark_canvas_changed(std::uint32_t handle)
{
    DocumentEngine& engine = m_renderer.engine;
    auto const id = static_cast<std::int32_t>(handle);
    engine.changed_canvases.insert(id);
    std::uint64_t const count = ++engine.canvas_change_counts[id];
    // A canvas drawn again and again becomes hot: the next layer update rebuilds.
    if (count > 2 && engine.hot_canvases.size() < 256 && engine.hot_canvases.insert(id).second) {
        // Reached once when a canvas turns hot, at its third change at the earliest, because
        // insert reports only new entries. While 256 are hot, others wait until one is forgotten.
        engine.layer_frame_key = 0;
    }
    engine.needs_compose = 1;
    // The composed list is rebuilt whole: the content hash of a canvas layer is the
    // composition's to refresh there.
    engine.tracks_only_changed = 0;
}

void RendererShadowHost::unobserve_resize(shadow::NodeId node)
{
    m_renderer.resize_observed.erase(static_cast<std::uint64_t>(node));
}

void RendererShadowHost::set_edit_value(shadow::NodeId node, std::string_view text)
{
    events::FocusedControl& focus = m_renderer.focus;
    // Node 0 stands for no focus. An equal text returns early so that the user's selection and the
    // generation stay as they are.
    if (focus.focused_node == 0 || focus.focused_node != static_cast<std::uint64_t>(node) || focus.value == text) {
        return;
    }
    focus.value = std::string(text);
    // invoke_method clamps its start to 0 or more, so -1 cannot be mistaken for a range set by a
    // script.
    focus.selection_start = -1;
    focus.selection_end = 0xFFFFFFFF;
    focus.generation = ++m_renderer.focus_generation;
}

void RendererShadowHost::discard_pending() { m_renderer.input.discard_pending(); }

void RendererShadowHost::run_canvas_work(std::function<void()> const& work)
{
    base::run_charged(m_renderer.memory_account, work);
}

void RendererShadowHost::invoke_method(shadow::ShadowDocument& document, shadow::NodeId node, std::string_view method,
    shadow::JsonValue const& args, std::vector<shadow::JsonValue>& violations)
{
    // The bounds are the lengths of "blur" and "releasePointerCapture"; a longer or shorter method
    // name needs them widened, or it is dropped here.
    if (method.size() < 4 || method.size() > 21) {
        return;
    }
    events::FocusedControl& focus = m_renderer.focus;
    bool const focused = focus.focused_node != 0 && focus.focused_node == static_cast<std::uint64_t>(node);
    if (method == "blur") {
        if (focused) {
            events::leave_focus(focus, m_renderer.focus_generation, document);
            // The record describes the focused control, so it must go together with the focus.
            m_renderer.focus_record.reset();
        }
    } else if (method == "focus") {
        // Scripts move focus only right after user input.
        if (m_renderer.engine.clock_s() - m_renderer.pointer.last_input_s < 1
            && document.editable_control(node) == node) {
            focus_control(m_renderer, node, violations);
        }
    } else if (method == "select" || method == "setSelectionRange") {
        if (!focused) {
            return;
        }
        // Script offsets count UTF-16 units while the value is UTF-8, so the byte size would be
        // too large a limit.
        std::int32_t const length = utf16_length(focus.value);
        std::int32_t start = 0;
        std::int32_t end = length;
        if (method == "setSelectionRange") {
            // The end is clamped against the start, so a reversed range collapses: (5, 2) on six
            // letters gives 5 to 5. A missing end also collapses to the start.
            start = std::clamp(int_argument(args, 0).value_or(0), 0, length);
            end = std::clamp(int_argument(args, 1).value_or(start), start, length);
        }
        focus.selection_start = start;
        focus.selection_end = static_cast<std::uint32_t>(end);
        focus.generation = ++m_renderer.focus_generation;
    } else if (method == "observeResize") {
        // NaN never equals a size, so the first report always goes.
        m_renderer.resize_observed.try_emplace(static_cast<std::uint64_t>(node),
            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN());
    } else if (method == "unobserveResize") {
        m_renderer.resize_observed.erase(static_cast<std::uint64_t>(node));
    } else if (method == "setPointerCapture" || method == "releasePointerCapture") {
        // A missing or non-finite pointer id falls back to 0.
        std::int64_t const pointer = int_argument(args, 0).value_or(0);
        script_capture(m_renderer, node, pointer, method == "setPointerCapture");
    }
}

}
