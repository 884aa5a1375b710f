// Golden listings of the function side of the compiler: function compilation and declaration
// instantiation, exports, literals, generators and classes. Each case compiles a source and
// compares the listing of every executable made from it (nested functions first).
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_nesting.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/functions.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/testing/program_listing.h"

namespace ozmin::vm::bytecode {
namespace {

// Compiles small JavaScript sources and checks what the bytecode compiler makes of them, without
// running any of the bytecode. Whole-text checks go through testing::compile_and_list, which
// returns a success flag and a text that holds the listing or the error message. Checks on records
// drive the steps by hand: parse, semantic build, scope analysis, compile context, program body,
// then finish, whose result indexes the agent's heap of executables. The rest cover the limit on
// function entries, dead-zone reads found by searching the listing, and very deep or very long
// sources that must compile without a crash. Each test builds its own inputs, so no state passes
// from one test to another.
struct GoldenListing {
    // Only a label for the failure trace; it takes no part in the comparison, so it can be
    // reworded without touching the listing.
    std::string_view name;
    // The listing quotes spans as offsets into this text, so even a change of spacing changes the
    // expected listing. For example, "function f(a, b) {}" is 19 characters long and its entry
    // reads Span { start: 0, end: 19 }; one more space would make the end 20.
    std::string_view source;
    // True compiles the source as a module, which the rows with import or export need. The goal
    // also changes the code: a top-level function of a script is stored with PutValue, while one
    // of a module is stored with InitializeReferencedBinding, so a row moved from one goal to the
    // other needs a new listing.
    bool module;
    // The exact text, including the newline right after the opening of the raw string and the
    // blank line at its end. The number before an instruction is its byte offset: PopStack takes 1
    // byte, LoadConstant 3, and a Jump 5, since Jump(14) at offset 8 is followed by offset 13.
    // Adding or removing one instruction therefore shifts the later offsets and the jump targets
    // that point past it, and these must be updated together.
    std::string_view listing;
};

// clang-format off
GoldenListing const function_listings[] = {
    { "plain parameters are pushed into slots 0 and 1", "function f(a, b) {}", false, R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: PopStack
  1: PopStack


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 19 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a function without parameters binds nothing", "function f() {}", false, R"(
=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 15 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "duplicate parameters bind in put mode after an undefined start", "function f(a, a) {}", false, R"(
=== Executing Executable ===
Constants: ["a", undefined]

Instructions:
  0: CreateMutableBinding(a)
  3: ResolveBinding(a)
  6: StoreConstant(undefined)
  9: InitializeReferencedBinding
  10: BeginSimpleArrayBindingPattern({ length: 2, env: false })
  15: BindingPatternBind(a)
  18: BindingPatternBind(a)
  21: FinishBindingPattern
  22: IteratorPop


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 19 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a rest element takes the general binding code", "function f(a, ...r) {}", false, R"(
=== Executing Executable ===
Constants: [undefined, "a"]

Instructions:
  0: LoadConstant(undefined)
  3: LoadConstant(undefined)
  6: BeginSimpleArrayBindingPattern({ length: 1, env: true })
  11: BindingPatternBindToIndex({ "a": stack[0] })
  16: BindingPatternBindRestToIndex(1)
  19: IteratorPop
  20: PopStack
  21: PopStack


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 22 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "the last declaration of a name is instantiated once", "function f() { function g(x) {} function g(y, z) {} }", false, R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: PopStack
  1: PopStack


=== Executing Executable ===
Constants: ["g", undefined]

Instructions:
  0: CreateMutableBinding(g)
  3: ResolveBinding(g)
  6: StoreConstant(undefined)
  9: InitializeReferencedBinding
  10: InstantiateOrdinaryFunctionExpression(function g Span { start: 32, end: 51 })
  13: ResolveBinding(g)
  16: PutValue


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 53 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a function in strict code is strict, its entry says whether it said so itself", "function f() { 'use strict'; }", false, R"(
=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 30 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a nested function gets its own slot", "function f() { function g() {} }", false, R"(
=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: LoadConstant(undefined)
  3: InstantiateOrdinaryFunctionExpression(function g Span { start: 15, end: 30 })
  6: PutValueToIndex(0)
  9: PopStack


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 32 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a generator's prologue ends with its first yield", "function* g() {}", false, R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: StoreConstant(undefined)
  3: Yield


=== Executing Executable ===
Constants: ["g"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function g Span { start: 0, end: 16 })
  3: ResolveBinding(g)
  6: PutValue
  7: Return

)" },
    { "an async generator keeps its pushed parameter", "async function* g(a) {}", false, R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: StoreConstant(undefined)
  3: Yield
  4: PopStack


=== Executing Executable ===
Constants: ["g"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function g Span { start: 0, end: 23 })
  3: ResolveBinding(g)
  6: PutValue
  7: Return

)" },
    { "an async function", "async function f(a) {}", false, R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: PopStack


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 22 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a pattern parameter binds through the simple pattern instructions", "function f({a}, [b, , ...c]) { return a + b + c; }", false, R"(
=== Executing Executable ===
Constants: [undefined, "a", "b"]

Instructions:
  0: LoadConstant(undefined)
  3: LoadConstant(undefined)
  6: LoadConstant(undefined)
  9: BeginSimpleArrayBindingPattern({ length: 2, env: true })
  14: BindingPatternGetValue
  15: BeginSimpleObjectBindingPattern(1)
  18: BindingPatternBindToIndex({ "a": stack[0] })
  23: FinishBindingPattern
  24: BindingPatternGetValue
  25: BeginSimpleArrayBindingPattern({ length: 2, env: true })
  30: BindingPatternBindToIndex({ "b": stack[1] })
  35: BindingPatternSkip
  36: BindingPatternBindRestToIndex(2)
  39: FinishBindingPattern
  40: IteratorPop
  41: LoadFromIndexGetFromIndex(0, 1)
  46: ApplyBinaryOperatorAndMove(ApplyAdditionBinaryOperator, pushed)
  49: GetValueFromIndex(2)
  52: ApplyAdditionBinaryOperator
  53: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 50 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a default parameter steps the arguments and binds through the pattern compiler", "function f(a, b = a, {c} = {}) { return b; }", false, R"(
=== Executing Executable ===
Constants: [undefined, "c"]

Instructions:
  0: LoadConstant(undefined)
  3: LoadConstant(undefined)
  6: LoadConstant(undefined)
  9: IteratorStepValueOrUndefined
  10: PutValueToIndex(0)
  13: IteratorStepValueOrUndefined
  14: LoadCopy
  15: IsUndefined
  16: JumpIfNot(25)
  21: Store
  22: LoadFromIndex(0)
  25: Store
  26: PutValueToIndex(1)
  29: IteratorStepValueOrUndefined
  30: LoadCopy
  31: IsUndefined
  32: JumpIfNot(41)
  37: Store
  38: ObjectCreate
  39: Store
  40: Load
  41: Store
  42: ToObject
  43: Load
  44: StoreCopy
  45: GetPropertyWithCache(c, 0)
  50: PutValueToIndex(2)
  53: PopStack
  54: IteratorClose
  55: IteratorPop
  56: GetValueFromIndex(1)
  59: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 44 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a tagged template passes its site's template object and keeps the tag's reference", "o.tag`a${x}b`; tag`c`;", false, R"(
=== Executing Executable ===
Constants: ["o", "tag", Array, "x", Array]

Instructions:
  0: GetGlobalAtSite(o, 0)
  5: LoadPropertyWithCachePushReference(tag, 0)
  10: LoadConstant(Array)
  13: GetGlobalAtSite(x, 1)
  18: Load
  19: PopReferenceAndEvaluateCall(2)
  22: GetGlobalAtSite(tag, 2)
  27: Load
  28: LoadConstant(Array)
  31: EvaluateCall(1)
  34: Return

)" },
    { "a block function of a function body is written to its var binding in the function's environment by name",
        "function f() { { function g() {} } return () => g; }", false, R"(
=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: ["g"]

Instructions:
  0: GetBindingAtSite(g, 0)
  5: Return


=== Executing Executable ===
Constants: ["g", undefined]

Instructions:
  0: CreateMutableBinding(g)
  3: ResolveBinding(g)
  6: StoreConstant(undefined)
  9: InitializeReferencedBinding
  10: EnterDeclarativeEnvironment
  11: CreateMutableBinding(g)
  14: InstantiateOrdinaryFunctionExpression(function g Span { start: 17, end: 32 })
  17: ResolveBinding(g)
  20: InitializeReferencedBinding
  21: ResolveBinding(g)
  24: GetValue
  25: SetVariableBinding(g)
  28: ExitDeclarativeEnvironment
  29: InstantiateArrowFunctionExpression(arrow function Span { start: 42, end: 49 })
  32: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 52 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a block function of sloppy code is stored into its var binding when evaluated", "{ function h() {} }", false, R"(
=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: [undefined, "h"]

Instructions:
  0: LoadConstant(undefined)
  3: UpdateEmpty
  4: Load
  5: EnterDeclarativeEnvironment
  6: CreateMutableBinding(h)
  9: InstantiateOrdinaryFunctionExpression(function h Span { start: 2, end: 17 })
  12: ResolveBinding(h)
  15: InitializeReferencedBinding
  16: GetValueFromIndex(0)
  19: LoadConstant(undefined)
  22: UpdateEmpty
  23: Load
  24: ResolveBindingWithCache(h, 0)
  29: GetValueWithCache(0)
  32: Load
  33: ResolveThisBinding
  34: EvaluatePropertyAccessWithIdentifierKey(h)
  37: Store
  38: PutValueWithCache(0)
  41: Store
  42: ExitDeclarativeEnvironment
  43: Return

)" },
    { "module functions start initialised", "export function f() {} function g() {}", true, R"(
=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: ["f", "g"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 7, end: 22 })
  3: ResolveBinding(f)
  6: InitializeReferencedBinding
  7: InstantiateOrdinaryFunctionExpression(function g Span { start: 23, end: 38 })
  10: ResolveBinding(g)
  13: InitializeReferencedBinding
  14: Return

)" },
    { "an anonymous default function is named default", "export default function () {}", true, R"(
=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: ["default", "*default*"]

Instructions:
  0: StoreConstant("default")
  3: InstantiateOrdinaryFunctionExpression(function anonymous Span { start: 15, end: 29 })
  6: ResolveBinding(*default*)
  9: InitializeReferencedBinding
  10: Return

)" },
    { "a named default function keeps its name", "export default function f() {}", true, R"(
=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: ["*default*"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 15, end: 30 })
  3: ResolveBinding(*default*)
  6: InitializeReferencedBinding
  7: Return

)" },
    { "a parenthesised default arrow is named default", "export default (() => 1)", true, R"(
=== Executing Executable ===
Constants: [1]

Instructions:
  0: StoreConstant(1)
  3: Return


=== Executing Executable ===
Constants: ["default", "*default*"]

Instructions:
  0: StoreConstant("default")
  3: InstantiateArrowFunctionExpression(arrow function Span { start: 16, end: 23 })
  6: ResolveBinding(*default*)
  9: InitializeReferencedBinding
  10: Return

)" },
    { "an anonymous default generator", "export default function* () {}", true, R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: StoreConstant(undefined)
  3: Yield


=== Executing Executable ===
Constants: ["default", "*default*"]

Instructions:
  0: StoreConstant("default")
  3: InstantiateOrdinaryFunctionExpression(function anonymous Span { start: 15, end: 30 })
  6: ResolveBinding(*default*)
  9: InitializeReferencedBinding
  10: Return

)" },
    { "export lists and export-all emit nothing", "import a from 'm'; export { a as b }; export * from 'n';", true, R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: Return

)" },
    { "an arguments object reached from an arrow is a binding", "function f() { return () => arguments; }", false, R"(
=== Executing Executable ===
Constants: ["arguments"]

Instructions:
  0: ResolveBinding(arguments)
  3: GetValue
  4: Return


=== Executing Executable ===
Constants: ["arguments"]

Instructions:
  0: CreateUnmappedArgumentsObject
  1: CreateMutableBinding(arguments)
  4: ResolveBinding(arguments)
  7: InitializeReferencedBinding
  8: IteratorPop
  9: InstantiateArrowFunctionExpression(arrow function Span { start: 22, end: 37 })
  12: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 40 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a strict arguments binding is immutable", "function f() { 'use strict'; return () => arguments; }", false, R"(
=== Executing Executable ===
Constants: ["arguments"]

Instructions:
  0: ResolveBinding(arguments)
  3: GetValue
  4: Return


=== Executing Executable ===
Constants: ["arguments"]

Instructions:
  0: CreateUnmappedArgumentsObject
  1: CreateImmutableBinding(arguments)
  4: ResolveBinding(arguments)
  7: InitializeReferencedBinding
  8: IteratorPop
  9: InstantiateArrowFunctionExpression(arrow function Span { start: 36, end: 51 })
  12: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 54 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "no arguments object when nothing reaches it", "function f() { return 1; }", false, R"(
=== Executing Executable ===
Constants: [1]

Instructions:
  0: StoreConstant(1)
  3: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 26 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a parameter named arguments shadows the object", "function f(arguments) { return arguments; }", false, R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: GetValueFromIndex(0)
  3: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 43 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "nothing after a return is compiled, the var is still declared", "function f() { return; var x = 1; }", false, R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: LoadConstant(undefined)
  3: StoreConstant(undefined)
  6: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 35 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a concise arrow returns its value", "function f() { return x => x; }", false, R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: GetValueFromIndex(0)
  3: Return


=== Executing Executable ===
Constants: []

Instructions:
  0: InstantiateArrowFunctionExpression(arrow function Span { start: 22, end: 28 })
  3: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 31 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "an arrow with a block body returns nothing of its own", "function f() { return x => { x; }; }", false, R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: GetValueFromIndex(0)
  3: PopStack


=== Executing Executable ===
Constants: []

Instructions:
  0: InstantiateArrowFunctionExpression(arrow function Span { start: 22, end: 33 })
  3: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 36 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "sibling function expressions get entries 0 and 1", "function f() { (function () {}); return function h() {}; }", false, R"(
=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: []

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function anonymous Span { start: 16, end: 30 })
  3: InstantiateOrdinaryFunctionExpression(function h Span { start: 40, end: 55 })
  6: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 58 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "an arrow reaching arguments of an arrow of a function", "function g() { return () => { return () => arguments; }; }", false, R"(
=== Executing Executable ===
Constants: ["arguments"]

Instructions:
  0: ResolveBinding(arguments)
  3: GetValue
  4: Return


=== Executing Executable ===
Constants: []

Instructions:
  0: InstantiateArrowFunctionExpression(arrow function Span { start: 37, end: 52 })
  3: Return


=== Executing Executable ===
Constants: ["arguments"]

Instructions:
  0: CreateUnmappedArgumentsObject
  1: CreateMutableBinding(arguments)
  4: ResolveBinding(arguments)
  7: InitializeReferencedBinding
  8: IteratorPop
  9: InstantiateArrowFunctionExpression(arrow function Span { start: 22, end: 55 })
  12: Return


=== Executing Executable ===
Constants: ["g"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function g Span { start: 0, end: 58 })
  3: ResolveBinding(g)
  6: PutValue
  7: Return

)" },
    { "an array of plain elements is built from the value stack", "function f(a) { return [1, a, 3]; }", false, R"(
=== Executing Executable ===
Constants: [1, 3]

Instructions:
  0: StoreConstant(1)
  3: Load
  4: LoadFromIndexStoreConstant(0, 3)
  9: Load
  10: ArrayFromStack(3)
  13: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 35 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "an empty array is one ArrayCreate", "function f() { return []; }", false, R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: ArrayCreate(0)
  3: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 27 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a hole takes the general path without a handler", "function f() { return [1, , 3]; }", false, R"(
=== Executing Executable ===
Constants: [1, 3]

Instructions:
  0: ArrayCreate(3)
  3: Load
  4: StoreConstant(1)
  7: ArrayPush
  8: ArrayElision
  9: StoreConstant(3)
  12: ArrayPush
  13: Store
  14: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 33 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a hole beside a value that may throw installs the handler", "function f(a) { return [, a]; }", false, R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: ArrayCreate(2)
  3: Load
  4: PushExceptionJumpTarget(20)
  9: ArrayElision
  10: GetValueFromIndex(0)
  13: ArrayPush
  14: PopExceptionJumpTarget
  15: Jump(22)
  20: UpdateEmpty
  21: Throw
  22: Store
  23: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 31 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "two spreads share one landing before the array's handler", "function f(a, b) { return [...a, ...b]; }", false, R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: ArrayCreate(2)
  3: Load
  4: PushExceptionJumpTarget(61)
  9: GetValueFromIndex(0)
  12: GetIteratorSync
  13: PushExceptionJumpTarget(59)
  18: IteratorStepValue(29)
  23: ArrayPush
  24: Jump(18)
  29: PopExceptionJumpTarget
  30: IteratorPop
  31: GetValueFromIndex(1)
  34: GetIteratorSync
  35: PushExceptionJumpTarget(59)
  40: IteratorStepValue(51)
  45: ArrayPush
  46: Jump(40)
  51: PopExceptionJumpTarget
  52: IteratorPop
  53: PopExceptionJumpTarget
  54: Jump(63)
  59: PopExceptionJumpTarget
  60: IteratorPop
  61: UpdateEmpty
  62: Throw
  63: Store
  64: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 41 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a template literal without substitutions is one constant", "function f() { return `abc`; }", false, R"(
=== Executing Executable ===
Constants: ["abc"]

Instructions:
  0: StoreConstant("abc")
  3: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 30 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a template literal concatenates its parts", "function f(b) { return `a${b}c`; }", false, R"(
=== Executing Executable ===
Constants: ["a", "c"]

Instructions:
  0: LoadConstant("a")
  3: GetValueFromIndex(0)
  6: ToStringSubstitution
  7: Load
  8: LoadConstant("c")
  11: ConcatStrings(3)
  14: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 34 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a string substitution needs no conversion", "function f() { return `a${'b'}c${`d`}`; }", false, R"(
=== Executing Executable ===
Constants: ["a", "b", "c", "d", ""]

Instructions:
  0: LoadConstant("a")
  3: StoreConstant("b")
  6: Load
  7: LoadConstant("c")
  10: LoadConstant("d")
  13: LoadConstant("")
  16: ConcatStrings(5)
  19: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 41 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "an empty object literal", "function f() { return {}; }", false, R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: ObjectCreate
  1: Store
  2: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 27 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "an object literal defines its properties in order", "function f(x) { return {a: 1, b: x}; }", false, R"(
=== Executing Executable ===
Constants: ["a", 1, "b"]

Instructions:
  0: ObjectCreate
  1: StoreConstant("a")
  4: Load
  5: StoreConstant(1)
  8: ObjectDefineProperty
  9: StoreConstant("b")
  12: Load
  13: GetValueFromIndex(0)
  16: ObjectDefineProperty
  17: Store
  18: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 38 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a spread copies the data properties", "function f(a) { return {...a, b: 1}; }", false, R"(
=== Executing Executable ===
Constants: ["b", 1]

Instructions:
  0: ObjectCreate
  1: GetValueFromIndex(0)
  4: CopyDataProperties
  5: StoreConstant("b")
  8: Load
  9: StoreConstant(1)
  12: ObjectDefineProperty
  13: Store
  14: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 38 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "__proto__ sets the prototype, computed or shorthand defines it", "function f(p, __proto__) { return [{__proto__: p}, {'__proto__': p}, {['__proto__']: p}, {__proto__}]; }", false, R"(
=== Executing Executable ===
Constants: ["__proto__"]

Instructions:
  0: ObjectCreate
  1: GetValueFromIndex(0)
  4: ObjectSetPrototype
  5: Store
  6: Load
  7: ObjectCreate
  8: GetValueFromIndex(0)
  11: ObjectSetPrototype
  12: Store
  13: Load
  14: ObjectCreate
  15: StoreConstant("__proto__")
  18: Load
  19: GetValueFromIndex(0)
  22: ObjectDefineProperty
  23: Store
  24: Load
  25: ObjectCreate
  26: StoreConstant("__proto__")
  29: Load
  30: GetValueFromIndex(1)
  33: ObjectDefineProperty
  34: Store
  35: Load
  36: ArrayFromStack(4)
  39: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 104 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "an accessor and a method take their function entries", "function f() { return {get x() { return 1; }, set x(v) {}, m() {}}; }", false, R"(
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
Constants: ["x", "m"]

Instructions:
  0: ObjectCreate
  1: StoreConstant("x")
  4: Load
  5: ObjectDefineGetter(get function() {})
  10: StoreConstant("x")
  13: Load
  14: ObjectDefineSetter(set function() {})
  19: StoreConstant("m")
  22: Load
  23: ObjectDefineMethod(function() {})
  28: Store
  29: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 69 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a value function is named from the key on the stack", "function f(k) { return {[k]: function () {}, g: () => 1}; }", false, R"(
=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: [1]

Instructions:
  0: StoreConstant(1)
  3: Return


=== Executing Executable ===
Constants: ["g"]

Instructions:
  0: ObjectCreate
  1: GetValueFromIndex(0)
  4: ToPropertyKey
  5: Load
  6: InstantiateOrdinaryFunctionExpression(function anonymous Span { start: 29, end: 43 })
  9: ObjectDefineProperty
  10: StoreConstant("g")
  13: Load
  14: InstantiateArrowFunctionExpression(arrow function Span { start: 48, end: 55 })
  17: ObjectDefineProperty
  18: Store
  19: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 59 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "yield without an argument yields undefined", "function* g() { yield; }", false, R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: StoreConstant(undefined)
  3: Yield
  4: StoreConstant(undefined)
  7: YieldValue
  8: Jump(14)
  13: Return


=== Executing Executable ===
Constants: ["g"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function g Span { start: 0, end: 24 })
  3: ResolveBinding(g)
  6: PutValue
  7: Return

)" },
    { "yield with a value and its return path", "function* g(a) { yield a; }", false, R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: StoreConstant(undefined)
  3: Yield
  4: GetValueFromIndex(0)
  7: YieldValue
  8: Jump(14)
  13: Return
  14: PopStack


=== Executing Executable ===
Constants: ["g"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function g Span { start: 0, end: 27 })
  3: ResolveBinding(g)
  6: PutValue
  7: Return

)" },
    { "an async generator awaits before it yields", "async function* g(a) { yield a; }", false, R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: StoreConstant(undefined)
  3: Yield
  4: GetValueFromIndex(0)
  7: Await
  8: Yield
  9: Jump(16)
  14: Await
  15: Return
  16: PopStack


=== Executing Executable ===
Constants: ["g"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function g Span { start: 0, end: 33 })
  3: ResolveBinding(g)
  6: PutValue
  7: Return

)" },
    { "yield* drops its throw handler before the return path", "function* g(a) { yield* a; }", false, R"(
=== Executing Executable ===
Constants: [undefined, "iterator does not have a throw method"]

Instructions:
  0: StoreConstant(undefined)
  3: Yield
  4: GetValueFromIndex(0)
  7: GetIteratorSync
  8: PushExceptionJumpTarget(77)
  13: StoreConstant(undefined)
  16: Jump(22)
  21: PopExceptionJumpTarget
  22: IteratorCallNextMethod
  23: IteratorComplete(79)
  28: PushExceptionJumpTarget(58)
  33: Yield
  34: Jump(21)
  39: PopExceptionJumpTarget
  40: IteratorReturn(55)
  45: IteratorComplete(55)
  50: Jump(28)
  55: PopExceptionJumpTarget
  56: IteratorPop
  57: Return
  58: IteratorThrow(68)
  63: Jump(23)
  68: IteratorClose
  69: PopExceptionJumpTarget
  70: IteratorPop
  71: StoreConstant("iterator does not have a throw method")
  74: ThrowError(6)
  77: IteratorPop
  78: Throw
  79: PopExceptionJumpTarget
  80: IteratorPop
  81: PopStack


=== Executing Executable ===
Constants: ["g"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function g Span { start: 0, end: 28 })
  3: ResolveBinding(g)
  6: PutValue
  7: Return

)" },
    { "async yield* awaits a return resumption, closes and checks the inner iterator", "async function* g(a) { yield* a; }", false, R"(
=== Executing Executable ===
Constants: [undefined, "iterator.return() returned a non-object value", "iterator does not have a throw method"]

Instructions:
  0: StoreConstant(undefined)
  3: Yield
  4: GetValueFromIndex(0)
  7: GetIteratorAsync
  8: PushExceptionJumpTarget(86)
  13: StoreConstant(undefined)
  16: Jump(22)
  21: PopExceptionJumpTarget
  22: IteratorCallNextMethod
  23: Await
  24: IteratorComplete(88)
  29: IteratorValue
  30: PushExceptionJumpTarget(63)
  35: Yield
  36: Jump(21)
  41: Await
  42: PopExceptionJumpTarget
  43: IteratorReturn(59)
  48: Await
  49: IteratorComplete(59)
  54: Jump(29)
  59: Await
  60: PopExceptionJumpTarget
  61: IteratorPop
  62: Return
  63: IteratorThrow(73)
  68: Jump(23)
  73: AsyncIteratorClose
  74: VerifyIsObject(iterator.return() returned a non-object value)
  77: Store
  78: PopExceptionJumpTarget
  79: IteratorPop
  80: StoreConstant("iterator does not have a throw method")
  83: ThrowError(6)
  86: IteratorPop
  87: Throw
  88: PopExceptionJumpTarget
  89: IteratorPop
  90: PopStack


=== Executing Executable ===
Constants: ["g"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function g Span { start: 0, end: 34 })
  3: ResolveBinding(g)
  6: PutValue
  7: Return

)" },
    { "a class declaration with a default constructor", "class A {}", false, R"(
=== Executing Executable ===
Constants: [undefined, "A"]

Instructions:
  0: LoadConstant(undefined)
  3: UpdateEmpty
  4: Load
  5: EnterDeclarativeEnvironment
  6: ObjectCreate
  7: LoadConstant("A")
  10: ClassDefineDefaultConstructor({})
  13: Load
  14: Swap
  15: PopStack
  16: Store
  17: ExitDeclarativeEnvironment
  18: LoadCopy
  19: ResolveBinding(A)
  22: InitializeReferencedBinding
  23: Store
  24: Store
  25: Return

)" },
    { "a reference inside the class makes the inner binding", "class A { m() { return A; } }", false, R"(
=== Executing Executable ===
Constants: ["A"]

Instructions:
  0: ResolveBinding(A)
  3: GetValue
  4: Return


=== Executing Executable ===
Constants: [undefined, "A", "m"]

Instructions:
  0: LoadConstant(undefined)
  3: UpdateEmpty
  4: Load
  5: EnterDeclarativeEnvironment
  6: CreateImmutableBinding(A)
  9: ObjectCreate
  10: LoadConstant("A")
  13: ClassDefineDefaultConstructor({})
  16: Load
  17: Swap
  18: LoadConstant("m")
  21: ObjectDefineMethod(function() {})
  26: PopStack
  27: StoreCopy
  28: ResolveBinding(A)
  31: InitializeReferencedBinding
  32: Store
  33: ExitDeclarativeEnvironment
  34: LoadCopy
  35: ResolveBinding(A)
  38: InitializeReferencedBinding
  39: Store
  40: Store
  41: Return

)" },
    { "an explicit constructor is compiled after the body", "class A { constructor(x) { x; } }", false, R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: GetValueFromIndex(0)
  3: PopStack


=== Executing Executable ===
Constants: [undefined, "A"]

Instructions:
  0: LoadConstant(undefined)
  3: UpdateEmpty
  4: Load
  5: EnterDeclarativeEnvironment
  6: ObjectCreate
  7: LoadConstant("A")
  10: ClassDefineConstructor(constructor())
  15: Load
  16: Swap
  17: PopStack
  18: Store
  19: ExitDeclarativeEnvironment
  20: LoadCopy
  21: ResolveBinding(A)
  24: InitializeReferencedBinding
  25: Store
  26: Store
  27: Return

)" },
    { "static and instance methods swap the home object", "class C { static a() {} b() {} static c() {} }", false, R"(
=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: [undefined, "C", "a", "b", "c"]

Instructions:
  0: LoadConstant(undefined)
  3: UpdateEmpty
  4: Load
  5: EnterDeclarativeEnvironment
  6: ObjectCreate
  7: LoadConstant("C")
  10: ClassDefineDefaultConstructor({})
  13: Load
  14: LoadConstant("a")
  17: ObjectDefineMethod(function() {})
  22: Swap
  23: LoadConstant("b")
  26: ObjectDefineMethod(function() {})
  31: Swap
  32: LoadConstant("c")
  35: ObjectDefineMethod(function() {})
  40: Swap
  41: PopStack
  42: Store
  43: ExitDeclarativeEnvironment
  44: LoadCopy
  45: ResolveBinding(C)
  48: InitializeReferencedBinding
  49: Store
  50: Store
  51: Return

)" },
    { "string, numeric and computed method keys", "function f(k) { return class { 'x'() {} 1() {} [k]() {} get g() {} set g(v) {} }; }", false, R"(
=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: []

Instructions:
  0: PopStack


=== Executing Executable ===
Constants: ["", "x", 1, "g"]

Instructions:
  0: EnterDeclarativeEnvironment
  1: ObjectCreate
  2: LoadConstant("")
  5: ClassDefineDefaultConstructor({})
  8: Load
  9: Swap
  10: LoadConstant("x")
  13: ObjectDefineMethod(function() {})
  18: StoreConstant(1)
  21: Load
  22: ObjectDefineMethod(function() {})
  27: LoadFromIndex(0)
  30: ObjectDefineMethod(function() {})
  35: LoadConstant("g")
  38: ObjectDefineGetter(get function() {})
  43: LoadConstant("g")
  46: ObjectDefineSetter(set function() {})
  51: PopStack
  52: Store
  53: ExitDeclarativeEnvironment
  54: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 83 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "an anonymous class takes its name from the result register", "export default class {}", true, R"(
=== Executing Executable ===
Constants: ["default", "*default*"]

Instructions:
  0: StoreConstant("default")
  3: EnterDeclarativeEnvironment
  4: Load
  5: ObjectCreate
  6: Swap
  7: ClassDefineDefaultConstructor({})
  10: Load
  11: Swap
  12: PopStack
  13: Store
  14: ExitDeclarativeEnvironment
  15: ResolveBinding(*default*)
  18: InitializeReferencedBinding
  19: Return

)" },
    { "an anonymous class under no name gets the empty name", "(class {});", false, R"(
=== Executing Executable ===
Constants: [""]

Instructions:
  0: EnterDeclarativeEnvironment
  1: ObjectCreate
  2: LoadConstant("")
  5: ClassDefineDefaultConstructor({})
  8: Load
  9: Swap
  10: PopStack
  11: Store
  12: ExitDeclarativeEnvironment
  13: Return

)" },
    { "an auto-accessor is refused", "class C { accessor x = 1; }", false, R"(
=== Executing Executable ===
Constants: ["Class auto-accessors are not supported"]

Instructions:
  0: StoreConstant("Class auto-accessors are not supported")
  3: ThrowError(5)

)" },
    { "a class decorator is refused", "@d class C {}", false, R"(
=== Executing Executable ===
Constants: ["Decorators are not supported"]

Instructions:
  0: StoreConstant("Decorators are not supported")
  3: ThrowError(5)

)" },
    { "a method decorator is refused in a class expression", "x = class { @d m() {} };", false, R"(
=== Executing Executable ===
Constants: ["Decorators are not supported"]

Instructions:
  0: StoreConstant("Decorators are not supported")
  3: ThrowError(5)

)" },
    { "a field decorator is refused", "class C { @d.e x = 1; }", false, R"(
=== Executing Executable ===
Constants: ["Decorators are not supported"]

Instructions:
  0: StoreConstant("Decorators are not supported")
  3: ThrowError(5)

)" },
    { "a decorator after export is refused", "export @d class C {}", true, R"(
=== Executing Executable ===
Constants: ["Decorators are not supported"]

Instructions:
  0: StoreConstant("Decorators are not supported")
  3: ThrowError(5)

)" },
    { "parameters read from their slots", "function f(a, b) { return a + b; }", false, R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: LoadFromIndexGetFromIndex(0, 1)
  5: ApplyAdditionBinaryOperator
  6: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 34 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a sloppy function's arguments object lives in a slot", "function f() { return arguments[0]; }", false, R"(
=== Executing Executable ===
Constants: [0]

Instructions:
  0: CreateUnmappedArgumentsObject
  1: Load
  2: IteratorPop
  3: LoadFromIndexStoreConstant(0, 0)
  8: Store
  9: GetPropertyWithCache(0, 0)
  14: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 37 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a hoisted function is called before its declaration", "function f() { g(); function g() {} }", false, R"(
=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: LoadConstant(undefined)
  3: InstantiateOrdinaryFunctionExpression(function g Span { start: 20, end: 35 })
  6: PutValueToIndex(0)
  9: LoadFromIndex(0)
  12: EvaluateCall(0)
  15: PopStack


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 37 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a default export of any value", "export default 1 + 2;", true, R"(
=== Executing Executable ===
Constants: [1, 2, "*default*"]

Instructions:
  0: StoreConstant(1)
  3: ApplyBinaryOperatorWithConstant(2, ApplyAdditionBinaryOperator)
  8: ResolveBinding(*default*)
  11: InitializeReferencedBinding
  12: Return

)" },
    { "an eval call makes the arguments object and a function environment", "function f(s) { eval(s); }", false, R"(
=== Executing Executable ===
Constants: ["s", "arguments"]

Instructions:
  0: CreateMutableBinding(s)
  3: CreateUnmappedArgumentsObject
  4: CreateMutableBinding(arguments)
  7: ResolveBinding(arguments)
  10: InitializeReferencedBinding
  11: BeginSimpleArrayBindingPattern({ length: 1, env: true })
  16: BindingPatternBind(s)
  19: FinishBindingPattern
  20: IteratorPop
  21: EnterDeclarativeEnvironment
  22: ResolveBinding(s)
  25: GetValue
  26: Load
  27: DirectEvalCall(1)


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 26 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "an unmapped arguments object ignores writes to parameters", "function f(a) { a = 2; return arguments[0]; }", false, R"(
=== Executing Executable ===
Constants: [undefined, 2, 0]

Instructions:
  0: LoadConstant(undefined)
  3: CreateUnmappedArgumentsObject
  4: Load
  5: BindArguments({ first slot: 0, count: 1 })
  10: IteratorPop
  11: StoreConstant(2)
  14: PutValueToIndex(0)
  17: LoadFromIndexStoreConstant(1, 0)
  22: Store
  23: GetPropertyWithCache(0, 0)
  28: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 45 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "this in an arrow needs the function environment", "function f() { return () => this.x; }", false, R"(
=== Executing Executable ===
Constants: ["x"]

Instructions:
  0: GetThisPropertyWithCache(x, 0)
  5: Return


=== Executing Executable ===
Constants: []

Instructions:
  0: InstantiateArrowFunctionExpression(arrow function Span { start: 22, end: 34 })
  3: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 37 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a var beside parameter expressions gets its own environment, started from the parameter or undefined", "function f(a = 1, v) { var v, w; return () => v + w; }", false, R"(
=== Executing Executable ===
Constants: ["v", "w"]

Instructions:
  0: LoadBindingAtSite(v, 0)
  5: GetBindingAtSite(w, 1)
  10: ApplyAdditionBinaryOperator
  11: Return


=== Executing Executable ===
Constants: [undefined, "v", 1, "w"]

Instructions:
  0: LoadConstant(undefined)
  3: CreateMutableBinding(v)
  6: IteratorStepValueOrUndefined
  7: LoadCopy
  8: IsUndefined
  9: JumpIfNot(19)
  14: Store
  15: StoreConstant(1)
  18: Load
  19: Store
  20: PutValueToIndex(0)
  23: IteratorStepValueOrUndefined
  24: ResolveBinding(v)
  27: InitializeReferencedBinding
  28: IteratorClose
  29: IteratorPop
  30: LoadConstant("v")
  33: ResolveBinding(v)
  36: GetValue
  37: Load
  38: LoadConstant("w")
  41: LoadConstant(undefined)
  44: InitializeVariableEnvironment({ var count: 2, strict: true })
  49: InstantiateArrowFunctionExpression(arrow function Span { start: 40, end: 51 })
  52: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 54 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a renamed property of a parameter pattern binds by name in the environment", "function f({p: q}) { return () => q; }", false, R"(
=== Executing Executable ===
Constants: ["q"]

Instructions:
  0: GetBindingAtSite(q, 0)
  5: Return


=== Executing Executable ===
Constants: ["q", "p"]

Instructions:
  0: CreateMutableBinding(q)
  3: BeginSimpleArrayBindingPattern({ length: 1, env: true })
  8: BindingPatternGetValue
  9: BeginSimpleObjectBindingPattern(1)
  12: BindingPatternBindNamed({ "p": q })
  17: FinishBindingPattern
  18: FinishBindingPattern
  19: IteratorPop
  20: InstantiateArrowFunctionExpression(arrow function Span { start: 28, end: 35 })
  23: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 38 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "a nested parameter pattern reads its property by name", "function f({p: {q}}) { return q; }", false, R"(
=== Executing Executable ===
Constants: [undefined, "p", "q"]

Instructions:
  0: LoadConstant(undefined)
  3: BeginSimpleArrayBindingPattern({ length: 1, env: true })
  8: BindingPatternGetValue
  9: BeginSimpleObjectBindingPattern(1)
  12: BindingPatternGetValueNamed("p")
  15: BeginSimpleObjectBindingPattern(1)
  18: BindingPatternBindToIndex({ "q": stack[0] })
  23: FinishBindingPattern
  24: FinishBindingPattern
  25: FinishBindingPattern
  26: IteratorPop
  27: GetValueFromIndex(0)
  30: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 34 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "an object rest parameter binds by name in the environment or into its slot", "function f({a, ...r}, {b, ...s}) { return () => r + b + s; }", false, R"(
=== Executing Executable ===
Constants: ["r", "b", "s"]

Instructions:
  0: LoadBindingAtSite(r, 0)
  5: GetBindingAtSite(b, 1)
  10: ApplyBinaryOperatorAndMove(ApplyAdditionBinaryOperator, pushed)
  13: GetBindingAtSite(s, 2)
  18: ApplyAdditionBinaryOperator
  19: Return


=== Executing Executable ===
Constants: [undefined, "r", "b", "s", "a"]

Instructions:
  0: LoadConstant(undefined)
  3: CreateMutableBinding(r)
  6: CreateMutableBinding(b)
  9: CreateMutableBinding(s)
  12: BeginSimpleArrayBindingPattern({ length: 2, env: true })
  17: BindingPatternGetValue
  18: BeginSimpleObjectBindingPattern(1)
  21: BindingPatternBindToIndex({ "a": stack[0] })
  26: BindingPatternBindRest(r)
  29: BindingPatternGetValue
  30: BeginSimpleObjectBindingPattern(1)
  33: BindingPatternBind(b)
  36: BindingPatternBindRest(s)
  39: FinishBindingPattern
  40: IteratorPop
  41: InstantiateArrowFunctionExpression(arrow function Span { start: 42, end: 57 })
  44: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 60 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "an array pattern after a rest parameter reads the rest value", "function f(a, ...[b]) { return b; }", false, R"(
=== Executing Executable ===
Constants: [undefined, "a", "b"]

Instructions:
  0: LoadConstant(undefined)
  3: LoadConstant(undefined)
  6: BeginSimpleArrayBindingPattern({ length: 1, env: true })
  11: BindingPatternBindToIndex({ "a": stack[0] })
  16: BindingPatternGetRestValue
  17: BeginSimpleArrayBindingPattern({ length: 1, env: true })
  22: BindingPatternBindToIndex({ "b": stack[1] })
  27: FinishBindingPattern
  28: IteratorPop
  29: GetValueFromIndex(1)
  32: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 35 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
    { "element reads, stores and compound stores with object and key in locals take the slot forms",
        "function f(a, n) { var s = 0; for (let i = 0; i < n; i++) { s += a[i]; a[i] = i; a[i] = 0; } return s * a[n]; }", false, R"(
=== Executing Executable ===
Constants: [undefined, 0]

Instructions:
  0: LoadConstant(undefined)
  3: StoreConstant(0)
  6: PutValueToIndex(2)
  9: LoadConstant(undefined)
  12: StoreConstant(0)
  15: PutValueToIndex(3)
  18: LoadConstant(undefined)
  21: PushExceptionJumpTarget(74)
  26: JumpIfIndexNotLessThanIndex(3, 1, 76)
  35: ApplyBinaryOperatorToIndexWithElement(2, 0[3], ApplyAdditionBinaryOperator, to 2)
  44: GetValueFromIndex(3)
  47: PutIndexElementWithIndexKey(0, 3)
  52: StoreConstant(0)
  55: PutIndexElementWithIndexKey(0, 3)
  60: IncrementIndexJumpIfLessThanIndex(3, 1, 35)
  69: Jump(76)
  74: UpdateEmpty
  75: Throw
  76: PopExceptionJumpTarget
  77: UpdateEmpty
  78: PopStack
  79: GetIndexElementWithIndexKey(0, 1)
  84: ApplyBinaryOperatorToIndexWithResult(2, ApplyMultiplicationBinaryOperator)
  89: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 111 })
  3: ResolveBinding(f)
  6: PutValue
  7: Return

)" },
};
// clang-format on

TEST(GoldenFunctions, functions_exports_literals_yields_and_classes_list_as_recorded)
{
    // One test walks the whole table, so a row is added without writing a new test. Rows are taken
    // by reference, and their views refer to string literals, which live as long as the program.
    for (GoldenListing const& golden : function_listings) {
        // Adds the row's name to each failure message raised in this round of the loop; without it
        // a mismatch would show two long texts and not say which row they belong to.
        SCOPED_TRACE(golden.name);
        // The result covers the script or module and the functions nested in it, in one text. For
        // a function f that holds a function g the order is g, f, then the script, because the
        // innermost executable is listed first.
        auto const listing = testing::compile_and_list(golden.source, golden.module);
        // A failed compile leaves its message in the text, which is printed here. ASSERT returns
        // from the test function, so the rows after a source that does not compile are not checked
        // in that run.
        ASSERT_TRUE(listing.compiled) << listing.text;
        // Compares the full text, so constants, their order, offsets and operands all count. A
        // constant used twice is listed once: the __proto__ row stores "__proto__" at offsets 15
        // and 26 but has one entry in its constants. Being an EXPECT, a mismatch lets the
        // remaining rows run, so one run shows every listing that a compiler change has altered.
        EXPECT_EQ(listing.text, golden.listing);
    }
}

// The records that the listing does not show: the function-table entry of the first function of
// the script and the executable of that function.
struct FunctionFacts {
    // A script whose only top-level function is named f, since the loop demands exactly one
    // function entry in the script and that name. Functions inside f are allowed, as they are
    // entered in the table of f and not in that of the script.
    std::string_view source;
    // Compared as a plain number. In the rows 0 goes with an ordinary function, 1 with an async
    // function, 2 with a generator and 3 with an async generator.
    uint8_t kind;
    // Counts the parameters before the first one with a default value or a rest element, as the
    // length property of a JavaScript function does. So (a, b = 1, c) gives 1, since c comes after
    // a default, (a, ...r) gives 1, ({a}, [b]) gives 2, and the duplicates in (a, a) count twice.
    uint32_t expected_argument_count;
    // True when the body is strict for whatever reason, be it a directive of its own or strict
    // code around it.
    bool strict;
    // True only when the function's own body has the directive. With the directive at the top of
    // the script the function is strict but this stays false. A directive spelled with an escape,
    // as in "use\x20strict", does not count even though its string value is the same, so that row
    // has both flags false.
    bool own_use_strict;
    // Holds a number when the arguments can be pushed straight into the function's first slots: 2
    // for (a, b), and 0 for an empty list. It is empty when the parameters need code to bind them,
    // as with defaults, patterns, rest elements, duplicates or a parameter captured by an inner
    // arrow, and also when the body uses arguments or calls eval. An empty value and 0 mean
    // different things, so a row must not swap them.
    std::optional<uint16_t> argument_push_count;
    // Compared as a raw number. In the rows, 2 goes with functions whose names all stay in slots,
    // 1 with the duplicate parameter and the parameter captured by an arrow, and 0 with async
    // functions, generators, eval, arguments, this used in an arrow, and a var beside a parameter
    // default.
    uint8_t environment_requirement;
};

// Drives the compiler step by step, because the text from compile_and_list leaves these records
// out. It goes from the script's executable to its single function entry, and from that entry to
// the executable of the function, so both halves of a function's description are checked for the
// same source.
TEST(GoldenFunctions, function_entries_and_executables_carry_kind_counts_and_environment)
{
    // clang-format off
    FunctionFacts const cases[] = {
        { "function f(a, b) {}", 0, 2, false, false, 2, 2 },
        { "function f() {}", 0, 0, false, false, 0, 2 },
        { "function f(a, b = 1, c) {}", 0, 1, false, false, std::nullopt, 2 },
        { "function f(a = 1) { var b; }", 0, 0, false, false, std::nullopt, 0 },
        { "function f({a}, [b]) {}", 0, 2, false, false, std::nullopt, 2 },
        { "function f(a, ...r) {}", 0, 1, false, false, std::nullopt, 2 },
        { "function f() { 'use strict'; }", 0, 0, true, true, 0, 2 },
        { "function f() { \"use\\x20strict\"; }", 0, 0, false, false, 0, 2 },
        { "'use strict'; function f() {}", 0, 0, true, false, 0, 2 },
        { "function f(a, a) {}", 0, 2, false, false, std::nullopt, 1 },
        { "async function f() {}", 1, 0, false, false, 0, 0 },
        { "function* f() {}", 2, 0, false, false, 0, 0 },
        { "async function* f() {}", 3, 0, false, false, 0, 0 },
        { "function f(s) { eval(s); }", 0, 1, false, false, std::nullopt, 0 },
        { "function f() { return () => this.x; }", 0, 0, false, false, 0, 0 },
        { "function f() { return arguments; }", 0, 0, false, false, std::nullopt, 0 },
        { "function f(a) { return () => a; }", 0, 1, false, false, std::nullopt, 1 },
    };
    // clang-format on
    for (FunctionFacts const& facts : cases) {
        // The rows have no name of their own, so the source text identifies the failing one.
        SCOPED_TRACE(facts.source);
        // Declared before the parse result that is built with it, so it is destroyed after that
        // result, in the reverse order of declaration. Each row has its own arena.
        vellum::StringArena arena;
        // Parsed as a script on purpose. Module code is strict by the language rules, so with the
        // module goal each row would report strict and the difference between the two strict flags
        // would be lost.
        auto parsed = vellum::parse(facts.source, arena, {}, vellum::SourceType::Script);
        // A row with a syntax error stops here with a clear failure instead of going on to check
        // numbers taken from a damaged tree.
        ASSERT_TRUE(parsed.diagnostics.empty());
        // Supplies the nodes and the scoping that the scope analysis below is built from, so it
        // has to run after the parse and before the analysis.
        auto semantic = vellum::semantic::semantic_build(parsed, facts.source);
        // Early errors that the parser itself does not report would surface here; the compile
        // steps below are only reached with a program that has none.
        ASSERT_TRUE(semantic.errors.empty());
        // Its heap receives the executables of this row. With a new agent for each row, the
        // indices used below cannot reach an executable that an earlier row has compiled.
        Agent agent;
        // Built from the semantic result, which stays alive in this scope until the row is done.
        ScopeAnalysis analysis(semantic.nodes, semantic.scoping);
        // Bound to the agent above, so the executable that finish returns is looked up in the heap
        // of that same agent.
        CompileContext context(agent);
        // The context gets a bare pointer to a local object. It must be set before the body is
        // compiled, and the analysis must live at least as long as the compile.
        context.analysis = &analysis;
        // The strictness of the script is worked out here from its directives and handed to the
        // context before compiling. The row with the directive before the function relies on it:
        // there f is strict without saying so itself, and without this step nothing would tell the
        // context that the script is strict.
        context.strict = vellum::ast::directives_contain_use_strict(parsed.program->list);
        // Compiles the statements of the script, and with them the declaration of f, which adds
        // the function entry that is read below.
        compile_program_body(*parsed.program, context);
        // finish returns an index and not the record itself, so the record is fetched from the
        // heap. Nothing more is compiled in this round, so no executable is added while this
        // reference and the ones below are in use.
        ExecutableRecord const& script = agent.heap.executables[finish(context)];
        // Must be an ASSERT, as the next statement reads element 0. It also fixes whose table an
        // inner function belongs to: in the row with an arrow inside f the script still has one
        // entry.
        ASSERT_EQ(script.functions.size(), 1u);
        FunctionExpressionRecord const& entry = script.functions[0];
        // Comes from the syntax of the declaration: the async and the star markers decide it,
        // whatever the body does.
        EXPECT_EQ(entry.kind, facts.kind);
        // Not the same as the count of pushed arguments checked further down: (a, ...r) has 1 here
        // but no push count at all.
        EXPECT_EQ(entry.expected_argument_count, facts.expected_argument_count);
        // Checked together with the next flag, because only the pair tells inherited strictness
        // (true, false) from a function's own directive (true, true).
        EXPECT_EQ(entry.strict, facts.strict);
        // Must not follow from the strictness of the script; a value copied from the context would
        // fail on the row with the directive outside the function.
        EXPECT_EQ(entry.own_use_strict, facts.own_use_strict);
        // The listings instantiate declarations with InstantiateOrdinaryFunctionExpression too, so
        // the instruction does not tell a declaration from an expression. This flag does, and it
        // has to be false because f is a declaration in each row.
        EXPECT_FALSE(entry.is_expression);
        // Confirms that the entry is the one for f, so the values above were read from the
        // intended function.
        EXPECT_EQ(entry.name, "f");
        // The entry refers to its compiled body by an index into the same heap that holds the
        // script's executable. The function must therefore have been compiled by the time finish
        // has returned.
        ExecutableRecord const& function = agent.heap.executables[entry.executable];
        // Compares two optionals, so a missing count equals only a missing count. The function
        // with no parameters that returns arguments expects no value, while the one with an empty
        // body expects 0.
        EXPECT_EQ(function.argument_push_count, facts.argument_push_count);
        // Belongs to the executable of the function and not to its entry, which is why the
        // executable had to be fetched first.
        EXPECT_EQ(function.environment_requirement, facts.environment_requirement);
    }
}

// A class is strict code throughout: a function in a computed key of a class in sloppy code is
// strict, and so are the methods; a function beside the class is not.
TEST(GoldenFunctions, every_part_of_a_class_is_strict)
{
    // Parentheses make both the function and the class expressions, so neither needs a name. The
    // function in the square brackets is the computed key and the braces after it are the body of
    // the method, which gives three functions in all: one beside the class, one in its key and one
    // as its method.
    std::string_view const source = "(function () {}); (class { [function () {}]() {} });";
    vellum::StringArena arena;
    // The script goal keeps the code outside the class sloppy; as a module all of it would be
    // strict and the first function could not serve as the contrast.
    auto parsed = vellum::parse(source, arena, {}, vellum::SourceType::Script);
    // The later steps assume a complete program, so a parse problem ends the test here.
    ASSERT_TRUE(parsed.diagnostics.empty());
    // Gives the analysis its nodes and scopes, as in the test of the entries above.
    auto semantic = vellum::semantic::semantic_build(parsed, source);
    ASSERT_TRUE(semantic.errors.empty());
    Agent agent;
    ScopeAnalysis analysis(semantic.nodes, semantic.scoping);
    // The strict flag is left as the constructor sets it, since this source has no directive. The
    // first expectation below depends on that flag being off for the code outside the class.
    CompileContext context(agent);
    // Needed before compiling: the body is compiled with the scope information this points to.
    context.analysis = &analysis;
    compile_program_body(*parsed.program, context);
    // The entries looked at here are those of the script itself, because the key and the method
    // are created by code that runs at the level of the script.
    ExecutableRecord const& script = agent.heap.executables[finish(context)];
    // Guards the three element reads below. The count also shows that the class without a written
    // constructor adds no function entry for the default one; otherwise there would be four.
    ASSERT_EQ(script.functions.size(), 3u);
    // The function before the class comes first in source order and must stay sloppy, so
    // strictness from the class must not spread to the code around it.
    EXPECT_FALSE(script.functions[0].strict);
    // Entries 1 and 2 are the key function and the method, and both must be strict. Since the
    // expectation is the same for the two, the check does not depend on which of them was entered
    // first.
    EXPECT_TRUE(script.functions[1].strict);
    // With this one no function inside the class is left out, neither the one evaluated for the
    // key nor the one called as a method.
    EXPECT_TRUE(script.functions[2].strict);
}

// Works on the compile context directly, without a source text, because only the number of entries
// matters. An instruction holds its entry index in two bytes, so 65536 entries, with indices 0 to
// 65535, are the largest number that can be addressed.
TEST(GoldenFunctions, the_65537th_function_entry_records_the_function_limit)
{
    Agent agent;
    // No scope analysis is attached: adding an entry from an empty record does not compile a body,
    // so nothing here looks up a scope.
    CompileContext context(agent);
    // Fills the table exactly to its limit. The last round adds index 65535, which is 0xFFFF and
    // still fits in two bytes.
    for (uint32_t i = 0; i < 65536; ++i) {
        // Each call appends a record and emits an instruction that names it. Equal records are not
        // merged, as the final count of 65537 for identical empty ones shows.
        add_function_expression(context, {});
    }
    // The lower side of the boundary: a full table is still valid. A check that is off by one,
    // refusing the 65536th entry, would fail here.
    EXPECT_FALSE(context.executable.limit_error().has_value());
    // Asks for index 65536, or 0x10000, the first one that needs more than two bytes. The call
    // returns normally; the problem is only recorded in the executable, so callers have to ask for
    // it.
    add_function_expression(context, {});
    // An ASSERT, because the next statement dereferences the optional, which is undefined
    // behaviour when it holds no value.
    ASSERT_TRUE(context.executable.limit_error().has_value());
    // The text is compared word for word, so a change to the message in the compiler has to be
    // made here as well.
    EXPECT_EQ(*context.executable.limit_error(), "too many functions in one function or script");
    // The last instruction names entry 0; the entry is appended all the same.
    auto const code = context.executable.code();
    // The last two bytes of the code are the entry index of the instruction just emitted. Both are
    // 0, so the check holds for either byte order. Index 0 exists in the table, so the operand
    // stays within range even though the compile is marked as failed.
    EXPECT_EQ(code[code.size() - 2], 0);
    EXPECT_EQ(code[code.size() - 1], 0);
    // One more than can be addressed: the limit stops the instruction from naming the entry but
    // not the table from growing. Code that walks this table after a limit error must be ready for
    // the extra element.
    EXPECT_EQ(context.executable.tables().functions.size(), 65537u);
}

// A binding held in a value-stack slot, read before its declaration, in it or after it: the read
// throws the dead-zone error exactly where the binding cannot be initialized yet.
TEST(GoldenFunctions, slot_reads_throw_the_dead_zone_error_only_before_the_initialization)
{
    // One small script, and whether the code compiled from it holds the dead-zone error. The
    // scripts are only compiled, so the flag describes the bytecode and not the outcome of a run.
    struct Case {
        std::string_view source;
        // True when the read comes before the binding can have a value, including a read inside
        // the binding's own initializer, such as let y = y.
        bool throws;
    };
    // Several rows come in pairs that differ only in order. In let [a, b = a] the name a is bound
    // before the default of b reads it, so no error is expected; in let [a = b, b] the default of
    // a reads b too early. Parameters behave alike: (a, b = a) passes and (a = b, b) throws. A var
    // starts as undefined, so even var v = v has no dead zone. In the row with z, the read is the
    // right side of a comma expression and not part of the arrow, so it happens while z is being
    // initialized.
    Case const cases[] = {
        { "function f() { x; let x = 1; }", true },
        { "function f() { let x = 1; x; }", false },
        { "function f() { let y = y; }", true },
        { "function f() { const z = (() => 0, z); }", true },
        { "function f() { x; var x; }", false },
        { "function f() { var v = v; }", false },
        { "function f() { let [a, b = a] = []; }", false },
        { "function f() { let [a = b, b] = []; }", true },
        { "function f() { let { a, b = a } = {}; }", false },
        { "function f(p) { return p; }", false },
        { "function f(a = b, b) {}", true },
        { "function f(a, b = a) {}", false },
        { "function f() { for (let i = 0; i < 2; i++) { i; } }", false },
        { "function f() { { k; } let k; }", true },
    };
    // The rows are independent of each other, and a wrong answer for one does not keep the others
    // from being checked.
    for (Case const& c : cases) {
        // The source is the only label a row has, so it goes into the failure trace.
        SCOPED_TRACE(c.source);
        // Compiled as a script. The text includes the executable of f as well as that of the
        // script, which matters because the reads under test are in f.
        auto const listing = testing::compile_and_list(c.source, false);
        // Without this check a source that failed to compile could pass as a row that expects no
        // error, since its message need not contain the searched words.
        ASSERT_TRUE(listing.compiled) << listing.text;
        // Looks for a fragment of the error message, so the name of the variable in it does not
        // matter. The comparison is between two bools, which makes it fail both when an expected
        // error is absent and when an initialized binding is guarded without need. The listing is
        // printed to show where the read was compiled.
        EXPECT_EQ(listing.text.find("before initialization") != std::string::npos, c.throws) << listing.text;
    }
}

// The deepest nest of each shape that the nesting pre-scan admits compiles without a crash
// (nested functions past the compiler's share of the native stack become throwers), and a
// million-long list of elements, properties or template parts compiles iteratively.
TEST(GoldenFunctions, deep_nests_and_long_lists_compile)
{
    // Describes how one kind of nest is written: the opening text once per level, the middle once,
    // then the closing text once per level. With "[", an empty middle and "]", three levels give
    // [[[]]].
    struct Shape {
        std::string_view open;
        // The innermost expression, needed where a level is not complete by itself: an arrow needs
        // a body and a property needs a value. It is empty for function declarations and arrays,
        // which may have nothing inside.
        std::string_view middle;
        // May be empty, as for arrows, where two levels read a=>a=>0 and nothing has to be closed.
        std::string_view close;
    };
    // Each shape leads through a different nested construct: function declarations, function
    // expressions, arrows, arrays, objects, template literals and yields in generators. The shapes
    // that contain functions also nest one compile inside another, while arrays, objects and
    // templates nest only expressions within one function.
    Shape const shapes[] = {
        { "function f(){", "", "}" },
        { "(function(){return ", "1", "})" },
        { "a=>", "0", "" },
        { "[", "", "]" },
        { "({a:", "0", "})" },
        { "`${", "0", "}`" },
        { "function* g(){yield ", "1", "}" },
    };
    // Builds the source for a given depth. It captures nothing, so the result depends only on the
    // shape and the number of levels.
    auto const build = [](Shape const& shape, size_t levels) {
        std::string text;
        // Opens the levels from the outside in. As each level uses the same text, the closing loop
        // needs no reversed order.
        for (size_t i = 0; i < levels; ++i) {
            text += shape.open;
        }
        // Goes in once, at the deepest point, between the last opening and the first closing text.
        text += shape.middle;
        // Runs as many times as the opening loop; a different count would leave the source
        // unbalanced and test a syntax error in place of the depth.
        for (size_t i = 0; i < levels; ++i) {
            text += shape.close;
        }
        return text;
    };
    // The admitted depth is searched for each shape separately, because one level costs a
    // different amount of nesting in each.
    for (Shape const& shape : shapes) {
        SCOPED_TRACE(shape.open);
        // One level is taken as admitted without a scan, and from there low is the deepest level
        // known to pass.
        size_t low = 1;
        // The upper end of the search and so the deepest nest tried. If the scan admits 4000
        // levels of a shape, the search ends at 4000 and that is what gets compiled.
        size_t high = 4000;
        // Binary search for the greatest admitted depth, which stays between low and high
        // throughout. It relies on a nest deeper than a refused one being refused too. The range
        // of 4000 values is halved each time, so about 12 scans are enough.
        while (low < high) {
            // Rounds up so that the range shrinks in each round. With low 1 and high 2 this gives
            // 2, whereas rounding down would give 1, and an admitted middle would then set low to
            // 1 again without end. The first probe is (1 + 4000 + 1) / 2 = 2001.
            size_t const mid = (low + high + 1) / 2;
            // Only the pre-scan runs on the probes, so the search itself parses and compiles
            // nothing.
            if (scan_source_nesting(build(shape, mid)).too_deep) {
                // The middle depth was refused, so it is left out of the range along with
                // everything above it.
                high = mid - 1;
            } else {
                // The middle depth was admitted, so it stays in the range as the best answer so
                // far.
                low = mid;
            }
        }
        // The front end's own stack guard may refuse the nest first (the sanitizers' frames are
        // larger); what it admits compiles.
        auto const listing = testing::compile_and_list(build(shape, low), false);
        // Accepts either a finished compile or that one refusal from the parser; a failure with
        // another message does not pass. Stack exhaustion would end the whole process, so reaching
        // this line is already part of the check. The output is cut to 200 characters because the
        // listing of a deep nest can be very long.
        EXPECT_TRUE(listing.compiled || listing.text.ends_with("Source text nests too deeply to be parsed"))
            << listing.text.substr(0, 200);
    }
    // Flat but very long sources, in contrast to the nests above. The array has 2,000,000 holes
    // followed by 1, in 2,000,003 characters; the object has a million properties and the template
    // a million substitutions, each in a little over 4,000,000 characters. Code that used one
    // level of native stack per element would not get through these.
    std::string const long_lists[] = {
        "[" + std::string(2'000'000, ',') + "1]",
        [] {
            // The same key is repeated throughout, which JavaScript allows in an object literal,
            // so the length comes from the number of properties and not from a million different
            // names.
            std::string text = "({";
            for (int i = 0; i < 1'000'000; ++i) {
                // Each property ends in a comma, the last one too. A trailing comma is valid in an
                // object literal, so the loop needs no special case for the end.
                text += "a:1,";
            }
            // Closes the literal and the parentheses, which are there so that the brace opens an
            // object and not a block statement.
            return text + "})";
        }(),
        [] {
            // Starts a template literal in which the substitutions follow each other directly, so
            // that the pieces of text between them are empty.
            std::string text = "`";
            for (int i = 0; i < 1'000'000; ++i) {
                // A constant number keeps each substitution as small as possible: 4 characters,
                // and nothing that needs a scope lookup.
                text += "${1}";
            }
            return text + "`";
        }(),
    };
    // Taken by reference, since copying would duplicate several megabytes of text for each source.
    for (std::string const& source : long_lists) {
        // Eight characters are enough to tell the three sources apart, as they begin with "[,",
        // "({" and a backquote, and they keep megabytes of source out of a failure message.
        SCOPED_TRACE(source.substr(0, 8));
        // Compiles and lists the whole source, so the code that writes the listing has to cope
        // with the length as well as the compiler.
        auto const listing = testing::compile_and_list(source, false);
        // Unlike the nests, these must compile outright: a long list is no deeper than a short
        // one, so a refusal for depth is not accepted here. Only the start of the text is printed
        // on failure.
        EXPECT_TRUE(listing.compiled) << listing.text.substr(0, 200);
    }
}

}
}
