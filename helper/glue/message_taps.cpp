/*
 * Records and times the traffic between the platform link, the glue and the host without changing
 * what passes. The inbound tap, LinkTap and HandleTap wrap the three places where messages cross
 * and share one TapRecorder. The inbound and handle taps open a busy period around the work they
 * pass on; while it is open, LinkTap adds the frame bytes and request times that work causes, and
 * the end of the period sends them as one record. Nothing is recorded until a recording control
 * arrives, and periods are measured only after the timed one.
 */
#include "helper/glue/message_taps.h"

#include "widget-sandbox/remote/platform_messages.h"
#include "widget-sandbox/wire/byte_writer.h"

namespace helper::glue {

namespace remote = widget_sandbox::remote;
using widget_sandbox::wire::ByteWriter;

namespace {

// A record stays within 33554432 bytes: 7 header bytes and the payload.
constexpr uint64_t record_payload_limit = 33554426;
// Length bound handed to the tick decoder when a message is classified.
constexpr uint64_t tick_length_limit = 33554432;
constexpr std::string_view ops_prefix = "{\"type\":\"ops\",";

}

// The caller holds m_lock, which keeps records whole and in order; a sink that called back into
// the recorder would therefore deadlock. A payload over the limit is dropped without notice: the
// largest sent is 33554425 bytes, 33554432 with the header.
void TapRecorder::send_record_locked(char tag, std::string_view payload)
{
    if (payload.size() >= record_payload_limit) {
        return;
    }
    // The header is 0xFF, 67, the tag and a four-byte length, 7 bytes in all.
    std::string out { char(0xFF), char(67), tag };
    ByteWriter w(out);
    w.u32(uint32_t(payload.size()));
    w.bytes(payload);
    m_sink->send(out);
}

void TapRecorder::start_recording(bool timing)
{
    std::lock_guard guard(m_lock);
    // Timing, once asked for, stays.
    if (timing) {
        m_timing = true;
    }
    // The opening theme, and the current one when it changed since.
    if (m_recording) {
        // Already recording: a later timed control has just switched timing on above, and the
        // themes are not sent twice.
        return;
    }
    m_recording = true;
    send_record_locked(tap::opening_theme, m_opening_theme);
    if (m_current_theme != m_opening_theme) {
        send_record_locked(tap::theme, m_current_theme);
    }
}

void TapRecorder::begin_period(WorkKind kind, uint64_t value)
{
    // Depth is counted even without timing, so begin and end stay paired when timing starts
    // midway. That running period keeps the kind None and yields no record; the next outermost one
    // is the first measured.
    std::lock_guard guard(m_lock);
    // Overlapping periods merge into the outermost one.
    if (m_nesting++ == 0 && m_timing) {
        m_start = m_micros();
        m_request_time = 0;
        m_requests = 0;
        m_frame_bytes = 0;
        m_value = value;
        m_kind = kind;
    }
}

void TapRecorder::end_period()
{
    std::lock_guard guard(m_lock);
    // Inner ends and unmeasured periods stop here. With a host message inside a control, say, the
    // depth goes 2, 1, 0, and the record carries the control's kind.
    if (--m_nesting != 0 || m_kind == WorkKind::None) {
        return;
    }
    // Resetting the kind closes the period for the counting methods, which test it to decide
    // whether to add.
    WorkKind const kind = std::exchange(m_kind, WorkKind::None);
    uint64_t const end = m_micros();
    std::string payload;
    ByteWriter w(payload);
    w.u8(uint8_t(kind));
    w.u64(m_start);
    w.u64(end);
    w.u64(m_request_time);
    w.u64(m_value);
    w.u32(m_requests);
    w.u32(m_frame_bytes);
    if (m_recording) {
        send_record_locked(tap::work, payload);
    }
}

void TapRecorder::record_text(char tag, std::string_view text)
{
    std::lock_guard guard(m_lock);
    if (m_recording) {
        send_record_locked(tag, text);
    }
}

void TapRecorder::set_theme(std::string_view text)
{
    std::lock_guard guard(m_lock);
    m_current_theme = std::string(text);
}

void TapRecorder::count_frame_bytes(size_t bytes)
{
    std::lock_guard guard(m_lock);
    if (m_kind != WorkKind::None) {
        m_frame_bytes += uint32_t(bytes);
    }
}

bool TapRecorder::is_timing_period()
{
    std::lock_guard guard(m_lock);
    return m_kind != WorkKind::None;
}

void TapRecorder::count_request(uint64_t micros)
{
    std::lock_guard guard(m_lock);
    if (m_kind != WorkKind::None) {
        m_request_time += micros;
        ++m_requests;
    }
}

void LinkTap::send(std::string_view bytes)
{
    uint8_t const kind = remote::message_kind(bytes);
    // These two kinds are the ones counted as frame bytes; whatever the kind, the message is
    // passed on.
    if (kind == 64 || kind == 73) {
        m_recorder->count_frame_bytes(bytes.size());
    }
    m_inner->send(bytes);
}

std::optional<std::string> LinkTap::request(std::string_view bytes)
{
    // Outside a measured period the clock is not read at all.
    if (!m_recorder->is_timing_period()) {
        return m_inner->request(bytes);
    }
    uint64_t const before = m_recorder->now();
    // No recorder lock is held while the request waits, so other threads can go on recording. The
    // period may end meanwhile, which is why count_request tests the kind again.
    auto answer = m_inner->request(bytes);
    uint64_t const after = m_recorder->now();
    m_recorder->count_request(after - before);
    return answer;
}

void LinkTap::set_input_target(std::function<void(std::string)> target)
{
    std::lock_guard guard(m_lock);
    m_target = std::move(target);
}

// Returns a copy, so the caller runs the target without holding the lock.
std::function<void(std::string)> LinkTap::input_target()
{
    std::lock_guard guard(m_lock);
    return m_target;
}

std::function<void(std::string)> make_inbound_tap(
    std::weak_ptr<TapRecorder> weak_recorder, std::weak_ptr<LinkTap> weak_link)
{
    // Weak references, so the returned function does not keep the recorder or the link alive;
    // without a link or a target the message is dropped.
    return [weak_recorder, weak_link](std::string bytes) {
        auto recorder = weak_recorder.lock();
        // The recording controls stop here.
        if (recorder && bytes.size() == 2 && uint8_t(bytes[0]) == 0xFF && (bytes[1] == 5 || bytes[1] == 6)) {
            recorder->start_recording(bytes[1] == 6);
            return;
        }
        // The glue's inbox.
        auto link = weak_link.lock();
        if (!link) {
            return;
        }
        auto target = link->input_target();
        if (!target) {
            return;
        }
        // Untimed without a recorder.
        if (!recorder) {
            target(std::move(bytes));
            return;
        }
        // The message's work as one busy period.
        WorkKind kind = WorkKind::OtherInput;
        uint64_t value = 0;
        if (!bytes.empty() && uint8_t(bytes[0]) == 0xFF) {
            kind = WorkKind::Control;
        } else if (auto tick = remote::decode_kind1(bytes, tick_length_limit)) {
            value = tick->frame_id;
            if (tick->paint_level != 0) {
                kind = WorkKind::PaintTick;
            } else if (tick->advance) {
                kind = WorkKind::AdvanceTick;
            }
        }
        recorder->begin_period(kind, value);
        target(std::move(bytes));
        recorder->end_period();
    };
}

HandleTap::HandleTap(
    std::shared_ptr<TapRecorder> recorder, std::shared_ptr<widget_sandbox::host::hosted::RendererHandle> inner)
    : m_recorder(std::move(recorder))
    , m_inner(std::move(inner))
{
    // The inner handle reports to the tap, which records and passes on to what `attach`
    // stores later; nothing is passed while nothing is stored.
    std::weak_ptr<TapRecorder> weak_recorder = m_recorder;
    std::weak_ptr<Stored> weak_stored = m_stored;
    widget_sandbox::host::hosted::RendererCallbacks own;
    own.on_message = [weak_recorder, weak_stored](std::string text) {
        if (auto recorder = weak_recorder.lock()) {
            recorder->record_text(tap::renderer_message, text);
        }
        auto stored = weak_stored.lock();
        if (!stored) {
            return;
        }
        // The callback is copied under the lock and called after it is released, so it may itself
        // call `attach` without deadlock.
        std::function<void(std::string)> callback;
        {
            std::lock_guard guard(stored->lock);
            callback = stored->callbacks.on_message;
        }
        if (callback) {
            callback(std::move(text));
        }
    };
    own.on_diagnostic = [weak_stored](std::string kind, std::string text) {
        auto stored = weak_stored.lock();
        if (!stored) {
            return;
        }
        std::function<void(std::string, std::string)> callback;
        {
            std::lock_guard guard(stored->lock);
            callback = stored->callbacks.on_diagnostic;
        }
        if (callback) {
            callback(std::move(kind), std::move(text));
        }
    };
    // Attached last, once m_stored exists and both callbacks are set, since the inner handle may
    // report from then on.
    m_inner->attach(std::move(own));
}

void HandleTap::attach(widget_sandbox::host::hosted::RendererCallbacks callbacks)
{
    std::lock_guard guard(m_stored->lock);
    m_stored->callbacks = std::move(callbacks);
}

void HandleTap::host_message(std::string text)
{
    // Messages that begin with exactly this prefix are left out of the recording but still timed.
    // The test is textual: with a space after the brace the same message would be recorded.
    if (!std::string_view(text).starts_with(ops_prefix)) {
        m_recorder->record_text(tap::host_message, text);
    }
    m_recorder->begin_period(WorkKind::HostMessage, 0);
    m_inner->host_message(std::move(text));
    m_recorder->end_period();
}

void HandleTap::set_theme(std::string_view scheme)
{
    // The stored theme is updated before the record. If recording starts between the two steps,
    // the theme is sent twice; in the reverse order it could be missed.
    m_recorder->set_theme(scheme);
    m_recorder->record_text(tap::theme, scheme);
    m_recorder->begin_period(WorkKind::Theme, 0);
    m_inner->set_theme(scheme);
    m_recorder->end_period();
}

}
