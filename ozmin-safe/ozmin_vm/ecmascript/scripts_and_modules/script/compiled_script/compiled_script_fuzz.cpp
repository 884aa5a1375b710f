// Two inputs in one target. An input that starts with "S" is script text after that byte (UTF-8): it is
// parsed and exported in one engine, written to bytes, read back and imported into a fresh
// engine, and the read record must write the same bytes again. Any other input is a byte form
// from outside: the reader accepts or refuses it, and an accepted record imports into a fresh
// engine without a stop and lists every executable.
// Nothing may crash or stop the engine.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/compiled_script/compiled_script.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/compiled_script/compiled_script_bytes.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/compiled_script/compiled_text.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/script.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/executable.h"

namespace {

using namespace ozmin::vm;

struct Engine {
    Engine()
    {
        agent.stack_base = reinterpret_cast<uintptr_t>(&stack_mark);
        realm = create_realm(agent).realm;
    }
    char stack_mark = 0;
    Agent agent;
    RealmIndex realm;
};

// Imports `record` into a fresh engine and lists every executable it made.
void import_and_list(CompiledScript const& record)
{
    auto engine = std::make_unique<Engine>();
    Agent& agent = engine->agent;
    size_t const before = agent.heap.executables.size();
    agent.execution_context_stack.push_back(ExecutionContext { Value(), CodeState {}, Value(), engine->realm });
    (void)import_compiled_script(agent, engine->realm, record);
    agent.execution_context_stack.pop_back();
    for (size_t i = before; i < agent.heap.executables.size(); ++i) {
        ExecutableRecord const& made = agent.heap.executables[ExecutableIndex::from_position(uint32_t(i))];
        (void)bytecode::list_executable_record(agent.heap, made);
    }
}

void source_round_trip(std::string_view source)
{
    // The engine parses UTF-8 only; its callers convert or refuse anything else.
    if (!compiled_text_is_utf8(source)) {
        return;
    }
    std::unique_ptr<Engine> engine = std::make_unique<Engine>();
    auto parsed = parse_script(engine->agent, source, engine->realm, 0);
    if (parsed.script.is_none()) {
        return;
    }
    auto exported = export_compiled_script(engine->agent, parsed.script);
    if (!exported.has_value()) {
        return;
    }
    engine.reset();
    auto const bytes = encode_compiled_script(*exported);
    auto decoded = decode_compiled_script(bytes);
    if (!decoded.has_value() || encode_compiled_script(*decoded) != bytes) {
        __builtin_trap();
    }
    import_and_list(*exported);
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    try {
        if (size > 0 && data[0] == 'S') {
            source_round_trip({ reinterpret_cast<char const*>(data + 1), size - 1 });
            return 0;
        }
        auto decoded = decode_compiled_script(std::span<uint8_t const>(data, size));
        if (decoded.has_value()) {
            import_and_list(*decoded);
        }
    } catch (EngineStop const&) {
        __builtin_trap();
    }
    return 0;
}
