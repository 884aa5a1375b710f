/*
 * Runs small hand-assembled bytecode programs for array and object literals and compares the text
 * of each result with the expected one. Each table entry emits its own instructions through a
 * lambda, helped by functions that append a property read or register a method body. The loop at
 * the end gives each entry a new engine and code builder, and treats an engine stop as a failure
 * separate from a wrong result.
 */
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

// Reads the property `name` of the result register's value into the result register.
Code& read(Code& c, Value name)
{
    // Returning the builder lets calls nest: read(read(c, x), y) emits the read of x first and
    // then reads y from what it gave.
    return c.op(Opcode::EvaluatePropertyAccessWithIdentifierKey).u16(c.k(name)).op(Opcode::GetValue);
}

// Builds a function body that does nothing but return the given constant. The executable is pushed
// onto this engine's heap, so its index means nothing in another engine.
ExecutableIndex returns(RealmEngine& e, Value value)
{
    Code body;
    body.store(value).op(Opcode::Return);
    body.argument_push_count = 0;
    return push_executable(e.agent.heap, body.record());
}

// An entry of the function-expression table for a method body.
uint16_t method(Code& c, ExecutableIndex executable)
{
    c.functions.push_back(FunctionExpressionRecord { "", 0, 0, executable });
    // The index is the position of the entry just added, so the first method of a program gets 0.
    // It is narrowed to 16 bits because that is the width of the instruction operand.
    return uint16_t(c.functions.size() - 1);
}

TEST(Literals, object_and_array_literals_give_their_results)
{
    // `expected` is the printed form of the result, in which strings carry single quotes: the
    // string m is written 'm', while a number is written bare.
    struct Case {
        char const* name;
        std::function<void(Code&, RealmEngine&)> emit;
        char const* expected;
    };
    Value const i1 = Value::integer(1);
    Value const i2 = Value::integer(2);
    Value const i5 = Value::integer(5);
    Value const i7 = Value::integer(7);
    Case const cases[] = {
        { "an empty array literal has length 0",
            [&](Code& c, RealmEngine& e) {
                // ArrayCreate leaves the array in the result register, where read expects it, so
                // no stack traffic is needed.
                read(c.op(Opcode::ArrayCreate).u16(0), e.name("length")).op(Opcode::Return);
            },
            "0" },
        { "a hole between two elements counts in the length",
            [&](Code& c, RealmEngine& e) {
                // Load moves the new array onto the stack, freeing the result register for the
                // elements. The length then goes 1, 2, 3 over the push, the hole and the second
                // push, and Store brings the array back.
                c.op(Opcode::ArrayCreate).u16(4).op(Opcode::Load).store(i1).op(Opcode::ArrayPush);
                c.op(Opcode::ArrayElision).store(i2).op(Opcode::ArrayPush).op(Opcode::Store);
                read(c, e.name("length")).op(Opcode::Return);
            },
            "3" },
        { "a hole is no own property",
            [&](Code& c, RealmEngine&) {
                // The key 1 is pushed first and stays beneath the array until HasProperty uses it.
                // Index 1 is the hole between the two elements, hence false.
                c.load(i1).op(Opcode::ArrayCreate).u16(4).op(Opcode::Load).store(i1).op(Opcode::ArrayPush);
                c.op(Opcode::ArrayElision).store(i2).op(Opcode::ArrayPush).op(Opcode::Store);
                c.op(Opcode::HasProperty).op(Opcode::Return);
            },
            "false" },
        { "an array from the stack keeps the stack order",
            [&](Code& c, RealmEngine&) {
                // The array is [1, 2, 7] and the key is 2. The swaps leave the array on the stack
                // and the key in the result register, as GetValueWithExpressionKey needs them, and
                // element 2 is 7.
                c.load(i1).load(i2).load(i7).op(Opcode::ArrayFromStack).u16(3).op(Opcode::Load).load(i2);
                c.op(Opcode::Swap).op(Opcode::Store).op(Opcode::Load).op(Opcode::Swap).op(Opcode::Store);
                c.op(Opcode::GetValueWithExpressionKey).op(Opcode::Return);
            },
            "7" },
        { "an array from an empty stack is empty",
            [&](Code& c, RealmEngine& e) {
                read(c.op(Opcode::ArrayFromStack).u16(0), e.name("length")).op(Opcode::Return);
            },
            "0" },
        { "a data property of an object literal",
            [&](Code& c, RealmEngine& e) {
                // This is the layout ObjectDefineProperty works with: object on the stack, key
                // above it, value in the result register.
                c.op(Opcode::ObjectCreate).load(e.name("a")).store(i5).op(Opcode::ObjectDefineProperty);
                read(c.op(Opcode::Store), e.name("a")).op(Opcode::Return);
            },
            "5" },
        { "a computed integer key",
            [&](Code& c, RealmEngine& e) {
                // The property is defined under the integer 2 and read under the name "2"; both
                // have to become the same property key.
                c.op(Opcode::ObjectCreate).load(i2).store(i5).op(Opcode::ObjectDefineProperty);
                read(c.op(Opcode::Store), e.name("2")).op(Opcode::Return);
            },
            "5" },
        { "a null __proto__ leaves no prototype",
            [&](Code& c, RealmEngine& e) {
                // hasOwnProperty normally comes from Object.prototype, so undefined shows that the
                // prototype chain is gone.
                c.op(Opcode::ObjectCreate).store(Value::null()).op(Opcode::ObjectSetPrototype).op(Opcode::Store);
                read(c, e.name("hasOwnProperty")).op(Opcode::Return);
            },
            "undefined" },
        { "a number __proto__ keeps Object.prototype",
            [&](Code& c, RealmEngine& e) {
                // The counterpart of the null case: the number is ignored, so the inherited
                // function is still found.
                c.op(Opcode::ObjectCreate).store(i1).op(Opcode::ObjectSetPrototype).op(Opcode::Store);
                read(c, e.name("hasOwnProperty")).op(Opcode::Typeof).op(Opcode::Return);
            },
            "'function'" },
        { "a getter runs when its property is read",
            [&](Code& c, RealmEngine& e) {
                uint16_t getter = method(c, returns(e, i7));
                // The two operands are the index in the function table and the enumerable flag.
                c.op(Opcode::ObjectCreate).load(e.name("g")).op(Opcode::ObjectDefineGetter).u16(getter).u16(1);
                read(c.op(Opcode::Store), e.name("g")).op(Opcode::Return);
            },
            "7" },
        { "a method is named by its key",
            [&](Code& c, RealmEngine& e) {
                uint16_t body = method(c, returns(e, i7));
                c.op(Opcode::ObjectCreate).load(e.name("m")).op(Opcode::ObjectDefineMethod).u16(body).u16(1);
                // The inner read fetches the method itself and the outer one its name property,
                // which was set from the key and not from the table entry, whose first field is
                // empty.
                read(read(c.op(Opcode::Store), e.name("m")), e.name("name")).op(Opcode::Return);
            },
            "'m'" },
        { "a method call through the literal",
            [&](Code& c, RealmEngine& e) {
                uint16_t body = method(c, returns(e, i7));
                c.op(Opcode::ObjectCreate).load(e.name("m")).op(Opcode::ObjectDefineMethod).u16(body).u16(1);
                c.op(Opcode::Store).op(Opcode::EvaluatePropertyAccessWithIdentifierKey).u16(c.k(e.name("m")));
                // The reference is kept next to the loaded function so that the call can take its
                // this value from it; the operand 0 means no arguments.
                c.op(Opcode::GetValueKeepReference).op(Opcode::Load).op(Opcode::EvaluateCall).u16(0);
                c.op(Opcode::Return);
            },
            "7" },
        { "spread copies the enumerable own properties",
            [&](Code& c, RealmEngine& e) {
                c.op(Opcode::ObjectCreate).load(e.name("a")).store(i5).op(Opcode::ObjectDefineProperty);
                // A second, empty object is pushed above the source. Swap and Store then move the
                // source into the result register and leave the new object on top of the stack as
                // the target.
                c.op(Opcode::ObjectCreate).op(Opcode::Swap).op(Opcode::Store).op(Opcode::CopyDataProperties);
                read(c.op(Opcode::Store), e.name("a")).op(Opcode::Return);
            },
            "5" },
        { "spread of null copies nothing",
            [&](Code& c, RealmEngine& e) {
                c.op(Opcode::ObjectCreate).store(Value::null()).op(Opcode::CopyDataProperties).op(Opcode::Store);
                read(c, e.name("a")).op(Opcode::Return);
            },
            "undefined" },
        { "spread of a string copies its indexes",
            [&](Code& c, RealmEngine& e) {
                // The string is wrapped in an object whose index properties are enumerable, so
                // index 1 of "xy" arrives as 'y'.
                c.op(Opcode::ObjectCreate).store(e.name("xy")).op(Opcode::CopyDataProperties).op(Opcode::Store);
                read(c, e.name("1")).op(Opcode::Return);
            },
            "'y'" },
    };
    for (Case const& test : cases) {
        // A new engine and builder for each case keep heap contents, constants and function
        // indexes from carrying over.
        RealmEngine engine;
        Code code;
        test.emit(code, engine);
        std::string outcome;
        std::string stop = ozmin::vm::testing::stop_text([&] { outcome = engine.run(code); });
        // An engine stop leaves no outcome to compare, so it ends the whole test, while a wrong
        // outcome is recorded and the remaining cases still run.
        ASSERT_EQ(stop, "(no stop)") << test.name;
        EXPECT_EQ(outcome, test.expected) << test.name;
    }
}

}
}
