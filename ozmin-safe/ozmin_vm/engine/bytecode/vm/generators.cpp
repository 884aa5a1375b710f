// Generators in the interpreter: the object a generator function's call makes around its
// suspended frame, and the continuation of that frame with a value, a throw or a return.

#include <memory>
#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/promise_functions.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_prototypes.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/frame_runner.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm_texts.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"

namespace ozmin::vm::bytecode {

namespace {

// A generator's body while it is suspended: its stacks and `ip`, the execution context it runs
// in and its executable. While the body runs, the stacks are in its `Vm` and the context is on
// the agent's stack; the record keeps no frame then.
class SuspendedGenerator final : public GeneratorFrame {
public:
    // Holds the stacks and `ip` only between runs. `resume_frame` moves them out and leaves an
    // empty frame here, and its caller stores the stacks of the next suspension back.
    SuspendedFrame vm;
    // Empty while the body runs, because `resume_frame` has moved the context to the agent's
    // stack. The entry checks rely on this: a frame without a context is refused with an engine
    // stop instead of being run a second time.
    std::optional<ExecutionContext> execution_context;
    ExecutableIndex executable;

    // A collection reaches what a suspended body holds through this visit, so a new field that
    // holds a heap value or index has to be visited here too.
    void visit_edges(FrameEdges& edges) override
    {
        visit_frame_stack_edges(vm.stack, vm.reference_stack, vm.iterator_stack, vm.exception_handler_stack, edges);
        if (execution_context.has_value()) {
            visit_execution_context_edges(*execution_context, edges);
        }
        edges.executable(executable);
    }
};

// The bytes of a suspended frame's stacks.
uint64_t frame_bytes(GeneratorFrame const& frame)
{
    // The cast is unchecked and relies on the frame being a `SuspendedGenerator`. Capacities are
    // counted rather than sizes, since reserved slots take memory as well: a stack with room for 8
    // values that holds 3 counts as 8 * sizeof(Value).
    auto const& suspended = static_cast<SuspendedGenerator const&>(frame).vm;
    return suspended.stack.capacity() * sizeof(Value) + suspended.reference_stack.capacity() * sizeof(Reference)
        + suspended.iterator_stack.capacity() * sizeof(IteratorStackEntry)
        + suspended.exception_handler_stack.capacity() * sizeof(CatchBlock);
}

// Checks a record before its body may run. `dynamic_cast` gives null for a null pointer, so a
// record with no frame, a frame of another type and a frame whose context is out on the agent's
// stack all end in the same engine stop.
SuspendedGenerator& suspended_generator(GeneratorHeapData& record)
{
    auto* frame = dynamic_cast<SuspendedGenerator*>(record.frame.get());
    if (frame == nullptr || !frame->execution_context.has_value()) [[unlikely]] {
        engine_stop(texts::generator_without_context);
    }
    return *frame;
}

}

// Picks the intrinsic that a function object of this kind inherits from, taken from the realm
// running now. An empty `Value` means the kind has no prototype of its own here, so the caller
// must test for it before using the result as an object.
Value function_prototype_of_kind(Agent& agent, FunctionKind kind)
{
    switch (kind) {
    case FunctionKind::Async:
    case FunctionKind::AsyncArrow:
        return intrinsic_prototype_for(agent.running_realm_intrinsics(), ProtoIntrinsics::AsyncFunction);
    case FunctionKind::Generator:
        return intrinsic_prototype_for(agent.running_realm_intrinsics(), ProtoIntrinsics::GeneratorFunction);
    case FunctionKind::AsyncGenerator:
        return intrinsic_prototype_for(agent.running_realm_intrinsics(), ProtoIntrinsics::AsyncGeneratorFunction);
    case FunctionKind::Normal:
    case FunctionKind::Reserved:
    case FunctionKind::Arrow:
        break;
    }
    return Value();
}

// EvaluateGeneratorBody after FunctionDeclarationInstantiation: the body has run its prologue
// and stopped at the yield before its first statement. The generator takes that frame and the
// running (callee) context, and inherits from the function's "prototype" when it is an object
// (OrdinaryCreateFromConstructor with %GeneratorPrototype% as the fallback).
JsResult<Value> Interpreter::start_generator(ExecutableIndex executable, ExecutionResult&& started)
{
    Agent& agent = m_agent;
    auto& contexts = agent.execution_context_stack;
    // Both are used without further checks below: the last context names the function being
    // called, and `started.suspended` is dereferenced to take the prologue's stacks.
    if (contexts.empty() || started.suspended == nullptr) [[unlikely]] {
        engine_stop(texts::unexpected_suspension);
    }
    // The kind comes from the function record, which may be indexed only once the tag says the
    // value is an ECMAScript function. Another tag counts as `Normal` and so fails the check that
    // follows.
    Value function = contexts.back().function;
    FunctionKind const kind = function.tag() == ValueTag::ECMAScriptFunction
        ? agent.heap.ecmascript_functions[ECMAScriptFunctionIndex::from_u32(function.index())].function_kind
        : FunctionKind::Normal;
    if (kind != FunctionKind::Generator && kind != FunctionKind::AsyncGenerator) [[unlikely]] {
        engine_stop(texts::unexpected_suspension);
    }
    RootScope scope(agent.scoped_roots);
    // Rooted before the first allocation: the heap pushes and the property read below may collect,
    // and the function is needed again for its "prototype".
    Rooted<Value> rooted_function(agent.scoped_roots, function);
    auto frame = std::make_unique<SuspendedGenerator>();
    frame->vm = std::move(*started.suspended);
    // A copy, not a move: the call's own entry stays on the agent's stack and is not popped here,
    // while the generator keeps its own context for later resumptions.
    frame->execution_context = contexts.back();
    frame->executable = executable;
    // Async generators have their own record type and heap list, so they branch off before a
    // `GeneratorHeapData` is made. The function is read from its root, and ownership of the frame
    // passes on.
    if (kind == FunctionKind::AsyncGenerator) {
        return start_async_generator(rooted_function.get(), std::move(frame));
    }
    GeneratorHeapData record;
    record.state = GeneratorState::SuspendedStart;
    record.frame = std::move(frame);
    GeneratorIndex index = agent.heap.generators.push(std::move(record));
    // The record and the frame it owns count towards the heap's collection and its limit.
    agent.heap.charge(sizeof(GeneratorHeapData));
    // The frame was moved into the record above, so its size has to be read back through the heap
    // entry.
    agent.heap.add_external(sizeof(SuspendedGenerator) + frame_bytes(*agent.heap.generators[index].frame));
    Rooted<Value> generator(agent.scoped_roots, Value::heap(ValueTag::Generator, index.value()));
    // The fallback prototype is the function's realm's, which runs now, whoever reads it later.
    generator.set(keep_creating_realm_prototype(agent, generator.get()));
    PropertyKey prototype_key = property_key_from_str(agent.heap, "prototype");
    // Reading the property can fail. The error then goes to the caller, and the generator just
    // made is never returned.
    Value prototype = OZMIN_TRY(get(agent, *Object::try_from(rooted_function.get()), prototype_key));
    if (prototype.is_object()) {
        Value fallback = intrinsic_prototype_for(agent.running_realm_intrinsics(), ProtoIntrinsics::Generator);
        // The write is skipped when "prototype" is already the realm's default. A value that is
        // not an object, such as a function whose "prototype" was set to 5, also leaves the
        // default in place.
        if (prototype != fallback) {
            OZMIN_TRY_VOID(Object::try_from(generator.get())->internal_set_prototype_of(agent, prototype));
        }
    }
    return generator.get();
}

// Runs a suspended body with SuspendedVm::resume, resume_throw or resume_return in its own
// execution context, which goes back into the frame when the run ends; the caller stores the
// stacks of a new suspension.
ExecutionResult Interpreter::resume_frame(GeneratorFrame& suspended, ResumeMode mode, Value value)
{
    Agent& agent = m_agent;
    auto& frame = static_cast<SuspendedGenerator&>(suspended);
    if (!frame.execution_context.has_value()) [[unlikely]] {
        engine_stop(texts::generator_without_context);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_value(agent.scoped_roots, value);
    // While the body runs, the frame belongs to no heap record, so a collection does not visit its
    // `executable` field. This root keeps the index current, and it is written back to the frame
    // at the end.
    Rooted<ExecutableIndex> executable(agent.scoped_roots, frame.executable);
    Vm vm;
    vm.ip = frame.vm.ip;
    vm.stack = std::move(frame.vm.stack);
    vm.reference_stack = std::move(frame.vm.reference_stack);
    vm.iterator_stack = std::move(frame.vm.iterator_stack);
    vm.exception_handler_stack = std::move(frame.vm.exception_handler_stack);
    frame.vm = SuspendedFrame();
    // Moving out of an optional leaves it engaged, so the reset below is what marks the frame as
    // running. Without it, the `has_value` checks would accept a frame whose context has been
    // taken away.
    agent.execution_context_stack.push_back(std::move(*frame.execution_context));
    frame.execution_context.reset();

    ExecutionResult result;
    switch (mode) {
    case ResumeMode::Next:
        if (m_trace_execution) {
            trace("Resuming function with value");
            trace("");
        }
        // The value sent in arrives as the VM's result register, where the code after the
        // suspension point finds it as the outcome of its `yield` or `await`.
        vm.result = rooted_value.get();
        result = execute_frame(vm, executable.get());
        break;
    case ResumeMode::Throw:
        if (m_trace_execution) {
            trace("Resuming function with error");
            trace("");
        }
        // The handlers are looked up in `vm`, since the frame's own stacks were moved out above. A
        // terminating agent skips even an existing handler, so script code cannot catch the throw
        // and carry on.
        if (vm.exception_handler_stack.empty() || agent.termination != TerminationState::Running) {
            // No handler can take it: the body completes with the throw, running nothing.
            if (m_trace_execution) {
                trace("Exiting function with error");
                trace("");
            }
            // Nothing has run, but the break still leads to the common end of the function, which
            // takes the context pushed above off the agent's stack again.
            result = ExecutionResult { ExecutionResult::Kind::Throw, rooted_value.get(), false, nullptr };
            break;
        }
        vm.result = rooted_value.get();
        result = execute_frame_with_throw(vm, executable.get());
        break;
    case ResumeMode::Return: {
        if (m_trace_execution) {
            trace("Resuming function with return");
            trace("");
        }
        // Every suspension point is followed by a `Jump` over its return path.
        auto const& code = *agent.heap.executables[executable.get()].code;
        size_t at = vm.ip;
        // The padding is added to `at` instead of being subtracted from the size, because an
        // unsigned subtraction would wrap around for code shorter than the padding.
        if (at + code_padding >= code.size() || Opcode(code[at]) != Opcode::Jump) [[unlikely]] {
            engine_stop(texts::return_without_jump);
        }
        // Steps over the `Jump`, one opcode byte and a four-byte target, to the return path behind
        // it. With the `Jump` at 20, the return path starts at 25.
        at += 5;
        // A return path that is a bare `Return` would only hand the value back, so the result is
        // built without entering the VM. A longer path, for example one that first pops a catch
        // target, has to be executed.
        if (at + code_padding < code.size() && Opcode(code[at]) == Opcode::Return) {
            result = ExecutionResult { ExecutionResult::Kind::Return, rooted_value.get(), false, nullptr };
            break;
        }
        vm.ip = at;
        vm.result = rooted_value.get();
        result = execute_frame(vm, executable.get());
        break;
    }
    }

    // The body's context is expected on top again, however the run ended. It is moved back even
    // after a return or a throw; in those cases the callers drop the frame along with it.
    auto& contexts = agent.execution_context_stack;
    if (contexts.empty()) [[unlikely]] {
        engine_stop(texts::generator_without_context);
    }
    frame.execution_context = std::move(contexts.back());
    contexts.pop_back();
    frame.executable = executable.get();
    return result;
}

// Continues a suspended generator, in its own execution context.
JsResult<GeneratorStep> Interpreter::resume_generator(
    Agent& agent, GeneratorIndex generator, ResumeMode mode, Value value)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_generator(agent.scoped_roots, Value::heap(ValueTag::Generator, generator.value()));
    GeneratorHeapData& record = agent.heap.generators[generator];
    // Only a suspended generator may come here. One that is running or completed has to be dealt
    // with by the caller beforehand, since this check stops the engine instead of throwing a
    // script error.
    if (record.state != GeneratorState::SuspendedStart && record.state != GeneratorState::SuspendedYield) [[unlikely]] {
        engine_stop(texts::generator_without_context);
    }
    // Called for its checks alone. They have to come before the frame is taken and the state
    // changes.
    suspended_generator(record);
    // The frame leaves the record while the body runs: its values move into the `Vm`.
    std::unique_ptr<GeneratorFrame> owned = std::move(record.frame);
    // Set before the body runs, so that a body which reaches its own generator finds it
    // `Executing` and not suspended.
    record.state = GeneratorState::Executing;
    ExecutionResult result = resume_frame(*owned, mode, value);
    // Looked up again through the root: running the body can grow the generator list or renumber
    // its entries, so `record` and the index passed in may no longer be valid.
    GeneratorHeapData& resumed = agent.heap.generators[GeneratorIndex::from_u32(rooted_generator.get().index())];
    switch (result.kind) {
    case ExecutionResult::Kind::Yield: {
        // The same frame object serves every suspension of this generator. `resume_frame` has
        // already put the context and executable back, so only the new stacks are missing before
        // the record takes ownership again.
        static_cast<SuspendedGenerator&>(*owned).vm = std::move(*result.suspended);
        resumed.frame = std::move(owned);
        resumed.state = GeneratorState::SuspendedYield;
        // `yielded_value` decides what the caller is told: true gives `Yielded`, false gives
        // `Delegated`. The generator is suspended and resumable in both cases.
        return GeneratorStep { result.yielded_value ? GeneratorStep::Kind::Yielded : GeneratorStep::Kind::Delegated,
            result.value };
    }
    case ExecutionResult::Kind::Return:
        // The frame is not given back, so it is destroyed with `owned` on leaving, and the
        // completed record keeps a null frame.
        resumed.state = GeneratorState::Completed;
        return GeneratorStep { GeneratorStep::Kind::Returned, result.value };
    case ExecutionResult::Kind::Throw:
        resumed.state = GeneratorState::Completed;
        return Thrown { result.value };
    case ExecutionResult::Kind::Await:
        break;
    }
    engine_stop(texts::unexpected_suspension);
}

// The object an async generator function's call makes around the frame of its prologue,
// SuspendedStart, with the function's "prototype" when it is an object
// (OrdinaryCreateFromConstructor with %AsyncGeneratorPrototype% as the fallback).
JsResult<Value> Interpreter::start_async_generator(Value function, std::unique_ptr<GeneratorFrame> frame)
{
    Agent& agent = m_agent;
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_function(agent.scoped_roots, function);
    // Measured while the frame is still at hand; the move into the record below leaves this
    // pointer null.
    uint64_t const frame_size = sizeof(SuspendedGenerator) + frame_bytes(*frame);
    AsyncGeneratorHeapData record;
    record.state = AsyncGeneratorState::SuspendedStart;
    record.frame = std::move(frame);
    AsyncGeneratorIndex index = agent.heap.async_generators.push(std::move(record));
    agent.heap.charge(sizeof(AsyncGeneratorHeapData));
    agent.heap.add_external(frame_size);
    Rooted<Value> generator(agent.scoped_roots, Value::heap(ValueTag::AsyncGenerator, index.value()));
    // Done before "prototype" is read, so the object already has its realm's default when the
    // property turns out not to be an object.
    generator.set(keep_creating_realm_prototype(agent, generator.get()));
    PropertyKey prototype_key = property_key_from_str(agent.heap, "prototype");
    Value prototype = OZMIN_TRY(get(agent, *Object::try_from(rooted_function.get()), prototype_key));
    if (prototype.is_object()) {
        Value fallback = intrinsic_prototype_for(agent.running_realm_intrinsics(), ProtoIntrinsics::AsyncGenerator);
        if (prototype != fallback) {
            OZMIN_TRY_VOID(Object::try_from(generator.get())->internal_set_prototype_of(agent, prototype));
        }
    }
    return generator.get();
}

// Continues an async generator's body: a yield leaves it SuspendedYield, an await
// ExecutingAwait on the awaited promise, with its frame; a return or throw drops the frame.
JsResult<AsyncGeneratorStep> Interpreter::resume_async_generator(
    Agent& agent, AsyncGeneratorIndex generator, ResumeMode mode, Value value)
{
    RootScope scope(agent.scoped_roots);
    Rooted<AsyncGeneratorIndex> rooted_generator(agent.scoped_roots, generator);
    AsyncGeneratorHeapData& record = agent.heap.async_generators[generator];
    // `ExecutingAwait` is accepted next to the two suspended states because a body parked at an
    // await continues through this method as well. A null frame is refused here, and a missing
    // context is caught in `resume_frame`.
    if ((record.state != AsyncGeneratorState::SuspendedStart && record.state != AsyncGeneratorState::SuspendedYield
            && record.state != AsyncGeneratorState::ExecutingAwait)
        || record.frame == nullptr) [[unlikely]] {
        engine_stop(texts::generator_without_context);
    }
    std::unique_ptr<GeneratorFrame> owned = std::move(record.frame);
    record.state = AsyncGeneratorState::Executing;
    ExecutionResult result = resume_frame(*owned, mode, value);
    Rooted<Value> produced(agent.scoped_roots, result.value);
    AsyncGeneratorHeapData& resumed = agent.heap.async_generators[rooted_generator.get()];
    switch (result.kind) {
    case ExecutionResult::Kind::Yield:
        static_cast<SuspendedGenerator&>(*owned).vm = std::move(*result.suspended);
        resumed.frame = std::move(owned);
        resumed.state = AsyncGeneratorState::SuspendedYield;
        return AsyncGeneratorStep { AsyncGeneratorStep::Kind::Yielded, produced.get() };
    case ExecutionResult::Kind::Await:
        // The awaited value has to be a promise object by now, since its index is used directly as
        // a `PromiseIndex` below.
        if (produced.get().tag() != ValueTag::Promise) [[unlikely]] {
            engine_stop(texts::unexpected_suspension);
        }
        static_cast<SuspendedGenerator&>(*owned).vm = std::move(*result.suspended);
        resumed.frame = std::move(owned);
        // Frame and state are stored before the await is registered, so the continuation finds a
        // complete record. `resumed` is not used after that call, which may allocate.
        resumed.state = AsyncGeneratorState::ExecutingAwait;
        agent.promise_operations->perform_async_generator_await(
            agent, PromiseIndex::from_u32(produced.get().index()), rooted_generator.get());
        // The awaited promise is not passed on: the caller only learns that the body has no result
        // yet.
        return AsyncGeneratorStep { AsyncGeneratorStep::Kind::Awaiting, Value::undefined() };
    case ExecutionResult::Kind::Return:
        // Unlike `resume_generator`, no final state is set here or for a throw. The record stays
        // `Executing` without a frame, and resuming it again would stop the engine.
        return AsyncGeneratorStep { AsyncGeneratorStep::Kind::Returned, produced.get() };
    case ExecutionResult::Kind::Throw:
        return Thrown { produced.get() };
    }
    engine_stop(texts::unexpected_suspension);
}

// True only if the running context belongs to an async function or async arrow and `executable` is
// that function's own body. Other code run under the same context does not count, and neither does
// an async generator's body.
bool Interpreter::runs_async_body(ExecutableIndex executable)
{
    auto const& contexts = m_agent.execution_context_stack;
    if (contexts.empty()) {
        return false;
    }
    Value function = contexts.back().function;
    if (function.tag() != ValueTag::ECMAScriptFunction) {
        return false;
    }
    auto const& record = m_agent.heap.ecmascript_functions[ECMAScriptFunctionIndex::from_u32(function.index())];
    return (record.function_kind == FunctionKind::Async || record.function_kind == FunctionKind::AsyncArrow)
        && record.executable == executable;
}

// The call of an async function (ECMA-262 AsyncFunctionStart with AsyncBlockStart): the body
// has run up to its end or its first await.
Value Interpreter::finish_async_call(ExecutableIndex executable, ExecutionResult&& result)
{
    Agent& agent = m_agent;
    RootScope scope(agent.scoped_roots);
    Rooted<ExecutableIndex> rooted_executable(agent.scoped_roots, executable);
    // Creating the promise may collect, and `result.value` is not a root itself. The value is
    // therefore rooted across the call and written back afterwards.
    Rooted<Value> value(agent.scoped_roots, result.value);
    Rooted<PromiseIndex> promise(agent.scoped_roots, agent.promise_operations->create_promise(agent));
    result.value = value.get();
    settle_async_body(rooted_executable.get(), std::move(result), promise.get());
    // The caller gets this same promise whether the body has already finished or is parked at an
    // await. In the second case `resume_await` settles it later.
    return Value::heap(ValueTag::Promise, promise.get().value());
}

// Turns the outcome of a body's first run into the fate of its promise: a return resolves it, a
// throw rejects it, and an await parks the body in a new await record that holds the promise for
// later. A yield cannot come from an async function and stops the engine.
void Interpreter::settle_async_body(ExecutableIndex executable, ExecutionResult&& result, PromiseIndex promise)
{
    Agent& agent = m_agent;
    PromiseOperations const& promises = *agent.promise_operations;
    RootScope scope(agent.scoped_roots);
    Rooted<ExecutableIndex> rooted_executable(agent.scoped_roots, executable);
    Rooted<Value> value(agent.scoped_roots, result.value);
    Rooted<PromiseIndex> rooted_promise(agent.scoped_roots, promise);
    switch (result.kind) {
    case ExecutionResult::Kind::Return:
        (void)promises.resolve_function_call(agent, rooted_promise.get(), true, value.get());
        break;
    case ExecutionResult::Kind::Throw:
        promises.reject(agent, rooted_promise.get(), value.get());
        break;
    case ExecutionResult::Kind::Await: {
        auto& contexts = agent.execution_context_stack;
        if (contexts.empty() || result.suspended == nullptr || value.get().tag() != ValueTag::Promise) [[unlikely]] {
            engine_stop(texts::unexpected_suspension);
        }
        auto frame = std::make_unique<SuspendedGenerator>();
        frame->vm = std::move(*result.suspended);
        // Copied, as the entry on the agent's stack still belongs to the call in progress. The
        // realm is read from that entry just below for the same reason.
        frame->execution_context = contexts.back();
        frame->executable = rooted_executable.get();
        AwaitReactionRecord record;
        record.realm = contexts.back().realm;
        record.promise = rooted_promise.get();
        record.frame = std::move(frame);
        AwaitReactionIndex reaction = agent.heap.await_reactions.push(std::move(record));
        agent.heap.charge(sizeof(AwaitReactionRecord) + sizeof(SuspendedGenerator));
        // Comes last, because the reaction handed over must already own the frame and the promise
        // when the awaited promise settles.
        promises.perform_await(agent, PromiseIndex::from_u32(value.get().index()), reaction);
        break;
    }
    case ExecutionResult::Kind::Yield:
        engine_stop(texts::unexpected_suspension);
    }
}

// The await continuation: the body continues in its own execution context with the settled
// value, or with a throw at its await; a throw with no handler to take it (or while the agent
// terminates) rejects the body's promise without running anything.
void Interpreter::resume_await(Agent& agent, AwaitReactionIndex reaction, bool rejected, Value value)
{
    RootScope scope(agent.scoped_roots);
    Rooted<AwaitReactionIndex> rooted_reaction(agent.scoped_roots, reaction);
    AwaitReactionRecord& record = agent.heap.await_reactions[reaction];
    auto* suspended = dynamic_cast<SuspendedGenerator*>(record.frame.get());
    if (suspended == nullptr || !suspended->execution_context.has_value()) [[unlikely]] {
        engine_stop(texts::generator_without_context);
    }
    std::unique_ptr<GeneratorFrame> owned = std::move(record.frame);
    // Taken out of the record before the body runs, since `record` may be stale afterwards and
    // each way of finishing needs the promise.
    Rooted<PromiseIndex> promise(agent.scoped_roots, record.promise);
    // A rejected await becomes a throw at the suspension point, so a `try` around the `await` can
    // catch it. A fulfilled one continues with the value.
    ExecutionResult result = resume_frame(*owned, rejected ? ResumeMode::Throw : ResumeMode::Next, value);
    Rooted<Value> produced(agent.scoped_roots, result.value);
    PromiseOperations const& promises = *agent.promise_operations;
    switch (result.kind) {
    case ExecutionResult::Kind::Return:
        (void)promises.resolve_function_call(agent, promise.get(), true, produced.get());
        return;
    case ExecutionResult::Kind::Throw:
        // A promise that is already resolved is left as it is, and the thrown value is then
        // dropped.
        if (!promises.is_already_resolved(agent, promise.get())) {
            promises.reject(agent, promise.get(), produced.get());
        }
        return;
    case ExecutionResult::Kind::Await:
        if (result.suspended == nullptr || produced.get().tag() != ValueTag::Promise) [[unlikely]] {
            engine_stop(texts::unexpected_suspension);
        }
        static_cast<SuspendedGenerator&>(*owned).vm = std::move(*result.suspended);
        // The await record is reused: a body with three awaits allocates one in
        // `settle_async_body` and gets its frame put back here for the second and third. The index
        // comes from the root because the run may have moved the record.
        agent.heap.await_reactions[rooted_reaction.get()].frame = std::move(owned);
        promises.perform_await(agent, PromiseIndex::from_u32(produced.get().index()), rooted_reaction.get());
        return;
    case ExecutionResult::Kind::Yield:
        break;
    }
    engine_stop(vm::texts::unreachable);
}

}
