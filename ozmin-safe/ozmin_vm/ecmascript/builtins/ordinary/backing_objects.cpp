/*
 * Gives exotic objects an ordinary object, made on demand, that holds their prototype and
 * properties once the heap record alone is not enough. One lookup finds the field in the record
 * for every kind that has one, and the other functions read or fill it. Creation takes the
 * prototype the object has at that moment, copies the properties the record used to answer itself,
 * and only then stores the new object in the field. The field is filled at most once here, and a
 * second creation stops the engine. Ordinary and Arguments objects index the object heap directly
 * and serve as their own backing object.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"
#include "ozmin-safe/ozmin_vm/heap/well_known_keys.h"

namespace ozmin::vm {

namespace {

// The backing-object field of every kind whose record has one (the list is in `kinds.h`).
OrdinaryObjectIndex* backing_field(Heap& heap, Object object)
{
    // The result points into heap storage, so it should be used at once and looked up again after
    // an allocation. The macros expand to one case for each kind with a field.
    switch (object.kind()) {
#define OZMIN_VM_BACKING_CASE(suffix, Kind, printed, TagName, tag, storage, member, Record, charge, backing, ...)      \
    OZMIN_VM_BACKING_##backing(                                                                                        \
        OZMIN_VM_STORAGE_##storage(case ValueTag::TagName                                                              \
                                   : return &heap.member[Kind##Index::from_u32(object.index())].backing_object;))
        OZMIN_VM_VALUE_KINDS(OZMIN_VM_BACKING_CASE)
#undef OZMIN_VM_BACKING_CASE
    case ValueTag::Array:
        return &heap.arrays.backing_object(ArrayIndex::from_u32(object.index()));
#define OZMIN_VM_TYPED_ARRAY_CASE(TagName, tag) case ValueTag::TagName:
        OZMIN_VM_TYPED_ARRAY_TAGS(OZMIN_VM_TYPED_ARRAY_CASE)
#undef OZMIN_VM_TYPED_ARRAY_CASE
        return &heap.typed_arrays[TypedArrayIndex::from_u32(object.index())].backing_object;
    // These kinds have no field to point at. Reaching this stops the engine, so callers must deal
    // with them beforehand.
    case ValueTag::Object:
    case ValueTag::Arguments:
    case ValueTag::Proxy:
    case ValueTag::Module:
        engine_stop(texts::unreachable);
    case ValueTag::BuiltinProxyRevokerFunction:
    case ValueTag::EmbedderObject:
        engine_stop(texts::kind_never_made);
    default:
        engine_stop(texts::unreachable);
    }
}

// Adds one of the record's own properties to the new backing object; only allocation can
// fail, which is a stop.
void add_entry(Heap& heap, OrdinaryObjectIndex backing, PropertyKey key, Value value, uint8_t descriptor_kind)
{
    auto added = ordinary_object_append_property(
        heap, backing, key, value, ElementDescriptor { descriptor_kind, Value(), Value() });
    if (!added.has_value()) {
        engine_stop(texts::should_perform_gc);
    }
}

// {writable false, enumerable false, configurable true} and {true, false, true}.
constexpr uint8_t readonly_hidden = ElementDescriptor::not_writable | ElementDescriptor::not_enumerable;
// The flags name what is missing, so a property that is writable and configurable but hidden needs
// just one.
constexpr uint8_t writable_hidden = ElementDescriptor::not_enumerable;
// {writable true, enumerable false, configurable false}.
constexpr uint8_t hidden_fixed = ElementDescriptor::not_enumerable | ElementDescriptor::not_configurable;

}

// Returns a copy of the field, a none index when nothing was created yet. The kinds without a
// field stop the engine; backing_object_or_none below accepts Object, Arguments and Module as
// well.
OrdinaryObjectIndex backing_object_of(Heap& heap, Object object) { return *backing_field(heap, object); }

std::optional<OrdinaryObjectIndex> backing_object_or_none(Heap& heap, Object object)
{
    switch (object.kind()) {
    case ValueTag::Object:
    case ValueTag::Arguments:
        (void)heap.objects[OrdinaryObjectIndex::from_u32(object.index())]; // A bad handle stops here.
        return OrdinaryObjectIndex::from_u32(object.index());
    case ValueTag::Module:
        // Answered before the default case, since looking for the field of a Module would stop the
        // engine.
        return std::nullopt;
    default: {
        OrdinaryObjectIndex backing = *backing_field(heap, object);
        if (backing.is_none()) {
            return std::nullopt;
        }
        return backing;
    }
    }
}

Value fixed_function_name(Heap& heap, Object function)
{
    Value name;
    switch (function.kind()) {
    case ValueTag::BoundFunction:
        name = heap.bound_functions[BoundFunctionIndex::from_u32(function.index())].name;
        break;
    case ValueTag::ECMAScriptFunction:
        name = heap.ecmascript_functions[ECMAScriptFunctionIndex::from_u32(function.index())].name;
        break;
    case ValueTag::BuiltinConstructorFunction:
        name = heap.builtin_constructor_functions[BuiltinConstructorFunctionIndex::from_u32(function.index())]
                   .class_name;
        break;
    default:
        break;
    }
    // Kinds not listed above, and records whose name is empty, yield the empty string, so a
    // function always gets a "name" property.
    return name.is_empty() ? Value::empty_string() : name;
}

uint8_t fixed_function_length(Heap& heap, Object function)
{
    if (function.kind() == ValueTag::BoundFunction) {
        return heap.bound_functions[BoundFunctionIndex::from_u32(function.index())].length;
    }
    if (function.kind() == ValueTag::ECMAScriptFunction) {
        return heap.ecmascript_functions[ECMAScriptFunctionIndex::from_u32(function.index())].length;
    }
    if (function.kind() == ValueTag::BuiltinPromiseResolvingFunction) {
        (void)heap
            .promise_resolving_functions[BaseIndex<kinds::BuiltinPromiseResolvingFunction>::from_u32(function.index())];
        // The record is looked up but its content is not used: the length is the same for all
        // functions of this kind.
        return 1;
    }
    if (function.kind() == ValueTag::BuiltinPromiseFinallyFunction) {
        uint32_t kind = heap.promise_finally_functions[BaseIndex<kinds::BuiltinPromiseFinallyFunction>::from_u32(
                                                           function.index())]
                            .kind;
        // Kinds 0 and 1 report one parameter; a kind of 2 or more reports none.
        return kind < 2 ? 1 : 0;
    }
    // BuiltinFunction ends here too: create_backing_object takes its length and name straight from
    // the record.
    engine_stop(texts::unreachable);
}

// Requires an object whose field is still none; get_or_create_backing_object is the entry for
// callers that do not know. Failure to add a property stops the engine instead of returning an
// error.
OrdinaryObjectIndex create_backing_object(Agent& agent, Object object)
{
    OZMIN_VM_ALLOCATION_POINT();
    Heap& heap = agent.heap;
    if (!backing_field(heap, object)->is_none()) {
        engine_stop(texts::backing_object_exists);
    }
    // The kind's prototype while it has no backing object.
    auto prototype = object.try_get_prototype_of(agent);
    if (!prototype) {
        engine_stop(texts::unreachable);
    }
    // A default constructor is made with its backing object.
    engine_check(object.kind() != ValueTag::BuiltinConstructorFunction, texts::unreachable);
    // From here the prototype is fixed in the new object. Until the field is set, an object
    // without a backing object answers by the running realm, which is why the prototype had to be
    // read first.
    OrdinaryObjectIndex backing = ordinary_object_create_empty(agent, *prototype);
    // The properties the record answered itself, in order.
    switch (object.kind()) {
    case ValueTag::BuiltinFunction: {
        auto const& record = heap.builtin_functions[BaseIndex<kinds::BuiltinFunction>::from_u32(object.index())];
        // Both values are copied out before the first append, so the reference to the record is
        // not used again once the heap may have grown.
        Value length = Value::integer(record.length);
        Value name = record.name.is_empty() ? Value::empty_string() : record.name;
        add_entry(heap, backing, well_known_keys::length, length, readonly_hidden);
        add_entry(heap, backing, well_known_keys::name, name, readonly_hidden);
        break;
    }
    case ValueTag::BoundFunction:
    case ValueTag::ECMAScriptFunction:
    case ValueTag::BuiltinPromiseResolvingFunction:
    case ValueTag::BuiltinPromiseFinallyFunction:
        add_entry(heap, backing, well_known_keys::length, Value::integer(fixed_function_length(heap, object)),
            readonly_hidden);
        add_entry(heap, backing, well_known_keys::name, fixed_function_name(heap, object), readonly_hidden);
        break;
    case ValueTag::Error: {
        auto const& record = heap.errors[ErrorIndex::from_u32(object.index())];
        Value message = record.message;
        Value cause = record.cause;
        // An empty Value means the error was made without a message, so it gets no such own
        // property; the cause is treated the same way.
        if (!message.is_empty()) {
            add_entry(heap, backing, well_known_keys::message, message, writable_hidden);
        }
        if (!cause.is_empty()) {
            add_entry(heap, backing, well_known_keys::cause, cause, writable_hidden);
        }
        break;
    }
    case ValueTag::RegExp: {
        uint32_t last_index = heap.regexps[BaseIndex<kinds::RegExp>::from_u32(object.index())].last_index;
        // UINT32_MAX stands for no stored index and becomes undefined; a stored 5 becomes the
        // integer 5.
        Value value = last_index == UINT32_MAX ? Value::undefined() : Value::integer(last_index);
        add_entry(heap, backing, property_key_from_str(heap, "lastIndex"), value, hidden_fixed);
        break;
    }
    default:
        break; // The other kinds start with an empty object.
    }
    // Looked up anew because the allocations above may have moved the record. The check catches a
    // backing object stored in the meantime, whose properties would otherwise be lost.
    OrdinaryObjectIndex* field = backing_field(heap, object);
    if (!field->is_none()) {
        engine_stop(texts::backing_object_replaced);
    }
    *field = backing;
    return backing;
}

// Pins the error to the prototype of the realm running now by creating its backing object early.
// An error that already has one is left as it is, and a value that is not an Error stops the
// engine.
void fix_error_realm(Agent& agent, Value error)
{
    auto object = Object::try_from(error);
    engine_check(object && object->kind() == ValueTag::Error, texts::unreachable);
    if (agent.heap.errors[ErrorIndex::from_u32(object->index())].backing_object.is_none()) {
        create_backing_object(agent, *object);
    }
}

OrdinaryObjectIndex get_or_create_backing_object(Agent& agent, Object object)
{
    OZMIN_VM_ALLOCATION_POINT();
    // Handled before the lookup, which stops the engine for these two kinds.
    if (object.kind() == ValueTag::Object || object.kind() == ValueTag::Arguments) {
        return OrdinaryObjectIndex::from_u32(object.index());
    }
    OrdinaryObjectIndex existing = backing_object_of(agent.heap, object);
    if (!existing.is_none()) {
        return existing;
    }
    return create_backing_object(agent, object);
}

bool several_realms_exist(Agent const& agent)
{
    // The same condition array_create uses. Without an execution context there is no running realm
    // to take a prototype from, so the answer is false.
    return agent.realm_count_state != 1 && !agent.execution_context_stack.empty();
}

// Call this while the realm that made the object is still running, since the prototype stored is
// the running realm's. With a single realm the object returns unchanged and nothing is allocated.
Value keep_creating_realm_prototype(Agent& agent, Value object)
{
    // Ordinary and Arguments objects already carry their own prototype, so they need no pinning.
    if (!several_realms_exist(agent) || object.tag() == ValueTag::Object || object.tag() == ValueTag::Arguments) {
        return object;
    }
    RootScope scope(agent.scoped_roots);
    // Creating the backing object allocates, so the value is rooted across the call and read back
    // from the root, not from the parameter.
    Rooted<Value> kept(agent.scoped_roots, object);
    (void)get_or_create_backing_object(agent, *Object::try_from(object));
    return kept.get();
}

}
