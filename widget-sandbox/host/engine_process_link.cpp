#include "widget-sandbox/host/engine_process_link.h"

#include "widget-sandbox/host/host_texts.h"

namespace widget_sandbox::host {

using stream::FrameField;

std::string_view cut_text(std::string_view text, size_t bound)
{
    return text.size() > bound ? text.substr(0, bound) : text;
}

namespace {

FrameField small_text(std::string_view text) { return FrameField::text(cut_text(text, text_bound)); }

FrameField large_text(std::string_view text) { return FrameField::text(cut_text(text, large_text_bound)); }

}

EngineProcessLink::EngineProcessLink(std::shared_ptr<stream::FrameWriter> writer, uint32_t runtime_id)
    : m_writer(std::move(writer))
    , m_runtime_id(runtime_id)
{
}

bool EngineProcessLink::is_closed()
{
    std::lock_guard lock(m_slot_a.lock);
    return m_slot_a.closed;
}

bool EngineProcessLink::send(uint8_t kind, std::initializer_list<FrameField> fields)
{
    if (is_closed()) {
        return true;
    }
    return m_writer->send_frame(m_runtime_id, kind, fields);
}

// clang-format off
bool EngineProcessLink::task_begin() { return send(66, {}); }
bool EngineProcessLink::task_end() { return send(67, {}); }
bool EngineProcessLink::ops(std::string_view batch) { return send(68, { large_text(batch) }); }
bool EngineProcessLink::listen(std::string_view text) { return send(71, { small_text(text) }); }
bool EngineProcessLink::prevent_default(std::string_view text) { return send(72, { small_text(text) }); }
bool EngineProcessLink::anim(std::string_view text) { return send(73, { small_text(text) }); }
bool EngineProcessLink::request_frame() { return send(74, {}); }
bool EngineProcessLink::log(std::string_view level, std::string_view message)
{
    return send(75, { small_text(level), small_text(message) });
}
bool EngineProcessLink::diagnostic(std::string_view kind, std::string_view message)
{
    return send(76, { small_text(kind), small_text(message) });
}
bool EngineProcessLink::bridge_action(std::string_view first, std::string_view second)
{
    return send(77, { small_text(first), small_text(second) });
}
bool EngineProcessLink::copy_text(std::string_view text) { return send(78, { small_text(text) }); }
bool EngineProcessLink::bridge_request(int64_t number, std::string_view text, bool flag)
{
    return send(79, { FrameField::integer(number), small_text(text), FrameField::flag(flag) });
}
bool EngineProcessLink::wallet_request(int64_t number, std::string_view json)
{
    return send(80, { FrameField::integer(number), small_text(json) });
}
bool EngineProcessLink::commit_storage(std::string_view json) { return send(81, { small_text(json) }); }
bool EngineProcessLink::set_resize_anchor(std::string_view json) { return send(82, { small_text(json) }); }
bool EngineProcessLink::watch_public_data(bool watch) { return send(83, { FrameField::flag(watch) }); }
bool EngineProcessLink::mark_loaded() { return send(84, {}); }
bool EngineProcessLink::runtime_failure(std::string_view reason) { return send(86, { small_text(reason) }); }
bool EngineProcessLink::platform_message(std::string_view text) { return send(96, { large_text(text) }); }
bool EngineProcessLink::validated_ops_copy(std::string_view batch) { return send(98, { large_text(batch) }); }
bool EngineProcessLink::renderer_ready() { return send(99, {}); }
bool EngineProcessLink::viewport_answered() { return send(100, {}); }
bool EngineProcessLink::node_count(int64_t count) { return send(101, { FrameField::integer(count) }); }
bool EngineProcessLink::probe_answer(int64_t sequence, std::string_view text)
{
    return send(87, { FrameField::integer(sequence), small_text(text) });
}
// clang-format on

void EngineProcessLink::cpu_report(CpuReport const& r)
{
    if (is_closed()) {
        return;
    }
    auto n = [](double value) { return FrameField::number(value); };
    // The eleven floats go in the order A, F, B, G, H, C, I, J, K, D, E.
    (void)m_writer->send_frame(m_runtime_id, 85,
        { n(r.a), n(r.f), n(double(r.b)), n(r.g), n(r.h), n(r.c), n(r.i), n(r.j), n(r.k), n(r.d), n(r.e) });
}

std::optional<LinkAnswer> EngineProcessLink::request(
    ReplySlot& slot, RequestCode code, uint8_t kind, std::string_view text)
{
    {
        std::lock_guard lock(slot.lock);
        if (slot.closed) {
            return std::nullopt;
        }
        slot.pending = code;
        slot.answer.reset();
    }
    bool const bounded_large = kind == 97;
    if (is_closed()
        || !m_writer->send_frame(m_runtime_id, kind, { bounded_large ? large_text(text) : small_text(text) })) {
        std::lock_guard lock(slot.lock);
        slot.pending = RequestCode::None;
        return std::nullopt;
    }
    std::unique_lock lock(slot.lock);
    slot.changed.wait(lock, [&] { return slot.answer.has_value() || slot.closed; });
    std::optional<LinkAnswer> answer = std::move(slot.answer);
    slot.answer.reset();
    slot.pending = RequestCode::None;
    return answer;
}

LinkAnswer EngineProcessLink::query(std::string_view text)
{
    auto answer = request(m_slot_a, RequestCode::Query, 69, text);
    if (!answer) {
        return LinkAnswer { std::string(texts::dead_query_answer), std::nullopt, 0 };
    }
    return std::move(*answer);
}

std::string EngineProcessLink::report(std::string_view json)
{
    auto answer = request(m_slot_a, RequestCode::Report, 70, json);
    return answer ? std::move(answer->text) : std::string();
}

std::optional<std::string> EngineProcessLink::platform_request(std::string_view text)
{
    auto answer = request(m_slot_b, RequestCode::PlatformRequest, 97, text);
    if (!answer) {
        return std::nullopt;
    }
    return std::move(answer->text);
}

void EngineProcessLink::deliver_answer(ReplySlotName name, RequestCode code, LinkAnswer answer)
{
    ReplySlot& slot = name == ReplySlotName::A ? m_slot_a : m_slot_b;
    {
        std::lock_guard lock(slot.lock);
        if (slot.closed || slot.pending != code || slot.answer.has_value()) {
            return; // A late, repeated or misdirected answer is dropped.
        }
        slot.answer = std::move(answer);
    }
    slot.changed.notify_all();
}

void EngineProcessLink::close_link()
{
    for (ReplySlot* slot : { &m_slot_a, &m_slot_b }) {
        {
            std::lock_guard lock(slot->lock);
            slot->closed = true;
        }
        slot->changed.notify_all();
    }
}

}
