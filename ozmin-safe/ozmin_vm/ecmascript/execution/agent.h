#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/binding_sites.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/execution_context.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/host_hooks.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_prototypes.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/vm_suspension.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/completion.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/scoped.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/scoped_collections.h"
#include "ozmin-safe/ozmin_vm/heap/heap.h"

namespace ozmin::vm {

class InterpreterEntry;
class IterationServices;
class ModuleNamespaceExports;
class PromiseOperations;
class ScriptFunctionCalls;

enum class TerminationState : uint8_t {
    Interrupted = 0,
    OutOfMemory = 1,
    Running = 2,
};

inline constexpr uint32_t step_budget_refill = 2048;
// The native stack the engine may use below its entry unless the creator passes another size.
inline constexpr uint64_t default_native_stack_limit = 0x100000;
// More execution contexts than this on the stack is a RangeError.
inline constexpr uint32_t max_execution_contexts = 3500;

// The first handles of the reserved runs of intrinsic records of the realm `record`.
inline RealmIntrinsicBases intrinsic_bases_of(RealmRecord const& record)
{
    return { record.object_base, record.primitive_object_base, record.array_base, record.builtin_function_base };
}

// The state of one script engine that the heap and value layers use: the heap, the heap
// limit and its counters, the termination state, the step budget and the scoped roots.
// Single-threaded: it belongs to the thread that runs it.
class Agent {
public:
    Agent() = default;
    Agent(Agent const&) = delete;
    Agent& operator=(Agent const&) = delete;

    Heap heap;
    std::optional<uint64_t> heap_limit;
    // The ratio of the host's usage figure to the engine's own estimate in 1/256 units
    // (256..4096), written by every collection that gets a host figure.
    std::optional<uint64_t> host_ratio;
    uint64_t heap_size_at_last_collection { 0 };
    uint64_t collection_threshold { 0x200000 };
    bool terminate_on_out_of_memory { false };
    bool over_limit_at_start { false };
    TerminationState termination { TerminationState::Running };
    uint32_t step_budget { step_budget_refill };
    // The interpreter's own countdown word, refilled together with `step_budget`.
    uint32_t second_step_word { step_budget_refill };
    ScopedRoots scoped_roots;
    ScopedCollections scoped_collections;
    // Never null; engines of the embedding layer get its forwarding hooks.
    HostHooks const* host_hooks { &default_host_hooks() };
    // The execution-context stack; the last entry is the running execution context.
    ExecutionContextStack execution_context_stack;
    // Spare argument buffers for calls, the most recently returned last.
    std::vector<std::vector<Value>> argument_buffer_pool;
    // The interpreter states parked while a completing half runs script.
    std::vector<std::unique_ptr<SuspendedVm>> suspended_vms;
    GlobalSiteCache global_site_cache;
    // 1 while exactly one realm exists, 2 once a second one does (global site checks then
    // compare the running realm).
    uint8_t realm_count_state { 1 };
    // The native stack: the address recorded at the engine's entry (0 = none recorded, no
    // check) and the bytes below it that engine code may use.
    uintptr_t stack_base { 0 };
    uint64_t stack_limit { default_native_stack_limit };
    // The xorshift128+ state of Math.random.
    uint64_t math_random_state[2] { 1, 2 };
    // The next private-name number and the next asynchronous module evaluation order.
    uint32_t private_name_counter { 0 };
    uint32_t module_evaluation_counter { 0 };
    // The global symbol registry of Symbol.for, shared by the agent's realms: each key's text
    // and the global root slot that holds its symbol.
    std::unordered_map<std::string, uint32_t> symbol_registry;
    // Whether collections remove the dead records of the kinds the sweep compacts (`gc::sweep`
    // lists them). Off only in tests that compare a collection that keeps every record.
    bool sweeping { true };
    // Set when WeakRef.prototype.deref keeps a target alive until the entry ends.
    bool kept_alive { false };
    // The first table-limit error of a compilation, for the entry points that throw it at once
    // (eval); they read and clear it.
    std::optional<std::string_view> compile_limit_error;
    // The iteration protocol of the iterator built-ins; none until they are installed.
    IterationServices* iteration { nullptr };
    // The interpreter's entry; none in engines without it, which make no script functions.
    InterpreterEntry* interpreter { nullptr };
    // [[Call]] and [[Construct]] of script functions, from the environment layer; installed
    // with the realm.
    ScriptFunctionCalls const* script_function_calls { nullptr };
    // The promise machinery the promise functions run, from the promise built-ins; installed
    // with the realm.
    PromiseOperations const* promise_operations { nullptr };
    // Gives a new error a backing object with the running realm's prototype, from the
    // object layer; installed with the realm.
    void (*error_realm_fix)(Agent& agent, Value error) { nullptr };
    // What module namespace objects read of their modules, from the module loader.
    ModuleNamespaceExports const* module_exports { nullptr };

    // The running realm: the realm of the running execution context, its intrinsic bases
    // and its global environment (none while the realm has none yet). Without a running
    // context the engine stops.
    RealmIndex running_realm_index() const
    {
        if (execution_context_stack.empty()) [[unlikely]] {
            engine_stop(texts::agent_corrupted);
        }
        return execution_context_stack.back().realm;
    }
    RealmIntrinsicBases running_realm_intrinsics() const;
    GlobalEnvironmentIndex running_realm_global_environment() const;
    // Agent::check_call_depth: a RangeError when the context stack is too deep or the native
    // stack in use exceeds the limit. OPTIMIZATION: inline, the native stack read only when a
    // base is recorded: every call road takes it.
    JsResult<void> check_call_depth()
    {
        if (execution_context_stack.size() > max_execution_contexts || (stack_base != 0 && native_stack_exceeded()))
            [[unlikely]] {
            return throw_stack_overflow();
        }
        return {};
    }
    // Whether the native stack in use (recorded base minus the current position) exceeds the
    // stack limit; false while no base is recorded.
    bool native_stack_exceeded() const;
    // Agent::throw_stack_overflow: the RangeError "Maximum call stack size exceeded".
    Thrown throw_stack_overflow();

    // An Error of `kind` whose message is a static program text; returns it as thrown.
    Thrown throw_exception_with_message(ExceptionType kind, std::string_view static_message);
    // The same with a composed message text (copied into the heap).
    Thrown throw_exception(ExceptionType kind, std::string message);

    // Agent::check_limits: refills the step words, polls the host and compares the heap usage
    // with the limit; over the limit it requests a collection or terminates the script.
    JsResult<void> check_limits();
    // Agent::take_step: one step of the countdown; the check runs when it reaches 0.
    JsResult<void> take_step();
    // Agent::gc: one full collection from the agent's roots; then the heap-size figure, the
    // next allocation budget and, over the heap limit, the out-of-memory termination. Gives
    // the number of records marked live.
    uint64_t gc();
    // Makes the interpreter collect at its next frame entry.
    void request_collection() { collection_threshold = 0; }
    // The next Math.random number, in [0, 1).
    double next_math_random();
    // Takes `cost` steps; when the budget does not cover them, runs the periodic check.
    JsResult<void> charge_steps(uint64_t cost);
    // Whether the heap can take `n` more bytes under the heap limit.
    JsResult<void> check_heap_allocation(uint64_t n);
    // The heap usage the limit checks compare with the limit: the host's figure when it gives
    // one, else `own_heap_estimate`.
    uint64_t heap_usage_estimate() const;
    // The engine's own figure: the size at the last collection plus what was made since and
    // the root stacks' storage (saturating).
    uint64_t own_heap_estimate() const;
    // Bytes held by the root stacks' storage.
    uint64_t root_stack_bytes() const;
    // Ends the running script as interrupted (a terminal state stays as it is): the step
    // budget runs out, so the next check stops the run.
    void stop_as_interrupted();

private:
    Thrown termination_error();
};

// ECMA-262 AddToKeptObjects ( value ) for the target of `weak_ref`: the reference keeps its
// target alive until the running entry into the engine ends.
void add_to_kept_objects(Agent& agent, WeakRefIndex weak_ref);

// After a collection: for every FinalizationRegistry with cleared cells and no cleanup job
// pending, in index order, sets `cleanup_pending`, roots the registry and its realm and hands
// the job to the host (ECMA-262 HostEnqueueFinalizationRegistryCleanupJob).
void enqueue_finalization_cleanup_jobs(Agent& agent);
// The same for one registry.
void enqueue_finalization_cleanup_job(Agent& agent, FinalizationRegistryIndex registry);
// Takes back a cleanup job's registry root and clears the registry's `cleanup_pending`;
// gives the registry.
FinalizationRegistryIndex take_finalization_registry_root(Agent& agent, uint32_t slot);
// Drops a cleanup job that will never run: both roots are taken back.
void drop_finalization_cleanup_job(Agent& agent, FinalizationCleanupJob job);

// ECMA-262 ClearKeptObjects ( ): when any reference was kept since the last time, clears the
// agent's kept-alive flag and the keep mark of every WeakRef record. Runs at the end of every
// entry into the engine, when no script runs.
void clear_kept_objects(Agent& agent);

}
