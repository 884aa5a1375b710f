#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "widget-sandbox/remote/platform_messages.h"
#include "widget-sandbox/wire/frame_diff.h"
#include "widget-sandbox/wire/wire_caps.h"
#include "widget-sandbox/wire/wire_records.h"

namespace widget_sandbox::remote {

// The renderer's outgoing side: renderer messages, blocking requests, and the receiver of
// the platform's messages. Any thread may call it.
class PlatformSink {
public:
    virtual ~PlatformSink() = default;
    virtual void send(std::string_view bytes) = 0;
    // The platform's answer, or none (closed, or no answer came).
    virtual std::optional<std::string> request(std::string_view bytes) = 0;
    virtual void set_input_target(std::function<void(std::string)> target) = 0;
};

// The renderer channel as the remote client sees it: its link-closed flag and its sink.
// Neither call holds the channel's lock while the sink runs.
class PlatformLink {
public:
    virtual ~PlatformLink() = default;
    // Reads the link-closed flag under the channel's lock.
    virtual bool is_link_closed() const = 0;
    virtual PlatformSink& sink() = 0;

    // Drops the bytes once the link is closed.
    void send(std::string_view bytes);
    // None once the link is closed.
    std::optional<std::string> request(std::string_view bytes);
};

// A font as the platform opened it; font id 0 when it failed.
struct FontAnswer {
    uint32_t font_id { 0 };
    FontMetrics metrics;
};

struct TextToMeasure {
    uint32_t font_id { 0 };
    std::string_view text;
};

struct ImageAnswer {
    bool accepted { false };
    // Written whenever the answer decoded, also when it was not accepted.
    float width { 0 };
    float height { 0 };
};

// One widget's connection to the platform. Every request and message is checked against
// the caps, built, sent and (for a request) answered under the client lock; the first
// failure of any kind is kept, and from then on nothing is sent. Thread-safe.
class RemoteClient {
public:
    RemoteClient(std::shared_ptr<PlatformLink> link, wire::WireCaps const& caps)
        : m_link(std::move(link))
        , m_caps(caps)
    {
    }

    FontAnswer open_font_with_text(
        std::string_view family, float size, int32_t weight, uint8_t style, std::string_view text);
    FontAnswer open_font(std::string_view family, float size, int32_t weight, uint8_t style);
    void release_font(uint32_t font_id);
    // The width, 0 on failure.
    float measure_text(uint32_t font_id, std::string_view text);
    // One width per entry, 0 for entries that failed; batched within the caps.
    std::vector<float> measure_texts(std::span<TextToMeasure const> texts);
    ImageAnswer image_info(uint32_t image_key, std::string_view image_bytes);
    void remote_send_canvas(
        uint32_t canvas_id, uint32_t width, uint32_t height, std::span<wire::WireCanvasRecord const> records);
    // True with `out` replaced by the pixel bytes.
    bool read_pixels(uint32_t key, int32_t x, int32_t y, int32_t width, int32_t height, std::string& out);
    void release_canvas(uint32_t canvas_id);

    // The failure text, when one was recorded.
    std::optional<std::string> failure() const;
    // Records `text` unless a failure is already kept, and drops the previous frame.
    void record_failure(std::string_view text);

    // The client lock held, for the renderer end's messages: one message per session.
    class Session {
    public:
        explicit Session(RemoteClient& client)
            : m_client(client)
            , m_lock(client.m_lock)
        {
        }
        bool failed() const { return m_client.m_failure.has_value(); }
        wire::WireCaps const& caps() const { return m_client.m_caps; }
        void record_failure(std::string_view text) { m_client.record_failure_locked(text); }
        std::optional<wire::PreviousFrame>& previous_frame() { return m_client.m_previous_frame; }
        void send(std::string_view bytes) { m_client.m_link->send(bytes); }

    private:
        RemoteClient& m_client;
        std::lock_guard<std::mutex> m_lock;
    };

    wire::WireCaps const& caps() const { return m_caps; }

private:
    FontAnswer font_request(
        bool with_text, std::string_view family, float size, int32_t weight, uint8_t style, std::string_view text);
    // Sends `request` and checks the answer's envelope: none after recording a failure.
    std::optional<std::string> round_trip(std::string const& request, uint8_t answer_kind);
    void record_failure_locked(std::string_view text);
    size_t batch_fit(std::span<TextToMeasure const> texts, size_t position) const;

    std::shared_ptr<PlatformLink> const m_link;
    wire::WireCaps const m_caps;

    mutable std::mutex m_lock;
    // Guarded by m_lock.
    std::optional<std::string> m_failure;
    std::optional<wire::PreviousFrame> m_previous_frame;
};

}
