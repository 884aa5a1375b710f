// Golden listings of class definitions: heritage, private names, fields, the field
// initializer and static elements. Each case compiles a source and compares the listing of
// every executable made from it (nested ones first).
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/engine/bytecode/testing/program_listing.h"

namespace ozmin::vm::bytecode {
namespace {

struct GoldenListing {
    std::string_view name;
    std::string_view source;
    std::string_view listing;
};

// clang-format off
GoldenListing const class_listings[] = {
    { "a derived class reads its heritage, checks it and builds the prototype on its prototype", "class B extends A {}", R"(
=== Executing Executable ===
Constants: ["A", null, "class heritage is not a constructor", "prototype", "class heritage is not an object or null", "B"]

Instructions:
  0: EnterDeclarativeEnvironment
  1: GetGlobalAtSite(A, 0)
  6: LoadCopy
  7: IsNull
  8: JumpIfNot(25)
  13: ObjectCreate
  14: Swap
  15: Store
  16: ObjectSetPrototype
  17: LoadConstant(null)
  20: Jump(62)
  25: StoreCopy
  26: IsConstructor
  27: JumpIfTrue(39)
  32: Store
  33: StoreConstant("class heritage is not a constructor")
  36: ThrowError(6)
  39: StoreCopy
  40: GetPropertyWithCache(prototype, 0)
  45: LoadCopy
  46: IsNull
  47: JumpIfTrue(57)
  52: Store
  53: VerifyIsObject(class heritage is not an object or null)
  56: Load
  57: ObjectCreate
  58: Swap
  59: Store
  60: ObjectSetPrototype
  61: Swap
  62: LoadConstant("B")
  65: ClassDefineDefaultConstructor({ super() })
  68: Load
  69: Swap
  70: PopStack
  71: Store
  72: ExitDeclarativeEnvironment
  73: LoadCopy
  74: ResolveBinding(B)
  77: InitializeReferencedBinding
  78: Store
  79: Return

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
Constants: ["A", "x", "m"]

Instructions:
  0: EnterDeclarativeEnvironment
  1: ObjectCreate
  2: EnterPrivateEnvironment(1)
  5: LoadConstant("A")
  8: ClassDefineDefaultConstructor({})
  11: Load
  12: ClassDefinePrivateProperty(#x)
  17: Swap
  18: LoadConstant("m")
  21: ObjectDefineMethod(function() {})
  26: PopStack
  27: Store
  28: ExitPrivateEnvironment
  29: ExitDeclarativeEnvironment
  30: LoadCopy
  31: ResolveBinding(A)
  34: InitializeReferencedBinding
  35: Store
  36: Return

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
Constants: ["F", "^0", "k", "s", 2, undefined, 3]

Instructions:
  0: EnterDeclarativeEnvironment
  1: ObjectCreate
  2: LoadConstant("F")
  5: ClassDefineDefaultConstructor({})
  8: Load
  9: CreateImmutableBinding(^0)
  12: GetGlobalAtSite(k, 0)
  17: ToPropertyKey
  18: ResolveBinding(^0)
  21: InitializeReferencedBinding
  22: Swap
  23: PopStack
  24: EnterClassStaticElementEnvironment
  25: LoadConstant("s")
  28: StoreConstant(2)
  31: ObjectDefineProperty
  32: LoadConstant(undefined)
  35: StoreConstant(3)
  38: PutValueToIndex(1)
  41: PopStack
  42: ExitVariableEnvironment
  43: ExitDeclarativeEnvironment
  44: Store
  45: ExitDeclarativeEnvironment
  46: LoadCopy
  47: ResolveBinding(F)
  50: InitializeReferencedBinding
  51: Store
  52: Return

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
Constants: ["A", null, "class heritage is not a constructor", "prototype", "class heritage is not an object or null", "D"]

Instructions:
  0: EnterDeclarativeEnvironment
  1: GetGlobalAtSite(A, 0)
  6: LoadCopy
  7: IsNull
  8: JumpIfNot(25)
  13: ObjectCreate
  14: Swap
  15: Store
  16: ObjectSetPrototype
  17: LoadConstant(null)
  20: Jump(62)
  25: StoreCopy
  26: IsConstructor
  27: JumpIfTrue(39)
  32: Store
  33: StoreConstant("class heritage is not a constructor")
  36: ThrowError(6)
  39: StoreCopy
  40: GetPropertyWithCache(prototype, 0)
  45: LoadCopy
  46: IsNull
  47: JumpIfTrue(57)
  52: Store
  53: VerifyIsObject(class heritage is not an object or null)
  56: Load
  57: ObjectCreate
  58: Swap
  59: Store
  60: ObjectSetPrototype
  61: Swap
  62: LoadConstant("D")
  65: ClassDefineConstructor(constructor() { super() })
  70: Load
  71: Swap
  72: PopStack
  73: Store
  74: ExitDeclarativeEnvironment
  75: LoadCopy
  76: ResolveBinding(D)
  79: InitializeReferencedBinding
  80: Store
  81: Return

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
Constants: ["C", "a", "b", "m", 1]

Instructions:
  0: EnterDeclarativeEnvironment
  1: ObjectCreate
  2: EnterPrivateEnvironment(3)
  5: LoadConstant("C")
  8: ClassDefineDefaultConstructor({})
  11: Load
  12: StoreConstant("a")
  15: ClassDefinePrivateMethod(get  #function() {})
  20: StoreConstant("a")
  23: ClassDefinePrivateMethod(set  #function() {})
  28: ClassDefinePrivateProperty(static #b)
  33: StoreConstant("m")
  36: ClassDefinePrivateMethod(static  #function() {})
  41: Swap
  42: PopStack
  43: EnterClassStaticElementEnvironment
  44: StoreConstant(1)
  47: ClassInitializePrivateValue(1)
  50: ExitVariableEnvironment
  51: ExitDeclarativeEnvironment
  52: Store
  53: ExitPrivateEnvironment
  54: ExitDeclarativeEnvironment
  55: LoadCopy
  56: ResolveBinding(C)
  59: InitializeReferencedBinding
  60: Store
  61: Return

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
Constants: ["I", "h", "g"]

Instructions:
  0: EnterDeclarativeEnvironment
  1: ObjectCreate
  2: EnterPrivateEnvironment(1)
  5: LoadConstant("I")
  8: ClassDefineDefaultConstructor({})
  11: Load
  12: ClassDefinePrivateProperty(#h)
  17: Swap
  18: PopStack
  19: EnterClassStaticElementEnvironment
  20: LoadConstant("g")
  23: InstantiateOrdinaryFunctionExpression(function anonymous Span { start: 34, end: 48 })
  26: ObjectDefineProperty
  27: ExitVariableEnvironment
  28: ExitDeclarativeEnvironment
  29: Store
  30: ExitPrivateEnvironment
  31: ExitDeclarativeEnvironment
  32: LoadCopy
  33: ResolveBinding(I)
  36: InitializeReferencedBinding
  37: Store
  38: Return

)" },
};
// clang-format on

TEST(GoldenClasses, class_definitions_list_as_recorded)
{
    for (GoldenListing const& golden : class_listings) {
        SCOPED_TRACE(golden.name);
        auto const listing = testing::compile_and_list(golden.source, false);
        ASSERT_TRUE(listing.compiled) << listing.text;
        EXPECT_EQ(listing.text, golden.listing);
    }
}

}
}
