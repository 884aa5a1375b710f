#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "widget-sandbox/host/hosted/renderer_handle.h"
#include "widget-sandbox/remote/remote_client.h"

namespace helper::glue {

// Tap record tags.
namespace tap {
inline constexpr char opening_theme = 'b';
inline constexpr char host_message = 'h';
inline constexpr char renderer_message = 'r';
inline constexpr char theme = 't';
inline constexpr char work = 'w';
}

// Work kinds of a busy period.
enum class WorkKind : uint8_t {
    None = 0,
    HostMessage = 1,
    Theme = 2,
    AdvanceTick = 3,
    PaintTick = 4,
    OtherInput = 5,
    Control = 6,
};

// What the three taps of one renderer share: the clock, the recording state and the busy
// period. Thread-safe: every field is under `m_lock`, and records are sent while it is held.
class TapRecorder {
public:
    TapRecorder(std::function<uint64_t()> micros, std::string_view scheme,
        std::shared_ptr<widget_sandbox::remote::PlatformSink> record_sink)
        : m_micros(std::move(micros))
        , m_opening_theme(scheme)
        , m_current_theme(scheme)
        , m_sink(std::move(record_sink))
    {
    }

    void start_recording(bool timing);
    void begin_period(WorkKind kind, uint64_t value);
    void end_period();
    // Records a text ('h', 'r' or 't') while recording.
    void record_text(char tag, std::string_view text);
    void set_theme(std::string_view text);

    // For the link tap.
    void count_frame_bytes(size_t bytes);
    bool is_timing_period();
    void count_request(uint64_t micros);
    uint64_t now() { return m_micros(); }

private:
    void send_record_locked(char tag, std::string_view payload);

    std::function<uint64_t()> const m_micros;
    std::string const m_opening_theme;

    std::mutex m_lock;
    // Guarded by m_lock.
    std::string m_current_theme;
    int32_t m_nesting { 0 };
    WorkKind m_kind { WorkKind::None };
    uint64_t m_start { 0 };
    uint64_t m_request_time { 0 };
    uint64_t m_value { 0 };
    uint32_t m_requests { 0 };
    uint32_t m_frame_bytes { 0 };
    bool m_recording { false };
    bool m_timing { false };

    std::shared_ptr<widget_sandbox::remote::PlatformSink> const m_sink;
};

// In place of the runtime's link as the glue's platform sink: counts frame bytes and
// request times of the busy period, and passes everything on.
class LinkTap final : public widget_sandbox::remote::PlatformSink {
public:
    LinkTap(std::shared_ptr<TapRecorder> recorder, std::shared_ptr<widget_sandbox::remote::PlatformSink> inner)
        : m_recorder(std::move(recorder))
        , m_inner(std::move(inner))
    {
    }
    void send(std::string_view bytes) override;
    std::optional<std::string> request(std::string_view bytes) override;
    void set_input_target(std::function<void(std::string)> target) override;
    std::function<void(std::string)> input_target();

private:
    std::shared_ptr<TapRecorder> const m_recorder;
    std::shared_ptr<widget_sandbox::remote::PlatformSink> const m_inner;
    std::mutex m_lock;
    std::function<void(std::string)> m_target; // Guarded by m_lock.
};

// The inbound tap: the runtime link's input target. Starts recording on [0xFF, 5] and
// [0xFF, 6] (the glue never sees them) and times every other message's work.
std::function<void(std::string)> make_inbound_tap(std::weak_ptr<TapRecorder> recorder, std::weak_ptr<LinkTap> link_tap);

// In place of the renderer's handle: records host messages and themes with their work,
// and the renderer's messages to the host.
class HandleTap final : public widget_sandbox::host::hosted::RendererHandle {
public:
    HandleTap(
        std::shared_ptr<TapRecorder> recorder, std::shared_ptr<widget_sandbox::host::hosted::RendererHandle> inner);

    void attach(widget_sandbox::host::hosted::RendererCallbacks callbacks) override;
    void want_ready() override { m_inner->want_ready(); }
    void host_message(std::string text) override;
    void set_theme(std::string_view scheme) override;
    void close() override { m_inner->close(); }
    void charge_memory_to(base::MemoryAccount account) override { m_inner->charge_memory_to(std::move(account)); }

private:
    struct Stored {
        std::mutex lock;
        widget_sandbox::host::hosted::RendererCallbacks callbacks; // Guarded by lock.
    };
    std::shared_ptr<TapRecorder> const m_recorder;
    std::shared_ptr<widget_sandbox::host::hosted::RendererHandle> const m_inner;
    std::shared_ptr<Stored> const m_stored = std::make_shared<Stored>();
};

}
