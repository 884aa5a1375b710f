#include <algorithm>
#include <string>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fast_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/global_object/perform_eval.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ecmascript_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/composed_error.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/ecmascript_function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/environments.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/frame_state.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/this_binding.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/scoped_arguments.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/executable.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/listing.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/frame_runner.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/import_meta.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/inline_frames_inlines.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"

namespace ozmin::vm::bytecode {

namespace {

// The function environment of a function record, if `env` is one.
FunctionEnvironmentRecord* function_environment(Agent& agent, Environment env)
{
    if (env.kind != EnvironmentKind::Function) {
        return nullptr;
    }
    return &agent.heap.environments.functions.at(env.as_function(), vm::texts::invalid_environment_handle);
}

}

// The this value of a call through `reference` (ECMA-262 EvaluateCall): a property
// reference's GetThisValue, else the environment's WithBaseObject, which is the binding object
// of a `with` environment and undefined for every other environment.
Value call_this_value(Agent& agent, Reference const& reference)
{
    switch (ReferenceKind(uint8_t(reference.kind) & ~uint8_t(1))) {
    case ReferenceKind::Unresolvable:
        return Value::undefined();
    case ReferenceKind::Variable: {
        Environment env = reference.environment;
        if (env.kind != EnvironmentKind::Object) {
            return Value::undefined();
        }
        auto const& record = agent.heap.environments.objects.at(env.as_object(), vm::texts::invalid_environment_handle);
        return record.is_with_environment ? record.binding_object : Value::undefined();
    }
    default:
        return reference_this_value(agent, reference);
    }
}

std::vector<Value> FrameRunner::pop_arguments(uint16_t count)
{
    uint64_t n = count;
    if (count == spread_count) {
        Value counted = take_result();
        if (!counted.is_integer() || counted.inline_integer() < 0) [[unlikely]] {
            engine_stop(texts::argument_count_not_integer);
        }
        n = uint64_t(counted.inline_integer());
    }
    if (n > m_vm->stack.size()) [[unlikely]] {
        engine_stop(texts::pop_empty_stack);
    }
    std::vector<Value> arguments;
    if (n > 0) {
        arguments = take_argument_buffer();
        arguments.assign(m_vm->stack.end() - ptrdiff_t(n), m_vm->stack.end());
        m_vm->stack.resize(m_vm->stack.size() - n);
    }
    if (count == spread_count) {
        (void)pop();
    }
    return arguments;
}

namespace {

// The this value a fast entry gets from a reference: the base of a property reference with
// a name key, else none.
Value fast_call_this(Reference const* reference)
{
    if (reference == nullptr) {
        return Value::undefined();
    }
    ReferenceKind kind = reference->kind;
    if ((kind != ReferenceKind::Property && kind != ReferenceKind::PropertyStrict)
        || reference->key().tag() == PropertyKey::private_name_tag) {
        return Value::undefined();
    }
    return reference->base;
}

}

bool FrameRunner::try_fast_call(Opcode opcode, uint16_t count)
{
    size_t const n = count;
    size_t const size = m_vm->stack.size();
    bool const on_this = opcode == Opcode::EvaluateCallOnThis;
    // The step of the call is taken here only while it cannot reach the limit check, which
    // the generic path makes.
    if (m_fast_entries == nullptr || count == spread_count || size < n + 1 + (on_this ? 1 : 0)
        || m_agent.step_budget <= 1) {
        return false;
    }
    Value const callee = m_vm->stack[size - n - 1];
    if (callee.tag() != ValueTag::BuiltinFunction) {
        return false;
    }
    BuiltinFunctionHeapData const* function
        = &m_agent.heap.builtin_functions[BuiltinFunctionIndex::from_u32(callee.index())];
    uint8_t id = function->fast_id;
    if (id >= BuiltinFunctionHeapData::no_fast_id) {
        return false;
    }
    Value this_value = Value::undefined();
    if (fast_id_takes_this(id)) {
        if (on_this) {
            this_value = m_vm->stack[size - n - 2];
        } else if (opcode == Opcode::PopReferenceAndEvaluateCall) {
            if (!m_vm->reference_stack.empty()) {
                this_value = fast_call_this(&m_vm->reference_stack.back());
            }
        } else {
            this_value = fast_call_this(m_vm->reference ? &*m_vm->reference : nullptr);
        }
    }
    Value const* first = m_vm->stack.data() + (size - n);
    ArgumentsList arguments(first, uint32_t(n));
    if (id == fast_ids::function_prototype_call) {
        // Function.prototype.call of a built-in with a fast entry runs that entry, with the
        // first argument as its this value.
        if (this_value.tag() != ValueTag::BuiltinFunction) {
            return false;
        }
        function = &m_agent.heap.builtin_functions[BuiltinFunctionIndex::from_u32(this_value.index())];
        id = function->fast_id;
        if (id == fast_ids::function_prototype_call || id >= BuiltinFunctionHeapData::no_fast_id) {
            return false;
        }
        this_value = n > 0 ? first[0] : Value::undefined();
        arguments = n > 0 ? ArgumentsList(first + 1, uint32_t(n - 1)) : ArgumentsList();
    }
    // push appends only onto Arrays of its own realm's prototype; slice reads its realm's memo.
    if (fast_id_needs_own_realm(id) && function->realm != m_agent.running_realm_index()) {
        return false;
    }
    // The id's own entry, past the whole entry's dispatch on it.
    Value const value = m_fast_entries[id](m_agent, id, this_value, arguments);
    if (value.is_empty()) {
        return false;
    }
    m_agent.step_budget -= 1;
    m_vm->stack.resize(size - n - 1 - (on_this ? 1 : 0));
    if (opcode == Opcode::PopReferenceAndEvaluateCall && !m_vm->reference_stack.empty()) {
        m_vm->reference_stack.pop_back();
    }
    m_vm->reference.reset();
    m_vm->result = value;
    return true;
}

std::optional<JsResult<void>> FrameRunner::call_builtin_in_place(Opcode opcode, uint16_t count, size_t next)
{
    size_t const n = count;
    size_t const size = m_vm->stack.size();
    bool const on_this = opcode == Opcode::EvaluateCallOnThis;
    if (!m_interpreter.m_fast_calls || m_trace || count == spread_count || size < n + 1 + (on_this ? 1 : 0)) {
        return std::nullopt;
    }
    ValueTag const tag = m_vm->stack[size - n - 1].tag();
    if (tag != ValueTag::BuiltinFunction && tag != ValueTag::BuiltinConstructorFunction) {
        return std::nullopt;
    }
    size_t const kept = size - n - 1 - (on_this ? 1 : 0);
    auto begun = begin_call_in_place(opcode, size - n - 1, kept);
    if (!begun.has_value()) {
        return JsResult<void>(begun.error());
    }
    Value const this_value = begun.value();
    Value const callee = m_vm->stack[size - n - 1];
    // The callee, its this value and its arguments stay where they are on the parked stack,
    // whose buffer does not move and whose values the collector keeps current.
    ArgumentsList arguments(m_vm->stack.data() + (size - n), uint32_t(n));
    auto value = parked(next, [&] { return call_value(m_agent, callee, this_value, arguments); });
    m_vm->stack.resize(kept);
    if (!value.has_value()) {
        return JsResult<void>(value.error());
    }
    m_vm->result = value.value();
    return JsResult<void>();
}

// The text of a value in the not-a-constructor message: a Symbol's descriptive string, else
// ToString with the `Vm` parked, and the value's kind text when that throws.
Value FrameRunner::message_text(Value value, size_t next)
{
    if (value.is_symbol()) {
        return symbol_descriptive_string(m_agent, value);
    }
    if (value.is_string()) {
        return value;
    }
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> rooted(m_agent.scoped_roots, value);
    auto text = parked(next, [&] { return to_string(m_agent, rooted.get()); });
    if (text.has_value()) {
        return *text;
    }
    return object_kind_tag_string(m_agent, rooted.get());
}

Thrown FrameRunner::not_a_constructor(Value value, size_t next)
{
    Value text = message_text(value, next);
    return throw_composed_error(m_agent, ExceptionType::TypeError, texts::not_a_constructor, text);
}

// The generic call: the callee runs with the `Vm` parked, its arguments and this rooted.
JsResult<Value> FrameRunner::call_generic(Value callee, Value this_value, std::vector<Value>& arguments, size_t next)
{
    // Every call takes a step, so that unbounded recursion through any path meets the budget.
    OZMIN_TRY_VOID(m_agent.take_step());
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> rooted_callee(m_agent.scoped_roots, callee);
    Rooted<Value> rooted_this(m_agent.scoped_roots, this_value);
    auto value = with_scoped_arguments(m_agent, arguments, [&](ScopedArguments scoped) {
        return parked(next, [&] { return call_value(m_agent, rooted_callee.get(), rooted_this.get(), scoped.list()); });
    });
    recycle_arguments(std::move(arguments));
    return value;
}

// ECMA-262 [[Call]] of a script function, its body run in this loop: the caller goes on after
// the call instruction, the callee's context is pushed as the generic path pushes it, and the
// callee's part of the stacks starts with its arguments as `Interpreter::execute` gives them.
bool FrameRunner::can_construct_inline(Value constructor) const
{
    if (m_trace || constructor.tag() != ValueTag::ECMAScriptFunction) {
        return false;
    }
    auto const& function = m_agent.heap.ecmascript_functions[ECMAScriptFunctionIndex::from_u32(constructor.index())];
    if (function.constructor_status != ConstructorStatus::Ordinary
        && function.constructor_status != ConstructorStatus::BaseClass) {
        return false;
    }
    if (function.executable.is_none()) [[unlikely]] {
        return false;
    }
    // A body with a function environment of its own, or with instance fields to define first,
    // goes the generic way.
    ExecutableRecord const& body = m_agent.heap.executables[function.executable];
    return body.environment_requirement != 0 && body.field_initializer_link.is_none();
}

JsResult<void> FrameRunner::call_inline(
    Value callee, Value this_value, std::vector<Value>& arguments, size_t next, bool constructing)
{
    // Every call takes a step, so that unbounded recursion through any path meets the budget.
    OZMIN_TRY_VOID(m_agent.take_step());
    size_t const callee_root_mark = m_agent.scoped_roots.length();
    {
        RootScope scope(m_agent.scoped_roots);
        Rooted<ECMAScriptFunctionIndex> function(
            m_agent.scoped_roots, ECMAScriptFunctionIndex::from_u32(callee.index()));
        Rooted<Value> rooted_this(m_agent.scoped_roots, this_value);
        RootedVector<Value> values(m_agent.scoped_roots);
        values.reserve(arguments.size());
        for (Value value : arguments) {
            values.push_back(value);
        }
        recycle_arguments(std::move(arguments));
        if (constructing) {
            // ECMA-262 OrdinaryCreateFromConstructor with the constructor as new target: its
            // "prototype" is an own data property, so no script runs. The object waits on the
            // caller's stack, where the collector sees it, until the body returns.
            Value callee_value = Value::heap(ValueTag::ECMAScriptFunction, function.get().value());
            rooted_this.set(OZMIN_TRY(ordinary_object_from_constructor(m_agent, callee_value)));
            m_vm->stack.push_back(rooted_this.get());
        }
        // The callee's part of the value stack starts above everything the caller has there.
        size_t const height = m_vm->stack.height();
        InlineFrame& frame = push_inline_frame(next, height, height);
        auto entered = parked(next, [&] {
            return constructing ? enter_ecmascript_construct(m_agent, function.get(), rooted_this.get())
                                : enter_ecmascript_call(m_agent, function.get(), rooted_this.get());
        });
        if (!entered.has_value()) {
            drop_inline_frame();
            if (constructing) {
                m_vm->stack.pop_back();
            }
            return entered.error();
        }
        frame.constructing = constructing;
        frame.special = frame.special || constructing;
        frame.context = m_agent.execution_context_stack.size() - 1;
        ExecutableRecord const& body
            = m_agent.heap.executables[m_agent.heap.ecmascript_functions[function.get()].executable];
        if (body.argument_push_count.has_value()) {
            uint32_t const k = *body.argument_push_count;
            for (uint32_t i = 0; i < k; ++i) {
                m_vm->stack.push_back(i < values.size() ? values.get(i) : Value::undefined());
            }
        } else {
            frame.argument_row = m_agent.scoped_collections.push_values(values.to_vector());
            frame.special = true;
            m_vm->iterator_stack.push_back(IteratorStackEntry::slice(*frame.argument_row));
        }
    }
    m_root_mark = callee_root_mark;
    auto checked = enter_inline_frame(record());
    if (!checked.has_value()) {
        leave_inline_frame(caller_budget());
        return checked.error();
    }
    m_entered_inline = true;
    return {};
}

std::vector<Value> FrameRunner::take_argument_buffer()
{
    std::vector<Value> arguments;
    auto& pool = m_agent.argument_buffer_pool;
    if (!pool.empty()) {
        arguments = std::move(pool.back());
        pool.pop_back();
        arguments.clear();
    }
    return arguments;
}

void FrameRunner::recycle_arguments(std::vector<Value>&& arguments)
{
    size_t capacity = arguments.capacity();
    if (capacity >= 1 && capacity <= 64 && m_agent.argument_buffer_pool.size() < 16) {
        arguments.clear();
        m_agent.argument_buffer_pool.push_back(std::move(arguments));
    }
}

JsResult<Value> FrameRunner::construct_generic(
    Value constructor, Value new_target, std::vector<Value>& arguments, size_t next)
{
    OZMIN_TRY_VOID(m_agent.take_step());
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> rooted_constructor(m_agent.scoped_roots, constructor);
    Rooted<Value> rooted_new_target(m_agent.scoped_roots, new_target);
    return with_scoped_arguments(m_agent, arguments, [&](ScopedArguments scoped) {
        return parked(
            next, [&] { return construct(m_agent, rooted_constructor.get(), scoped.list(), rooted_new_target.get()); });
    });
}

// ECMA-262 GetSuperConstructor, after the check of SuperCall that a constructor's this
// environment is there: the [[GetPrototypeOf]] of the active function, which is ordinary.
JsResult<Value> FrameRunner::get_super_constructor()
{
    Environment env = get_this_environment(m_agent);
    FunctionEnvironmentRecord* record = function_environment(m_agent, env);
    if (record == nullptr || record->flag == 1 || !record->new_target.is_function()) {
        return m_agent.throw_exception_with_message(ExceptionType::SyntaxError, texts::new_target_unavailable);
    }
    auto prototype = Object::try_from(record->function_object)->try_get_prototype_of(m_agent);
    if (!prototype.has_value()) [[unlikely]] {
        engine_stop(texts::super_constructor_lookup);
    }
    return prototype->is_empty() ? Value::null() : *prototype;
}

// ECMA-262 SuperCall : super Arguments, with BindThisValue and the instance fields of the
// running constructor. The super constructor read before the arguments lies beneath them.
JsResult<Value> FrameRunner::super_call(uint16_t count, size_t next)
{
    std::vector<Value> arguments = pop_arguments(count);
    Value super_constructor = pop();
    Environment env = get_this_environment(m_agent);
    FunctionEnvironmentRecord* record = function_environment(m_agent, env);
    if (record == nullptr || record->flag == 1 || !record->new_target.is_function()) {
        recycle_arguments(std::move(arguments));
        return m_agent.throw_exception_with_message(ExceptionType::SyntaxError, texts::new_target_unavailable);
    }
    Value function = record->function_object;
    Value new_target = record->new_target;
    if (!super_constructor.is_function() || !is_constructor(m_agent, super_constructor)) {
        recycle_arguments(std::move(arguments));
        return not_a_constructor(super_constructor, next);
    }
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> rooted_function(m_agent.scoped_roots, function);
    Rooted<Value> object(
        m_agent.scoped_roots, OZMIN_TRY(construct_generic(super_constructor, new_target, arguments, next)));
    return finish_super_call(object.get(), rooted_function.get(), next);
}

JsResult<Value> FrameRunner::finish_super_call(Value object, Value function, size_t next)
{
    Environment env = get_this_environment(m_agent);
    if (env.kind != EnvironmentKind::Function) {
        return m_agent.throw_exception_with_message(ExceptionType::SyntaxError, texts::new_target_unavailable);
    }
    if (function.tag() != ValueTag::ECMAScriptFunction) [[unlikely]] {
        engine_stop(texts::super_constructor_lookup);
    }
    RootScope scope(m_agent.scoped_roots);
    Rooted<Value> rooted_object(m_agent.scoped_roots, object);
    Rooted<Value> rooted_function(m_agent.scoped_roots, function);
    OZMIN_TRY_VOID(bind_this_value(m_agent, env.as_function(), rooted_object.get()));
    ExecutableIndex executable
        = m_agent.heap.ecmascript_functions[ECMAScriptFunctionIndex::from_u32(rooted_function.get().index())]
              .executable;
    ExecutableIndex fields = m_agent.heap.executables[executable].field_initializer_link;
    if (fields.is_none()) {
        return rooted_object.get();
    }
    OZMIN_TRY_VOID(parked(next, [&] {
        return m_interpreter.initialize_instance_elements(m_agent, rooted_object.get(), rooted_function.get(), fields);
    }));
    return rooted_object.get();
}

namespace {

// The parameters of OrdinaryFunctionCreate that an arrow function's table entry gives.
[[gnu::always_inline]] inline void fill_arrow_parameters(
    OrdinaryFunctionParameters& parameters, CodeState const& code, ArrowFunctionRecord const& entry)
{
    parameters.executable = entry.executable;
    parameters.source_start = entry.source_start;
    parameters.source_end = entry.source_end;
    parameters.lexical_this = true;
    parameters.strict = entry.strict || code.strict;
    parameters.parameter_count = entry.expected_argument_count;
    parameters.function_kind = FunctionKind(entry.kind);
}

// The parameters of OrdinaryFunctionCreate for table entry `index` of the running executable
// `running`, in the running code state `code`: read again after anything that allocates.
[[gnu::always_inline]] inline OrdinaryFunctionParameters function_parameters(
    CodeState const& code, ExecutableRecord const& running, uint16_t index, bool arrow)
{
    OrdinaryFunctionParameters parameters;
    parameters.source_code = code.source_code;
    parameters.private_environment = code.private_environment;
    parameters.environment = code.lexical_environment;
    if (arrow) {
        if (index >= running.arrows.size()) [[unlikely]] {
            engine_stop(texts::function_outside_table);
        }
        fill_arrow_parameters(parameters, code, running.arrows[index]);
    } else {
        if (index >= running.functions.size()) [[unlikely]] {
            engine_stop(texts::function_outside_table);
        }
        FunctionExpressionRecord const& entry = running.functions[index];
        parameters.executable = entry.executable;
        parameters.source_start = entry.source_start;
        parameters.source_end = entry.source_end;
        parameters.strict = entry.strict || code.strict;
        parameters.parameter_count = entry.expected_argument_count;
        parameters.function_kind = FunctionKind(entry.kind);
    }
    if (parameters.executable.is_none()) [[unlikely]] {
        engine_stop(texts::function_without_code);
    }
    return parameters;
}

}

// The closures of arrow functions and function expressions (and the function objects of
// declarations): ECMA-262 InstantiateArrowFunctionExpression and
// InstantiateOrdinaryFunctionExpression, with the name from the table entry's name source.
JsResult<Value> FrameRunner::instantiate_function(uint16_t index, bool arrow, size_t next)
{
    if (arrow) {
        if (std::optional<Value> made = instantiate_arrow(index)) [[likely]] {
            return *made;
        }
    }
    ExecutableRecord const* running = &record();
    uint8_t name_source = 2;
    bool own_binding = false;
    std::string_view entry_name;
    if (arrow) {
        if (index >= running->arrows.size()) [[unlikely]] {
            engine_stop(texts::function_outside_table);
        }
        name_source = running->arrows[index].name_source;
    } else {
        if (index >= running->functions.size()) [[unlikely]] {
            engine_stop(texts::function_outside_table);
        }
        FunctionExpressionRecord const& entry = running->functions[index];
        name_source = entry.name_source;
        entry_name = entry.name;
        own_binding = entry.is_expression && !entry.name.empty() && name_source == 2;
    }
    if (own_binding) {
        return instantiate_function_by_key(index, arrow, next);
    }
    // OPTIMIZATION: a name that is a String at once (a binding's or property's name, or the
    // entry's own identifier; a String is the name whatever key it makes, as an integer key's
    // decimal text is that string again) is given as the function is made, in one step.
    Value name;
    if (name_source == 0) {
        if (!m_vm->result.is_string()) {
            return instantiate_function_by_key(index, arrow, next);
        }
        name = take_result();
    } else if (name_source == 1) {
        if (m_vm->stack.empty() || !m_vm->stack.back().is_string()) {
            return instantiate_function_by_key(index, arrow, next);
        }
        name = m_vm->stack.back();
    } else {
        // The entry's text is read before anything else allocates; the record is read again.
        name = m_agent.heap.string_from_str(entry_name);
        running = &record();
    }
    // Nothing allocates between reading the parameters and making the function, which reads
    // the name inside its allocation.
    OrdinaryFunctionParameters parameters = function_parameters(code_state(), *running, index, arrow);
    parameters.name = name;
    FunctionKind const kind = parameters.function_kind;
    if (kind != FunctionKind::Normal && kind != FunctionKind::Arrow) {
        parameters.function_prototype = function_prototype_of_kind(m_agent, kind);
    }
    ECMAScriptFunctionIndex const function = ordinary_function_create(m_agent, parameters);
    bool const generator = kind == FunctionKind::Generator || kind == FunctionKind::AsyncGenerator;
    if (kind != FunctionKind::Normal && !generator) {
        // Arrows and async functions get no "prototype": the function is complete.
        return Value::heap(ValueTag::ECMAScriptFunction, function.value());
    }
    RootScope scope(m_agent.scoped_roots);
    Rooted<ECMAScriptFunctionIndex> rooted(m_agent.scoped_roots, function);
    if (kind == FunctionKind::Normal) {
        make_constructor(m_agent, rooted.get());
    } else {
        default_function_prototype(m_agent, rooted.get(), kind == FunctionKind::AsyncGenerator);
    }
    return Value::heap(ValueTag::ECMAScriptFunction, rooted.get().value());
}

// OPTIMIZATION: an arrow function whose name is a String at once, made from the entry in the
// running code's tables without reaching its executable's record: an arrow gets no "prototype",
// so it is complete when made. Nothing allocates between reading the entry and the code state
// and making the function (the entry lies in the tables' block, which does not move).
std::optional<Value> FrameRunner::instantiate_arrow(uint16_t index)
{
    std::span<ArrowFunctionRecord const> const arrows = m_tables->arrows;
    if (index >= arrows.size()) [[unlikely]] {
        return std::nullopt;
    }
    ArrowFunctionRecord const& entry = arrows[index];
    FunctionKind const kind = FunctionKind(entry.kind);
    if ((kind != FunctionKind::Arrow && kind != FunctionKind::AsyncArrow) || entry.executable.is_none()) [[unlikely]] {
        return std::nullopt;
    }
    Value name;
    if (entry.name_source == 0) {
        if (!m_vm->result.is_string()) {
            return std::nullopt;
        }
        name = take_result();
    } else if (entry.name_source == 1) {
        if (m_vm->stack.empty() || !m_vm->stack.back().is_string()) {
            return std::nullopt;
        }
        name = m_vm->stack.back();
    } else {
        // An arrow's entry has no identifier of its own: the empty String.
        name = m_agent.heap.string_from_str(std::string_view());
    }
    CodeState const& code = code_state();
    OrdinaryFunctionParameters parameters;
    parameters.source_code = code.source_code;
    parameters.private_environment = code.private_environment;
    parameters.environment = code.lexical_environment;
    fill_arrow_parameters(parameters, code, entry);
    parameters.name = name;
    if (kind == FunctionKind::AsyncArrow) {
        parameters.function_prototype = function_prototype_of_kind(m_agent, kind);
    }
    ECMAScriptFunctionIndex const function = ordinary_function_create(m_agent, parameters);
    return Value::heap(ValueTag::ECMAScriptFunction, function.value());
}

// The general road: a name made from a key that is not a String (a Symbol, a number; its
// conversion may run script), or a named function expression's own binding.
JsResult<Value> FrameRunner::instantiate_function_by_key(uint16_t index, bool arrow, size_t next)
{
    OrdinaryFunctionParameters parameters = function_parameters(code_state(), record(), index, arrow);
    std::string name;
    uint8_t name_source = 2;
    bool own_binding = false;
    if (arrow) {
        name_source = record().arrows[index].name_source;
    } else {
        FunctionExpressionRecord const& entry = record().functions[index];
        name_source = entry.name_source;
        name = entry.name;
        own_binding = entry.is_expression && !name.empty() && name_source == 2;
    }
    RootScope scope(m_agent.scoped_roots);
    // The name from a value: the result register's (taken) or the key on top of the stack.
    bool const named_by_value = name_source == 0 || name_source == 1;
    Value named;
    if (named_by_value) {
        named = name_source == 0 ? take_result() : Value();
        if (name_source == 1) {
            if (m_vm->stack.empty()) [[unlikely]] {
                engine_stop(texts::get_empty_stack);
            }
            named = m_vm->stack.back();
        }
    }
    // Rooted with its value at once: nothing has allocated since it was read.
    Rooted<Value> string_name(m_agent.scoped_roots, named.is_string() ? named : Value());
    std::optional<Rooted<PropertyKey>> key;
    if (named_by_value) {
        if (!named.is_string()) {
            key.emplace(m_agent.scoped_roots, OZMIN_TRY(literal_key(named, next)));
        }
    } else {
        key.emplace(m_agent.scoped_roots, property_key_from_str(m_agent.heap, name));
    }
    // A named function expression sees its own name in an environment of its own.
    Environment function_environment;
    // Rooted only when there is one: an arrow or an anonymous function takes no root for it.
    std::optional<Rooted<Value>> binding_name;
    if (own_binding) {
        binding_name.emplace(m_agent.scoped_roots, m_agent.heap.string_from_str(name));
        function_environment = new_declarative_environment(m_agent, code_state().lexical_environment);
        auto created
            = create_immutable_binding(m_agent, function_environment, binding_name->get(), ImmutableStrictness::Sloppy);
        if (created.is_error()) [[unlikely]] {
            engine_stop(texts::binding_creation_failed);
        }
    }
    // Read again after the allocations above, which may move records (a String name value
    // made none): the table entry's executable is an edge of the running executable, which
    // the collector keeps current.
    parameters = function_parameters(code_state(), record(), index, arrow);
    if (own_binding) {
        parameters.environment = function_environment;
    }
    parameters.function_prototype = function_prototype_of_kind(m_agent, parameters.function_kind);
    Rooted<ECMAScriptFunctionIndex> rooted(m_agent.scoped_roots, ordinary_function_create(m_agent, parameters));
    if (key.has_value()) {
        set_function_name(m_agent, rooted.get(), key->get(), FunctionNamePrefix::None);
    } else {
        set_function_name_string(m_agent, rooted.get(), string_name.get());
    }
    FunctionKind const kind = parameters.function_kind;
    if (kind == FunctionKind::Normal) {
        make_constructor(m_agent, rooted.get());
    } else if (kind == FunctionKind::Generator || kind == FunctionKind::AsyncGenerator) {
        default_function_prototype(m_agent, rooted.get(), kind == FunctionKind::AsyncGenerator);
    }
    Value function = Value::heap(ValueTag::ECMAScriptFunction, rooted.get().value());
    if (own_binding) {
        auto initialized = initialize_binding(m_agent, function_environment, binding_name->get(), function);
        if (initialized.is_error()) [[unlikely]] {
            engine_stop(texts::binding_creation_failed);
        }
    }
    return function;
}

JsResult<void> FrameRunner::call_instruction(Opcode opcode, uint16_t a, size_t next)
{
    switch (opcode) {
    case Opcode::EvaluateCall:
    case Opcode::PopReferenceAndEvaluateCall:
    case Opcode::EvaluateCallOnThis: {
        // The two built-in forms answer only for built-in callees: a script callee skips them.
        size_t const size = m_vm->stack.size();
        bool const script_callee
            = a != spread_count && size > a && m_vm->stack[size - a - 1].tag() == ValueTag::ECMAScriptFunction;
        if (!script_callee && try_fast_call(opcode, a)) {
            return {};
        }
        if (!script_callee) {
            if (auto called = call_builtin_in_place(opcode, a, next)) {
                return *called;
            }
        }
        JsResult<void> failure;
        if (InlineEntry const entry = call_inline_in_place(opcode, a, next, failure); entry != InlineEntry::NotInline) {
            m_entered_inline = entry == InlineEntry::Entered;
            return failure;
        }
        if (opcode == Opcode::PopReferenceAndEvaluateCall) {
            if (m_vm->reference_stack.empty()) [[unlikely]] {
                engine_stop(texts::empty_reference_stack);
            }
            m_vm->reference = m_vm->reference_stack.back();
            m_vm->reference_stack.pop_back();
        }
        Value this_value = Value::undefined();
        if (opcode != Opcode::EvaluateCallOnThis && m_vm->reference.has_value()) {
            Reference reference = take_reference();
            this_value = call_this_value(m_agent, reference);
        }
        std::vector<Value> arguments = pop_arguments(a);
        Value callee = pop();
        if (opcode == Opcode::EvaluateCallOnThis) {
            this_value = pop();
        }
        if (can_call_inline(callee)) {
            return call_inline(callee, this_value, arguments, next);
        }
        m_vm->result = OZMIN_TRY(call_generic(callee, this_value, arguments, next));
        return {};
    }
    case Opcode::EvaluateNew: {
        std::vector<Value> arguments = pop_arguments(a);
        Value constructor = pop();
        if (!constructor.is_object() || !is_constructor(m_agent, constructor)) {
            recycle_arguments(std::move(arguments));
            return not_a_constructor(constructor, next);
        }
        if (can_construct_inline(constructor)) {
            return call_inline(constructor, Value::undefined(), arguments, next, true);
        }
        m_vm->result = OZMIN_TRY(construct_generic(constructor, constructor, arguments, next));
        return {};
    }
    case Opcode::GetSuperConstructor:
        m_vm->result = OZMIN_TRY(get_super_constructor());
        return {};
    case Opcode::EvaluateSuper:
        m_vm->result = OZMIN_TRY(super_call(a, next));
        return {};
    case Opcode::DirectEvalCall: {
        // ECMA-262 EvaluateCall for a call of the name `eval`: a direct eval when the name
        // holds the running realm's %eval%, else an ordinary call.
        bool const strict = code_state().strict;
        RootScope scope(m_agent.scoped_roots);
        Value eval_name = m_agent.heap.string_from_str("eval");
        Reference reference = OZMIN_TRY(resolve_binding(eval_name, next));
        Rooted<Value> this_value(m_agent.scoped_roots, call_this_value(m_agent, reference));
        Value eval = OZMIN_TRY(get_value(reference, next));
        std::vector<Value> arguments = pop_arguments(a);
        if (eval != realm_eval_function(m_agent.heap, m_agent.running_realm_index())) {
            m_vm->result = OZMIN_TRY(call_generic(eval, this_value.get(), arguments, next));
            return {};
        }
        Rooted<Value> source(m_agent.scoped_roots, arguments.empty() ? Value::undefined() : arguments.front());
        recycle_arguments(std::move(arguments));
        OZMIN_TRY_VOID(m_agent.take_step());
        m_vm->result = OZMIN_TRY(parked(next, [&] { return perform_eval(m_agent, source.get(), true, strict); }));
        return {};
    }
    case Opcode::InstantiateArrowFunctionExpression:
        m_vm->result = OZMIN_TRY(instantiate_function(a, true, next));
        return {};
    case Opcode::InstantiateOrdinaryFunctionExpression:
        m_vm->result = OZMIN_TRY(instantiate_function(a, false, next));
        return {};
    case Opcode::GetNewTarget: {
        Environment env = get_this_environment(m_agent);
        FunctionEnvironmentRecord* record = function_environment(m_agent, env);
        if (record == nullptr) {
            return m_agent.throw_exception_with_message(ExceptionType::SyntaxError, texts::new_target_unavailable);
        }
        bool has_target = record->flag != 1 && record->new_target.is_object();
        m_vm->result = has_target ? record->new_target : Value::undefined();
        return {};
    }
    case Opcode::ImportMeta: {
        m_vm->result = OZMIN_TRY(parked(next, [&] { return import_meta_object(m_agent); }));
        return {};
    }
    case Opcode::ImportCall: {
        // The options are in the result register (undefined when the call gave none), the
        // specifier on the stack; every failure settles the promise, nothing throws here.
        RootScope scope(m_agent.scoped_roots);
        Rooted<Value> options(m_agent.scoped_roots, result_value());
        Rooted<Value> specifier(m_agent.scoped_roots, pop());
        m_vm->result = parked(next, [&] { return import_call(m_agent, specifier.get(), options.get()); });
        return {};
    }
    case Opcode::VerifyIsObject: {
        Value const& value = result_value();
        if (value.is_object()) {
            return {};
        }
        Value message = constant(a);
        if (!message.is_string()) [[unlikely]] {
            engine_stop(texts::identifier_not_string);
        }
        return m_agent.throw_exception(ExceptionType::TypeError, std::string(string_bytes(m_agent.heap, message)));
    }
    default:
        engine_stop(texts::plain_not_handled);
    }
}

ExecutionResult Interpreter::run_fresh_frame(ExecutableIndex executable, ArgumentsList arguments)
{
    Agent& agent = m_agent;
    RootScope scope(agent.scoped_roots);
    Rooted<ExecutableIndex> rooted(agent.scoped_roots, executable);
    ExecutableRecord const& record = agent.heap.executables[executable];
    Vm vm;
    vm.stack.reserve(32);
    std::optional<uint32_t> row;
    if (record.argument_push_count.has_value()) {
        uint32_t k = *record.argument_push_count;
        for (uint32_t i = 0; i < k; ++i) {
            vm.stack.push_back(i < arguments.size() ? arguments.get(i) : Value::undefined());
        }
    } else {
        std::vector<Value> values;
        values.reserve(arguments.size());
        for (uint32_t i = 0; i < arguments.size(); ++i) {
            values.push_back(arguments.get(i));
        }
        row = agent.scoped_collections.push_values(std::move(values));
        vm.iterator_stack.push_back(IteratorStackEntry::slice(*row));
    }
    if (m_trace_execution) {
        trace(list_executable_record(agent.heap, record));
    }
    ExecutionResult result = execute_frame(vm, rooted.get());
    if (row.has_value()) {
        (void)agent.scoped_collections.release_values(*row);
    }
    return result;
}

// Vm::execute
JsResult<Value> Interpreter::execute(Agent& agent, ExecutableIndex executable, ArgumentsList arguments)
{
    RootScope scope(agent.scoped_roots);
    Rooted<ExecutableIndex> rooted(agent.scoped_roots, executable);
    ExecutionResult result = run_fresh_frame(rooted.get(), arguments);
    if (result.kind != ExecutionResult::Kind::Yield && runs_async_body(rooted.get())) {
        return finish_async_call(rooted.get(), std::move(result));
    }
    switch (result.kind) {
    case ExecutionResult::Kind::Return:
        return result.value;
    case ExecutionResult::Kind::Throw:
        return Thrown { result.value };
    case ExecutionResult::Kind::Yield:
        // Only a generator body yields from its call: at the end of its prologue.
        return start_generator(rooted.get(), std::move(result));
    case ExecutionResult::Kind::Await:
        // Only an async body awaits; a module body with top-level await runs through
        // `execute_async_module`.
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::async_function_not_built);
    }
    engine_stop(texts::unexpected_suspension);
}

bool Interpreter::execute_async_module(Agent& agent, ExecutableIndex executable, PromiseIndex promise)
{
    RootScope scope(agent.scoped_roots);
    Rooted<ExecutableIndex> rooted(agent.scoped_roots, executable);
    Rooted<PromiseIndex> rooted_promise(agent.scoped_roots, promise);
    ExecutionResult result = run_fresh_frame(rooted.get(), ArgumentsList(nullptr, 0));
    if (result.kind == ExecutionResult::Kind::Yield) [[unlikely]] {
        engine_stop(texts::unexpected_suspension);
    }
    settle_async_body(rooted.get(), std::move(result), rooted_promise.get());
    return true;
}

EnvironmentMode Interpreter::environment_mode(Agent& agent, ExecutableIndex executable)
{
    switch (agent.heap.executables[executable].environment_requirement) {
    case 1:
        return EnvironmentMode::Declarative;
    case 2:
        return EnvironmentMode::Closure;
    default:
        return EnvironmentMode::FunctionEnvironment;
    }
}

ExecutableIndex Interpreter::field_initializer_link(Agent& agent, ExecutableIndex executable)
{
    return agent.heap.executables[executable].field_initializer_link;
}

// ECMA-262 InitializeInstanceElements ( O, constructor ): the field initializer runs in a
// function environment whose this is the object, outside the constructor's own.
JsResult<void> Interpreter::initialize_instance_elements(
    Agent& agent, Value object, Value constructor, ExecutableIndex field_initializer)
{
    if (field_initializer.is_none()) {
        return {};
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_object(agent.scoped_roots, object);
    Rooted<Value> rooted_constructor(agent.scoped_roots, constructor);
    Rooted<ExecutableIndex> rooted_initializer(agent.scoped_roots, field_initializer);
    // The home object of super property access in the initializers is the class's prototype.
    Environment outer;
    Value home = Value::undefined();
    if (constructor.tag() == ValueTag::ECMAScriptFunction) {
        auto const& record = agent.heap.ecmascript_functions[ECMAScriptFunctionIndex::from_u32(constructor.index())];
        outer = record.environment;
        if (record.home_object.is_object()) {
            home = record.home_object;
        }
    } else if (constructor.tag() == ValueTag::BuiltinConstructorFunction) {
        auto const& record
            = agent.heap.builtin_constructor_functions[BuiltinConstructorFunctionIndex::from_u32(constructor.index())];
        outer = record.environment;
        auto prototype = ordinary_get_own_property(
            agent.heap, record.backing_object, property_key_from_str(agent.heap, "prototype"));
        if (prototype && prototype->value.is_object()) {
            home = prototype->value;
        }
    }
    Environment env
        = new_function_environment_with_this(agent, rooted_constructor.get(), home, rooted_object.get(), outer);
    // The context takes the function's code state, read after the environment's allocation.
    ExecutionContext context;
    context.code = CodeState {};
    context.code->lexical_environment = env;
    context.code->variable_environment = env;
    context.code->strict = true;
    context.function = rooted_constructor.get();
    context.realm = agent.running_realm_index();
    Value function = rooted_constructor.get();
    if (function.tag() == ValueTag::ECMAScriptFunction) {
        auto const& record = agent.heap.ecmascript_functions[ECMAScriptFunctionIndex::from_u32(function.index())];
        context.script_or_module = record.script_or_module;
        context.code->source_code = record.source_code;
        context.code->private_environment = record.private_environment;
        context.realm = record.realm;
    } else if (function.tag() == ValueTag::BuiltinConstructorFunction) {
        auto const& record
            = agent.heap.builtin_constructor_functions[BuiltinConstructorFunctionIndex::from_u32(function.index())];
        context.code->source_code = record.source_code;
        context.code->private_environment = record.private_environment;
        context.realm = record.realm;
    }
    agent.execution_context_stack.push_back(context);
    auto result = execute(agent, rooted_initializer.get(), ArgumentsList(nullptr, 0));
    agent.execution_context_stack.pop_back();
    if (result.is_error()) {
        return result.error();
    }
    return {};
}

}
