// The renderer-to-host messages: read on the host thread and turned into engine
// events, diagnostics, query answers and the renderer's readiness.
#include <cmath>

#include "base/checked_math.h"
#include "base/failure_text_builder.h"
#include "widget-sandbox/host/hosted/host_messages.h"
#include "widget-sandbox/host/hosted/hosted_runtime_state.h"
#include "widget-sandbox/host/hosted/hosted_texts.h"
#include "widget-sandbox/json/json_reader.h"
#include "widget-sandbox/json/json_value.h"
#include "widget-sandbox/json/json_writer.h"

namespace widget_sandbox::host::hosted {

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One JSON value with only white space around it; none otherwise.
std::optional<json::JsonValue> parse_message(std::string_view text)
{
    // The depth limit bounds the nesting accepted from the renderer, and lone surrogates are
    // replaced instead of failing the message.
    json::JsonParser parser { text, 0, max_renderer_message_depth, json::LoneSurrogates::Replace };
    while (parser.position < text.size() && is_json_space(text[parser.position])) {
        ++parser.position;
    }
    auto value = json::json_parse_value(parser, 0);
    if (!value) {
        return std::nullopt;
    }
    while (parser.position < text.size() && is_json_space(text[parser.position])) {
        ++parser.position;
    }
    // Text after the value refuses the whole message: " {} " is accepted, "{} x" is not.
    if (parser.position != text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> number_member(json::JsonValue const& value, std::string_view key)
{
    // A missing member and one of another type look the same to the caller, so "5" in quotes
    // counts as no number and the caller's default applies.
    auto const* member = value.get(key);
    if (!member || !member->is_number()) {
        return std::nullopt;
    }
    return member->as_number();
}

std::optional<std::string_view> string_member(json::JsonValue const& value, std::string_view key)
{
    auto const* member = value.get(key);
    if (!member || !member->is_string()) {
        return std::nullopt;
    }
    // The view borrows the member's text, so it may be used only while `value` lives.
    return std::string_view(member->as_string());
}

bool same_number(double a, double b)
{
    // Any difference counts, NaN included.
    return a == b;
}

// Answers the gesture number of `event`, 0 when it is no activation.
uint32_t activation_step(ActivationTracker& tracker, json::JsonValue const& event)
{
    // One press shares one number. From gesture 0, pointerdown counts 1, and mousedown, pointerup,
    // mouseup and click then all answer 1. A dblclick right after that click answers 1 too, while
    // another click without a new press counts 2.
    auto const type_member = string_member(event, "type");
    if (!type_member || type_member->empty()) {
        return 0;
    }
    std::string const type(*type_member);
    bool count_step = false;
    if (type == "click" || type == "mouseup" || type == "pointerup") {
        if (tracker.counted) {
            // The same touch: keep the number.
        } else {
            count_step = true;
        }
    } else if (type == "mousedown") {
        // A mousedown straight after a pointerdown is the same press and keeps its number; after
        // anything else it starts a new one.
        if (tracker.type == "pointerdown") {
            tracker.counted = true;
            tracker.type = type;
            return tracker.gesture;
        }
        count_step = true;
    } else if (type == "dblclick") {
        if (tracker.type == "click") {
            tracker.counted = false;
            tracker.type = type;
            return tracker.gesture;
        }
        count_step = true;
    } else if (type == "pointerdown") {
        count_step = true;
    } else {
        return 0;
    }
    if (count_step) {
        bool counts = type == "mouseup" || type == "mousedown" || type == "pointerup" || type == "pointerdown";
        if (type == "click" || type == "dblclick") {
            // A click or dblclick that has to start a gesture by itself needs a positive "detail";
            // with 0 or none it is no activation.
            auto const detail = number_member(event, "detail");
            counts = detail && *detail > 0;
        }
        if (!counts) {
            tracker.counted = false;
            tracker.type.clear();
            return 0;
        }
        ++tracker.gesture;
    }
    // A click or dblclick closes the gesture, so the next click has to count anew. The other types
    // leave it open for the events that follow in the same press.
    tracker.counted = !(type == "click" || type == "dblclick");
    tracker.type = type;
    return tracker.gesture;
}

}

void HostedRuntimeState::on_renderer_message(std::weak_ptr<HostedRuntimeState> const& weak, std::string text)
{
    auto host = weak.lock();
    if (!host) {
        return;
    }
    // The text moves into the job and lives there until the handler, which takes only a view of
    // it, has run on the host thread.
    host->on_host_thread([host = host.get(), text = std::move(text)](
                             HostThreadState& state) { host->handle_renderer_message(text, state); });
}

void HostedRuntimeState::handle_renderer_message(std::string_view text, HostThreadState& state)
{
    // Checked here and not just when the message was posted, since the host may have ended while
    // the job waited.
    if (is_dead() || is_closed()) {
        return;
    }
    auto message = parse_message(text);
    if (!message) {
        return;
    }
    // Until the engine exists nothing here has anyone to reach.
    auto engine = this->engine();
    if (!engine) {
        return;
    }
    auto const type_member = string_member(*message, "type");
    if (!type_member) {
        return;
    }
    std::string_view const type = *type_member;

    if (type == "size") {
        // A member that is missing keeps its last value, so a message with only "innerWidth"
        // changes only the width. The engine hears of a size only when one of the three numbers
        // differs.
        double const w = number_member(*message, "innerWidth").value_or(state.last_inner_width);
        double const h = number_member(*message, "innerHeight").value_or(state.last_inner_height);
        double const d = number_member(*message, "dpr").value_or(state.last_device_pixel_ratio);
        if (!same_number(w, state.last_inner_width) || !same_number(h, state.last_inner_height)
            || !same_number(d, state.last_device_pixel_ratio)) {
            state.last_inner_width = w;
            state.last_inner_height = h;
            state.last_device_pixel_ratio = d;
            engine->queue_viewport(w, h, d);
        }
    } else if (type == "event") {
        auto const* event = message->get("ev");
        if (state.config.context.preview || !event) {
            return;
        }
        if (event->is_object()) {
            auto const event_type = string_member(*event, "type");
            if (event_type && *event_type == "pointerdown") {
                // Done for untrusted pointerdowns as well, which never reach activation_step: the
                // events after them must not join the gesture before.
                state.activation.type.clear();
                state.activation.counted = false;
            }
        }
        auto const* trusted = message->get("trusted");
        // Only an explicit true makes an event a candidate for activation. One that gets gesture
        // number 0 still goes to the engine below as an ordinary event.
        if (trusted && trusted->is_bool() && trusted->as_bool() && event->is_object()) {
            uint32_t const gesture = activation_step(state.activation, *event);
            if (gesture != 0) {
                engine->queue_activation(json::json_to_string(*event), gesture);
                return;
            }
        }
        engine->queue_event(json::json_to_string(*event));
    } else if (type == "frame") {
        engine->queue_frame(number_member(*message, "time").value_or(0));
    } else if (type == "limit") {
        auto const code = string_member(*message, "code");
        int kind = -1;
        if (code && *code == texts::paint_limit_kind) {
            kind = 0;
        } else if (code && *code == texts::backdrop_limit_kind) {
            kind = 1;
        }
        double const count = number_member(*message, "count").value_or(-1);
        // The defaults of -1 turn an unknown code or a missing count into a violation report. This
        // comes before the policy check, so a malformed report is noted under the compat policy
        // too.
        if (kind < 0 || !std::isfinite(count) || count < 0) {
            report_diagnostic(texts::renderer_violation_kind, texts::unknown_limit_report);
            return;
        }
        if (state.config.policy == texts::compat_policy) {
            return;
        }
        // Once an end reason is set, a further limit report must not add a second one.
        if (end_reason()) {
            return;
        }
        // A count beyond the 32-bit range is held at its edge, so 1e12 becomes 2147483647.
        // Infinite and negative counts were turned away above.
        int32_t const n = base::saturated_i32(count);
        std::string const reason = kind == 0 ? base::fill_text(texts::paint_limit_text, n, max_paint_boxes)
                                             : base::fill_text(texts::backdrop_limit_text, n, max_backdrop_boxes);
        report_diagnostic(kind == 0 ? texts::paint_limit_kind : texts::backdrop_limit_kind, reason);
        engine->post_terminate(reason);
    } else if (type == "media") {
        // Sends the stored scheme and parameters again, unchanged.
        engine->queue_theme(state.scheme, state.theme.params);
    } else if (type == "ready") {
        // A repeated report must not give the notice a second time.
        if (state.ready) {
            return;
        }
        state.ready = true;
        if (m_notices.renderer_ready) {
            m_notices.renderer_ready();
        }
        // The backlog is taken out and its counters reset before anything is sent. The kept
        // messages then go out in their order and ahead of the boot, so what the script sends
        // comes after them.
        auto backlog = std::exchange(state.backlog, {});
        state.backlog_bytes = 0;
        state.backlog_count = 0;
        for (auto& entry : backlog) {
            if (state.renderer) {
                state.renderer->host_message(std::move(entry.text));
            }
        }
        // The script boots only once its renderer can take what it sends.
        if (!state.boot_posted && !state.overflowed) {
            // Set before the boot so that it is posted once. A host whose backlog overflowed does
            // not boot its script here.
            state.boot_posted = true;
            engine->boot();
        }
    } else if (type == "resize") {
        if (auto const* entries = message->get("entries")) {
            engine->queue_resize(json::json_to_string(*entries));
        }
    } else if (type == "result") {
        auto const qid = number_member(*message, "qid");
        if (!qid) {
            return;
        }
        // A number that is not finite becomes 0, and one outside the 32-bit range is held at its
        // edge.
        int32_t const number = std::isfinite(*qid) ? base::saturated_i32(*qid) : 0;
        // The host's own viewport query.
        if (number == -1) {
            bool first = false;
            {
                std::lock_guard lock(m_status_lock);
                // The exchange gives back the old value: false for the first answer, which makes
                // `first` true, and true for later ones. The notice itself is called after the
                // lock is released.
                first = !std::exchange(m_first_viewport, true);
            }
            if (first && m_notices.viewport_answered) {
                m_notices.viewport_answered();
            }
            return;
        }
        std::optional<std::string> binary;
        if (auto const encoded = string_member(*message, "binaryBase64")) {
            binary = decode_base64(*encoded);
        }
        auto const* result = message->get("result");
        // A reply without a "result" still completes its query, with the text null.
        std::string const answer = result ? json::json_to_string(*result) : std::string(texts::query_null);
        // Checked and completed under one lock, so that a query that timed out
        // meanwhile cannot take another's answer.
        complete_query(answer, std::move(binary), number);
    } else if (type == "gesture") {
        // The steady clock counts in seconds and the engine is given milliseconds, so 2.5 becomes
        // 2500. Clearing the tracker keeps later events from joining the press that became this
        // gesture.
        engine->pause(m_platform->steady_seconds() * 1000.0);
        state.activation.type.clear();
        state.activation.counted = false;
    } else if (type == "release") {
        engine->resume(m_platform->steady_seconds() * 1000.0);
    } else if (type == "violation") {
        // A violation without a "detail" is still reported, with an empty text.
        report_diagnostic(texts::renderer_violation_kind, string_member(*message, "detail").value_or(""));
    }
}

}
