/*
 * Runs short hand-assembled instruction sequences through the bytecode interpreter and compares
 * what comes out, reduced to a string, with an expected string. Code is emitted into a Code
 * object, turned into an executable record and run by execute_frame on a Vm; Engine owns the
 * agent, hooks and interpreter for that and renders the result. Table-driven tests build a new
 * Engine for each case, so heap constants, budgets and a termination state don't carry over from
 * one case to the next. The budget tests steer the interpreter from outside, through the interrupt
 * hook, the agent's counters, or a collector that acts in the middle of a frame. Jump targets are
 * byte offsets from the start of the code, and a forward target is written as 0 first and patched
 * once its position is known.
 */
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/code_verifier.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/executable.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/testing/assembled_code.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/testing/environment_stress.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/function_host_hooks.h"

namespace ozmin::vm::bytecode {
namespace {

using assembly::Code;

// An engine with a running script context, for exception targets.
struct Engine {
    // Member order matters. The interpreter is built from the agent and the stress options, so it
    // is declared last and destroyed first, while what it was built on still exists.
    Agent agent;
    testing::FunctionHostHooks hooks;
    testing::EnvironmentStress stress;
    std::unique_ptr<Interpreter> interpreter;

    explicit Engine(InterpreterOptions options = {})
    {
        agent.host_hooks = &hooks;
        // The context carries a CodeState, not just an empty slot: the environment test
        // dereferences the code state of the top context, and catch targets restore the
        // environments held there.
        agent.execution_context_stack.push_back(ExecutionContext { Value(), CodeState {}, Value(), RealmIndex() });
        // The caller's options pass through stress.options() before the interpreter sees them, and
        // stress.start() comes last, once the interpreter exists. Tests that need their own
        // collector replace this interpreter afterwards.
        interpreter = std::make_unique<Interpreter>(agent, stress.options(options));
        stress.start(agent);
    }

    // From the heap, so that a collection sees the code's constants and rewrites them.
    ExecutionResult run(Code const& code, Vm& vm)
    {
        // The record is taken from the code at this moment, so constants, patches, switch tables
        // and flags must be complete before run() is called.
        return interpreter->execute_frame(vm, push_executable(agent.heap, code.record()));
    }
    ExecutionResult run(Code const& code)
    {
        // A new Vm for the run, gone when it returns. A test that wants to look at the registers
        // afterwards passes its own Vm to the other overload.
        Vm vm;
        return run(code, vm);
    }
    // "value: <number>", "value: <text>", "throw: <message>" or the kind of the outcome.
    std::string describe(ExecutionResult const& result)
    {
        // Reduces an outcome to one comparable string. A plain return has no prefix, so a returned
        // 7 gives "7", while a yielded 3 gives "yield: 3" and a thrown 4 gives "throw: 4".
        Value value = result.value;
        if (result.kind == ExecutionResult::Kind::Throw) {
            // Error objects are shown by their message alone. The class of the error is not part
            // of the string; a test that depends on it asks testing::thrown_kind as well.
            if (value.tag() == ValueTag::Error) {
                return "throw: " + testing::thrown_message(agent, Thrown { value });
            }
            return "throw: " + text(value);
        }
        return (result.kind == ExecutionResult::Kind::Yield ? "yield: " : "") + text(value);
    }
    std::string text(Value value)
    {
        // The empty value is a state of its own, apart from undefined. A frame that ends with an
        // empty result register is expected to return undefined, so "(empty)" in a failure message
        // means that this conversion did not happen.
        if (value.is_empty()) {
            return "(empty)";
        }
        if (value.is_undefined()) {
            return "undefined";
        }
        if (value.is_null()) {
            return "null";
        }
        if (value.is_boolean()) {
            return value.boolean_value() ? "true" : "false";
        }
        if (value.is_string()) {
            return "'" + testing::text_of(agent.heap, value) + "'";
        }
        if (value.is_bigint()) {
            // Reads the integer held in the value itself, so the bigints expected by the cases
            // here are small. The suffix keeps 6n apart from the number 6.
            return std::to_string(value.inline_integer()) + "n";
        }
        if (value.is_number()) {
            double d = number_value(agent.heap, value);
            // The special numbers are handled before the formatting below, because printf spells
            // NaN and the infinities differently from the script language.
            if (std::isnan(d)) {
                return "NaN";
            }
            // -0 == 0 holds in floating point, so only the sign bit tells the two zeros apart.
            if (d == 0 && std::signbit(d)) {
                return "-0";
            }
            if (std::isinf(d)) {
                return d > 0 ? "Infinity" : "-Infinity";
            }
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%.17g", d);
            // The "f" marks a number that is not held as an Integer, which makes the
            // representation part of the expectation: 7 / 2 gives "f3.5", and 2^53 gives
            // "f9007199254740992" though it is a whole number. 17 significant digits are enough to
            // tell any two doubles apart.
            return std::string(value.is_integer() ? "" : "f") + buffer;
        }
        return "(object)";
    }
};

// The heap must be the one of the engine that runs the code, which is why the case tables hold
// functions taking a Heap instead of ready-made values for such numbers.
Value num(double d, Heap& heap) { return number_from_f64(heap, d); }

TEST(FrameLoop, instruction_families_give_their_results)
{
    struct Case {
        char const* name;
        // Emits the whole code of the case. It runs after the case's engine exists, so it can
        // create constants in that engine's heap.
        std::function<void(Code&, Heap&)> emit;
        char const* expected;
    };
    Value const i0 = Value::integer(0);
    Value const i1 = Value::integer(1);
    Value const i2 = Value::integer(2);
    Value const i3 = Value::integer(3);
    Value const i5 = Value::integer(5);
    Value const i7 = Value::integer(7);
    // In these cases load() pushes a constant on the stack and store() puts one in the result
    // register. A two-operand operator takes its left side from the stack and its right side from
    // the result, so load(i7).store(i2) followed by a division computes 7 / 2, not 2 / 7.
    Case const cases[] = {
        // Moves and constants.
        { "empty code returns undefined", [](Code&, Heap&) {}, "undefined" },
        { "return with an empty register is undefined", [](Code& c, Heap&) { c.op(Opcode::Return); }, "undefined" },
        { "store constant and return", [&](Code& c, Heap&) { c.store(i7).op(Opcode::Return); }, "7" },
        { "load then store moves through the stack",
            [&](Code& c, Heap&) {
                // Load pushes the 3 from the result register, and Store pops it back into the
                // register for Return.
                c.store(i3).op(Opcode::Load).op(Opcode::Empty).op(Opcode::Store).op(Opcode::Return);
            },
            "3" },
        { "load-copy keeps the result",
            [&](Code& c, Heap&) { c.store(i3).op(Opcode::LoadCopy).op(Opcode::PopStack).op(Opcode::Return); }, "3" },
        { "store-copy reads the top and keeps it",
            [&](Code& c, Heap&) { c.load(i5).op(Opcode::StoreCopy).op(Opcode::PopStack).op(Opcode::Return); }, "5" },
        { "load-replace with an empty result leaves the top",
            [&](Code& c, Heap&) { c.load(i5).op(Opcode::LoadReplace).op(Opcode::Store).op(Opcode::Return); }, "5" },
        { "load-replace with a value replaces the top",
            [&](Code& c, Heap&) { c.load(i5).store(i7).op(Opcode::LoadReplace).op(Opcode::Store).op(Opcode::Return); },
            "7" },
        { "update-empty fills an empty result",
            [&](Code& c, Heap&) { c.load(i5).op(Opcode::UpdateEmpty).op(Opcode::Return); }, "5" },
        { "update-empty keeps a full result",
            [&](Code& c, Heap&) { c.load(i5).store(i7).op(Opcode::UpdateEmpty).op(Opcode::Return); }, "7" },
        { "load-store-swap exchanges result and top",
            [&](Code& c, Heap&) {
                // After the exchange the result is 5 and the stack holds 7. Load makes the stack
                // 7, 5, Swap turns it into 5, 7, and Store pops the 7. Without the exchange the
                // same tail would end with 5, so the extra steps show that both sides were
                // written.
                c.load(i5).store(i7).op(Opcode::LoadStoreSwap).op(Opcode::Load).op(Opcode::Swap).op(Opcode::Store);
                c.op(Opcode::Return);
            },
            "7" },
        { "truncate-stack above the height keeps the stack",
            [&](Code& c, Heap&) { c.load(i5).op(Opcode::TruncateStack).u16(4).op(Opcode::Store).op(Opcode::Return); },
            "5" },
        // Index slots.
        { "load-from-index leaves the result empty",
            [&](Code& c, Heap&) { c.load(i5).store(i7).op(Opcode::LoadFromIndex).u16(0).op(Opcode::Return); },
            "undefined" },
        { "put and get an index slot",
            [&](Code& c, Heap&) {
                c.load(i0).store(i7).op(Opcode::PutValueToIndex).u16(0).op(Opcode::GetValueFromIndex).u16(0);
                c.op(Opcode::Return);
            },
            "7" },
        { "load-from-index-load-from-index keeps the result",
            [&](Code& c, Heap&) {
                // Unlike the single LoadFromIndex above, which leaves the result empty, the fused
                // pair must leave the 7 in the result register. Code that uses one form in place
                // of the other has to take this difference into account.
                c.load(i5).store(i7).op(Opcode::LoadFromIndexLoadFromIndex).u16(0).u16(0).op(Opcode::Return);
            },
            "7" },
        { "increment-index on the string '5' gives 6",
            [&](Code& c, Heap&) {
                // The string is converted to a number before the step, and the number is written
                // back to the slot: reading slot 0 again gives 6, neither '5' nor '51'.
                c.load(Value::small_string("5")).op(Opcode::IncrementIndex).u16(0).op(Opcode::GetValueFromIndex).u16(0);
                c.op(Opcode::Return);
            },
            "6" },
        { "increment-index on 5n gives 6n",
            [&](Code& c, Heap&) {
                c.load(Value::small_bigint(5)).op(Opcode::IncrementIndex).u16(0).op(Opcode::Store).op(Opcode::Return);
            },
            "6n" },
        { "increment-index past the safe range leaves a float",
            [&](Code& c, Heap&) {
                // max_safe_integer is 2^53 - 1, the last value before the Integer form gives way
                // to a float. One step gives 2^53 = 9007199254740992, and the "f" in the expected
                // string says that it is held as a float.
                c.load(Value::integer(max_safe_integer)).op(Opcode::IncrementIndex).u16(0).op(Opcode::Store);
                c.op(Opcode::Return);
            },
            "f9007199254740992" },
        { "step-index keeping the value before",
            [&](Code& c, Heap&) { c.load(i7).op(Opcode::StepIndex).u16(step_keeps_value_before).op(Opcode::Return); },
            "7" },
        { "step-index on '7' keeps the number 7",
            [&](Code& c, Heap&) {
                // The value kept is the one after conversion to a number but before the step, so
                // the expected string is 7 without quotes. Keeping the original string would give
                // '7' in quotes.
                c.load(Value::small_string("7")).op(Opcode::StepIndex).u16(step_keeps_value_before);
                c.op(Opcode::Return);
            },
            "7" },
        { "decrementing step-index gives the new value",
            [&](Code& c, Heap&) { c.load(i7).op(Opcode::StepIndex).u16(step_decrement).op(Opcode::Return); }, "6" },
        // Operators.
        { "integer addition",
            [&](Code& c, Heap&) { c.load(i2).store(i3).op(Opcode::ApplyAdditionBinaryOperator).op(Opcode::Return); },
            "5" },
        { "string and number concatenate",
            [&](Code& c, Heap&) {
                c.load(Value::small_string("a")).store(i1).op(Opcode::ApplyAdditionBinaryOperator).op(Opcode::Return);
            },
            "'a1'" },
        { "number and bigint do not mix",
            [&](Code& c, Heap&) {
                c.load(i1).store(Value::small_bigint(2)).op(Opcode::ApplyAdditionBinaryOperator).op(Opcode::Return);
            },
            "throw: The left and right-hand sides do not have the same type." },
        { "bigint addition",
            [&](Code& c, Heap&) {
                c.load(Value::small_bigint(1))
                    .store(Value::small_bigint(2))
                    .op(Opcode::ApplyAdditionBinaryOperator)
                    .op(Opcode::Return);
            },
            "3n" },
        { "division that is not exact",
            [&](Code& c, Heap&) { c.load(i7).store(i2).op(Opcode::ApplyDivisionBinaryOperator).op(Opcode::Return); },
            "f3.5" },
        { "zero divided by a negative is -0",
            [&](Code& c, Heap&) {
                // An integer quotient of 0 would lose the sign, so 0 / -5 has to leave the integer
                // path and give a negative zero. The multiplication of 0 by -1 further down has
                // the same edge.
                c.load(i0).store(Value::integer(-5)).op(Opcode::ApplyDivisionBinaryOperator).op(Opcode::Return);
            },
            "-0" },
        { "division by zero is Infinity",
            [&](Code& c, Heap&) { c.load(i5).store(i0).op(Opcode::ApplyDivisionBinaryOperator).op(Opcode::Return); },
            "Infinity" },
        { "remainder of a negative",
            [&](Code& c, Heap&) {
                // The remainder takes the sign of the left operand: -5 = -1 * 3 - 2, hence -2 and
                // not 1.
                c.load(Value::integer(-5)).store(i3).op(Opcode::ApplyRemainderBinaryOperator).op(Opcode::Return);
            },
            "-2" },
        { "zero times a negative is -0",
            [&](Code& c, Heap&) {
                c.load(i0).store(Value::integer(-1)).op(Opcode::ApplyMultiplicationBinaryOperator).op(Opcode::Return);
            },
            "-0" },
        { "shift left into the sign bit",
            [&](Code& c, Heap&) {
                // Shifts work on 32-bit signed integers, so bit 31 is the sign: 1 << 31 comes out
                // as -2^31.
                c.load(i1).store(Value::integer(31)).op(Opcode::ApplyShiftLeftBinaryOperator).op(Opcode::Return);
            },
            "-2147483648" },
        { "unsigned shift of -1 by 0",
            [&](Code& c, Heap&) {
                // The zero-fill shift reads its left operand as unsigned 32-bit, so even a shift
                // by 0 turns -1 into 2^32 - 1. The result must therefore not be squeezed into a
                // signed 32-bit integer.
                c.load(Value::integer(-1)).store(i0).op(Opcode::ApplyShiftRightZeroFillBinaryOperator);
                c.op(Opcode::Return);
            },
            "4294967295" },
        { "a shift count of 33 shifts by 1",
            [&](Code& c, Heap&) {
                // Only the low five bits of the count are used: 33 & 31 = 1, and 2 >> 1 = 1.
                c.load(i2).store(Value::integer(33)).op(Opcode::ApplyShiftRightBinaryOperator).op(Opcode::Return);
            },
            "1" },
        { "exponentiation",
            [&](Code& c, Heap&) { c.load(i2).store(i5).op(Opcode::ApplyExponentialBinaryOperator).op(Opcode::Return); },
            "32" },
        { "fused operator with a constant",
            [&](Code& c, Heap&) {
                // operator_word packs the operator number, a flag for pushing the outcome instead
                // of leaving it in the result, and a slot. The numbers used in this table are 0
                // for addition, 1 for subtraction, 2 for multiplication and 3 for division. Here
                // the result is the left side: 5 - 2 = 3.
                c.store(i5).op(Opcode::ApplyBinaryOperatorWithConstant).u16(c.k(i2)).u16(operator_word(1, false, 0));
                c.op(Opcode::Return);
            },
            "3" },
        { "fused operator on a slot with a constant, pushed",
            [&](Code& c, Heap&) {
                // The operand order differs from the form above: here the operator word comes
                // first and the constant index second. Slot 0 holds 5, so 5 * 3 = 15 is pushed,
                // and Store is needed to bring it to the result register.
                c.load(i5)
                    .op(Opcode::ApplyBinaryOperatorToIndexWithConstant)
                    .u16(operator_word(2, true, 0))
                    .u16(c.k(i3));
                c.op(Opcode::Store).op(Opcode::Return);
            },
            "15" },
        { "fused division of a slot by the result through the general path",
            [&](Code& c, Heap&) {
                // The slot is the left side and the result the right one, 7 / 2. The quotient is
                // not a whole number, so it can't stay an Integer and comes back as a float.
                c.load(i7).store(i2).op(Opcode::ApplyBinaryOperatorToIndexWithResult).u16(operator_word(3, false, 0));
                c.u16(0).op(Opcode::Return);
            },
            "f3.5" },
        { "operator-and-move into slot 0 on a two-value stack",
            [&](Code& c, Heap&) {
                c.load(i5).load(i2).store(i3).op(Opcode::ApplyBinaryOperatorAndMove).u16(operator_word(0, false, 0));
                c.op(Opcode::Store).op(Opcode::Return);
            },
            "5" },
        { "operator-and-move of Integers into the slot below its operand",
            [&](Code& c, Heap&) {
                // The operand 2 is popped and 2 + 3 = 5 goes to slot 0, counted from the bottom of
                // the stack. Slot 0 starts as 7, so the 5 that Store pops can only come from the
                // move, and it is popped at once only if the operand is really gone.
                c.load(i7).load(i2).store(i3).op(Opcode::ApplyBinaryOperatorAndMove).u16(operator_word(0, false, 0));
                c.op(Opcode::Store).op(Opcode::Return);
            },
            "5" },
        { "operator-and-move of Integers pushing its result in the operand's place",
            [&](Code& c, Heap&) {
                // With the push flag set the sum replaces the operand, so the stack becomes 7, 5.
                // Store pops the 5 and the addition pops the 7, giving 12. This checks both the
                // pushed value and that the slot below it was left alone.
                c.load(i7).load(i2).store(i3).op(Opcode::ApplyBinaryOperatorAndMove).u16(operator_word(0, true, 0));
                c.op(Opcode::Store).op(Opcode::ApplyAdditionBinaryOperator).op(Opcode::Return);
            },
            "12" },
        { "relational on strings",
            [&](Code& c, Heap&) {
                c.load(Value::small_string("a"))
                    .store(Value::small_string("b"))
                    .op(Opcode::LessThan)
                    .op(Opcode::Return);
            },
            "true" },
        { "relational with NaN",
            [&](Code& c, Heap& h) { c.load(num(NAN, h)).store(i1).op(Opcode::GreaterThanEquals).op(Opcode::Return); },
            "false" },
        { "string against number compares as numbers",
            [&](Code& c, Heap&) {
                // The operands are chosen so that the two kinds of comparison disagree: 10 > 7 as
                // numbers, but '10' sorts before '7' as text.
                c.load(Value::small_string("10")).store(i7).op(Opcode::GreaterThan).op(Opcode::Return);
            },
            "true" },
        { "strict equality of 0 and -0",
            [&](Code& c, Heap& h) { c.load(i0).store(num(-0.0, h)).op(Opcode::IsStrictlyEqual).op(Opcode::Return); },
            "true" },
        { "strict equality of 1 and '1'",
            [&](Code& c, Heap&) {
                c.load(i1).store(Value::small_string("1")).op(Opcode::IsStrictlyEqual).op(Opcode::Return);
            },
            "false" },
        { "loose equality of 1 and '1'",
            [&](Code& c, Heap&) {
                c.load(i1).store(Value::small_string("1")).op(Opcode::IsLooselyEqual).op(Opcode::Return);
            },
            "true" },
        { "loose equality of null and undefined",
            [&](Code& c, Heap&) {
                c.load(Value::null()).store(Value::undefined()).op(Opcode::IsLooselyEqual).op(Opcode::Return);
            },
            "true" },
        { "loose equality of 1n and '1'",
            [&](Code& c, Heap&) {
                c.load(Value::small_bigint(1))
                    .store(Value::small_string("1"))
                    .op(Opcode::IsLooselyEqual)
                    .op(Opcode::Return);
            },
            "true" },
        { "loose equality of 1n and 'x' is false",
            [&](Code& c, Heap&) {
                // 'x' can't be read as a bigint. In a loose comparison that makes the operands
                // unequal; it is not an error to throw.
                c.load(Value::small_bigint(1))
                    .store(Value::small_string("x"))
                    .op(Opcode::IsLooselyEqual)
                    .op(Opcode::Return);
            },
            "false" },
        { "loose equality of true and 1",
            [&](Code& c, Heap&) {
                c.load(Value::boolean(true)).store(i1).op(Opcode::IsLooselyEqual).op(Opcode::Return);
            },
            "true" },
        { "unary minus of 0 is -0", [&](Code& c, Heap&) { c.store(i0).op(Opcode::UnaryMinus).op(Opcode::Return); },
            "-0" },
        { "unary minus of a bigint",
            [&](Code& c, Heap&) { c.store(Value::small_bigint(4)).op(Opcode::UnaryMinus).op(Opcode::Return); }, "-4n" },
        { "bitwise not", [&](Code& c, Heap&) { c.store(i5).op(Opcode::BitwiseNot).op(Opcode::Return); }, "-6" },
        { "bitwise not of a bigint",
            [&](Code& c, Heap&) { c.store(Value::small_bigint(5)).op(Opcode::BitwiseNot).op(Opcode::Return); }, "-6n" },
        { "increment of a string",
            [&](Code& c, Heap&) { c.store(Value::small_string("4")).op(Opcode::Increment).op(Opcode::Return); }, "5" },
        { "to-number of a symbol-free string",
            [&](Code& c, Heap&) { c.store(Value::small_string(" 12 ")).op(Opcode::ToNumber).op(Opcode::Return); },
            "12" },
        { "logical not of the empty string",
            [&](Code& c, Heap&) { c.store(Value::empty_string()).op(Opcode::LogicalNot).op(Opcode::Return); }, "true" },
        { "typeof a number", [&](Code& c, Heap&) { c.store(i1).op(Opcode::Typeof).op(Opcode::Return); }, "'number'" },
        { "is-null-or-undefined",
            [&](Code& c, Heap&) { c.store(Value::null()).op(Opcode::IsNullOrUndefined).op(Opcode::Return); }, "true" },
        // Conversions and type tests.
        { "to-string-operand of a number",
            [&](Code& c, Heap& h) { c.store(num(1.5, h)).op(Opcode::ToStringOperand).op(Opcode::Return); }, "'1.5'" },
        { "to-string-substitution of null",
            [&](Code& c, Heap&) { c.store(Value::null()).op(Opcode::ToStringSubstitution).op(Opcode::Return); },
            "'null'" },
        { "concat-strings in stack order",
            [&](Code& c, Heap&) {
                // The operand of ConcatStrings is the number of stack values to join, and the
                // deepest one comes first. The empty string in the middle must add nothing and
                // must still be counted, otherwise a value would be left out.
                c.load(Value::small_string("ab")).load(Value::empty_string()).load(Value::small_string("cd"));
                c.op(Opcode::ConcatStrings).u16(3).op(Opcode::Return);
            },
            "'abcd'" },
        { "concat-strings of nothing", [&](Code& c, Heap&) { c.op(Opcode::ConcatStrings).u16(0).op(Opcode::Return); },
            "''" },
        { "in with a primitive right-hand side",
            [&](Code& c, Heap&) {
                c.load(Value::small_string("x")).store(i5).op(Opcode::HasProperty).op(Opcode::Return);
            },
            "throw: right-hand side of 'in' should be an object, got number." },
        { "instanceof a primitive target",
            [&](Code& c, Heap&) { c.load(i5).store(i1).op(Opcode::InstanceofOperator).op(Opcode::Return); },
            "throw: Invalid instanceof target 1." },
        { "is-object of a string",
            [&](Code& c, Heap&) { c.store(Value::small_string("o")).op(Opcode::IsObject).op(Opcode::Return); },
            "false" },
        // Throws.
        { "throw of undefined", [&](Code& c, Heap&) { c.store(Value::undefined()).op(Opcode::Throw); },
            "throw: undefined" },
        { "throw-error with 0xFFFF is a SyntaxError",
            [&](Code& c, Heap&) {
                // verify has to be cleared before the run, because the record is taken from the
                // code there. The operand 0xFFFF takes the place of an error type here, and the
                // message comes from the result register.
                c.verify = false;
                c.store(Value::small_string("bad")).op(Opcode::ThrowError).u16(0xFFFF);
            },
            "throw: bad" },
        { "yield-value ends the frame", [&](Code& c, Heap&) { c.store(i3).op(Opcode::YieldValue).op(Opcode::Return); },
            "yield: 3" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        Code code;
        c.emit(code, engine.agent.heap);
        EXPECT_EQ(engine.describe(engine.run(code)), c.expected);
    }
}

// The same tail follows every tested jump, so a wrong branch shows up as 0 instead of 1 or the
// other way round.
TEST(FrameLoop, jumps_and_comparison_jumps_take_their_branches)
{
    // Each case emits a test that jumps over `StoreConstant 0` to `StoreConstant 1; Return`:
    // the result says whether the jump was taken.
    struct Case {
        char const* name;
        std::function<void(Code&, Heap&, std::function<void(Code&)> const& jump_to_taken)> emit;
        bool taken;
    };
    // Emits the fall-through block and then the target block, and only then fills in the target,
    // since its offset isn't known earlier. The patches are offsets of the 4-byte operands
    // reserved before.
    auto finish = [](Code& c, std::vector<uint32_t> const& patches) {
        c.store(Value::integer(0)).op(Opcode::Return);
        uint32_t taken = c.here();
        c.store(Value::integer(1)).op(Opcode::Return);
        for (uint32_t at : patches) {
            // The address is worked out from bytes.data() at this point. Positions are kept as
            // offsets because appending instructions can move the byte vector and would leave an
            // earlier pointer dangling.
            write_u32(c.bytes.data() + at, taken);
        }
    };
    struct Jump {
        char const* name;
        // Emits what the jump tests: a value in the result, a left side on the stack with the
        // right side in the result, or the slot that an index form reads.
        std::function<void(Code&, Heap&)> before;
        Opcode opcode;
        // Slot and constant-or-slot operands for the index forms.
        std::optional<std::pair<uint16_t, Value>> index_operands;
        bool taken;
    };
    Value const i0 = Value::integer(0);
    Value const i1 = Value::integer(1);
    Value const i9 = Value::integer(9);
    Value const i10 = Value::integer(10);
    // Two rules are easy to break here. A negated jump means "the comparison is false", not the
    // opposite comparison: NaN < 1 is false, so the not-less-than forms jump on NaN while the
    // less-than form does not. And the stepping forms compare the value after the step: 9 becomes
    // 10 and 10 < 10 fails, 8 becomes 9 and jumps, 1 becomes 0 and 0 >= 0 jumps.
    std::vector<Jump> const jumps = {
        { "jump-if-not on 0", [&](Code& c, Heap&) { c.store(i0); }, Opcode::JumpIfNot, {}, true },
        { "jump-if-true on 'x'", [&](Code& c, Heap&) { c.store(Value::small_string("x")); }, Opcode::JumpIfTrue, {},
            true },
        { "jump-if-true on 0n", [&](Code& c, Heap&) { c.store(Value::small_bigint(0)); }, Opcode::JumpIfTrue, {},
            false },
        { "not-nullish-keep on 0", [&](Code& c, Heap&) { c.store(i0); }, Opcode::JumpIfNotNullishKeep, {}, true },
        { "not-nullish-keep on null", [&](Code& c, Heap&) { c.store(Value::null()); }, Opcode::JumpIfNotNullishKeep, {},
            false },
        { "jump-if-less-than 0 < 1", [&](Code& c, Heap&) { c.load(i0).store(i1); }, Opcode::JumpIfLessThan, {}, true },
        { "jump-if-not-less-than NaN < 1", [&](Code& c, Heap& h) { c.load(num(NAN, h)).store(i1); },
            Opcode::JumpIfNotLessThan, {}, true },
        { "jump-if-strictly-equal 1 and 1.0", [&](Code& c, Heap&) { c.load(i1).store(i1); },
            Opcode::JumpIfStrictlyEqual, {}, true },
        { "jump-if-loosely-equal '0' and false",
            [&](Code& c, Heap&) { c.load(Value::small_string("0")).store(Value::boolean(false)); },
            Opcode::JumpIfLooselyEqual, {}, true },
        { "index not-less-than on NaN jumps", [&](Code& c, Heap& h) { c.load(num(NAN, h)); },
            Opcode::JumpIfIndexNotLessThanConstant, std::pair<uint16_t, Value>(0, i1), true },
        { "index less-than on NaN does not", [&](Code& c, Heap& h) { c.load(num(NAN, h)); },
            Opcode::JumpIfIndexLessThanConstant, std::pair<uint16_t, Value>(0, i1), false },
        { "index strictly-equal on 'a'", [&](Code& c, Heap&) { c.load(Value::small_string("a")); },
            Opcode::JumpIfIndexStrictlyEqualConstant, std::pair<uint16_t, Value>(0, Value::small_string("a")), true },
        { "index greater-than-equals on integers", [&](Code& c, Heap&) { c.load(i10); },
            Opcode::JumpIfIndexGreaterThanEqualsConstant, std::pair<uint16_t, Value>(0, i10), true },
        { "increment-index from 9 below 10 does not jump", [&](Code& c, Heap&) { c.load(i9); },
            Opcode::IncrementIndexJumpIfLessThanConstant, std::pair<uint16_t, Value>(0, i10), false },
        { "increment-index from 8 below 10 jumps", [&](Code& c, Heap&) { c.load(Value::integer(8)); },
            Opcode::IncrementIndexJumpIfLessThanConstant, std::pair<uint16_t, Value>(0, i10), true },
        { "decrement-index from 1 above-or-at 0 jumps", [&](Code& c, Heap&) { c.load(i1); },
            Opcode::DecrementIndexJumpIfGreaterThanEqualsConstant, std::pair<uint16_t, Value>(0, i0), true },
        { "index-true on '0'", [&](Code& c, Heap&) { c.load(Value::small_string("0")); }, Opcode::JumpIfIndexTrue,
            std::pair<uint16_t, Value>(0, Value()), true },
        { "index-true on NaN", [&](Code& c, Heap& h) { c.load(num(NAN, h)); }, Opcode::JumpIfIndexTrue,
            std::pair<uint16_t, Value>(0, Value()), false },
        { "index-not on the empty string", [&](Code& c, Heap&) { c.load(Value::empty_string()); },
            Opcode::JumpIfIndexNot, std::pair<uint16_t, Value>(0, Value()), true },
    };
    for (auto const& j : jumps) {
        SCOPED_TRACE(j.name);
        Engine engine;
        Code code;
        j.before(code, engine.agent.heap);
        code.op(j.opcode);
        std::vector<uint32_t> patches;
        // The index forms carry two 16-bit operands, slot and constant, ahead of the 32-bit
        // target; the other jumps have the target right after the opcode.
        if (j.index_operands) {
            code.u16(j.index_operands->first);
            // An empty Value in the table means that the truthiness forms have no constant. The
            // word is still written, as 0, so that the target stays at the same distance from the
            // opcode.
            code.u16(j.index_operands->second.is_empty() ? 0 : code.k(j.index_operands->second));
        }
        // The position must be noted before the placeholder is emitted, as here() gives the offset
        // of the next byte.
        patches.push_back(code.here());
        code.u32(0);
        finish(code, patches);
        EXPECT_EQ(engine.describe(engine.run(code)), j.taken ? "1" : "0");
    }
}

TEST(FrameLoop, result_compared_with_a_constant_or_a_type_name_jumps)
{
    struct Case {
        char const* name;
        // A function rather than a value, because the heap it may need belongs to the engine made
        // later for the case.
        std::function<Value(Heap&)> value;
        // In the cases below 0 to 3 stand for <, <=, > and >=, 6 is the negation of >, 8 and 9 are
        // strict equality and its negation, 10 is a match of the type name and 11 a mismatch. As
        // with the plain jumps, negation applies to the outcome: NaN > 1 is false, so kind 6 jumps
        // on it, whereas kind 3 does not.
        uint16_t kind;
        // A constant for kinds 0 to 9, a type-name number for 10 and 11.
        std::function<Value(Heap&)> constant;
        // The numbers used are 0 for undefined, 2 for string, 4 for number and 6 for object. null
        // is expected to match 6, as typeof null is 'object'.
        uint16_t type_name;
        bool taken;
    };
    // Returns a maker for an integer value. n is captured by copy because the inner function is
    // called long after this one has returned.
    auto integer = [](int64_t n) { return [n](Heap&) { return Value::integer(n); }; };
    Case const cases[] = {
        { "1 < 2", integer(1), 0, integer(2), 0, true },
        { "2 <= 2", integer(2), 1, integer(2), 0, true },
        { "not NaN > 1 jumps", [](Heap& h) { return num(NAN, h); }, 6, integer(1), 0, true },
        { "NaN >= 1 does not", [](Heap& h) { return num(NAN, h); }, 3, integer(1), 0, false },
        { "'b' > 'a'", [](Heap&) { return Value::small_string("b"); }, 2,
            [](Heap&) { return Value::small_string("a"); }, 0, true },
        { "1 === 1.0", integer(1), 8, [](Heap& h) { return num(1.0, h); }, 0, true },
        { "not 1 === '1' jumps", integer(1), 9, [](Heap&) { return Value::small_string("1"); }, 0, true },
        { "typeof 'x' is string", [](Heap&) { return Value::small_string("x"); }, 10, nullptr, 2, true },
        { "typeof null is object", [](Heap&) { return Value::null(); }, 10, nullptr, 6, true },
        { "typeof 1n is not number", [](Heap&) { return Value::small_bigint(1); }, 11, nullptr, 4, true },
        { "typeof undefined is undefined", [](Heap&) { return Value::undefined(); }, 11, nullptr, 0, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        Heap& heap = engine.agent.heap;
        Code code;
        code.store(c.value(heap));
        // The second operand has two meanings depending on the kind. A case with a null constant
        // function gives a type-name number, which is written as it is and must not be taken for
        // an index into the constants.
        uint16_t index = c.constant ? code.k(c.constant(heap)) : c.type_name;
        code.op(Opcode::JumpIfResultComparesWithConstant).u16(c.kind).u16(index);
        uint32_t patch = code.here();
        code.u32(0);
        code.store(Value::integer(0)).op(Opcode::Return);
        // The target is the offset right after the fall-through block, that is, the next
        // instruction to be emitted.
        write_u32(code.bytes.data() + patch, code.here());
        code.store(Value::integer(1)).op(Opcode::Return);
        EXPECT_EQ(engine.describe(engine.run(code)), c.taken ? "1" : "0");
    }
}

TEST(FrameLoop, increment_index_jump_stores_the_stepped_value)
{
    Engine engine;
    Code code;
    // The step from 9 to 10 makes 10 < 10 false, so control falls through to Store, which pops
    // slot 0. Getting 10 shows that the stepped value is written back even when the jump is not
    // taken; a loop variable would otherwise end one short.
    code.load(Value::integer(9))
        .op(Opcode::IncrementIndexJumpIfLessThanConstant)
        .u16(0)
        .u16(code.k(Value::integer(10)));
    code.u32(0); // Never taken.
    code.op(Opcode::Store).op(Opcode::Return);
    EXPECT_EQ(engine.describe(engine.run(code)), "10");
}

TEST(FrameLoop, switch_tables_match_negative_zero_and_fall_back_from_dense_misses)
{
    // switch (v) { case 0: return 'zero'; case 1: return 'one'; case 2: return 'two' } return 'none'.
    struct Case {
        char const* name;
        std::function<Value(Heap&)> scrutinee;
        bool dense;
        char const* expected;
    };
    // The integer cases 0 to 2 give a table with base 0 and three entries, so -1 and 3 are the
    // nearest misses on either side. A miss there is not final: the string '2' can't index a dense
    // table, yet it must still find its own case among the constants. -0 has to behave like 0,
    // since strict equality treats them as equal.
    Case const cases[] = {
        { "0 in the dense table", [](Heap&) { return Value::integer(0); }, true, "'zero'" },
        { "-0 is looked up as 0", [](Heap& h) { return num(-0.0, h); }, true, "'zero'" },
        { "-0 against the constant cases", [](Heap& h) { return num(-0.0, h); }, false, "'zero'" },
        { "below the dense base", [](Heap&) { return Value::integer(-1); }, true, "'none'" },
        { "past the dense end", [](Heap&) { return Value::integer(3); }, true, "'none'" },
        { "a float skips the dense table", [](Heap& h) { return num(1.5, h); }, true, "'none'" },
        { "a string tries the constant cases", [](Heap&) { return Value::small_string("2"); }, true, "'two'" },
        { "2 in the constant cases", [](Heap&) { return Value::integer(2); }, false, "'two'" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        Code code;
        code.load(c.scrutinee(engine.agent.heap));
        // When no case matches, execution goes on with the next instruction, so the default branch
        // is simply the code emitted after this one.
        code.op(Opcode::JumpToCase).u16(0).u16(0);
        code.store(Value::small_string("none")).op(Opcode::Return);
        char const* names[] = { "zero", "one", "two" };
        // Pairs of a constant index and the offset of the case body. Every body ends in Return, so
        // one case can't run on into the next.
        SwitchTablePairs pairs;
        for (int i = 0; i < 3; ++i) {
            uint32_t target = code.here();
            code.store(Value::small_string(names[i])).op(Opcode::Return);
            // The non-dense table keys the cases by values that make no dense array: a string
            // case first, then the integers.
            pairs.push_back({ code.k(Value::integer(i)), target });
        }
        // The extra string case shares the body of the integer 2. At the end it leaves the
        // integers 0, 1, 2 as an unbroken run at the start of the table.
        if (c.dense) {
            pairs.push_back({ code.k(Value::small_string("2")), pairs[2].second });
        } else {
            // Here the string goes first and breaks that run. pairs[2] is read before the
            // insertion shifts the entries, so it still means the body that returns 'two'.
            pairs.insert(pairs.begin(), { code.k(Value::small_string("2")), pairs[2].second });
        }
        code.switch_tables.push_back(pairs);
        EXPECT_EQ(engine.describe(engine.run(code)), c.expected);
    }
}

TEST(FrameLoop, throws_unwind_to_exception_targets)
{
    struct Case {
        char const* name;
        std::function<void(Code&)> emit;
        char const* expected;
    };
    Case const cases[] = {
        { "a caught throw gives its value to the catch target",
            [](Code& c) {
                c.op(Opcode::PushExceptionJumpTarget).u32(0);
                // The 32-bit operand is the last thing emitted, so it starts 4 bytes before the
                // current end.
                uint32_t patch = c.here() - 4;
                c.store(Value::integer(4)).op(Opcode::Throw);
                // The catch target starts here. The thrown value is in the result register on
                // arrival, so a bare Return gives it back, and the outcome is a normal return
                // without the "throw: " prefix.
                write_u32(c.bytes.data() + patch, c.here());
                c.op(Opcode::Return);
            },
            "4" },
        { "a thrown undefined is caught like any value",
            [](Code& c) {
                c.op(Opcode::PushExceptionJumpTarget).u32(0);
                uint32_t patch = c.here() - 4;
                c.store(Value::undefined()).op(Opcode::Throw);
                write_u32(c.bytes.data() + patch, c.here());
                c.op(Opcode::Return);
            },
            "undefined" },
        { "a popped target takes nothing",
            [](Code& c) {
                c.op(Opcode::PushExceptionJumpTarget).u32(0);
                uint32_t patch = c.here() - 4;
                // The target is dropped before the throw. The code at the patched offset would
                // return 4 normally, so the "throw: 4" expected here shows that it was not
                // entered.
                c.op(Opcode::PopExceptionJumpTarget).store(Value::integer(4)).op(Opcode::Throw);
                write_u32(c.bytes.data() + patch, c.here());
                c.op(Opcode::Return);
            },
            "throw: 4" },
        { "the innermost target takes the throw, the outer one the rethrow",
            [](Code& c) {
                c.op(Opcode::PushExceptionJumpTarget).u32(0);
                uint32_t outer = c.here() - 4;
                c.op(Opcode::PushExceptionJumpTarget).u32(0);
                uint32_t inner = c.here() - 4;
                c.store(Value::integer(1)).op(Opcode::Throw);
                write_u32(c.bytes.data() + inner, c.here());
                // The throw has used up the inner target by now, so the Throw after this addition
                // goes to the outer one. 1 + 10 = 11 shows that both were visited, in this order;
                // landing in the inner target again would add 10 once more.
                c.op(Opcode::ApplyBinaryOperatorWithConstant)
                    .u16(c.k(Value::integer(10)))
                    .u16(operator_word(0, false, 0));
                c.op(Opcode::Throw);
                write_u32(c.bytes.data() + outer, c.here());
                c.op(Opcode::Return);
            },
            "11" },
        { "an operator's script error reaches the target",
            [](Code& c) {
                c.op(Opcode::PushExceptionJumpTarget).u32(0);
                uint32_t patch = c.here() - 4;
                // Mixing a bigint with a number fails inside the operator, not through a Throw
                // instruction. The error must still reach the target as an object in the result
                // register, where typeof gives 'object'. The Return that follows is skipped.
                c.load(Value::small_bigint(1)).store(Value::integer(1)).op(Opcode::ApplyMultiplicationBinaryOperator);
                c.op(Opcode::Return);
                write_u32(c.bytes.data() + patch, c.here());
                c.op(Opcode::Typeof).op(Opcode::Return);
            },
            "'object'" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        Code code;
        c.emit(code);
        EXPECT_EQ(engine.describe(engine.run(code)), c.expected);
    }
}

TEST(FrameBudget, step_budget_is_charged_at_frame_entry)
{
    // The two sides of the boundary: 9 - 8 leaves 1, while 8 - 8 would leave nothing. In the
    // second case the full 2048 is expected, without the 8 taken off.
    for (uint32_t before : { 9u, 8u }) {
        SCOPED_TRACE(before);
        Engine engine;
        engine.agent.step_budget = before;
        Code code;
        code.op(Opcode::Return);
        EXPECT_EQ(engine.describe(engine.run(code)), "undefined");
        // At 9 the entry subtracts 8; at 8 the periodic check runs first and refills it.
        EXPECT_EQ(engine.agent.step_budget, before == 9 ? 1u : 2048u);
    }
}

TEST(FrameBudget, endless_loops_are_interrupted_also_in_catch_targets)
{
    struct Case {
        char const* name;
        std::function<void(Code&)> emit;
    };
    Case const cases[] = {
        { "a backward jump", [](Code& c) { c.op(Opcode::Jump).u32(0); } },
        { "a loop inside try with a catch target",
            [](Code& c) {
                // This target must not catch the termination. If it did, its Return would end the
                // frame normally and the expected throw would not appear.
                c.op(Opcode::PushExceptionJumpTarget).u32(0);
                uint32_t patch = c.here() - 4;
                uint32_t loop = c.here();
                c.op(Opcode::Jump).u32(loop);
                write_u32(c.bytes.data() + patch, c.here());
                c.op(Opcode::Return);
            } },
        { "a loop in the catch target after a caught throw",
            [](Code& c) {
                c.op(Opcode::PushExceptionJumpTarget).u32(0);
                uint32_t patch = c.here() - 4;
                c.store(Value::integer(1)).op(Opcode::Throw);
                write_u32(c.bytes.data() + patch, c.here());
                uint32_t loop = c.here();
                c.op(Opcode::Jump).u32(loop);
            } },
        { "a loop whose body throws and catches every pass",
            [](Code& c) {
                // Each pass pushes a target and the throw takes it off again, so the handler stack
                // doesn't grow. Progress is made partly through unwinding, so the budget has to
                // survive the way into a catch target for the check to fall due.
                uint32_t loop = c.here();
                c.op(Opcode::PushExceptionJumpTarget).u32(0);
                uint32_t patch = c.here() - 4;
                c.store(Value::integer(1)).op(Opcode::Throw);
                write_u32(c.bytes.data() + patch, c.here());
                c.op(Opcode::Jump).u32(loop);
            } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        int polls = 0;
        // Answers true on the third poll only and false after that. The first two checks must let
        // the loop go on, and a termination seen later can't come from the hook answering true
        // again.
        engine.hooks.interrupt = [&] { return ++polls == 3; };
        Code code;
        c.emit(code);
        EXPECT_EQ(engine.describe(engine.run(code)), "throw: Script terminated: interrupted");
        EXPECT_EQ(polls, 3);
        // The termination stays: the next frame ends at once with it.
        Code next;
        // This code would return 1 without a single jump, so the error must come from the state
        // kept on the agent.
        next.store(Value::integer(1)).op(Opcode::Return);
        EXPECT_EQ(engine.describe(engine.run(next)), "throw: Script terminated: interrupted");
    }
}

TEST(FrameBudget, periodic_check_falls_due_after_2048_bytes_of_instructions)
{
    // A backward loop of one 5-byte jump: the check runs once per 2048 bytes executed, and a
    // long forward jump does not bring it closer.
    for (bool with_forward_jump : { false, true }) {
        SCOPED_TRACE(with_forward_jump);
        Engine engine;
        int polls = 0;
        engine.hooks.interrupt = [&] { return ++polls == 2; };
        Code code;
        if (with_forward_jump) {
            // The jump takes 5 bytes and skips 5000, so the loop starts at offset 5005. The resize
            // keeps the jump's own bytes and fills the gap with one-byte Empty instructions.
            code.op(Opcode::Jump).u32(5 + 5000);
            code.bytes.resize(5 + 5000, uint8_t(Opcode::Empty));
        }
        uint32_t loop = code.here();
        code.op(Opcode::Jump).u32(loop);
        Vm vm;
        EXPECT_EQ(engine.describe(engine.run(code, vm)), "throw: Script terminated: interrupted");
        // The first check is at 2048 bytes from the start, the second 2048 bytes later: 410
        // passes of the 5-byte loop each, the forward jump not counted.
        EXPECT_EQ(polls, 2);
    }
}

// A collection that runs `action` on its second call, the first being the frame entry's.
struct SecondCollection final : FrameCollector {
    // Must be set before the second collection, as it is called without a check.
    std::function<void(Agent&)> action;
    int collections { 0 };
    void collect(Agent& agent) override
    {
        if (++collections == 2) {
            // Raised before the action runs, so that no further collection falls due, not even at
            // the entry of a frame that the action itself starts. The tests rely on a final count
            // of exactly 2.
            agent.collection_threshold = UINT64_MAX;
            action(agent);
        }
    }
};

TEST(FrameBudget, termination_during_a_frame_ends_it_with_the_termination_error)
{
    struct Case {
        char const* name;
        TerminationState state;
        bool with_return;
        char const* expected;
    };
    Case const cases[] = {
        { "return after an interrupt", TerminationState::Interrupted, true, "throw: Script terminated: interrupted" },
        { "end of code after an interrupt", TerminationState::Interrupted, false,
            "throw: Script terminated: interrupted" },
        { "return out of memory", TerminationState::OutOfMemory, true, "throw: Script terminated: out of memory" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        SecondCollection collector;
        // Changes the state from inside the running frame, between two instructions, with no
        // interrupt poll involved. The frame has to notice it on its way out.
        collector.action = [&](Agent& agent) { agent.termination = c.state; };
        // Replaces the interpreter made by Engine. The options go in directly, not through
        // stress.options(), so the collector in use is the one that counts.
        engine.interpreter
            = std::make_unique<Interpreter>(engine.agent, InterpreterOptions { .collector = &collector });
        Code code;
        // The collection runs at the cold instruction's end; the value 1 is never returned.
        code.store(Value::integer(1)).op(Opcode::TruncateStack).u16(0);
        // Without Return the code runs off its end. That is a separate way out of a frame, and it
        // must look at the termination too.
        if (c.with_return) {
            code.op(Opcode::Return);
        }
        // A counter that has already reached the threshold makes a collection due at frame entry
        // and again at the TruncateStack. It is set last, after the code is assembled and just
        // before the run.
        engine.agent.heap.alloc_counter = 1;
        engine.agent.collection_threshold = 1;
        EXPECT_EQ(engine.describe(engine.run(code)), c.expected);
        EXPECT_EQ(collector.collections, 2);
    }
}

TEST(FrameLoop, catch_target_restores_the_environments_of_its_push)
{
    Engine engine;
    // A reference into the context on top of the stack. The collector's action writes through it
    // and the checks at the end read through it, so that context must stay in place during the
    // run.
    auto& state = *engine.agent.execution_context_stack.back().code;
    state.lexical_environment = Environment::declarative(DeclarativeEnvironmentIndex::from_u32(3));
    state.variable_environment = Environment::declarative(DeclarativeEnvironmentIndex::from_u32(4));
    SecondCollection collector;
    // Entering a block after the push changes the running context's environment.
    collector.action = [&](Agent&) {
        // Only the lexical environment is changed. The indexes 3, 4 and 9 are just distinct
        // numbers to compare; the test creates no environments for them.
        state.lexical_environment = Environment::declarative(DeclarativeEnvironmentIndex::from_u32(9));
    };
    engine.interpreter = std::make_unique<Interpreter>(engine.agent, InterpreterOptions { .collector = &collector });
    Code code;
    code.op(Opcode::PushExceptionJumpTarget).u32(0);
    uint32_t patch = code.here() - 4;
    // The order is the point: the push records the environments 3 and 4, the collection at
    // TruncateStack sets the lexical one to 9, and the throw must then bring back 3. A change made
    // before the push would be recorded with it and prove nothing.
    code.op(Opcode::TruncateStack).u16(0).store(Value::integer(1)).op(Opcode::Throw);
    write_u32(code.bytes.data() + patch, code.here());
    code.op(Opcode::Return);
    engine.agent.heap.alloc_counter = 1;
    engine.agent.collection_threshold = 1;
    EXPECT_EQ(engine.describe(engine.run(code)), "1");
    EXPECT_EQ(collector.collections, 2);
    EXPECT_EQ(state.lexical_environment.index, 3u);
    EXPECT_EQ(state.variable_environment.index, 4u);
}

TEST(FrameBudget, nested_frames_share_the_budget_through_the_parked_caller)
{
    Engine engine;
    Code inner;
    // 20 bytes of instructions: four 5-byte jumps to the next one.
    for (int i = 0; i < 4; ++i) {
        // The target is the offset just past this 5-byte jump, so every jump is taken but moves on
        // by no more than its own length. The code has no Return and ends by running out, which
        // gives undefined.
        uint32_t next = inner.here() + 5;
        inner.op(Opcode::Jump).u32(next);
    }
    ExecutableRecord inner_record = inner.record();
    size_t before = 0;
    size_t after = 0;
    SecondCollection collector;
    // A collection during the outer frame runs a nested frame, as a call-out would.
    collector.action = [&](Agent& agent) {
        // While the collection runs, the outer frame's Vm is the last one in the agent's suspended
        // list. The nested frame has to draw on the budget held there.
        Vm* parked = held_vm(agent.suspended_vms.back().get());
        // A failed ASSERT returns from this function only, not from the test; the checks after the
        // run are still carried out.
        ASSERT_NE(parked, nullptr);
        // limit lies code_padding bytes beyond the remaining budget, so taking the padding off
        // gives the bytes of instructions that may still run before the next check.
        before = parked->limit - parked->ip - code_padding;
        Vm vm;
        EXPECT_EQ(engine.describe(engine.interpreter->execute_frame(vm, inner_record)), "undefined");
        after = parked->limit - parked->ip - code_padding;
    };
    engine.interpreter = std::make_unique<Interpreter>(engine.agent, InterpreterOptions { .collector = &collector });
    Code outer;
    outer.op(Opcode::TruncateStack).u16(0).op(Opcode::Return);
    engine.agent.heap.alloc_counter = 1;
    engine.agent.collection_threshold = 1;
    EXPECT_EQ(engine.describe(engine.run(outer)), "undefined");
    // The outer frame started with 2048 and has executed TruncateStack, one opcode byte and a
    // 16-bit operand.
    EXPECT_EQ(before, 2048u - 3u);
    // The nested frame's four jumps are charged to the parked caller: 2045 - 20 = 2025. Without
    // this, code that keeps calling into new frames could put off the periodic check for ever.
    EXPECT_EQ(after, before - 20u);
    // The outer frame used 3 + 1 bytes and the nested one 20.
    EXPECT_EQ(engine.interpreter->instruction_budget_carry_over(), 2048u - 24u);
    // The entry made for the collection must be taken off again by the time the frame has ended.
    EXPECT_TRUE(engine.agent.suspended_vms.empty());
}

TEST(FrameBudget, carry_over_never_exceeds_the_refill)
{
    Engine engine;
    Code code;
    code.op(Opcode::Return);
    (void)engine.run(code);
    // Entered with 2048, one byte used.
    EXPECT_EQ(engine.interpreter->instruction_budget_carry_over(), 2047u);
    Code loop;
    // Continues from the 2047 left by the first run: 1000 one-byte instructions leave 1047.
    // Running off the end of the code costs nothing extra.
    for (int i = 0; i < 1000; ++i) {
        loop.op(Opcode::Empty);
    }
    (void)engine.run(loop);
    EXPECT_EQ(engine.interpreter->instruction_budget_carry_over(), 1047u);
    Code longer;
    // More than the 1047 bytes left, so the budget runs out and is refilled during this frame. A
    // refill sets the budget anew and must not be added to a remainder, hence the upper bound.
    for (int i = 0; i < 5000; ++i) {
        longer.op(Opcode::Empty);
    }
    (void)engine.run(longer);
    EXPECT_LE(engine.interpreter->instruction_budget_carry_over(), 2048u);
}

TEST(FrameBudget, native_stack_limit_throws_a_range_error_at_entry)
{
    Engine engine;
    char marker = 0;
    // The base is placed 2 MiB above a local variable, so with a stack that grows downwards the
    // frame appears to have used about 2 MiB. The limit is 4096 bytes, and the entry check fails
    // without any real recursion.
    engine.agent.stack_base = reinterpret_cast<uintptr_t>(&marker) + 0x200000;
    engine.agent.stack_limit = 0x1000;
    Code code;
    code.store(Value::integer(1)).op(Opcode::Return);
    Vm vm;
    auto result = engine.run(code, vm);
    EXPECT_EQ(engine.describe(result), "throw: Maximum call stack size exceeded");
    // The message says nothing about the class of the error, so it is checked separately.
    EXPECT_EQ(testing::thrown_kind(engine.agent, Thrown { result.value }), ExceptionType::RangeError);
    // The StoreConstant would have put 1 in the register. An empty one shows that the frame was
    // refused before its first instruction.
    EXPECT_TRUE(vm.result.is_empty());
}

TEST(FrameTrace, trace_switch_is_fixed_at_creation_and_writes_the_trace)
{
    // Declared before the engine, which gets a pointer to it, so that it is destroyed after the
    // engine.
    std::string trace;
    Engine engine(InterpreterOptions { .trace_execution = true, .trace_output = &trace });
    EXPECT_TRUE(engine.interpreter->trace_execution());
    Code code;
    code.store(Value::integer(1));
    // StoreConstant takes 3 bytes, so the jump starts at 3 and the instruction after it at 3 + 5 =
    // 8, the offset named in the trace.
    uint32_t after_jump = code.here() + 5;
    code.op(Opcode::Jump).u32(after_jump).op(Opcode::Return);
    EXPECT_EQ(engine.describe(engine.run(code)), "1");
    EXPECT_EQ(trace,
        "Executing: StoreConstant\nExecuting: Jump\nJumping to 8\nExecuting: Return\nExiting function with result\n\n");
    Engine quiet;
    EXPECT_FALSE(quiet.interpreter->trace_execution());
}

// The traced end of a handler whose back edge `plain_jump` took: each pass of the loop goes
// through the checked path again, so each is traced, and the loop ends as it does untraced.
TEST(FrameTrace, every_pass_of_a_one_instruction_loop_is_traced)
{
    auto loop = [](Engine& engine) {
        Code code;
        // Lies before the loop head, so it is traced once, while the loop instruction is traced on
        // each pass.
        code.load(Value::integer(0));
        uint32_t const head = code.here();
        // The jump goes back to its own first byte. The slot steps to 1 and 2, which are below 3,
        // and then to 3, which ends the loop: three passes and three trace lines.
        code.op(Opcode::IncrementIndexJumpIfLessThanConstant).u16(0).u16(code.k(Value::integer(3))).u32(head);
        code.op(Opcode::Store).op(Opcode::Return);
        return engine.describe(engine.run(code));
    };
    std::string trace;
    Engine traced(InterpreterOptions { .trace_execution = true, .trace_output = &trace });
    EXPECT_EQ(loop(traced), "3");
    EXPECT_EQ(trace,
        "Executing: LoadConstant\nExecuting: IncrementIndexJumpIfLessThanConstant\n"
        "Executing: IncrementIndexJumpIfLessThanConstant\nExecuting: IncrementIndexJumpIfLessThanConstant\n"
        "Executing: Store\nExecuting: Return\nExiting function with result\n\n");
    // The same loop without tracing must give the same 3, so that tracing changes only what is
    // written.
    Engine quiet;
    EXPECT_EQ(loop(quiet), "3");
}

TEST(FrameLoop, broken_invariants_stop_the_engine)
{
    struct Case {
        char const* name;
        // Raw instruction bytes, not built with the Code helper, so that sequences which break the
        // interpreter's rules can be given to it as they are.
        std::vector<uint8_t> bytes;
        char const* expected;
    };
    Case const cases[] = {
        { "an unassigned opcode", { 0xFF }, "Invalid bytecode instruction" },
        { "pop from an empty stack", { uint8_t(Opcode::Store) }, "Trying to pop from empty stack" },
        { "load with an empty result", { uint8_t(Opcode::Load) }, "Expected result value to not be empty" },
        { "pop of an empty handler stack", { uint8_t(Opcode::PopExceptionJumpTarget) },
            "Popped an exception target from an empty handler stack" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        // Filled in by hand with empty tables and not put on the heap. It has to outlive the frame
        // that runs it.
        ExecutableRecord record;
        set_executable_tables(record, {}, ExecutableCodeBytes { c.bytes, code_padding });
        Vm vm;
        // The interpreter answers these states by stopping, not with a script exception, so there
        // is no result to describe. The text of the stop is compared instead, and a catch target
        // would have no part in it.
        EXPECT_EQ(testing::stop_text([&] { (void)engine.interpreter->execute_frame(vm, record); }), c.expected);
    }
}

}
}
