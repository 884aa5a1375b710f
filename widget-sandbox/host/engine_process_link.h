#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "widget-sandbox/stream/frame_writer.h"

namespace widget_sandbox::host {

// The messenger's answer to a blocking request.
struct LinkAnswer {
    std::string text;
    std::optional<std::string> binary;
    // Always 0 in answers that come over the pipe.
    double number { 0 };

    bool operator==(LinkAnswer const&) const = default;
};

// A processor-time report of the widget, sent as eleven floats.
struct CpuReport {
    double a { 0 };
    uint64_t b { 0 };
    double c { 0 };
    double d { 0 };
    double e { 0 };
    int32_t f { 0 };
    int32_t g { 0 };
    int32_t h { 0 };
    int32_t i { 0 };
    int32_t j { 0 };
    int32_t k { 0 };
};

// The codes of the blocking requests.
enum class RequestCode : uint8_t {
    None = 0,
    Query = 1, // kind 69, answered by kind 19
    Report = 2, // kind 70, answered by kind 20
    PlatformRequest = 3, // kind 97, answered by kind 36
};

// Which reply slot an answer goes to: the script thread's requests (codes 1 and 2) or
// the renderer's (code 3).
enum class ReplySlot { Script, Renderer };

// The longest texts sent: one byte past 1 MiB for most fields, one byte past 32 MiB
// for command batches and platform messages, so that the far side sees an overflow.
inline constexpr size_t text_bound = 0x100001;
inline constexpr size_t large_text_bound = 0x2000001;

// A runtime's one way to the messenger: every operation sends one out-kind frame tagged
// with the runtime's id through the connection's shared writer. Three operations are
// requests that block the calling thread until the answer arrives or the runtime is
// closed. After `close_link` every send is a silent no-op answering true and every
// request answers no answer at once.
//
// Thread affinity: any thread may send; each reply slot admits one waiting request.
// The serve loop's thread delivers answers and never waits.
class EngineProcessLink {
public:
    EngineProcessLink(std::shared_ptr<stream::FrameWriter> writer, uint32_t runtime_id);

    uint32_t runtime_id() const { return m_runtime_id; }
    bool is_closed();

    // The send operations answer true when the frame went out (or the link is closed),
    // false when it could not be sent.
    bool task_begin(); // 66
    bool task_end(); // 67
    bool ops(std::string_view batch); // 68
    // 69: blocks; with no answer, {"error":"dead"}.
    LinkAnswer query(std::string_view text);
    // 70: blocks; the answer's text, empty with no answer.
    std::string report(std::string_view json);
    bool listen(std::string_view text); // 71
    bool prevent_default(std::string_view text); // 72
    bool anim(std::string_view text); // 73
    bool request_frame(); // 74
    bool log(std::string_view level, std::string_view message); // 75
    bool diagnostic(std::string_view kind, std::string_view message); // 76
    bool bridge_action(std::string_view first, std::string_view second); // 77
    bool copy_text(std::string_view text); // 78
    bool bridge_request(int64_t number, std::string_view text, bool flag); // 79
    bool wallet_request(int64_t number, std::string_view json); // 80
    bool commit_storage(std::string_view json); // 81
    bool set_resize_anchor(std::string_view json); // 82
    bool watch_public_data(bool watch); // 83
    bool mark_loaded(); // 84
    // 85: sent only while the link is open; no answer.
    void cpu_report(CpuReport const& report);
    bool runtime_failure(std::string_view reason); // 86
    // Has no effect.
    void nothing() { }
    bool platform_message(std::string_view text); // 96
    // 97: blocks; the answer's text, or nothing.
    std::optional<std::string> platform_request(std::string_view text);
    bool validated_ops_copy(std::string_view batch); // 98
    bool renderer_ready(); // 99
    bool viewport_answered(); // 100
    bool node_count(int64_t count); // 101
    // 87: a probe's answer, cut to the 1 MiB + 1 bound.
    bool probe_answer(int64_t sequence, std::string_view text);

    // Stores the answer for the request of `code` waiting on `slot`; dropped when the
    // slot is closed, waits for another code, or already holds an answer.
    void deliver_answer(ReplySlot slot, RequestCode code, LinkAnswer answer);
    // Closes both slots for good and wakes every waiting request with no answer.
    void close_link();

private:
    struct ReplySlotState {
        std::mutex lock;
        std::condition_variable changed;
        // Guarded by lock.
        RequestCode pending { RequestCode::None };
        std::optional<LinkAnswer> answer;
        bool closed { false };
    };

    bool send(uint8_t kind, std::initializer_list<stream::FrameField> fields);
    std::optional<LinkAnswer> request(ReplySlotState& slot, RequestCode code, uint8_t kind, std::string_view text);

    std::shared_ptr<stream::FrameWriter> m_writer;
    uint32_t m_runtime_id;
    ReplySlotState m_script_slot;
    ReplySlotState m_renderer_slot;
};

// `text` cut to at most `bound` bytes (on bytes, not characters).
std::string_view cut_text(std::string_view text, size_t bound);

}
