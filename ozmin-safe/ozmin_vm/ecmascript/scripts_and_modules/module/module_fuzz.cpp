// Parses arbitrary text as a graph of up to four modules (the parts between NUL bytes, named
// "./0" to "./3"), loads and links it from the first, and reads every export of every module
// through ResolveExport, GetExportedNames and the namespace objects. Nothing may crash or stop
// the engine; a module that does not parse or link is refused with an error.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/module_namespace.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/module/module.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm.h"

namespace {

using namespace ozmin::vm;

// Serves the input's parts as modules and keeps one record per part that parsed, so a graph that
// imports a part twice, or a part that imports itself, meets the same module again.
class PartsHost final : public ModuleHost {
public:
    PartsHost(std::vector<std::string_view> parts, RealmIndex realm)
        : m_parts(std::move(parts))
        , m_modules(m_parts.size())
        , m_realm(realm)
    {
    }

    // A part that does not parse leaves its slot none, so a later request for it parses it again
    // and throws again.
    JsResult<SourceTextModuleIndex> module(Agent& agent, size_t part)
    {
        if (m_modules[part].is_none()) {
            // The host-defined number is the part's index plus one: part 0 passes 1, and 0 is not
            // used.
            auto parsed = parse_module(agent, m_parts[part], m_realm, part + 1);
            if (parsed.module.is_none()) {
                return agent.throw_exception_with_message(ExceptionType::SyntaxError, "the module does not parse");
            }
            m_modules[part] = parsed.module;
        }
        return m_modules[part];
    }

    JsResult<SourceTextModuleIndex> load_imported_module(
        Agent& agent, SourceTextModuleIndex, ModuleRequestIndex request) override
    {
        std::string_view const specifier = string_bytes(agent.heap, agent.heap.module_requests[request].specifier);
        // The match is on the exact text. With two parts, "./1" finds the second, while "./2", "1"
        // and "./01" all end in the TypeError below.
        for (size_t part = 0; part < m_parts.size(); ++part) {
            if (specifier == "./" + std::to_string(part)) {
                return module(agent, part);
            }
        }
        return agent.throw_exception_with_message(ExceptionType::TypeError, "no such module");
    }

    std::vector<SourceTextModuleIndex> const& modules() const { return m_modules; }

private:
    std::vector<std::string_view> m_parts;
    std::vector<SourceTextModuleIndex> m_modules;
    RealmIndex m_realm;
};

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string_view source(reinterpret_cast<char const*>(data), size);
    std::vector<std::string_view> parts;
    // At most three cuts are made, so NUL bytes after the third stay inside the last part.
    while (parts.size() < 3) {
        size_t const end = source.find('\0');
        if (end == std::string_view::npos) {
            break;
        }
        parts.push_back(source.substr(0, end));
        source.remove_prefix(end + 1);
    }
    // What is left is always a part, even when empty, so part 0 exists for any input.
    parts.push_back(source);
    // One engine for many runs, made afresh now and then to bound what accumulates.
    struct Engine {
        Agent agent;
        RealmIndex realm;
        // Declared after the agent it is built on, so it is destroyed before it.
        std::unique_ptr<bytecode::Interpreter> interpreter;
        int runs { 0 };
        Engine()
        {
            realm = create_realm(agent).realm;
            interpreter = std::make_unique<bytecode::Interpreter>(agent, bytecode::InterpreterOptions {});
            agent.module_exports = &module_export_reads();
            agent.heap_limit = 64 << 20;
        }
    };
    static std::unique_ptr<Engine> engine;
    // The run that makes the engine is not counted, so one engine serves 501 inputs. The reset
    // comes first so that the old engine is gone before the new one is built.
    if (!engine || ++engine->runs > 500) {
        engine.reset();
        engine = std::make_unique<Engine>();
    }
    Agent& agent = engine->agent;
    char here = 0;
    // The engine outlives this call, so the stack base is taken anew from the current frame on
    // each run.
    agent.stack_base = reinterpret_cast<uintptr_t>(&here);
    RealmIndex const realm = engine->realm;
    PartsHost host(parts, realm);
    auto root = host.module(agent, 0);
    // The tests stop at the first error, so the root is read only when it parsed and linking sees
    // only a fully loaded graph.
    if (root.is_error() || load_requested_modules(agent, *root, host).is_error()
        || link_module(agent, *root).is_error()) {
        return 0;
    }
    for (SourceTextModuleIndex module : host.modules()) {
        // The slot of a part that no request reached is still none and must not be used as an
        // index.
        if (module.is_none() || agent.heap.source_text_modules[module].status != ModuleStatus::Linked) {
            continue;
        }
        // A listed name may still resolve to ambiguous, as when two star exports give it from
        // different modules, so the answer is not checked.
        for (Value name : get_exported_names(agent.heap, module)) {
            (void)resolve_export(agent.heap, module, name);
        }
        Value ns = get_module_namespace(agent, module);
        (void)module_namespace_own_property_keys(agent.heap, ModuleIndex::from_u32(ns.index()));
    }
    return 0;
}
