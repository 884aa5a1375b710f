#include <cstdint>
#include <memory>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object_inlines.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/heap/lookup_cache.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"

using namespace ozmin::vm;

namespace {

JsResult<Value> return_seven(Agent&, Value, ArgumentsList) { return Value::integer(7); }

// A heap with a running realm of one %Object.prototype% and %Function.prototype%, a
// prototype chain receiver -> middle -> top (top without prototype, so that absent answers
// are cached), an Array of 64 integers, a getter "g" and a setter "s" on top.
struct World {
    World()
    {
        Heap& heap = agent.heap;
        OrdinaryObjectIndex object_prototype = ordinary_object_create_empty(heap, Value());
        RealmIntrinsicBases bases;
        bases.objects = object_prototype.value();
        for (int i = 1; i < 50; ++i) {
            ordinary_object_create_empty(heap, Value::heap(ValueTag::Object, object_prototype.value()));
        }
        for (int i = 0; i < 3; ++i) {
            Value function = create_builtin_function(agent, return_seven, Value(), 0, RealmIndex());
            if (i == 0) {
                bases.builtin_functions = function.index();
            }
        }
        ArrayHeapData array_prototype;
        array_prototype.backing_object = ordinary_object_create_empty(heap, Value());
        bases.array = heap.arrays.push(array_prototype).value();
        RealmRecord realm;
        realm.object_base = bases.objects;
        realm.array_base = bases.array;
        realm.builtin_function_base = bases.builtin_functions;
        ExecutionContext context;
        context.realm = heap.realms.push(std::move(realm));
        agent.execution_context_stack.push_back(context);

        top = object(Value());
        middle = object(top);
        receiver = object(middle);
        own_key = property_key_from_str(heap, "ownProperty");
        inherited_key = property_key_from_str(heap, "inheritedProperty");
        absent_key = property_key_from_str(heap, "absentProperty");
        getter_key = property_key_from_str(heap, "g");
        setter_key = property_key_from_str(heap, "s");
        add(receiver, own_key, Value::integer(1));
        add(top, inherited_key, Value::integer(2));
        Value getter = create_builtin_function(agent, return_seven, Value(), 0, RealmIndex());
        auto added = ordinary_object_append_property(heap, OrdinaryObjectIndex::from_u32(top.index()), getter_key,
            Value(), ElementDescriptor { ElementDescriptor::getter_only, getter, Value() });
        if (!added.has_value()) {
            std::abort();
        }
        Value setter = create_builtin_function(agent, return_seven, Value(), 1, RealmIndex());
        auto setter_added = ordinary_object_append_property(heap, OrdinaryObjectIndex::from_u32(top.index()),
            setter_key, Value(), ElementDescriptor { ElementDescriptor::setter_only, setter, Value() });
        if (!setter_added.has_value()) {
            std::abort();
        }
        std::vector<Value> elements;
        for (int i = 0; i < 64; ++i) {
            elements.push_back(Value::integer(i));
        }
        auto values = heap.element_arrays.allocate(class_for_length(64), elements, std::nullopt);
        ArrayHeapData data;
        data.elements = ElementsVector { 64, values.value(), class_for_length(64), true };
        array = Value::heap(ValueTag::Array, heap.arrays.push(data).value());
        // A Map without backing object, whose %Map.prototype% holds "method", and an Array
        // (the one above) whose %Array.prototype% holds it in its backing object.
        method_key = property_key_from_str(heap, "method");
        map = Value::heap(ValueTag::Map, heap.maps.push({}).value());
        add(Value::heap(ValueTag::Object, bases.objects + intrinsic_prototype_slot(ProtoIntrinsics::Map).offset),
            method_key, Value::integer(3));
        add(Value::heap(ValueTag::Object, array_prototype.backing_object.value()), method_key, Value::integer(4));
        for (PropertyKey key : { own_key, inherited_key, absent_key, getter_key, setter_key, method_key }) {
            caches.push_back(PropertyLookupCache::get_or_create(heap, key));
        }
        // Warm every cache.
        for (size_t i = 0; i < caches.size(); ++i) {
            PropertyKey key = i == 0 ? own_key
                : i == 1             ? inherited_key
                : i == 2             ? absent_key
                : i == 3             ? getter_key
                                     : setter_key;
            (void)Object::try_from(receiver)->try_get(agent, key, caches[i]);
        }
        for (Value base : { map, array }) {
            (void)try_get_named_cached(agent, base, method_key, named_key_facts(heap, method_key), caches[5]);
        }
    }
    Value object(Value prototype)
    {
        return Value::heap(ValueTag::Object, ordinary_object_create_empty(agent, prototype).value());
    }
    void add(Value target, PropertyKey key, Value value)
    {
        if (!ordinary_object_append_property(
                agent.heap, OrdinaryObjectIndex::from_u32(target.index()), key, value, std::nullopt)
                 .has_value()) {
            std::abort();
        }
    }

    Agent agent;
    Value top;
    Value middle;
    Value receiver;
    Value array;
    PropertyKey own_key { PropertyKey::vacant() };
    PropertyKey inherited_key { PropertyKey::vacant() };
    PropertyKey absent_key { PropertyKey::vacant() };
    PropertyKey getter_key { PropertyKey::vacant() };
    PropertyKey setter_key { PropertyKey::vacant() };
    PropertyKey method_key { PropertyKey::vacant() };
    Value map;
    std::vector<uint32_t> caches;
};

// [[Get]] of an own data property with a warm lookup cache, as the hot callers make it.
void bench_object_access_get_own_cached(benchmark::State& state)
{
    World world;
    Object receiver = *Object::try_from(world.receiver);
    for (auto _ : state) {
        benchmark::DoNotOptimize(receiver.try_get_inline(world.agent, world.own_key, world.caches[0]));
    }
}
BENCHMARK(bench_object_access_get_own_cached);

// The same through the call of `Object::try_get`.
void bench_object_access_get_own_cached_call(benchmark::State& state)
{
    World world;
    Object receiver = *Object::try_from(world.receiver);
    for (auto _ : state) {
        benchmark::DoNotOptimize(receiver.try_get(world.agent, world.own_key, world.caches[0]));
    }
}
BENCHMARK(bench_object_access_get_own_cached_call);

// The interpreter's cached read of the same property.
void bench_object_access_get_cached_entry(benchmark::State& state)
{
    World world;
    Object receiver = *Object::try_from(world.receiver);
    for (auto _ : state) {
        benchmark::DoNotOptimize(receiver.get_cached(world.agent, world.own_key, world.caches[0]));
    }
}
BENCHMARK(bench_object_access_get_cached_entry);

// [[Set]] of an own writable data property with a warm lookup cache, as the hot callers make it.
void bench_object_access_set_own(benchmark::State& state)
{
    World world;
    Object receiver = *Object::try_from(world.receiver);
    int64_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(receiver.try_set_inline(
            world.agent, world.own_key, Value::integer(i++ & 1023), world.receiver, world.caches[0]));
    }
}
BENCHMARK(bench_object_access_set_own);

// The same through the call of `Object::try_set`.
void bench_object_access_set_own_call(benchmark::State& state)
{
    World world;
    Object receiver = *Object::try_from(world.receiver);
    int64_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            receiver.try_set(world.agent, world.own_key, Value::integer(i++ & 1023), world.receiver, world.caches[0]));
    }
}
BENCHMARK(bench_object_access_set_own_call);

// The same [[Set]] without a lookup cache: the own-property walk every time.
void bench_object_access_set_own_uncached(benchmark::State& state)
{
    World world;
    Object receiver = *Object::try_from(world.receiver);
    int64_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            receiver.try_set(world.agent, world.own_key, Value::integer(i++ & 1023), world.receiver, 0));
    }
}
BENCHMARK(bench_object_access_set_own_uncached);

// [[Get]] of the same own property without a lookup cache.
void bench_object_access_get_own_uncached(benchmark::State& state)
{
    World world;
    Object receiver = *Object::try_from(world.receiver);
    for (auto _ : state) {
        benchmark::DoNotOptimize(receiver.try_get(world.agent, world.own_key, 0));
    }
}
BENCHMARK(bench_object_access_get_own_uncached);

// [[Get]] found two prototypes up, answered by the cache, as the hot callers make it.
void bench_object_access_get_prototype_hit(benchmark::State& state)
{
    World world;
    Object receiver = *Object::try_from(world.receiver);
    for (auto _ : state) {
        benchmark::DoNotOptimize(receiver.try_get_inline(world.agent, world.inherited_key, world.caches[1]));
    }
}
BENCHMARK(bench_object_access_get_prototype_hit);

// The same through the call of `Object::try_get`.
void bench_object_access_get_prototype_hit_call(benchmark::State& state)
{
    World world;
    Object receiver = *Object::try_from(world.receiver);
    for (auto _ : state) {
        benchmark::DoNotOptimize(receiver.try_get(world.agent, world.inherited_key, world.caches[1]));
    }
}
BENCHMARK(bench_object_access_get_prototype_hit_call);

// A method load of a receiver that owns no such key, answered by the cache of its prototype's
// record, as the frame loop makes it (`m.get`, `a.push`).
void method_load(benchmark::State& state, Value World::*base)
{
    World world;
    Value const receiver = world.*base;
    uint8_t const facts = named_key_facts(world.agent.heap, world.method_key);
    for (auto _ : state) {
        benchmark::DoNotOptimize(cached_named_place_by_memos(world.agent, receiver, facts, world.caches[5]));
    }
}
void bench_object_access_map_method_load(benchmark::State& state) { method_load(state, &World::map); }
BENCHMARK(bench_object_access_map_method_load);
void bench_object_access_array_method_load(benchmark::State& state) { method_load(state, &World::array); }
BENCHMARK(bench_object_access_array_method_load);

// [[Get]] of a key on no object of the chain, answered by the cache, as the hot callers make it.
void bench_object_access_get_miss(benchmark::State& state)
{
    World world;
    Object receiver = *Object::try_from(world.receiver);
    for (auto _ : state) {
        benchmark::DoNotOptimize(receiver.try_get_inline(world.agent, world.absent_key, world.caches[2]));
    }
}
BENCHMARK(bench_object_access_get_miss);

// [[Get]] through the prototype chain without a cache, for comparison.
void bench_object_access_get_prototype_uncached(benchmark::State& state)
{
    World world;
    Object receiver = *Object::try_from(world.receiver);
    for (auto _ : state) {
        benchmark::DoNotOptimize(receiver.try_get(world.agent, world.inherited_key, 0));
    }
}
BENCHMARK(bench_object_access_get_prototype_uncached);

// An Array element read by integer key.
void bench_object_access_array_index_read(benchmark::State& state)
{
    World world;
    Object array = *Object::try_from(world.array);
    int64_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(array.try_get(world.agent, PropertyKey::integer(i++ & 63), 0));
    }
}
BENCHMARK(bench_object_access_array_index_read);

// An Array element write by integer key, over an existing element.
void bench_object_access_array_index_write(benchmark::State& state)
{
    World world;
    Object array = *Object::try_from(world.array);
    int64_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            array.try_set(world.agent, PropertyKey::integer(i & 63), Value::integer(i & 1023), world.array, 0));
        ++i;
    }
}
BENCHMARK(bench_object_access_array_index_write);

// A getter found through the cache and called with the receiver.
void bench_object_access_getter_call(benchmark::State& state)
{
    World world;
    Object receiver = *Object::try_from(world.receiver);
    for (auto _ : state) {
        TryGetResult found = receiver.try_get(world.agent, world.getter_key, world.caches[3]);
        benchmark::DoNotOptimize(call(world.agent, found.payload, world.receiver, {}));
    }
}
BENCHMARK(bench_object_access_getter_call);

// A setter found through the cache and called with the receiver and the value; the second
// form finds it by the [[Set]] walk, without a cache.
void setter_call(benchmark::State& state, bool cached)
{
    World world;
    Object receiver = *Object::try_from(world.receiver);
    Value value[1] = { Value::integer(1) };
    for (auto _ : state) {
        TrySetResult found
            = receiver.try_set(world.agent, world.setter_key, value[0], world.receiver, cached ? world.caches[4] : 0);
        benchmark::DoNotOptimize(call(world.agent, found.payload, world.receiver, ArgumentsList(value, 1)));
    }
}
void bench_object_access_setter_call(benchmark::State& state) { setter_call(state, true); }
BENCHMARK(bench_object_access_setter_call);
void bench_object_access_setter_call_uncached(benchmark::State& state) { setter_call(state, false); }
BENCHMARK(bench_object_access_setter_call_uncached);

// Floor: an absl::flat_hash_map lookup of the same 8-byte key.
void bench_object_access_floor_flat_hash_map(benchmark::State& state)
{
    World world;
    absl::flat_hash_map<uint64_t, uint64_t> map;
    for (uint64_t i = 0; i < 8; ++i) {
        map[world.own_key.bits() + (i << 40)] = i;
    }
    uint64_t key = world.own_key.bits();
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(key));
    }
}
BENCHMARK(bench_object_access_floor_flat_hash_map);

// A realm with every intrinsic, on a fresh agent; the counter is the heap's charge for it.
void bench_object_access_realm_creation(benchmark::State& state)
{
    uint64_t charged = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto agent = std::make_unique<Agent>();
        uint64_t before = agent->heap.alloc_counter;
        state.ResumeTiming();
        auto created = create_realm(*agent);
        benchmark::DoNotOptimize(created.realm);
        state.PauseTiming();
        charged = agent->heap.alloc_counter - before;
        agent.reset();
        state.ResumeTiming();
    }
    state.counters["charged_bytes"] = double(charged);
}
BENCHMARK(bench_object_access_realm_creation);

// The floor: the realm's reserved records alone (98 objects, 70 functions), without shapes or
// properties.
void bench_object_access_realm_floor_blank_records(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto agent = std::make_unique<Agent>();
        state.ResumeTiming();
        for (int i = 0; i < 98; ++i) {
            benchmark::DoNotOptimize(agent->heap.create_empty_object_record());
        }
        for (int i = 0; i < 70; ++i) {
            benchmark::DoNotOptimize(agent->heap.builtin_functions.push(BuiltinFunctionHeapData {}));
        }
        state.PauseTiming();
        agent.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(bench_object_access_realm_floor_blank_records);

}

BENCHMARK_MAIN();
