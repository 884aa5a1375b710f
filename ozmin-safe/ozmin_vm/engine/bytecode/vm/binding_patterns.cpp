#include <span>
#include <string>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/arguments_object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/own_property_keys.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/property_operation_wrappers.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/environments.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_slots.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/frame_runner.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

// The simple binding patterns, BindArguments, the arguments object and the rest object of an
// object pattern. A begin instruction's handler reads the pattern's element instructions after
// it itself and runs them against its own state; the frame loop then goes on after the
// pattern's last instruction.
namespace ozmin::vm::bytecode {

namespace {

bool is_variable_reference(Reference const& reference)
{
    return (uint8_t(reference.kind) & ~1) == uint8_t(ReferenceKind::Variable);
}

bool is_expression_reference(Reference const& reference)
{
    uint8_t const kind = uint8_t(reference.kind) & ~1;
    return kind == uint8_t(ReferenceKind::PropertyExpression) || kind == uint8_t(ReferenceKind::SuperExpression);
}

bool is_property_reference(Reference const& reference)
{
    uint8_t const kind = uint8_t(reference.kind) & ~1;
    return kind == uint8_t(ReferenceKind::Property) || kind == uint8_t(ReferenceKind::Super);
}

}

DecodedInstruction FrameRunner::next_pattern_instruction(size_t& ip)
{
    std::span<uint8_t const> code(m_bytes, m_code_length - code_padding);
    DecodedInstruction decoded;
    if (decode_instruction(code, uint32_t(ip), decoded) != DecodeStatus::Decoded
        || !instruction_fits(code, uint32_t(ip), decoded)) [[unlikely]] {
        engine_stop(texts::pattern_past_code);
    }
    if (m_trace) {
        m_interpreter.trace(std::string("Executing: ") + std::string(opcode_name(uint8_t(decoded.opcode))));
    }
    ip = decoded.next;
    return decoded;
}

// A property of the pattern's source: without collection when the object can answer so, else
// the full [[Get]] with the `Vm` parked.
JsResult<Value> FrameRunner::pattern_property(Value source, PropertyKey key, size_t next)
{
    TryGetResult read = Object::try_from(source)->try_get(m_agent, key, 0);
    if (read.code == TryGetResult::Code::Value) {
        return read.payload;
    }
    if (read.code == TryGetResult::Code::Unset) {
        return Value::undefined();
    }
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> rooted_source(m_agent.scoped_roots, source);
    Rooted<PropertyKey> rooted_key(m_agent.scoped_roots, key);
    return parked(next, [&] {
        return Object::try_from(rooted_source.get())->internal_get(m_agent, rooted_key.get(), rooted_source.get());
    });
}

// Binds `value` through a resolved reference: InitializeBinding of its environment, or PutValue.
JsResult<void> FrameRunner::pattern_bind_reference(
    Reference const& reference, Value value, bool initialize, size_t next)
{
    if (!initialize) {
        return put_value(reference, value, next);
    }
    if (!is_variable_reference(reference)) [[unlikely]] {
        engine_stop(texts::not_variable_reference);
    }
    if (own_declarative_record(m_agent, reference.environment).has_value()) {
        return initialize_binding(m_agent, reference.environment, reference.name, value);
    }
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> rooted_name(m_agent.scoped_roots, reference.name);
    Rooted<Value> rooted_value(m_agent.scoped_roots, value);
    return parked(next,
        [&] { return initialize_binding(m_agent, reference.environment, rooted_name.get(), rooted_value.get()); });
}

// Binds `value` to the identifier `name`, resolved after the value was taken.
JsResult<void> FrameRunner::pattern_bind_name(Value name, Value value, bool initialize, size_t next)
{
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> rooted_value(m_agent.scoped_roots, value);
    Reference reference = OZMIN_TRY(resolve_binding(name, next));
    return pattern_bind_reference(reference, rooted_value.get(), initialize, next);
}

// A new ordinary object with the enumerable own properties of `source` whose keys are not in
// `excluded` (ECMA-262 CopyDataProperties into a new object). Runs with the `Vm` parked.
JsResult<Value> FrameRunner::copy_to_new_object(Value source, RootedVector<PropertyKey> const& excluded, size_t next)
{
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> from(m_agent.scoped_roots, source);
    return parked(next, [&]() -> JsResult<Value> {
        // The keys the pattern took, as a set on the scoped collections: its keys stay roots
        // while getters and traps run.
        PropertyKeySet set;
        for (size_t j = 0; j < excluded.size(); ++j) {
            set.insert(excluded.get(j));
        }
        ScopedPropertyKeySet taken = scoped_collection_push_key_set(m_agent.scoped_collections, std::move(set));
        return enumerate_own_properties(m_agent, *Object::try_from(from.get()), taken);
    });
}

// ECMA-262 BindingInitialization of a simple object pattern over `source` (an object).
JsResult<void> FrameRunner::run_object_pattern(Value source, bool initialize, size_t& ip, size_t next)
{
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> rooted_source(m_agent.scoped_roots, source);
    RootedVector<PropertyKey> excluded(m_agent.scoped_roots);
    for (;;) {
        DecodedInstruction const instruction = next_pattern_instruction(ip);
        uint16_t const a = uint16_t(instruction.operand_word);
        uint16_t const b = uint16_t(instruction.operand_word >> 16);
        switch (instruction.opcode) {
        case Opcode::BindingPatternBind:
        case Opcode::BindingPatternBindNamed: {
            Value const name = identifier(a);
            excluded.push_back(instruction.opcode == Opcode::BindingPatternBind
                    ? property_key_from_value(m_agent.heap, name)
                    : key_constant(b));
            // The name is resolved before the property is read; the reference waits on the
            // reference stack meanwhile, where the collector sees it.
            Reference reference = OZMIN_TRY(resolve_binding(name, next));
            m_vm->reference_stack.push_back(reference);
            auto value = pattern_property(rooted_source.get(), excluded.get(excluded.size() - 1), next);
            reference = m_vm->reference_stack.back();
            m_vm->reference_stack.pop_back();
            OZMIN_TRY_VOID(pattern_bind_reference(reference, OZMIN_TRY(std::move(value)), initialize, next));
            break;
        }
        case Opcode::BindingPatternBindToIndex: {
            excluded.push_back(key_constant(b));
            Value value = OZMIN_TRY(pattern_property(rooted_source.get(), excluded.get(excluded.size() - 1), next));
            slot(a) = value;
            break;
        }
        case Opcode::BindingPatternGetValueNamed: {
            excluded.push_back(key_constant(a));
            Value value = OZMIN_TRY(pattern_property(rooted_source.get(), excluded.get(excluded.size() - 1), next));
            OZMIN_TRY_VOID(run_nested_pattern(value, initialize, ip, next));
            break;
        }
        case Opcode::BindingPatternBindRest: {
            Reference reference = OZMIN_TRY(resolve_binding(identifier(a), next));
            m_vm->reference_stack.push_back(reference);
            auto rest = copy_to_new_object(rooted_source.get(), excluded, next);
            reference = m_vm->reference_stack.back();
            m_vm->reference_stack.pop_back();
            return pattern_bind_reference(reference, OZMIN_TRY(std::move(rest)), initialize, next);
        }
        case Opcode::BindingPatternBindRestToIndex: {
            Value rest = OZMIN_TRY(copy_to_new_object(rooted_source.get(), excluded, next));
            slot(a) = rest;
            return {};
        }
        case Opcode::FinishBindingPattern:
            return {};
        case Opcode::Debug:
            break;
        default:
            engine_stop(texts::pattern_instruction_not_allowed);
        }
    }
}

// The next element of the array pattern's iterator, the top entry; undefined once done.
JsResult<Value> FrameRunner::pattern_next_element(bool& done, size_t next)
{
    if (done) {
        return Value::undefined();
    }
    IteratorStackEntry& entry = top_entry();
    if (entry.kind == IteratorStackEntry::Kind::ArrayValues) {
        Heap& heap = m_agent.heap;
        ElementsVector elements = heap.arrays.elements(ArrayIndex::from_u32(entry.iterator.index()));
        auto stored = heap.element_arrays.elements_vector_get(elements);
        if (entry.position < elements.len && entry.position < stored.size() && !stored[entry.position].is_empty()) {
            return stored[entry.position++];
        }
    }
    auto value = OZMIN_TRY(parked(next, [&] { return step_entry(entry); }));
    if (!value.has_value()) {
        // A done iterator is never stepped or closed again.
        done = true;
        mark_exhausted(top_entry());
        return Value::undefined();
    }
    return *value;
}

// The rest array of an array pattern: the remaining elements; the iterator is done after it.
JsResult<Value> FrameRunner::pattern_rest_array(bool& done, size_t next)
{
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> array(m_agent.scoped_roots, OZMIN_TRY(array_create(m_agent, 0, 0)));
    if (done) {
        return array.get();
    }
    done = true;
    IteratorStackEntry& entry = top_entry();
    auto drained = parked(next, [&]() -> JsResult<void> {
        for (;;) {
            auto value = OZMIN_TRY(step_entry(entry));
            if (!value.has_value()) {
                return {};
            }
            OZMIN_TRY_VOID(append_element(array.get(), *value));
        }
    });
    mark_exhausted(top_entry());
    OZMIN_TRY_VOID(drained);
    return array.get();
}

// Closes the array pattern's iterator when it is not done and may have a "return" method.
// `error_pending`: an error is on its way out, and it wins over whatever the close gives.
JsResult<void> FrameRunner::pattern_close(bool done, bool error_pending, size_t next)
{
    if (done || !may_have_return_method(top_entry())) {
        return {};
    }
    IteratorStackEntry& entry = top_entry();
    auto answer = parked(next, [&] { return call_iterator_method(entry, "return", Value()); });
    mark_exhausted(top_entry());
    if (error_pending) {
        return {};
    }
    auto returned = OZMIN_TRY(std::move(answer));
    if (returned.has_value() && !returned->is_object()) {
        return m_agent.throw_exception_with_message(ExceptionType::TypeError, texts::iterator_return_not_object);
    }
    return {};
}

// ECMA-262 IteratorBindingInitialization of a simple array pattern over the top iterator entry.
// An error of a binding, a slot write or a nested pattern leaves the entry as it is: the code
// around the pattern (or `run_nested_pattern`) closes it.
JsResult<void> FrameRunner::run_array_pattern(bool& done, bool initialize, size_t& ip, size_t next)
{
    for (;;) {
        DecodedInstruction const instruction = next_pattern_instruction(ip);
        uint16_t const a = uint16_t(instruction.operand_word);
        switch (instruction.opcode) {
        case Opcode::BindingPatternBind:
        case Opcode::BindingPatternBindToIndex:
        case Opcode::BindingPatternSkip:
        case Opcode::BindingPatternGetValue: {
            Value element = OZMIN_TRY(pattern_next_element(done, next));
            if (instruction.opcode == Opcode::BindingPatternBind) {
                OZMIN_TRY_VOID(pattern_bind_name(identifier(a), element, initialize, next));
            } else if (instruction.opcode == Opcode::BindingPatternBindToIndex) {
                slot(a) = element;
            } else if (instruction.opcode == Opcode::BindingPatternGetValue) {
                OZMIN_TRY_VOID(run_nested_pattern(element, initialize, ip, next));
            }
            break;
        }
        case Opcode::BindingPatternBindRest:
        case Opcode::BindingPatternBindRestToIndex:
        case Opcode::BindingPatternGetRestValue: {
            Value rest = OZMIN_TRY(pattern_rest_array(done, next));
            if (instruction.opcode == Opcode::BindingPatternBindRest) {
                return pattern_bind_name(identifier(a), rest, initialize, next);
            }
            if (instruction.opcode == Opcode::BindingPatternBindRestToIndex) {
                slot(a) = rest;
                return {};
            }
            return run_nested_pattern(rest, initialize, ip, next);
        }
        case Opcode::FinishBindingPattern:
            return pattern_close(done, false, next);
        case Opcode::Debug:
            break;
        default:
            engine_stop(texts::pattern_instruction_not_allowed);
        }
    }
}

// A nested pattern over `value`: its begin instruction comes next; its own operands are not
// read, the outermost pattern's binding mode holds.
JsResult<void> FrameRunner::run_nested_pattern(Value value, bool initialize, size_t& ip, size_t next)
{
    // Nested patterns run by native recursion; the compiler's nesting limit bounds them, and
    // the frame's stack check keeps a margin for them.
    DecodedInstruction const begin = next_pattern_instruction(ip);
    if (begin.opcode == Opcode::BeginSimpleObjectBindingPattern) {
        RootScope scope(m_agent.scoped_roots);
        Rooted<Value> rooted(m_agent.scoped_roots, value);
        Value source = OZMIN_TRY(to_object(m_agent, rooted.get()));
        return run_object_pattern(source, initialize, ip, next);
    }
    if (begin.opcode != Opcode::BeginSimpleArrayBindingPattern) [[unlikely]] {
        engine_stop(texts::pattern_instruction_not_allowed);
    }
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> rooted(m_agent.scoped_roots, value);
    IteratorStackEntry entry = OZMIN_TRY(parked(next, [&] { return get_iterator_entry(rooted.get()); }));
    m_vm->iterator_stack.push_back(std::move(entry));
    bool done = false;
    auto ran = run_array_pattern(done, initialize, ip, next);
    if (ran.is_error()) {
        // ECMA-262 IteratorClose with the error as the completion: an iterator that is not
        // done is closed before it goes, and the first error is the one that leaves.
        RootScope error_scope(m_agent.scoped_roots);
        Rooted<Value> thrown(m_agent.scoped_roots, ran.error().value);
        (void)pattern_close(done, true, next);
        m_vm->iterator_stack.pop_back();
        return Thrown { thrown.get() };
    }
    m_vm->iterator_stack.pop_back();
    return {};
}

// The cold binding instructions: the two begin instructions, which run their whole pattern
// and move `target` past it, and BindArguments, CreateUnmappedArgumentsObject and
// CopyDataPropertiesIntoObject.
JsResult<void> FrameRunner::pattern_instruction(
    Opcode opcode, uint16_t a, uint16_t b, size_t next, std::optional<size_t>& target)
{
    switch (opcode) {
    case Opcode::BeginSimpleObjectBindingPattern: {
        if (a > 1) [[unlikely]] {
            engine_stop(texts::pattern_instruction_not_allowed);
        }
        Value source = OZMIN_TRY(to_object(m_agent, take_result()));
        size_t ip = next;
        OZMIN_TRY_VOID(run_object_pattern(source, a == 1, ip, next));
        target = ip;
        return {};
    }
    case Opcode::BeginSimpleArrayBindingPattern: {
        if (b > 1) [[unlikely]] {
            engine_stop(texts::pattern_instruction_not_allowed);
        }
        top_entry();
        size_t ip = next;
        bool done = false;
        OZMIN_TRY_VOID(run_array_pattern(done, b == 1, ip, next));
        target = ip;
        return {};
    }
    case Opcode::BindArguments: {
        if (m_vm->iterator_stack.empty()
            || m_vm->iterator_stack.back().kind != IteratorStackEntry::Kind::SliceIterator) {
            return {};
        }
        IteratorStackEntry& entry = m_vm->iterator_stack.back();
        auto values = m_agent.scoped_collections.values_at(entry.row);
        for (uint32_t s = a; s < uint32_t(a) + b && entry.position < values.size(); ++s) {
            slot(s) = values[entry.position++];
        }
        return {};
    }
    case Opcode::CreateUnmappedArgumentsObject: {
        if (m_vm->iterator_stack.empty() || m_vm->iterator_stack.back().kind != IteratorStackEntry::Kind::SliceIterator)
            [[unlikely]] {
            engine_stop(texts::arguments_without_slice);
        }
        IteratorStackEntry const& entry = m_vm->iterator_stack.back();
        auto values = m_agent.scoped_collections.values_at(entry.row);
        std::span<Value const> unread = values.subspan(std::min<size_t>(entry.position, values.size()));
        ArgumentsIntrinsics intrinsics { intrinsic_function(m_agent, IntrinsicFunction::ArrayPrototypeValues),
            intrinsic_function(m_agent, IntrinsicFunction::ThrowTypeError) };
        m_vm->result = OZMIN_TRY(create_unmapped_arguments_object(
            m_agent, ArgumentsList(unread.data(), uint32_t(unread.size())), intrinsics));
        return {};
    }
    case Opcode::CopyDataPropertiesIntoObject: {
        Value source = take_result();
        if (!source.is_object() || m_vm->reference.has_value() || m_vm->reference_stack.size() < a) [[unlikely]] {
            engine_stop(texts::copy_rest_invariant);
        }
        RootScope scope(m_agent.scoped_roots);
        RootedVector<PropertyKey> excluded(m_agent.scoped_roots);
        for (uint16_t i = 0; i < a; ++i) {
            Reference reference = m_vm->reference_stack.back();
            if (is_expression_reference(reference) && !reference.name.is_object()) {
                // A computed key whose value is a primitive (a Symbol, a number) is kept
                // unconverted by the read; its conversion runs no script.
                OZMIN_TRY_VOID(evaluate_property_access_with_expression_key(m_agent, reference));
            }
            if (!is_property_reference(reference)) [[unlikely]] {
                engine_stop(texts::copy_rest_invariant);
            }
            excluded.push_back(reference.key());
            m_vm->reference_stack.pop_back();
        }
        m_vm->result = OZMIN_TRY(copy_to_new_object(source, excluded, next));
        return {};
    }
    default:
        engine_stop(texts::plain_not_handled);
    }
}

}
