#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/json_object/json_object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"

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
