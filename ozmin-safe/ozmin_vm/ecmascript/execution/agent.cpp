/*
 * Keeps the agent's running limits and builds its errors. Steps count down a budget; when it runs
 * out, check_limits polls the host and weighs the heap estimate against the limit, then either
 * asks for a collection by zeroing collection_threshold or moves termination to a terminal state.
 * From then on the budget is left at 1, so the termination error is raised again at the next step.
 * Finalization cleanup jobs hold global roots from the moment they are queued until they are taken
 * or dropped.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

#include <cstring>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_slots.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm_errors.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {

namespace {

// An unsigned sum that wraps is smaller than its operands: 2^64-2 plus 5 gives 3, so the result
// becomes the maximum. A wrapped total would look small and pass a limit check.
uint64_t saturating_add(uint64_t a, uint64_t b) { return a + b < a ? ~uint64_t(0) : a + b; }

}

void add_to_kept_objects(Agent& agent, WeakRefIndex weak_ref)
{
    agent.heap.weak_refs[weak_ref].keeps_target = true;
    // clear_kept_objects returns early without this flag, and the mark set above would then never
    // be cleared.
    agent.kept_alive = true;
}

void clear_kept_objects(Agent& agent)
{
    if (!agent.kept_alive) {
        return;
    }
    agent.kept_alive = false;
    // Handles count from 1, so the last valid index equals size(); three records are visited as 1,
    // 2 and 3.
    for (uint32_t index = 1; index <= agent.heap.weak_refs.size(); ++index) {
        agent.heap.weak_refs[WeakRefIndex::from_u32(index)].keeps_target = false;
    }
}

void enqueue_finalization_cleanup_job(Agent& agent, FinalizationRegistryIndex registry)
{
    FinalizationRegistryHeapData& record = agent.heap.finalization_registries[registry];
    if (record.cleanup_pending || record.cells.cleared_count() == 0) {
        return;
    }
    // Set before the host is called, so a further request for this registry returns early until
    // take_finalization_registry_root clears it.
    record.cleanup_pending = true;
    FinalizationCleanupJob job;
    // The roots keep the realm and the registry alive while the host holds the job. Each job must
    // end in a take or a drop, or they stay alive for good.
    job.realm = agent.heap.global_roots.create_typed(record.realm);
    job.registry = agent.heap.global_roots.create_typed(registry);
    agent.host_hooks->enqueue_finalization_registry_cleanup_job(agent, job);
}

void enqueue_finalization_cleanup_jobs(Agent& agent)
{
    for (uint32_t index = 1; index <= agent.heap.finalization_registries.size(); ++index) {
        enqueue_finalization_cleanup_job(agent, FinalizationRegistryIndex::from_u32(index));
    }
}

FinalizationRegistryIndex take_finalization_registry_root(Agent& agent, uint32_t slot)
{
    auto registry = agent.heap.global_roots.take_typed<kinds::FinalizationRegistry>(slot);
    agent.heap.finalization_registries[registry].cleanup_pending = false;
    return registry;
}

// The cleared cells stay in the registry, and with cleanup_pending false again a later enqueue
// pass can queue a new job for them.
void drop_finalization_cleanup_job(Agent& agent, FinalizationCleanupJob job)
{
    static_cast<void>(agent.heap.global_roots.take_typed<kinds::Realm>(job.realm));
    static_cast<void>(take_finalization_registry_root(agent, job.registry));
}

Value create_error_in_running_realm(Agent& agent, ExceptionType kind, Value message)
{
    Value error = agent.heap.create_error(kind, message);
    // With one realm the prototype is found from the running realm when asked.
    if (agent.realm_count_state != 1 && agent.error_realm_fix != nullptr && !agent.execution_context_stack.empty()) {
        // The fix allocates the error's backing object.
        RootScope scope(agent.scoped_roots);
        Rooted<Value> rooted(agent.scoped_roots, error);
        agent.error_realm_fix(agent, rooted.get());
        // Read back through the root, since the plain local `error` would not follow a record that
        // a collection moved.
        return rooted.get();
    }
    return error;
}

Thrown Agent::throw_exception_with_message(ExceptionType kind, std::string_view static_message)
{
    Value message = heap.string_from_static(static_message);
    return Thrown { create_error_in_running_realm(*this, kind, message) };
}

Thrown Agent::throw_exception(ExceptionType kind, std::string message)
{
    Value text;
    // Up to seven bytes fit inside the value itself: "too big" is stored inline, while eight bytes
    // need a heap string.
    if (message.size() <= 7) {
        text = Value::small_string(message);
    } else {
        // Nothing here frees this buffer, because it is handed over to the heap string.
        char* data = new char[message.size()];
        std::memcpy(data, message.data(), message.size());
        text = heap.string_from_owned_text(data, message.size(), message.size());
    }
    return Thrown { create_error_in_running_realm(*this, kind, text) };
}

RealmIntrinsicBases Agent::running_realm_intrinsics() const
{
    return intrinsic_bases_of(heap.realms[running_realm_index()]);
}

Value intrinsic_function(Agent& agent, IntrinsicFunction slot)
{
    return intrinsic_function(agent.running_realm_intrinsics(), slot);
}

GlobalEnvironmentIndex Agent::running_realm_global_environment() const
{
    return heap.realms[running_realm_index()].global_environment;
}

bool Agent::native_stack_exceeded() const
{
    if (stack_base == 0) {
        return false;
    }
    char marker = 0;
    auto here = reinterpret_cast<uintptr_t>(&marker);
    // The stack grows downwards, so the bytes in use are the base minus the current address. The
    // first test keeps that subtraction from wrapping when the current address lies above the
    // base. With a base of 0x500000 and the default limit, 0x400000 uses exactly the limit and
    // passes, while 0x3FFFFF exceeds it.
    return here < stack_base && stack_base - here > stack_limit;
}

Thrown Agent::throw_stack_overflow()
{
    return throw_exception_with_message(ExceptionType::RangeError, texts::call_stack_exceeded);
}

Thrown Agent::termination_error()
{
    // The next step brings the budget to 0 and raises the error again, so a script that catches it
    // cannot carry on.
    step_budget = 1;
    return throw_exception_with_message(ExceptionType::Error,
        termination == TerminationState::Interrupted ? texts::terminated_interrupted : texts::terminated_oom);
}

uint64_t Agent::root_stack_bytes() const
{
    // A stack in exclusive use at this moment counts 0.
    uint64_t bytes = 0;
    if (!scoped_roots.is_exclusively_borrowed()) {
        // Counts capacity, not size, since the storage stays allocated after entries are popped.
        bytes += 8 * uint64_t(scoped_roots.capacity());
    }
    if (!scoped_collections.is_exclusively_borrowed()) {
        bytes += ScopedCollections::entry_bytes * uint64_t(scoped_collections.capacity());
    }
    return bytes;
}

uint64_t Agent::heap_usage_estimate() const
{
    if (auto usage = host_hooks->heap_usage()) {
        return *usage;
    }
    return own_heap_estimate();
}

uint64_t Agent::own_heap_estimate() const
{
    uint64_t usage = heap_size_at_last_collection;
    usage = saturating_add(usage, heap.alloc_counter);
    usage = saturating_add(usage, heap.external_bytes);
    usage = saturating_add(usage, heap.shared_text_counters->since_collection.load());
    usage = saturating_add(usage, root_stack_bytes());
    return usage;
}

void Agent::stop_as_interrupted()
{
    if (termination == TerminationState::Running) {
        termination = TerminationState::Interrupted;
    }
    step_budget = 1;
}

JsResult<void> Agent::check_limits()
{
    // Refilled first, so a run that continues gets a full budget; on the terminal path
    // termination_error sets it back to 1.
    step_budget = step_budget_refill;
    second_step_word = step_budget_refill;
    // A terminal state stays as it is.
    if (termination == TerminationState::Running) {
        if (host_hooks->poll_interrupt()) {
            termination = TerminationState::Interrupted;
        } else if (heap_limit && heap_usage_estimate() > *heap_limit) {
            // Over the limit: a collection may still help. The kept data blocks go first, since
            // the limit counts them nowhere.
            heap.data_blocks.clear();
            uint64_t limit = *heap_limit;
            // a.
            auto host_usage = host_hooks->heap_usage();
            uint64_t base = heap_size_at_last_collection;
            if (!host_usage) {
                // The engine's own estimate includes the root stacks, so they are added here only
                // when that estimate is the figure in use.
                base = saturating_add(base, root_stack_bytes());
            }
            bool out_of_memory = false;
            // b. Nothing allocated since the last collection: a collection cannot help.
            if (!over_limit_at_start) {
                bool nothing_allocated = heap.alloc_counter == 0 && heap.external_bytes == 0
                    && heap.shared_text_counters->since_collection.load() == 0;
                // When the size left by the last collection is already over the limit, freeing
                // everything made since would not be enough.
                out_of_memory = base > limit || nothing_allocated;
            }
            // c.
            uint64_t twice_limit = limit >= (uint64_t(1) << 63) ? ~uint64_t(0) : 2 * limit;
            // This test applies even when the engine started over its limit. With a limit of 100
            // and a base of 60, a usage of 130 requests a collection, while 210 ends the run.
            // Doubling saturates for limits from 2^63 up.
            if (!out_of_memory && heap_usage_estimate() > twice_limit) {
                out_of_memory = true;
            }
            if (out_of_memory) {
                // e.
                termination = TerminationState::OutOfMemory;
            } else {
                // d. The collector enforces the limit on what survives.
                request_collection();
            }
        }
    }
    if (termination == TerminationState::Running) {
        return {};
    }
    return termination_error();
}

JsResult<void> Agent::take_step()
{
    // The budget is refilled or set to 1 whenever it reaches 0.
    if (step_budget == 0) [[unlikely]] {
        engine_stop(texts::subtract_overflow);
    }
    step_budget -= 1;
    if (step_budget == 0) {
        return check_limits();
    }
    return {};
}

double Agent::next_math_random()
{
    // xorshift128+.
    uint64_t a = math_random_state[0];
    uint64_t b = math_random_state[1];
    math_random_state[0] = b;
    // The two state words must not both be zero: that state maps to itself, and each number drawn
    // would be 0.
    uint64_t s1 = a ^ b ^ (a << 23) ^ (b >> 26) ^ ((a ^ (a << 23)) >> 17);
    math_random_state[1] = s1;
    // The top 53 bits fill a double's precision exactly; the largest result is (2^53-1)/2^53, just
    // below 1.
    return double((b + s1) >> 11) * 0x1p-53;
}

JsResult<void> Agent::charge_steps(uint64_t cost)
{
    // Strictly greater, so the budget never reaches 0 here: from 2048, a cost of 2047 leaves 1,
    // while 2048 runs the check. The cast is lossless because cost is below a 32-bit value.
    if (step_budget > cost) {
        step_budget -= uint32_t(cost);
        return {};
    }
    step_budget = 1;
    return check_limits();
}

JsResult<void> Agent::check_heap_allocation(uint64_t n)
{
    // Sizes past 2 GiB are refused whatever the limit.
    if (n > 0x80000000) {
        return throw_exception_with_message(ExceptionType::RangeError, texts::allocation_too_large);
    }
    if (!heap_limit || n == 0) {
        return {};
    }
    uint64_t limit = *heap_limit;
    uint64_t total = saturating_add(n, heap_usage_estimate());
    if (total <= limit) {
        return {};
    }
    // Near the limit the room goes to live bytes: the kept data blocks, counted nowhere, go.
    heap.data_blocks.clear();
    // Allowed with a collection at the next check.
    uint64_t twice_limit = limit >= (uint64_t(1) << 63) ? ~uint64_t(0) : 2 * limit;
    // With a limit of 100, a usage of 90 and 30 bytes wanted, a last collection size of 40 allows
    // it, since 70 fits. A size of 80 does not fit, so it passes only with one of the two flags
    // set, because 120 is within 200.
    bool collect_first = saturating_add(n, heap_size_at_last_collection) <= limit
        || (n <= limit && (over_limit_at_start || terminate_on_out_of_memory) && total <= twice_limit);
    if (collect_first) {
        collection_threshold = 0;
        return {};
    }
    if (terminate_on_out_of_memory) {
        // A run already marked Interrupted keeps that state, and the error text then says so.
        if (termination == TerminationState::Running) {
            termination = TerminationState::OutOfMemory;
        }
        return termination_error();
    }
    // Without terminate_on_out_of_memory only this allocation fails: termination stays unchanged,
    // and the script may catch the error and go on.
    return throw_exception_with_message(ExceptionType::RangeError, texts::over_heap_limit);
}

}
