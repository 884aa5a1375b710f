/*
 * Turns a runtime's operations into frames tagged with its id, and lets three of them wait for a
 * reply. A waiting request puts its code in a slot, sends its frame and sleeps on the slot's
 * condition variable until `deliver_answer`, called from another thread, fills the slot and wakes
 * it. Query and report share the script slot while the platform request has its own, so one of
 * each side can wait at the same time. Closing marks both slots, which ends the waits and turns
 * later sends into no-ops.
 */
#include "widget-sandbox/host/engine_process_link.h"

#include "widget-sandbox/host/host_texts.h"
#include "widget-sandbox/stream/frame_kinds.h"

namespace widget_sandbox::host {

using stream::FrameField;
namespace kind = stream::kind;

// The result points into the caller's bytes, so it is valid only as long as `text` is.
std::string_view cut_text(std::string_view text, size_t bound)
{
    return text.size() > bound ? text.substr(0, bound) : text;
}

namespace {

// A text of 2000000 bytes goes out as 1048577, still over 1 MiB, so the cut does not hide that it
// was too long.
FrameField small_text(std::string_view text) { return FrameField::text(cut_text(text, text_bound)); }

FrameField large_text(std::string_view text) { return FrameField::text(cut_text(text, large_text_bound)); }

}

EngineProcessLink::EngineProcessLink(std::shared_ptr<stream::FrameWriter> writer, uint32_t runtime_id)
    : m_writer(std::move(writer))
    , m_runtime_id(runtime_id)
{
}

// The script slot's flag stands for the whole link, because `close_link` sets it together with the
// renderer's.
bool EngineProcessLink::is_closed()
{
    std::lock_guard lock(m_script_slot.lock);
    return m_script_slot.closed;
}

bool EngineProcessLink::send(uint8_t kind, std::initializer_list<FrameField> fields)
{
    // The slot's lock is released before the write, so a slow write does not hold up
    // `deliver_answer` or `close_link`. Answering true on a closed link keeps callers from taking
    // a normal shutdown for a broken pipe.
    if (is_closed()) {
        return true;
    }
    return m_writer->send_frame(m_runtime_id, kind, fields);
}

// clang-format off
bool EngineProcessLink::task_begin() { return send(kind::task_begin, {}); }
bool EngineProcessLink::task_end() { return send(kind::task_end, {}); }
bool EngineProcessLink::ops(std::string_view batch) { return send(kind::ops, { large_text(batch) }); }
bool EngineProcessLink::listen(std::string_view text) { return send(kind::listen, { small_text(text) }); }
bool EngineProcessLink::prevent_default(std::string_view text) { return send(kind::prevent_default, { small_text(text) }); }
bool EngineProcessLink::anim(std::string_view text) { return send(kind::anim, { small_text(text) }); }
bool EngineProcessLink::request_frame() { return send(kind::request_frame, {}); }
bool EngineProcessLink::log(std::string_view level, std::string_view message)
{
    return send(kind::log, { small_text(level), small_text(message) });
}
bool EngineProcessLink::diagnostic(std::string_view kind, std::string_view message)
{
    return send(kind::diagnostic, { small_text(kind), small_text(message) });
}
bool EngineProcessLink::bridge_action(std::string_view first, std::string_view second)
{
    return send(kind::bridge_action, { small_text(first), small_text(second) });
}
bool EngineProcessLink::copy_text(std::string_view text) { return send(kind::copy_text, { small_text(text) }); }
bool EngineProcessLink::bridge_request(int64_t number, std::string_view text, bool flag)
{
    return send(kind::bridge_request, { FrameField::integer(number), small_text(text), FrameField::flag(flag) });
}
bool EngineProcessLink::wallet_request(int64_t number, std::string_view json)
{
    return send(kind::wallet_request, { FrameField::integer(number), small_text(json) });
}
bool EngineProcessLink::commit_storage(std::string_view json) { return send(kind::commit_storage, { small_text(json) }); }
bool EngineProcessLink::set_resize_anchor(std::string_view json) { return send(kind::resize_anchor, { small_text(json) }); }
bool EngineProcessLink::watch_public_data(bool watch) { return send(kind::watch_public_data, { FrameField::flag(watch) }); }
bool EngineProcessLink::mark_loaded() { return send(kind::mark_loaded, {}); }
bool EngineProcessLink::runtime_failure(std::string_view reason) { return send(kind::runtime_failure, { small_text(reason) }); }
bool EngineProcessLink::platform_message(std::string_view text) { return send(kind::platform_message_out, { large_text(text) }); }
bool EngineProcessLink::validated_ops_copy(std::string_view batch) { return send(kind::validated_ops_copy, { large_text(batch) }); }
bool EngineProcessLink::renderer_ready() { return send(kind::renderer_ready, {}); }
bool EngineProcessLink::viewport_answered() { return send(kind::viewport_answered, {}); }
bool EngineProcessLink::node_count(int64_t count) { return send(kind::node_count, { FrameField::integer(count) }); }
bool EngineProcessLink::probe_answer(int64_t sequence, std::string_view text)
{
    return send(kind::probe_answer, { FrameField::integer(sequence), small_text(text) });
}
// clang-format on

void EngineProcessLink::cpu_report(CpuReport const& r)
{
    if (is_closed()) {
        return;
    }
    // The integer fields travel as doubles too; `b` is 64 bits wide and stays exact up to 2^53.
    auto n = [](double value) { return FrameField::number(value); };
    // The eleven floats go in the order A, F, B, G, H, C, I, J, K, D, E.
    (void)m_writer->send_frame(m_runtime_id, kind::cpu_report,
        { n(r.a), n(r.f), n(double(r.b)), n(r.g), n(r.h), n(r.c), n(r.i), n(r.j), n(r.k), n(r.d), n(r.e) });
}

// Gives no answer when the slot is closed, the frame cannot be sent, or the link closes during the
// wait. The slot holds one code and one answer, so a second request on it must not start before
// the first has returned.
std::optional<LinkAnswer> EngineProcessLink::request(
    ReplySlotState& slot, RequestCode code, uint8_t kind, std::string_view text)
{
    {
        std::lock_guard lock(slot.lock);
        if (slot.closed) {
            return std::nullopt;
        }
        // The code must be set before the frame goes out: the answer can arrive before the send
        // returns, and `deliver_answer` drops what no pending code matches.
        slot.pending = code;
        slot.answer.reset();
    }
    // The parameter `kind` hides the namespace alias of the same name, but before `::` the
    // compiler looks only for namespaces and types, so both uses work.
    bool const bounded_large = kind == kind::platform_request;
    if (is_closed()
        || !m_writer->send_frame(m_runtime_id, kind, { bounded_large ? large_text(text) : small_text(text) })) {
        std::lock_guard lock(slot.lock);
        // With nothing sent no answer will come, so the slot goes back to idle instead of waiting.
        slot.pending = RequestCode::None;
        return std::nullopt;
    }
    std::unique_lock lock(slot.lock);
    // The condition is checked before sleeping, so an answer that came during the send is not
    // missed. There is no time limit: only an answer or the close ends the wait.
    slot.changed.wait(lock, [&] { return slot.answer.has_value() || slot.closed; });
    std::optional<LinkAnswer> answer = std::move(slot.answer);
    // A moved-from optional still counts as holding a value, so it is emptied explicitly.
    slot.answer.reset();
    slot.pending = RequestCode::None;
    return answer;
}

LinkAnswer EngineProcessLink::query(std::string_view text)
{
    auto answer = request(m_script_slot, RequestCode::Query, kind::query, text);
    if (!answer) {
        return LinkAnswer { std::string(texts::dead_query_answer), std::nullopt, 0 };
    }
    return std::move(*answer);
}

std::string EngineProcessLink::report(std::string_view json)
{
    auto answer = request(m_script_slot, RequestCode::Report, kind::report, json);
    return answer ? std::move(answer->text) : std::string();
}

// Keeps an empty answer apart from no answer, which `report` folds into the same empty text.
std::optional<std::string> EngineProcessLink::platform_request(std::string_view text)
{
    auto answer = request(m_renderer_slot, RequestCode::PlatformRequest, kind::platform_request, text);
    if (!answer) {
        return std::nullopt;
    }
    return std::move(answer->text);
}

void EngineProcessLink::deliver_answer(ReplySlot name, RequestCode code, LinkAnswer answer)
{
    ReplySlotState& slot = name == ReplySlot::Script ? m_script_slot : m_renderer_slot;
    {
        std::lock_guard lock(slot.lock);
        if (slot.closed || slot.pending != code || slot.answer.has_value()) {
            return; // A late, repeated or misdirected answer is dropped.
        }
        slot.answer = std::move(answer);
    }
    // Notifying after the lock is released lets the woken thread take it at once.
    slot.changed.notify_all();
}

void EngineProcessLink::close_link()
{
    // An answer stored before the close is still returned to its request, since the waiter takes
    // the answer without looking at `closed`.
    for (ReplySlotState* slot : { &m_script_slot, &m_renderer_slot }) {
        {
            std::lock_guard lock(slot->lock);
            slot->closed = true;
        }
        slot->changed.notify_all();
    }
}

}
