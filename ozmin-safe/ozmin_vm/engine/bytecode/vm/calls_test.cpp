/*
 * Runs small hand-assembled bytecode programs and compares the text of their outcome, covering
 * calls, construction, closures, this, new.target and exceptions. The helpers build callee bodies
 * in the heap and append the instructions that turn them into functions. A table of cases then
 * emits one caller program each. In these programs a callee is made in the result register, pushed
 * with Load, followed by its arguments, and called with an argument count as operand. The last
 * test goes in through the interpreter's execute method instead of through a calling program.
 */
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/engine/bytecode/executable.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/testing/assembled_code.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/testing/realm_engine.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm.h"

namespace ozmin::vm::bytecode {
namespace {

using assembly::Code;
using assembly::RealmEngine;

// A function body stored in the heap; `fixed` is its fixed parameter count.
ExecutableIndex body(RealmEngine& e, Code const& code, std::optional<uint16_t> fixed = 0, uint8_t environment = 0)
{
    // The parameter count and environment value are set on a copy, so the caller's Code stays as
    // it was and could be stored again with other settings.
    Code copy = code;
    copy.argument_push_count = fixed;
    copy.environment_requirement = environment;
    return push_executable(e.agent.heap, copy.record());
}

// Appends a function-expression entry named `name` for `executable` and the instruction that
// makes it; the function ends in the result register.
Code& function(Code& c, ExecutableIndex executable, std::string_view name = "f")
{
    c.functions.push_back(FunctionExpressionRecord { std::string(name), 0, 0, executable });
    // The operand is the position of the entry just pushed, so the push has to come first: the
    // first function of a Code gets 0, the second 1.
    return c.op(Opcode::InstantiateOrdinaryFunctionExpression).u16(uint16_t(c.functions.size() - 1));
}

// Works like function() but with the separate arrows table, so its operand counts arrow entries
// only. There is no name parameter, as the entry holds none.
Code& arrow(Code& c, ExecutableIndex executable)
{
    c.arrows.push_back(ArrowFunctionRecord { 0, 0, executable });
    return c.op(Opcode::InstantiateArrowFunctionExpression).u16(uint16_t(c.arrows.size() - 1));
}

// Binds the result register to a new lexical binding `name` of the running environment.
Code& bind(Code& c, Value name)
{
    // The value is parked on the stack because the binding instructions come before it is used.
    // Store brings it back into the result register, where InitializeReferencedBinding expects it
    // beside the resolved reference.
    c.op(Opcode::Load).op(Opcode::CreateMutableBinding).u16(c.k(name)).op(Opcode::ResolveBinding).u16(c.k(name));
    return c.op(Opcode::Store).op(Opcode::InitializeReferencedBinding);
}

// Gives a body that only returns `value`, for cases where what the callee computes does not
// matter.
Code returns(Value value)
{
    Code c;
    c.store(value).op(Opcode::Return);
    return c;
}

TEST(Calls, calls_construction_and_closures_give_their_results)
{
    struct Case {
        char const* name;
        // The emitter gets the engine as well as the code, because callee bodies and name strings
        // must live in the heap of the engine that will run them.
        std::function<void(Code&, RealmEngine&)> emit;
        char const* expected;
    };
    Value const i1 = Value::integer(1);
    Value const i2 = Value::integer(2);
    Value const i3 = Value::integer(3);
    Value const i7 = Value::integer(7);
    Case const cases[] = {
        { "a call runs the body and gives its value",
            [&](Code& c, RealmEngine& e) {
                function(c, body(e, returns(i7))).op(Opcode::Load).op(Opcode::EvaluateCall).u16(0).op(Opcode::Return);
            },
            "7" },
        { "a body that ends without a return gives undefined",
            [&](Code& c, RealmEngine& e) {
                function(c, body(e, Code {})).op(Opcode::Load).op(Opcode::EvaluateCall).u16(0).op(Opcode::Return);
            },
            "undefined" },
        { "a missing fixed parameter is undefined",
            [&](Code& c, RealmEngine& e) {
                Code callee;
                callee.op(Opcode::GetValueFromIndex).u16(1).op(Opcode::Return);
                // One argument is passed for two fixed parameters, so index 0 holds 1 and index 1,
                // which the callee returns, has to be filled with undefined.
                function(c, body(e, callee, 2)).op(Opcode::Load).load(i1).op(Opcode::EvaluateCall).u16(1);
                c.op(Opcode::Return);
            },
            "undefined" },
        { "arguments past the fixed count are dropped",
            [&](Code& c, RealmEngine& e) {
                Code callee;
                callee.op(Opcode::LoadFromIndexGetFromIndex).u16(0).u16(1);
                callee.op(Opcode::ApplyAdditionBinaryOperator).op(Opcode::Return);
                // The arguments are 1, 2 and 7 with a fixed count of 2. The callee adds indexes 0
                // and 1, so 1 + 2 gives 3 and the 7 has no effect.
                function(c, body(e, callee, 2)).op(Opcode::Load).load(i1).load(i2).load(i7);
                c.op(Opcode::EvaluateCall).u16(3).op(Opcode::Return);
            },
            "3" },
        { "a spread call takes its count from the result and drops the value beneath",
            [&](Code& c, RealmEngine& e) {
                Code callee;
                callee.op(Opcode::LoadFromIndexGetFromIndex).u16(0).u16(1);
                callee.op(Opcode::ApplyAdditionBinaryOperator).op(Opcode::Return);
                // The operand 0xFFFF selects the spread form. The stack holds the function, 7, 1
                // and 2, and the result register holds the count 2. The arguments are therefore 1
                // and 2, giving 3; had the 7 been taken as the first argument, the sum would be 8.
                function(c, body(e, callee, 2)).op(Opcode::Load).load(i7).load(i1).load(i2).store(i2);
                c.op(Opcode::EvaluateCall).u16(0xFFFF).op(Opcode::Return);
            },
            "3" },
        { "a method call passes its base as this",
            [&](Code& c, RealmEngine& e) {
                Code callee;
                callee.op(Opcode::ResolveThisBinding).op(Opcode::Return);
                c.op(Opcode::ObjectCreate).load(e.name("m"));
                // StoreCopy leaves the object on the stack while also putting it in the result
                // register. The stack copy is what IsStrictlyEqual later compares with the this
                // value the callee returned.
                function(c, body(e, callee)).op(Opcode::ObjectDefineProperty).op(Opcode::StoreCopy);
                c.op(Opcode::EvaluatePropertyAccessWithIdentifierKey).u16(c.k(e.name("m")));
                // GetValueKeepReference matters here: the reference must survive the read of the
                // method, since the call takes its this value from the reference's base.
                c.op(Opcode::GetValueKeepReference).op(Opcode::Load).op(Opcode::EvaluateCall).u16(0);
                c.op(Opcode::IsStrictlyEqual).op(Opcode::Return);
            },
            "true" },
        { "a call on an explicit this value",
            [&](Code& c, RealmEngine& e) {
                Code callee;
                callee.op(Opcode::ResolveThisBinding).op(Opcode::Return);
                c.load(i3);
                // The this value lies below the function on the stack. The callee receives the
                // number 3 but returns its wrapper object, hence 'object' and not 'number'.
                function(c, body(e, callee)).op(Opcode::Load).op(Opcode::EvaluateCallOnThis).u16(0);
                c.op(Opcode::Typeof).op(Opcode::Return);
            },
            "'object'" },
        { "a closure reads the block binding it was made in",
            [&](Code& c, RealmEngine& e) {
                Value x = e.name("x");
                Code callee;
                // Callee and caller have separate constant tables, so the name x is registered in
                // each and the two operands need not be equal.
                callee.op(Opcode::ResolveBinding).u16(callee.k(x)).op(Opcode::GetValue).op(Opcode::Return);
                c.op(Opcode::EnterDeclarativeEnvironment).op(Opcode::CreateMutableBinding).u16(c.k(x));
                c.op(Opcode::ResolveBinding).u16(c.k(x)).store(i7).op(Opcode::InitializeReferencedBinding);
                // The block is left before the call, while the function waits on the stack.
                // Reading 7 therefore works only through the environment the closure kept.
                function(c, body(e, callee, 0, 2)).op(Opcode::Load).op(Opcode::ExitDeclarativeEnvironment);
                c.op(Opcode::EvaluateCall).u16(0).op(Opcode::Return);
            },
            "7" },
        { "a throw in the callee reaches the caller's catch",
            [&](Code& c, RealmEngine& e) {
                Code callee;
                callee.store(i3).op(Opcode::Throw);
                // The handler's position is not known yet, so the instruction's own position is
                // kept and a zero target is written for now.
                uint32_t push = c.here();
                c.op(Opcode::PushExceptionJumpTarget).u32(0);
                function(c, body(e, callee)).op(Opcode::Load).op(Opcode::EvaluateCall).u16(0);
                // Reached only if nothing was thrown; the outcome would then be 1, which tells a
                // lost exception from the expected 3.
                c.op(Opcode::PopExceptionJumpTarget).store(i1).op(Opcode::Return);
                uint32_t handler = c.here();
                c.op(Opcode::Return);
                // The target starts one byte after the opcode, hence push + 1, and takes the four
                // bytes reserved by the zero.
                std::memcpy(&c.bytes[push + 1], &handler, 4);
            },
            "3" },
        { "calling a number", [&](Code& c, RealmEngine&) { c.load(i3).op(Opcode::EvaluateCall).u16(0); },
            "throw TypeError: not a function" },
        { "new of a base constructor gives the new object",
            [&](Code& c, RealmEngine& e) {
                // The body returns the number 3, which construction ignores because it is not an
                // object.
                function(c, body(e, returns(i3))).op(Opcode::Load).op(Opcode::EvaluateNew).u16(0);
                c.op(Opcode::Typeof).op(Opcode::Return);
            },
            "'object'" },
        { "new of a constructor that returns an object gives that object",
            [&](Code& c, RealmEngine& e) {
                Code callee;
                callee.op(Opcode::GetNewTarget).op(Opcode::Return);
                // LoadCopy keeps one function on the stack for the comparison and Load pushes a
                // second for EvaluateNew. The callee returns new.target, which is that same
                // function, so the comparison is true.
                function(c, body(e, callee)).op(Opcode::LoadCopy).op(Opcode::Load).op(Opcode::EvaluateNew).u16(0);
                c.op(Opcode::IsStrictlyEqual).op(Opcode::Return);
            },
            "true" },
        { "new.target of a plain call is undefined",
            [&](Code& c, RealmEngine& e) {
                Code callee;
                callee.op(Opcode::GetNewTarget).op(Opcode::Return);
                function(c, body(e, callee)).op(Opcode::Load).op(Opcode::EvaluateCall).u16(0).op(Opcode::Return);
            },
            "undefined" },
        { "new.target outside a function", [&](Code& c, RealmEngine&) { c.op(Opcode::GetNewTarget); },
            "throw SyntaxError: new.target or super is not available here" },
        { "new of a number", [&](Code& c, RealmEngine&) { c.load(Value::integer(5)).op(Opcode::EvaluateNew).u16(0); },
            "throw TypeError: '5' is not a constructor." },
        { "new of an arrow function is refused",
            [&](Code& c, RealmEngine& e) {
                arrow(c, body(e, returns(i1))).op(Opcode::Load).op(Opcode::EvaluateNew).u16(0);
                c.op(Opcode::Return);
            },
            "throw TypeError" },
        { "an arrow function keeps the this of its maker",
            [&](Code& c, RealmEngine& e) {
                Code callee;
                callee.op(Opcode::ResolveThisBinding).op(Opcode::Return);
                c.load(i3);
                // The arrow is called with 3 as this but must ignore it: its result is compared
                // with the this value of the running code.
                arrow(c, body(e, callee, 0, 2)).op(Opcode::Load).op(Opcode::EvaluateCallOnThis).u16(0);
                c.op(Opcode::Load).op(Opcode::ResolveThisBinding).op(Opcode::IsStrictlyEqual).op(Opcode::Return);
            },
            "true" },
        { "unbounded recursion ends in a RangeError",
            [&](Code& c, RealmEngine& e) {
                Value f = e.name("f");
                Code callee;
                callee.op(Opcode::ResolveBinding).u16(callee.k(f)).op(Opcode::GetValue).op(Opcode::Load);
                callee.op(Opcode::EvaluateCall).u16(0).op(Opcode::Return);
                // The function must be bound to f before the first call, because the callee finds
                // itself by that name on each level.
                function(c, body(e, callee));
                bind(c, f);
                c.op(Opcode::ResolveBinding).u16(c.k(f)).op(Opcode::GetValue).op(Opcode::Load);
                c.op(Opcode::EvaluateCall).u16(0);
            },
            "throw RangeError: Maximum call stack size exceeded" },
        { "super outside a constructor", [&](Code& c, RealmEngine&) { c.op(Opcode::GetSuperConstructor); },
            "throw SyntaxError: new.target or super is not available here" },
        { "verify-is-object passes an object",
            [&](Code& c, RealmEngine& e) {
                c.op(Opcode::ResolveThisBinding).op(Opcode::VerifyIsObject).u16(c.k(e.name("no object")));
                c.op(Opcode::Typeof).op(Opcode::Return);
            },
            "'object'" },
        { "verify-is-object throws its message",
            [&](Code& c, RealmEngine& e) { c.store(i1).op(Opcode::VerifyIsObject).u16(c.k(e.name("no object"))); },
            "throw TypeError: no object" },
    };
    for (Case const& test : cases) {
        // A fresh engine for each case keeps bindings and heap contents of one program from
        // reaching the next.
        RealmEngine engine;
        Code code;
        test.emit(code, engine);
        std::string outcome;
        std::string stop = ozmin::vm::testing::stop_text([&] { outcome = engine.run(code); });
        // An engine stop is reported apart from a JavaScript throw, which appears in the outcome
        // text. A failure here ends the whole test, so later cases do not run.
        ASSERT_EQ(stop, "(no stop)") << test.name;
        // This exact expected text is a marker for a looser check, used where the message quotes
        // the function: only the 16-character start and the ending phrase are compared.
        if (std::string_view(test.expected) == "throw TypeError") {
            EXPECT_EQ(outcome.substr(0, 16), "throw TypeError:") << test.name;
            EXPECT_NE(outcome.find("' is not a constructor."), std::string::npos) << test.name << ": " << outcome;
            continue;
        }
        EXPECT_EQ(outcome, test.expected) << test.name;
    }
}

TEST(Calls, a_script_function_runs_through_the_interpreter_entry)
{
    RealmEngine engine;
    EXPECT_EQ(engine.agent.interpreter, engine.interpreter.get());
    ExecutableIndex executable = body(engine, returns(Value::integer(9)));
    auto value = engine.interpreter->execute(engine.agent, executable, ArgumentsList(nullptr, 0));
    // Asserted rather than expected, since the next line dereferences the value.
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(engine.text(*value), "9");
}

}
}
