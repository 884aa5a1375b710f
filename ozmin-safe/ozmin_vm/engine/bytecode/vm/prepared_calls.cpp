// The prepared call of a script function from a built-in: the steps of `call`, [[Call]] and
// `Interpreter::execute` for a body that runs in its function's [[Environment]] itself, with
// one kept `Vm` and one kept frame loop for every call.
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/ecmascript_function_calls.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/frame_runner.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm_texts.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"

namespace ozmin::vm::bytecode {

namespace {

// OPTIMIZATION: ECMA-262 Call ( F, V, argumentsList ) of one plain function or arrow, again
// and again, without a fresh `Vm`, frame loop or argument copy per call.
class PreparedClosureCall final : public PreparedScriptCall {
public:
    PreparedClosureCall(Interpreter& interpreter, ExecutableIndex executable, uint16_t push_count)
        : m_interpreter(interpreter)
        , m_push_count(push_count)
        , m_executable(interpreter.agent().scoped_roots, executable)
        , m_runner(interpreter, m_vm, nullptr, executable)
    {
        m_vm.stack.reserve(32);
    }

    JsResult<Value> call(Value function, Value this_value, ArgumentsList arguments) override
    {
        Agent& agent = m_interpreter.agent();
        if (function.tag() != ValueTag::ECMAScriptFunction || m_running) [[unlikely]] {
            return vm::call(agent, function, this_value, arguments);
        }
        auto const index = ECMAScriptFunctionIndex::from_u32(function.index());
        auto const& record = agent.heap.ecmascript_functions[index];
        std::optional<Value> const kept_this = unconverted_context_this_value(record.this_mode, this_value);
        if (!kept_this) {
            // A primitive this of sloppy code goes through ToObject, which allocates.
            return vm::call(agent, function, this_value, arguments);
        }
        // `call`'s step of the budget, then [[Call]]'s depth check; nothing allocates up to
        // the frame's entry, so the arguments go onto the stack unrooted.
        OZMIN_TRY_VOID(agent.take_step());
        OZMIN_TRY_VOID(agent.check_call_depth());
        size_t const roots_at_entry = agent.scoped_roots.length();
        ExecutableIndex const executable = record.executable;
        push_script_function_context(agent, index, record.environment, record.this_mode, *kept_this);
        for (uint32_t i = 0; i < m_push_count; ++i) {
            m_vm.stack.push_back(i < arguments.size() ? arguments.get(i) : Value::undefined());
        }
        m_running = true;
        // The kept frame loop runs the body again from its first instruction; its state is
        // that of a finished frame, with no inline frame left.
        ExecutionResult result
            = executable == m_executable.get() ? m_runner.run() : m_interpreter.execute_frame(m_vm, executable);
        m_running = false;
        reset_vm(m_vm);
        agent.execution_context_stack.pop_back();
        agent.scoped_roots.truncate(roots_at_entry);
#if defined(OZMIN_VM_CHECK_ROOTING)
        HandleEpoch::advance();
        HandleEpoch::stamp(reinterpret_cast<uintptr_t>(&result.value));
#endif
        switch (result.kind) {
        case ExecutionResult::Kind::Return:
            return result.value;
        case ExecutionResult::Kind::Throw:
            return Thrown { result.value };
        case ExecutionResult::Kind::Await:
        case ExecutionResult::Kind::Yield:
            break;
        }
        // Generator and async bodies are never prepared.
        engine_stop(texts::unexpected_suspension);
    }

private:
    Interpreter& m_interpreter;
    uint16_t const m_push_count;
    // Whether a call runs: a body that reaches this same record again takes the ordinary way.
    bool m_running { false };
    Vm m_vm;
    Rooted<ExecutableIndex> m_executable;
    FrameRunner m_runner;
};

}

std::unique_ptr<PreparedScriptCall> Interpreter::prepare_script_call(Agent& agent, Value function)
{
    if (m_trace_execution || function.tag() != ValueTag::ECMAScriptFunction) {
        return nullptr;
    }
    auto const& record = agent.heap.ecmascript_functions[ECMAScriptFunctionIndex::from_u32(function.index())];
    // Plain functions and arrows: generator and async bodies suspend, class constructors throw.
    if (!runs_to_completion(record.function_kind) || record.constructor_status == ConstructorStatus::BaseClass
        || record.constructor_status == ConstructorStatus::DerivedClass) {
        return nullptr;
    }
    ExecutableRecord const& body = agent.heap.executables[record.executable];
    if (environment_mode(agent, record.executable) != EnvironmentMode::Closure
        || !body.argument_push_count.has_value()) {
        return nullptr;
    }
    return std::make_unique<PreparedClosureCall>(*this, record.executable, *body.argument_push_count);
}

}
