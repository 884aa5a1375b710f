#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/json_object/json_object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"

namespace {

// Whether `text` is well-formed UTF-8. The parser takes engine strings, which are WTF-8, so the
// fuzzer's raw bytes must be filtered first; lone surrogates still come in through \u escapes.
bool is_well_formed_utf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        auto const lead = static_cast<uint8_t>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t width = 0;
        uint32_t code_point = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            width = 2;
            code_point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            width = 3;
            code_point = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            width = 4;
            code_point = lead & 0x07;
        } else {
            return false;
        }
        if (text.size() - i < width) {
            return false;
        }
        for (size_t k = 1; k < width; ++k) {
            auto const byte = static_cast<uint8_t>(text[i + k]);
            if ((byte & 0xC0) != 0x80) {
                return false;
            }
            code_point = (code_point << 6) | (byte & 0x3F);
        }
        bool const shortest
            = width == 2 || (width == 3 && code_point >= 0x800) || (width == 4 && code_point >= 0x10000);
        if (!shortest || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
            return false;
        }
        i += width;
    }
    return true;
}

}

// Parses the input as JSON text; what parses must stringify and parse again to the same text.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    using namespace ozmin::vm;
    // One engine for many runs, made afresh now and then to bound what accumulates.
    struct Engine {
        Agent agent;
        int runs { 0 };
        Engine() { (void)create_realm(agent); }
    };
    static std::unique_ptr<Engine> engine;
    if (!engine || ++engine->runs > 1000) {
        engine.reset();
        engine = std::make_unique<Engine>();
        engine->agent.heap_limit = 64 << 20;
    }
    Agent& agent = engine->agent;
    std::string_view text(reinterpret_cast<char const*>(data), size);
    if (!is_well_formed_utf8(text)) {
        return 0;
    }
    auto parsed = json_parse_text(agent, text);
    if (parsed.is_error()) {
        return 0;
    }
    Value arguments[1] = { parsed.value() };
    auto first = json_stringify(agent, Value::undefined(), ArgumentsList(arguments, 1));
    if (first.is_error()) {
        return 0; // The heap limit or the native stack.
    }
    Value first_text = first.value();
    std::string once(string_bytes(agent.heap, first_text));
    auto reparsed = json_parse_text(agent, once);
    if (reparsed.is_error()) {
        __builtin_trap();
    }
    Value again_arguments[1] = { reparsed.value() };
    auto second = json_stringify(agent, Value::undefined(), ArgumentsList(again_arguments, 1));
    if (second.is_error()) {
        __builtin_trap();
    }
    Value second_text = second.value();
    if (string_bytes(agent.heap, second_text) != once) {
        __builtin_trap();
    }
    return 0;
}
