/*
 * Moves what a running widget script produces from the script thread to the host thread. Script
 * texts go through the validator synchronously on the calling thread, and the result is then
 * queued with on_host_thread, where sending and state checks happen. A query also waits for its
 * answer, while the other operations return once their step is queued. Queued steps hold the host
 * by raw pointer, so they never keep it alive, and once the weak reference is dead the script
 * operations do nothing or answer as dead. Messenger-bound calls skip all of this and go straight
 * to the proxy.
 */
#include "widget-sandbox/host/hosted/served_sink.h"

#include "widget-sandbox/host/hosted/hosted_texts.h"
#include "widget-sandbox/json/json_reader.h"
#include "widget-sandbox/json/json_value.h"
#include "widget-sandbox/json/json_writer.h"

namespace widget_sandbox::host::hosted {

namespace {

// The quotes belong to the search text, so a longer name such as "matchMediaList" does not match.
constexpr std::string_view quoted_match_media = "\"matchMedia\"";

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Accepts text only when one JSON value fills it, apart from trailing whitespace. With {} followed
// by a space the loop reaches the end and the value is returned; with {} x it stops at the x,
// position and size differ, and the result is none.
std::optional<json::JsonValue> parse_whole(std::string_view text)
{
    json::JsonParser parser { text, 0, json::max_supported_depth, json::LoneSurrogates::Keep };
    auto value = json::json_parse_value(parser, 0);
    if (!value) {
        return std::nullopt;
    }
    while (parser.position < text.size() && is_json_space(text[parser.position])) {
        ++parser.position;
    }
    if (parser.position != text.size()) {
        return std::nullopt;
    }
    return value;
}

}

// None means only that there is no validator; an empty answer comes back as "[]". Callers can
// therefore splice the result into a JSON message without testing for emptiness.
std::optional<std::string> ServedSink::validate(
    HostedRuntimeState& host, std::string_view function, std::string_view text)
{
    auto validator = host.current_validator();
    if (!validator) {
        return std::nullopt;
    }
    // Marked busy for the call: what the validator reports during it is dropped once the
    // host has closed or overflowed.

    host.set_validator_busy(true);
    std::string answer = validator->call(function, { std::string(text) });
    // The flag is cleared by a plain call, not by a guard object, so an early return added between
    // the two calls would have to clear it as well.
    host.set_validator_busy(false);
    // An empty answer counts as no operations.
    if (answer.empty()) {

        answer = "[]";
    }
    return answer;
}

void ServedSink::ops(CallingEngine& engine, std::string_view batch)
{
    auto host = m_host.lock();
    if (!host) {
        return;
    }
    // Validation comes before the fatal check because this very batch may be what makes the
    // validator fatal. In that case the batch is dropped and never reaches the host thread.
    auto list = validate(*host, texts::v_process_ops, batch);
    if (!list) {
        return;
    }
    // A fatal validator stops the widget here, on the script thread.
    auto validator = host->current_validator();
    if (validator) {
        if (auto fatal = validator->fatal()) {
            engine.terminate(*fatal);
            return;
        }
    }
    // Read here, right after the batch was validated, so the count belongs to this batch. Read
    // inside the queued step, it could already include later batches.
    int32_t const count = validator ? validator->node_count() : 0;
    host->on_host_thread([host = host.get(), list = std::move(*list), count](
                             HostThreadState& state) { host->deliver_ops(state, list, static_cast<uint32_t>(count)); });
}

// Blocks the script thread until wait_for_query returns. A missing, dead or closed host, or one
// without a validator, gets the dead answer before any id is registered.
LinkAnswer ServedSink::query(CallingEngine&, std::string_view text)
{
    LinkAnswer const dead { std::string(texts::query_dead), std::nullopt, 0 };
    auto host = m_host.lock();
    if (!host || host->is_dead() || host->is_closed()) {
        return dead;
    }
    auto validator = host->current_validator();
    if (!validator) {
        return dead;
    }
    // Registered before the step is queued, so the id is known however early the renderer's result
    // arrives.
    uint64_t const id = host->register_query();
    // Stays set across both validator calls, the validation and the media query rewrite.
    host->set_validator_busy(true);
    std::string validated = validator->call(texts::v_validate_query, { std::string(text) });
    // Media queries are rewritten by the validator before the renderer sees them.
    if (validated.size() >= quoted_match_media.size() && validated.find(quoted_match_media) != std::string::npos) {
        // Parsing is done only when the marker occurs; other queries keep the validator's exact
        // text. If the parse fails, or "query" is not a string, the validated text is also used as
        // it stands.
        auto value = parse_whole(validated);
        if (value && value->is_object()) {
            auto const* query = value->get("query");
            if (query && query->is_string()) {
                std::string rewritten = validator->rewrite_media_query(query->as_string());
                // Only the "query" member is replaced, and the other members are written back with
                // it.
                value->set_str("query", rewritten);
                validated = json::json_to_string(*value);
            }
        }
    }
    host->set_validator_busy(false);
    // Taken after validation, so the time spent in the validator does not count towards the wait.
    HostClockReading const start = host->clock_reading();
    std::optional<std::string> query;
    // An empty validator answer is passed on as no query. The step is still queued and the id
    // still waited for, so send_query has to handle the none case.
    if (!validated.empty()) {
        query = std::move(validated);
    }
    host->on_host_thread([host = host.get(), query = std::move(query), id](
                             HostThreadState& state) { host->send_query(state, query, id); });
    return host->wait_for_query(id, start);
}

void ServedSink::listen(CallingEngine&, std::string_view text)
{
    auto host = m_host.lock();
    if (!host) {
        return;
    }
    // With the list ["click"] the renderer gets {"type":"listen","types":["click"]}. An empty list
    // is sent too.
    auto list = validate(*host, texts::v_validate_listen, text);
    if (!list) {
        return;
    }
    host->on_host_thread([host = host.get(), list = std::move(*list)](HostThreadState& state) {
        // Checked inside the step, not before queueing, because the host may close or overflow
        // while the step waits, and the overflow flag lives in the host thread's state.
        if (host->is_closed() || state.overflowed) {
            return;
        }
        (void)host->send_to_renderer(state, "{\"type\":\"listen\",\"types\":" + list + "}");
    });
}

// Same path as listen, with the validated list sent under "keys".
void ServedSink::prevent_default(CallingEngine&, std::string_view text)
{
    auto host = m_host.lock();
    if (!host) {
        return;
    }
    auto list = validate(*host, texts::v_validate_prevent_default, text);
    if (!list) {
        return;
    }
    host->on_host_thread([host = host.get(), list = std::move(*list)](HostThreadState& state) {
        if (host->is_closed() || state.overflowed) {
            return;
        }
        (void)host->send_to_renderer(state, "{\"type\":\"preventDefault\",\"keys\":" + list + "}");
    });
}

void ServedSink::anim(CallingEngine&, std::string_view text)
{
    auto host = m_host.lock();
    if (!host) {
        return;
    }
    auto list = validate(*host, texts::v_validate_anim, text);
    // The comparison is exact. It also covers an empty validator answer, which validate turns into
    // "[]", so an animation call with nothing to do queues no step.
    if (!list || *list == "[]") {
        return;
    }
    host->on_host_thread(
        [host = host.get(), list = std::move(*list)](HostThreadState& state) { host->send_anim(state, list); });
}

// Carries no script text, so there is nothing to validate.
void ServedSink::request_frame()
{
    auto host = m_host.lock();
    if (!host) {
        return;
    }
    host->on_host_thread([host = host.get()](HostThreadState& state) {
        if (host->is_closed() || state.overflowed) {
            return;
        }
        (void)host->send_to_renderer(state, "{\"type\":\"requestFrame\"}");
    });
}

void ServedSink::mark_loaded()
{
    auto host = m_host.lock();
    if (!host) {
        return;
    }
    host->on_host_thread([link = m_link](HostThreadState&) { (void)link->mark_loaded(); });
    if (auto validator = host->current_validator()) {
        (void)validator->call(texts::v_mark_loaded);
    }
    // Measured on the calling thread, so the time the step waits in the queue is not included. A
    // start at 100.0 s and a load at 100.25 s give 250 ms.
    double const milliseconds = (host->platform().steady_seconds() - host->started_at()) * 1000.0;
    host->on_host_thread(
        [host = host.get(), milliseconds](HostThreadState& state) { host->loaded(state, milliseconds); });
}

// Queues the failure report, the end and the close in that order, so that closing comes last. Each
// step gets its own copy of the reason, because the view belongs to the caller and may be gone
// when the step runs.
void ServedSink::engine_stopped(CallingEngine&, std::string_view reason)
{
    auto host = m_host.lock();
    if (!host) {
        return;
    }
    host->on_host_thread(
        [link = m_link, reason = std::string(reason)](HostThreadState&) { (void)link->runtime_failure(reason); });
    host->on_host_thread(
        [host = host.get(), reason = std::string(reason)](HostThreadState& state) { host->end(state, reason); });
    // Set directly on the calling thread, so the flag can be visible before the queued steps have
    // run.
    if (auto ended = m_ended.lock()) {
        ended->set();
    }
    host->on_host_thread([host = host.get()](HostThreadState&) { host->close(); });
}

// The messenger-bound operations: unchanged to the forwarding sink (without one they
// reach nobody, and a request is answered "unsupported" at once).

void ServedSink::log(CallingEngine& engine, std::string_view level, std::string_view message)
{
    if (m_proxy) {
        m_proxy->log(engine, level, message);
    }
}

void ServedSink::diagnostic(CallingEngine& engine, std::string_view kind, std::string_view message)
{
    if (m_proxy) {
        m_proxy->diagnostic(engine, kind, message);
    }
}

void ServedSink::stat(CallingEngine& engine, std::string_view text, double number)
{
    if (m_proxy) {
        m_proxy->stat(engine, text, number);
    }
}

void ServedSink::set_resize_anchor(CallingEngine& engine, std::string_view anchor)
{
    if (m_proxy) {
        m_proxy->set_resize_anchor(engine, anchor);
    }
}

void ServedSink::watch_public_data(CallingEngine& engine, bool watch)
{
    if (m_proxy) {
        m_proxy->watch_public_data(engine, watch);
    }
}

void ServedSink::commit_storage(CallingEngine& engine, std::string_view area, TextMap const& content)
{
    if (m_proxy) {
        m_proxy->commit_storage(engine, area, content);
    }
}

// The request and callback are moved into the proxy, which then has to answer. Without a proxy the
// callback runs on the caller's thread before this returns, and an empty callback is skipped.
void ServedSink::bridge_request(CallingEngine& engine, BridgeRequest request, AnswerCallback answer)
{
    if (m_proxy) {
        m_proxy->bridge_request(engine, std::move(request), std::move(answer));
    } else if (answer) {
        answer(RequestResult::make_unsupported());
    }
}

// Follows the same rules as bridge_request.
void ServedSink::wallet_request(CallingEngine& engine, WalletRequest request, AnswerCallback answer)
{
    if (m_proxy) {
        m_proxy->wallet_request(engine, std::move(request), std::move(answer));
    } else if (answer) {
        answer(RequestResult::make_unsupported());
    }
}

void ServedSink::copy_text(CallingEngine& engine, std::string_view text)
{
    if (m_proxy) {
        m_proxy->copy_text(engine, text);
    }
}

void ServedSink::bridge_action(CallingEngine& engine, std::string_view first, std::string_view second)
{
    if (m_proxy) {
        m_proxy->bridge_action(engine, first, second);
    }
}

void ServedSink::cpu_report(CallingEngine& engine, CpuReport const& report)
{
    if (m_proxy) {
        m_proxy->cpu_report(engine, report);
    }
}

}
