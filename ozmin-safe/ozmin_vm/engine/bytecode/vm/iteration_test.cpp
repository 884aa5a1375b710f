/*
 * Runs small hand-assembled bytecode programs that exercise the iterator instructions and compares
 * each printed outcome with an expected string. A table pairs a name, an emitter and the expected
 * text; one loop at the end gives every entry its own engine and code buffer. Within a program,
 * values move between a current result and a value stack, with `Opcode::Load` pushing the result
 * and `Opcode::Store` popping into it, while iterators sit on a stack of their own. Most looping
 * cases share one fold, so visiting order shows up directly in the sum or concatenation.
 */
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/engine/bytecode/executable.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/testing/assembled_code.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/testing/realm_engine.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm.h"

namespace ozmin::vm::bytecode {
namespace {

using assembly::Code;
using assembly::RealmEngine;

// A loop over the iterator on top of the iterator stack that folds each value into slot 0 with
// `+` (slot 0 on the left), then pops the entry and returns slot 0. Slot 1 holds each value.
Code& fold_loop(Code& c)
{
    // The first two values the caller pushes serve as slots 0 and 1, so both must be on the stack
    // before the iterator is created.
    uint32_t head = c.here();
    c.op(Opcode::IteratorStepValue);
    // The exit address is unknown until the body has been emitted, so the operand's offset is kept
    // and a zero holds its place.
    uint32_t exit_operand = c.here();
    c.u32(0);
    c.op(Opcode::PutValueToIndex).u16(1).op(Opcode::LoadFromIndex).u16(0).op(Opcode::GetValueFromIndex).u16(1);
    c.op(Opcode::ApplyAdditionBinaryOperator).op(Opcode::PutValueToIndex).u16(0).op(Opcode::Jump).u32(head);
    uint32_t exit = c.here();
    // Patches the placeholder with the address of the `IteratorPop` below, where the step lands
    // once the iterator is exhausted. Copying bytes avoids any alignment demand on the operand.
    std::memcpy(&c.bytes[exit_operand], &exit, 4);
    return c.op(Opcode::IteratorPop).op(Opcode::GetValueFromIndex).u16(0).op(Opcode::Return);
}

// Defines `key: value` on the object on top of the stack.
Code& define(Code& c, Value key, Value value) { return c.load(key).store(value).op(Opcode::ObjectDefineProperty); }

TEST(Iteration, iterator_entries_step_close_and_pop)
{
    struct Case {
        char const* name;
        std::function<void(Code&, RealmEngine&)> emit;
        // Strings are printed in single quotes and numbers bare, so this also checks the result's
        // type. A thrown error is an outcome too, starting with "throw".
        char const* expected;
    };
    Value const i0 = Value::integer(0);
    Value const i1 = Value::integer(1);
    Value const i2 = Value::integer(2);
    Value const i3 = Value::integer(3);
    Case const cases[] = {
        { "for-of over an array visits its elements in order",
            [&](Code& c, RealmEngine&) {
                // The seed 0 makes `+` numeric: 0+1+2+3 gives 6.
                c.load(i0).load(Value::undefined()).load(i1).load(i2).load(i3).op(Opcode::ArrayFromStack).u16(3);
                fold_loop(c.op(Opcode::GetIteratorSync));
            },
            "6" },
        { "for-of over an array with a hole reads undefined there",
            [&](Code& c, RealmEngine& e) {
                // A string seed makes `+` concatenate, so the hole's undefined becomes visible
                // text instead of turning a sum into NaN.
                c.load(e.name("")).load(Value::undefined()).op(Opcode::ArrayCreate).u16(3).op(Opcode::Load);
                c.store(e.name("a")).op(Opcode::ArrayPush).op(Opcode::ArrayElision).store(e.name("c"));
                c.op(Opcode::ArrayPush).op(Opcode::Store);
                fold_loop(c.op(Opcode::GetIteratorSync));
            },
            "'aundefinedc'" },
        { "for-in yields integer keys ascending, then strings in creation order",
            [&](Code& c, RealmEngine& e) {
                c.load(e.name("")).load(Value::undefined()).op(Opcode::ObjectCreate);
                // Keys are defined as 2, b, 1, so plain creation order would give '2b1' and fail.
                define(c, i2, i0);
                define(c, e.name("b"), i0);
                define(c, i1, i0);
                fold_loop(c.op(Opcode::Store).op(Opcode::EnumerateObjectProperties));
            },
            "'12b'" },
        { "for-in yields an inherited key once, after the own keys",
            [&](Code& c, RealmEngine& e) {
                c.load(e.name("")).load(Value::undefined()).op(Opcode::ObjectCreate);
                define(c, e.name("a"), i1);
                define(c, e.name("b"), i1);
                c.op(Opcode::ObjectCreate);
                define(c, e.name("a"), i2);
                define(c, e.name("c"), i2);
                // The second object, with a and c, becomes the prototype of the first, with a and
                // b. Enumeration starts from the first: own a and b, then c, with the inherited a
                // skipped.
                c.op(Opcode::Store).op(Opcode::ObjectSetPrototype).op(Opcode::Store);
                fold_loop(c.op(Opcode::EnumerateObjectProperties));
            },
            "'abc'" },
        { "a plain object is not iterable",
            [&](Code& c, RealmEngine&) { c.op(Opcode::ObjectCreate).op(Opcode::Store).op(Opcode::GetIteratorSync); },
            "throw TypeError: Iterator method cannot be undefined" },
        { "the rest of an array iterator becomes an array",
            [&](Code& c, RealmEngine& e) {
                c.load(i1).load(i2).load(i3).op(Opcode::ArrayFromStack).u16(3).op(Opcode::GetIteratorSync);
                // The step consumes 1, leaving 2 and 3 for the rest array, hence length 2. Its
                // exit operand can stay 0 because the array has an element and the jump is not
                // taken.
                c.op(Opcode::IteratorStepValue).u32(0).op(Opcode::IteratorRestIntoArray).op(Opcode::IteratorPop);
                c.op(Opcode::EvaluatePropertyAccessWithIdentifierKey).u16(c.k(e.name("length"))).op(Opcode::GetValue);
                c.op(Opcode::Return);
            },
            "2" },
        { "stepping past the end gives undefined and leaves the entry exhausted",
            [&](Code& c, RealmEngine&) {
                c.load(i1).op(Opcode::ArrayFromStack).u16(1).op(Opcode::GetIteratorSync);
                // The first step yields 1 and the next two yield undefined. The entry must survive
                // them, since the close and pop still need it.
                c.op(Opcode::IteratorStepValueOrUndefined).op(Opcode::IteratorStepValueOrUndefined);
                c.op(Opcode::IteratorStepValueOrUndefined).op(Opcode::IteratorClose).op(Opcode::IteratorPop);
                c.op(Opcode::Return);
            },
            "undefined" },
        { "closing an array entry calls nothing",
            [&](Code& c, RealmEngine&) {
                c.load(i1).op(Opcode::ArrayFromStack).u16(1).op(Opcode::GetIteratorSync).op(Opcode::IteratorClose);
                c.op(Opcode::IteratorCloseWithError).op(Opcode::IteratorPop).store(i3).op(Opcode::Return);
            },
            "3" },
        { "a callee without a fixed count reads its arguments from the slice",
            [&](Code& c, RealmEngine& e) {
                Code callee;
                callee.op(Opcode::IteratorStepValueOrUndefined).op(Opcode::Load).op(Opcode::IteratorRestIntoArray);
                // The constant index must come from `callee`, not `c`, because the operand is read
                // while the callee's own code runs.
                callee.op(Opcode::EvaluatePropertyAccessWithIdentifierKey).u16(callee.k(e.name("length")));
                callee.op(Opcode::GetValue).op(Opcode::ApplyAdditionBinaryOperator).op(Opcode::Return);
                callee.argument_push_count = std::nullopt;
                ExecutableIndex body = push_executable(e.agent.heap, callee.record());
                c.functions.push_back(FunctionExpressionRecord { "f", 0, 0, body });
                c.op(Opcode::InstantiateOrdinaryFunctionExpression).u16(0).op(Opcode::Load);
                // The callee's step takes 10 and its rest array holds 1 and 2, so it returns 10 +
                // 2 = 12.
                c.load(Value::integer(10)).load(i1).load(i2).op(Opcode::EvaluateCall).u16(3).op(Opcode::Return);
            },
            "12" },
    };
    for (Case const& test : cases) {
        // A fresh engine per case keeps heap and realm changes from reaching the next one.
        RealmEngine engine;
        Code code;
        test.emit(code, engine);
        std::string outcome;
        std::string stop = ozmin::vm::testing::stop_text([&] { outcome = engine.run(code); });
        // A stop leaves no meaningful outcome, so this assertion ends the whole test, whereas a
        // mismatch below still lets later cases run.
        ASSERT_EQ(stop, "(no stop)") << test.name;
        EXPECT_EQ(outcome, test.expected) << test.name;
    }
}

}
}
