#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/control_abstraction_objects/generator_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/array_objects/array_iterator_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/iterator_result.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/promise_functions.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/property_operation_wrappers.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_slots.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/frame_runner.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm::bytecode {

namespace {

// The well-known symbols Symbol.iterator and Symbol.asyncIterator.
constexpr uint32_t symbol_iterator = 4;
constexpr uint32_t symbol_async_iterator = 1;
// The texts of the async-from-sync iterator's protocol violations.
constexpr std::string_view return_not_object_protocol
    = "Iterator protocol violation: return method returned non-object value";
constexpr std::string_view throw_not_object_protocol
    = "Iterator protocol violation: throw method returned non-object value";
constexpr std::string_view no_throw_method_protocol = "Iterator protocol violation: no throw method found";

// The side-effect-free value of `key` on `object`: a data property's value, or none when
// reading it could run script (an accessor, a proxy) or the property is absent.
std::optional<Value> quiet_get(Agent& agent, Value object, PropertyKey key)
{
    TryGetResult read = Object::try_from(object)->try_get(agent, key, 0);
    if (read.code == TryGetResult::Code::Value) {
        return read.payload;
    }
    return std::nullopt;
}

bool array_iterator_next_is_intrinsic(Agent& agent)
{
    Value prototype = intrinsic_object(agent.running_realm_intrinsics(), IntrinsicObject::ArrayIteratorPrototype);
    auto next = quiet_get(agent, prototype, property_key_from_str(agent.heap, "next"));
    return next.has_value() && *next == intrinsic_function(agent, IntrinsicFunction::ArrayIteratorPrototypeNext);
}

// Whether iterating `array` may skip the iterator object: its Symbol.iterator is the
// intrinsic %Array.prototype.values% and the array iterators' "next" is the intrinsic one.
bool array_uses_original_iterator(Agent& agent, Value array)
{
    auto method = quiet_get(agent, array, PropertyKey::symbol(symbol_iterator));
    return method.has_value() && *method == intrinsic_function(agent, IntrinsicFunction::ArrayPrototypeValues)
        && array_iterator_next_is_intrinsic(agent);
}

Thrown type_error(Agent& agent, std::string_view text)
{
    return agent.throw_exception_with_message(ExceptionType::TypeError, text);
}

// Get ( O, P ) of a value that must be an object.
JsResult<Value> get_named(Agent& agent, Value object, std::string_view name)
{
    return get(agent, *Object::try_from(object), property_key_from_str(agent.heap, name));
}

// The String value of a for-in key: an integer key as its decimal text.
Value key_string(Agent& agent, PropertyKey key)
{
    Value value = property_key_to_value(agent.heap, key);
    if (value.is_integer()) {
        return agent.heap.string_from_str(std::to_string(value.inline_integer()));
    }
    return value;
}

}

// GetIterator ( obj, sync ) as an entry of the iterator stack. Runs with the `Vm` parked.
JsResult<IteratorStackEntry> FrameRunner::get_iterator_entry(Value value)
{
    IteratorStackEntry entry;
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> subject(m_agent.scoped_roots, value);
    Value method = OZMIN_TRY(get_v(m_agent, subject.get(), PropertyKey::symbol(symbol_iterator)));
    if (method.is_undefined() || method.is_null()) {
        return type_error(m_agent, texts::iterator_method_undefined);
    }
    if (!is_callable(m_agent.heap, method)) {
        return type_error(m_agent, vm::texts::not_a_function);
    }
    if (subject.get().tag() == ValueTag::Array
        && method == intrinsic_function(m_agent, IntrinsicFunction::ArrayPrototypeValues)
        && array_iterator_next_is_intrinsic(m_agent)) {
        entry.kind = IteratorStackEntry::Kind::ArrayValues;
        entry.iterator = subject.get();
        return entry;
    }
    // GetIteratorFromMethod ( obj, method )
    Value iterator = OZMIN_TRY(call_value(m_agent, method, subject.get(), ArgumentsList(nullptr, 0)));
    if (!iterator.is_object()) {
        return type_error(m_agent, texts::iterator_not_object);
    }
    Rooted<Value> rooted_iterator(m_agent.scoped_roots, iterator);
    Value next = OZMIN_TRY(get_named(m_agent, rooted_iterator.get(), "next"));
    entry.iterator = rooted_iterator.get();
    if (is_callable(m_agent.heap, next)) {
        entry.kind = IteratorStackEntry::Kind::GenericIterator;
        entry.next_method = next;
    } else {
        entry.kind = IteratorStackEntry::Kind::InvalidIterator;
    }
    return entry;
}

// GetIterator ( obj, async ) as an entry of the iterator stack: a sync iterator stands in for
// its async-from-sync wrapper. Runs with the `Vm` parked.
JsResult<IteratorStackEntry> FrameRunner::get_async_iterator_entry(Value value)
{
    IteratorStackEntry entry;
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> subject(m_agent.scoped_roots, value);
    Value method = OZMIN_TRY(get_v(m_agent, subject.get(), PropertyKey::symbol(symbol_async_iterator)));
    bool const async = !method.is_undefined() && !method.is_null();
    if (!async) {
        method = OZMIN_TRY(get_v(m_agent, subject.get(), PropertyKey::symbol(symbol_iterator)));
        if (method.is_undefined() || method.is_null()) {
            return type_error(m_agent, texts::iterator_method_undefined);
        }
    }
    if (!is_callable(m_agent.heap, method)) {
        return type_error(m_agent, vm::texts::not_a_function);
    }
    if (!async && subject.get().tag() == ValueTag::Array
        && method == intrinsic_function(m_agent, IntrinsicFunction::ArrayPrototypeValues)
        && array_iterator_next_is_intrinsic(m_agent)) {
        // The array's own values iterator, walked by index: an empty next method marks it.
        entry.kind = IteratorStackEntry::Kind::AsyncFromSyncGenericIterator;
        entry.iterator = subject.get();
        return entry;
    }
    Value iterator = OZMIN_TRY(call_value(m_agent, method, subject.get(), ArgumentsList(nullptr, 0)));
    if (!iterator.is_object()) {
        return type_error(m_agent, texts::iterator_not_object);
    }
    Rooted<Value> rooted_iterator(m_agent.scoped_roots, iterator);
    Value next = OZMIN_TRY(get_named(m_agent, rooted_iterator.get(), "next"));
    entry.iterator = rooted_iterator.get();
    if (is_callable(m_agent.heap, next)) {
        entry.kind = async ? IteratorStackEntry::Kind::GenericIterator
                           : IteratorStackEntry::Kind::AsyncFromSyncGenericIterator;
        entry.next_method = next;
    } else {
        entry.kind = IteratorStackEntry::Kind::InvalidIterator;
    }
    return entry;
}

// The async-from-sync iterator's "return" and "throw" (ECMA-262 27.1.6.2.2 and 27.1.6.2.3):
// always a promise, rejected where the sync iterator fails. Runs with the `Vm` parked.
JsResult<std::optional<Value>> FrameRunner::async_from_sync_method(
    IteratorStackEntry& entry, std::string_view name, Value argument)
{
    PromiseOperations const& promises = *m_agent.promise_operations;
    bool const throwing = name == "throw";
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> rooted_argument(m_agent.scoped_roots, argument);
    if (entry.next_method.is_empty() && (throwing || array_iterator_may_return())) {
        // An array walked by index whose iterators' prototype may have the method: its iterator
        // object is made at the walk's position.
        entry.kind = IteratorStackEntry::Kind::ArrayValues;
        JsResult<void> made = materialise_array_iterator(entry);
        if (made.is_error()) {
            entry.kind = IteratorStackEntry::Kind::AsyncFromSyncGenericIterator;
            return made.error();
        }
        entry.kind = IteratorStackEntry::Kind::AsyncFromSyncGenericIterator;
    }
    Rooted<Value> iterator(m_agent.scoped_roots, entry.iterator);
    auto rejected = [&](Value reason) {
        return std::optional<Value>(promises.async_from_sync_continuation(m_agent, Thrown { reason }, Value(), false));
    };
    // An array still walked by index has neither "return" nor "throw".
    JsResult<Value> method
        = entry.next_method.is_empty() ? Value::undefined() : get_named(m_agent, iterator.get(), name);
    if (method.is_error()) {
        return rejected(method.error().value);
    }
    if (method.value().is_undefined() || method.value().is_null()) {
        if (!throwing) {
            Value value = rooted_argument.get().is_empty() ? Value::undefined() : rooted_argument.get();
            Value result = OZMIN_TRY(create_iterator_result_object(m_agent, value, true));
            return std::optional<Value>(OZMIN_TRY(promises.promise_resolve(m_agent, result)));
        }
        // No throw method: the sync iterator is closed, then the protocol violation rejects.
        JsResult<Value> closing
            = entry.next_method.is_empty() ? Value::undefined() : get_named(m_agent, iterator.get(), "return");
        if (closing.is_error()) {
            return rejected(closing.error().value);
        }
        if (!closing.value().is_undefined() && !closing.value().is_null()) {
            if (!is_callable(m_agent.heap, closing.value())) {
                return rejected(type_error(m_agent, vm::texts::not_a_function).value);
            }
            JsResult<Value> closed = call_value(m_agent, closing.value(), iterator.get(), ArgumentsList(nullptr, 0));
            if (closed.is_error()) {
                return rejected(closed.error().value);
            }
            if (!closed.value().is_object()) {
                return rejected(type_error(m_agent, texts::iterator_return_not_object).value);
            }
        }
        return rejected(type_error(m_agent, no_throw_method_protocol).value);
    }
    if (!is_callable(m_agent.heap, method.value())) {
        return rejected(type_error(m_agent, vm::texts::not_a_function).value);
    }
    Value arguments[1] = { rooted_argument.get() };
    uint32_t count = rooted_argument.get().is_empty() ? 0 : 1;
    JsResult<Value> result = call_value(m_agent, method.value(), iterator.get(), ArgumentsList(arguments, count));
    if (result.is_error()) {
        return rejected(result.error().value);
    }
    if (!result.value().is_object()) {
        return rejected(type_error(m_agent, throwing ? throw_not_object_protocol : return_not_object_protocol).value);
    }
    return std::optional<Value>(
        promises.async_from_sync_continuation(m_agent, result.value(), iterator.get(), throwing));
}

// AsyncIteratorClose and AsyncIteratorCloseWithError up to their await: the iterator's return
// result turned into a promise as Await does. With an error being propagated, every failure
// of the close is dropped.
JsResult<std::optional<Value>> FrameRunner::async_iterator_close(size_t next, bool with_error)
{
    IteratorStackEntry& entry = top_entry();
    if (!may_have_return_method(entry)) {
        return std::optional<Value>();
    }
    auto answer = parked(next, [&]() -> JsResult<std::optional<Value>> {
        auto returned = OZMIN_TRY(call_iterator_method(entry, "return", Value()));
        if (!returned.has_value()) {
            return std::optional<Value>();
        }
        RootScope scope(m_agent.scoped_roots);
        Rooted<Value> rooted(m_agent.scoped_roots, *returned);
        Value promise = OZMIN_TRY(m_agent.promise_operations->promise_resolve(m_agent, rooted.get()));
        return std::optional<Value>(promise);
    });
    if (with_error && answer.is_error()) {
        return std::optional<Value>();
    }
    return answer;
}

IteratorStackEntry& FrameRunner::top_entry()
{
    if (m_vm->iterator_stack.empty()) [[unlikely]] {
        engine_stop(texts::iterator_stack_empty);
    }
    return m_vm->iterator_stack.back();
}

void FrameRunner::mark_exhausted(IteratorStackEntry& entry)
{
    entry.kind = IteratorStackEntry::Kind::EmptySliceIterator;
    entry.properties.reset();
    entry.iterator = Value();
    entry.next_method = Value();
}

// The next key of a for-in walk (ECMA-262 EnumerateObjectProperties, with the visited keys
// of the objects nearer the subject), with traps. Runs with the `Vm` parked; `entry` is in the
// parked `Vm`'s iterator stack, whose buffer does not move meanwhile.
JsResult<std::optional<Value>> FrameRunner::next_for_in_key(IteratorStackEntry& entry)
{
    ObjectPropertiesRecord& record = *entry.properties;
    for (;;) {
        if (record.done) {
            return std::optional<Value>();
        }
        if (!record.keys_fetched) {
            // One step per object of the chain, so that a long chain meets the interrupt.
            OZMIN_TRY_VOID(m_agent.take_step());
            auto keys = OZMIN_TRY(Object::try_from(record.object)->internal_own_property_keys(m_agent));
            record.remaining_keys.clear();
            for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
                if (it->tag() != uint8_t(ValueTag::Symbol)) {
                    record.remaining_keys.push_back(*it);
                }
            }
            record.keys_fetched = true;
        }
        while (!record.remaining_keys.empty()) {
            PropertyKey key = record.remaining_keys.back();
            record.remaining_keys.pop_back();
            if (record.visited_keys.contains(key.bits())) {
                continue;
            }
            RootScope scope(m_agent.scoped_roots);
            Rooted<PropertyKey> rooted_key(m_agent.scoped_roots, key);
            auto descriptor
                = OZMIN_TRY(Object::try_from(record.object)->internal_get_own_property(m_agent, rooted_key.get()));
            if (!descriptor.has_value()) {
                continue;
            }
            record.visited_keys.insert(rooted_key.get().bits());
            if (descriptor->enumerable == 1) {
                return std::optional<Value>(key_string(m_agent, rooted_key.get()));
            }
        }
        Value prototype = OZMIN_TRY(Object::try_from(record.object)->internal_get_prototype_of(m_agent));
        if (prototype.is_empty() || prototype.is_null()) {
            record.done = true;
            continue;
        }
        record.object = prototype;
        record.keys_fetched = false;
    }
}

// IteratorStackEntry::step_value: the next value of the top entry, none when done. Runs with
// the `Vm` parked. A failed step leaves the entry exhausted.
JsResult<std::optional<Value>> FrameRunner::step_entry(IteratorStackEntry& entry)
{
    auto stepped = [&]() -> JsResult<std::optional<Value>> {
        switch (entry.kind) {
        case IteratorStackEntry::Kind::InvalidIterator:
            return type_error(m_agent, vm::texts::not_a_function);
        case IteratorStackEntry::Kind::EmptySliceIterator:
            return std::optional<Value>();
        case IteratorStackEntry::Kind::AsyncFromSyncGenericIterator:
            // for-await steps it through IteratorCallNextMethod only.
            engine_stop(texts::plain_not_handled);
        case IteratorStackEntry::Kind::SliceIterator: {
            auto values = m_agent.scoped_collections.values_at(entry.row);
            if (entry.position >= values.size()) {
                return std::optional<Value>();
            }
            return std::optional<Value>(values[entry.position++]);
        }
        case IteratorStackEntry::Kind::ObjectProperties:
            return next_for_in_key(entry);
        case IteratorStackEntry::Kind::ArrayValues: {
            Heap& heap = m_agent.heap;
            ElementsVector elements = heap.arrays.elements(ArrayIndex::from_u32(entry.iterator.index()));
            if (entry.position >= elements.len) {
                return std::optional<Value>();
            }
            uint32_t index = entry.position++;
            auto stored = heap.element_arrays.elements_vector_get(elements);
            if (index < stored.size() && !stored[index].is_empty()) {
                return std::optional<Value>(stored[index]);
            }
            // A hole reads through the prototype chain, where accessors may run.
            Value element
                = OZMIN_TRY(get(m_agent, *Object::try_from(entry.iterator), PropertyKey::integer(int64_t(index))));
            return std::optional<Value>(element);
        }
        case IteratorStackEntry::Kind::GenericIterator: {
            Value result;
            if (entry.iterator.tag() == ValueTag::Generator
                && entry.next_method == intrinsic_function(m_agent, IntrinsicFunction::GeneratorPrototypeNext)) {
                // A generator with the realm's own "next" resumes directly: a plain yield gives
                // its value without a result object, a delegating one its inner result.
                auto step = OZMIN_TRY(step_generator(entry.iterator));
                if (step.kind == GeneratorStep::Kind::Returned) {
                    return std::optional<Value>();
                }
                if (step.kind == GeneratorStep::Kind::Yielded) {
                    return std::optional<Value>(step.value);
                }
                result = step.value;
            } else {
                result = OZMIN_TRY(call_value(m_agent, entry.next_method, entry.iterator, ArgumentsList(nullptr, 0)));
            }
            IteratorStep step = OZMIN_TRY(iterator_result_step_value(m_agent, result));
            return step.done ? std::optional<Value>() : std::optional<Value>(step.value);
        }
        }
        engine_stop(texts::plain_not_handled);
    }();
    if (stepped.is_error()) {
        mark_exhausted(entry);
    }
    return stepped;
}

// GeneratorResume ( generator, undefined ) without the result object: a completed generator
// is done at once, a running one refuses. Runs with the `Vm` parked.
JsResult<GeneratorStep> FrameRunner::step_generator(Value generator)
{
    GeneratorIndex index = GeneratorIndex::from_u32(generator.index());
    switch (m_agent.heap.generators[index].state) {
    case GeneratorState::Executing:
        return type_error(m_agent, vm::texts::generator_running);
    case GeneratorState::Completed:
        return GeneratorStep { GeneratorStep::Kind::Returned, Value::undefined() };
    case GeneratorState::None:
        engine_stop(vm::texts::generator_without_state);
    case GeneratorState::SuspendedStart:
    case GeneratorState::SuspendedYield:
        break;
    }
    return m_interpreter.resume_generator(m_agent, index, ResumeMode::Next, Value::undefined());
}

// Whether %ArrayIteratorPrototype% may have a "return" method: a side-effect-free read.
bool FrameRunner::array_iterator_may_return()
{
    Value prototype = intrinsic_object(m_agent.running_realm_intrinsics(), IntrinsicObject::ArrayIteratorPrototype);
    TryGetResult read = Object::try_from(prototype)->try_get(m_agent, property_key_from_str(m_agent.heap, "return"), 0);
    if (read.code == TryGetResult::Code::Unset) {
        return false;
    }
    if (read.code == TryGetResult::Code::Value) {
        return !read.payload.is_undefined() && !read.payload.is_null();
    }
    return true;
}

// Whether closing the entry may call a "return" method: never for the walks without an
// iterator object; a side-effect-free read otherwise, which answers yes when it cannot tell.
bool FrameRunner::may_have_return_method(IteratorStackEntry const& entry)
{
    switch (entry.kind) {
    case IteratorStackEntry::Kind::AsyncFromSyncGenericIterator:
        if (entry.next_method.is_empty()) {
            // An array walked by index: its iterator's "return" is on %ArrayIteratorPrototype%.
            return array_iterator_may_return();
        }
        [[fallthrough]];
    case IteratorStackEntry::Kind::InvalidIterator:
    case IteratorStackEntry::Kind::GenericIterator: {
        TryGetResult read
            = Object::try_from(entry.iterator)->try_get(m_agent, property_key_from_str(m_agent.heap, "return"), 0);
        if (read.code == TryGetResult::Code::Unset) {
            return false;
        }
        if (read.code == TryGetResult::Code::Value) {
            return !read.payload.is_undefined() && !read.payload.is_null();
        }
        return true;
    }
    case IteratorStackEntry::Kind::ArrayValues:
        return array_iterator_may_return();
    default:
        return false;
    }
}

// IteratorStackEntry::materialise_array_iterator: the `ArrayValues` entry becomes a
// `GenericIterator` over a new array iterator at the entry's position, whose "next" is the
// intrinsic one the walk stood for (a "next" replaced meanwhile is not seen, as for any iterator
// whose "next" was read when it was obtained). Runs with the `Vm` parked.
JsResult<void> FrameRunner::materialise_array_iterator(IteratorStackEntry& entry)
{
    Value iterator = OZMIN_TRY(create_array_iterator(m_agent, entry.iterator, ArrayIterationKind::Value));
    m_agent.heap.array_iterators[ArrayIteratorIndex::from_u32(iterator.index())].next_index = entry.position;
    entry.kind = IteratorStackEntry::Kind::GenericIterator;
    entry.iterator = iterator;
    entry.next_method = intrinsic_function(m_agent, IntrinsicFunction::ArrayIteratorPrototypeNext);
    entry.position = 0;
    return {};
}

// IteratorStackEntry::return_step and throw_step: the iterator's "return" or "throw" called
// with `argument` (empty for none); none when it has no such method. Runs with the `Vm` parked.
JsResult<std::optional<Value>> FrameRunner::call_iterator_method(
    IteratorStackEntry& entry, std::string_view name, Value argument)
{
    if (entry.kind == IteratorStackEntry::Kind::ArrayValues) {
        // %ArrayIteratorPrototype% has neither "return" nor "throw" of its own: the iterator object
        // the walk stands for is made only when a script may have given it one.
        if (name == "return" && !array_iterator_may_return()) {
            return std::optional<Value>();
        }
        OZMIN_TRY_VOID(materialise_array_iterator(entry));
    }
    if (entry.kind == IteratorStackEntry::Kind::AsyncFromSyncGenericIterator) {
        return async_from_sync_method(entry, name, argument);
    }
    if (entry.kind != IteratorStackEntry::Kind::GenericIterator
        && entry.kind != IteratorStackEntry::Kind::InvalidIterator) {
        return std::optional<Value>();
    }
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> rooted_argument(m_agent.scoped_roots, argument);
    Value method = OZMIN_TRY(get_named(m_agent, entry.iterator, name));
    if (method.is_undefined() || method.is_null()) {
        return std::optional<Value>();
    }
    if (!is_callable(m_agent.heap, method)) {
        return type_error(m_agent, vm::texts::not_a_function);
    }
    Value arguments[1] = { rooted_argument.get() };
    uint32_t count = rooted_argument.get().is_empty() ? 0 : 1;
    Value result = OZMIN_TRY(call_value(m_agent, method, entry.iterator, ArgumentsList(arguments, count)));
    return std::optional<Value>(result);
}

JsResult<void> FrameRunner::iteration_instruction(
    Opcode opcode, uint32_t word, size_t next, std::optional<size_t>& target)
{
    switch (opcode) {
    case Opcode::EnumerateObjectProperties: {
        Value object = OZMIN_TRY(to_object(m_agent, take_result()));
        IteratorStackEntry entry;
        entry.kind = IteratorStackEntry::Kind::ObjectProperties;
        entry.properties = std::make_unique<ObjectPropertiesRecord>();
        entry.properties->object = object;
        m_vm->iterator_stack.push_back(std::move(entry));
        return {};
    }
    case Opcode::GetIteratorSync: {
        Value value = take_result();
        if (value.tag() == ValueTag::Array && array_uses_original_iterator(m_agent, value)) {
            IteratorStackEntry entry;
            entry.kind = IteratorStackEntry::Kind::ArrayValues;
            entry.iterator = value;
            m_vm->iterator_stack.push_back(std::move(entry));
            return {};
        }
        RootScope scope(m_agent.scoped_roots);
        Rooted<Value> rooted(m_agent.scoped_roots, value);
        IteratorStackEntry entry = OZMIN_TRY(parked(next, [&] { return get_iterator_entry(rooted.get()); }));
        m_vm->iterator_stack.push_back(std::move(entry));
        return {};
    }
    case Opcode::GetIteratorAsync: {
        RootScope scope(m_agent.scoped_roots);
        Rooted<Value> rooted(m_agent.scoped_roots, take_result());
        IteratorStackEntry entry = OZMIN_TRY(parked(next, [&] { return get_async_iterator_entry(rooted.get()); }));
        m_vm->iterator_stack.push_back(std::move(entry));
        return {};
    }
    case Opcode::IteratorStepValue:
    case Opcode::IteratorStepValueOrUndefined: {
        IteratorStackEntry& entry = top_entry();
        auto value = OZMIN_TRY(parked(next, [&] { return step_entry(entry); }));
        if (value.has_value()) {
            m_vm->result = *value;
        } else if (opcode == Opcode::IteratorStepValue) {
            m_vm->result = Value();
            target = word;
            trace_jump("Iterator finished, jumping to ", word);
        } else {
            mark_exhausted(top_entry());
            m_vm->result = Value::undefined();
        }
        return {};
    }
    case Opcode::IteratorCallNextMethod: {
        Value argument = m_vm->result;
        m_vm->result = Value();
        IteratorStackEntry& entry = top_entry();
        RootScope scope(m_agent.scoped_roots);
        Rooted<Value> rooted_argument(m_agent.scoped_roots, argument);
        m_vm->result = OZMIN_TRY(parked(next, [&]() -> JsResult<Value> {
            if (entry.kind == IteratorStackEntry::Kind::GenericIterator) {
                Value arguments[1] = { rooted_argument.get() };
                uint32_t count = rooted_argument.get().is_empty() ? 0 : 1;
                return call_value(m_agent, entry.next_method, entry.iterator, ArgumentsList(arguments, count));
            }
            if (entry.kind == IteratorStackEntry::Kind::InvalidIterator) {
                return type_error(m_agent, vm::texts::not_a_function);
            }
            if (entry.kind == IteratorStackEntry::Kind::AsyncFromSyncGenericIterator) {
                // The async-from-sync iterator's next: a promise, rejected where the sync next fails.
                Rooted<Value> iterator(m_agent.scoped_roots, entry.iterator);
                JsResult<Value> result = Value();
                if (entry.next_method.is_empty()) {
                    // An array walked by index: the result object its values iterator would give.
                    entry.kind = IteratorStackEntry::Kind::ArrayValues;
                    auto value = step_entry(entry);
                    if (value.is_error()) {
                        result = value.error();
                    } else {
                        entry.kind = IteratorStackEntry::Kind::AsyncFromSyncGenericIterator;
                        result = value.value().has_value()
                            ? create_iterator_result_object(m_agent, *value.value(), false)
                            : create_iterator_result_object(m_agent, Value::undefined(), true);
                    }
                } else {
                    Value arguments[1] = { rooted_argument.get() };
                    uint32_t count = rooted_argument.get().is_empty() ? 0 : 1;
                    result = call_value(m_agent, entry.next_method, entry.iterator, ArgumentsList(arguments, count));
                }
                return m_agent.promise_operations->async_from_sync_continuation(
                    m_agent, std::move(result), iterator.get(), true);
            }
            // The walks without an iterator object (an array, an argument slice) answer the
            // result object their iterator's "next" would.
            auto value = OZMIN_TRY(step_entry(entry));
            if (!value.has_value()) {
                return create_iterator_result_object(m_agent, Value::undefined(), true);
            }
            return create_iterator_result_object(m_agent, *value, false);
        }));
        return {};
    }
    case Opcode::IteratorComplete:
    case Opcode::IteratorValue: {
        Value result = result_value();
        if (!result.is_object()) {
            return type_error(m_agent, texts::iterator_result_not_object);
        }
        RootScope scope(m_agent.scoped_roots);
        Rooted<Value> rooted(m_agent.scoped_roots, result);
        if (opcode == Opcode::IteratorComplete) {
            Value done = OZMIN_TRY(parked(next, [&] { return get_named(m_agent, rooted.get(), "done"); }));
            if (!to_boolean(m_agent, done)) {
                return {};
            }
            target = word;
            trace_jump("IteratorComplete returned true, jumping to ", word);
        }
        m_vm->result = OZMIN_TRY(parked(next, [&] { return get_named(m_agent, rooted.get(), "value"); }));
        return {};
    }
    case Opcode::IteratorThrow:
    case Opcode::IteratorReturn: {
        bool const throwing = opcode == Opcode::IteratorThrow;
        Value argument = throwing ? take_result() : result_value();
        IteratorStackEntry& entry = top_entry();
        RootScope scope(m_agent.scoped_roots);
        Rooted<Value> rooted(m_agent.scoped_roots, argument);
        auto answer = OZMIN_TRY(
            parked(next, [&] { return call_iterator_method(entry, throwing ? "throw" : "return", rooted.get()); }));
        if (answer.has_value()) {
            m_vm->result = *answer;
            return {};
        }
        target = word;
        trace_jump(
            throwing ? "No iterator throw method found, jumping to " : "No iterator return method found, jumping to ",
            word);
        return {};
    }
    case Opcode::IteratorRestIntoArray: {
        RootScope scope(m_agent.scoped_roots);
        // The array is made with the Vm parked: its registers may hold a reference to the target.
        Rooted<Value> array(m_agent.scoped_roots, Value());
        IteratorStackEntry& entry = top_entry();
        auto drained = parked(next, [&]() -> JsResult<void> {
            array.set(OZMIN_TRY(array_create(m_agent, 0, 0)));
            for (;;) {
                auto value = OZMIN_TRY(step_entry(entry));
                if (!value.has_value()) {
                    return {};
                }
                // NOTE: a fresh Array is plain, so each value goes straight into its storage.
                OZMIN_TRY_VOID(append_element(array.get(), *value));
            }
        });
        mark_exhausted(top_entry());
        OZMIN_TRY_VOID(drained);
        m_vm->result = array.get();
        return {};
    }
    case Opcode::IteratorClose:
    case Opcode::IteratorCloseWithError: {
        IteratorStackEntry& entry = top_entry();
        if (!may_have_return_method(entry)) {
            return {};
        }
        auto answer = parked(next, [&] { return call_iterator_method(entry, "return", Value()); });
        if (opcode == Opcode::IteratorCloseWithError) {
            // The error being propagated wins over anything the close gives.
            return {};
        }
        auto returned = OZMIN_TRY(answer);
        if (returned.has_value() && !returned->is_object()) {
            return type_error(m_agent, texts::iterator_return_not_object);
        }
        return {};
    }
    case Opcode::IteratorPop:
        top_entry();
        m_vm->iterator_stack.pop_back();
        return {};
    default:
        engine_stop(texts::plain_not_handled);
    }
}

}
