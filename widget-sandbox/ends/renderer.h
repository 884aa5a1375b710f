#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/memory_account.h"
#include "widget-sandbox/json/json_value.h"
#include "widget-sandbox/remote/font_measure_cache.h"
#include "widget-sandbox/remote/platform_messages.h"
#include "widget-sandbox/wire/frame_diff.h"
#include "widget-sandbox/wire/wire_records.h"

namespace widget_sandbox::remote {
class RemoteClient;
}

namespace widget_sandbox::ends {

using EventList = std::vector<json::JsonValue>;

// Three claim bytes: horizontal, vertical, hold (each 0 or 1); a first byte of 2 means
// no claim.
using ClaimRecord = std::array<uint8_t, 3>;

inline constexpr ClaimRecord no_claim { 2, 0, 0 };

// A frame the frame driver made for a frame tick; the flush writes its header.
struct FrameContent {
    bool content { false };
    std::vector<wire::WireItem> items;
    wire::WireClipList clip;
    uint64_t frame_id { 0 };
    wire::FrameHeaderBytes header {};
};

// The renderer-state values the frame header reads. Times in milliseconds unless named
// in seconds.
struct HeaderInputs {
    double size_value { 0 };
    uint32_t state_word { 0 };
    uint8_t state_flag { 0 };
    uint8_t state_byte { 0 };
    int32_t pending_count { 0 };
    bool suspended { false };
    bool paused_first { false };
    bool paused_second { false };
    // Two run states that mean stopped at 2, and one stopped flag.
    int32_t run_state_first { 0 };
    int32_t run_state_second { 0 };
    bool run_stopped { false };
    double grace_base_ms { 0 };
    uint32_t forced_frames { 0 };
    uint32_t pending_work { 0 };
    bool continuous { false };
    uint32_t queued_frames { 0 };
    double timer_time_s { std::numeric_limits<double>::infinity() };
    double continuous_time_s { std::numeric_limits<double>::infinity() };
};

// One run of laid-out text, for the selection text.
struct TextRun {
    uint64_t node_id { 0 };
    uint64_t start { 0 };
    std::string text;
    float top { 0 };
    float height { 0 };
    uint32_t block_id { 0 };
    bool selectable { true };
    bool no_separator { false };
};

struct SelectionAnchor {
    uint64_t node_id { 0 };
    uint64_t offset { 0 };
    bool operator==(SelectionAnchor const&) const = default;
};

// What the renderer starts with at the Open.
struct RendererStart {
    double inner_width { 0 };
    double device_pixel_ratio { 1 };
    bool dark { false };
};

// The text-measurement hook the glue hands the renderer at the Open: the renderer channel's
// shared cache of canvas fonts measured through the platform, with its two budgets, and the
// channel's report when a budget runs out (the renderer calls it at most once: the cache's
// `reported`; it sends nothing once the channel is closed or failed).
struct TextMeasureHook {
    std::shared_ptr<remote::FontMeasureCache> cache;
    std::function<void()> report;
};

// A widget's renderer as the glue and the renderer end drive it: its state, its frame
// content, its operations and its document container's services. Used on one thread at
// a time (the renderer channel's jobs).
class Renderer {
public:
    virtual ~Renderer() = default;

    // State in CSS pixels.
    virtual double inner_width() const = 0;
    virtual void set_inner_width(double width) = 0;
    virtual double device_pixel_ratio() const = 0;
    // Copies width and ratio into the document's viewport.
    virtual void sync_viewport() = 0;
    virtual double max_height() const = 0;
    virtual void set_max_height(double height) = 0;

    virtual SelectionAnchor selection_anchor(int which) const = 0;
    virtual void set_selection(SelectionAnchor first, SelectionAnchor second, int32_t selecting_pointer) = 0;
    virtual void set_repaint() = 0;
    virtual bool repaint_wanted() const = 0;
    // Reads and clears the frame-request flag ("requestFrame" and the frame driver raise it).
    virtual bool take_frame_request() = 0;
    virtual void request_frame() = 0;
    // A copy of the clip rectangles when they are valid.
    virtual wire::WireClipList clip_rects() const = 0;
    virtual uint32_t document_version() const = 0;
    // The document version minus the renderer's second counter.
    virtual uint32_t press_version() const = 0;

    // For the frame header.
    virtual HeaderInputs header_inputs() const = 0;
    virtual double now_ms() = 0;
    virtual bool animations_any_running(double seconds) = 0;
    // Brought up to date when the document changed; may be left stale while the selection
    // is empty, whose text reads no run.
    virtual std::vector<TextRun> const& text_runs() = 0;

    virtual void after_commands() = 0;
    virtual EventList drive_frame() = 0;
    virtual std::vector<wire::WireItem> compose() = 0;
    virtual EventList resize() = 0;
    virtual EventList pointer_input(remote::PointerInput const& input) = 0;
    virtual EventList hover_input(uint32_t state, double x, double y, uint32_t value) = 0;
    virtual ClaimRecord gesture_claims(double x, double y) = 0;
    virtual EventList handle_host_message(json::JsonValue const& message) = 0;

    // The shadow document's colour scheme: true when it changed.
    virtual bool set_colour_scheme(bool dark) = 0;
    virtual void apply_form_control_sheet() = 0;
    // The document container's cursor text at the pointer.
    virtual std::string cursor_text_at_pointer() = 0;
    virtual void release_fonts() = 0;
    // Binds the renderer's canvas fonts to the hook's cache, dropping the previous hook.
    virtual void set_text_measure_hook(TextMeasureHook hook) = 0;

    // The cursor tracker: 0 auto, 1 pointer, 2 no answer. `reset_cursor_tracker` empties
    // it; `compute_cursor` starts it when it is empty.
    virtual int compute_cursor(int64_t element, std::optional<int64_t> reference, std::optional<int64_t> pressed) = 0;
    virtual void reset_cursor_tracker() = 0;
    // The widget's memory account: the renderer's canvases charge their memory to it.
    virtual void set_memory_account(base::MemoryAccount account) { (void)account; }
};

// Makes the renderer at the Open over its remote client; none when this build has no
// renderer.
using RendererMaker = std::function<std::unique_ptr<Renderer>(
    RendererStart const& start, std::shared_ptr<remote::RemoteClient> client)>;

}
