/*
 * Runs the bytecode instructions that build array, object and RegExp literals. literal_instruction
 * dispatches on the opcode; an object or array being filled stays on top of the value stack,
 * property keys are popped from above it, and element or property values arrive in the result
 * register. Steps that can run script go through parked, so the values needed during or after them
 * are held in Rooted handles first. Script-visible failures come back as a JsResult, while
 * bytecode that breaks the expected stack or table layout stops the engine.
 */
#include <span>
#include <string>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ecmascript_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/property_operation_wrappers.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/composed_error.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_prototypes.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/frame_runner.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"

namespace ozmin::vm::bytecode {

// Peeks without popping, so a run of define instructions keeps finding the same literal. An empty
// stack or a non-object on top is a fault of the bytecode and not of the script, hence a stop
// instead of a thrown exception.
Value FrameRunner::top_object()
{
    if (m_vm->stack.empty()) [[unlikely]] {
        engine_stop(texts::get_empty_stack);
    }
    Value top = m_vm->stack.back();
    if (!top.is_object()) [[unlikely]] {
        engine_stop(texts::literal_without_object);
    }
    return top;
}

// Narrows top_object to the exact Array tag, because append_element uses the value's index
// directly as an ArrayIndex without looking at the tag again.
Value FrameRunner::top_array()
{
    Value top = top_object();
    if (top.tag() != ValueTag::Array) [[unlikely]] {
        engine_stop(texts::literal_without_array);
    }
    return top;
}

// The key of a literal entry: a primitive converts without script, anything else through
// ToPropertyKey with the `Vm` parked.
JsResult<PropertyKey> FrameRunner::literal_key(Value key, size_t next)
{
    // This path returns before a root scope is opened or the Vm is parked, which keeps plain names
    // and numbers cheap.
    if (auto direct = property_key_from_primitive(m_agent.heap, key)) {
        return *direct;
    }
    // An object key can run its own toString or valueOf during the conversion, so the key is
    // rooted before the call-out and read back inside it.
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> rooted(m_agent.scoped_roots, key);
    KeyAndCarried converted = OZMIN_TRY(parked(next, [&] { return to_property_key(m_agent, rooted.get(), Value()); }));
    return converted.key;
}

// A method, getter or setter of an object literal: the function from the function-expression
// entry, with the object on the stack as its home object.
JsResult<void> FrameRunner::define_method(Opcode opcode, uint16_t index, bool enumerable, size_t next)
{
    // The key lies above the home object, so it has to be popped before top_object can find that
    // object.
    Value key_value = pop();
    RootScope scope(m_agent.scoped_roots);
    // Key, function and home object are each rooted as soon as they exist: the conversion of the
    // key can run script, and creating the function allocates.
    Rooted<PropertyKey> key(m_agent.scoped_roots, OZMIN_TRY(literal_key(key_value, next)));
    Rooted<Value> rooted_function(m_agent.scoped_roots, instantiate_method(index));
    Rooted<Value> rooted_home(m_agent.scoped_roots, top_object());
    auto function_index = ECMAScriptFunctionIndex::from_u32(rooted_function.get().index());
    // The home object is where super lookups inside the method start from.
    m_agent.heap.ecmascript_functions[function_index].home_object = rooted_home.get();
    // By ECMA-262 the prefix becomes part of the function's name: a getter under the key g is
    // named "get g", while a plain method m is just "m".
    FunctionNamePrefix prefix = opcode == Opcode::ObjectDefineGetter ? FunctionNamePrefix::Get
        : opcode == Opcode::ObjectDefineSetter                       ? FunctionNamePrefix::Set
                                                                     : FunctionNamePrefix::None;
    set_function_name(m_agent, function_index, key.get(), prefix);
    uint8_t const kind = record().functions[index].kind;
    // Getters and setters skip this whatever their kind is; a plain method gets a default
    // prototype object when its table entry has kind 2 or 3.
    if (opcode == Opcode::ObjectDefineMethod && (kind == 2 || kind == 3)) {
        default_function_prototype(
            m_agent, ECMAScriptFunctionIndex::from_u32(rooted_function.get().index()), kind == 3);
    }
    // The descriptor is made inside the call-out: parking the `Vm` ends the life of unrooted
    // values.
    auto defined = parked(next, [&]() -> JsResult<void> {
        // A lambda and not a ready descriptor, so that each branch below builds its own at the
        // point of use, from the rooted function.
        auto make_descriptor = [&] {
            PropertyDescriptor descriptor;
            descriptor.enumerable = uint8_t(enumerable);
            descriptor.configurable = 1;
            // An accessor descriptor fills in one half and leaves the other absent. By the
            // ECMA-262 rules for redefining a property, a getter and a setter defined in turn
            // under one key therefore end up in the same accessor property.
            if (opcode == Opcode::ObjectDefineGetter) {
                descriptor.get = rooted_function.get();
            } else if (opcode == Opcode::ObjectDefineSetter) {
                descriptor.set = rooted_function.get();
            } else {
                descriptor.value = rooted_function.get();
                descriptor.writable = 1;
            }
            return descriptor;
        };
        // Plain objects take the general define path; a home object with another tag has its
        // properties kept in a backing object.
        if (rooted_home.get().tag() == ValueTag::Object) {
            return define_property_or_throw(
                m_agent, *Object::try_from(rooted_home.get()), key.get(), make_descriptor());
        }
        // A class's static side: the constructor's backing object is made first, and the
        // descriptor after it, so that no allocation comes between the descriptor and its store.
        OrdinaryObjectIndex storage = get_or_create_backing_object(m_agent, *Object::try_from(rooted_home.get()));
        bool const stored = OZMIN_TRY(ordinary_define_own_property(m_agent, storage, key.get(), make_descriptor()));
        if (!stored) {
            return m_agent.throw_exception_with_message(ExceptionType::TypeError, texts::cannot_define_property);
        }
        return {};
    });
    if (defined.is_error()) {
        // The message names the property, so the key is turned back into a value here, while its
        // root is still in scope.
        Value text = property_key_to_value(m_agent.heap, key.get());
        return throw_composed_error(m_agent, ExceptionType::TypeError, texts::failed_to_define_property, text);
    }
    return {};
}

// Creates the function object for one entry of the function-expression table. It closes over the
// lexical and private environments current in the running frame, so two evaluations of one literal
// give separate functions that may see different bindings. The caller has to root the returned
// value before it allocates again.
Value FrameRunner::instantiate_method(uint16_t index)
{
    // The index is an operand taken from the bytecode, so it is checked against the table before
    // the first access.
    if (index >= record().functions.size()) [[unlikely]] {
        engine_stop(texts::function_outside_table);
    }
    CodeState const& code = code_state();
    OrdinaryFunctionParameters parameters;
    parameters.executable = record().functions[index].executable;
    if (parameters.executable.is_none()) [[unlikely]] {
        engine_stop(texts::function_without_code);
    }
    parameters.source_code = code.source_code;
    parameters.private_environment = code.private_environment;
    parameters.environment = code.lexical_environment;
    FunctionExpressionRecord const& entry = record().functions[index];
    parameters.source_start = entry.source_start;
    parameters.source_end = entry.source_end;
    // Strictness is inherited: a method inside strict code is strict even when its own entry does
    // not say so.
    parameters.strict = entry.strict || code.strict;
    parameters.parameter_count = entry.expected_argument_count;
    parameters.function_kind = FunctionKind(entry.kind);
    parameters.function_prototype = function_prototype_of_kind(m_agent, parameters.function_kind);
    return Value::heap(ValueTag::ECMAScriptFunction, ordinary_function_create(m_agent, parameters).value());
}

// ECMA-262 CopyDataProperties ( target, source, excludedItems ) with no excluded items
JsResult<void> FrameRunner::copy_data_properties(Value target, Value source, size_t next)
{
    // Spreading null or undefined is no error and adds nothing, so `{...null}` gives an empty
    // object. This has to come before to_object, which by ECMA-262 throws for both.
    if (source.is_undefined() || source.is_null()) {
        return {};
    }
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> rooted_target(m_agent.scoped_roots, target);
    Rooted<Value> rooted_source(m_agent.scoped_roots, source);
    // OPTIMIZATION: a plain source copied into an empty object takes its shape whole.
    if (source.tag() == ValueTag::Object && target.tag() == ValueTag::Object
        && try_copy_data_properties_by_shape(m_agent.heap, OrdinaryObjectIndex::from_u32(target.index()),
            OrdinaryObjectIndex::from_u32(source.index()))) {
        return {};
    }
    // Primitives are wrapped here. For the string "xy" the wrapper has the keys 0, 1 and length;
    // length is not enumerable, so the loop below copies 0 and 1.
    Rooted<Value> from(m_agent.scoped_roots, OZMIN_TRY(to_object(m_agent, rooted_source.get())));
    return parked(next, [&]() -> JsResult<void> {
        std::vector<PropertyKey> listed = OZMIN_TRY(Object::try_from(from.get())->internal_own_property_keys(m_agent));
        // The plain vector does not root its keys, so they move to a rooted one before the loop,
        // where getters can run script and collect.
        RootedVector<PropertyKey> keys(m_agent.scoped_roots);
        for (PropertyKey key : listed) {
            keys.push_back(key);
        }
        for (size_t i = 0; i < keys.size(); ++i) {
            Object object = *Object::try_from(from.get());
            // The descriptor is fetched afresh for each key because a getter run for an earlier
            // key may have deleted this property or made it non-enumerable. Such a key is skipped.
            auto descriptor = OZMIN_TRY(object.internal_get_own_property(m_agent, keys.get(i)));
            if (!descriptor.has_value() || descriptor->enumerable != 1) {
                continue;
            }
            // Reading through get runs an accessor of the source, so the target receives the value
            // as a plain data property and not the accessor itself.
            Value value = OZMIN_TRY(get(m_agent, *Object::try_from(from.get()), keys.get(i)));
            OZMIN_TRY_VOID(
                try_create_data_property(m_agent, *Object::try_from(rooted_target.get()), keys.get(i), value));
        }
        return {};
    });
}

// An element of an array literal at index length, or a hole (`value` empty). A literal's
// Array is plain: no element descriptors, a writable length and no backing object, so the
// element goes straight into its dense storage.
JsResult<void> FrameRunner::append_element(Value array, Value value)
{
    Heap& heap = m_agent.heap;
    ArrayIndex index = ArrayIndex::from_u32(array.index());
    // This is a local copy of the array's element record. The new length reaches the array through
    // the store at the end, so the RangeError path leaves the recorded length as it was.
    ElementsVector elements = heap.arrays.elements(index);
    uint32_t length = elements.len;
    // The length bound keeps length + 1 from overflowing: the greatest length let through is
    // UINT32_MAX - 2, which becomes UINT32_MAX - 1.
    if (!heap.arrays.backing_object(index).is_none() || !elements.len_writable || length >= UINT32_MAX - 1)
        [[unlikely]] {
        engine_stop(texts::literal_without_array);
    }
    // The allocation check comes before the storage grows, so a refusal returns with the array
    // unchanged.
    OZMIN_TRY_VOID(m_agent.check_heap_allocation(sizeof(Value)));
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> rooted_array(m_agent.scoped_roots, array);
    Rooted<Value> rooted_value(m_agent.scoped_roots, value);
    auto grown = heap.element_arrays.elements_vector_grow_or_move(elements, length + 1);
    if (!grown.has_value()) {
        return m_agent.throw_exception_with_message(ExceptionType::RangeError, texts::array_storage_full);
    }
    // The old length is the slot to fill. An array of two elements has length 2, so len becomes 3
    // here and the value goes into entries[2]. Storing an empty Value there makes the slot a hole
    // that still counts in the length.
    elements.len = length + 1;
    ElementsWrite storage = heap.element_arrays.elements_storage_locate(elements);
    if (storage.descriptors != nullptr) [[unlikely]] {
        engine_stop(texts::literal_without_array);
    }
    storage.entries[length] = rooted_value.get();
    heap.arrays.elements_for_change(ArrayIndex::from_u32(rooted_array.get().index())) = elements;
    return {};
}

// An object literal of plain distinct names: the shape the compiler made, and the values the
// stack holds in key order, copied into one storage allocation. Nothing here can collect.
Value FrameRunner::object_from_shape(uint16_t position)
{
    Heap& heap = m_agent.heap;
    // The position is a bytecode operand and the word below comes from the compiled record, so
    // both are checked before the shape table is read.
    if (position >= record().object_shapes.size()) [[unlikely]] {
        engine_stop(vm::texts::unreachable);
    }
    uint32_t const word = record().object_shapes[position];
    // A word with no bits outside the flag names no shape.
    if ((word & ~shape_word_flag) == 0) [[unlikely]] {
        engine_stop(vm::texts::unreachable);
    }
    ObjectShapeRecord const& shape = heap.shapes.shape(word);
    uint32_t const count = shape.len;
    CapacityClass const cls = class_for_length(count);
    if (count > m_vm->stack.size()) [[unlikely]] {
        engine_stop(texts::pop_empty_stack);
    }
    // The storage is allocated by cls while the object later carries the shape's word, so both
    // must agree on the capacity class.
    if (shape.values_class != cls) [[unlikely]] {
        engine_stop(texts::shape_disagrees_with_values);
    }
    // The span points into the stack itself. With five values on the stack and a count of 3 it
    // covers slots 2 to 4, lowest first, which is the key order of the shape.
    std::span<Value const> values(m_vm->stack.data() + (m_vm->stack.size() - count), count);
    auto storage = heap.element_arrays.allocate(cls, values, std::nullopt);
    if (!storage.has_value()) [[unlikely]] {
        engine_stop(texts::object_storage_failed);
    }
    OrdinaryObjectIndex const object = heap.create_empty_object_record();
    heap.set_unreached_shape_word(object, word);
    heap.objects[object].values = *storage;
    // The heap is charged 8 plus 8 for each value, so an object of three properties is charged 32.
    heap.charge(8 + 8 * uint64_t(count));
    // The values are dropped after the object owns its copy; resizing before the allocation would
    // leave the span pointing at removed slots.
    m_vm->stack.resize(m_vm->stack.size() - count);
    return Value::heap(ValueTag::Object, object.value());
}

// Executes one literal instruction. The operand `a` is a count, a table position or a function
// index depending on the opcode, `b` is read just for the method and accessor opcodes, and `next`
// is handed to parked by the cases that call out.
JsResult<void> FrameRunner::literal_instruction(Opcode opcode, uint16_t a, uint16_t b, size_t next)
{
    switch (opcode) {
    case Opcode::ArrayCreate:
        // The length starts at 0 whatever `a` holds; append_element then raises it by one for each
        // element or hole.
        m_vm->result = OZMIN_TRY(array_create(m_agent, 0, a));
        return {};
    case Opcode::ArrayFromStack: {
        if (a > m_vm->stack.size()) [[unlikely]] {
            engine_stop(texts::pop_empty_stack);
        }
        // The elements stay on the stack while the array is made and are removed afterwards. A
        // count of 0 gives an empty span and so an empty array.
        std::span<Value const> values(m_vm->stack.data() + (m_vm->stack.size() - a), a);
        Value array = array_create_or_oom(m_agent, values);
        m_vm->stack.resize(m_vm->stack.size() - a);
        m_vm->result = array;
        return {};
    }
    case Opcode::ArrayPush: {
        Value value = take_result();
        return append_element(top_array(), value);
    }
    case Opcode::ArrayElision:
        // The empty Value marks a hole: the length grows, but the index is no own property.
        return append_element(top_array(), Value());
    case Opcode::ObjectCreate: {
        Value prototype = intrinsic_prototype_for(m_agent.running_realm_intrinsics(), ProtoIntrinsics::Object);
        OrdinaryObjectIndex object = ordinary_object_create_empty(m_agent, prototype);
        // The new object goes onto the stack and not into the result register, since the define
        // instructions that follow look for it there through top_object and use the register for
        // their values.
        m_vm->stack.push_back(Value::heap(ValueTag::Object, object.value()));
        return {};
    }
    case Opcode::ObjectCreateWithShape:
        m_vm->result = object_from_shape(a);
        return {};
    case Opcode::ObjectDefineProperty: {
        Value key_value = pop();
        RootScope scope(m_agent.scoped_roots);
        // The value leaves the result register and is rooted before the key is converted, because
        // that conversion can run script.
        Rooted<Value> value(m_agent.scoped_roots, take_result());
        Rooted<PropertyKey> key(m_agent.scoped_roots, OZMIN_TRY(literal_key(key_value, next)));
        Rooted<Value> object(m_agent.scoped_roots, top_object());
        ValueTag const tag = object.get().tag();
        if (tag == ValueTag::ECMAScriptFunction || tag == ValueTag::BuiltinConstructorFunction) {
            // A class's static field: the constructor's backing object is made before the
            // property is, so that no allocation comes between the value and its store. An
            // instance field of any other kind of object (a proxy that a base constructor
            // returned) goes through its [[DefineOwnProperty]].
            OrdinaryObjectIndex storage = get_or_create_backing_object(m_agent, *Object::try_from(object.get()));
            bool const stored = OZMIN_TRY(ordinary_define_own_property(
                m_agent, storage, key.get(), PropertyDescriptor::data(value.get(), true, true, true)));
            if (!stored) {
                Value text = property_key_to_value(m_agent.heap, key.get());
                return throw_composed_error(
                    m_agent, ExceptionType::TypeError, vm::texts::could_not_create_property, text);
            }
            return {};
        }
        return parked(next,
            [&] { return try_create_data_property(m_agent, *Object::try_from(object.get()), key.get(), value.get()); });
    }
    case Opcode::ObjectDefineMethod:
    case Opcode::ObjectDefineGetter:
    case Opcode::ObjectDefineSetter:
        // `b` carries the enumerable flag of the new property.
        return define_method(opcode, a, b != 0, next);
    case Opcode::ObjectSetPrototype: {
        Value prototype = take_result();
        Value object = top_object();
        // A `__proto__` entry that is neither an object nor null is ignored, so `{__proto__: 1}`
        // keeps the prototype it was created with.
        if (!prototype.is_object() && !prototype.is_null()) {
            return {};
        }
        RootScope scope(m_agent.scoped_roots);
        Rooted<Value> rooted_object(m_agent.scoped_roots, object);
        // A null prototype is passed on as the empty Value, which stands for having no prototype.
        Rooted<Value> rooted_prototype(m_agent.scoped_roots, prototype.is_null() ? Value() : prototype);
        return parked(next, [&]() -> JsResult<void> {
            (void)OZMIN_TRY(
                Object::try_from(rooted_object.get())->internal_set_prototype_of(m_agent, rooted_prototype.get()));
            return {};
        });
    }
    case Opcode::CopyDataProperties: {
        Value source = take_result();
        return copy_data_properties(top_object(), source, next);
    }
    case Opcode::InstantiateRegExpLiteral: {
        // A new RegExp from the literal's record: its source, flags and shared matcher,
        // lastIndex 0 and no backing object.
        Value literal = m_vm->result;
        if (literal.tag() != ValueTag::RegExp) {
            engine_stop(texts::regexp_literal_without_record);
        }
        // The new record is an allocation: it is made with the `Vm` parked, where the collector
        // traces its registers (the pending reference of `var name = /re/` among them).
        m_vm->result = parked(next, [&] {
            RegExpHeapData const& from = m_agent.heap.regexps[RegExpIndex::from_u32(literal.index())];
            RegExpHeapData record;
            record.source = from.source;
            record.flags = from.flags;
            record.matcher = from.matcher;
            // `from` refers into the regexps table, so its last use has to come before push adds
            // an entry to that same table.
            uint64_t bytes = string_byte_length(m_agent.heap, from.source);
            auto index = m_agent.heap.regexps.push(std::move(record));
            // The charge is 64 for each byte of source text, so ten bytes charge 640. A length
            // whose product would overflow is charged as UINT64_MAX instead of wrapping to a small
            // number.
            m_agent.heap.charge(bytes > UINT64_MAX / 64 ? UINT64_MAX : 64 * bytes);
            return Value::heap(ValueTag::RegExp, index.value());
        });
        return {};
    }
    default:
        engine_stop(texts::plain_not_handled);
    }
}

}
