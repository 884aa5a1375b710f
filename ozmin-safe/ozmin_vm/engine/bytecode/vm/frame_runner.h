#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fast_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/binding_site_walk_inlines.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/binding_sites.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_descriptor.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm_texts.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/heap/function_records.h"
#include "ozmin-safe/ozmin_vm/heap/lookup_cache.h"

// The frame loop's runner, shared by the files of the instruction handlers.
namespace ozmin::vm::bytecode {

// The [[Prototype]] of a new script function of `kind` (the compiler's function kinds):
// %GeneratorFunction.prototype%, %AsyncGeneratorFunction.prototype% or
// %AsyncFunction.prototype% of the running realm, else empty for its Function.prototype.
Value function_prototype_of_kind(Agent& agent, FunctionKind kind);

// The fast ids whose entries read the this value: Function.prototype.call,
// hasOwnProperty, toFixed, the String.prototype methods, push, pop, the Map and Set methods, the
// DataView get and set methods and the typed arrays' fill, set, copyWithin and slice.
inline constexpr std::array<bool, fast_call_table_size> fast_ids_taking_this = [] {
    std::array<bool, fast_call_table_size> taking {};
    for (uint32_t id = 0; id < fast_call_table_size; ++id) {
        taking[id] = id == fast_ids::function_prototype_call || id == fast_ids::object_prototype_has_own_property
            || (id >= fast_ids::number_prototype_to_fixed && id <= fast_ids::array_prototype_pop)
            || id >= fast_ids::first_keyed_collection;
    }
    return taking;
}();
// A fast id is below `fast_call_table_size` (`BuiltinFunctionHeapData::no_fast_id`).
inline bool fast_id_takes_this(uint8_t id) { return id < fast_call_table_size && fast_ids_taking_this[id]; }

// The argument count operand of a call whose arguments are spread.
inline constexpr uint16_t spread_count = 0xFFFF;

// The this value of a call through `reference` (ECMA-262 EvaluateCall).
Value call_this_value(Agent& agent, Reference const& reference);

// The running `Vm` as the reference operations of the object layer park it: `suspend` moves
// the whole state onto a `ParkedVm`, `resume` takes it back.
class VmParking final : public SuspendableVm {
public:
    explicit VmParking(Vm& vm)
        : m_target(vm)
    {
    }
    std::unique_ptr<SuspendedVm> suspend() override
    {
        auto parked = std::make_unique<ParkedVm>(std::move(m_target));
        m_target = Vm();
        return parked;
    }
    void resume(std::unique_ptr<SuspendedVm> state) override
    {
        auto* parked = dynamic_cast<ParkedVm*>(state.get());
        if (parked == nullptr) [[unlikely]] {
            engine_stop(texts::vm_stack_misused);
        }
        m_target = std::move(parked->vm);
    }

private:
    Vm& m_target;
};

// The bytes the records of `records` take: its height, without the division by the record's
// size that `size()` makes (not a power of two for the frame's stacks).
template<typename Vector> size_t byte_height(Vector const& records)
{
    return size_t(reinterpret_cast<char const*>(std::to_address(records.end()))
        - reinterpret_cast<char const*>(std::to_address(records.begin())));
}
// Cuts `records` back to a height that `byte_height` gave; a cut of nothing is one compare.
template<typename Vector> void cut_to_byte_height(Vector& records, size_t bytes)
{
    if (byte_height(records) > bytes) [[unlikely]] {
        records.erase(records.begin() + std::ptrdiff_t(bytes / sizeof(typename Vector::value_type)), records.end());
    }
}

// How a pass of the DataView loops of `FrameRunner::data_view_passes` makes one argument of its
// call: a slot, a constant, or an Integer operation of a constant and a slot (either way
// round) whose result the instructions push (`4 * i`, `i * 4`).
struct ViewLoopArgument {
    enum class Form : uint8_t { Slot, Constant, Operation };
    Form form { Form::Slot };
    // For `Operation`: the operator's number, and whether the constant is its left side.
    uint8_t number { 0 };
    bool constant_left { false };
    uint16_t slot { 0 };
    // The constant's index: the value is read from the constants at each entry, since the
    // collector may move what a constant names.
    uint16_t constant { 0 };
};

// A DataView loop of `FrameRunner::data_view_passes` as its bytes give it, kept for its method
// load's site while that is the last one read. The loop's bytes are kept too: a site's address
// may come back in other code once the code it was in is freed, and the shape holds only where
// the same bytes lie at the same place.
struct ViewLoopShape {
    static constexpr uint32_t longest_kept_loop = 64;
    uint8_t const* site { nullptr };
    uint8_t bytes[longest_kept_loop] {};
    // The loop's length in bytes, and the fewest constants its operands need.
    uint8_t length { 0 };
    uint16_t constants { 0 };
    // The method's fast id, the call's argument count, the counting edge's form (0 for a
    // constant bound, 1 for a slot) and whether a getter's answers are summed into a slot.
    uint8_t fast_id { 0 };
    uint8_t pushes { 0 };
    uint8_t edge_form { 0 };
    bool sum { false };
    uint16_t view_slot { 0 };
    uint16_t counter_slot { 0 };
    uint16_t bound_operand { 0 };
    uint16_t left_slot { 0 };
    uint16_t out_slot { 0 };
    // The highest slot any pass reads or writes.
    uint16_t top_slot { 0 };
    // The loop's first instruction, its back edge and the end of that edge.
    size_t loop_at { 0 };
    size_t back_at { 0 };
    size_t back_end { 0 };
    ViewLoopArgument arguments[3];
};

// The run of one `execute_frame`: the loop and its instruction handlers.
class FrameRunner {
public:
    // `executable` stays where it is while the frame runs; a heap executable is named by its
    // index instead, since the heap's vector of executables may grow meanwhile.
    FrameRunner(Interpreter& interpreter, Vm& vm, ExecutableRecord const* executable, ExecutableIndex index)
        : m_interpreter(interpreter)
        , m_agent(interpreter.m_agent)
        , m_vm(&vm)
        , m_record(executable)
        , m_index(m_agent.scoped_roots, index)
        , m_trace(interpreter.m_trace_execution)
        , m_fast_entries(interpreter.m_fast_calls ? installed_builtin_fast_call_table() : nullptr)
    {
    }
    FrameRunner(FrameRunner const&) = delete;
    FrameRunner& operator=(FrameRunner const&) = delete;

    ExecutionResult run();
    // Enters the frame with a throw at `ip` (a generator resumed by its throw method): the
    // thrown value waits in the result register.
    void enter_with_throw() { m_entry_throw = true; }
    // The frame's caller reads its return value only for the sign of its ToNumber (a sort's
    // comparator): an arithmetic result returned at once may come back as -1, 0 or 1 (NaN as
    // 0) instead of a new heap number.
    void return_sign_only() { m_sign_only_return = true; }
    // A prepared call's runner: every entry follows the caller's own check of the native stack
    // ([[Call]]'s depth check, which a prepared call makes at the same depth), so the frame
    // entry does not repeat it, and enters the same executable, which the caller keeps alive,
    // so its code is loaded at the first entry only.
    void enter_prepared() { m_caller_checked_stack = true; }

private:
    // Frame entry: the native stack, the step budget, the collection threshold and the budget.
    std::optional<ExecutionResult> enter();
    ExecutionResult end_with_return(Value value, size_t next);
    ExecutionResult end_with_throw(Value thrown, size_t at);
    ExecutionResult end_with_suspension(size_t next, ExecutionResult::Kind kind, bool yielded_value);
    ExecutionResult end_with_yield(size_t next, bool yielded_value);
    // An await: the awaited promise (PromiseResolve of the result register's value) goes out
    // with the suspended frame; a failure of PromiseResolve is thrown at the await.
    JsResult<ExecutionResult> end_with_await(size_t next);
    // The catch lookup: true when a handler took the throw; `pc` is then its target.
    bool handle_error(Value thrown, size_t& pc);
    Value termination_error();
    // Collects with the `Vm` parked when the allocation counter has reached the threshold;
    // answers whether a collection ran.
    bool collect_if_due();
    // Whether the allocation counter has reached the threshold while a collector is attached.
    [[gnu::always_inline]] bool collection_due() const
    {
        return m_interpreter.m_collector != nullptr && m_agent.heap.alloc_counter >= m_agent.collection_threshold;
    }
    // Tracing is a debugging mode, and the hint says so: without it GCC laid the traced end of a
    // handler on its fall-through path and the untraced dispatch behind a taken jump.
    void recompute_fast_end()
    {
        m_fast_end = __builtin_expect(m_trace, false) ? 0 : std::min(m_vm->limit, m_code_length);
    }
    size_t unused_budget(size_t at) const
    {
        return m_vm->limit > at + code_padding ? m_vm->limit - at - code_padding : 0;
    }

    // A transfer from the instruction ending at `next` to `target`, keeping the remaining budget.
    JsResult<void> jump(size_t next, size_t target);

    // The operand accessors of the frame loop's handlers: always inline, as a call's cost is
    // most of theirs.
    [[gnu::always_inline]] Value take_result()
    {
        if (m_vm->result.is_empty()) [[unlikely]] {
            engine_stop(texts::empty_result);
        }
        Value value = m_vm->result;
        m_vm->result = Value();
        return value;
    }
    [[gnu::always_inline]] Value const& result_value()
    {
        if (m_vm->result.is_empty()) [[unlikely]] {
            engine_stop(texts::empty_result);
        }
        return m_vm->result;
    }
    [[gnu::always_inline]] Value pop()
    {
        if (m_vm->stack.empty()) [[unlikely]] {
            engine_stop(texts::pop_empty_stack);
        }
        Value value = m_vm->stack.back();
        m_vm->stack.pop_back();
        return value;
    }
    [[gnu::always_inline]] Value& slot(uint32_t index)
    {
        if (index >= m_vm->stack.size()) [[unlikely]] {
            engine_stop(texts::slot_outside_stack);
        }
        return m_vm->stack[index];
    }
    [[gnu::always_inline]] Value constant(uint32_t index)
    {
        if (index >= m_constants->size()) [[unlikely]] {
            engine_stop(texts::constant_outside_table);
        }
        return (*m_constants)[index];
    }
    Value wide_constant(uint32_t index)
    {
        if (index >= record().wide_constants.size()) [[unlikely]] {
            engine_stop(texts::constant_outside_table);
        }
        return record().wide_constants[index];
    }

    // Runs `action` with the `Vm` parked; `next` is stored in `ip` first.
    template<typename Action> auto parked(size_t next, Action&& action)
    {
        m_vm->ip = next;
        return m_interpreter.with_vm_pushed(*m_vm, std::forward<Action>(action));
    }

    // A binary operator on two Numbers, else empty. Its result may be a new heap number: made
    // with the `Vm` borrowed while a reference waits in its register for the store that follows
    // (`o.length = 2 ** 53 - 1`), so that the collector traces the reference's base.
    Value primitive_operator(uint8_t number, Value left, Value right, size_t next);
    JsResult<void> binary_operator(uint8_t number, size_t next);
    JsResult<void> fused_operator(Opcode opcode, uint32_t word, size_t next);
    // The Integer forms of the plain and fused binary operators, without a `JsResult` (the loop
    // runs them before the general forms; false: not handled, nothing changed).
    bool integer_operator(uint8_t number);
    // The Number form of addition, subtraction, multiplication and division, likewise, with
    // no reference waiting (a heap number is made unparked, as `primitive_operator` makes it).
    bool number_operator(uint8_t number, size_t next);
    bool integer_fused_operator(Opcode opcode, uint32_t word);
    // `integer_fused_operator` of `ApplyBinaryOperatorAndMove` when it is an Integer addition into a
    // slot, and only then (false: nothing changed).
    bool integer_add_and_move(uint16_t operator_bits);
    // A jump that needs no step call and no collection, kept out of `jump`'s result; false when
    // `jump` must run.
    bool plain_jump(size_t next, size_t target);
    JsResult<void> relational(Opcode opcode, size_t next);
    JsResult<bool> compare_values(Opcode opcode, Value left, Value right, size_t next);
    JsResult<void> step_slot(uint32_t index, int delta, bool keep_old, bool set_result, size_t next);
    JsResult<void> unary(Opcode opcode, size_t next);
    JsResult<std::optional<size_t>> switch_jump(uint32_t slot_index, uint32_t table);
    JsResult<void> throw_error(uint16_t kind);
    JsResult<void> to_string_operand(Opcode opcode, size_t next);
    JsResult<void> concat_strings(uint16_t count);
    JsResult<void> has_property(size_t next);

    // References, bindings and environments (`references.cpp`).
    JsResult<void> reference_instruction(Opcode opcode, uint16_t a, size_t next);
    // The running execution context's code state; a context without script code stops.
    CodeState& code_state()
    {
        auto& contexts = m_agent.execution_context_stack;
        if (contexts.empty() || !contexts.back().code.has_value()) [[unlikely]] {
            engine_stop(texts::not_script_context);
        }
        return *contexts.back().code;
    }
    // An identifier operand: a String constant.
    Value identifier(uint16_t index);
    // A property-key operand: a string, symbol or integer constant.
    PropertyKey key_constant(uint16_t index);
    Reference take_reference();
    // ECMA-262 ResolveBinding ( name ) from the running LexicalEnvironment.
    JsResult<Reference> resolve_binding(Value name, size_t next);
    // GetValue and PutValue: the no-collection form first, the full one with the `Vm` parked.
    JsResult<Value> get_value(Reference const& reference, size_t next);
    JsResult<void> put_value(Reference const& reference, Value value, size_t next);
    // The delete operator on a reference.
    JsResult<bool> delete_reference(Reference const& reference, size_t next);
    JsResult<bool> delete_property(Value base, PropertyKey key, size_t next);
    void initialize_variable_environment(uint16_t count, bool strict);

    // Calls, construction and function instantiation (`calls.cpp`).
    JsResult<void> call_instruction(Opcode opcode, uint16_t a, size_t next);
    // The arguments of a call from the top of the stack (a spread call's count in the result
    // register and the value beneath its arguments dropped), in a pooled buffer.
    std::vector<Value> pop_arguments(uint16_t count);
    // The fast entry of a well-known built-in with the arguments in place on the stack: true
    // when it answered, with the callee, its arguments, its this slot and its reference gone
    // and the value in the result register; a decline changes nothing.
    bool try_fast_call(Opcode opcode, uint16_t count);
    // What `call_fast_on_this` did: answered the call, declined it (the ordinary call runs), or
    // left it to `try_fast_call` (Function.prototype.call, no entry installed).
    enum class FastOnThis : uint8_t { Answered, Declined, Other };
    // `EvaluateCallOnThis` of a built-in with a fast id, in the loop: as `try_fast_call`, with
    // push's append made in place behind the same guard as its entry's.
    FastOnThis call_fast_on_this(uint16_t count);
    // The answer of the fast entry `id` (a fast id other than Function.prototype.call) of a
    // function of `function_realm` to a method call on `this_value`, push's append made in
    // place; the empty value declines. `warm`: the memo the call comes from, or null.
    Value fast_method_answer(uint8_t id, RealmIndex function_realm, Value this_value, Value const* arguments,
        uint32_t count, WarmMethodMemo const* warm);
    // Where a fused method call's method came from: the warm method memo that answered for
    // it, or else the place its load read on an Array (null: nothing to remember), with the
    // load's key constant and cache.
    struct MethodSite {
        WarmMethodMemo const* warm { nullptr };
        Value const* place { nullptr };
        uint16_t key { 0 };
        uint16_t cache_index { 0 };
    };
    // The method load and call of a warm method call site on the Array `base` that the memo of
    // its key's chain answers: true when it answered the call, with `next` past it; false
    // changes nothing.
    bool call_warm_method(Value base, uint16_t cache_index, size_t& next);
    // What a method load in the loop did: answered the call that follows it (`next` past the
    // call, no method), loaded the method (its bits; `next` as it was), or neither (`next` 0:
    // the cached instruction's road answers). Two words, so that it comes back in registers.
    struct MethodLoad {
        size_t next;
        uint64_t method_bits;
        bool missed() const { return next == 0; }
        bool called() const { return Value::from_bits(method_bits).is_empty(); }
        Value method() const { return Value::from_bits(method_bits); }
    };
    static_assert(sizeof(MethodLoad) == 16);
    // The method load of an Array `base` by the key constant `key` in the loop.
    MethodLoad load_method_in_loop(Value base, uint16_t key, uint16_t cache_index, size_t next);
    // The same of a base in a slot, whose warm push call may begin `push_passes`.
    MethodLoad load_slot_method_in_loop(Value base, uint16_t key, uint16_t cache_index, size_t next);
    // The length of the run `LoadFromIndex(x) EvaluateCallOnThis(1)` of `push_passes`.
    static constexpr size_t push_run_length
        = instruction_length(Opcode::LoadFromIndex) + instruction_length(Opcode::EvaluateCallOnThis);
    // The same without the memo's road.
    MethodLoad load_method_by_place(Value base, uint16_t key, uint16_t cache_index, size_t next);
    // Fills the memo of the chain for a call on an Array about to be made, not yet holding;
    // null when none is kept.
    WarmMethodMemo* prepare_warm_method(
        Value base, Value method, uint8_t id, RealmIndex function_realm, MethodSite site);
    // One argument of a fused method call made by the instructions at `at`: true with the
    // value in `arguments[count]` (two for a pair of slots) and `at` past them; `keep_forms`:
    // with the form that made it added to `kept`.
    template<bool near_end, bool keep_forms>
    bool fused_method_argument(size_t& at, Value* arguments, uint16_t& count, FusedArgumentForms* kept);
    // The arguments of a fused call made by the kept forms of its run, in `arguments`: false
    // when a form declines (as its instructions' form would), with nothing changed.
    bool arguments_by_forms(FusedArgumentForms const& kept, Value* arguments);
    // The argument of kept form number `form` (not a pair of slots), in `out`.
    bool argument_by_form(FusedArgumentForms const& kept, size_t form, size_t stack_size, Value& out);
    bool argument_by_element(uint8_t form, uint16_t x, uint16_t y, size_t stack_size, Value& out);
    // `call_warm_method`'s call when no way of the memo names the run: the call as
    // `call_fast_method_in_line` reads it, whose forms are then kept. Answers the end of the
    // call, 0 when it declined.
    size_t call_warm_method_by_reading(WarmMethodMemo& memo, Value base, size_t next);
    // Keeps the forms of the fused call run from `start` to `end`, which has just answered, in
    // `memo`'s first way, the first one's moving to the second.
    void keep_fused_argument_forms(WarmMethodMemo& memo, size_t start, size_t end);
    // A method load at the instruction before `next` whose call of a fast built-in follows at
    // once: true when it answered that call, with `next` past it. `near_end`: the run may reach
    // the end of the fast region, so each instruction is checked.
    template<bool near_end> bool call_fast_method_in_line(Value base, Value method, size_t& next, MethodSite site);
    // A call of a built-in with its arguments in place on the stack, read by the built-in
    // while the `Vm` is parked: no argument list is copied and nothing is rooted apart. None
    // when the callee is not a built-in (or the call spreads, or is traced), and while the
    // fast calls are off, so that both roads can be compared.
    std::optional<JsResult<void>> call_builtin_in_place(Opcode opcode, uint16_t count, size_t next);
    // An empty argument buffer, a recycled one when the pool has one.
    std::vector<Value> take_argument_buffer();
    void recycle_arguments(std::vector<Value>&& arguments);
    // An inline call whose callee and arguments stay on the caller's stack until the callee's
    // frame takes them: no argument list is copied or rooted apart. None when the callee
    // cannot run inline (or the call spreads).
    // `Entered`: the callee's frame is entered, at its first instruction; `Failed`: the call
    // threw `failure` and nothing of it is left.
    enum class InlineEntry : uint8_t { NotInline, Entered, Failed };
    InlineEntry call_inline_in_place(Opcode opcode, uint16_t count, size_t next, JsResult<void>& failure);
    // OPTIMIZATION: the plain road of an inline call of `EvaluateCall` with `count` arguments
    // and no reference (`f(x)`), into a body that needs no environment of its own, run in the
    // frame loop itself: true when the callee's frame is entered, at its first instruction;
    // false changes nothing, for `call_inline_in_place` and the other roads.
    bool enter_plain_call(uint16_t count, size_t next);
    // The start both in-place calls share: takes a popped reference's place and the call's
    // step and answers the call's this value (the callee sits at `callee_at`, its this slot
    // below it for a call on this); a failed step leaves `kept` values on the stack.
    JsResult<Value> begin_call_in_place(Opcode opcode, size_t callee_at, size_t kept);
    JsResult<Value> call_generic(Value callee, Value this_value, std::vector<Value>& arguments, size_t next);
    // Inline frames: a call of a plain script function or arrow runs its body in this loop
    // instead of a nested one, in the caller's `Vm`, so that script recursion does not
    // recurse natively; the call-depth limit of the context stack bounds it.
    bool can_call_inline(Value callee) const
    {
        // A traced run keeps the nested frames its listing shows.
        if (m_trace || callee.tag() != ValueTag::ECMAScriptFunction) {
            return false;
        }
        auto const& function = m_agent.heap.ecmascript_functions[ECMAScriptFunctionIndex::from_u32(callee.index())];
        // Plain functions and arrows; generator and async bodies suspend, and class constructors
        // throw when called.
        if (!runs_to_completion(function.function_kind)) {
            return false;
        }
        return function.constructor_status != ConstructorStatus::BaseClass
            && function.constructor_status != ConstructorStatus::DerivedClass;
    }
    // `new` of a base constructor whose body needs no function environment and which defines
    // no instance fields runs inline too: its this object is made first, and waits on the
    // caller's stack.
    bool can_construct_inline(Value constructor) const;
    JsResult<void> call_inline(
        Value callee, Value this_value, std::vector<Value>& arguments, size_t next, bool constructing = false);
    // An accessor of an ordinary base that the one-entry getter or setter cache names as a
    // script function that can run inline: its body runs as an inline frame with the base as
    // its this value (a setter with `stored` as its argument, its return value dropped), and
    // the getter's return value lands in the result register. None leaves the read or the
    // store to the general path.
    std::optional<JsResult<void>> call_accessor_inline(Value base, uint32_t cache, Value stored, size_t next);
    // The frame-entry charges of `enter` for an inline frame, whose code is `body`'s (read
    // first: the code, its tables and constants stay where they are while records move).
    JsResult<void> enter_inline_frame(ExecutableRecord const& body);
    // Pops the innermost inline frame: its argument row, its context, its temporary roots and
    // its parts of the stacks; the caller's registers and code come back, at the instruction
    // after its call, with the `unused` budget the callee left. Answers the this object of a
    // constructing frame, taken off the caller's stack, else the empty value.
    Value leave_inline_frame(size_t unused);
    // The budget the innermost inline frame's caller has left after its call, while the `Vm`'s
    // limit is still the caller's (before the callee's entry set its own).
    size_t caller_budget() const
    {
        size_t const at = innermost().return_ip;
        return m_vm->limit > at + code_padding ? m_vm->limit - at - code_padding : 0;
    }
    // A return from an inline frame: answers where the caller continues, with the value.
    size_t return_inline(Value value, size_t next);
    // A throw at `at`: the catch lookup of this frame, then of each inline caller in turn.
    // Answers the end of the whole run when no handler takes it; else `pc` is the handler.
    std::optional<ExecutionResult> unwind_throw(Value thrown, size_t at, size_t& pc);
    void load_code();
    void load_code(ExecutableRecord const& running);
    JsResult<Value> construct_generic(Value constructor, Value new_target, std::vector<Value>& arguments, size_t next);
    JsResult<Value> get_super_constructor();
    JsResult<Value> super_call(uint16_t count, size_t next);
    JsResult<Value> finish_super_call(Value object, Value function, size_t next);
    JsResult<Value> instantiate_function(uint16_t index, bool arrow, size_t next);
    // Its road for an arrow function, whose table entry the running code's tables hold; none
    // when the general road must make it.
    std::optional<Value> instantiate_arrow(uint16_t index);
    // The road of `instantiate_function` for a name that is not a String at once or a
    // function expression's own binding.
    JsResult<Value> instantiate_function_by_key(uint16_t index, bool arrow, size_t next);
    Value message_text(Value value, size_t next);
    Thrown not_a_constructor(Value value, size_t next);

    // Object and array literals (`literals.cpp`).
    JsResult<void> literal_instruction(Opcode opcode, uint16_t a, uint16_t b, size_t next);
    // The object (or Array) a literal's defining instruction finds on top of the stack.
    Value top_object();
    Value top_array();
    // `ObjectCreateWithShape`: the new object of the shape at `position` of the shape list.
    Value object_from_shape(uint16_t position);
    JsResult<void> append_element(Value array, Value value);
    JsResult<PropertyKey> literal_key(Value key, size_t next);
    JsResult<void> define_method(Opcode opcode, uint16_t index, bool enumerable, size_t next);
    Value instantiate_method(uint16_t index);
    JsResult<void> copy_data_properties(Value target, Value source, size_t next);

    // Classes, private names and super property references (`classes.cpp`).
    JsResult<void> class_instruction(Opcode opcode, uint16_t a, uint16_t b, size_t next);
    JsResult<void> define_class_constructor(Opcode opcode, uint16_t index, bool has_parent, size_t next);
    JsResult<void> define_private_method(uint16_t index, uint16_t flags, size_t next);
    JsResult<void> initialize_private_methods(size_t next);
    JsResult<void> add_private_element(Value object, PropertyKey key, PropertyDescriptor const& descriptor);
    // The running context's private environment; none stops the engine.
    PrivateEnvironmentRecord& running_private_environment();

    // Lookup caches and binding sites (`caches.cpp`).
    JsResult<void> cache_instruction(Opcode opcode, size_t pc, size_t next);
    // GetBindingAtSite and GetGlobalAtSite after the frame loop's read of their site missed.
    JsResult<void> read_after_site_miss(Opcode opcode, size_t pc, size_t next);
    uint32_t cache_handle(uint16_t index)
    {
        auto const& names = m_tables->property_names;
        if (index >= names.size()) [[unlikely]] {
            engine_stop(texts::cache_outside_table);
        }
        return names[index];
    }
    // OPTIMIZATION: a typed array's element at a constant integer key (`a[0]`), read or written
    // (an integer Number, or any Number into Float64Array) through its view cache, as the
    // expression-key forms are; false leaves the access to the cached property path.
    bool typed_array_read_at_constant(Value base, uint16_t key, Value& out);
    bool typed_array_write_at_constant(Value base, uint16_t key, Value value);
    // The same through a property reference to a typed array's integer key in the reference
    // register, for GetValueWithCache (`value` is the element read) and PutValueWithCache
    // (`value` is stored).
    template<bool Write> bool typed_array_element_reference(Value& value);
    // The cached store into an own writable data property of an ordinary object, with the
    // result register's value: true when done (the result register is then empty).
    bool store_in_own_place(Value base, uint16_t cache_index);
    // The cached read of an own data property of an ordinary object, or none.
    std::optional<Value> read_own_place(Value base, uint16_t cache_index);
    // The named read of `base`: `cached_named_get`, else GetValue through a property reference
    // that carries `cache`.
    JsResult<Value> get_cached(Value base, PropertyKey key, uint32_t cache, size_t next);
    // GetValue through a property reference that carries `cache`, after `cached_named_get` missed.
    JsResult<Value> get_uncached(Value base, PropertyKey key, uint32_t cache, size_t next);
    // The named read of `base` answered from its record and the lookup cache alone, without
    // running script or collecting; none leaves it to GetValue.
    std::optional<Value> cached_named_get(Value base, PropertyKey key, uint32_t cache);
    // The computed read of an ordinary object's own data property by a string key (object on
    // top of the value stack, key in the result register): pops the object and leaves the
    // value in the result register. False leaves both for GetValue.
    bool computed_get_fast();
    // `GetIndexElementWithIndexKey` and `PutIndexElementWithIndexKey` of the object in slot
    // `base` and the key in slot `key`, past the typed-array road of the frame loop: a present
    // Array element without a descriptor is read or overwritten in place, anything else is the
    // three instructions they fold (the object and key pushed, then the expression-key access).
    JsResult<void> slot_element_get(uint16_t base, uint16_t key, size_t next);
    // A present element of an Array without element descriptors, at a non-negative Integer key.
    bool array_element_in_place(Value object, Value index, Value& out);
    JsResult<void> slot_element_put(uint16_t base, uint16_t key, size_t next);
    // `ApplyBinaryOperatorToIndexWithElement` at `pc` past the frame loop's integer road: the
    // left slot pushed, the element read (`element` when the loop has read it already, else by
    // `slot_element_get`), then `ApplyBinaryOperatorAndMove` of the instruction's word.
    JsResult<void> slot_element_operator(size_t pc, Value element, size_t next);
    Reference global_reference(Value name);
    // Binding sites: a site operand's descriptor (one past the table reads as absent), its
    // name, and the site's refill after an ordinary resolution.
    BindingSite site_at(uint16_t site);
    Value site_name(uint16_t site);
    void refill_site(uint16_t site, Reference const& reference, bool global);
    // The value read through a site, or none (a miss, an uninitialized binding included).
    std::optional<Value> read_at_site(uint16_t site);
    // The same, answered in the loop for a hop-count site and for a global object site that
    // the global site cache answers: true with the value in `out`.
    bool read_site_in_loop(uint16_t site, Value& out);
    // The value of the initialized declarative binding that a hop-count site names, by the hop
    // walk alone: true with it in `out`; false, with nothing read elsewhere, for any other site.
    bool declarative_site_value(uint16_t site, Value& out);
    // The declarative binding that hop-count site `site` names, or null when `site` is out of
    // range, names no hop walk or finds no binding.
    Binding* declarative_site_binding(uint16_t site);
    // The place of an ordinary object's own data property that the lookup cache names for a
    // read or a write (`read_own_place`, `store_in_own_place` without the checked store), in the
    // loop; null otherwise.
    Value* own_place_in_loop(Value base, uint16_t cache_index, OwnPlaceUse use);
    // The place of the data value a named read of `base` by the key constant `key` finds, in
    // the loop: an ordinary object's as `own_place_in_loop` reads it, else the one the
    // lookup-cache memos name on the record of the prototype of a receiver that owns no such
    // key (an Array's `push`, a Map's `get`, a typed array's `fill`); null otherwise.
    Value const* named_place_in_loop(Value base, uint16_t key, uint16_t cache_index);
    // Whether the global site cache answers a global object site whose slot holds a value.
    bool global_object_site_answers(uint16_t site);
    // The reference of a global object site that the global site cache answers, in the
    // reference register: true when made; false changes nothing.
    bool resolve_global_object_site(uint16_t site);
    // The store of the result register's value through a global object site that the global
    // site cache answers, into a writable data property, with no reference or a variable
    // reference to the cache's global environment: true when done (the registers are then
    // empty); false changes nothing.
    bool store_at_global_object_site(uint16_t site);
    // The store of the result register's value into the mutable, initialized declarative
    // binding that a hop-count site names, or into the writable global object property that
    // the global site cache answers for a global object site: true when done (the register is
    // then empty); false changes nothing.
    bool store_at_site(uint16_t site);
    // The same in the loop, with a hop-count site's walk inline.
    bool store_site_in_loop(uint16_t site);
    // OPTIMIZATION: the update `x++` or `x--` whose value is unused (GetBindingAtSite, ToNumeric,
    // Increment or Decrement, then PutBindingAtSite or PutBindingAtSiteAndGet of the same site
    // operands) of a mutable, initialized Integer binding that a hop-count site names, run as one
    // in the loop while the step stays a safe integer, and only inside the fast region, as the
    // dispatch would run the four (so the budget and the trace see nothing else). `word` is the
    // read's operand word and `next` the end of the read; true with `next` past the store and the
    // registers as the store leaves them; false changes nothing.
    bool step_binding_in_loop(uint32_t word, size_t& next);
    // OPTIMIZATION: the back edge of a counting loop, taken by the handler that has just run the
    // last instruction of the loop's body in place, without the edge's own dispatch: when the
    // instruction at `next` is IncrementIndexJumpIfLessThanConstant or
    // IncrementIndexJumpIfLessThanIndex on Integers, the stepped counter stays below the bound,
    // the instruction lies in the fast region and its jump needs no step call and no collection,
    // the counter is stepped and the jump taken as that instruction's handler does it, and
    // `next` is the jump's target. Anything else (the loop's end, any other form, a jump that
    // `jump` must take) changes nothing, and the dispatch runs the instruction. The caller has
    // left the result register empty, as that handler leaves it. True when the edge is taken.
    bool count_back(size_t& next);
    // OPTIMIZATION: the rest of the counting loop `a[i] = v` (GetValueFromIndex(x) at `get_at`,
    // then PutIndexElementWithIndexKey at `put_at`, then the back edge to `get_at` that
    // `count_back` has just taken) on a typed array whose view the cache answers, pass after pass
    // without a dispatch, while each pass would take the handlers' in-place roads and the back
    // edge `count_back`'s road. Out of the frame loop on purpose: in line, its values took the
    // registers of the loop's own state. Returns where the frame loop goes on (`get_at`, `put_at`
    // or the back edge), with the registers, the slots, `ip`, the budgets and the fast end as the
    // dispatch of the same instructions leaves them there; `get_at` at once changes nothing.
    size_t typed_store_passes(size_t get_at);
    // OPTIMIZATION: the same for the counting loop `s += a[i]`
    // (ApplyBinaryOperatorToIndexWithElement at `sum_at` with an addition, then the back edge to
    // `sum_at`) on a typed array whose view the cache answers and an Integer left side.
    size_t typed_sum_passes(size_t sum_at);
    // OPTIMIZATION: the same for the counting loop `a.push(x)` (LoadIndexPropertyWithCachePushThis
    // at `load_at`, LoadFromIndex(x) and EvaluateCallOnThis(1), then the back edge at `back_at` to
    // `load_at`) on an Array whose warm method memo answers with push, called by the load just
    // after it answered a pass's call: the back edge, then pass after pass, while each pass would
    // take the memo's road and append in place, and the edge the handler's plain jump. Returns
    // where the frame loop goes on (`load_at` or `back_at`), with the registers, the slots, the
    // elements, `ip`, the budgets and the fast end as the dispatch of the same instructions
    // leaves them there; `back_at` at once changes nothing.
    size_t push_passes(size_t load_at, size_t back_at);
    // OPTIMIZATION: the rest of a counting loop whose body is one call of a DataView get or set
    // method of an integer kind on a slot's view (`v.setInt32(4 * i, i)`, the method load
    // `LoadIndexPropertyWithCachePushThis` at `load_at` that read `method`, the pushes of the
    // arguments, the call, then the back edge to the load) or a sum of such a getter's answers
    // (`s += v.getInt32(4 * i)`: `LoadFromIndex` of the left side, which has run, the load, the
    // pushes, the call, the addition into a slot, then the back edge to that `LoadFromIndex`),
    // pass after pass without a dispatch, while each pass would take the handlers' Integer roads,
    // the call the fast entry's core road (`data_view_fast::get_core`, `set_core`) and the back
    // edge `plain_jump`'s road. In a file of its own (`data_view_loop_passes.cpp`) on purpose, as
    // the element loops' passes. Returns where the frame loop goes on (the loop's first
    // instruction or the back edge), with the registers, the slots, `ip`, the budgets and the
    // fast end as the dispatch of the same instructions leaves them there; `no_view_passes`
    // changes nothing but the memo of the sites that begin no such loop.
    size_t data_view_passes(size_t load_at, Value method);
    static constexpr size_t no_view_passes = SIZE_MAX;
    // The shape of the DataView loop whose method load is at `load_at` and calls the fast id
    // `id`, read from the bytes into `shape`: false when no such loop begins there.
    bool read_view_loop_shape(size_t load_at, uint8_t id, ViewLoopShape& shape) const;
    // The ordinary resolution of an identifier operand, after which the site is refilled.
    JsResult<Reference> resolve_and_fill(Value name, uint16_t site, bool global, size_t next);
    // A binding's value through its site, else by resolution and GetValue, refilling the site;
    // `hit` says which.
    JsResult<Value> get_at_site(Value name, uint16_t site, bool global, bool& hit, size_t next);
    // A binding's value after its site missed: by resolution and GetValue, refilling the site.
    JsResult<Value> get_after_site_miss(Value name, uint16_t site, bool global, size_t next);
    // Stores the result register's value through a site, else by resolution and PutValue.
    JsResult<void> put_at_site(Value name, uint16_t site, bool global, size_t next);

    // Iteration (`iteration.cpp`).
    JsResult<void> iteration_instruction(Opcode opcode, uint32_t word, size_t next, std::optional<size_t>& target);
    JsResult<IteratorStackEntry> get_iterator_entry(Value value);
    JsResult<IteratorStackEntry> get_async_iterator_entry(Value value);
    // The promise of the async-from-sync iterator's "return" or "throw" steps.
    JsResult<std::optional<Value>> async_from_sync_method(
        IteratorStackEntry& entry, std::string_view name, Value argument);
    // AsyncIteratorClose and AsyncIteratorCloseWithError up to their await: the promise to
    // await, or none when there is nothing to await.
    JsResult<std::optional<Value>> async_iterator_close(size_t next, bool with_error);
    IteratorStackEntry& top_entry();
    void mark_exhausted(IteratorStackEntry& entry);
    JsResult<std::optional<Value>> next_for_in_key(IteratorStackEntry& entry);
    JsResult<std::optional<Value>> step_entry(IteratorStackEntry& entry);
    JsResult<GeneratorStep> step_generator(Value generator);
    bool may_have_return_method(IteratorStackEntry const& entry);
    bool array_iterator_may_return();
    JsResult<void> materialise_array_iterator(IteratorStackEntry& entry);
    JsResult<std::optional<Value>> call_iterator_method(
        IteratorStackEntry& entry, std::string_view name, Value argument);
    // Binding patterns, BindArguments, the arguments object and the rest object of an object
    // pattern (`binding_patterns.cpp`).
    JsResult<void> pattern_instruction(
        Opcode opcode, uint16_t a, uint16_t b, size_t next, std::optional<size_t>& target);
    DecodedInstruction next_pattern_instruction(size_t& ip);
    JsResult<Value> pattern_property(Value source, PropertyKey key, size_t next);
    JsResult<void> pattern_bind_reference(Reference const& reference, Value value, bool initialize, size_t next);
    JsResult<void> pattern_bind_name(Value name, Value value, bool initialize, size_t next);
    JsResult<Value> copy_to_new_object(Value source, RootedVector<PropertyKey> const& excluded, size_t next);
    JsResult<void> run_object_pattern(Value source, bool initialize, size_t& ip, size_t next);
    JsResult<Value> pattern_next_element(bool& done, size_t next);
    JsResult<Value> pattern_rest_array(bool& done, size_t next);
    JsResult<void> pattern_close(bool done, bool error_pending, size_t next);
    JsResult<void> run_array_pattern(bool& done, bool initialize, size_t& ip, size_t next);
    JsResult<void> run_nested_pattern(Value value, bool initialize, size_t& ip, size_t next);

    void trace_jump(std::string_view text, size_t target)
    {
        if (m_trace) {
            m_interpreter.trace(std::string(text) + std::to_string(target));
        }
    }

    Interpreter& m_interpreter;
    Agent& m_agent;
    // The running frame's state: the `Vm` the frame was entered with, which its inline frames
    // share.
    Vm* m_vm;
    // The running executable's record: read again at each use, as it may move in the heap.
    ExecutableRecord const& record() const
    {
        if (m_depth != 0) [[unlikely]] {
            return m_agent.heap.executables[inline_executable()];
        }
        return m_record != nullptr ? *m_record : m_agent.heap.executables[m_index.get()];
    }
    // The executable of the innermost inline frame, read through its context's function,
    // which the collector keeps current.
    ExecutableIndex inline_executable() const
    {
        Value function = m_agent.execution_context_stack[innermost().context].function;
        return m_agent.heap.ecmascript_functions[ECMAScriptFunctionIndex::from_u32(function.index())].executable;
    }
    // What an inline frame keeps of its caller, and where its own context and arguments are.
    // The caller's code is held by its executable, which the caller's function (or the
    // outermost frame) keeps alive, as the callee's is by the callee's context. The callee runs
    // in the caller's `Vm`, above the caller's part of each of its stacks. Aligned so that its
    // size is a power of two: finding the innermost record is then a shift.
    struct alignas(64) InlineFrame {
        uint8_t const* bytes { nullptr };
        // The caller's constants are its tables' (`m_constants` is always `&m_tables->constants`).
        ExecutableCode* tables { nullptr };
        size_t code_length { 0 };
        size_t root_mark { 0 };
        // Where the caller goes on, and the bases of its value stack and exception targets.
        size_t return_ip { 0 };
        size_t caller_stack_base { 0 };
        size_t caller_handler_base { 0 };
        // The heights the caller's parts of the stacks keep: the value stack's after the call
        // (its operands gone), the others' at the call.
        size_t stack_height { 0 };
        // In bytes (`byte_height`).
        size_t reference_height { 0 };
        size_t iterator_height { 0 };
        // The callee's execution context: its position on the context stack.
        size_t context { 0 };
        std::optional<uint32_t> argument_row;
        // A `new` runs the frame: its this object is on top of the caller's stack.
        bool constructing { false };
        // A setter runs the frame: the store gives no value, so its return value is dropped.
        bool drops_result { false };
        // The caller's reference register waits on top of the caller's reference stack.
        bool keeps_reference { false };
        // Any of the four above: the return of a plain call tests this alone.
        bool special { false };
    };
    static_assert(sizeof(InlineFrame) == 128);
    InlineFrame& innermost() { return m_inline[m_depth - 1]; }
    InlineFrame const& innermost() const { return m_inline[m_depth - 1]; }
    // The record of a new inline frame, after its caller's instruction at `return_ip`: the
    // caller's part of the value stack ends at `stack_height`, the callee's starts at
    // `callee_base`. Records past `m_depth` are kept for the next calls.
    InlineFrame& push_inline_frame(size_t return_ip, size_t stack_height, size_t callee_base);
    // The next inline frame, holding the caller's code, tables, return place and stack heights;
    // the callee's own fields are the caller's to set.
    InlineFrame& next_inline_frame(size_t return_ip, size_t caller_base, size_t stack_height);
    // Undoes `push_inline_frame` for a frame whose context was never pushed.
    void drop_inline_frame();
    // `drop_inline_frame` and `leave_inline_frame` of the innermost record `frame`.
    void drop_frame(InlineFrame const& frame);
    Value leave_frame(InlineFrame& frame, size_t unused);
    // The inline frames' records, the first `m_depth` of them in use.
    std::vector<InlineFrame> m_inline;
    size_t m_depth { 0 };
    ExecutableRecord const* m_record;
    // A heap executable's index, rooted: the calls the frame makes may collect.
    Rooted<ExecutableIndex> m_index;
    bool const m_trace;
    // The built-ins' fast entries by fast id (`fast_call_table_size` of them), read once: none
    // while the fast calls are off.
    BuiltinFastCallTable const m_fast_entries;
    std::shared_ptr<CodeBytes const> m_code;
    std::span<Value> const* m_constants { nullptr };
    // The running code's tables (constants, caches, binding sites), held by its executable
    // for as long as a frame runs it.
    ExecutableCode* m_tables { nullptr };
    uint8_t const* m_bytes { nullptr };
    // The instruction bytes with their padding, and the end of the fast region.
    size_t m_code_length { 0 };
    size_t m_fast_end { 0 };
    size_t m_root_mark { 0 };
    // The frame starts with the throw in its result register.
    bool m_entry_throw { false };
    bool m_sign_only_return { false };
    bool m_caller_checked_stack { false };
    // The global object's place that the loop's global object site reads found last.
    GlobalPlaceMemo m_global_place;
    // The key facts of the last small-string key constant a named read in the loop asked for
    // (`a.push`, `s.charCodeAt`): a small string's bits are its whole text, so its facts hold
    // for good. No small string has all bits 0.
    uint64_t m_small_key_bits { 0 };
    uint8_t m_small_key_facts { 0 };
    // Memos of the element loops' out-of-line passes, by instruction address (a stale one only
    // costs an entry or skips one): the read that last began no store loop
    // (`typed_store_passes` declined on its instructions), and the sum whose last pass took its
    // typed-array road with `count_back` (a slow pass of the sum forgets it).
    uint8_t const* m_not_store_loop { nullptr };
    uint8_t const* m_fast_sum { nullptr };
    // The push call whose run and edge last made no loop of it (`push_passes` declined on its
    // instructions), by the address of its argument's instruction.
    uint8_t const* m_not_push_loop { nullptr };
    // The last four DataView method loads that began no loop of `data_view_passes` (or whose
    // first pass declined with the view's place cached), by instruction address, and the next
    // of them to replace; and the shape of the loop read last.
    uint8_t const* m_not_view_loops[4] {};
    uint32_t m_next_not_view_loop { 0 };
    ViewLoopShape m_view_loop;
    // Whether the last call instruction entered a script function's body in this loop: `m_vm`
    // is then the callee's, at its first instruction.
    bool m_entered_inline { false };
};

}
