// Golden listings of class definitions: heritage, private names, fields, the field
// initializer and static elements. Each case compiles a source and compares the listing of
// every executable made from it (nested ones first).
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/engine/bytecode/testing/program_listing.h"

namespace ozmin::vm::bytecode {
namespace {

// One recorded case: a class source and the text that every executable compiled from it must list
// as. The members are views of string literals, which last for the whole program, so the table
// owns nothing. The cases build on one another's ideas. For `[k] = 1`, for instance, the class
// definition evaluates `k` once, passes it through `ToPropertyKey` and stores it in the hidden
// binding `^0`; the field initializer, a separate executable, then resolves `^0` and does not
// evaluate `k` again.
struct GoldenListing {
    // States the behaviour the case pins down. It reaches the output as the trace label of a
    // failure and has no influence on compilation.
    std::string_view name;
    // Its exact spelling matters, because function spans in a listing are offsets into this text.
    // In `class I { f = () => 1; ...` the arrow begins after 14 characters and is 7 long, which
    // gives `Span { start: 14, end: 21 }` with an exclusive end. One more space before it would
    // change the expected listing.
    std::string_view source;
    // Starts with the newline after the opening parenthesis and ends with a blank line, once per
    // executable, so two blank lines part neighbours. Offsets and jump targets are literal: in the
    // first case `JumpIfNot(30)` at 13 skips the null-heritage branch, and that branch ends in
    // `Jump(67)`, past the constructor check. An added instruction therefore shifts each later
    // offset and the targets behind it. Private names are numbered too: the getter and setter of
    // `#a` share one name, so `EnterPrivateEnvironment(3)` counts `a`, `b` and `m`, and static
    // `#b` is initialized under index 1.
    std::string_view listing;
};

// clang-format off
GoldenListing const class_listings[] = {
    { "a derived class reads its heritage, checks it and builds the prototype on its prototype", "class B extends A {}", R"(
=== Executing Executable ===
Constants: [undefined, "A", null, "class heritage is not a constructor", "prototype", "class heritage is not an object or null", "B"]

Instructions:
  0: LoadConstant(undefined)
  3: UpdateEmpty
  4: Load
  5: EnterDeclarativeEnvironment
  6: GetGlobalAtSite(A, 0)
  11: LoadCopy
  12: IsNull
  13: JumpIfNot(30)
  18: ObjectCreate
  19: Swap
  20: Store
  21: ObjectSetPrototype
  22: LoadConstant(null)
  25: Jump(67)
  30: StoreCopy
  31: IsConstructor
  32: JumpIfTrue(44)
  37: Store
  38: StoreConstant("class heritage is not a constructor")
  41: ThrowError(6)
  44: StoreCopy
  45: GetPropertyWithCache(prototype, 0)
  50: LoadCopy
  51: IsNull
  52: JumpIfTrue(62)
  57: Store
  58: VerifyIsObject(class heritage is not an object or null)
  61: Load
  62: ObjectCreate
  63: Swap
  64: Store
  65: ObjectSetPrototype
  66: Swap
  67: LoadConstant("B")
  70: ClassDefineDefaultConstructor({ super() })
  73: Load
  74: Swap
  75: PopStack
  76: Store
  77: ExitDeclarativeEnvironment
  78: LoadCopy
  79: ResolveBinding(B)
  82: InitializeReferencedBinding
  83: Store
  84: Store
  85: Return

)" },
    { "a private field is named after the constructor and initialized by the field initializer", "class A { #x = 1; m() { return this.#x; } }", R"(
=== Executing Executable ===
Constants: ["x"]

Instructions:
  0: ResolveThisBinding
  1: MakePrivateReference(x)
  4: GetValue
  5: Return


=== Executing Executable ===
Constants: [1]

Instructions:
  0: ResolveThisBinding
  1: Load
  2: ClassInitializePrivateElements
  3: StoreConstant(1)
  6: ClassInitializePrivateValue(0)
  9: Store


=== Executing Executable ===
Constants: [undefined, "A", "x", "m"]

Instructions:
  0: LoadConstant(undefined)
  3: UpdateEmpty
  4: Load
  5: EnterDeclarativeEnvironment
  6: ObjectCreate
  7: EnterPrivateEnvironment(1)
  10: LoadConstant("A")
  13: ClassDefineDefaultConstructor({})
  16: Load
  17: ClassDefinePrivateProperty(#x)
  22: Swap
  23: LoadConstant("m")
  26: ObjectDefineMethod(function() {})
  31: PopStack
  32: Store
  33: ExitPrivateEnvironment
  34: ExitDeclarativeEnvironment
  35: LoadCopy
  36: ResolveBinding(A)
  39: InitializeReferencedBinding
  40: Store
  41: Store
  42: Return

)" },
    { "a computed field key goes into a hidden binding once; static elements run inside their environment", "class F { [k] = 1; static s = 2; static { let v = 3; } }", R"(
=== Executing Executable ===
Constants: ["^0", 1]

Instructions:
  0: ResolveThisBinding
  1: Load
  2: ResolveBinding(^0)
  5: GetValue
  6: Load
  7: StoreConstant(1)
  10: ObjectDefineProperty
  11: Store


=== Executing Executable ===
Constants: [undefined, "F", "^0", "k", "s", 2, 3]

Instructions:
  0: LoadConstant(undefined)
  3: UpdateEmpty
  4: Load
  5: EnterDeclarativeEnvironment
  6: ObjectCreate
  7: LoadConstant("F")
  10: ClassDefineDefaultConstructor({})
  13: Load
  14: CreateImmutableBinding(^0)
  17: GetGlobalAtSite(k, 0)
  22: ToPropertyKey
  23: ResolveBinding(^0)
  26: InitializeReferencedBinding
  27: Swap
  28: PopStack
  29: EnterClassStaticElementEnvironment
  30: LoadConstant("s")
  33: StoreConstant(2)
  36: ObjectDefineProperty
  37: LoadConstant(undefined)
  40: StoreConstant(3)
  43: PutValueToIndex(2)
  46: PopStack
  47: ExitVariableEnvironment
  48: ExitDeclarativeEnvironment
  49: Store
  50: ExitDeclarativeEnvironment
  51: LoadCopy
  52: ResolveBinding(F)
  55: InitializeReferencedBinding
  56: Store
  57: Store
  58: Return

)" },
    { "a derived constructor with fields is compiled apart from them", "class D extends A { y = 1; constructor() { super(); } }", R"(
=== Executing Executable ===
Constants: ["y", 1]

Instructions:
  0: ResolveThisBinding
  1: Load
  2: LoadConstant("y")
  5: StoreConstant(1)
  8: ObjectDefineProperty
  9: Store


=== Executing Executable ===
Constants: []

Instructions:
  0: GetSuperConstructor
  1: Load
  2: EvaluateSuper(0)


=== Executing Executable ===
Constants: [undefined, "A", null, "class heritage is not a constructor", "prototype", "class heritage is not an object or null", "D"]

Instructions:
  0: LoadConstant(undefined)
  3: UpdateEmpty
  4: Load
  5: EnterDeclarativeEnvironment
  6: GetGlobalAtSite(A, 0)
  11: LoadCopy
  12: IsNull
  13: JumpIfNot(30)
  18: ObjectCreate
  19: Swap
  20: Store
  21: ObjectSetPrototype
  22: LoadConstant(null)
  25: Jump(67)
  30: StoreCopy
  31: IsConstructor
  32: JumpIfTrue(44)
  37: Store
  38: StoreConstant("class heritage is not a constructor")
  41: ThrowError(6)
  44: StoreCopy
  45: GetPropertyWithCache(prototype, 0)
  50: LoadCopy
  51: IsNull
  52: JumpIfTrue(62)
  57: Store
  58: VerifyIsObject(class heritage is not an object or null)
  61: Load
  62: ObjectCreate
  63: Swap
  64: Store
  65: ObjectSetPrototype
  66: Swap
  67: LoadConstant("D")
  70: ClassDefineConstructor(constructor() { super() })
  75: Load
  76: Swap
  77: PopStack
  78: Store
  79: ExitDeclarativeEnvironment
  80: LoadCopy
  81: ResolveBinding(D)
  84: InitializeReferencedBinding
  85: Store
  86: Store
  87: Return

)" },
    { "private accessors pair under one name and static ones count after the instance names", "class C { get #a() { return 1; } set #a(v) {} static #b = 1; static #m() {} }", R"(
=== Executing Executable ===
Constants: [1]

Instructions:
  0: StoreConstant(1)
  3: Return


=== Executing Executable ===
Constants: []

Instructions:
  0: PopStack


=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: []

Instructions:
  0: ResolveThisBinding
  1: Load
  2: ClassInitializePrivateElements
  3: Store


=== Executing Executable ===
Constants: [undefined, "C", "a", "b", "m", 1]

Instructions:
  0: LoadConstant(undefined)
  3: UpdateEmpty
  4: Load
  5: EnterDeclarativeEnvironment
  6: ObjectCreate
  7: EnterPrivateEnvironment(3)
  10: LoadConstant("C")
  13: ClassDefineDefaultConstructor({})
  16: Load
  17: StoreConstant("a")
  20: ClassDefinePrivateMethod(get  #function() {})
  25: StoreConstant("a")
  28: ClassDefinePrivateMethod(set  #function() {})
  33: ClassDefinePrivateProperty(static #b)
  38: StoreConstant("m")
  41: ClassDefinePrivateMethod(static  #function() {})
  46: Swap
  47: PopStack
  48: EnterClassStaticElementEnvironment
  49: StoreConstant(1)
  52: ClassInitializePrivateValue(1)
  55: ExitVariableEnvironment
  56: ExitDeclarativeEnvironment
  57: Store
  58: ExitPrivateEnvironment
  59: ExitDeclarativeEnvironment
  60: LoadCopy
  61: ResolveBinding(C)
  64: InitializeReferencedBinding
  65: Store
  66: Store
  67: Return

)" },
    { "an initializer's anonymous function is named by its field", "class I { f = () => 1; static g = function () {}; #h = () => 2; }", R"(
=== Executing Executable ===
Constants: [1]

Instructions:
  0: StoreConstant(1)
  3: Return


=== Executing Executable ===
Constants: [2]

Instructions:
  0: StoreConstant(2)
  3: Return


=== Executing Executable ===
Constants: ["f", "#h"]

Instructions:
  0: ResolveThisBinding
  1: Load
  2: ClassInitializePrivateElements
  3: LoadConstant("f")
  6: InstantiateArrowFunctionExpression(arrow function Span { start: 14, end: 21 })
  9: ObjectDefineProperty
  10: StoreConstant("#h")
  13: InstantiateArrowFunctionExpression(arrow function Span { start: 55, end: 62 })
  16: ClassInitializePrivateValue(0)
  19: Store


=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: [undefined, "I", "h", "g"]

Instructions:
  0: LoadConstant(undefined)
  3: UpdateEmpty
  4: Load
  5: EnterDeclarativeEnvironment
  6: ObjectCreate
  7: EnterPrivateEnvironment(1)
  10: LoadConstant("I")
  13: ClassDefineDefaultConstructor({})
  16: Load
  17: ClassDefinePrivateProperty(#h)
  22: Swap
  23: PopStack
  24: EnterClassStaticElementEnvironment
  25: LoadConstant("g")
  28: InstantiateOrdinaryFunctionExpression(function anonymous Span { start: 34, end: 48 })
  31: ObjectDefineProperty
  32: ExitVariableEnvironment
  33: ExitDeclarativeEnvironment
  34: Store
  35: ExitPrivateEnvironment
  36: ExitDeclarativeEnvironment
  37: LoadCopy
  38: ResolveBinding(I)
  41: InitializeReferencedBinding
  42: Store
  43: Store
  44: Return

)" },
};
// clang-format on

TEST(GoldenClasses, class_definitions_list_as_recorded)
{
    // Cases run in table order within one test. A listing that differs does not stop the loop, but
    // a source that fails to compile does.
    for (GoldenListing const& golden : class_listings) {
        // The trace lasts until the end of the iteration, so a failure message names the case it
        // belongs to and not an earlier one.
        SCOPED_TRACE(golden.name);
        // `testing` is found from inside the enclosing project namespaces and is not the global
        // `::testing` of gtest, which has no such function. The second argument is `false` for the
        // whole table, so a case that needs the other setting cannot simply be added here.
        auto const listing = testing::compile_and_list(golden.source, false);
        // A fatal assertion, which returns from the test body: the cases after it in the table are
        // not compared. It comes before the comparison so that a failed compilation is reported as
        // such, with `listing.text` as its message, and not as a long difference against the
        // golden text.
        ASSERT_TRUE(listing.compiled) << listing.text;
        // Compares the whole text at once, with constants, operands, offsets and blank lines.
        // Being non-fatal, it lets the loop go on, so one run shows each case that a change to the
        // compiler has moved.
        EXPECT_EQ(listing.text, golden.listing);
    }
}

}
}
