#include "tools/standin/frame_log.h"

#include <cstdio>

#include "widget-sandbox/stream/frame_kinds.h"

namespace standin {

OwnedFrame own_frame(widget_sandbox::stream::Frame const& frame)
{
    OwnedFrame out { frame.runtime_id, frame.kind, frame.integer, frame.flag, {}, {} };
    auto signature = widget_sandbox::stream::frame_signature(frame.kind);
    if (!signature) {
        return out;
    }
    size_t strings = 0;
    size_t floats = 0;
    for (char letter : signature->letters) {
        if (letter == 's') {
            out.strings.emplace_back(frame.strings[strings++]);
        } else if (letter == 'f') {
            out.floats.push_back(frame.floats[floats++]);
        }
    }
    return out;
}

std::string_view kind_name(uint8_t kind)
{
    switch (kind) {
    case 1:
        return "open engine stream";
    case 2:
        return "open runtime";
    case 3:
        return "start widget";
    case 4:
        return "event";
    case 5:
        return "activation";
    case 6:
        return "frame time";
    case 7:
        return "viewport";
    case 8:
        return "resize";
    case 9:
        return "theme";
    case 10:
        return "safe area";
    case 11:
        return "chat data";
    case 12:
        return "visibility";
    case 13:
        return "pause";
    case 14:
        return "resume";
    case 15:
        return "charge processor time";
    case 17:
        return "request answer";
    case 16:
        return "end widget";
    case 18:
        return "probe";
    case 19:
        return "query answer";
    case 20:
        return "report answer";
    case 21:
        return "close runtime";
    case 32:
        return "open hosting stream";
    case 33:
        return "start hosted widget";
    case 34:
        return "theme settings";
    case 36:
        return "platform answer";
    case 35:
        return "platform message";
    case 64:
        return "accepted";
    case 65:
        return "refused";
    case 69:
        return "query";
    case 68:
        return "ops";
    case 70:
        return "report";
    case 75:
        return "log";
    case 76:
        return "diagnostic";
    case 86:
        return "engine stopped";
    case 87:
        return "probe answer";
    case 96:
        return "renderer message";
    case 97:
        return "platform request";
    }
    return "frame";
}

namespace {

std::string shown_text(std::string_view text)
{
    constexpr size_t shown = 60;
    std::string out = "\"";
    for (char c : text.substr(0, shown)) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += '?';
        } else {
            out += c;
        }
    }
    out += '"';
    if (text.size() > shown) {
        out += "... (" + std::to_string(text.size()) + " bytes)";
    }
    return out;
}

}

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
