#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/engine_errors.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {

namespace {

uint64_t saturating_add(uint64_t a, uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }

// Charged to the heap for each array record.

}

JsResult<void> check_heap_limit(Agent& agent, uint64_t bytes)
{
    if (!agent.heap_limit || bytes == 0) {
        return {};
    }
    uint64_t limit = *agent.heap_limit;
    uint64_t expected = saturating_add(agent.heap_usage_estimate(), bytes);
    if (expected <= limit) {
        return {};
    }
    // Allowed with a collection at the next check.
    uint64_t twice_limit = limit >= (uint64_t(1) << 63) ? UINT64_MAX : 2 * limit;
    bool grace
        = (agent.terminate_on_out_of_memory || agent.over_limit_at_start) && bytes <= limit && expected <= twice_limit;
    if (saturating_add(agent.heap_size_at_last_collection, bytes) <= limit || grace) {
        agent.collection_threshold = 0;
        return {};
    }
    if (agent.terminate_on_out_of_memory) {
        if (agent.termination == TerminationState::Running) {
            agent.termination = TerminationState::OutOfMemory;
        }
        agent.step_budget = 1;
        return agent.throw_exception_with_message(ExceptionType::Error,
            agent.termination == TerminationState::Interrupted ? texts::terminated_interrupted : texts::terminated_oom);
    }
    return agent.throw_exception_with_message(ExceptionType::RangeError, texts::over_heap_limit);
}

// ECMA-262 ArrayCreate ( length [ , proto ] )
JsResult<Value> array_create(Agent& agent, uint64_t length, uint64_t capacity, Value prototype)
{
    Heap& heap = agent.heap;
    // 1.
    if (length > UINT32_MAX) {
        return agent.throw_exception_with_message(ExceptionType::RangeError, texts::invalid_array_length);
    }
    // 2. Only another prototype than Array.prototype needs a backing object; so does every
    //    array while a second realm exists, since an array without one answers the prototype
    //    of the realm that asks, not of the realm that made it.
    OrdinaryObjectIndex backing;
    bool several_realms = agent.realm_count_state != 1 && !agent.execution_context_stack.empty();
    if (!prototype.is_empty() || several_realms) {
        Value default_prototype = intrinsic_prototype_for(agent.running_realm_intrinsics(), ProtoIntrinsics::Array);
        Value chosen = prototype.is_empty() ? default_prototype : prototype;
        if (chosen != default_prototype || several_realms) {
            backing = ordinary_object_create_empty(agent, chosen);
        }
    }
    // The backing object stays rooted across the storage allocation.
    RootScope scope(agent.scoped_roots);
    Rooted<OrdinaryObjectIndex> rooted_backing(agent.scoped_roots, backing);
    // 3. Storage above 4096 elements is measured against the heap limit first.
    if (capacity > 4096) {
        uint64_t bytes = capacity > UINT64_MAX / 8 ? UINT64_MAX : 8 * capacity;
        OZMIN_TRY_VOID(check_heap_limit(agent, bytes));
    }
    CapacityClass cls = class_for_length(capacity);
    // 4.
    auto allocated = heap.element_arrays.allocate(cls, {}, std::nullopt);
    if (!allocated.has_value()) {
        return Thrown { alloc_error_message(agent, allocated.error()) };
    }
    if (ElementStore const* store = heap.element_arrays.stored_elements(cls); store != nullptr && store->boxed) {
        uint64_t places = std::min<uint64_t>(capacity, class_capacity_table[uint8_t(cls)]);
        auto sized = heap.element_arrays.elements_vector_reserve_boxed(cls, allocated.value(), places);
        if (!sized.has_value()) {
            return Thrown { alloc_error_message(agent, sized.error()) };
        }
    }
    // 5.
    ArrayHeapData record;
    record.backing_object = rooted_backing.get();
    record.elements = ElementsVector { uint32_t(length), allocated.value(), cls, true };
    ArrayIndex array = heap.arrays.push(record);
    heap.charge(charges::array);
    return Value::heap(ValueTag::Array, array.value());
}

// ECMA-262 CreateArrayFromList ( elements )
Value array_create_or_oom(Agent& agent, std::span<Value const> values)
{
    // Callers pass plain storage too (a local pair): the values stay rooted across the
    // array's allocation and are read back from the roots.
    RootScope scope(agent.scoped_roots);
    RootedVector<Value> kept(agent.scoped_roots);
    kept.reserve(values.size());
    for (Value value : values) {
        kept.push_back(value);
    }
    auto created = array_create(agent, kept.size(), kept.size());
    if (created.is_error()) {
        // 2. The script ends at its next check; the caller still gets an array.
        if (agent.termination == TerminationState::Running) {
            agent.termination = TerminationState::OutOfMemory;
        }
        agent.step_budget = 1;
        auto empty = array_create(agent, 0, 0);
        if (empty.is_error()) {
            engine_stop(texts::empty_array_always_created);
        }
        return empty.value();
    }
    // 3.
    Value array = created.value();
    ElementsVector elements = agent.heap.arrays.elements(ArrayIndex::from_u32(array.index()));
    if (elements.len != 0) {
        auto places = agent.heap.element_arrays.elements_vector_get_mut(elements);
        for (size_t i = 0; i < kept.size() && i < places.size(); ++i) {
            places[i] = kept.get(i);
        }
    }
    return array;
}

Value array_intrinsic_prototype_default(Agent& agent, ArrayIndex array)
{
    OrdinaryObjectIndex backing = agent.heap.arrays.backing_object(array);
    if (!backing.is_none()) {
        auto const& record = agent.heap.objects[backing];
        return agent.heap.shapes.shape(record.shape_word & ~shape_word_flag).prototype;
    }
    return intrinsic_prototype_for(agent.running_realm_intrinsics(), ProtoIntrinsics::Array);
}

}
