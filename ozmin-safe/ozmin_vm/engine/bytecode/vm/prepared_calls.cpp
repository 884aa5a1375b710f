// The prepared call of a script function from a built-in: the steps of `call`, [[Call]] and
// `Interpreter::execute` for a body that runs in its function's [[Environment]] itself, with
// one kept `Vm` and one kept frame loop for every call.
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/ecmascript_function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/frame_runner.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/operators.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm_texts.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"

namespace ozmin::vm::bytecode {

namespace {

// A body that is one arithmetic operator on two parameters and its return, `(a, b) => a - b`:
// its operator number (0 to 3, as `number_binary_operator` takes it) and the parameters' slots.
struct OperatorBody {
    uint8_t number { 0 };
    uint16_t left { 0 };
    uint16_t right { 0 };
};

std::optional<OperatorBody> operator_body(ExecutableRecord const& body, uint16_t push_count)
{
    CodeBytes const* code = body.code.get();
    if (code == nullptr || code->size() != 7 + code_padding) {
        return std::nullopt;
    }
    uint8_t const* bytes = code->data();
    Opcode const operation = Opcode(bytes[5]);
    if (bytes[0] != uint8_t(Opcode::LoadFromIndexGetFromIndex) || !is_plain_binary_operator(operation)
        || binary_operator_number(operation) > 3 || bytes[6] != uint8_t(Opcode::Return)) {
        return std::nullopt;
    }
    OperatorBody found { binary_operator_number(operation), read_u16(bytes + 1), read_u16(bytes + 3) };
    if (found.left >= push_count || found.right >= push_count) {
        return std::nullopt;
    }
    return found;
}

// OPTIMIZATION: ECMA-262 Call ( F, V, argumentsList ) of one plain function or arrow, again
// and again, without a fresh `Vm`, frame loop or argument copy per call.
class PreparedClosureCall final : public PreparedScriptCall {
public:
    PreparedClosureCall(Interpreter& interpreter, ExecutableIndex executable, uint16_t push_count,
        PreparedResultUse use, std::optional<OperatorBody> operator_body)
        : m_interpreter(interpreter)
        , m_push_count(push_count)
        , m_use(use)
        , m_operator_body(operator_body)
        , m_executable(interpreter.agent().scoped_roots, executable)
        , m_runner(interpreter, m_vm, nullptr, executable)
    {
        m_vm.stack.reserve(32);
        m_runner.enter_prepared();
        if (use == PreparedResultUse::NumberSign) {
            m_runner.return_sign_only();
        }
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
        if (agent.step_budget > 1) {
            agent.step_budget -= 1;
        } else {
            OZMIN_TRY_VOID(agent.take_step());
        }
        OZMIN_TRY_VOID(agent.check_call_depth());
        if (m_operator_body && record.executable == m_executable.get()) {
            if (auto answer = operator_on_numbers(agent, arguments)) {
                return *answer;
            }
        }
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
    // OPTIMIZATION: an operator body on two Numbers answers without entering its frame: the
    // frame entry's steps are taken as `FrameRunner::enter` takes them, and nothing runs that
    // script could see (a Number operand converts to nothing, and the result is made with no
    // collection). None when the frame must run.
    std::optional<JsResult<Value>> operator_on_numbers(Agent& agent, ArgumentsList arguments)
    {
        OperatorBody const body = *m_operator_body;
        if (body.left >= arguments.size() || body.right >= arguments.size()
            || agent.termination != TerminationState::Running) {
            return std::nullopt;
        }
        Value const left = arguments.get(body.left);
        Value const right = arguments.get(body.right);
        if (!left.is_number() || !right.is_number()) {
            return std::nullopt;
        }
        if (agent.step_budget < frame_entry_steps + 1) {
            agent.step_budget = 1;
            auto checked = agent.check_limits();
            if (!checked.has_value()) {
                return JsResult<Value>(checked.error());
            }
        } else {
            agent.step_budget -= frame_entry_steps;
        }
        double out = 0;
        number_binary_operator(body.number, number_operand(agent.heap, left), number_operand(agent.heap, right), out);
        if (m_use == PreparedResultUse::NumberSign) {
            return JsResult<Value>(Value::integer(out > 0 ? 1 : out < 0 ? -1 : 0));
        }
        return JsResult<Value>(number_from_f64(agent.heap, out));
    }

    Interpreter& m_interpreter;
    uint16_t const m_push_count;
    PreparedResultUse const m_use;
    std::optional<OperatorBody> const m_operator_body;
    // Whether a call runs: a body that reaches this same record again takes the ordinary way.
    bool m_running { false };
    Vm m_vm;
    Rooted<ExecutableIndex> m_executable;
    FrameRunner m_runner;
};

}

std::unique_ptr<PreparedScriptCall> Interpreter::prepare_script_call(
    Agent& agent, Value function, PreparedResultUse use)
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
    // The operator body's answer in place is a fast road: off with the fast calls.
    std::optional<OperatorBody> const operator_form
        = m_fast_calls ? operator_body(body, *body.argument_push_count) : std::nullopt;
    return std::make_unique<PreparedClosureCall>(
        *this, record.executable, *body.argument_push_count, use, operator_form);
}

}
