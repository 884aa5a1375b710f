#pragma once

#include <cstdint>
#include <memory>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/completion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"
#include "ozmin-safe/ozmin_vm/heap/indexes.h"
#include "ozmin-safe/ozmin_vm/heap/records.h"

namespace ozmin::vm {

class Agent;

// How a compiled body wants its environment, as the compiler recorded it in the executable.
enum class EnvironmentMode : uint8_t {
    // A function environment of its own (PrepareForOrdinaryCall).
    FunctionEnvironment = 0,
    // Only a new declarative environment inside the function's [[Environment]].
    Declarative = 1,
    // The function's [[Environment]] itself.
    Closure = 2,
};

// How a suspended generator is continued: with a value sent by next, with a throw, or with a
// return completion.
enum class ResumeMode : uint8_t { Next, Throw, Return };

// What continuing a generator gives, besides a thrown value.
struct GeneratorStep {
    enum class Kind : uint8_t {
        // A plain yield: `value` is still to be wrapped into an iterator result.
        Yielded,
        // A delegating yield: `value` is the inner iterator's result, handed on unchanged.
        Delegated,
        // The body returned `value`; the generator is completed.
        Returned,
    };
    Kind kind { Kind::Returned };
    Value value;
};

// What continuing an async generator gives, besides a thrown value (which completes it).
struct AsyncGeneratorStep {
    enum class Kind : uint8_t {
        // The body waits on a promise; the generator is ExecutingAwait.
        Awaiting,
        // The body yielded `value`; the generator is SuspendedYield.
        Yielded,
        // The body returned `value`; its frame is gone.
        Returned,
    };
    Kind kind { Kind::Returned };
    Value value;
};

// A script function that a built-in calls many times over (a sort's comparator): made once,
// it keeps one frame state whose buffers every call reuses, so that a call allocates no frame
// and copies its arguments straight onto the callee's stack. Each call is ECMA-262 Call ( F,
// V, argumentsList ) of the function it was made for, which the caller keeps rooted and passes
// again (the collector may renumber it); one step of the budget, as `call` takes. Not
// reentrant: a nested built-in makes its own.
// What the maker of a prepared call reads of each call's return value: the value itself, or
// only the sign of its ToNumber (a sort's comparator: positive, negative, or zero for zero
// and NaN), which lets a Number result come back as the Integer -1, 0 or 1.
enum class PreparedResultUse : uint8_t { Value, NumberSign };

class PreparedScriptCall {
public:
    virtual ~PreparedScriptCall() = default;
    virtual JsResult<Value> call(Value function, Value this_value, ArgumentsList arguments) = 0;
};

// The interpreter as the object layer reaches it: the entry that runs a compiled executable
// in a fresh interpreter (`Vm::execute`), what the compiler recorded about an executable, and
// InitializeInstanceElements. The interpreter installs itself on the agent; engines without it
// never make a script function or a class constructor, which are the only callers.
class InterpreterEntry {
public:
    virtual ~InterpreterEntry() = default;
    // Vm::execute: runs `executable` in the running execution context with `arguments` and
    // gives the value it returns (undefined when it ends without a return) or the thrown value.
    virtual JsResult<Value> execute(Agent& agent, ExecutableIndex executable, ArgumentsList arguments) = 0;
    virtual EnvironmentMode environment_mode(Agent& agent, ExecutableIndex executable) = 0;
    // The field initializer that a class constructor's compiled body links (none: the class
    // has no instance fields, or the executable is no such body).
    virtual ExecutableIndex field_initializer_link(Agent&, ExecutableIndex) { return ExecutableIndex(); }
    // ECMA-262 InitializeInstanceElements ( O, constructor ) with the fields `field_initializer`
    // defines (none: the class has none).
    virtual JsResult<void> initialize_instance_elements(
        Agent& agent, Value object, Value constructor, ExecutableIndex field_initializer)
        = 0;
    // Continues the body of a generator suspended at its start or at a yield (the caller has
    // checked the state): marks it running, runs it and leaves it suspended at its next yield or
    // completed. A throw that ends the body completes it too.
    virtual JsResult<GeneratorStep> resume_generator(
        Agent& agent, GeneratorIndex generator, ResumeMode mode, Value value)
        = 0;
    // The await continuation: resumes the async body that `reaction` holds with the settled
    // value (`rejected`: as a throw at its await), then settles the body's promise with what it
    // returns or throws, or leaves it waiting at its next await.
    virtual void resume_await(Agent& agent, AwaitReactionIndex reaction, bool rejected, Value value) = 0;
    // ECMA-262 ExecuteModule ( capability ) of a module body with top-level await, in the
    // running (module) execution context: the body runs as an async body whose end settles
    // `promise` (a return fulfils it, a throw rejects it); an await leaves it suspended on an
    // await reaction that goes on in a later job. False for an entry that cannot run one.
    virtual bool execute_async_module(Agent&, ExecutableIndex, PromiseIndex) { return false; }
    // Continues an async generator suspended at its start, a yield or an await (the caller has
    // checked the state) up to its next await, yield, return or throw. An await leaves it
    // waiting on the awaited promise through the async generator's reaction.
    virtual JsResult<AsyncGeneratorStep> resume_async_generator(
        Agent& agent, AsyncGeneratorIndex generator, ResumeMode mode, Value value)
        = 0;
    // The prepared call of `function`, or none when it must take the ordinary way (no script
    // function, or one whose body suspends, needs an environment of its own or is a class
    // constructor).
    virtual std::unique_ptr<PreparedScriptCall> prepare_script_call(Agent&, Value, PreparedResultUse)
    {
        return nullptr;
    }
};

// [[Call]] and [[Construct]] of script functions, which need the environment layer above the
// object layer: the realm that makes an engine's first script context installs them.
class ScriptFunctionCalls {
public:
    virtual ~ScriptFunctionCalls() = default;
    virtual JsResult<Value> call(
        Agent& agent, ECMAScriptFunctionIndex function, Value this_argument, ArgumentsList arguments) const = 0;
    // `new_target` is a constructor; the result is an object.
    virtual JsResult<Value> construct(
        Agent& agent, ECMAScriptFunctionIndex function, ArgumentsList arguments, Value new_target) const = 0;
};

}
