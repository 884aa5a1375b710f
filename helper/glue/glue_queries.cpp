/*
 * Asks the renderer what lies under the pointer and turns the answer into cursor reports for the
 * platform. Queries travel as host messages: an output of type "result" carries the answer, and
 * the other outputs are events the caller must pass on. refresh_cursor runs update_cursor once the
 * document version differs from version_seen; update_cursor stores the version again unless it
 * finds the channel no longer live, so an unchanged document causes no second query.
 * report_input_events sends the cursor text and gesture claims along with a flush.
 */
#include <cmath>
#include <limits>

#include "helper/glue/glue.h"

namespace helper::glue {

using widget_sandbox::json::JsonValue;
namespace ends = widget_sandbox::ends;

namespace {

// Farthest the pointer may be from the press point and still count as near it. The bound is
// inclusive: an offset of (6, 8) is exactly 10 and near, (8, 8) is about 11.3 and not.
constexpr double slop = 10;

// The qid is 0 for each query, so an answer is matched by being an output of the same call, not by
// its id.
JsonValue query_message(JsonValue query)
{
    auto message = JsonValue::object();
    message.set_str("type", "query");
    message.set_f64("qid", 0);
    message.set("query", std::move(query));
    return message;
}

bool is_result(JsonValue const& output)
{
    auto const* type = output.is_object() ? output.get("type") : nullptr;
    return type && type->is_string() && type->as_string() == "result";
}

// Truncation toward zero, saturating at both ends; NaN gives 0.
int64_t to_element_id(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    // The literal rounds to 2^63 as a double, one past the largest int64_t, so >= is needed:
    // casting 2^63 itself would be undefined. In range the cast truncates, -2.7 to -2.
    if (value >= 9223372036854775807.0) {
        return std::numeric_limits<int64_t>::max();
    }
    if (value <= -9223372036854775808.0) {
        return std::numeric_limits<int64_t>::min();
    }
    return int64_t(value);
}

}

EventList Glue::query_viewport(GlueState& state)
{
    // Nothing without a renderer.
    if (!state.renderer) {
        return {};
    }
    // The viewport query, without its "result" outputs.
    auto query = JsonValue::object();
    query.set_str("q", "viewport");
    EventList kept;
    for (auto& output : state.renderer->handle_host_message(query_message(std::move(query)))) {
        if (!is_result(output)) {
            kept.push_back(std::move(output));
        }
    }
    return kept;
}

// An empty return means no usable answer; id 0 is a valid answer that update_cursor handles
// differently. Events are appended, so what the caller already collected stays.
std::optional<int64_t> Glue::element_from_point(GlueState& state, double x, double y, EventList& events)
{
    // The query, none without a renderer.
    auto query = JsonValue::object();
    query.set_str("q", "elementFromPoint");
    query.set_f64("x", x);
    query.set_f64("y", y);
    if (!state.renderer) {
        return std::nullopt;
    }
    // Other outputs go on; the last "result" member is the answer.
    std::optional<JsonValue> answer;
    for (auto& output : state.renderer->handle_host_message(query_message(std::move(query)))) {
        if (!is_result(output)) {
            events.push_back(std::move(output));
            continue;
        }
        answer = output.member_or_null("result");
    }
    // A number is the element id.
    if (!answer || !answer->is_number()) {
        return std::nullopt;
    }
    return to_element_id(answer->as_number());
}

void Glue::update_cursor(GlueState& state, EventList& events)
{
    // Without a known pointer, or when frozen, only the version is remembered.
    bool frozen;
    {
        // The braces release the lock before the renderer is queried.
        std::lock_guard guard(channel().lock);
        frozen = channel().frozen;
    }
    if (!state.pointer_known || frozen) {
        state.version_seen = state.renderer ? state.renderer->document_version() : 0;
        return;
    }
    // The element under the pointer.
    auto const element = element_from_point(state, state.pointer_x, state.pointer_y, events);
    // 2 means nothing to report, 0 is "auto" and 1 is "pointer". Without an element it stays 2 and
    // the last reported cursor stands; element 0 gives "auto" without asking the tracker.
    int kind = 2;
    // The cursor tracker's answer.
    if (element) {
        adopt_failure(state);
        if (channel().is_live()) {
            kind = 0;
            if (*element != 0) {
                auto const& press = state.mouse;
                double const distance = std::hypot(state.pointer_x - press.down_x, state.pointer_y - press.down_y);
                bool const near = press.pressed && !press.moved && distance <= slop;
                uint32_t const press_version = state.renderer ? state.renderer->press_version() : 0;
                bool const unchanged = press.press_version == press_version;
                std::optional<int64_t> pressed_target;
                std::optional<int64_t> reference;
                // Near the press, the pressed element stands in for the one under the pointer, but
                // only while the press version still matches; otherwise both stay empty. Away from
                // it, the reference is the element under the pointer, and a pressed target needs a
                // still valid tap on that same element.
                if (near) {
                    if (unchanged && press.still_tap) {
                        pressed_target = press.element;
                    }
                    if (unchanged) {
                        reference = press.element;
                    }
                } else {
                    if (unchanged && press.still_tap && *element == press.element) {
                        pressed_target = *element;
                    }
                    reference = *element;
                }
                if (state.renderer) {
                    // Computing the cursor can itself change the document, so the versions are
                    // compared and the viewport's events collected when they differ.
                    uint32_t const before = state.renderer->document_version();
                    kind = state.renderer->compute_cursor(*element, reference, pressed_target);
                    if (state.renderer->document_version() != before) {
                        for (auto& event : query_viewport(state)) {
                            events.push_back(std::move(event));
                        }
                    }
                }
            }
        }
    }
    // Control 68 when the reported kind changes.
    adopt_failure(state);
    if (!channel().is_live()) {
        return;
    }
    state.version_seen = state.renderer ? state.renderer->document_version() : 0;
    if (kind != 2 && kind != state.cursor_reported) {
        state.cursor_reported = kind;
        channel().sink().send(encode_cursor_control(state.input_counter, kind == 1 ? "pointer" : "auto"));
    }
}

void Glue::refresh_cursor(GlueState& state)
{
    if (!state.pointer_known || !state.renderer || !channel().is_live()
        || state.renderer->document_version() == state.version_seen) {
        return;
    }
    EventList events;
    update_cursor(state, events);
    if (channel().is_live()) {
        deliver_events(state, std::move(events));
    }
}

// Call it with a renderer present: past the failure test, state.renderer is used directly.
void Glue::report_input_events(GlueState& state, EventList const& events)
{
    // Nothing after a failure.
    if (client_failed(state)) {
        return;
    }
    // The cursor text and the first gesture event's claims.
    ends::PointerFeedback feedback;
    feedback.pointer_text = state.renderer->cursor_text_at_pointer();
    feedback.claims = ends::no_claim;
    for (auto const& event : events) {
        auto const* type = event.is_object() ? event.get("type") : nullptr;
        if (!type || !type->is_string() || type->as_string() != "gesture") {
            continue;
        }
        // A claim counts only as a boolean true; a missing member or another type gives 0.
        auto claim = [&](std::string_view key) -> uint8_t {
            auto const* member = event.get(key);
            return member && member->is_bool() && member->as_bool() ? 1 : 0;
        };
        feedback.claims = { claim("x"), claim("y"), claim("hold") };
        break;
    }
    // The flush with the pointer feedback.
    flush(state, events, feedback, nullptr, std::nullopt);
}

}
