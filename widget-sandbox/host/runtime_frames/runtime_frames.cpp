/*
 * Turns the frames of an open runtime into calls on it, with one entry point for engine streams
 * and one for hosting streams. Each takes the runtime from its slot, picks the case by frame kind,
 * decodes any JSON field in full and only then makes the call, so a field that does not decode
 * changes nothing in the runtime. The returned text steers the connection: empty goes on, anything
 * else is its failure. Answers to queries and platform requests go to the entry's link instead of
 * the runtime. The readers for themes and bridge answers tolerate bad optional members and refuse
 * a text whose required part is absent.
 */
#include "widget-sandbox/host/runtime_frames/runtime_frames.h"

#include <memory>
#include <utility>

#include "base/failure_text_builder.h"
#include "widget-sandbox/host/engine_process_link.h"
#include "widget-sandbox/host/engine_runtime.h"
#include "widget-sandbox/host/runtime_entry.h"
#include "widget-sandbox/host/runtime_frames/runtime_frames_texts.h"
#include "widget-sandbox/host/settings/member_lookup.h"
#include "widget-sandbox/host/widget_runtime.h"
#include "widget-sandbox/json/json_value.h"
#include "widget-sandbox/stream/frame.h"
#include "widget-sandbox/stream/frame_kinds.h"

namespace widget_sandbox::host {

using json::JsonValue;
using members::bool_member;
using members::finite_number;
using members::object_member;
using members::string_member;
namespace kind = stream::kind;

namespace {

// `text` cut to at most `bound` bytes, moved back so that no UTF-8 character is split.
std::string cut_at_character(std::string_view text, size_t bound)
{
    // This return also keeps the loop below in range: past it the text is longer than `bound`, so
    // text[bound] exists.
    if (text.size() <= bound) {
        return std::string(text);
    }
    // With the bytes 61 C3 A9 ("aé") and a bound of 2, text[2] is A9, a continuation byte, so the
    // end moves to 1. There C3 starts a character, the loop stops and the result is "a".
    size_t end = bound;
    // A continuation byte (10xxxxxx) at the cut belongs to the character before it.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return std::string(text.substr(0, end));
}

// The match is exact and case-sensitive. A name outside the list becomes Other, not None, so a
// failed answer keeps a failure code.
BridgeAnswer::Failure failure_named(std::string_view name)
{
    if (name == "TIMEOUT") {
        return BridgeAnswer::Failure::Timeout;
    }
    if (name == "RATE_LIMITED") {
        return BridgeAnswer::Failure::RateLimited;
    }
    if (name == "FAILED") {
        return BridgeAnswer::Failure::Failed;
    }
    if (name == "REJECTED") {
        return BridgeAnswer::Failure::Rejected;
    }
    if (name == "BAD_REQUEST") {
        return BridgeAnswer::Failure::BadRequest;
    }
    return BridgeAnswer::Failure::Other;
}

// Names the frame's kind and runtime id, so the failure text tells which message of which runtime
// was refused.
std::string does_not_decode(stream::Frame const& frame)
{
    return base::fill_text(texts::form_does_not_decode, unsigned { frame.kind }, frame.runtime_id);
}

// Gives the receiver its own copy of the field. The index is not checked, so a caller must pass
// one that the frame's kind carries.
std::string text_field(stream::Frame const& frame, size_t index) { return std::string(frame.strings[index]); }

}

std::optional<Theme> read_theme(JsonValue const& value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    auto color_scheme = string_member(value, "colorScheme");
    if (!color_scheme) {
        return std::nullopt;
    }
    Theme theme;
    theme.color_scheme = std::move(*color_scheme);
    // Absent or unreadable params give an empty map and do not refuse the theme.
    theme.params = read_text_map(value.member_or_null("params")).value_or(TextMap {});
    // Each member stands alone: {"bg":"red","height":40} sets button_bg and leaves button_height
    // empty, because 40 is no string.
    if (auto const* button = object_member(value, "button")) {
        theme.button_bg = string_member(*button, "bg");
        theme.button_text = string_member(*button, "text");
        theme.button_radius = string_member(*button, "radius");
        theme.button_font = string_member(*button, "font");
        theme.button_padding = string_member(*button, "padding");
        theme.button_height = string_member(*button, "height");
        theme.button_pressed_opacity = finite_number(*button, "pressedOpacity");
        theme.button_disabled_opacity = finite_number(*button, "disabledOpacity");
    }
    if (auto const* text = object_member(value, "text")) {
        theme.text_font_size = finite_number(*text, "fontSize");
        theme.text_line_height = finite_number(*text, "lineHeight");
        theme.text_padding = string_member(*text, "padding");
    }
    return theme;
}

std::optional<ThemeSetup> read_theme_setup(std::string_view text)
{
    auto const root = read_json_object(text);
    if (!root) {
        return std::nullopt;
    }
    auto const* theme_value = root->get("theme");
    if (!theme_value) {
        return std::nullopt;
    }
    auto theme = read_theme(*theme_value);
    if (!theme) {
        return std::nullopt;
    }
    ThemeSetup setup;
    setup.theme = std::move(*theme);
    // An empty string is still a string and stays an empty label. The default is used when the
    // member is absent or of another type.
    if (auto const* label = root->get("stoppedLabel"); label && label->is_string()) {
        setup.stopped_label = cut_at_character(label->as_string(), max_stopped_label_bytes);
    } else {
        setup.stopped_label = std::string(texts::default_stopped_label);
    }
    setup.validated_ops = bool_member(*root, "validatedOps").value_or(false);
    return setup;
}

std::optional<BridgeAnswer> read_bridge_answer(std::string_view text)
{
    // The order of the checks below decides between members: {"unsupported":false,"answer":"x"}
    // reads as Unsupported, since the presence of the member counts and not its value.
    auto const root = read_json_object(text);
    if (!root) {
        return std::nullopt;
    }
    // Any value.
    if (root->get("unsupported")) {
        return BridgeAnswer { BridgeAnswer::Outcome::Unsupported, std::nullopt, BridgeAnswer::Failure::None };
    }
    // A failure that is no string is passed over.
    if (auto failure = string_member(*root, "failure")) {
        // {"failure":"TIMEOUT"} gives Failed with Timeout, while {"failure":7,"answer":"ok"} gets
        // past this check and reads as Answered with "ok".
        return BridgeAnswer { BridgeAnswer::Outcome::Failed, std::nullopt, failure_named(*failure) };
    }
    // Presence is enough here too: {"answer":5} is Answered, but without a text.
    if (root->get("answer")) {
        return BridgeAnswer { BridgeAnswer::Outcome::Answered, string_member(*root, "answer"),
            BridgeAnswer::Failure::None };
    }
    return std::nullopt;
}

std::string deliver_engine_frame(RuntimeEntry& entry, stream::Frame const& frame)
{
    // The reference is taken under the slot's lock; every call runs after its release.
    std::shared_ptr<EngineRuntime> const runtime = entry.engine.get();
    if (!runtime) {
        return {};
    }
    switch (frame.kind) {
    case kind::engine_start: {
        // Decoded before the start, so a bad config leaves the runtime unstarted.
        auto config = read_host_config(frame.strings[1]);
        if (!config) {
            return does_not_decode(frame);
        }
        runtime->start(text_field(frame, 0), std::move(*config));
        return {};
    }
    case kind::input_event:
        runtime->queue_event(text_field(frame, 0));
        return {};
    case kind::user_activation:
        // The frame reader has checked that the gesture fits 32 bits.
        runtime->queue_activation(text_field(frame, 0), static_cast<int32_t>(frame.integer));
        return {};
    case kind::frame_time:
        runtime->queue_frame(frame.floats[0]);
        return {};
    case kind::viewport:
        runtime->queue_viewport(frame.floats[0], frame.floats[1], frame.floats[2]);
        return {};
    case kind::resize:
        runtime->queue_resize(text_field(frame, 0));
        return {};
    case kind::theme: {
        auto const params = read_json_object(frame.strings[1]);
        // Text that is no object and an object that does not read as a text map end in the same
        // failure. This is stricter than read_theme, which replaces unreadable params with an
        // empty map.
        auto map = params ? read_text_map(*params) : std::nullopt;
        if (!map) {
            return does_not_decode(frame);
        }
        runtime->queue_theme(text_field(frame, 0), std::move(*map));
        return {};
    }
    case kind::safe_area: {
        auto const area = read_json_object(frame.strings[0]);
        if (!area) {
            return does_not_decode(frame);
        }
        runtime->queue_safe_area(read_safe_area(*area));
        return {};
    }
    case kind::chat_data: {
        auto const data = read_json_object(frame.strings[0]);
        if (!data) {
            return does_not_decode(frame);
        }
        runtime->set_chat_data(read_chat_data(*data));
        return {};
    }
    case kind::visibility:
        runtime->queue_visibility(frame.flag);
        return {};
    case kind::pause:
        runtime->pause();
        return {};
    case kind::resume:
        runtime->resume();
        return {};
    case kind::charge_cpu:
        // Zero, negative and not-a-number amounts all fail this comparison; they are dropped
        // without failing the connection.
        if (frame.floats[0] > 0) {
            runtime->charge_cpu(frame.floats[0]);
        }
        return {};
    case kind::end_widget:
        runtime->end_widget(text_field(frame, 0));
        return {};
    case kind::request_answer: {
        auto answer = read_bridge_answer(frame.strings[0]);
        if (!answer) {
            return does_not_decode(frame);
        }
        runtime->answer_request(frame.integer, std::move(*answer));
        return {};
    }
    case kind::query_answer: {
        std::optional<std::string> binary;
        // The flag separates an answer without binary data from one whose binary data is empty;
        // the second string is read only when it is set.
        if (frame.flag) {
            binary = text_field(frame, 1);
        }
        // The answer goes to the link's Script slot, not to the runtime. The check at the top
        // still applies, so an answer for an entry without an engine runtime is dropped.
        entry.link->deliver_answer(
            ReplySlot::Script, RequestCode::Query, LinkAnswer { text_field(frame, 0), std::move(binary), 0 });
        return {};
    }
    default:
        // A kind without a case here, such as hosted_start, is ignored and the connection goes on.
        return {};
    }
}

std::string deliver_hosted_frame(RuntimeEntry& entry, stream::Frame const& frame)
{
    std::shared_ptr<WidgetRuntime> const runtime = entry.hosted.get();
    if (!runtime) {
        return {};
    }
    switch (frame.kind) {
    case kind::safe_area: {
        auto const area = read_json_object(frame.strings[0]);
        if (!area) {
            return does_not_decode(frame);
        }
        runtime->set_safe_area(read_safe_area(*area));
        return {};
    }
    case kind::chat_data: {
        auto const data = read_json_object(frame.strings[0]);
        if (!data) {
            return does_not_decode(frame);
        }
        runtime->set_chat_data(read_chat_data(*data));
        return {};
    }
    case kind::visibility:
        runtime->set_visible(frame.flag);
        return {};
    case kind::end_widget:
        runtime->end_widget(text_field(frame, 0));
        return {};
    case kind::request_answer: {
        auto answer = read_bridge_answer(frame.strings[0]);
        if (!answer) {
            return does_not_decode(frame);
        }
        runtime->answer_request(frame.integer, std::move(*answer));
        return {};
    }
    case kind::hosted_start: {
        auto config = read_host_config(frame.strings[1]);
        auto setup = read_theme_setup(frame.strings[2]);
        // Both parts are decoded before either is used, so one bad part means that the runtime is
        // not started at all.
        if (!config || !setup) {
            return does_not_decode(frame);
        }
        runtime->start(text_field(frame, 0), std::move(*config), std::move(*setup));
        return {};
    }
    case kind::hosted_theme: {
        auto const value = read_json_object(frame.strings[0]);
        // The whole theme is one object here and must carry "colorScheme". The engine stream's
        // theme frame differs: it passes its first string on as it is and decodes the second as a
        // map.
        auto theme = value ? read_theme(*value) : std::nullopt;
        if (!theme) {
            return does_not_decode(frame);
        }
        runtime->update_theme(std::move(*theme));
        return {};
    }
    case kind::platform_message_in:
        runtime->deliver_text(text_field(frame, 0));
        return {};
    case kind::platform_answer:
        // Platform answers use the link's Renderer slot, apart from the Script slot that query
        // answers use, and carry no binary part.
        entry.link->deliver_answer(
            ReplySlot::Renderer, RequestCode::PlatformRequest, LinkAnswer { text_field(frame, 0), std::nullopt, 0 });
        return {};
    default:
        // Kinds handled for engine streams alone, such as input_event or pause, end here and are
        // ignored.
        return {};
    }
}

}
