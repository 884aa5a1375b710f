/*
 * Turns a value into readable text for messages and decides whether a value counts as an array.
 * The text is made in WTF-8 first and then rewritten as valid UTF-8; the array test follows
 * proxies to their targets in a loop.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/support.h"

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/proxy.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {

namespace {

// The text of a string value with each lone surrogate as U+FFFD.
std::string lossy_text(Heap& heap, Value string)
{
    std::string_view bytes = string_bytes(heap, string);
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // A lone surrogate is the three-byte form ED A0..BF xx.
        if (c == 0xED && i + 2 < bytes.size() && (static_cast<unsigned char>(bytes[i + 1]) & 0xE0) == 0xA0) {
            // U+FFFD is also three bytes, so the output keeps the input's length. ED A0 80
            // (U+D800) is replaced, while ED 9F BF (U+D7FF) passes as a normal character.
            out += "\xEF\xBF\xBD";
            i += 2;
            continue;
        }
        out.push_back(char(c));
    }
    return out;
}

}

std::string value_display_text(Agent& agent, Value value)
{
    Value text;
    if (value.is_symbol()) {
        text = symbol_descriptive_string(agent, value);
    } else if (value.is_object()) {
        text = object_kind_tag_string(agent, value);
    } else {
        auto converted = to_string_primitive(agent, value);
        if (converted.is_error()) {
            // A failed conversion is dropped here, so building a message doesn't hand a second
            // error to the caller.
            return "?";
        }
        text = converted.value();
    }
    return lossy_text(agent.heap, text);
}

JsResult<bool> is_array_value(Agent& agent, Value value)
{
    for (;;) {
        if (value.tag() == ValueTag::Array) {
            return true;
        }
        if (value.tag() != ValueTag::Proxy) {
            return false;
        }
        // take_step is called once per proxy and its error ends the walk, so a long chain of
        // nested proxies is not followed for free.
        OZMIN_TRY_VOID(agent.take_step());
        Proxy::Parts parts = OZMIN_TRY(Proxy::get_target_or_throw(agent, ProxyIndex::from_u32(value.index())));
        value = parts.target.value();
    }
}

}
