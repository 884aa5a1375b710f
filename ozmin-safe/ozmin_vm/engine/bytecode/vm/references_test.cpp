/*
 * Runs short hand-assembled instruction sequences through the bytecode engine and compares the
 * text of each outcome with an expected string. Two small helpers emit the common
 * resolve-then-read and resolve-then-store sequences, and the table entries combine them with
 * single instructions. Each entry's emitter fills a fresh code buffer, taking its names from the
 * engine that then runs that buffer. The first table covers results and JavaScript exceptions; the
 * second covers broken engine invariants, which end in a stop message instead of a thrown error.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/testing/assembled_code.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/testing/realm_engine.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/function_host_hooks.h"

namespace ozmin::vm::bytecode {
namespace {

using assembly::Code;
using assembly::RealmEngine;

// Code that reads the binding `name` into the result register.
Code& read(Code& c, Value name) { return c.op(Opcode::ResolveBinding).u16(c.k(name)).op(Opcode::GetValue); }
// Code that stores `value` into the binding `name`.
Code& write(Code& c, Value name, Value value)
{
    // Resolving makes the name the current reference, the target that PutValue writes to. The
    // constant table reuses equal values, so a later read of the same name shares this index.
    c.op(Opcode::ResolveBinding).u16(c.k(name));
    // The value goes to the result register, and PutValue combines it with the reference resolved
    // above.
    return c.store(value).op(Opcode::PutValue);
}

TEST(References, bindings_environments_and_references_give_their_results)
{
    // One row of the table; its emitter only builds instructions, and the loop at the end of the
    // test runs them.
    struct Case {
        char const* name;
        // Passed to the engine's constructor, since assignment to an undeclared name and a failed
        // delete behave differently in strict code.
        bool strict;
        // Gets the engine as well as the code because names are made through the engine that will
        // run them.
        std::function<void(Code&, RealmEngine&)> emit;
        // Text of the returned value, or "throw" followed by the error's type and message.
        char const* expected;
    };
    Value const i1 = Value::integer(1);
    Value const i5 = Value::integer(5);
    Value const i7 = Value::integer(7);
    Case const cases[] = {
        { "an undeclared name resolves, and only its read throws", false,
            [&](Code& c, RealmEngine& e) {
                // No GetValue follows, so the unresolvable reference is never read and Return
                // hands back undefined.
                c.op(Opcode::ResolveBinding).u16(c.k(e.name("nowhere"))).op(Opcode::Return);
            },
            "undefined" },
        { "reading an undeclared name", false, [&](Code& c, RealmEngine& e) { read(c, e.name("nowhere")); },
            "throw ReferenceError: nowhere is not defined" },
        { "sloppy assignment to an undeclared name makes a global property", false,
            [&](Code& c, RealmEngine& e) {
                write(c, e.name("made"), i7);
                read(c, e.name("made")).op(Opcode::Return);
            },
            "7" },
        { "strict assignment to an undeclared name", true,
            [&](Code& c, RealmEngine& e) { write(c, e.name("made"), i7); },
            "throw ReferenceError: Cannot assign to undeclared variable 'made'." },
        { "a block binding lives in its declarative environment", false,
            [&](Code& c, RealmEngine& e) {
                Value x = e.name("x");
                // The binding is created in the environment just entered and stays uninitialized
                // until InitializeReferencedBinding gives it a value.
                c.op(Opcode::EnterDeclarativeEnvironment).op(Opcode::CreateMutableBinding).u16(c.k(x));
                c.op(Opcode::ResolveBinding).u16(c.k(x)).store(i5).op(Opcode::InitializeReferencedBinding);
                // Load keeps the 5 on the stack while the block is left, and Store brings it back
                // to the result register for Return.
                read(c, x).op(Opcode::Load).op(Opcode::ExitDeclarativeEnvironment).op(Opcode::Store);
                c.op(Opcode::Return);
            },
            "5" },
        { "leaving the block leaves its binding behind", false,
            [&](Code& c, RealmEngine& e) {
                Value x = e.name("x");
                c.op(Opcode::EnterDeclarativeEnvironment).op(Opcode::CreateMutableBinding).u16(c.k(x));
                c.op(Opcode::ResolveBinding).u16(c.k(x)).store(i5).op(Opcode::InitializeReferencedBinding);
                c.op(Opcode::ExitDeclarativeEnvironment);
                // With the block's environment gone, the lookup of x finds nothing further out and
                // ends like any undeclared name.
                read(c, x);
            },
            "throw ReferenceError: x is not defined" },
        { "a binding read before its initialisation", false,
            [&](Code& c, RealmEngine& e) {
                Value x = e.name("x");
                c.op(Opcode::EnterDeclarativeEnvironment).op(Opcode::CreateMutableBinding).u16(c.k(x));
                // The name does resolve here, so the error differs from the one for an undeclared
                // name: the binding exists but was never initialized.
                read(c, x);
            },
            "throw ReferenceError: Could not get value of binding 'x': binding is uninitialized." },
        { "a const binding refuses a store", false,
            [&](Code& c, RealmEngine& e) {
                Value x = e.name("x");
                c.op(Opcode::EnterDeclarativeEnvironment).op(Opcode::CreateImmutableBinding).u16(c.k(x));
                // Initialization is the one store an immutable binding accepts; the later PutValue
                // throws even though this case is sloppy.
                c.op(Opcode::ResolveBinding).u16(c.k(x)).store(i5).op(Opcode::InitializeReferencedBinding);
                write(c, x, i7);
            },
            "throw TypeError: invalid assignment to const 'x'" },
        { "delete of an undeclared name is true", false,
            [&](Code& c, RealmEngine& e) {
                c.op(Opcode::ResolveBinding).u16(c.k(e.name("nowhere"))).op(Opcode::Delete).op(Opcode::Return);
            },
            "true" },
        { "delete of a made global property removes it", false,
            [&](Code& c, RealmEngine& e) {
                Value made = e.name("made");
                write(c, made, i1);
                // The result of Delete is not looked at; the read that follows shows the property
                // is gone.
                c.op(Opcode::ResolveBinding).u16(c.k(made)).op(Opcode::Delete);
                read(c, made);
            },
            "throw ReferenceError: made is not defined" },
        { "delete of a lexical global binding is false", false,
            [&](Code& c, RealmEngine& e) {
                Value x = e.name("lexical");
                // No environment is entered first, so the binding lands in the script's outermost
                // scope. Unlike the property made by sloppy assignment in the case above, it can't
                // be deleted.
                c.op(Opcode::CreateMutableBinding).u16(c.k(x));
                c.op(Opcode::ResolveBinding).u16(c.k(x)).store(i1).op(Opcode::InitializeReferencedBinding);
                c.op(Opcode::ResolveBinding).u16(c.k(x)).op(Opcode::Delete).op(Opcode::Return);
            },
            "false" },
        { "sloppy delete of a non-configurable property is false", false,
            [&](Code& c, RealmEngine& e) {
                c.op(Opcode::ResolveBinding).u16(c.k(e.name("NaN"))).op(Opcode::Delete).op(Opcode::Return);
            },
            "false" },
        { "strict delete of a non-configurable property throws", true,
            [&](Code& c, RealmEngine& e) {
                // Goes through a property of this because strict JavaScript doesn't allow delete
                // on a bare name.
                c.op(Opcode::ResolveThisBinding)
                    .op(Opcode::EvaluatePropertyAccessWithIdentifierKey)
                    .u16(c.k(e.name("NaN")))
                    .op(Opcode::Delete);
            },
            "throw TypeError: Cannot delete property" },
        { "this at the top of a script is the global object, through a property reference", false,
            [&](Code& c, RealmEngine& e) {
                // The property reference is built from the base in the result register and the
                // constant key. Reading p back as a plain name shows that this and the global
                // scope share one object.
                c.op(Opcode::ResolveThisBinding).op(Opcode::EvaluatePropertyAccessWithIdentifierKey);
                c.u16(c.k(e.name("p"))).store(i7).op(Opcode::PutValue);
                read(c, e.name("p")).op(Opcode::Return);
            },
            "7" },
        { "keyed store and read through an expression key", false,
            [&](Code& c, RealmEngine& e) {
                // For a keyed store the base and then the key are pushed, and the value waits in
                // the result register.
                c.op(Opcode::ResolveThisBinding).op(Opcode::Load).load(e.name("q")).store(i5);
                c.op(Opcode::PutValueWithExpressionKey);
                // For a keyed read only the base is pushed; the key itself is in the result
                // register.
                c.op(Opcode::ResolveThisBinding).op(Opcode::Load).store(e.name("q"));
                c.op(Opcode::GetValueWithExpressionKey).op(Opcode::Return);
            },
            "5" },
        { "index-keyed read takes its key from a slot", false,
            [&](Code& c, RealmEngine& e) {
                // The key is the first value loaded, so it sits in slot 0, which the operand
                // names; the base comes from the result register.
                c.load(e.name("undefined")).op(Opcode::ResolveThisBinding).op(Opcode::GetValueWithIndexKey).u16(0);
                c.op(Opcode::Return);
            },
            "undefined" },
        { "a property read of undefined throws", false,
            [&](Code& c, RealmEngine& e) {
                c.store(Value::undefined()).op(Opcode::EvaluatePropertyAccessWithIdentifierKey);
                c.u16(c.k(e.name("p"))).op(Opcode::GetValue);
            },
            "throw TypeError: Cannot read property 'p' of undefined." },
        { "a kept reference reads and then writes the same binding", false,
            [&](Code& c, RealmEngine& e) {
                Value made = e.name("made");
                write(c, made, i5);
                // Keeping the reference lets PutValue write without resolving the name again: 5 is
                // read, incremented to 6 and stored in the same binding.
                c.op(Opcode::ResolveBinding).u16(c.k(made)).op(Opcode::GetValueKeepReference);
                c.op(Opcode::Increment).op(Opcode::PutValue);
                read(c, made).op(Opcode::Return);
            },
            "6" },
        { "a pushed reference comes back after another one", false,
            [&](Code& c, RealmEngine& e) {
                Value a = e.name("a");
                Value b = e.name("b");
                write(c, a, i1);
                write(c, b, i7);
                // Saves the reference to a together with the value 5, so that both survive the
                // work on b.
                c.op(Opcode::ResolveBinding).u16(c.k(a)).store(i5).op(Opcode::PushReferenceAndLoad);
                c.op(Opcode::ResolveBinding).u16(c.k(b)).op(Opcode::PushReference);
                // References come back last in, first out: the first pop yields b, which is
                // dropped, and the second yields a. Store then recovers the 5 and PutValue changes
                // a from 1 to 5.
                c.op(Opcode::PopReference).op(Opcode::DropReference).op(Opcode::PopReference);
                c.op(Opcode::Store).op(Opcode::PutValue);
                read(c, a).op(Opcode::Return);
            },
            "5" },
        { "a with environment resolves names against its object first", false,
            [&](Code& c, RealmEngine& e) {
                Value w = e.name("w");
                // Builds an object whose property w is 7, then moves it from the stack to the
                // result register, where EnterObjectEnvironment expects it.
                c.op(Opcode::ObjectCreate).load(w).store(i7).op(Opcode::ObjectDefineProperty).op(Opcode::Store);
                c.op(Opcode::EnterObjectEnvironment);
                // The same exit instruction leaves an object environment as well as a declarative
                // one.
                read(c, w).op(Opcode::Load).op(Opcode::ExitDeclarativeEnvironment).op(Opcode::Store);
                c.op(Opcode::Return);
            },
            "7" },
        { "a separate variable environment starts with the parameters' values", false,
            [&](Code& c, RealmEngine& e) {
                Value a = e.name("a");
                // The name and its value are loaded in that order before the new environment is
                // set up; nothing else here creates a, so the 7 can only come from them.
                c.load(a).load(i7).op(Opcode::InitializeVariableEnvironment).u16(1).u16(0);
                read(c, a).op(Opcode::Return);
            },
            "7" },
    };
    for (Case const& test : cases) {
        // A new engine per case keeps globals apart: a property "made" left by the sloppy case
        // would let the strict assignment succeed instead of throwing.
        RealmEngine engine(test.strict);
        Code code;
        test.emit(code, engine);
        // A mismatch is reported with the case's name, and the remaining cases still run.
        EXPECT_EQ(engine.run(code), test.expected) << test.name;
    }
}

TEST(References, broken_reference_invariants_stop_the_engine)
{
    struct Case {
        char const* name;
        std::function<void(Code&, RealmEngine&)> emit;
        // Message of the engine stop, compared in full; it is not a JavaScript exception, so it
        // has no "throw" prefix.
        char const* expected;
    };
    Case const cases[] = {
        { "get-value without a reference", [](Code& c, RealmEngine&) { c.op(Opcode::GetValue); },
            "Expected a current reference" },
        { "pop of an empty reference stack", [](Code& c, RealmEngine&) { c.op(Opcode::PopReference); },
            "Popped a reference from an empty reference stack" },
        { "an identifier that is no string",
            [](Code& c, RealmEngine&) { c.op(Opcode::ResolveBinding).u16(c.k(Value::integer(1))); },
            "Identifier constant is not a string" },
        { "a binding created twice",
            [](Code& c, RealmEngine& e) {
                Value x = e.name("x");
                c.op(Opcode::EnterDeclarativeEnvironment).op(Opcode::CreateMutableBinding).u16(c.k(x));
                // Repeats the creation in the same environment; the name has the same constant
                // index both times.
                c.op(Opcode::CreateMutableBinding).u16(c.k(x));
            },
            "Binding created twice in one environment" },
    };
    for (Case const& test : cases) {
        RealmEngine engine;
        Code code;
        // The verifier would refuse some of these before they run.
        code.verify = false;
        test.emit(code, engine);
        // The run happens inside the callback so that the stop's message can be captured and
        // compared.
        EXPECT_EQ(ozmin::vm::testing::stop_text([&] { engine.run(code); }), test.expected) << test.name;
    }
}

}
}
