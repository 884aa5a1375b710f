/*
 * Turns stream frames into copies that own their contents and into single readable lines for a
 * log. Both the copy and the line walk the kind's signature letter by letter, so a frame copied
 * here carries exactly the strings and numbers that the description later reads. A kind without a
 * signature still gets a short line with its number and runtime.
 */
#include "tools/standin/frame_log.h"

#include <cstdio>

#include "widget-sandbox/stream/frame_kinds.h"

namespace standin {

namespace kind = widget_sandbox::stream::kind;

// The strings are copied, so the result stays valid after the buffer behind the frame is gone. The
// integer and the flag have one slot each and are taken over at once, even for a kind without a
// signature, whose strings and floats stay empty.
OwnedFrame own_frame(widget_sandbox::stream::Frame const& frame)
{
    OwnedFrame out { frame.runtime_id, frame.kind, frame.integer, frame.flag, {}, {} };
    auto signature = widget_sandbox::stream::frame_signature(frame.kind);
    if (!signature) {
        return out;
    }
    size_t strings = 0;
    size_t floats = 0;
    // Strings and floats are counted apart, each in signature order: for the letters "sfs" the
    // strings 0 and 1 and the float 0 are copied. Other letters need no step here.
    for (char letter : signature->letters) {
        if (letter == 's') {
            out.strings.emplace_back(frame.strings[strings++]);
        } else if (letter == 'f') {
            out.floats.push_back(frame.floats[floats++]);
        }
    }
    return out;
}

// The words are meant for people and may differ from the constant: runtime_failure reads "engine
// stopped". They are string literals, so the view never dangles. A number not listed here gives
// plain "frame", so a new kind needs its own case to be told apart.
std::string_view kind_name(uint8_t kind)
{
    switch (kind) {
    case kind::open_engine_stream:
        return "open engine stream";
    case kind::open_runtime:
        return "open runtime";
    case kind::engine_start:
        return "start widget";
    case kind::input_event:
        return "event";
    case kind::user_activation:
        return "activation";
    case kind::frame_time:
        return "frame time";
    case kind::viewport:
        return "viewport";
    case kind::resize:
        return "resize";
    case kind::theme:
        return "theme";
    case kind::safe_area:
        return "safe area";
    case kind::chat_data:
        return "chat data";
    case kind::visibility:
        return "visibility";
    case kind::pause:
        return "pause";
    case kind::resume:
        return "resume";
    case kind::charge_cpu:
        return "charge processor time";
    case kind::request_answer:
        return "request answer";
    case kind::end_widget:
        return "end widget";
    case kind::probe:
        return "probe";
    case kind::query_answer:
        return "query answer";
    case kind::report_answer:
        return "report answer";
    case kind::close_runtime:
        return "close runtime";
    case kind::open_hosting_stream:
        return "open hosting stream";
    case kind::hosted_start:
        return "start hosted widget";
    case kind::hosted_theme:
        return "theme settings";
    case kind::platform_answer:
        return "platform answer";
    case kind::platform_message_in:
        return "platform message";
    case kind::accepted:
        return "accepted";
    case kind::refused:
        return "refused";
    case kind::query:
        return "query";
    case kind::ops:
        return "ops";
    case kind::report:
        return "report";
    case kind::log:
        return "log";
    case kind::diagnostic:
        return "diagnostic";
    case kind::runtime_failure:
        return "engine stopped";
    case kind::probe_answer:
        return "probe answer";
    case kind::platform_message_out:
        return "renderer message";
    case kind::platform_request:
        return "platform request";
    case kind::task_begin:
        return "task begins";
    case kind::task_end:
        return "task ends";
    case kind::listen:
        return "listen";
    case kind::prevent_default:
        return "prevent default";
    case kind::anim:
        return "animations";
    case kind::request_frame:
        return "frame request";
    case kind::bridge_action:
        return "bridge action";
    case kind::copy_text:
        return "copy text";
    case kind::bridge_request:
        return "bridge request";
    case kind::wallet_request:
        return "wallet request";
    case kind::commit_storage:
        return "storage commit";
    case kind::resize_anchor:
        return "resize anchor";
    case kind::watch_public_data:
        return "watch public data";
    case kind::mark_loaded:
        return "loaded";
    case kind::cpu_report:
        return "processor report";
    case kind::validated_ops_copy:
        return "validated ops";
    case kind::renderer_ready:
        return "renderer ready";
    case kind::viewport_answered:
        return "viewport answered";
    case kind::node_count:
        return "node count";
    }
    return "frame";
}

namespace {

// Keeps a payload on one line and short. The limit of 60 counts bytes of the input before
// escaping, so 60 quotes come out as 120 characters between the outer ones.
std::string shown_text(std::string_view text)
{
    constexpr size_t shown = 60;
    std::string out = "\"";
    for (char c : text.substr(0, shown)) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '"' || c == '\\') {
            // Escaping the quote and the backslash keeps the closing quote recognisable as the end
            // of the text.
            out += '\\';
            // The cast matters where char is signed: bytes from 0x80 up would be negative, fall
            // below 0x20 and turn every non-ASCII letter into question marks.
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += '?';
        } else {
            out += c;
        }
    }
    out += '"';
    // The note stands outside the quotes and gives the full size: 61 bytes show 60 and "... (61
    // bytes)", while exactly 60 get no note.
    if (text.size() > shown) {
        out += "... (" + std::to_string(text.size()) + " bytes)";
    }
    return out;
}

}

// A report answer to runtime 1 reads: kind 20 report answer, runtime 1: "{}". Runtime id 0 stands
// for the connection itself. The frame must hold as many strings and floats as its signature
// names, which own_frame ensures, because they are indexed without a check.
std::string describe_frame(OwnedFrame const& frame)
{
    std::string line = "kind " + std::to_string(frame.kind) + " " + std::string(kind_name(frame.kind));
    line += frame.runtime_id == 0 ? std::string(", connection") : ", runtime " + std::to_string(frame.runtime_id);
    auto signature = widget_sandbox::stream::frame_signature(frame.kind);
    if (!signature) {
        return line;
    }
    size_t strings = 0;
    size_t floats = 0;
    // Starts as a colon and becomes a comma after the first value. It is written only in front of
    // a value, so a kind with an empty signature ends cleanly after its runtime.
    char const* separator = ": ";
    for (char letter : signature->letters) {
        line += separator;
        separator = ", ";
        switch (letter) {
        case 'i':
            line += std::to_string(frame.integer);
            break;
        case 'b':
            line += frame.flag ? "true" : "false";
            break;
        case 'f': {
            char number[32];
            // %g keeps six significant digits and drops trailing zeros, so 16.5 stays 16.5, 320
            // has no decimal point and 1234567 shows as 1.23457e+06. Its longest output fits well
            // within the 32 bytes.
            std::snprintf(number, sizeof number, "%g", frame.floats[floats++]);
            line += number;
            break;
        }
        case 's':
            line += shown_text(frame.strings[strings++]);
            break;
        }
    }
    return line;
}

}
