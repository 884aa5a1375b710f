#include "ozmin-safe/ozmin_vm/ecmascript/environments/composed_error.h"

#include <string>

#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"

namespace ozmin::vm {

namespace {

// The text of a string with every unpaired surrogate (a 3-byte ED A0..BF sequence, which
// well-formed WTF-8 uses for nothing else) replaced by U+FFFD.
void append_lossy_text(Agent& agent, Value string, std::string& text)
{
    std::string_view bytes = string_bytes(agent.heap, string);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (uint8_t(bytes[i]) == 0xED && i + 2 < bytes.size() && uint8_t(bytes[i + 1]) >= 0xA0) {
            text += "\xEF\xBF\xBD";
            i += 2;
            continue;
        }
        text += bytes[i];
    }
}

}

Thrown throw_composed_error(Agent& agent, ExceptionType kind, std::initializer_list<MessagePiece> pieces)
{
    uint64_t size = 0;
    for (auto const& piece : pieces) {
        size += piece.value.is_empty() ? piece.fixed.size() : string_byte_length(agent.heap, piece.value);
    }
    auto check = agent.check_heap_allocation(size);
    if (check.is_error()) {
        return check.error();
    }
    std::string message;
    message.reserve(size);
    for (auto const& piece : pieces) {
        if (piece.value.is_empty()) {
            message += piece.fixed;
        } else {
            append_lossy_text(agent, piece.value, message);
        }
    }
    return agent.throw_exception(kind, std::move(message));
}

}
