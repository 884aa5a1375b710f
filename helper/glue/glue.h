#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "helper/glue/renderer_channel.h"
#include "widget-sandbox/ends/renderer.h"
#include "widget-sandbox/ends/renderer_end.h"
#include "widget-sandbox/wire/wire_caps.h"

namespace helper::glue {

using widget_sandbox::ends::EventList;

struct MousePress {
    double down_x { 0 };
    double down_y { 0 };
    uint64_t id { 0 };
    int64_t element { 0 };
    uint32_t press_version { 0 };
    bool pressed { false };
    bool secondary { false };
    bool moved { false };
    bool still_tap { false };
};

struct TouchPress {
    uint64_t id { 0 };
    bool pending { false };
    bool hold_fired { false };
};

// One widget's glue state; touched only inside the glue's jobs (under the slot lock).
struct GlueState {
    bool pointer_known { false };
    double pointer_x { 0 };
    double pointer_y { 0 };
    std::unique_ptr<widget_sandbox::ends::Renderer> renderer;
    // The widget's memory account, handed to the renderer when it is made.
    base::MemoryAccount memory_account;
    std::unique_ptr<widget_sandbox::ends::RendererEnd> end;
    // The last "size" event made before the ready notice.
    std::string pending_size;
    MousePress mouse;
    EventList mouse_menu;
    TouchPress touch;
    EventList touch_menu;
    uint64_t press_counter { 0 };
    uint64_t input_counter { 0 };
    int cursor_reported { 0 };
    uint32_t version_seen { 0 };
    bool dark { false };
    bool ready_wanted { false };
    bool ready_sent { false };
    // The document's load: the first non-empty ops batch and the loaded query.
    bool first_ops { false };
    bool loaded_query { false };
    std::optional<widget_sandbox::json::JsonValue> loaded_query_message;
};

// The renderer's side of one widget: takes every message of the messenger for the
// renderer, owns the renderer from the Open on, and reports to the host and to the
// messenger. All its work runs as jobs of the channel's serial executor, on whichever
// thread posted while the channel was idle; jobs never overlap.
class Glue : public std::enable_shared_from_this<Glue> {
public:
    Glue(std::shared_ptr<RendererChannel> channel, widget_sandbox::ends::RendererMaker maker,
        std::function<double()> milliseconds, std::string_view scheme, double inner_width);

    RendererChannel& channel() { return *m_channel; }
    std::shared_ptr<RendererChannel> const& shared_channel() const { return m_channel; }

    // The serial executor: runs `job` now, or queues it when a job is running.
    void run_job(GlueJob job);
    // The owner's close: later messages are dropped and the renderer goes.
    void close();

    // Inside jobs.
    void handle_message(GlueState& state, std::string const& bytes);
    void fail(GlueState& state, std::string_view text);
    void adopt_failure(GlueState& state);
    void apply_colour_scheme(GlueState& state);
    void send_ready(GlueState& state);
    void deliver_events(GlueState& state, EventList events);
    void deliver_event(GlueState& state, widget_sandbox::json::JsonValue const& event);
    void send_to_host(std::string const& text);
    void host_message_job(GlueState& state, widget_sandbox::json::JsonValue const& message);

    // Queries and the cursor.
    EventList query_viewport(GlueState& state);
    std::optional<int64_t> element_from_point(GlueState& state, double x, double y, EventList& events);
    void update_cursor(GlueState& state, EventList& events);
    void refresh_cursor(GlueState& state);
    void report_input_events(GlueState& state, EventList const& events);

    // Platform input (kinds 1 to 8).
    void handle_platform_input(GlueState& state, std::string const& bytes);

    GlueState& state_for_testing() { return m_state; }

private:
    void handle_control(GlueState& state, std::string const& bytes);
    void open(GlueState& state, double ratio);
    void drop_renderer(GlueState& state);
    void send_control(std::string const& bytes);
    void flush(GlueState& state, EventList const& events, std::optional<widget_sandbox::ends::PointerFeedback> feedback,
        widget_sandbox::ends::FrameContent* frame, std::optional<widget_sandbox::ends::PointAnswer> point);
    bool client_failed(GlueState& state);

    std::shared_ptr<RendererChannel> const m_channel;
    widget_sandbox::ends::RendererMaker const m_maker;
    std::function<double()> const m_milliseconds;
    widget_sandbox::wire::WireCaps const m_caps { widget_sandbox::wire::glue_caps };
    double const m_initial_width;

    // Held while a job runs.
    std::mutex m_slot_lock;
    GlueState m_state; // Guarded by m_slot_lock.
};

// Control messages: 0xFF, then the code.
namespace control {
inline constexpr uint8_t prefix = 0xFF;
inline constexpr uint8_t open = 1;
inline constexpr uint8_t mouse_menu = 2;
inline constexpr uint8_t touch_hold = 3;
inline constexpr uint8_t touch_menu = 4;
inline constexpr uint8_t start_recording = 5;
inline constexpr uint8_t start_timed_recording = 6;
inline constexpr uint8_t canvas_refill = 7;
inline constexpr uint8_t first_ops = 64;
inline constexpr uint8_t loaded = 65;
inline constexpr uint8_t fatal = 66;
inline constexpr uint8_t tap_record = 67;
inline constexpr uint8_t cursor = 68;
inline constexpr uint8_t measured = 69;
inline constexpr uint8_t click = 70;
}

// Control 68: the input counter and the cursor text.
std::string encode_cursor_control(uint64_t input_counter, std::string_view text);

// The context-menu events of `pointer_type` ("mouse" or "touch"), and the others; both
// keep the given order.
std::pair<EventList, EventList> split_menu_events(EventList events, std::string_view pointer_type);

}
