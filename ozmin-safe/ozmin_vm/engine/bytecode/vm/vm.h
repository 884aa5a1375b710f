#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "ozmin-safe/ozmin_vm/ecmascript/environments/reference.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent_roots.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/interpreter_entry.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/vm_suspension.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/handle_epoch.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/instructions.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/value_stack.h"
#include "ozmin-safe/ozmin_vm/heap/environment_records.h"
#include "ozmin-safe/ozmin_vm/heap/executable_record.h"
#include "ozmin-safe/ozmin_vm/heap/gc/stress.h"

namespace ozmin::vm::bytecode {

// One exception target: where a caught throw continues and the environments of the running
// execution context when the target was installed. The second form drops the throw and
// continues one byte after the `Vm`'s `ip` (the close of async iterators pushes it).
struct CatchBlock {
    uint32_t ip { 0 };
    Environment lexical_environment;
    Environment variable_environment;
    bool ignore_error_and_next_instruction { false };
};

// The key walk of a for-in loop. Its keys are traced with the `Vm` that holds it.
struct ObjectPropertiesRecord {
    // The object whose keys are walked: the subject, then its prototypes.
    Value object;
    // The keys of `object` still to visit, the next one last; fetched when `keys_fetched` is
    // false.
    std::vector<PropertyKey, TracedAllocator<PropertyKey>> remaining_keys;
    // Every key met so far, enumerable or not, by its 8 bytes; traced and re-keyed with the
    // walk's other keys.
    absl::flat_hash_set<uint64_t> visited_keys;
    bool keys_fetched { false };
    bool done { false };
};

// One entry of the iterator stack: what an ECMAScript Iterator Record stands for, or, for
// arrays with the intrinsic protocol, a call's argument slice and a for-in walk, the iteration
// itself without an iterator object.
struct IteratorStackEntry {
    enum class Kind : uint8_t {
        // An iterator whose "next" was not callable: its first step throws.
        InvalidIterator,
        ObjectProperties,
        // `iterator` is an Array, `index` the next position.
        ArrayValues,
        // `iterator` and its `next_method`.
        GenericIterator,
        // A row of the agent's scoped collections read from `position`.
        SliceIterator,
        // An exhausted entry: every step is done, closing does nothing.
        EmptySliceIterator,
        // A sync `iterator` and its `next_method` driven by for-await: it stands for the
        // async-from-sync iterator object, which is never made.
        AsyncFromSyncGenericIterator,
    };
    Kind kind { Kind::EmptySliceIterator };
    uint32_t row { 0 };
    uint32_t position { 0 };
    Value iterator;
    Value next_method;
    std::unique_ptr<ObjectPropertiesRecord> properties;

    static IteratorStackEntry slice(uint32_t row)
    {
        IteratorStackEntry entry;
        entry.kind = Kind::SliceIterator;
        entry.row = row;
        return entry;
    }
};

// The state of one running frame, and of the inline frames its loop runs above it (each with
// its part of the value stack, its exception targets above `handler_base`, and its entries of
// the other stacks above those of its caller). The result register is empty when it holds the
// empty `Value` (distinct from undefined). Movable as a whole: parking moves it onto the
// agent's stack of parked states, where the collector finds its values.
struct Vm {
    size_t ip { 0 };
    ValueStack stack;
    std::vector<CatchBlock> exception_handler_stack;
    Value result;
    // The current reference, and the references kept across nested expressions.
    std::optional<Reference> reference;
    std::vector<Reference> reference_stack;
    std::vector<IteratorStackEntry> iterator_stack;
    // The part of `exception_handler_stack` that belongs to the callers of the running frame.
    size_t handler_base { 0 };
    // The instruction-budget mark: when the current address + 8 reaches it, the periodic check
    // falls due.
    size_t limit { 0 };
    // Kept for the diagnostic print only.
    size_t counted_from { 0 };

    // The budget this parked state has left past its address and the padding (0 when spent).
    size_t remaining_budget() const { return limit > ip + code_padding ? limit - ip - code_padding : 0; }
    // Gives this parked state `unused` steps of budget from its address on.
    void give_budget(size_t unused) { limit = ip + unused + code_padding; }
};

// The edges of one reference-stack entry and of one iterator-stack entry.
void visit_reference_edges(Reference& reference, FrameEdges& edges);
void visit_iterator_edges(IteratorStackEntry& entry, FrameEdges& edges);
// The edges of the four stacks of a running or suspended frame.
void visit_frame_stack_edges(ValueStack& stack, std::vector<Reference>& references,
    std::vector<IteratorStackEntry>& iterators, std::vector<CatchBlock>& handlers, FrameEdges& edges);
// Every edge of a `Vm`: its stacks, its result register and its current reference.
void visit_vm_edges(Vm& vm, FrameEdges& edges);

// A `Vm` while one of its instructions calls out: the collector treats its values as roots.
class ParkedVm final : public SuspendedVm {
public:
    static constexpr uint8_t form = 1;
    explicit ParkedVm(Vm&& vm)
        : SuspendedVm(form)
        , vm(std::move(vm))
    {
    }
    void visit_edges(FrameEdges& edges) override { visit_vm_edges(vm, edges); }
    Vm vm;
};

// A `Vm` left where it is while one of its instructions calls out: the same roots as a
// parked one, without moving its state. Only for a call-out that never reuses that `Vm`.
class BorrowedVm final : public SuspendedVm {
public:
    static constexpr uint8_t form = 2;
    explicit BorrowedVm(Vm& vm)
        : SuspendedVm(form)
        , vm(&vm)
    {
    }
    void visit_edges(FrameEdges& edges) override { visit_vm_edges(*vm, edges); }
    Vm* vm;
};

// The `Vm` a parked or borrowed state holds; null for any other state.
Vm* held_vm(SuspendedVm* state);

// The rooting check's view of a `Vm`'s result and reference registers, which may live on the
// native stack (a resumed body's): they are current whenever the `Vm` is borrowed. A running
// `Vm` is borrowed or parked at every point that may collect, so every collection traced and
// renumbered them, and what an instruction stored there since then was current when stored.
inline void stamp_registers([[maybe_unused]] Vm& vm)
{
#if defined(OZMIN_VM_CHECK_ROOTING)
    HandleEpoch::stamp(reinterpret_cast<uintptr_t>(&vm.result));
    if (vm.reference.has_value()) {
        HandleEpoch::stamp(reinterpret_cast<uintptr_t>(&vm.reference->base));
        HandleEpoch::stamp(reinterpret_cast<uintptr_t>(&vm.reference->name));
        HandleEpoch::stamp(reinterpret_cast<uintptr_t>(&vm.reference->this_value));
    }
#endif
}
// A `Vm` made fresh for its next frame: its containers emptied (their buffers kept) and its
// registers reset. Inline: an inline frame's return makes it.
inline void reset_vm(Vm& vm)
{
    vm.ip = 0;
    vm.stack.reset();
    vm.exception_handler_stack.clear();
    vm.result = Value();
    vm.reference.reset();
    vm.reference_stack.clear();
    if (!vm.iterator_stack.empty()) {
        vm.iterator_stack.clear();
    }
    vm.handler_base = 0;
    vm.limit = 0;
    vm.counted_from = 0;
}

// A frame suspended by an await or a yield: its four stacks and `ip`.
struct SuspendedFrame {
    size_t ip { 0 };
    ValueStack stack;
    std::vector<Reference> reference_stack;
    std::vector<IteratorStackEntry> iterator_stack;
    std::vector<CatchBlock> exception_handler_stack;
};

// What a frame answers.
struct ExecutionResult {
    enum class Kind : uint8_t { Return, Throw, Await, Yield };
    Kind kind { Kind::Return };
    // The returned value, the thrown value, the awaited promise or the yielded value.
    Value value;
    // For a yield: true for a plain value (`YieldValue`), false for an iterator result handed on.
    bool yielded_value { false };
    std::unique_ptr<SuspendedFrame> suspended;
};

// The collection the frame loop triggers when the heap's allocation counter reaches the
// collection threshold. It runs with the `Vm` parked on the agent's stack of parked states;
// it may renumber heap records and set the termination state.
class FrameCollector {
public:
    virtual ~FrameCollector() = default;
    virtual void collect(Agent& agent) = 0;
};

// The engine's collection: the agent's full collection (`Agent::gc`).
FrameCollector& agent_collection();

// The collector's stress mode, for any engine: asked at every point where the interpreter
// looks for a collection (`start` sets the agent's threshold to 0), it runs a full collection
// with the sweep at the points its schedule picks, and at the next point after `request`.
// `start` also puts the dead fillers below new records; a realm made afterwards needs them
// paused (`gc::set_stress_fillers`).
class StressCollection final : public FrameCollector {
public:
    explicit StressCollection(gc::StressSchedule schedule)
        : m_schedule(schedule)
    {
    }
    static void start(Agent& agent);
    void collect(Agent& agent) override;
    void request() { m_requested = true; }
    gc::StressSchedule const& schedule() const { return m_schedule; }

private:
    gc::StressSchedule m_schedule;
    bool m_requested { false };
};

struct InterpreterOptions {
    // Writes the instruction trace to `trace_output` (standard error when null). Fixed when the
    // interpreter is made; nothing a script or its configuration does can change it.
    bool trace_execution { false };
    std::string* trace_output { nullptr };
    // None: the threshold is never acted on here.
    FrameCollector* collector { nullptr };
    // Whether calls of well-known built-ins ask their fast entries first; off, every call takes
    // the ordinary way (the results are the same).
    bool fast_calls { true };
};

// Bytes of instructions between two periodic limit checks, and the step charge of a frame entry.
inline constexpr uint32_t instruction_budget_refill = 2048;
inline constexpr uint32_t frame_entry_steps = 8;

// The interpreter of one agent: runs executables in `Vm`s under the agent's step budget, the
// instruction budget, the native stack limit and the collection threshold. It installs itself
// as the agent's interpreter entry while it lives.
class Interpreter final : public InterpreterEntry {
public:
    Interpreter(Agent& agent, InterpreterOptions options);
    ~Interpreter() override;

    // Vm::execute: runs `executable` in a fresh `Vm` in the running execution context. The
    // arguments are the first stack values when the executable takes a fixed count (missing ones
    // undefined, extra ones dropped), else an argument slice on the iterator stack.
    JsResult<Value> execute(Agent& agent, ExecutableIndex executable, ArgumentsList arguments) override;
    EnvironmentMode environment_mode(Agent& agent, ExecutableIndex executable) override;
    ExecutableIndex field_initializer_link(Agent& agent, ExecutableIndex executable) override;
    JsResult<void> initialize_instance_elements(
        Agent& agent, Value object, Value constructor, ExecutableIndex field_initializer) override;
    JsResult<GeneratorStep> resume_generator(
        Agent& agent, GeneratorIndex generator, ResumeMode mode, Value value) override;
    void resume_await(Agent& agent, AwaitReactionIndex reaction, bool rejected, Value value) override;
    bool execute_async_module(Agent& agent, ExecutableIndex executable, PromiseIndex promise) override;
    JsResult<AsyncGeneratorStep> resume_async_generator(
        Agent& agent, AsyncGeneratorIndex generator, ResumeMode mode, Value value) override;
    std::unique_ptr<PreparedScriptCall> prepare_script_call(
        Agent& agent, Value function, PreparedResultUse use) override;
    Interpreter(Interpreter const&) = delete;
    Interpreter& operator=(Interpreter const&) = delete;

    // Runs `vm` from its `ip` in `executable` until it returns, throws, awaits or yields. The
    // caller keeps the `Vm`, in whatever state the frame left it. Reentrant.
    ExecutionResult execute_frame(Vm& vm, ExecutableRecord const& executable);
    // The same for an executable of the heap, whose record is read through its index.
    ExecutionResult execute_frame(Vm& vm, ExecutableIndex executable);
    // The same, entered with a throw at the `Vm`'s `ip` of the value in its result register:
    // the catch lookup runs first, and a throw no handler takes ends the frame before any
    // instruction runs.
    ExecutionResult execute_frame_with_throw(Vm& vm, ExecutableIndex executable);

    // Puts `vm` on the agent's stack of parked states while `action` runs, then takes it back.
    // The state stays in place: `action` runs other frames in `Vm`s of their own.
    template<typename Action> auto with_vm_pushed(Vm& vm, Action&& action)
    {
        size_t depth = borrow(vm);
        auto result = action();
        give_back(vm, depth);
        return result;
    }

    bool trace_execution() const { return m_trace_execution; }
    // The unused instruction budget of the last outermost frame, at most 2048.
    uint32_t instruction_budget_carry_over() const { return m_carry_over; }
    Agent& agent() { return m_agent; }

private:
    friend class FrameRunner;
    // Puts `vm` on the agent's stack of parked states in place (a call-out), and takes it off.
    size_t borrow(Vm& vm);
    void give_back(Vm& vm, size_t depth);
    // The parked `Vm` on top of the agent's stack of parked states, if the top is one.
    Vm* parked_caller();
    void return_unused_budget(size_t unused);
    // The generator object around a body that has run its prologue up to its first yield.
    JsResult<Value> start_generator(ExecutableIndex executable, ExecutionResult&& started);
    JsResult<Value> start_async_generator(Value function, std::unique_ptr<GeneratorFrame> frame);
    ExecutionResult resume_frame(GeneratorFrame& frame, ResumeMode mode, Value value);
    // Whether `executable` is the body of the running context's async function (or arrow).
    bool runs_async_body(ExecutableIndex executable);
    // The promise an async body's call gives: settled by a body that ended, or waiting on the
    // await reaction that keeps the body suspended at its first await.
    Value finish_async_call(ExecutableIndex executable, ExecutionResult&& result);
    // Settles `promise` with the end of an async body, or suspends the body on an await
    // reaction that settles it later.
    void settle_async_body(ExecutableIndex executable, ExecutionResult&& result, PromiseIndex promise);
    // Runs `executable` in a fresh `Vm` with `arguments` up to its end or first suspension.
    ExecutionResult run_fresh_frame(ExecutableIndex executable, ArgumentsList arguments);
    void trace(std::string_view line);

    Agent& m_agent;
    bool const m_trace_execution;
    std::string* const m_trace_output;
    FrameCollector* const m_collector;
    bool const m_fast_calls;
    // Borrowed states given back, for the next borrow.
    std::vector<std::unique_ptr<BorrowedVm>> m_borrowed_pool;
    uint32_t m_carry_over { instruction_budget_refill };
};

}
