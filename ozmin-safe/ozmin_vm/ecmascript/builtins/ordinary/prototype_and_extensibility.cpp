// [[GetPrototypeOf]], [[SetPrototypeOf]] and [[PreventExtensions]] dispatched over the object
// kind tag, OrdinarySetPrototypeOf with its shape and lookup-cache upkeep.

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/prototype_and_extensibility.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object_dispatch.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/proxy.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_length.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/heap/lookup_cache.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"
#include "ozmin-safe/ozmin_vm/heap/shapes.h"

namespace ozmin::vm {

namespace {

// A walk or a scan costs one step per this many objects or lookup-cache records, so that a
// script repeating a prototype change cannot make one step arbitrarily long.
constexpr uint64_t scanned_per_step = 64;

void take_scan_steps(Agent& agent, uint64_t scanned)
{
    uint64_t cost = scanned / scanned_per_step;
    agent.step_budget = cost >= agent.step_budget ? 1 : agent.step_budget - uint32_t(cost);
}

bool same_object(Value a, Value b) { return a.is_object() && b.is_object() && a == b; }

// The ordinary record of `object` if it has one now (the object itself for ordinary objects).
OrdinaryObjectIndex current_record(Heap& heap, Object object)
{
    if (object.kind() == ValueTag::Object || object.kind() == ValueTag::Arguments) {
        return OrdinaryObjectIndex::from_u32(object.index());
    }
    return backing_object_of(heap, object);
}

// The root shape of `prototype`, made when it has none (shape 1 for null).
uint32_t root_shape_for(Heap& heap, Value prototype)
{
    if (prototype.is_empty()) {
        return 1;
    }
    if (uint32_t root = root_shape_lookup(heap, prototype); root != 0) {
        return root;
    }
    ObjectShapeRecord root;
    root.prototype = prototype;
    return heap.shapes.shape_push(root, 0, heap.alloc_counter);
}

// Whether walking the prototype chain from `start` reaches `target`; answers are remembered
// per object in `memo`, so that many shapes sharing a chain walk it once.
bool chain_reaches(Agent& agent, Value start, Object target, absl::flat_hash_map<uint64_t, bool>& memo)
{
    std::vector<uint64_t> path;
    Value current = start;
    bool answer = false;
    for (;;) {
        if (!current.is_object()) {
            break;
        }
        if (same_object(current, target.value())) {
            answer = true;
            break;
        }
        if (auto it = memo.find(current.bits()); it != memo.end()) {
            answer = it->second;
            break;
        }
        path.push_back(current.bits());
        auto next = Object::try_from(current)->try_get_prototype_of(agent);
        if (!next) {
            break;
        }
        current = *next;
    }
    take_scan_steps(agent, path.size());
    for (uint64_t bits : path) {
        memo[bits] = answer;
    }
    return answer;
}

// The cache repair of `ordinary_set_prototype_of`: the entries of shapes whose chain passes through `object` no longer
// hold where they found a key on the old chain, or that it was absent.
void repair_caches_after_prototype_change(
    Agent& agent, Object object, uint32_t shape_word, Value old_prototype, Value new_prototype)
{
    Heap& heap = agent.heap;
    auto& keys = heap.lookup_cache_keys;
    // 9.1.
    heap.raise_key_epoch();
    // 9.2.
    absl::flat_hash_set<uint64_t> old_chain;
    for (Value current = old_prototype; current.is_object();) {
        old_chain.insert(current.bits());
        auto next = Object::try_from(current)->try_get_prototype_of(agent);
        if (!next) {
            break;
        }
        current = *next;
    }
    take_scan_steps(agent, old_chain.size() + keys.records.size());
    // 9.3.
    absl::flat_hash_map<uint32_t, bool> kept;
    absl::flat_hash_map<uint64_t, bool> memo;
    auto keep = [&](uint32_t word) {
        auto [it, inserted] = kept.try_emplace(word, false);
        if (inserted) {
            it->second = word == shape_word
                || chain_reaches(agent, heap.shapes.shape(word & ~shape_word_flag).prototype, object, memo);
        }
        return it->second;
    };
    // 9.4.
    bool to_null = new_prototype.is_empty();
    size_t count = std::min(keys.records.size(), keys.holders.size());
    for (size_t number = 0; number < count; ++number) {
        PropertyLookupCacheRecord& record = keys.records[number];
        keys.holders[number].holder_place = {};
        for (size_t slot = 0; slot < 4; ++slot) {
            if (record.shapes[slot] == 0 || !keep(record.shapes[slot])) {
                continue;
            }
            uint16_t result = record.results[slot];
            Value& holder = keys.holders[number].holders[slot];
            bool empty_it = false;
            if ((result & lookup_result_absent) != 0) {
                empty_it = !to_null;
            } else if ((result & lookup_result_on_holder) != 0 && holder.is_object()
                && old_chain.contains(holder.bits())) {
                if (to_null) {
                    record.results[slot] = lookup_result_absent;
                    record.classes[slot] = 0;
                    holder = Value();
                } else {
                    empty_it = true;
                }
            }
            if (empty_it) {
                record.shapes[slot] = 0;
                record.results[slot] = 0;
                record.classes[slot] = 0;
                holder = Value();
            }
        }
    }
}

}

Value Object::internal_prototype(Agent& agent) const
{
    auto prototype = try_get_prototype_of(agent);
    if (!prototype) {
        engine_stop(texts::unreachable); // Proxies are handled before their slot is asked for.
    }
    return *prototype;
}

bool is_extensible_by_backing(Agent& agent, Object object)
{
    if (object.kind() == ValueTag::Proxy || object.kind() == ValueTag::Module) {
        engine_stop(texts::unreachable);
    }
    OrdinaryObjectIndex record = current_record(agent.heap, object);
    return record.is_none() || ordinary_is_extensible(agent.heap, record);
}

void set_shape_prototype(Agent& agent, OrdinaryObjectIndex object, Value prototype)
{
    OZMIN_VM_ALLOCATION_POINT();
    Heap& heap = agent.heap;
    uint32_t word = heap.objects[object].shape_word;
    if (shape_is_private(heap, word)) {
        heap.shapes.shape(word).prototype = prototype;
        heap.note_private_shape_change();
        return;
    }
    ObjectShapeRecord const old_shape = heap.shapes.shape(word);
    uint32_t shape = root_shape_for(heap, prototype);
    auto keys = heap.element_arrays.property_key_vector_get(old_shape.keys, old_shape.len);
    std::vector<PropertyKey> added(keys.begin(), keys.end());
    for (PropertyKey key : added) {
        uint32_t child = heap.shapes.shape_transition_lookup(shape, key);
        if (child == 0) {
            uint32_t len = heap.shapes.shape(shape).len + 1;
            ObjectShapeRecord record { prototype, len, old_shape.keys, class_for_length(len) };
            child = heap.shapes.shape_push(record, shape, heap.alloc_counter);
            heap.shapes.shape_add_transition(shape, key, child);
        }
        shape = child;
    }
    heap.set_shape_word(object, shape | (word & shape_word_flag));
}

namespace {

// Whether the plain object is some realm's %Object.prototype%.
bool is_object_prototype_intrinsic(Heap const& heap, Object object)
{
    for (size_t position = 0; position < heap.realms.size(); ++position) {
        if (heap.realms[RealmIndex::from_position(uint32_t(position))].object_base == object.index()) {
            return true;
        }
    }
    return false;
}

}

// ECMA-262 OrdinarySetPrototypeOf ( O, V )
bool ordinary_set_prototype_of(Agent& agent, Object object, Value prototype)
{
    Heap& heap = agent.heap;
    // 1.
    Value current = object.internal_prototype(agent);
    // 2. to 4.
    if (prototype.is_empty()) {
        if (current.is_empty()) {
            return true;
        }
        if (!is_extensible_by_backing(agent, object)) {
            return false;
        }
    } else {
        if (same_object(current, prototype)) {
            return true;
        }
        if (!is_extensible_by_backing(agent, object)) {
            return false;
        }
        // 5. The cycle check stops at a proxy or a module namespace, whose prototype a trap
        // or a fixed rule answers.
        uint64_t walked = 0;
        for (Value p = prototype; !p.is_empty(); ++walked) {
            if (same_object(p, object.value())) {
                take_scan_steps(agent, walked);
                return false;
            }
            if (p.tag() == ValueTag::Proxy || p.tag() == ValueTag::Module) {
                break;
            }
            p = Object::try_from(p)->internal_prototype(agent);
        }
        take_scan_steps(agent, walked);
    }
    // The backing objects made below allocate: the three objects wait in roots.
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_object(agent.scoped_roots, object.value());
    Rooted<Value> rooted_prototype(agent.scoped_roots, prototype);
    Rooted<Value> rooted_current(agent.scoped_roots, current);
    // 6. The new prototype gets a private shape, so that keys added to it later reach the caches.
    if (prototype.tag() != ValueTag::Proxy && prototype.tag() != ValueTag::Module && prototype.is_object()) {
        OrdinaryObjectIndex record = get_or_create_backing_object(agent, *Object::try_from(prototype));
        if (!make_shape_private(heap, record).has_value()) {
            engine_stop(texts::should_perform_gc);
        }
    }
    // 7.
    Object target = *Object::try_from(rooted_object.get());
    OrdinaryObjectIndex record = current_record(heap, target);
    if (record.is_none()) {
        OrdinaryObjectIndex made = get_or_create_backing_object(agent, target);
        set_shape_prototype(agent, made, rooted_prototype.get());
        return true;
    }
    // 8.
    uint32_t word = heap.objects[record].shape_word;
    bool was_private = shape_is_private(heap, word);
    set_shape_prototype(agent, record, rooted_prototype.get());
    // 9.
    if (was_private) {
        repair_caches_after_prototype_change(
            agent, *Object::try_from(rooted_object.get()), word, rooted_current.get(), rooted_prototype.get());
    }
    // 10.
    return true;
}

JsResult<bool> Object::internal_set_prototype_of(Agent& agent, Value prototype) const
{
    // The null prototype is held as the empty value; a caller handing the null value means it.
    if (prototype.is_null()) {
        prototype = Value();
    }
    switch (kind()) {
    case ValueTag::Proxy: {
        RootScope scope(agent.scoped_roots);
        return Proxy::internal_set_prototype_of(agent, ProxyIndex::from_u32(index()), prototype);
    }
    case ValueTag::Module:
        return prototype.is_empty();
    case ValueTag::Object:
        // The immutable prototype of ECMA-262's %Object.prototype%: null, which it keeps.
        if (is_object_prototype_intrinsic(agent.heap, *this)) {
            return prototype.is_empty();
        }
        return ordinary_set_prototype_of(agent, *this, prototype);
    case ValueTag::BuiltinProxyRevokerFunction:
        kind_never_made();
    default:
        return ordinary_set_prototype_of(agent, *this, prototype);
    }
}

JsResult<Value> Object::internal_get_prototype_of(Agent& agent) const
{
    if (kind() == ValueTag::Proxy) {
        RootScope scope(agent.scoped_roots);
        return Proxy::internal_get_prototype_of(agent, ProxyIndex::from_u32(index()));
    }
    if (kind() == ValueTag::Module) {
        return Value();
    }
    return internal_prototype(agent);
}

JsResult<bool> Object::internal_prevent_extensions(Agent& agent) const
{
    Heap& heap = agent.heap;
    switch (kind()) {
    case ValueTag::Object:
    case ValueTag::Arguments: {
        OrdinaryObjectIndex const record = OrdinaryObjectIndex::from_u32(index());
        heap.set_shape_word(record, heap.objects[record].shape_word | shape_word_flag);
        return true;
    }
    case ValueTag::Proxy: {
        RootScope scope(agent.scoped_roots);
        return Proxy::internal_prevent_extensions(agent, ProxyIndex::from_u32(index()));
    }
    case ValueTag::Module:
        return true; // A module namespace is never extensible.
    case ValueTag::BoundFunction:
    case ValueTag::ECMAScriptFunction:
    case ValueTag::BuiltinConstructorFunction:
    case ValueTag::BuiltinFunction:
    case ValueTag::BuiltinPromiseResolvingFunction:
    case ValueTag::BuiltinPromiseFinallyFunction:
    case ValueTag::PrimitiveObject:
    case ValueTag::Array:
    case ValueTag::Error:
    case ValueTag::RegExp:
        OZMIN_BACKING_ONLY_KINDS
        {
            OrdinaryObjectIndex record = get_or_create_backing_object(agent, *this);
            heap.set_shape_word(record, heap.objects[record].shape_word | shape_word_flag);
            return true;
        }
    default:
        break;
    }
    if (!is_typed_array_tag(kind())) {
        kind_never_made();
    }
    // ECMA-262 IsTypedArrayFixedLength, then OrdinaryPreventExtensions.
    auto const& record = heap.typed_arrays[TypedArrayIndex::from_u32(index())];
    // 1.
    if (record.array_length == TypedArrayRecord::length_tracking) {
        return false;
    }
    // 2.
    if (record.array_length == TypedArrayRecord::length_in_side_table && !heap.typed_array_lengths.contains(index())) {
        engine_stop(texts::unreachable);
    }
    // 3. A view over a resizable buffer may go out of bounds, so it is not fixed either.
    if (heap.array_buffers[record.buffer].resizable()) {
        return false;
    }
    // 4.
    OrdinaryObjectIndex backing = get_or_create_backing_object(agent, *this);
    heap.set_shape_word(backing, heap.objects[backing].shape_word | shape_word_flag);
    return true;
}

}
