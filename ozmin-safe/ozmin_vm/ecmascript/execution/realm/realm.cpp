#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"

#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/control_abstraction_objects/promise_machinery.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fast_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/ecmascript_function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/environments.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_slots.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/builtin_fast_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/intrinsics.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {

namespace {

// The global functions and constructors by their built-in function slots, then the namespace
// objects by their object slots, in definition order.
struct GlobalBinding {
    std::string_view name;
    bool object;
    uint32_t slot;
};

// clang-format off
constexpr GlobalBinding global_bindings[] = {
    { "eval", false, 55 }, { "isFinite", false, 57 }, { "isNaN", false, 58 }, { "parseFloat", false, 61 },
    { "parseInt", false, 62 }, { "decodeURI", false, 50 }, { "decodeURIComponent", false, 51 },
    { "encodeURI", false, 52 }, { "encodeURIComponent", false, 53 }, { "escape", false, 54 },
    { "unescape", false, 69 }, { "AggregateError", false, 38 }, { "Array", false, 11 }, { "ArrayBuffer", false, 28 },
    { "BigInt", false, 7 }, { "BigInt64Array", false, 20 }, { "BigUint64Array", false, 21 }, { "Boolean", false, 3 },
    { "DataView", false, 29 }, { "Date", false, 8 }, { "Error", false, 5 }, { "EvalError", false, 39 },
    { "FinalizationRegistry", false, 31 }, { "Float32Array", false, 22 }, { "Float64Array", false, 23 },
    { "Function", false, 1 }, { "Int8Array", false, 13 }, { "Int16Array", false, 16 }, { "Int32Array", false, 18 },
    { "Iterator", false, 32 }, { "Map", false, 24 }, { "Number", false, 6 }, { "Object", false, 0 },
    { "Promise", false, 33 }, { "Proxy", false, 37 }, { "RangeError", false, 40 }, { "ReferenceError", false, 41 },
    { "RegExp", false, 10 }, { "Set", false, 25 }, { "String", false, 9 }, { "Symbol", false, 4 },
    { "SyntaxError", false, 42 }, { "TypeError", false, 43 }, { "Uint8Array", false, 14 },
    { "Uint8ClampedArray", false, 15 }, { "Uint16Array", false, 17 }, { "Uint32Array", false, 19 },
    { "URIError", false, 44 }, { "WeakMap", false, 26 }, { "WeakRef", false, 30 }, { "WeakSet", false, 27 },
    { "JSON", true, 26 }, { "Math", true, 4 }, { "Reflect", true, 41 },
};
// clang-format on

uint32_t reserve_run(uint32_t count, auto&& push_one)
{
    uint32_t first = push_one();
    for (uint32_t i = 1; i < count; ++i) {
        push_one();
    }
    return first;
}

JsResult<void> define_global(
    Agent& agent, Rooted<Value> const& global, std::string_view name, Value value, bool writable, bool configurable)
{
    PropertyKey key = property_key_from_str(agent.heap, name);
    auto defined = Object::try_from(global.get())
                       ->internal_define_own_property(
                           agent, key, PropertyDescriptor::data(value, writable, false, configurable));
    if (defined.is_error()) {
        return defined.error();
    }
    // DefinePropertyOrThrow: a fresh global object takes every definition.
    engine_check(*defined, texts::unreachable);
    return {};
}

}

RealmIntrinsicBases realm_intrinsic_bases(Heap& heap, RealmIndex realm)
{
    return intrinsic_bases_of(heap.realms[realm]);
}

Value realm_global_object(Heap& heap, RealmIndex realm) { return heap.realms[realm].global_object; }

GlobalEnvironmentIndex realm_global_environment(Heap& heap, RealmIndex realm)
{
    GlobalEnvironmentIndex environment = heap.realms[realm].global_environment;
    engine_check(!environment.is_none(), texts::global_environment_absent);
    return environment;
}

void push_realm_context(Agent& agent, RealmIndex realm)
{
    (void)agent.heap.realms[realm]; // A bad realm stops here, before a context names it.
    ExecutionContext context;
    context.realm = realm;
    agent.execution_context_stack.push_back(context);
}

CreatedRealm create_realm(Agent& agent)
{
    Heap& heap = agent.heap;
    // The reserved runs of the intrinsics' records; placeholder functions have no fast id.
    uint32_t const object_base
        = reserve_run(realm_object_slots, [&] { return heap.create_empty_object_record().value(); });
    Value const primitive_values[] = { Value::boolean(false), Value::integer(0), Value::empty_string() };
    uint32_t const primitive_object_base = heap.create_primitive_object(primitive_values[0]).value();
    for (uint32_t i = 1; i < realm_primitive_object_slots; ++i) {
        heap.create_primitive_object(primitive_values[i]);
    }
    uint32_t const builtin_function_base = reserve_run(
        realm_function_slots, [&] { return heap.builtin_functions.push(BuiltinFunctionHeapData {}).value(); });
    ArrayIndex array_prototype = heap.arrays.push(ArrayHeapData {});
    heap.charge(8 * realm_object_slots + charges::builtin_function * realm_function_slots + charges::array);
    // The backing objects of the three primitive prototypes and of the array prototype.
    for (uint32_t i = 0; i < realm_primitive_object_slots; ++i) {
        heap.primitive_objects[PrimitiveObjectIndex::from_u32(primitive_object_base + i)].backing_object
            = OrdinaryObjectIndex::from_u32(object_base + uint32_t(IntrinsicObject::BooleanPrototypeBacking) + i);
    }
    heap.arrays.backing_object(array_prototype)
        = OrdinaryObjectIndex::from_u32(object_base + uint32_t(IntrinsicObject::ArrayPrototypeBacking));
    // The record is made after the reservations: its placeholder global object is a handle,
    // current only until the next allocation.
    RealmRecord record;
    record.object_base = object_base;
    record.primitive_object_base = primitive_object_base;
    record.builtin_function_base = builtin_function_base;
    record.array_base = array_prototype.value();
    record.shape_base = uint32_t(heap.shapes.count()) + 1;
    engine_check(uint64_t(record.shape_base) + realm_root_shapes < 0x80000000, texts::shape_count_overflow);
    // The realm's handle is held across every allocation below.
    RootScope scope(agent.scoped_roots);
    Rooted<RealmIndex> realm(agent.scoped_roots, heap.realms.push(std::move(record)));
    create_intrinsics(agent, realm.get(), realm_intrinsic_bases(heap, realm.get()));
    // Every ordinary intrinsic prototype gets its root shape now: the lookup caches name the
    // objects of a kind without properties of their own by it, and a lookup may not make it.
    RealmIntrinsicBases const bases = realm_intrinsic_bases(heap, realm.get());
    for (uint8_t kind = 0; kind <= uint8_t(ProtoIntrinsics::WeakSet); ++kind) {
        Value prototype = intrinsic_prototype_for(bases, ProtoIntrinsics(kind));
        if (prototype.tag() == ValueTag::Object && heap.shapes.root_shape_of(prototype) == 0) {
            ObjectShapeRecord root;
            root.prototype = prototype;
            heap.shapes.shape_push(root, 0, heap.alloc_counter);
        }
    }
    // Script functions of the realm are called through the environment layer.
    agent.script_function_calls = &ecmascript_function_calls();
    agent.promise_operations = &promise_machinery();
    agent.error_realm_fix = &fix_error_realm;
    if (heap.realms.size() > 1) {
        // Global site caches compare the running realm from now on.
        agent.realm_count_state = 2;
    }
    install_builtin_fast_call_table(builtin_fast_call_table());
    // The new realm runs what follows: its global object and environment, and the default
    // global bindings.
    push_realm_context(agent, realm.get());
    // The global this value is the global object itself.
    Value object_prototype = Value::heap(ValueTag::Object, heap.realms[realm.get()].object_base);
    Value global = Value::heap(ValueTag::Object, ordinary_object_create_empty(agent, object_prototype).value());
    heap.realms[realm.get()].global_object = global;
    Environment environment
        = new_global_environment(agent, heap.realms[realm.get()].global_object, heap.realms[realm.get()].global_object);
    heap.realms[realm.get()].global_environment = environment.as_global();
    JsResult<void> bindings = set_default_global_bindings(agent, realm.get());
    return { realm.get(), std::move(bindings) };
}

JsResult<void> set_default_global_bindings(Agent& agent, RealmIndex realm_index)
{
    RootScope scope(agent.scoped_roots);
    Rooted<RealmIndex> realm(agent.scoped_roots, realm_index);
    Rooted<Value> global(agent.scoped_roots, agent.heap.realms[realm.get()].global_object);
    // The value properties.
    OZMIN_TRY_VOID(define_global(agent, global, "globalThis", global.get(), true, true));
    OZMIN_TRY_VOID(
        define_global(agent, global, "Infinity", number_from_f64(agent.heap, __builtin_inf()), false, false));
    OZMIN_TRY_VOID(define_global(agent, global, "NaN", number_from_f64(agent.heap, __builtin_nan("")), false, false));
    OZMIN_TRY_VOID(define_global(agent, global, "undefined", Value::undefined(), false, false));
    // The functions, constructors and namespace objects, each read from its slot when defined.
    RealmIntrinsicBases const bases = realm_intrinsic_bases(agent.heap, realm.get());
    for (auto const& binding : global_bindings) {
        Value value = binding.object ? intrinsic_object(bases, IntrinsicObject(binding.slot))
                                     : intrinsic_function(bases, IntrinsicFunction(binding.slot));
        OZMIN_TRY_VOID(define_global(agent, global, binding.name, value, true, true));
    }
    return {};
}

}
