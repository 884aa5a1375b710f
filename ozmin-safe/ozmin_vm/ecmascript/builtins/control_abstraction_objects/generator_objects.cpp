/*
 * Implements next, return and throw of synchronous generators. Each method checks the receiver,
 * then decides by the state in the generator's record: a running generator gives a TypeError, an
 * unstarted or completed one may be answered on the spot, and a suspended body is continued by
 * `run` through the agent's interpreter. `run` turns what the body gives into an iterator result,
 * while an exception from the body leaves as the method's own error.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/control_abstraction_objects/generator_objects.h"

#include "base/check.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/control_abstraction_objects/generator_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/iterator_result.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/property_operation_wrappers.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/interpreter_entry.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"

namespace ozmin::vm {

namespace {

// An argument that was not passed reads as undefined.
Value argument(ArgumentsList arguments, uint32_t index)
{
    return index < arguments.size() ? arguments.get(index) : Value::undefined();
}

// ECMA-262 GeneratorValidate ( generator, generatorBrand ) as far as the receiver goes: the
// state is read by each caller.
JsResult<GeneratorIndex> validate(Agent& agent, Value this_value)
{
    // The tag alone decides, so an object that merely inherits from the generator prototype is
    // refused with a TypeError.
    if (this_value.tag() != ValueTag::Generator) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::generator_expected);
    }
    return GeneratorIndex::from_u32(this_value.index());
}

GeneratorHeapData& record_of(Agent& agent, GeneratorIndex generator) { return agent.heap.generators[generator]; }

// A generator that has not started and is closed by return or throw never runs its body.
void complete_unstarted(Agent& agent, GeneratorIndex generator)
{
    // Dropping the frame and setting Completed go together: later calls see Completed and never
    // ask the interpreter for the missing frame.
    GeneratorHeapData& record = record_of(agent, generator);
    record.frame.reset();
    record.state = GeneratorState::Completed;
}

// Continues a suspended body and wraps what it gives into an iterator result; a delegating
// yield hands the inner result on unchanged.
JsResult<Value> run(Agent& agent, GeneratorIndex generator, ResumeMode mode, Value value)
{
    engine_check(agent.interpreter != nullptr, texts::generator_without_state);
    // An exception that the body doesn't catch returns from here at once, without an iterator
    // result.
    GeneratorStep step = OZMIN_TRY(agent.interpreter->resume_generator(agent, generator, mode, value));
    switch (step.kind) {
    case GeneratorStep::Kind::Delegated:
        // The inner iterator has already made a result object, so wrapping it again would nest one
        // result inside another.
        return step.value;
    case GeneratorStep::Kind::Yielded:
        return create_iterator_result_object(agent, step.value, false);
    case GeneratorStep::Kind::Returned:
        return create_iterator_result_object(agent, step.value, true);
    }
    BASE_UNREACHABLE();
}

}

// ECMA-262 %GeneratorPrototype%.next ( value ) with GeneratorResume.
JsResult<Value> generator_prototype_next(Agent& agent, Value this_value, ArgumentsList arguments)
{
    GeneratorIndex generator = OZMIN_TRY(validate(agent, this_value));
    // Executing is refused because the call comes from inside the running body, directly or
    // through code it called, and a body can't be entered twice.
    switch (record_of(agent, generator).state) {
    case GeneratorState::Executing:
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::generator_running);
    case GeneratorState::Completed:
        // Calling next after the end is no error: it gives undefined with done true each time, and
        // the argument is ignored.
        return create_iterator_result_object(agent, Value::undefined(), true);
    case GeneratorState::None:
        // A generator without a state is a fault of the engine and not of the script, so it stops
        // the engine instead of throwing something script could catch.
        engine_stop(texts::generator_without_state);
    case GeneratorState::SuspendedStart:
    case GeneratorState::SuspendedYield:
        break;
    }
    return run(agent, generator, ResumeMode::Next, argument(arguments, 0));
}

// ECMA-262 %GeneratorPrototype%.return ( value ) with GeneratorResumeAbrupt.
JsResult<Value> generator_prototype_return(Agent& agent, Value this_value, ArgumentsList arguments)
{
    GeneratorIndex generator = OZMIN_TRY(validate(agent, this_value));
    Value value = argument(arguments, 0);
    switch (record_of(agent, generator).state) {
    case GeneratorState::Executing:
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::generator_running);
    case GeneratorState::SuspendedStart:
        // The generator is closed before the result is made, so it stays closed even if making the
        // result fails. For example, `return(7)` on a fresh generator gives value 7 with done
        // true, and a following `next()` gives undefined with done true.
        complete_unstarted(agent, generator);
        return create_iterator_result_object(agent, value, true);
    case GeneratorState::Completed:
        return create_iterator_result_object(agent, value, true);
    case GeneratorState::None:
        engine_stop(texts::generator_without_state);
    case GeneratorState::SuspendedYield:
        break;
    }
    // The body is resumed so that its finally blocks run. One of them may yield, so the result can
    // still have done false, or may replace the value.
    return run(agent, generator, ResumeMode::Return, value);
}

// ECMA-262 %GeneratorPrototype%.throw ( exception ) with GeneratorResumeAbrupt.
JsResult<Value> generator_prototype_throw(Agent& agent, Value this_value, ArgumentsList arguments)
{
    GeneratorIndex generator = OZMIN_TRY(validate(agent, this_value));
    Value exception = argument(arguments, 0);
    switch (record_of(agent, generator).state) {
    case GeneratorState::Executing:
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::generator_running);
    case GeneratorState::SuspendedStart:
        complete_unstarted(agent, generator);
        // The caller's value is thrown as it is, whatever its type; no error object is made around
        // it.
        return Thrown { exception };
    case GeneratorState::Completed:
        return Thrown { exception };
    case GeneratorState::None:
        engine_stop(texts::generator_without_state);
    case GeneratorState::SuspendedYield:
        break;
    }
    // The body may catch the exception and go on to yield or return, in which case the method
    // gives an ordinary result and doesn't throw.
    return run(agent, generator, ResumeMode::Throw, exception);
}

std::span<BuiltinBinding const> generator_object_bindings()
{
    // Static storage keeps the table alive after the return, as the span only points to it.
    static constexpr BuiltinBinding bindings[] = {
        { "%GeneratorPrototype%", "next", generator_prototype_next },
        { "%GeneratorPrototype%", "return", generator_prototype_return },
        { "%GeneratorPrototype%", "throw", generator_prototype_throw },
    };
    return bindings;
}

}
