#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/completion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"

namespace ozmin::vm {

class Agent;
struct PromiseJobRecord;

// The cleanup job of a FinalizationRegistry that has cleared cells: the global root slots of
// the registry's realm and of the registry. Run or dropped, the job releases both roots and
// clears the registry's `cleanup_pending`.
struct FinalizationCleanupJob {
    uint32_t realm { 0 };
    uint32_t registry { 0 };
};

// The engine's questions to its host, in table order. The defaults are the answers of an
// engine without a host: never interrupted, no heap usage, a time-zone offset of 0, jobs
// dropped, every module import refused, finalization cleanup jobs dropped at once. One instance may serve many agents,
// so an implementation keeps no per-engine state of its own.
class HostHooks {
public:
    virtual ~HostHooks() = default;

    // 1. The implementation's name for debug output.
    virtual std::string_view debug_name() const { return "HostHooks"; }
    // 2. Whether the running script must stop now (the periodic limit check asks).
    virtual bool poll_interrupt() const { return false; }
    // 3. The bytes the host attributes to the engine, or none.
    virtual std::optional<uint64_t> heap_usage() const { return std::nullopt; }
    // 4. The local time-zone offset in milliseconds for the time value `time`.
    virtual double local_time_zone_offset(double) const { return 0; }
    // 5. ECMA-262 HostEnsureCanCompileStrings: `eval` and the Function constructors may compile.
    virtual JsResult<void> ensure_can_compile_strings(Agent&) const { return {}; }
    // 6. ECMA-262 HostHasSourceTextAvailable.
    virtual bool has_source_text_available(Value) const { return true; }
    // 7. ECMA-262 HostEnqueueGenericJob.
    virtual void enqueue_generic_job(Agent&, Value, uint32_t) const { }
    // 8. ECMA-262 HostEnqueuePromiseJob: takes the job over.
    virtual void enqueue_promise_job(Agent& agent, PromiseJobRecord&& job) const;
    // 9. ECMA-262 HostEnqueueTimeoutJob.
    virtual void enqueue_timeout_job(Agent&, Value, uint32_t, double) const { }
    // 10. ECMA-262 HostEnqueueFinalizationRegistryCleanupJob: takes the job over; a host that
    // runs no jobs drops it.
    virtual void enqueue_finalization_registry_cleanup_job(Agent& agent, FinalizationCleanupJob job) const;
    // 11. ECMA-262 HostPromiseRejectionTracker; `handled` is false for "reject".
    virtual void promise_rejection_tracker(Agent&, Value, bool) const { }
    // 12. ECMA-262 HostLoadImportedModule: the error with which the load of `specifier` from
    // `referrer` finishes (the module loader rejects the load's promise with it).
    virtual Thrown load_imported_module(Agent& agent, Value referrer, Value specifier) const;
    // 13. ECMA-262 HostGetSupportedImportAttributes: the attribute keys the host supports.
    virtual std::vector<Value> supported_import_attributes() const { return {}; }
    // 14. ECMA-262 HostGetImportMetaProperties: the properties of a new `import.meta` object.
    virtual std::vector<std::pair<PropertyKey, Value>> import_meta_properties(Agent&, Value) const { return {}; }
    // 15. ECMA-262 HostFinalizeImportMeta.
    virtual void finalize_import_meta(Agent&, Value, Value) const { }
    // 16. The implementation itself, for a host that needs to recognise its own hooks.
    virtual HostHooks const* host_data() const { return this; }
};

// The hooks of an agent that nobody gave hooks: one shared instance with every default answer.
HostHooks const& default_host_hooks();

}
