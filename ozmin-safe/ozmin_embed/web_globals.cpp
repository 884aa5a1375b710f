#include "ozmin-safe/ozmin_embed/web_globals.h"

#include <optional>
#include <string>

#include "ozmin-safe/ozmin_embed/embed_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"

namespace ozmin::vm::embedding {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// One step per KiB, at least one.
JsResult<void> charge_for_bytes(Agent& agent, uint64_t bytes)
{
    uint64_t counted = bytes > UINT32_MAX ? UINT32_MAX : bytes;
    return agent.charge_steps(std::max<uint64_t>(counted / 1024, 1));
}

int sextet_of(uint8_t byte)
{
    if (byte >= 'A' && byte <= 'Z') {
        return byte - 'A';
    }
    if (byte >= 'a' && byte <= 'z') {
        return byte - 'a' + 26;
    }
    if (byte >= '0' && byte <= '9') {
        return byte - '0' + 52;
    }
    if (byte == '+') {
        return 62;
    }
    if (byte == '/') {
        return 63;
    }
    return -1;
}

bool is_ascii_whitespace(uint8_t byte)
{
    return byte == 0x09 || byte == 0x0A || byte == 0x0C || byte == 0x0D || byte == 0x20;
}

// HTML's forgiving-base64 decode; none on failure.
std::optional<std::string> forgiving_base64_decode(std::string_view input)
{
    std::string data;
    data.reserve(input.size());
    for (char c : input) {
        if (!is_ascii_whitespace(uint8_t(c))) {
            data.push_back(c);
        }
    }
    if (!data.empty() && data.size() % 4 == 0 && data.back() == '=') {
        data.pop_back();
        if (data.back() == '=') {
            data.pop_back();
        }
    }
    if (data.size() % 4 == 1) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(data.size() / 4 * 3 + 2);
    uint32_t buffer = 0;
    uint32_t count = 0;
    for (char c : data) {
        int sextet = sextet_of(uint8_t(c));
        if (sextet < 0) {
            return std::nullopt;
        }
        buffer = (buffer << 6) | uint32_t(sextet);
        if (++count == 4) {
            out.push_back(char(buffer >> 16));
            out.push_back(char(buffer >> 8));
            out.push_back(char(buffer));
            buffer = 0;
            count = 0;
        }
    }
    // The discarded low bits of a short final group need not be zero.
    if (count == 2) {
        out.push_back(char(buffer >> 4));
    } else if (count == 3) {
        out.push_back(char(buffer >> 10));
        out.push_back(char(buffer >> 2));
    }
    return out;
}

// An Error with `message` and the own data properties "name" (InvalidCharacterError) and
// "code" (5), both writable, not enumerable and configurable.
Thrown invalid_character_error(Agent& agent, std::string_view message)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> error(
        agent.scoped_roots, agent.heap.create_error(ExceptionType::Error, agent.heap.string_from_static(message)));
    // A fresh error has neither key, so both are appended to its backing object.
    Rooted<OrdinaryObjectIndex> backing(
        agent.scoped_roots, get_or_create_backing_object(agent, *Object::try_from(error.get())));
    for (std::string_view key_text : { "name", "code" }) {
        Value value
            = key_text == "name" ? agent.heap.string_from_static(texts::invalid_character_error) : Value::integer(5);
        auto added
            = ordinary_object_append_property(agent.heap, backing.get(), property_key_from_str(agent.heap, key_text),
                value, ElementDescriptor { ElementDescriptor::not_enumerable, Value(), Value() });
        engine_check(added.has_value(), vm::texts::should_perform_gc);
    }
    return Thrown { error.get() };
}

}

JsResult<Value> atob(Agent& agent, Value, ArgumentsList arguments)
{
    Value text = OZMIN_TRY(to_string(agent, arguments.get(0)));
    std::string input(string_bytes(agent.heap, text));
    // Decoding costs steps by its input and again by its output, so a long text cannot run
    // past the budget in one call.
    OZMIN_TRY_VOID(charge_for_bytes(agent, input.size()));
    auto decoded = forgiving_base64_decode(input);
    if (!decoded) {
        return invalid_character_error(agent, texts::not_correctly_encoded);
    }
    OZMIN_TRY_VOID(charge_for_bytes(agent, decoded->size()));
    // Each byte may take two in the string; the length and the heap are checked first.
    if (decoded->size() >= (uint64_t(1) << 30)) {
        return agent.throw_exception_with_message(ExceptionType::RangeError, vm::texts::invalid_string_length);
    }
    OZMIN_TRY_VOID(agent.check_heap_allocation(decoded->size()));
    // Every byte is one code unit, U+0000 to U+00FF, written as UTF-8.
    std::string out;
    out.reserve(decoded->size() * 2);
    for (char c : *decoded) {
        auto byte = uint8_t(c);
        if (byte < 0x80) {
            out.push_back(char(byte));
        } else {
            out.push_back(char(0xC0 | (byte >> 6)));
            out.push_back(char(0x80 | (byte & 0x3F)));
        }
    }
    return agent.heap.string_from_str(out);
}

JsResult<Value> btoa(Agent& agent, Value, ArgumentsList arguments)
{
    Value text = OZMIN_TRY(to_string(agent, arguments.get(0)));
    std::string input(string_bytes(agent.heap, text));
    OZMIN_TRY_VOID(charge_for_bytes(agent, input.size()));
    // Every code unit must be at most U+00FF: one byte each.
    std::string bytes;
    bytes.reserve(input.size());
    for (size_t i = 0; i < input.size(); ++i) {
        auto byte = uint8_t(input[i]);
        if (byte < 0x80) {
            bytes.push_back(char(byte));
            continue;
        }
        bool latin1 = (byte == 0xC2 || byte == 0xC3) && i + 1 < input.size() && (uint8_t(input[i + 1]) & 0xC0) == 0x80;
        if (!latin1) {
            return invalid_character_error(agent, texts::invalid_character);
        }
        bytes.push_back(char(((byte & 0x1F) << 6) | (uint8_t(input[i + 1]) & 0x3F)));
        ++i;
    }
    uint64_t groups = (uint64_t(bytes.size()) + 2) / 3;
    if (groups > 0xFFFFFFF) {
        return agent.throw_exception_with_message(ExceptionType::RangeError, vm::texts::invalid_string_length);
    }
    OZMIN_TRY_VOID(agent.check_heap_allocation(4 * groups));
    // NOTE: the output buffer comes from the metered allocator, whose failure ends the
    // process, so an allocation failure here has no path back to the script.
    std::string out;
    out.reserve(4 * groups);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t group
            = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) | uint8_t(bytes[i + 2]);
        out.push_back(alphabet[group >> 18]);
        out.push_back(alphabet[(group >> 12) & 0x3F]);
        out.push_back(alphabet[(group >> 6) & 0x3F]);
        out.push_back(alphabet[group & 0x3F]);
    }
    if (bytes.size() - i == 1) {
        uint32_t group = uint32_t(uint8_t(bytes[i])) << 16;
        out.push_back(alphabet[group >> 18]);
        out.push_back(alphabet[(group >> 12) & 0x3F]);
        out.append("==");
    } else if (bytes.size() - i == 2) {
        uint32_t group = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8);
        out.push_back(alphabet[group >> 18]);
        out.push_back(alphabet[(group >> 12) & 0x3F]);
        out.push_back(alphabet[(group >> 6) & 0x3F]);
        out.push_back('=');
    }
    // The output is charged too, as atob charges its decoded bytes.
    OZMIN_TRY_VOID(charge_for_bytes(agent, out.size()));
    return agent.heap.string_from_str(out);
}

}
