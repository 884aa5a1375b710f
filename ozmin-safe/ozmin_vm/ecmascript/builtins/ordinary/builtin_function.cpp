/*
 * Creates built-in function records and answers which realm or intrinsic constructor belongs to a
 * function or prototype kind. Functions are handed out as tagged heap indexes, so creation pushes
 * a record and wraps its index, and the lookups turn an index back into a record. Intrinsic
 * constructors are not searched for: their index is computed from the realm's base and a fixed
 * slot table, which holds only while realm creation fills the slots in that order.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function_inlines.h"

namespace ozmin::vm {

namespace {

// The slot of each prototype kind's constructor in the realm's run of intrinsic built-in
// functions, in the order of `ProtoIntrinsics`; -1 for the kinds without one. The realm's
// intrinsic creation puts the constructors there.
// clang-format off
constexpr int8_t constructor_slots[] = {
    38, 11, 28, -1, 36, -1, 35, 7, 20, 21,
    3, 29, 8, 5, 39, 31, 22, 23, 1, -1,
    34, 16, 18, 13, 32, 24, -1, 6, 0, 33,
    40, 41, 10, 25, -1, 9, -1, -1, 4, 42,
    43, 17, 19, 14, 15, 44, 26, 30, 27,
};
// clang-format on
static_assert(sizeof(constructor_slots) == 49);

}

std::optional<Value> realm_intrinsic_constructor(Heap& heap, RealmIndex realm, ProtoIntrinsics kind)
{
    int8_t slot = constructor_slots[uint8_t(kind)];
    uint32_t base = heap.realms[realm].builtin_function_base;
    // A negative slot must leave here, before the cast below would turn -1 into a huge unsigned
    // number.
    if (slot < 0) {
        return std::nullopt;
    }
    // The sum is taken in 64 bits so that it cannot wrap before the checks. A base of 100 and a
    // slot of 5 give index 105; a sum above the 32-bit range, or equal to its maximum, stops the
    // engine.
    uint64_t index = uint64_t(base) + uint64_t(slot);
    engine_check(index <= UINT32_MAX, texts::arithmetic_overflow);
    engine_check(index != UINT32_MAX, texts::index_max);
    return Value::heap(ValueTag::BuiltinFunction, uint32_t(index));
}

Value create_builtin_function(Agent& agent, RegularBehaviour behaviour, Value name, uint8_t length, RealmIndex realm)
{
    BuiltinFunctionHeapData record;
    record.behaviour = behaviour;
    record.name = name;
    record.realm = realm;
    record.length = length;
    auto index = agent.heap.builtin_functions.push(std::move(record));
    agent.heap.charge(charges::builtin_function);
    return Value::heap(ValueTag::BuiltinFunction, index.value());
}

Value create_builtin_constructor(
    Agent& agent, ConstructorBehaviour behaviour, Value name, uint8_t length, RealmIndex realm)
{
    // The record is first made without a behaviour, and the constructor behaviour is set on the
    // stored record before the function is returned.
    Value function = create_builtin_function(agent, nullptr, name, length, realm);
    agent.heap.builtin_functions[BuiltinFunctionIndex::from_u32(function.index())].set_constructor_behaviour(behaviour);
    return function;
}

// For a bound function over a proxy over a built-in, the loop steps twice and the built-in's
// record gives the realm.
RealmIndex get_function_realm(Agent& agent, Value function)
{
    // A chain of bound functions and proxies is followed to its end in a loop; a revoked
    // proxy, which holds no target, ends it.
    for (;;) {
        if (function.tag() == ValueTag::BoundFunction) {
            function = agent.heap.bound_functions[BoundFunctionIndex::from_u32(function.index())].target;
        } else if (function.tag() == ValueTag::Proxy
            && agent.heap.proxies[ProxyIndex::from_u32(function.index())].target.is_object()) {
            function = agent.heap.proxies[ProxyIndex::from_u32(function.index())].target;
        } else {
            break;
        }
    }
    switch (function.tag()) {
    case ValueTag::BuiltinFunction:
        return agent.heap.builtin_functions[BuiltinFunctionIndex::from_u32(function.index())].realm;
    case ValueTag::ECMAScriptFunction:
        return agent.heap.ecmascript_functions[ECMAScriptFunctionIndex::from_u32(function.index())].realm;
    case ValueTag::BuiltinConstructorFunction:
        return agent.heap.builtin_constructor_functions[BuiltinConstructorFunctionIndex::from_u32(function.index())]
            .realm;
    default:
        // A revoked proxy also ends up here, because the loop stops on it with its tag still
        // Proxy.
        return agent.running_realm_index();
    }
}

JsResult<Value> builtin_call_or_construct(
    Agent& agent, BuiltinFunctionIndex function, Value this_value, ArgumentsList arguments, Value new_target)
{
    return builtin_call_or_construct_inline(agent, function, this_value, arguments, new_target);
}

}
