/*
 * Turns script text into an exported record inside an engine built for that one job, and remembers
 * the outcome per name and exact text. A lookup scans the name's entries under the lock and
 * compiles only on a miss, and a failed compilation is stored as a null record just like a good
 * one. Records are handed out as shared pointers to const, so a caller keeps its record after the
 * lock is released.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/compiled_script/compiled_script_cache.h"

#include <utility>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/compiled_script/compiled_text.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/script.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"

namespace ozmin::vm {

namespace {

// The host of a throw-away engine: no host functions, no heap limit; its interrupt poll fires
// once the compilation's time bound has passed.
class ThrowawayHooks final : public HostHooks {
public:
    explicit ThrowawayHooks(std::chrono::steady_clock::time_point deadline)
        : m_deadline(deadline)
    {
    }
    std::string_view debug_name() const override { return "ThrowawayHooks"; }
    bool poll_interrupt() const override { return std::chrono::steady_clock::now() >= m_deadline; }

private:
    std::chrono::steady_clock::time_point m_deadline;
};

}

std::shared_ptr<CompiledScript const> compile_in_throwaway_engine(
    std::string_view text, std::chrono::milliseconds bound)
{
    if (!compiled_text_is_utf8(text)) {
        return nullptr;
    }
    // The clock starts before the engine exists, so creating the realm uses up part of `bound`.
    // The hooks are declared ahead of the agent because it holds a plain pointer to them and must
    // be destroyed first.
    ThrowawayHooks const hooks(std::chrono::steady_clock::now() + bound);
    try {
        char stack_mark = 0;
        auto agent = std::make_unique<Agent>();
        agent->stack_base = reinterpret_cast<uintptr_t>(&stack_mark);
        agent->host_hooks = &hooks;
        RealmIndex const realm = create_realm(*agent).realm;
        ParsedScript parsed = parse_script(*agent, text, realm, 0);
        if (parsed.script.is_none()) {
            return nullptr;
        }
        auto exported = export_compiled_script(*agent, parsed.script);
        if (!exported.has_value()) {
            return nullptr;
        }
        return std::make_shared<CompiledScript const>(std::move(exported).value());
    } catch (EngineStop const&) {
        // The embedding boundary of this engine: a stop fails the compilation, and the engine
        // is dropped with its heap.
        return nullptr;
    }
}

CompiledScriptCache& CompiledScriptCache::process()
{
    static CompiledScriptCache* const cache = new CompiledScriptCache();
    return *cache;
}

std::shared_ptr<CompiledScript const> CompiledScriptCache::find_or_compile(std::string_view name, std::string_view text)
{
    std::lock_guard lock(m_mutex);
    // Creates an empty list for a new name. The reference stays good through the compilation
    // because the held lock keeps other inserts from rehashing the map.
    std::vector<Entry>& entries = m_entries[std::string(name)];
    for (Entry const& entry : entries) {
        if (entry.text == text) {
            return entry.compiled;
        }
    }
    // Tested after the scan, so a full name still answers for the four texts it holds; a fifth
    // gets null and is neither counted nor stored.
    if (entries.size() >= texts_per_name) {
        return nullptr;
    }
    ++m_compilations;
    auto compiled = compile_in_throwaway_engine(text, m_bound);
    entries.push_back({ std::string(text), compiled });
    return compiled;
}

uint64_t CompiledScriptCache::compilations() const
{
    std::lock_guard lock(m_mutex);
    return m_compilations;
}

}
