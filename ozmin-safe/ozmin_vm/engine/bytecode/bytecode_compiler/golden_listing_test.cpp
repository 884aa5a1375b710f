// Golden listings: each case compiles a source and compares the listing of every executable made
// from it. Compiler work adds its statement and expression forms, fusions and peephole rules here.
#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/engine/bytecode/testing/program_listing.h"

namespace ozmin::vm::bytecode {
namespace {

// Pairs a short source with the exact text that compile_and_list must give for it. The
// golden_listings table fills these by position, so the order of the four fields is part of each
// entry, and a field added or moved in the middle means touching the whole table. The views refer
// to string literals, which live as long as the program, so nothing here owns memory. Converting a
// literal to a view stops at the first NUL character, so a source or listing that held one would
// be cut short there.
struct GoldenListing {
    // Used as the label in failure messages and not compared with anything. Nothing checks that
    // names differ, so two entries with the same name could not be told apart when one fails.
    std::string_view name;
    // Function entries in a listing print a Span of offsets into this text, so even an added space
    // can change the expected listing. In `export function f() { return import.meta; }` the span
    // starts at 7, just past `export `, and ends at 43, the length of the source. C++ escapes are
    // resolved before the front end sees the text: `\\x41` arrives as the escape `\x41`, while
    // `\n` arrives as one newline and counts as one character in the spans.
    std::string_view source;
    // True compiles the source as a module, false as a script. The cases with `export` or
    // `import.meta` need true, since both are syntax errors in a script. The cases that declare a
    // function or a class at top level also pass true, and their outer executable shows the
    // binding being filled by ResolveBinding and InitializeReferencedBinding.
    bool module;
    // The raw string opens with a newline and ends with a blank line, and both are part of the
    // expected text. Each executable brings its own leading newline and trailing blank line, which
    // is why two blank lines stand between neighbours. Inner functions come first and the script
    // or module body last. Functions follow the order in which the body creates them, not source
    // order: in the case with class C written first, f, h and d are listed before the method m,
    // because the body instantiates the function declarations ahead of the class.
    std::string_view listing;
};

// clang-format off
GoldenListing const golden_listings[] = {
    { "an empty script returns", "", false, R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: Return

)" },
    { "a directive is the completion value", "'use strict';", false, R"(
=== Executing Executable ===
Constants: ["use strict"]

Instructions:
  0: StoreConstant("use strict")
  3: Return

)" },
    { "the last directive of the prologue counts", "'a'; 'use strict'; debugger;", false, R"(
=== Executing Executable ===
Constants: ["use strict"]

Instructions:
  0: StoreConstant("use strict")
  3: Debug
  4: Return

)" },
    { "an escaped directive completes with its string value", "'\\x41\\u{42}';", false, R"(
=== Executing Executable ===
Constants: ["AB"]

Instructions:
  0: StoreConstant("AB")
  3: Return

)" },
    { "empty and debugger statements", ";debugger;;{}debugger", false, R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: Debug
  1: Debug
  2: Return

)" },
    { "a module", "debugger; export {};", true, R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: Debug
  1: Return

)" },
    { "an if statement with an empty branch", "debugger; if (a) {}", false, R"(
=== Executing Executable ===
Constants: ["a", undefined]

Instructions:
  0: Debug
  1: GetGlobalAtSite(a, 0)
  6: JumpIfNot(21)
  11: Empty
  12: LoadConstant(undefined)
  15: UpdateEmpty
  16: Jump(24)
  21: StoreConstant(undefined)
  24: Return

)" },
    // Compare-and-branch fusion: every relation and equality in each of its operand forms.
    { "two slots compared in every relation each fuse into one compare-and-branch", "function f(a, b) { if (a < b) g(); if (a <= b) g(); if (a > b) g(); if (a >= b) g(); if (a === b) g(); if (a !== b) g(); }", true, R"(
=== Executing Executable ===
Constants: ["g"]

Instructions:
  0: JumpIfIndexNotLessThanIndex(0, 1, 18)
  9: GetGlobalAtSite(g, 0)
  14: Load
  15: EvaluateCall(0)
  18: JumpIfIndexNotLessThanEqualsIndex(0, 1, 36)
  27: GetGlobalAtSite(g, 1)
  32: Load
  33: EvaluateCall(0)
  36: JumpIfIndexNotGreaterThanIndex(0, 1, 54)
  45: GetGlobalAtSite(g, 2)
  50: Load
  51: EvaluateCall(0)
  54: JumpIfIndexNotGreaterThanEqualsIndex(0, 1, 72)
  63: GetGlobalAtSite(g, 3)
  68: Load
  69: EvaluateCall(0)
  72: JumpIfIndexNotStrictlyEqualIndex(0, 1, 90)
  81: GetGlobalAtSite(g, 4)
  86: Load
  87: EvaluateCall(0)
  90: JumpIfIndexStrictlyEqualIndex(0, 1, 108)
  99: GetGlobalAtSite(g, 5)
  104: Load
  105: EvaluateCall(0)
  108: PopStack
  109: PopStack


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 122 })
  3: ResolveBinding(f)
  6: InitializeReferencedBinding
  7: Return

)" },
    { "a slot compared with a constant in every relation fuses", "function f(a) { if (a < 1) g(); if (a <= 2) g(); if (a > 3) g(); if (a >= 4) g(); if (a === 5) g(); if (a !== 6) g(); }", true, R"(
=== Executing Executable ===
Constants: [1, "g", 2, 3, 4, 5, 6]

Instructions:
  0: JumpIfIndexNotLessThanConstant(0, 1, 18)
  9: GetGlobalAtSite(g, 0)
  14: Load
  15: EvaluateCall(0)
  18: JumpIfIndexNotLessThanEqualsConstant(0, 2, 36)
  27: GetGlobalAtSite(g, 1)
  32: Load
  33: EvaluateCall(0)
  36: JumpIfIndexNotGreaterThanConstant(0, 3, 54)
  45: GetGlobalAtSite(g, 2)
  50: Load
  51: EvaluateCall(0)
  54: JumpIfIndexNotGreaterThanEqualsConstant(0, 4, 72)
  63: GetGlobalAtSite(g, 3)
  68: Load
  69: EvaluateCall(0)
  72: JumpIfIndexNotStrictlyEqualConstant(0, 5, 90)
  81: GetGlobalAtSite(g, 4)
  86: Load
  87: EvaluateCall(0)
  90: JumpIfIndexStrictlyEqualConstant(0, 6, 108)
  99: GetGlobalAtSite(g, 5)
  104: Load
  105: EvaluateCall(0)
  108: PopStack


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 119 })
  3: ResolveBinding(f)
  6: InitializeReferencedBinding
  7: Return

)" },
    { "two values compared in every relation and equality fuse into the value forms", "function f() { if (p() < q()) g(); if (p() <= q()) g(); if (p() > q()) g(); if (p() >= q()) g(); if (p() == q()) g(); if (p() != q()) g(); if (p() === q()) g(); if (p() !== q()) g(); }", true, R"(
=== Executing Executable ===
Constants: ["p", "q", "g"]

Instructions:
  0: GetGlobalAtSite(p, 0)
  5: Load
  6: EvaluateCall(0)
  9: Load
  10: GetGlobalAtSite(q, 1)
  15: Load
  16: EvaluateCall(0)
  19: JumpIfNotLessThan(33)
  24: GetGlobalAtSite(g, 2)
  29: Load
  30: EvaluateCall(0)
  33: GetGlobalAtSite(p, 3)
  38: Load
  39: EvaluateCall(0)
  42: Load
  43: GetGlobalAtSite(q, 4)
  48: Load
  49: EvaluateCall(0)
  52: JumpIfNotLessThanEquals(66)
  57: GetGlobalAtSite(g, 5)
  62: Load
  63: EvaluateCall(0)
  66: GetGlobalAtSite(p, 6)
  71: Load
  72: EvaluateCall(0)
  75: Load
  76: GetGlobalAtSite(q, 7)
  81: Load
  82: EvaluateCall(0)
  85: JumpIfNotGreaterThan(99)
  90: GetGlobalAtSite(g, 8)
  95: Load
  96: EvaluateCall(0)
  99: GetGlobalAtSite(p, 9)
  104: Load
  105: EvaluateCall(0)
  108: Load
  109: GetGlobalAtSite(q, 10)
  114: Load
  115: EvaluateCall(0)
  118: JumpIfNotGreaterThanEquals(132)
  123: GetGlobalAtSite(g, 11)
  128: Load
  129: EvaluateCall(0)
  132: GetGlobalAtSite(p, 12)
  137: Load
  138: EvaluateCall(0)
  141: Load
  142: GetGlobalAtSite(q, 13)
  147: Load
  148: EvaluateCall(0)
  151: JumpIfNotLooselyEqual(165)
  156: GetGlobalAtSite(g, 14)
  161: Load
  162: EvaluateCall(0)
  165: GetGlobalAtSite(p, 15)
  170: Load
  171: EvaluateCall(0)
  174: Load
  175: GetGlobalAtSite(q, 16)
  180: Load
  181: EvaluateCall(0)
  184: JumpIfLooselyEqual(198)
  189: GetGlobalAtSite(g, 17)
  194: Load
  195: EvaluateCall(0)
  198: GetGlobalAtSite(p, 18)
  203: Load
  204: EvaluateCall(0)
  207: Load
  208: GetGlobalAtSite(q, 19)
  213: Load
  214: EvaluateCall(0)
  217: JumpIfNotStrictlyEqual(231)
  222: GetGlobalAtSite(g, 20)
  227: Load
  228: EvaluateCall(0)
  231: GetGlobalAtSite(p, 21)
  236: Load
  237: EvaluateCall(0)
  240: Load
  241: GetGlobalAtSite(q, 22)
  246: Load
  247: EvaluateCall(0)
  250: JumpIfStrictlyEqual(264)
  255: GetGlobalAtSite(g, 23)
  260: Load
  261: EvaluateCall(0)


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 184 })
  3: ResolveBinding(f)
  6: InitializeReferencedBinding
  7: Return

)" },
    { "while loops over slots test with the fused forms", "function f(a, b) { while (a < b) g(); while (a <= b) g(); while (a > b) g(); while (a >= b) g(); while (a === b) g(); while (a < 1) g(); while (a <= 2) g(); while (a > 3) g(); while (a >= 4) g(); }", true, R"(
=== Executing Executable ===
Constants: [undefined, "g", 1, 2, 3, 4]

Instructions:
  0: LoadConstant(undefined)
  3: PushExceptionJumpTarget(31)
  8: JumpIfIndexNotLessThanIndex(0, 1, 33)
  17: GetGlobalAtSite(g, 0)
  22: Load
  23: EvaluateCall(0)
  26: Jump(8)
  31: UpdateEmpty
  32: Throw
  33: PopExceptionJumpTarget
  34: UpdateEmpty
  35: LoadConstant(undefined)
  38: PushExceptionJumpTarget(66)
  43: JumpIfIndexNotLessThanEqualsIndex(0, 1, 68)
  52: GetGlobalAtSite(g, 1)
  57: Load
  58: EvaluateCall(0)
  61: Jump(43)
  66: UpdateEmpty
  67: Throw
  68: PopExceptionJumpTarget
  69: UpdateEmpty
  70: LoadConstant(undefined)
  73: PushExceptionJumpTarget(101)
  78: JumpIfIndexNotGreaterThanIndex(0, 1, 103)
  87: GetGlobalAtSite(g, 2)
  92: Load
  93: EvaluateCall(0)
  96: Jump(78)
  101: UpdateEmpty
  102: Throw
  103: PopExceptionJumpTarget
  104: UpdateEmpty
  105: LoadConstant(undefined)
  108: PushExceptionJumpTarget(136)
  113: JumpIfIndexNotGreaterThanEqualsIndex(0, 1, 138)
  122: GetGlobalAtSite(g, 3)
  127: Load
  128: EvaluateCall(0)
  131: Jump(113)
  136: UpdateEmpty
  137: Throw
  138: PopExceptionJumpTarget
  139: UpdateEmpty
  140: LoadConstant(undefined)
  143: PushExceptionJumpTarget(171)
  148: JumpIfIndexNotStrictlyEqualIndex(0, 1, 173)
  157: GetGlobalAtSite(g, 4)
  162: Load
  163: EvaluateCall(0)
  166: Jump(148)
  171: UpdateEmpty
  172: Throw
  173: PopExceptionJumpTarget
  174: UpdateEmpty
  175: LoadConstant(undefined)
  178: PushExceptionJumpTarget(206)
  183: JumpIfIndexNotLessThanConstant(0, 1, 208)
  192: GetGlobalAtSite(g, 5)
  197: Load
  198: EvaluateCall(0)
  201: Jump(183)
  206: UpdateEmpty
  207: Throw
  208: PopExceptionJumpTarget
  209: UpdateEmpty
  210: LoadConstant(undefined)
  213: PushExceptionJumpTarget(241)
  218: JumpIfIndexNotLessThanEqualsConstant(0, 2, 243)
  227: GetGlobalAtSite(g, 6)
  232: Load
  233: EvaluateCall(0)
  236: Jump(218)
  241: UpdateEmpty
  242: Throw
  243: PopExceptionJumpTarget
  244: UpdateEmpty
  245: LoadConstant(undefined)
  248: PushExceptionJumpTarget(276)
  253: JumpIfIndexNotGreaterThanConstant(0, 3, 278)
  262: GetGlobalAtSite(g, 7)
  267: Load
  268: EvaluateCall(0)
  271: Jump(253)
  276: UpdateEmpty
  277: Throw
  278: PopExceptionJumpTarget
  279: UpdateEmpty
  280: LoadConstant(undefined)
  283: PushExceptionJumpTarget(311)
  288: JumpIfIndexNotGreaterThanEqualsConstant(0, 4, 313)
  297: GetGlobalAtSite(g, 8)
  302: Load
  303: EvaluateCall(0)
  306: Jump(288)
  311: UpdateEmpty
  312: Throw
  313: PopExceptionJumpTarget
  314: UpdateEmpty
  315: PopStack
  316: PopStack


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 197 })
  3: ResolveBinding(f)
  6: InitializeReferencedBinding
  7: Return

)" },
    { "rotated counting loops fuse the step with the bottom test, up and down", "function f(n) { for (let i = 0; i <= n; i++) g(); for (let i = 0; i <= 9; i++) g(); for (let i = n; i > 0; i--) g(); for (let i = n; i > n; i--) g(); for (let i = n; i >= 0; i--) g(); for (let i = n; i >= n; i--) g(); }", true, R"(
=== Executing Executable ===
Constants: [undefined, 0, "g", 9]

Instructions:
  0: LoadConstant(undefined)
  3: StoreConstant(0)
  6: PutValueToIndex(1)
  9: LoadConstant(undefined)
  12: PushExceptionJumpTarget(49)
  17: JumpIfIndexNotLessThanEqualsIndex(1, 0, 51)
  26: GetGlobalAtSite(g, 0)
  31: Load
  32: EvaluateCall(0)
  35: IncrementIndexJumpIfLessThanEqualsIndex(1, 0, 26)
  44: Jump(51)
  49: UpdateEmpty
  50: Throw
  51: PopExceptionJumpTarget
  52: UpdateEmpty
  53: PopStack
  54: LoadConstant(undefined)
  57: StoreConstant(0)
  60: PutValueToIndex(1)
  63: LoadConstant(undefined)
  66: PushExceptionJumpTarget(103)
  71: JumpIfIndexNotLessThanEqualsConstant(1, 9, 105)
  80: GetGlobalAtSite(g, 1)
  85: Load
  86: EvaluateCall(0)
  89: IncrementIndexJumpIfLessThanEqualsConstant(1, 9, 80)
  98: Jump(105)
  103: UpdateEmpty
  104: Throw
  105: PopExceptionJumpTarget
  106: UpdateEmpty
  107: PopStack
  108: LoadConstant(undefined)
  111: GetValueFromIndex(0)
  114: PutValueToIndex(1)
  117: LoadConstant(undefined)
  120: PushExceptionJumpTarget(157)
  125: JumpIfIndexNotGreaterThanConstant(1, 0, 159)
  134: GetGlobalAtSite(g, 2)
  139: Load
  140: EvaluateCall(0)
  143: DecrementIndexJumpIfGreaterThanConstant(1, 0, 134)
  152: Jump(159)
  157: UpdateEmpty
  158: Throw
  159: PopExceptionJumpTarget
  160: UpdateEmpty
  161: PopStack
  162: LoadConstant(undefined)
  165: GetValueFromIndex(0)
  168: PutValueToIndex(1)
  171: LoadConstant(undefined)
  174: PushExceptionJumpTarget(211)
  179: JumpIfIndexNotGreaterThanIndex(1, 0, 213)
  188: GetGlobalAtSite(g, 3)
  193: Load
  194: EvaluateCall(0)
  197: DecrementIndexJumpIfGreaterThanIndex(1, 0, 188)
  206: Jump(213)
  211: UpdateEmpty
  212: Throw
  213: PopExceptionJumpTarget
  214: UpdateEmpty
  215: PopStack
  216: LoadConstant(undefined)
  219: GetValueFromIndex(0)
  222: PutValueToIndex(1)
  225: LoadConstant(undefined)
  228: PushExceptionJumpTarget(265)
  233: JumpIfIndexNotGreaterThanEqualsConstant(1, 0, 267)
  242: GetGlobalAtSite(g, 4)
  247: Load
  248: EvaluateCall(0)
  251: DecrementIndexJumpIfGreaterThanEqualsConstant(1, 0, 242)
  260: Jump(267)
  265: UpdateEmpty
  266: Throw
  267: PopExceptionJumpTarget
  268: UpdateEmpty
  269: PopStack
  270: LoadConstant(undefined)
  273: GetValueFromIndex(0)
  276: PutValueToIndex(1)
  279: LoadConstant(undefined)
  282: PushExceptionJumpTarget(319)
  287: JumpIfIndexNotGreaterThanEqualsIndex(1, 0, 321)
  296: GetGlobalAtSite(g, 5)
  301: Load
  302: EvaluateCall(0)
  305: DecrementIndexJumpIfGreaterThanEqualsIndex(1, 0, 296)
  314: Jump(321)
  319: UpdateEmpty
  320: Throw
  321: PopExceptionJumpTarget
  322: UpdateEmpty
  323: PopStack
  324: PopStack


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 219 })
  3: ResolveBinding(f)
  6: InitializeReferencedBinding
  7: Return

)" },
    { "a negated relation jumps on the relation itself, in every operand form", "function f(a, b) { if (!(a < 1)) g(); if (!(a <= 2)) g(); if (!(a <= b)) g(); if (!(a > 3)) g(); if (!(a > b)) g(); if (!(a >= 4)) g(); if (!(a >= b)) g(); if (!(p() < q())) g(); if (!(p() <= q())) g(); if (!(p() > q())) g(); if (!(p() >= q())) g(); }", true, R"(
=== Executing Executable ===
Constants: [1, "g", 2, 3, 4, "p", "q"]

Instructions:
  0: JumpIfIndexLessThanConstant(0, 1, 18)
  9: GetGlobalAtSite(g, 0)
  14: Load
  15: EvaluateCall(0)
  18: JumpIfIndexLessThanEqualsConstant(0, 2, 36)
  27: GetGlobalAtSite(g, 1)
  32: Load
  33: EvaluateCall(0)
  36: JumpIfIndexLessThanEqualsIndex(0, 1, 54)
  45: GetGlobalAtSite(g, 2)
  50: Load
  51: EvaluateCall(0)
  54: JumpIfIndexGreaterThanConstant(0, 3, 72)
  63: GetGlobalAtSite(g, 3)
  68: Load
  69: EvaluateCall(0)
  72: JumpIfIndexGreaterThanIndex(0, 1, 90)
  81: GetGlobalAtSite(g, 4)
  86: Load
  87: EvaluateCall(0)
  90: JumpIfIndexGreaterThanEqualsConstant(0, 4, 108)
  99: GetGlobalAtSite(g, 5)
  104: Load
  105: EvaluateCall(0)
  108: JumpIfIndexGreaterThanEqualsIndex(0, 1, 126)
  117: GetGlobalAtSite(g, 6)
  122: Load
  123: EvaluateCall(0)
  126: GetGlobalAtSite(p, 7)
  131: Load
  132: EvaluateCall(0)
  135: Load
  136: GetGlobalAtSite(q, 8)
  141: Load
  142: EvaluateCall(0)
  145: JumpIfLessThan(159)
  150: GetGlobalAtSite(g, 9)
  155: Load
  156: EvaluateCall(0)
  159: GetGlobalAtSite(p, 10)
  164: Load
  165: EvaluateCall(0)
  168: Load
  169: GetGlobalAtSite(q, 11)
  174: Load
  175: EvaluateCall(0)
  178: JumpIfLessThanEquals(192)
  183: GetGlobalAtSite(g, 12)
  188: Load
  189: EvaluateCall(0)
  192: GetGlobalAtSite(p, 13)
  197: Load
  198: EvaluateCall(0)
  201: Load
  202: GetGlobalAtSite(q, 14)
  207: Load
  208: EvaluateCall(0)
  211: JumpIfGreaterThan(225)
  216: GetGlobalAtSite(g, 15)
  221: Load
  222: EvaluateCall(0)
  225: GetGlobalAtSite(p, 16)
  230: Load
  231: EvaluateCall(0)
  234: Load
  235: GetGlobalAtSite(q, 17)
  240: Load
  241: EvaluateCall(0)
  244: JumpIfGreaterThanEquals(258)
  249: GetGlobalAtSite(g, 18)
  254: Load
  255: EvaluateCall(0)
  258: PopStack
  259: PopStack


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 251 })
  3: ResolveBinding(f)
  6: InitializeReferencedBinding
  7: Return

)" },
    // Instruction forms of the later language: private names, super, new.target, import.meta.
    { "relations and binary operators of two values, their results kept", "[x / y, x % y, x << y, x >> y, x >>> y, x | y, x ^ y, x <= y, x > y];", true, R"(
=== Executing Executable ===
Constants: ["x", "y"]

Instructions:
  0: ResolveBindingWithCache(x, 0)
  5: GetValueWithCache(0)
  8: Load
  9: ResolveBindingWithCache(y, 1)
  14: GetValueWithCache(1)
  17: ApplyBinaryOperatorAndMove(ApplyDivisionBinaryOperator, pushed)
  20: ResolveBindingWithCache(x, 0)
  25: GetValueWithCache(0)
  28: Load
  29: ResolveBindingWithCache(y, 1)
  34: GetValueWithCache(1)
  37: ApplyBinaryOperatorAndMove(ApplyRemainderBinaryOperator, pushed)
  40: ResolveBindingWithCache(x, 0)
  45: GetValueWithCache(0)
  48: Load
  49: ResolveBindingWithCache(y, 1)
  54: GetValueWithCache(1)
  57: ApplyBinaryOperatorAndMove(ApplyShiftLeftBinaryOperator, pushed)
  60: ResolveBindingWithCache(x, 0)
  65: GetValueWithCache(0)
  68: Load
  69: ResolveBindingWithCache(y, 1)
  74: GetValueWithCache(1)
  77: ApplyBinaryOperatorAndMove(ApplyShiftRightBinaryOperator, pushed)
  80: ResolveBindingWithCache(x, 0)
  85: GetValueWithCache(0)
  88: Load
  89: ResolveBindingWithCache(y, 1)
  94: GetValueWithCache(1)
  97: ApplyBinaryOperatorAndMove(ApplyShiftRightZeroFillBinaryOperator, pushed)
  100: ResolveBindingWithCache(x, 0)
  105: GetValueWithCache(0)
  108: Load
  109: ResolveBindingWithCache(y, 1)
  114: GetValueWithCache(1)
  117: ApplyBinaryOperatorAndMove(ApplyBitwiseORBinaryOperator, pushed)
  120: ResolveBindingWithCache(x, 0)
  125: GetValueWithCache(0)
  128: Load
  129: ResolveBindingWithCache(y, 1)
  134: GetValueWithCache(1)
  137: ApplyBinaryOperatorAndMove(ApplyBitwiseXORBinaryOperator, pushed)
  140: ResolveBindingWithCache(x, 0)
  145: GetValueWithCache(0)
  148: Load
  149: ResolveBindingWithCache(y, 1)
  154: GetValueWithCache(1)
  157: LessThanEquals
  158: Load
  159: ResolveBindingWithCache(x, 0)
  164: GetValueWithCache(0)
  167: Load
  168: ResolveBindingWithCache(y, 1)
  173: GetValueWithCache(1)
  176: GreaterThan
  177: Load
  178: ArrayFromStack(9)
  181: Return

)" },
    { "private brand checks, super references, new.target and a RegExp literal in a derived class", "class A extends B { #p; m(o) { return [#p in o, super.x, super[o], new.target, /re/g]; } static n(a) { a--; return a; } }", true, R"(
=== Executing Executable ===
Constants: ["p", "x", RegExp]

Instructions:
  0: GetValueFromIndex(0)
  3: MakePrivateReference(p)
  6: HasPrivateElement
  7: Load
  8: MakeSuperPropertyReferenceWithIdentifierKey(x)
  11: GetValueWithCache(0)
  14: Load
  15: ResolveThisBinding
  16: GetValueFromIndex(0)
  19: MakeSuperPropertyReferenceWithExpressionKey
  20: GetValue
  21: Load
  22: GetNewTarget
  23: Load
  24: StoreConstant(RegExp)
  27: InstantiateRegExpLiteral
  28: Load
  29: ArrayFromStack(5)
  32: Return


=== Executing Executable ===
Constants: []

Instructions:
  0: DecrementIndex(0)
  3: GetValueFromIndex(0)
  6: Return


=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: ResolveThisBinding
  1: Load
  2: ClassInitializePrivateElements
  3: StoreConstant(undefined)
  6: ClassInitializePrivateValue(0)
  9: Store


=== Executing Executable ===
Constants: ["B", null, "class heritage is not a constructor", "prototype", "class heritage is not an object or null", "A", "p", "m", "n"]

Instructions:
  0: EnterDeclarativeEnvironment
  1: ResolveBindingWithCache(B, 0)
  6: GetValueWithCache(0)
  9: LoadCopy
  10: IsNull
  11: JumpIfNot(28)
  16: ObjectCreate
  17: Swap
  18: Store
  19: ObjectSetPrototype
  20: LoadConstant(null)
  23: Jump(65)
  28: StoreCopy
  29: IsConstructor
  30: JumpIfTrue(42)
  35: Store
  36: StoreConstant("class heritage is not a constructor")
  39: ThrowError(6)
  42: StoreCopy
  43: GetPropertyWithCache(prototype, 1)
  48: LoadCopy
  49: IsNull
  50: JumpIfTrue(60)
  55: Store
  56: VerifyIsObject(class heritage is not an object or null)
  59: Load
  60: ObjectCreate
  61: Swap
  62: Store
  63: ObjectSetPrototype
  64: Swap
  65: EnterPrivateEnvironment(1)
  68: LoadConstant("A")
  71: ClassDefineDefaultConstructor({ super() })
  74: Load
  75: ClassDefinePrivateProperty(#p)
  80: Swap
  81: LoadConstant("m")
  84: ObjectDefineMethod(function() {})
  89: Swap
  90: LoadConstant("n")
  93: ObjectDefineMethod(function() {})
  98: Swap
  99: PopStack
  100: Store
  101: ExitPrivateEnvironment
  102: ExitDeclarativeEnvironment
  103: LoadCopy
  104: ResolveBinding(A)
  107: InitializeReferencedBinding
  108: Store
  109: Return

)" },
    { "import.meta in a module's function", "export function f() { return import.meta; }", true, R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: ImportMeta
  1: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 7, end: 43 })
  3: ResolveBinding(f)
  6: InitializeReferencedBinding
  7: Return

)" },
    { "updates of this and index members, object rest patterns, kept captures and a for-await exit by throw", "class C { m(o, i) { this.x++; o[i]++; let { a, b: { c }, ...r } = o; return [a, c, r]; } }\nfunction f(a, b) { const k = g; for (;;) { k(); k(); } }\nasync function h(s) { for await (const x of s) { throw x; } }\nfunction d(o) { o.p--; --o.q; return -o.r; }", true, R"(
=== Executing Executable ===
Constants: [undefined, "g"]

Instructions:
  0: LoadConstant(undefined)
  3: GetGlobalAtSite(g, 0)
  8: PutValueToIndex(2)
  11: LoadConstant(undefined)
  14: PushExceptionJumpTarget(36)
  19: LoadFromIndex(2)
  22: EvaluateCall(0)
  25: LoadFromIndex(2)
  28: EvaluateCall(0)
  31: Jump(19)
  36: UpdateEmpty
  37: Throw


=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: GetValueFromIndex(0)
  3: GetIteratorAsync
  4: PushExceptionJumpTarget(41)
  9: LoadConstant(undefined)
  12: IteratorCallNextMethod
  13: Await
  14: IteratorComplete(43)
  19: IteratorValue
  20: PushExceptionJumpTarget(36)
  25: Load
  26: GetValueFromIndex(2)
  29: Throw
  30: PopExceptionJumpTarget
  31: Jump(12)
  36: UpdateEmpty
  37: AsyncIteratorCloseWithError
  38: PopExceptionJumpTarget
  39: Store
  40: PopExceptionJumpTarget
  41: IteratorPop
  42: Throw
  43: Store
  44: PopExceptionJumpTarget
  45: IteratorPop
  46: PopStack


=== Executing Executable ===
Constants: ["p", "q", "r"]

Instructions:
  0: GetIndexPropertyWithCacheKeepReference(0, p, 0)
  9: StepValueWithCache(0, --)
  14: GetIndexPropertyWithCacheKeepReference(0, q, 1)
  23: StepValueWithCache(1, --)
  28: GetIndexPropertyWithCache(0, r, 2)
  37: UnaryMinus
  38: Return


=== Executing Executable ===
Constants: [undefined, "x", "a", "b", "c"]

Instructions:
  0: LoadConstant(undefined)
  3: LoadConstant(undefined)
  6: LoadConstant(undefined)
  9: GetThisPropertyWithCacheKeepReference(x, 0)
  14: StepValueWithCache(0, ++)
  19: LoadFromIndexGetFromIndex(0, 1)
  24: EvaluatePropertyAccessWithExpressionKey
  25: GetValueKeepReference
  26: ToNumeric
  27: Increment
  28: PutValue
  29: GetValueFromIndex(0)
  32: ToObject
  33: Load
  34: StoreCopy
  35: GetPropertyWithCacheKeepReference(a, 1)
  40: PushReference
  41: PutValueToIndex(2)
  44: StoreCopy
  45: GetPropertyWithCacheKeepReference(b, 2)
  50: PushReference
  51: ToObject
  52: Load
  53: StoreCopy
  54: GetPropertyWithCache(c, 3)
  59: PutValueToIndex(3)
  62: PopStack
  63: Store
  64: CopyDataPropertiesIntoObject(2)
  67: PutValueToIndex(4)
  70: LoadFromIndexLoadFromIndex(2, 3)
  75: LoadFromIndex(4)
  78: ArrayFromStack(3)
  81: Return


=== Executing Executable ===
Constants: ["f", "h", "d", "C", "m"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 91, end: 147 })
  3: ResolveBinding(f)
  6: InitializeReferencedBinding
  7: InstantiateOrdinaryFunctionExpression(function h Span { start: 148, end: 209 })
  10: ResolveBinding(h)
  13: InitializeReferencedBinding
  14: InstantiateOrdinaryFunctionExpression(function d Span { start: 210, end: 254 })
  17: ResolveBinding(d)
  20: InitializeReferencedBinding
  21: EnterDeclarativeEnvironment
  22: ObjectCreate
  23: LoadConstant("C")
  26: ClassDefineDefaultConstructor({})
  29: Load
  30: Swap
  31: LoadConstant("m")
  34: ObjectDefineMethod(function() {})
  39: PopStack
  40: Store
  41: ExitDeclarativeEnvironment
  42: LoadCopy
  43: ResolveBinding(C)
  46: InitializeReferencedBinding
  47: Store
  48: Return

)" },
    { "a negated slot test jumps on the slot's truth", "function f(a) { if (!a) g(); }", true, R"(
=== Executing Executable ===
Constants: ["g"]

Instructions:
  0: JumpIfIndexTrue(0, 18)
  9: GetGlobalAtSite(g, 0)
  14: Load
  15: EvaluateCall(0)
  18: PopStack


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 30 })
  3: ResolveBinding(f)
  6: InitializeReferencedBinding
  7: Return

)" },
    { "a negated comparison of two slots fuses into the jump on the comparison", "function f(a, b) { if (!(a < b)) g(); }", true, R"(
=== Executing Executable ===
Constants: ["g"]

Instructions:
  0: JumpIfIndexLessThanIndex(0, 1, 18)
  9: GetGlobalAtSite(g, 0)
  14: Load
  15: EvaluateCall(0)
  18: PopStack
  19: PopStack


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 39 })
  3: ResolveBinding(f)
  6: InitializeReferencedBinding
  7: Return

)" },
    { "a strict equality with a constant as a value compares with the constant operand", "function f(a) { return a === 1; }", true, R"(
=== Executing Executable ===
Constants: [1]

Instructions:
  0: GetValueFromIndex(0)
  3: IsStrictlyEqualConstant(1)
  6: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 33 })
  3: ResolveBinding(f)
  6: InitializeReferencedBinding
  7: Return

)" },
    { "a comparison of a call's result with a constant fuses into one jump", "function f(a) { if (g() > 1) h(); }", true, R"(
=== Executing Executable ===
Constants: ["g", 1, "h"]

Instructions:
  0: GetGlobalAtSite(g, 0)
  5: Load
  6: EvaluateCall(0)
  9: JumpIfResultComparesWithConstant(6, 1, 27)
  18: GetGlobalAtSite(h, 1)
  23: Load
  24: EvaluateCall(0)
  27: PopStack


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 35 })
  3: ResolveBinding(f)
  6: InitializeReferencedBinding
  7: Return

)" },
    { "an index key from a slot reads the property of a computed object", "function f(o, i) { return o.p[i]; }", true, R"(
=== Executing Executable ===
Constants: ["p"]

Instructions:
  0: GetIndexPropertyWithCache(0, p, 0)
  9: GetValueWithIndexKey(1)
  12: Return


=== Executing Executable ===
Constants: ["f"]

Instructions:
  0: InstantiateOrdinaryFunctionExpression(function f Span { start: 0, end: 35 })
  3: ResolveBinding(f)
  6: InitializeReferencedBinding
  7: Return

)" },
};
// clang-format on

TEST(GoldenListing, compiled_sources_list_as_recorded)
{
    // Each executable starts its constants, offsets and site numbers afresh, so a change inside
    // one function leaves the numbers of the others alone. GetGlobalAtSite takes a new site for
    // each occurrence: six calls of g use sites 0 to 5 but share one "g" constant.
    // ResolveBindingWithCache instead repeats its number for a repeated name, as x keeps 0
    // throughout the binary operator case. Fused compares print the constant's value, not its
    // index: `i <= 9` shows 9 although that constant is at index 3 of the table.
    for (GoldenListing const& golden : golden_listings) {
        // Lives for one turn of the loop, so the name is attached to the failures of this entry
        // and dropped before the next one starts.
        SCOPED_TRACE(golden.name);
        // Offsets in the result count bytes, and jump operands are absolute offsets, so an
        // instruction that changes width moves each later offset and jump target. In `debugger; if
        // (a) {}` the JumpIfNot at 6 takes five bytes, the empty branch runs from 11 to 20, and
        // the jump goes to 21, where undefined is stored for the untaken branch. In a rotated loop
        // the bottom test jumps to the body, not to the top test: the first counting loop tests
        // once at 17 and then returns from 35 to 26.
        auto const listing = testing::compile_and_list(golden.source, golden.module);
        // On a refused source the text holds the diagnostic, so streaming it shows why an entry
        // failed to compile. The assertion is fatal: it leaves the whole test, and the entries
        // after this one are not run.
        ASSERT_TRUE(listing.compiled) << listing.text;
        // Compares the text in full, white space included, and lets the loop go on after a
        // mismatch, so one run reports each listing that changed. Names of relations matter here:
        // `if (a < b)` skips its body with NotLessThan, not GreaterThanEquals, because with a NaN
        // operand both `a < b` and `a >= b` are false. NotLessThan then jumps and g() is skipped,
        // as the language requires, whereas GreaterThanEquals would fall through and call it. For
        // `!(a < b)` the jump is on LessThan, so NaN does reach g().
        EXPECT_EQ(listing.text, golden.listing);
    }
}

// Past the narrow constant operands, a new constant is stored or pushed through the wide
// table: the completion value and an argument (a store followed by a push fuses as for the
// narrow form), while a constant already in the narrow table keeps its narrow operand.
TEST(GoldenListing, constants_past_the_narrow_table_use_the_wide_forms)
{
    // Assigning the array to x gives the large expression a use and takes site 0 for x, which is
    // why the later call of g shows site 1.
    std::string source = "x = [";
    // The count must be large enough to use up the narrow constant table, yet still fit the
    // operand of ArrayFromStack. That instruction takes three bytes in the listings above, one of
    // them the opcode, which leaves two bytes for the count, and 60000 is below 65535. Another
    // count would change the text searched for below, the expected first line and the offsets
    // after it.
    for (uint32_t i = 0; i < 60000; ++i) {
        // Each number is different, so each one needs a constant of its own; repeated values would
        // share an entry and fill the table more slowly. The comma left after 59999 adds no
        // element, because an array literal ignores one trailing comma, so the array has exactly
        // 60000 elements.
        source += std::to_string(i) + ",";
    }
    // Three constants follow the array. 0.5 and 0.25 are fractions, so they match none of the
    // integers and must be added after the narrow table is full. They also differ from each other,
    // so the second cannot reuse the first one's entry. 7 was already added as an array element
    // near the start, when there was still narrow room. The first is an argument and so is pushed,
    // while the other two are statement values and so are stored.
    source += "]; g(0.5); 0.25; 7;";
    // Compiled as a script, where the value of an expression statement is kept as the completion
    // value. That is what makes the bare `0.25;` and `7;` show up as store instructions.
    auto const listing = testing::compile_and_list(source, false);
    // Stops here when the source is refused, since the text would then be a diagnostic with no
    // instructions to search. The message printed is that diagnostic.
    ASSERT_TRUE(listing.compiled) << listing.text;
    // A view lets the tail be cut out without copying a listing that has a line for each of the
    // 60000 elements. It refers to the text held by listing, which therefore has to outlive it.
    std::string_view const text = listing.text;
    // Finds the end of the array literal, so the lines that push the 60000 elements need not be
    // spelled out. The search begins at the colon and leaves out the offset in front of it. The
    // offsets on the lines after it are still compared, so a change in the width of any earlier
    // instruction shows up there.
    size_t const tail = text.find(": ArrayFromStack(60000)");
    // Has to be fatal: substr throws std::out_of_range when its start is past the end, which npos
    // would be, and the exception would hide the real cause, that the array instruction was not
    // listed as expected.
    ASSERT_NE(tail, std::string_view::npos);
    // The slice runs from the array instruction to the first blank line, which closes the
    // executable, so the expected text ends at Return with no newline after it. The offsets show
    // the cost of the wide forms: LoadConstantWide(0.5) runs from 187525 to 187530 and
    // StoreConstantWide(0.25) from 187533 to 187538, five bytes each. StoreConstant(7) runs from
    // 187538 to 187541, the usual three bytes, which shows that its constant was found in the
    // narrow table and not added again.
    EXPECT_EQ(text.substr(tail, text.find("\n\n", tail) - tail), std::string_view(R"(: ArrayFromStack(60000)
  187511: LoadCopy
  187512: PopReference
  187513: PutValueAtSite(x, 0)
  187518: Store
  187519: GetGlobalAtSite(g, 1)
  187524: Load
  187525: LoadConstantWide(0.5)
  187530: EvaluateCall(1)
  187533: StoreConstantWide(0.25)
  187538: StoreConstant(7)
  187541: Return)"));
}

// The listing goes through the engine's own front end: the nesting pre-scan refuses a text
// before the parser sees it, and the analyses' early errors are reported.
TEST(GoldenListing, sources_the_front_end_refuses_give_its_first_diagnostic)
{
    // Local to this test because it expects a diagnostic where GoldenListing expects a listing,
    // and because it has to own its source text.
    struct Case {
        // Shown in failure messages through the scoped trace, and not compared with anything.
        std::string_view name;
        // A std::string and not a view, because one source is built at run time. A view of that
        // temporary would dangle as soon as the array had been initialised.
        std::string source;
        // Decides the outcome of the `with` case: module code is strict, and strict code forbids
        // the statement, while a sloppy script may use it.
        bool module;
        // The whole expected text, laid out as line, column and message. Both positions count from
        // 1: in `let x; let x;` the reported 1:5 is the x of the first declaration, while the
        // second x stands at column 12.
        std::string_view diagnostic;
    };
    // Each entry is refused for a different reason: nesting depth, a clash of declarations, and a
    // rule of strict code. The run of 3001 opening brackets is never closed, so it would be a
    // syntax error for a parser as well. The nesting message is what proves that the pre-scan
    // answered first. Together with the 2999 nested blocks compiled at the end of the test, it
    // brackets the limit, and a depth of exactly 3000 is left unpinned.
    Case const cases[] = {
        { "a nest deeper than the pre-scan admits", std::string(3001, '['), false,
            "1:1: Source text nests too deeply to be parsed" },
        { "a redeclaration", "let x; let x;", false, "1:5: Identifier `x` has already been declared" },
        { "a module's early error", "with (a) {}", true, "1:1: 'with' statements are not allowed" },
    };
    // Taken by reference so that the source strings, one of them 3001 characters long, are not
    // copied on each turn.
    for (Case const& c : cases) {
        // Names the entry in its failures, which matters here because two separate checks follow
        // and either can fail alone.
        SCOPED_TRACE(c.name);
        // A refusal comes back as an ordinary result with compiled false and the diagnostic in
        // text, so the caller needs no exception handling to look at it.
        auto const listing = testing::compile_and_list(c.source, c.module);
        // Not fatal, unlike the check in the listing tests: the text is meaningful either way. If
        // a source is wrongly accepted, the next comparison still runs and prints the listing it
        // produced.
        EXPECT_FALSE(listing.compiled);
        // An exact match, so a second diagnostic appended to the first, or a changed position,
        // would fail as surely as a changed message.
        EXPECT_EQ(listing.text, c.diagnostic);
    }
    // The deepest nest the pre-scan admits still compiles.
    EXPECT_TRUE(testing::compile_and_list(std::string(2999, '{') + std::string(2999, '}'), false).compiled);
}

}
}
