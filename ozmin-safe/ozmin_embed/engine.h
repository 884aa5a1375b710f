#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "ozmin-safe/ozmin_embed/embed_host.h"
#include "ozmin-safe/ozmin_embed/host_value.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm::embedding {

// The table of an engine's realms: realm indexes by realm root (0 = free slot). At most 256.
class RealmTable {
public:
    RealmTable() { m_slots.reserve(1); }
    // The first free slot takes the realm, else it is appended; the position is its root.
    uint8_t add(RealmIndex realm);
    // The realm of a root; a free or missing slot stops the engine.
    RealmIndex find(uint8_t root) const;
    size_t capacity() const { return m_slots.capacity(); }

private:
    std::vector<uint32_t> m_slots;
};

// One engine: the agent, its realm table, the global functions the embedder looks up by name
// (name to global-root slot of the function) and the realm root of its one realm.
struct Engine {
    Agent agent;
    RealmTable realms;
    absl::flat_hash_map<std::string, uint32_t> global_functions;
    uint8_t realm_root { 0 };
};

// What `create_engine_realm` gives the embedder: the live engine, or the text that broke it,
// with the host record and the limits the engine was made with. Used on its creating thread
// only.
class EngineHandle {
public:
    EngineHandle(std::unique_ptr<Engine> engine, HostRecordRef host, uint64_t memory_limit, uint64_t stack_limit)
        : m_engine(std::move(engine))
        , m_host(std::move(host))
        , m_memory_limit(memory_limit)
        , m_stack_limit(stack_limit)
    {
    }

    bool is_broken() const { return m_engine == nullptr; }
    // The text that broke the engine (empty while it is live).
    std::string const& broken_text() const { return m_broken_text; }
    // The live engine; null once broken.
    Engine* engine() const { return m_engine.get(); }
    HostRecordRef const& host() const { return m_host; }
    uint64_t memory_limit() const { return m_memory_limit; }
    uint64_t stack_limit() const { return m_stack_limit; }
    // The meter slot that every entry charges its allocations to (0: the thread's own slot).
    uint64_t meter_slot { 0 };

    // EmbedEngine::reset_agent: the handle becomes broken with `text`, the pending jobs are
    // dropped and the engine is freed.
    void reset_agent(std::string text);

private:
    std::unique_ptr<Engine> m_engine;
    std::string m_broken_text;
    HostRecordRef m_host;
    uint64_t m_memory_limit;
    uint64_t m_stack_limit;
};

// The collection threshold of a new engine: the floor without a limit; with one, a quarter of
// the room below it (at least 0x40000) while no host ratio is known, else half the room scaled
// by the ratio (at least 0x4000000 / ratio), never above the floor.
uint64_t collection_threshold_at_creation(std::optional<uint64_t> heap_limit, uint64_t size_at_last_collection,
    uint64_t floor, std::optional<uint64_t> host_ratio);

// create_engine_realm: a new engine with one realm, `atob` and `btoa`, the heap limit
// `memory_limit` (0: none) and the native stack limit `stack_limit` (0: 1 MiB), whose hooks ask
// `host`. A stop during creation gives its text instead.
struct CreatedEngine {
    std::unique_ptr<EngineHandle> handle;
    std::string error;
};
CreatedEngine create_engine_realm(uint64_t memory_limit, uint64_t stack_limit, EmbedHost& host);

// Runs `work` in the engine's realm between the fixed entry and exit sequences: limits
// re-armed, the host record on the host stack, one execution context; afterwards the engine
// must be idle again. A stop inside breaks the engine and gives its text.
EntryResult run_entry(EngineHandle& handle, std::function<EntryResult(Agent&, RealmIndex)> const& work);

// Runs `source` as a module in the running realm (inside `run_entry`): ParseModule,
// LoadRequestedModules through the engine's host hooks (a widget engine's refuse every load),
// Link and Evaluate. A module still awaiting at top level completes with undefined and goes on
// in later promise jobs; a fulfilled evaluation gives its value, a rejected one throws.
EntryResult run_module_text(Agent& agent, RealmIndex realm, std::string_view source);

// What a source text given to `run_in_realm` is.
enum class SourceKind : uint8_t { Script, Module };

// The source bytes as UTF-8: every byte that does not begin a complete, valid UTF-8 sequence
// (surrogate code points included) becomes one U+FFFD; valid sequences are copied.
std::string repaired_utf8(std::string_view bytes);

// GcAgent::run_in_realm: runs the source bytes (repaired to UTF-8 first) as a classic script
// (ParseScript, ScriptEvaluation) or a module (`run_module_text`) in the engine's realm inside
// `run_entry`. A parse failure is the SyntaxError text of its first diagnostic.
EntryResult run_in_realm(EngineHandle& handle, std::string_view source, SourceKind kind);

// Calls the global function `name` with the arguments as strings (at most 64) and this
// undefined.
EntryResult call_global_function(EngineHandle& handle, std::string_view name, std::span<std::string const> arguments);

// Makes `function` findable by `call_global_function` under `name` without a property read.
void cache_global_function(EngineHandle& handle, std::string_view name, Value function);

}
