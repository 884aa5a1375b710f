/*
 * Makes an object of a built-in kind with default contents and, if asked, gives it another
 * prototype. create_default maps the kind to a record pushed on that kind's heap vector, or to an
 * error, wrapper or ordinary object, and returns a tagged handle. ordinary_create_from_kind passes
 * the handle through the creating-realm step and then returns it or sets the requested prototype
 * on it. Handles held across an allocation have to be rooted, which decides the order of its
 * steps.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/creation_from_kind.h"

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/prototype_and_extensibility.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"

namespace ozmin::vm {

namespace {

// Appends a default record of a kind that holds nothing yet but its backing object.
template<typename Record, typename Vector> uint32_t push_default(Heap& heap, Vector& records, uint64_t charge)
{
    // The index alone does not say which vector it belongs to; the caller pairs it with a tag to
    // get a usable handle. The charge adds the record's cost to the heap's allocation count, for a
    // Map 96.
    uint32_t index = records.push(Record {}).value();
    heap.charge(charge);
    return index;
}

// The eleven element types share one record type and one vector. Nothing about the element type is
// passed to the record here, so the tag in the handle is what tells an Int8Array from a
// Float64Array.
Value typed_array(Heap& heap, ValueTag tag)
{
    return Value::heap(tag, push_default<TypedArrayRecord>(heap, heap.typed_arrays, charges::typed_array));
}

Value error(Heap& heap, ExceptionType type) { return heap.create_error(type, Value()); }

// All wrapper kinds get the same tag, and the primitive is the only thing passed on, so it must
// have the right type from the start even though the constructor replaces it later.
Value wrapper(Heap& heap, Value primitive)
{
    return Value::heap(ValueTag::PrimitiveObject, heap.create_primitive_object(primitive).value());
}

// The new object with its kind's default prototype.
Value create_default(Agent& agent, ProtoIntrinsics kind)
{
    // The returned handle is not rooted: the caller must use it or root it before the next
    // allocation.
    Heap& heap = agent.heap;
    using P = ProtoIntrinsics;
// Turns one row into a push and a tagged handle. The Map row becomes Value::heap(ValueTag::Map,
// push_default<MapHeapData>(heap, heap.maps, charges::map)). Tag, record, vector and charge must
// belong together, since a handle's tag decides where its index is looked up.
#define OZMIN_VM_DEFAULT_RECORD(Tag, Record, member, charge)                                                           \
    Value::heap(ValueTag::Tag, push_default<Record>(heap, heap.member, charges::charge))
    switch (kind) {
    case P::ArrayBuffer:
        return OZMIN_VM_DEFAULT_RECORD(ArrayBuffer, ArrayBufferHeapData, array_buffers, array_buffer);
    case P::ArrayIterator:
        return OZMIN_VM_DEFAULT_RECORD(ArrayIterator, ArrayIteratorHeapData, array_iterators, array_iterator);
    case P::MapIterator:
        return OZMIN_VM_DEFAULT_RECORD(MapIterator, MapIteratorHeapData, map_iterators, map_iterator);
    case P::SetIterator:
        return OZMIN_VM_DEFAULT_RECORD(SetIterator, SetIteratorHeapData, set_iterators, set_iterator);
    case P::StringIterator:
        return OZMIN_VM_DEFAULT_RECORD(StringIterator, StringIteratorHeapData, string_iterators, string_iterator);
    case P::RegExpStringIterator:
        return OZMIN_VM_DEFAULT_RECORD(
            RegExpStringIterator, RegExpStringIteratorHeapData, regexp_string_iterators, regexp_string_iterator);
    case P::AsyncGenerator:
        return OZMIN_VM_DEFAULT_RECORD(AsyncGenerator, AsyncGeneratorHeapData, async_generators, async_generator);
    case P::Generator:
        return OZMIN_VM_DEFAULT_RECORD(Generator, GeneratorHeapData, generators, generator);
    case P::BigInt:
        return wrapper(heap, Value::small_bigint(0));
    case P::Boolean:
        return wrapper(heap, Value::boolean(false));
    case P::Number:
        return wrapper(heap, Value::integer(0));
    case P::String:
        return wrapper(heap, Value::empty_string());
    case P::Symbol:
        // The heap's first symbol: the wrapper is filled in before anything reads it.
        return wrapper(heap, Value::heap(ValueTag::Symbol, 1));
    case P::BigInt64Array:
        return typed_array(heap, ValueTag::BigInt64Array);
    case P::BigUint64Array:
        return typed_array(heap, ValueTag::BigUint64Array);
    case P::Float32Array:
        return typed_array(heap, ValueTag::Float32Array);
    case P::Float64Array:
        return typed_array(heap, ValueTag::Float64Array);
    case P::Int16Array:
        return typed_array(heap, ValueTag::Int16Array);
    case P::Int32Array:
        return typed_array(heap, ValueTag::Int32Array);
    case P::Int8Array:
        return typed_array(heap, ValueTag::Int8Array);
    case P::Uint16Array:
        return typed_array(heap, ValueTag::Uint16Array);
    case P::Uint32Array:
        return typed_array(heap, ValueTag::Uint32Array);
    case P::Uint8Array:
        return typed_array(heap, ValueTag::Uint8Array);
    case P::Uint8ClampedArray:
        return typed_array(heap, ValueTag::Uint8ClampedArray);
    case P::DataView:
        return OZMIN_VM_DEFAULT_RECORD(DataView, DataViewHeapData, data_views, data_view);
    case P::Date:
        return OZMIN_VM_DEFAULT_RECORD(Date, DateHeapData, dates, date);
    case P::Error:
        // The seven error kinds share one record type and the Error tag; the exception type stored
        // in the record keeps them apart.
        return error(heap, ExceptionType::Error);
    case P::EvalError:
        return error(heap, ExceptionType::EvalError);
    case P::RangeError:
        return error(heap, ExceptionType::RangeError);
    case P::ReferenceError:
        return error(heap, ExceptionType::ReferenceError);
    case P::SyntaxError:
        return error(heap, ExceptionType::SyntaxError);
    case P::TypeError:
        return error(heap, ExceptionType::TypeError);
    case P::URIError:
        return error(heap, ExceptionType::URIError);
    case P::FinalizationRegistry:
        return OZMIN_VM_DEFAULT_RECORD(
            FinalizationRegistry, FinalizationRegistryHeapData, finalization_registries, finalization_registry);
    case P::Map:
        return OZMIN_VM_DEFAULT_RECORD(Map, MapHeapData, maps, map);
    case P::Set:
        return OZMIN_VM_DEFAULT_RECORD(Set, SetHeapData, sets, set);
    case P::WeakMap:
        return OZMIN_VM_DEFAULT_RECORD(WeakMap, WeakMapHeapData, weak_maps, weak_map);
    case P::WeakSet:
        return OZMIN_VM_DEFAULT_RECORD(WeakSet, WeakSetHeapData, weak_sets, weak_set);
    case P::WeakRef:
        return OZMIN_VM_DEFAULT_RECORD(WeakRef, WeakRefHeapData, weak_refs, weak_ref);
    case P::Promise:
        return OZMIN_VM_DEFAULT_RECORD(Promise, PromiseHeapData, promises, promise);
    case P::RegExp:
        return OZMIN_VM_DEFAULT_RECORD(RegExp, RegExpHeapData, regexps, regexp);
    // Neither kind has a record of its own. Both give an ordinary object, and only the prototype
    // looked up by kind differs.
    case P::Iterator:
    case P::Object: {
        // The realm's prototype; without a running context the agent stops as corrupted.
        Value prototype = intrinsic_prototype_for(agent.running_realm_intrinsics(), kind);
        return Value::heap(ValueTag::Object, ordinary_object_create_empty(agent, prototype).value());
    }
    case P::AsyncFunction:
    case P::AsyncGeneratorFunction:
    case P::Function:
    case P::GeneratorFunction:
        // No caller asks for these: function objects come from their own creation paths.
        engine_stop(texts::function_from_kind);
    case P::AggregateError:
    case P::Array:
        // These two leave the switch and stop with the general text below, while the function
        // kinds stop with a text of their own.
        break;
    }
#undef OZMIN_VM_DEFAULT_RECORD
    // Also catches a kind that has no case above, so no path leaves without a value.
    engine_stop(texts::unreachable);
}

}

// Without a prototype the handle is returned straight from creation. With one, the order is: root
// the prototype, create, root the new object, set the prototype.
Object ordinary_create_from_kind(Agent& agent, ProtoIntrinsics kind, std::optional<Value> prototype)
{
    if (!prototype) {
        // OPTIMIZATION: with the kind's default prototype nothing waits across the creation,
        // so no root scope is opened (the realm-prototype step roots what it keeps itself).
        return *Object::try_from(keep_creating_realm_prototype(agent, create_default(agent, kind)));
    }
    RootScope scope(agent.scoped_roots);
    // The prototype waits across the record's creation.
    engine_check(prototype->is_object(), texts::unreachable);
    Rooted<Value> rooted_prototype(agent.scoped_roots, *prototype);
    // The realm step returns the handle to go on with, so its result is what gets rooted and used
    // below.
    Value created = keep_creating_realm_prototype(agent, create_default(agent, kind));
    // A fresh object is extensible, so setting its prototype succeeds; a proxy or module
    // namespace prototype is set without being made fit, the others get their backing object
    // and a private shape there.
    Rooted<Value> rooted_created(agent.scoped_roots, created);
    bool set = ordinary_set_prototype_of(agent, *Object::try_from(created), rooted_prototype.get());
    // A cycle is ruled out as well: nothing can have the new object in its prototype chain yet.
    engine_check(set, texts::unreachable);
    // Setting the prototype may allocate a backing object, so the handle is read back from its
    // root instead of taken from `created`.
    return *Object::try_from(rooted_created.get());
}

}
