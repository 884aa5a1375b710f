#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "widget-sandbox/ends/renderer.h"
#include "widget-sandbox/remote/remote_client.h"

namespace widget_sandbox::ends {

// The renderer's messages to the platform.
namespace message {
inline constexpr uint8_t frame = 64;
inline constexpr uint8_t header = 65;
inline constexpr uint8_t events = 66;
inline constexpr uint8_t pointer_feedback = 67;
inline constexpr uint8_t selection = 68;
inline constexpr uint8_t point_answer = 69;
}

// The frame message without content: kind, version, frame id, header, content byte.
inline constexpr size_t frame_message_without_content = 2 + 8 + 23 + 1;

struct PointerFeedback {
    std::string pointer_text;
    ClaimRecord claims { no_claim };
};

struct PointAnswer {
    uint64_t query_id { 0 };
    ClaimRecord claims {};
};

// The frame header's 23 bytes for the renderer's state now.
wire::FrameHeaderBytes compute_frame_header(Renderer& renderer);

// The selected text between the two anchors over `runs`; empty when the anchors are equal
// or either lies in no run.
std::string selection_text(std::vector<TextRun> const& runs, SelectionAnchor first, SelectionAnchor second);

// Reads one host message: leading and trailing JSON whitespace, one value nested at most
// 128 levels. None when it does not parse.
std::optional<json::JsonValue> parse_host_message(std::string_view text);

// Appends message 64 for `frame` (its header already written); false on a cap failure.
// Fills `offsets` when the item section's offsets are recorded.
[[nodiscard]] bool encode_frame(std::string& out, wire::WireCaps const& caps, FrameContent const& frame,
    std::vector<uint64_t>& offsets, bool& offsets_recorded, size_t& section_at, size_t& section_length);

// One renderer's end: the flush and what it remembers between flushes (the last selection
// text and frame header sent). Used on the renderer channel's jobs only.
class RendererEnd {
public:
    explicit RendererEnd(std::shared_ptr<remote::RemoteClient> client)
        : m_client(std::move(client))
    {
    }

    remote::RemoteClient& client() { return *m_client; }
    std::shared_ptr<remote::RemoteClient> const& shared_client() const { return m_client; }

    // Sends, in order: the platform events among `events`, the pointer feedback, the
    // selection text when it changed, then the frame, or the point answer and the frame
    // header when it changed. Failures go to the client's failure slot; nothing is sent
    // after one.
    void flush(Renderer& renderer, EventList const& events, std::optional<PointerFeedback> const& feedback,
        FrameContent* frame, std::optional<PointAnswer> const& point);

    // Message 69 and message 65, each under the client lock; true when sent.
    bool send_point_answer(PointAnswer const& point);
    bool send_header(wire::FrameHeaderBytes const& header);

private:
    bool send_events(EventList const& events);
    bool send_pointer_feedback(PointerFeedback const& feedback);
    bool send_selection(std::string const& text);
    bool send_frame(FrameContent const& frame);

    std::shared_ptr<remote::RemoteClient> m_client;
    std::string m_last_selection;
    std::optional<wire::FrameHeaderBytes> m_last_header;
};

}
