#include <string>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/array_objects/array_support.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_elements.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_length.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_set.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/environments.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/frame_state.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/this_binding.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/frame_runner.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/operators.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted_environment.h"
#include "ozmin-safe/ozmin_vm/heap/lookup_cache.h"
#include "ozmin-safe/ozmin_vm/heap/shapes.h"

namespace ozmin::vm::bytecode {

namespace {

// The base kind of a reference, without its strict bit.
uint8_t base_kind(Reference const& reference) { return uint8_t(reference.kind) & ~1; }

bool is_variable(Reference const& reference) { return base_kind(reference) == uint8_t(ReferenceKind::Variable); }

// OPTIMIZATION: ECMA-262 TypedArray [[Set]] with the typed array as receiver, for an integer
// key and a Number into a Number kind: the conversion runs no script, an invalid index writes
// nothing, and the store succeeds either way. False leaves BigInt kinds and other values to
// the general [[Set]].
bool store_typed_array_element(Heap& heap, Value base, int64_t index, Value value)
{
    ValueTag const kind = base.tag();
    if (!value.is_number() || kind == ValueTag::BigInt64Array || kind == ValueTag::BigUint64Array) {
        return false;
    }
    typed_array_write_element(heap, kind, TypedArrayIndex::from_u32(base.index()), index, value);
    return true;
}

bool is_expression(Reference const& reference)
{
    return base_kind(reference) == uint8_t(ReferenceKind::PropertyExpression)
        || base_kind(reference) == uint8_t(ReferenceKind::SuperExpression);
}

// OPTIMIZATION: an Integer index store into an Array without the general [[Set]]: a present
// element whose descriptor allows a plain write is overwritten in place (an own writable data
// property), and a store at the length is an append when no setter, proxy or refusal can meet
// it on the prototype chain and the append stays within its storage block (so the heap limit
// and the collection threshold see block growth as the general path does). False: nothing
// changed.
bool store_array_element_in_place(Agent& agent, Value base, int64_t index, Value value)
{
    ArrayIndex const array = ArrayIndex::from_u32(base.index());
    ElementsVector const elements = agent.heap.arrays.elements(array);
    uint64_t const at = uint64_t(index);
    if (at < elements.len) {
        return agent.heap.element_arrays.elements_vector_try_write_in_place(elements, uint32_t(at), value);
    }
    if (at != elements.len || at + 1 >= array_ops::max_array_length || array_ops::append_crosses_block(at, at + 1)
        || !array_ops::has_plain_prototype_chain(agent, array)) {
        return false;
    }
    return array_ops::push_in_place(agent.heap, array, value) || array_ops::push_plain(agent, array, value).has_value();
}

}

Value FrameRunner::identifier(uint16_t index)
{
    Value name = constant(index);
    if (!name.is_string()) [[unlikely]] {
        engine_stop(texts::identifier_not_string);
    }
    return name;
}

PropertyKey FrameRunner::key_constant(uint16_t index)
{
    Value value = constant(index);
    if (value.is_small_string()) {
        // OPTIMIZATION: a short name that does not start as an integer's text ("0" to "9" or
        // "-") is a string key as it stands, without the conversion's text walk.
        std::string_view const text = value.small_string_text();
        if (!text.empty() && text[0] != '-' && (text[0] < '0' || text[0] > '9')) {
            return PropertyKey::from_string_value(value);
        }
    }
    if (!(value.is_string() || value.is_symbol() || value.is_integer())) [[unlikely]] {
        engine_stop(texts::key_not_property_key);
    }
    auto key = property_key_from_primitive(m_agent.heap, value);
    if (!key.has_value()) [[unlikely]] {
        engine_stop(texts::key_not_property_key);
    }
    return *key;
}

Reference FrameRunner::take_reference()
{
    if (!m_vm->reference.has_value()) [[unlikely]] {
        engine_stop(texts::empty_reference);
    }
    Reference reference = *m_vm->reference;
    m_vm->reference.reset();
    return reference;
}

// ECMA-262 ResolveBinding ( name [ , env ] ) with GetIdentifierReference's walk outward
JsResult<Reference> FrameRunner::resolve_binding(Value name, size_t next)
{
    CodeState const& code = code_state();
    bool strict = code.strict;
    Environment env = code.lexical_environment;
    while (!env.is_none()) {
        auto found = OZMIN_TRY(try_has_binding(m_agent, env, name));
        if (!found.has_value()) {
            // A binding object whose [[HasProperty]] must run a proxy trap.
            RootScope scope(m_agent.scoped_roots);
            Rooted<Value> rooted_name(m_agent.scoped_roots, name);
            Rooted<Environment> rooted_env(m_agent.scoped_roots, env);
            found = OZMIN_TRY(parked(next, [&] { return has_binding(m_agent, env, rooted_name.get()); }));
            name = rooted_name.get();
            env = rooted_env.get();
        }
        if (*found) {
            return Reference::variable(env, name, strict);
        }
        env = outer_env(m_agent, env);
    }
    return Reference::unresolvable(name, strict);
}

JsResult<Value> FrameRunner::get_value(Reference const& reference, size_t next)
{
    // The reference waits on the reference stack, where the collector sees it in the parked
    // `Vm`; the stack's buffer moves with the `Vm`, so the address stays good.
    m_vm->reference_stack.push_back(reference);
    Reference const& kept = m_vm->reference_stack.back();
    GetOutcome outcome = try_get_value(m_agent, kept, kept.cache);
    JsResult<Value> value = Value::undefined();
    switch (outcome.code) {
    case GetOutcome::Code::Value:
        value = outcome.value;
        break;
    case GetOutcome::Code::Absent:
        break;
    case GetOutcome::Code::Thrown:
        value = Thrown { outcome.value };
        break;
    default: {
        m_vm->ip = next;
        VmParking parking(*m_vm);
        value = vm_get_value(m_agent, parking, kept, outcome);
        break;
    }
    }
    m_vm->reference_stack.pop_back();
    return value;
}

JsResult<void> FrameRunner::put_value(Reference const& reference, Value value, size_t next)
{
    m_vm->reference_stack.push_back(reference);
    Reference& kept = m_vm->reference_stack.back();
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> rooted_value(m_agent.scoped_roots, value);
    PutOutcome outcome = try_put_value(m_agent, kept, rooted_value.get(), kept.cache);
    JsResult<void> done {};
    switch (outcome.code) {
    case PutOutcome::Code::Done:
    case PutOutcome::Code::Refused:
        break;
    case PutOutcome::Code::Thrown:
        done = Thrown { outcome.value };
        break;
    default: {
        m_vm->ip = next;
        VmParking parking(*m_vm);
        done = vm_put_value(m_agent, parking, kept, outcome, rooted_value.get());
        break;
    }
    }
    m_vm->reference_stack.pop_back();
    return done;
}

JsResult<bool> FrameRunner::delete_property(Value base, PropertyKey key, size_t next)
{
    Object object = *Object::try_from(base);
    if (auto answer = object.try_delete(m_agent, key)) {
        return *answer;
    }
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> rooted_base(m_agent.scoped_roots, base);
    Rooted<PropertyKey> rooted_key(m_agent.scoped_roots, key);
    return parked(
        next, [&] { return Object::try_from(rooted_base.get())->internal_delete(m_agent, rooted_key.get()); });
}

// The delete operator (ECMA-262 13.5.1.2) on the current reference
JsResult<bool> FrameRunner::delete_reference(Reference const& reference, size_t next)
{
    Heap& heap = m_agent.heap;
    switch (ReferenceKind(base_kind(reference))) {
    case ReferenceKind::Unresolvable:
        return true;
    case ReferenceKind::Variable: {
        Environment env = reference.environment;
        switch (env.kind) {
        case EnvironmentKind::Declarative:
        case EnvironmentKind::Function: {
            DeclarativeEnvironmentIndex record = *own_declarative_record(m_agent, env);
            if (!declarative_environment::find_binding(m_agent, record, reference.name)) {
                return true;
            }
            return declarative_environment::delete_binding(m_agent, record, reference.name);
        }
        case EnvironmentKind::Global: {
            // ECMA-262 DeleteBinding ( N ) of a Global Environment Record
            DeclarativeEnvironmentIndex declarative = global_declarative_record(m_agent, env.as_global());
            if (declarative_environment::find_binding(m_agent, declarative, reference.name)) {
                return declarative_environment::delete_binding(m_agent, declarative, reference.name);
            }
            Value global_object
                = object_environment_binding_object(m_agent, global_object_record(m_agent, env.as_global()));
            PropertyKey key = property_key_from_value(heap, reference.name);
            RootScope scope(m_agent.scoped_roots);
            Rooted<Value> rooted_name(m_agent.scoped_roots, reference.name);
            Rooted<Value> rooted_global(m_agent.scoped_roots, global_object);
            Rooted<PropertyKey> rooted_key(m_agent.scoped_roots, key);
            TryOwnProperty own = Object::try_from(global_object)->try_get_own_property(m_agent, key);
            bool exists = own.code == TryOwnProperty::Code::Found;
            if (own.code == TryOwnProperty::Code::Proxy) {
                auto descriptor = OZMIN_TRY(parked(next, [&] {
                    return Object::try_from(rooted_global.get())->internal_get_own_property(m_agent, rooted_key.get());
                }));
                exists = descriptor.has_value();
            }
            if (!exists) {
                return true;
            }
            bool deleted = OZMIN_TRY(delete_property(rooted_global.get(), rooted_key.get(), next));
            if (deleted) {
                auto& record
                    = m_agent.heap.environments.globals.at(env.as_global(), vm::texts::invalid_environment_handle);
                record.var_names.erase(binding_name_key(rooted_name.get()));
            }
            return deleted;
        }
        case EnvironmentKind::Object: {
            Value binding_object = object_environment_binding_object(m_agent, env.as_object());
            PropertyKey key = property_key_from_value(heap, reference.name);
            return delete_property(binding_object, key, next);
        }
        default:
            // Module code is strict and never deletes an identifier.
            engine_stop(texts::module_identifier_delete);
        }
    }
    case ReferenceKind::Super:
    case ReferenceKind::SuperExpression:
        return m_agent.throw_exception_with_message(ExceptionType::ReferenceError, texts::invalid_super_delete);
    default:
        break;
    }
    // Property references: ToObject of the base, then the key, then [[Delete]].
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> object(m_agent.scoped_roots, OZMIN_TRY(to_object(m_agent, reference.base)));
    PropertyKey key = PropertyKey::integer(0);
    if (is_expression(reference)) {
        if (auto direct = property_key_from_primitive(heap, reference.name)) {
            key = *direct;
        } else {
            Rooted<Value> rooted_name(m_agent.scoped_roots, reference.name);
            KeyAndCarried converted
                = OZMIN_TRY(parked(next, [&] { return to_property_key(m_agent, rooted_name.get(), Value()); }));
            key = converted.key;
        }
    } else {
        key = reference.key();
    }
    bool deleted = OZMIN_TRY(delete_property(object.get(), key, next));
    if (!deleted && reference.is_strict()) {
        return m_agent.throw_exception_with_message(ExceptionType::TypeError, texts::cannot_delete_property);
    }
    return deleted;
}

// The separate variable environment of a function whose parameters have expressions
// (ECMA-262 FunctionDeclarationInstantiation, the step that makes varEnv).
void FrameRunner::initialize_variable_environment(uint16_t count, bool strict)
{
    CodeState& code = code_state();
    Environment var_env = new_declarative_environment(m_agent, code.lexical_environment);
    code_state().variable_environment = var_env;
    DeclarativeEnvironmentIndex record = *own_declarative_record(m_agent, var_env);
    for (uint16_t i = 0; i < count; ++i) {
        Value value = pop();
        Value name = pop();
        if (!name.is_string()) [[unlikely]] {
            engine_stop(texts::identifier_not_string);
        }
        if (declarative_environment::find_binding(m_agent, record, name)) [[unlikely]] {
            engine_stop(texts::binding_already_bound);
        }
        declarative_environment::add_binding(m_agent, record, name, Binding { 0, value, false, true, false });
    }
    code_state().lexical_environment = strict ? var_env : new_declarative_environment(m_agent, var_env);
}

bool FrameRunner::array_element_in_place(Value object, Value index, Value& out)
{
    if (object.tag() != ValueTag::Array || !index.is_integer() || index.inline_integer() < 0) {
        return false;
    }
    // OPTIMIZATION: as `computed_get_fast`, without the pushes.
    ArrayIndex const array = ArrayIndex::from_u32(object.index());
    ElementsVector const elements = m_agent.heap.arrays.elements(array);
    uint64_t const at = uint64_t(index.inline_integer());
    if (at >= elements.len || array_ops::has_element_descriptors(m_agent.heap, array)) {
        return false;
    }
    auto const values = m_agent.heap.element_arrays.elements_vector_get(elements);
    if (at >= values.size() || values[size_t(at)].is_empty()) {
        return false;
    }
    out = values[size_t(at)];
    return true;
}

JsResult<void> FrameRunner::slot_element_get(uint16_t base, uint16_t key, size_t next)
{
    Value const object = slot(base);
    Value const index = slot(key);
    if (array_element_in_place(object, index, m_vm->result)) {
        return {};
    }
    m_vm->stack.push_back(object);
    m_vm->result = index;
    return reference_instruction(Opcode::GetValueWithExpressionKey, 0, next);
}

JsResult<void> FrameRunner::slot_element_put(uint16_t base, uint16_t key, size_t next)
{
    Value const object = slot(base);
    Value const index = slot(key);
    if (object.tag() == ValueTag::Array && index.is_integer() && index.inline_integer() >= 0 && !m_vm->result.is_empty()
        && store_array_element_in_place(m_agent, object, index.inline_integer(), m_vm->result)) {
        m_vm->result = Value();
        return {};
    }
    m_vm->stack.push_back(object);
    m_vm->stack.push_back(index);
    return reference_instruction(Opcode::PutValueWithExpressionKey, 0, next);
}

JsResult<void> FrameRunner::slot_element_operator(size_t pc, Value element, size_t next)
{
    m_fast_sum = nullptr;
    uint16_t const word = read_u16(m_bytes + pc + 1);
    Value const left = slot(read_u16(m_bytes + pc + 3));
    uint16_t const base = read_u16(m_bytes + pc + 5);
    uint16_t const key = read_u16(m_bytes + pc + 7);
    if (element.is_empty() && array_element_in_place(slot(base), slot(key), element)) {
        uint8_t const number = operator_word_number(word);
        Value out;
        if (left.is_integer() && element.is_integer() && number < binary_operator_count
            && integer_binary_operator(number, left.inline_integer(), element.inline_integer(), out)) {
            slot(operator_word_slot(word)) = out;
            m_vm->result = Value();
            return {};
        }
    }
    m_vm->stack.push_back(left);
    if (element.is_empty()) {
        OZMIN_TRY_VOID(slot_element_get(base, key, next));
    } else {
        m_vm->result = element;
    }
    return fused_operator(Opcode::ApplyBinaryOperatorAndMove, word, next);
}

bool FrameRunner::computed_get_fast()
{
    Value key_value = m_vm->result;
    if (!m_vm->stack.empty() && key_value.is_integer() && m_vm->stack.back().tag() == ValueTag::Array) {
        // OPTIMIZATION: a present element of an Array without element descriptors is an own
        // data property; holes and described elements take the general [[Get]].
        int64_t const index = key_value.inline_integer();
        ArrayIndex const array = ArrayIndex::from_u32(m_vm->stack.back().index());
        ElementsVector const elements = m_agent.heap.arrays.elements(array);
        if (index < 0 || uint64_t(index) >= elements.len || array_ops::has_element_descriptors(m_agent.heap, array)) {
            return false;
        }
        auto const values = m_agent.heap.element_arrays.elements_vector_get(elements);
        if (uint64_t(index) >= values.size() || values[size_t(index)].is_empty()) {
            return false;
        }
        m_vm->result = values[size_t(index)];
        m_vm->stack.pop_back();
        return true;
    }
    if (!m_vm->stack.empty() && key_value.is_integer() && is_typed_array_tag(m_vm->stack.back().tag())) {
        // OPTIMIZATION: ECMA-262 TypedArray [[Get]]: an integer key reads the element, or is
        // undefined past the length or on a detached buffer, and never reaches the prototype.
        Value const base = m_vm->stack.back();
        auto element = typed_array_read_element(
            m_agent.heap, base.tag(), TypedArrayIndex::from_u32(base.index()), key_value.inline_integer());
        m_vm->stack.pop_back();
        m_vm->result = element ? *element : Value::undefined();
        return true;
    }
    if (m_vm->stack.empty() || !key_value.is_string()) {
        return false;
    }
    Value base = m_vm->stack.back();
    if (base.tag() != ValueTag::Object) {
        return false;
    }
    Heap& heap = m_agent.heap;
    auto key = property_key_from_primitive(heap, key_value);
    if (!key) {
        return false;
    }
    auto object = OrdinaryObjectIndex::from_u32(base.index());
    auto const& shape = heap.shapes.shape(heap.objects[object].shape_word);
    auto offset = property_key_vector_find(heap, shape.keys, shape.len, *key);
    if (!offset) {
        return false;
    }
    auto read = ordinary_read_slot(heap, object, *offset);
    if (!read || read->is_accessor) {
        return false;
    }
    m_vm->stack.pop_back();
    m_vm->result = read->value;
    return true;
}

JsResult<void> FrameRunner::reference_instruction(Opcode opcode, uint16_t a, size_t next)
{
    switch (opcode) {
    case Opcode::ResolveBinding:
        m_vm->reference = OZMIN_TRY(resolve_binding(identifier(a), next));
        return {};
    case Opcode::GetValue: {
        Reference reference = take_reference();
        m_vm->result = OZMIN_TRY(get_value(reference, next));
        return {};
    }
    case Opcode::Typeof: {
        Reference reference = take_reference();
        Value value = Value::undefined();
        if (reference.kind != ReferenceKind::Unresolvable && reference.kind != ReferenceKind::UnresolvableStrict) {
            value = OZMIN_TRY(get_value(reference, next));
        }
        m_vm->result = type_of(m_agent, value);
        return {};
    }
    case Opcode::GetValueKeepReference: {
        if (!m_vm->reference.has_value()) [[unlikely]] {
            engine_stop(texts::empty_reference);
        }
        // A computed key converts once, before the read, and the kept reference holds the key.
        // Parking moves the reference register away with the `Vm`, so the conversion works on
        // a copy (it carries the base and this value across the call) that goes back after.
        if (is_expression(*m_vm->reference) && m_vm->reference->name.is_object()) {
            Reference converted = *m_vm->reference;
            m_vm->ip = next;
            {
                VmParking parking(*m_vm);
                OZMIN_TRY_VOID(vm_evaluate_property_access_with_expression_key(m_agent, parking, converted));
            }
            m_vm->reference = converted;
        }
        Reference reference = *m_vm->reference;
        m_vm->result = OZMIN_TRY(get_value(reference, next));
        return {};
    }
    case Opcode::PutValue: {
        Value value = take_result();
        Reference reference = take_reference();
        return put_value(reference, value, next);
    }
    case Opcode::CreateImmutableBinding: {
        auto created = create_immutable_binding(m_agent, code_state().lexical_environment, identifier(a));
        if (created.is_error()) [[unlikely]] {
            engine_stop(texts::binding_creation_failed);
        }
        return {};
    }
    case Opcode::SetVariableBinding: {
        // ECMA-262 B.3.2.1 and B.3.2.3: the evaluation of a block's function declaration in
        // sloppy code also writes the function to the binding of its name in the variable
        // environment, past the block's own binding of the name.
        RootScope scope(m_agent.scoped_roots);
        Rooted<Value> value(m_agent.scoped_roots, take_result());
        Rooted<Value> name(m_agent.scoped_roots, identifier(a));
        Environment env = code_state().variable_environment;
        return parked(next, [&] { return set_mutable_binding(m_agent, env, name.get(), value.get(), false); });
    }
    case Opcode::CreateMutableBinding: {
        Environment env = code_state().lexical_environment;
        Value name = identifier(a);
        if (env.kind == EnvironmentKind::Declarative) {
            DeclarativeEnvironmentIndex record = *own_declarative_record(m_agent, env);
            if (declarative_environment::find_binding(m_agent, record, name)) [[unlikely]] {
                engine_stop(texts::binding_already_bound);
            }
            declarative_environment::add_binding(m_agent, record, name, Binding { 0, Value(), false, true, false });
            return {};
        }
        RootScope scope(m_agent.scoped_roots);
        Rooted<Value> rooted_name(m_agent.scoped_roots, name);
        auto created = parked(next, [&] { return create_mutable_binding(m_agent, env, rooted_name.get(), false); });
        if (created.is_error()) [[unlikely]] {
            engine_stop(texts::binding_creation_failed);
        }
        return {};
    }
    case Opcode::InitializeReferencedBinding: {
        Reference reference = take_reference();
        Value value = take_result();
        if (!is_variable(reference)) [[unlikely]] {
            engine_stop(texts::not_variable_reference);
        }
        if (own_declarative_record(m_agent, reference.environment).has_value()) {
            return initialize_binding(m_agent, reference.environment, reference.name, value);
        }
        // NOTE: the object record of a global or object environment initializes through [[Set]],
        // which may reach a setter or a proxy trap; its error is thrown rather than stopping.
        RootScope scope(m_agent.scoped_roots);
        Rooted<Value> rooted_name(m_agent.scoped_roots, reference.name);
        Rooted<Value> rooted_value(m_agent.scoped_roots, value);
        return parked(next,
            [&] { return initialize_binding(m_agent, reference.environment, rooted_name.get(), rooted_value.get()); });
    }
    case Opcode::PushReference:
        m_vm->reference_stack.push_back(take_reference());
        return {};
    case Opcode::PopReference:
        if (m_vm->reference_stack.empty()) [[unlikely]] {
            engine_stop(texts::empty_reference_stack);
        }
        m_vm->reference = m_vm->reference_stack.back();
        m_vm->reference_stack.pop_back();
        return {};
    case Opcode::PushReferenceAndLoad: {
        m_vm->reference_stack.push_back(take_reference());
        m_vm->stack.push_back(take_result());
        return {};
    }
    case Opcode::DropReference:
        m_vm->reference.reset();
        return {};
    case Opcode::EvaluatePropertyAccessWithIdentifierKey: {
        PropertyKey key = key_constant(a);
        m_vm->reference = Reference::property(take_result(), key, code_state().strict);
        return {};
    }
    case Opcode::EvaluatePropertyAccessWithExpressionKey: {
        Value key = take_result();
        Value base = pop();
        m_vm->reference = Reference::property_expression(base, key, code_state().strict);
        return {};
    }
    case Opcode::GetValueWithExpressionKey: {
        if (computed_get_fast()) {
            return {};
        }
        Value key = take_result();
        Value base = pop();
        m_vm->result = OZMIN_TRY(get_value(Reference::property_expression(base, key, code_state().strict), next));
        return {};
    }
    case Opcode::GetValueWithIndexKey: {
        Value key = slot(a);
        Value base = result_value();
        m_vm->result = OZMIN_TRY(get_value(Reference::property_expression(base, key, code_state().strict), next));
        return {};
    }
    case Opcode::PutValueWithExpressionKey: {
        // The operands stay where the collector sees them until the fast store has answered.
        size_t const depth = m_vm->stack.size();
        if (depth >= 2 && m_vm->stack[depth - 2].tag() == ValueTag::Array && m_vm->stack[depth - 1].is_integer()
            && m_vm->stack[depth - 1].inline_integer() >= 0 && !m_vm->result.is_empty()
            && store_array_element_in_place(
                m_agent, m_vm->stack[depth - 2], m_vm->stack[depth - 1].inline_integer(), m_vm->result)) {
            m_vm->stack.resize(depth - 2);
            m_vm->result = Value();
            return {};
        }
        if (depth >= 2 && m_vm->stack[depth - 1].is_integer() && is_typed_array_tag(m_vm->stack[depth - 2].tag())
            && store_typed_array_element(
                m_agent.heap, m_vm->stack[depth - 2], m_vm->stack[depth - 1].inline_integer(), m_vm->result)) {
            m_vm->stack.resize(depth - 2);
            m_vm->result = Value();
            return {};
        }
        Value value = take_result();
        Value key = pop();
        Value base = pop();
        return put_value(Reference::property_expression(base, key, code_state().strict), value, next);
    }
    case Opcode::Delete: {
        Reference reference = take_reference();
        m_vm->result = Value::boolean(OZMIN_TRY(delete_reference(reference, next)));
        return {};
    }
    case Opcode::ResolveThisBinding:
        code_state();
        m_vm->result = OZMIN_TRY(resolve_this_binding(m_agent));
        return {};
    case Opcode::EnterDeclarativeEnvironment:
    case Opcode::EnterCatchEnvironment: {
        Environment outer = code_state().lexical_environment;
        Environment env;
        if (m_vm->result.is_heap_reference()) [[unlikely]] {
            // The result register can hold a value across the block's start (the completion
            // value of the statements before it, or a class name while its scope is entered):
            // rooted across the environment's allocation.
            RootScope scope(m_agent.scoped_roots);
            Rooted<Value> kept(m_agent.scoped_roots, m_vm->result);
            env = new_declarative_environment(m_agent, outer);
            m_vm->result = kept.get();
        } else {
            env = new_declarative_environment(m_agent, outer);
        }
        if (opcode == Opcode::EnterCatchEnvironment) {
            mark_catch_environment(m_agent, env);
        }
        code_state().lexical_environment = env;
        return {};
    }
    case Opcode::CreatePerIterationEnvironment: {
        // ECMA-262 CreatePerIterationEnvironment: the loop's environment holds exactly the
        // per-iteration bindings of its head, all initialized here, so the new environment is a
        // copy of the whole record over the same outer environment. Its bindings keep their
        // positions and hop counts: the loop's binding sites stay valid. The result register is
        // left empty, as copying binding by binding left it.
        Environment env = code_state().lexical_environment;
        if (env.kind != EnvironmentKind::Declarative) [[unlikely]] {
            engine_stop(texts::per_iteration_not_declarative);
        }
        m_vm->result = Value();
        code_state().lexical_environment = copy_declarative_environment(m_agent, env);
        return {};
    }
    case Opcode::EnterObjectEnvironment: {
        // The with statement: names in its body resolve against the object's properties first.
        Value object = take_result();
        if (!object.is_object()) [[unlikely]] {
            engine_stop(texts::literal_without_object);
        }
        Environment outer = code_state().lexical_environment;
        Environment env = new_object_environment(m_agent, object, true, outer);
        code_state().lexical_environment = env;
        return {};
    }
    case Opcode::ExitDeclarativeEnvironment: {
        Environment outer = outer_env(m_agent, code_state().lexical_environment);
        if (outer.is_none()) [[unlikely]] {
            engine_stop(texts::environment_without_outer);
        }
        code_state().lexical_environment = outer;
        return {};
    }
    case Opcode::ExitVariableEnvironment: {
        // A class's static-element environment gives back the variable environment it replaced.
        Environment variable = code_state().variable_environment;
        Environment outer;
        if (variable.kind == EnvironmentKind::Function) {
            outer
                = m_agent.heap.environments.functions.at(variable.as_function(), vm::texts::invalid_environment_handle)
                      .class_element_environment;
        }
        if (outer.is_none()) {
            outer = outer_env(m_agent, variable);
        }
        if (outer.is_none()) [[unlikely]] {
            engine_stop(texts::environment_without_outer);
        }
        code_state().variable_environment = outer;
        return {};
    }
    default:
        engine_stop(texts::plain_not_handled);
    }
}

}
