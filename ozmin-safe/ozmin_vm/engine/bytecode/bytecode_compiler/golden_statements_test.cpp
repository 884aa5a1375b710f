// Golden listings of the statement compilers: blocks, loops with their labels, break and
// continue, switch and try, with completion values tracked as in a script, and the same forms
// compiled without them, as a function body is.
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/engine/bytecode/testing/program_listing.h"

namespace ozmin::vm::bytecode {
namespace {

// One golden case: a program, the text its compilation must print, and a sentence saying what the
// pair shows. All three are views of string literals in the tables below, which live for the whole
// run, so the struct owns nothing. A view of a temporary std::string put here would dangle before
// a test reads it.
struct GoldenListing {
    // Goes into SCOPED_TRACE and nowhere else, so a failing case is reported under this sentence.
    // Some sources appear in two tables, as `while (true) {}` does with and without completion
    // values, and the name then tells which of the two broke.
    std::string_view name;
    // The spelling matters to the character where a listing prints source positions. In `'use
    // strict'; { function k() {} let q = k; }` the function starts at offset 16 and its 15
    // characters end before 31, printed as `Span { start: 16, end: 31 }`. One more space ahead of
    // it would shift both numbers.
    std::string_view source;
    // Compared character by character. The raw literal opens with a line break right after its
    // parenthesis and ends with a blank line, and both belong to the expected text. The numbers at
    // the left are byte offsets, and jump operands name such offsets: LoadConstant at 1 is
    // followed by 4, so it takes three bytes, and Jump at 9 is followed by 14, so it takes five.
    // An instruction added early therefore moves every later offset and the jumps that aim there.
    std::string_view listing;
};

// Compiles `source` as a script whose completion value is never observed, as a function body's
// is not.
std::string list_without_completion_values(std::string_view source)
{
    // Declared ahead of the parse result that is built with it, so it is destroyed after that
    // result, as locals go in reverse order. The same holds further down: the agent and the scope
    // analysis are declared before the context that refers to them.
    vellum::StringArena arena;
    // The source is parsed as a script even though the mode under test is that of a function body.
    // The same text can thus stand in the tables of both modes, and the listings differ only by
    // how completion values are handled.
    auto const analysed = parse_and_analyse(arena, source, SourceDescription { SourceKind::Script }, std::nullopt);
    // EXPECT rather than ASSERT, because gtest's fatal assertions expand to a plain `return;`,
    // which does not compile in a function that returns a string. The failure is recorded here and
    // the branch below does the leaving.
    EXPECT_TRUE(analysed.ok());
    // The pointers dereferenced further down, `semantic` and `parse`, belong to the result, so a
    // failed one must not get past this point.
    if (!analysed.ok()) {
        // An empty string equals none of the golden listings, since each starts with a line break
        // and a heading. A source that stops parsing therefore fails the caller's comparison too,
        // under the name of its case.
        return {};
    }
    // A new agent for each call gives each program a heap of its own, so the executables of one
    // golden case never turn up in the listing of the next.
    Agent agent;
    // Marks where this program's executables begin. Whatever the agent's construction may have put
    // into the heap lies below this index and stays out of the text. It has to be read before
    // compilation starts, or records added in between would be missed.
    size_t const before = agent.heap.executables.size();
    // A reference into `analysed`, not a copy, so that object has to stay in place until the
    // compilation below is done.
    auto const& semantic = *analysed.analysed.semantic;
    ScopeAnalysis analysis(semantic.nodes, semantic.scoping);
    CompileContext context(agent);
    // The context holds only the address, so the analysis must outlive the compilation. It has to
    // be set, like the flag after it, before the body is compiled.
    context.analysis = &analysis;
    // The one setting that makes these listings differ from those of a script. For `if (a) b;` the
    // tracked listing ends the consequent with LoadConstant(undefined) and UpdateEmpty and gives
    // the false branch a StoreConstant(undefined), so Return stands at 27. With the flag set all
    // of that goes, the false jump lands right behind the consequent, and Return stands at 15.
    context.ignore_completion_value = true;
    // Emits the instructions into the context; `finish` then completes the executable. What
    // `finish` returns is dropped, because the finished record is read back from the agent's heap
    // by its index.
    compile_program_body(*analysed.parsed.parse->program, context);
    (void)finish(context);
    // Collects the listings of all new records in one string. Each record's text brings its own
    // leading line break and trailing blank line, so they are joined with no separator.
    std::string text;
    // Walks the records added since `before` in index order. A program with inner functions adds
    // more than one, and the golden text then has to hold them all in that same order.
    for (size_t i = before; i < agent.heap.executables.size(); ++i) {
        // The heap is indexed by a typed 32-bit index rather than by a bare position, hence the
        // conversion of the loop counter. The heap is passed along with the record.
        text += list_executable_record(agent.heap, agent.heap.executables[ExecutableIndex::from_position(uint32_t(i))]);
    }
    return text;
}

// clang-format off
GoldenListing const script_listings[] = {
    { "while (true) with completion values: the head skips LoadReplace on the first pass and nothing leaves the loop", "while (true) {}", R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: Empty
  1: LoadConstant(undefined)
  4: PushExceptionJumpTarget(20)
  9: Jump(15)
  14: LoadReplace
  15: Jump(14)
  20: UpdateEmpty
  21: Throw

)" },
    { "a continue goes to the loop head", "while (true) { continue; }", R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: Empty
  1: LoadConstant(undefined)
  4: PushExceptionJumpTarget(20)
  9: Jump(15)
  14: LoadReplace
  15: Jump(14)
  20: UpdateEmpty
  21: Throw

)" },
    { "a break to the next instruction is dropped", "a: { break a; }", R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: Return

)" },
    { "do-while (false) leaves through its false jump", "do {} while (false)", R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: Empty
  1: LoadConstant(undefined)
  4: PushExceptionJumpTarget(25)
  9: Jump(20)
  14: LoadReplace
  15: Jump(27)
  20: Jump(14)
  25: UpdateEmpty
  26: Throw
  27: PopExceptionJumpTarget
  28: UpdateEmpty
  29: Return

)" },
    { "do-while (true) left by a labelled break", "x: do { break x; } while (true)", R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: Empty
  1: LoadConstant(undefined)
  4: PushExceptionJumpTarget(20)
  9: Jump(15)
  14: LoadReplace
  15: Jump(22)
  20: UpdateEmpty
  21: Throw
  22: PopExceptionJumpTarget
  23: UpdateEmpty
  24: Return

)" },
    { "for (;;) left by a break", "for (;;) { break; }", R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: Empty
  1: LoadConstant(undefined)
  4: PushExceptionJumpTarget(20)
  9: Jump(15)
  14: LoadReplace
  15: Jump(22)
  20: UpdateEmpty
  21: Throw
  22: PopExceptionJumpTarget
  23: UpdateEmpty
  24: Return

)" },
    { "a break to an outer labelled loop passes the inner loop's exits", "o: while (true) { i: while (true) { break o; } }", R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: Empty
  1: LoadConstant(undefined)
  4: PushExceptionJumpTarget(39)
  9: Jump(15)
  14: LoadReplace
  15: Empty
  16: LoadConstant(undefined)
  19: PushExceptionJumpTarget(37)
  24: Jump(30)
  29: LoadReplace
  30: PopExceptionJumpTarget
  31: UpdateEmpty
  32: Jump(41)
  37: UpdateEmpty
  38: Throw
  39: UpdateEmpty
  40: Throw
  41: PopExceptionJumpTarget
  42: UpdateEmpty
  43: Return

)" },
    { "the innermost of two labels names the loop", "a: b: while (true) { break b; }", R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: Empty
  1: LoadConstant(undefined)
  4: PushExceptionJumpTarget(20)
  9: Jump(15)
  14: LoadReplace
  15: Jump(22)
  20: UpdateEmpty
  21: Throw
  22: PopExceptionJumpTarget
  23: UpdateEmpty
  24: Return

)" },
    { "a labelled continue leaves the inner loop for the outer head", "L: for (;;) { for (;;) { continue L; } }", R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: Empty
  1: LoadConstant(undefined)
  4: PushExceptionJumpTarget(39)
  9: Jump(15)
  14: LoadReplace
  15: Empty
  16: LoadConstant(undefined)
  19: PushExceptionJumpTarget(37)
  24: Jump(30)
  29: LoadReplace
  30: PopExceptionJumpTarget
  31: UpdateEmpty
  32: Jump(14)
  37: UpdateEmpty
  38: Throw
  39: UpdateEmpty
  40: Throw

)" },
    { "an empty try still installs its catch handler", "try {} catch {}", R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: Empty
  1: PushExceptionJumpTarget(12)
  6: PopExceptionJumpTarget
  7: Jump(16)
  12: TruncateStack(0)
  15: Empty
  16: LoadConstant(undefined)
  19: UpdateEmpty
  20: Return

)" },
    { "a finally block: the normal copy and the exception copy", "try { } finally { debugger; }", R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: Empty
  1: PushExceptionJumpTarget(19)
  6: PopExceptionJumpTarget
  7: LoadConstant(undefined)
  10: UpdateEmpty
  11: Load
  12: Debug
  13: Store
  14: Jump(26)
  19: TruncateStack(0)
  22: Load
  23: Debug
  24: Store
  25: Throw
  26: LoadConstant(undefined)
  29: UpdateEmpty
  30: Return

)" },
    { "a break out of a finally: its own copy, then the break again", "for (;;) { try { break; } finally { debugger; } }", R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: Empty
  1: LoadConstant(undefined)
  4: PushExceptionJumpTarget(46)
  9: Jump(15)
  14: LoadReplace
  15: Empty
  16: PushExceptionJumpTarget(26)
  21: Jump(33)
  26: TruncateStack(1)
  29: Load
  30: Debug
  31: Store
  32: Throw
  33: PopExceptionJumpTarget
  34: LoadConstant(undefined)
  37: UpdateEmpty
  38: Load
  39: Debug
  40: Store
  41: Jump(48)
  46: UpdateEmpty
  47: Throw
  48: PopExceptionJumpTarget
  49: UpdateEmpty
  50: Return

)" },
    { "a continue out of a finally", "for (;;) { try { continue; } finally { } }", R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: Empty
  1: LoadConstant(undefined)
  4: PushExceptionJumpTarget(44)
  9: Jump(15)
  14: LoadReplace
  15: Empty
  16: PushExceptionJumpTarget(26)
  21: Jump(32)
  26: TruncateStack(1)
  29: Load
  30: Store
  31: Throw
  32: PopExceptionJumpTarget
  33: LoadConstant(undefined)
  36: UpdateEmpty
  37: Load
  38: Store
  39: Jump(14)
  44: UpdateEmpty
  45: Throw

)" },
    { "catch and finally with a labelled break from the try block", "a: try { break a; } catch { } finally { debugger; }", R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: Empty
  1: PushExceptionJumpTarget(34)
  6: PushExceptionJumpTarget(17)
  11: PopExceptionJumpTarget
  12: Jump(41)
  17: TruncateStack(0)
  20: Empty
  21: PopExceptionJumpTarget
  22: LoadConstant(undefined)
  25: UpdateEmpty
  26: Load
  27: Debug
  28: Store
  29: Jump(54)
  34: TruncateStack(0)
  37: Load
  38: Debug
  39: Store
  40: Throw
  41: PopExceptionJumpTarget
  42: LoadConstant(undefined)
  45: UpdateEmpty
  46: Load
  47: Debug
  48: Store
  49: Jump(58)
  54: LoadConstant(undefined)
  57: UpdateEmpty
  58: Return

)" },
    { "a statement after a loop that only an exception leaves is not compiled", "while (true) {} debugger;", R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: Empty
  1: LoadConstant(undefined)
  4: PushExceptionJumpTarget(20)
  9: Jump(15)
  14: LoadReplace
  15: Jump(14)
  20: UpdateEmpty
  21: Throw

)" },
    { "an empty block leaves the completion value alone", "debugger; {} { debugger; }", R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: Debug
  1: Debug
  2: Return

)" },
};

// Declarations, binding patterns and the statements that need expressions.
GoldenListing const declaration_listings[] = {
    { "block bindings in value-stack slots start as undefined and are popped at the end", "{ let a; const b = 1; b; } debugger;", R"(
=== Executing Executable ===
Constants: [undefined, 1]

Instructions:
  0: LoadConstant(undefined)
  3: LoadConstant(undefined)
  6: LoadConstant(undefined)
  9: UpdateEmpty
  10: Load
  11: Store
  12: LoadConstant(undefined)
  15: UpdateEmpty
  16: Load
  17: StoreConstant(1)
  20: PutValueToIndex(1)
  23: Store
  24: GetValueFromIndex(1)
  27: PopStack
  28: PopStack
  29: Debug
  30: Return

)" },
    { "a nested block reads the outer slot", "{ let a = 1; { let b = a; } } debugger;", R"(
=== Executing Executable ===
Constants: [undefined, 1]

Instructions:
  0: LoadConstant(undefined)
  3: LoadConstant(undefined)
  6: UpdateEmpty
  7: Load
  8: StoreConstant(1)
  11: PutValueToIndex(0)
  14: Store
  15: LoadConstant(undefined)
  18: LoadConstant(undefined)
  21: UpdateEmpty
  22: Load
  23: GetValueFromIndex(0)
  26: PutValueToIndex(1)
  29: Store
  30: PopStack
  31: PopStack
  32: Debug
  33: Return

)" },
    { "a let in a loop body is made anew each iteration; a break pops its slot", "for (;;) { let x; break; }", R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: Empty
  1: LoadConstant(undefined)
  4: PushExceptionJumpTarget(30)
  9: Jump(15)
  14: LoadReplace
  15: LoadConstant(undefined)
  18: LoadConstant(undefined)
  21: UpdateEmpty
  22: Load
  23: Store
  24: PopStack
  25: Jump(32)
  30: UpdateEmpty
  31: Throw
  32: PopExceptionJumpTarget
  33: UpdateEmpty
  34: Return

)" },
    { "a labelled break pops the block's slot", "label: { let q = 1; break label; }", R"(
=== Executing Executable ===
Constants: [undefined, 1]

Instructions:
  0: LoadConstant(undefined)
  3: LoadConstant(undefined)
  6: UpdateEmpty
  7: Load
  8: StoreConstant(1)
  11: PutValueToIndex(0)
  14: Store
  15: PopStack
  16: Return

)" },
    { "a top-level let initializes its binding", "let x = 1; x;", R"(
=== Executing Executable ===
Constants: [undefined, "x", 1]

Instructions:
  0: LoadConstant(undefined)
  3: UpdateEmpty
  4: Load
  5: ResolveBinding(x)
  8: StoreConstant(1)
  11: InitializeReferencedBinding
  12: Store
  13: GetGlobalAtSite(x, 0)
  18: Return

)" },
    { "var declarators without an initializer emit nothing", "var a = 1, b;", R"(
=== Executing Executable ===
Constants: [undefined, 1, "a"]

Instructions:
  0: LoadConstant(undefined)
  3: UpdateEmpty
  4: Load
  5: StoreConstant(1)
  8: ResolveGlobalAtSite(a, 0)
  13: PutValueAtSite(a, 0)
  18: Store
  19: Return

)" },
    { "using declarations are refused", "{ using r = f(); }", R"(
=== Executing Executable ===
Constants: ["using declarations are not supported"]

Instructions:
  0: StoreConstant("using declarations are not supported")
  3: ThrowError(5)

)" },
    { "a dead-zone read from a later case makes the binding an environment binding whose read throws", "switch (2) { case 1: let x = 1; break; case 2: x; }", R"(
=== Executing Executable ===
Constants: [2, "x", 1, undefined]

Instructions:
  0: StoreConstant(2)
  3: Load
  4: EnterDeclarativeEnvironment
  5: CreateMutableBinding(x)
  8: JumpToCase({ slot: 0, table: 0 })
  13: StoreConstant(undefined)
  16: PutValueToIndex(0)
  19: Jump(66)
  24: StoreConstant(undefined)
  27: PutValueToIndex(0)
  30: LoadFromIndex(0)
  33: ResolveBinding(x)
  36: StoreConstant(1)
  39: InitializeReferencedBinding
  40: Empty
  41: PopStack
  42: ExitDeclarativeEnvironment
  43: Jump(67)
  48: StoreConstant(undefined)
  51: PutValueToIndex(0)
  54: LoadFromIndex(0)
  57: GetBindingAtSite(x, 0)
  62: UpdateEmpty
  63: PutValueToIndex(0)
  66: ExitDeclarativeEnvironment
  67: UpdateEmpty
  68: Return

)" },
    { "a case binding read only in its own clause keeps its slot", "switch (1) { case 1: let y = 1; y; }", R"(
=== Executing Executable ===
Constants: [1, undefined]

Instructions:
  0: StoreConstant(1)
  3: Load
  4: LoadConstant(undefined)
  7: JumpToCase({ slot: 0, table: 0 })
  12: StoreConstant(undefined)
  15: PutValueToIndex(0)
  18: Jump(45)
  23: StoreConstant(undefined)
  26: PutValueToIndex(0)
  29: LoadFromIndexStoreConstant(0, 1)
  34: PutValueToIndex(1)
  37: Empty
  38: GetValueFromIndex(1)
  41: UpdateEmpty
  42: PutValueToIndex(0)
  45: PopStack
  46: UpdateEmpty
  47: Return

)" },
    { "literal cases select through a case table; the default is entered by a jump", "switch (x) { case 1: case \"a\": case -2: case null: case true: default: }", R"(
=== Executing Executable ===
Constants: ["x", 1, "a", -2, null, true, undefined]

Instructions:
  0: GetGlobalAtSite(x, 0)
  5: Load
  6: JumpToCase({ slot: 0, table: 0 })
  11: Jump(71)
  16: StoreConstant(undefined)
  19: PutValueToIndex(0)
  22: Jump(33)
  27: StoreConstant(undefined)
  30: PutValueToIndex(0)
  33: Jump(44)
  38: StoreConstant(undefined)
  41: PutValueToIndex(0)
  44: Jump(55)
  49: StoreConstant(undefined)
  52: PutValueToIndex(0)
  55: Jump(66)
  60: StoreConstant(undefined)
  63: PutValueToIndex(0)
  66: Jump(77)
  71: StoreConstant(undefined)
  74: PutValueToIndex(0)
  77: UpdateEmpty
  78: Return

)" },
    { "a case that is no literal selects through a test chain, with a default in the middle", "switch (x) { case y: 1; default: 2; case 3: }", R"(
=== Executing Executable ===
Constants: ["x", "y", 3, undefined, 1, 2]

Instructions:
  0: GetGlobalAtSite(x, 0)
  5: Load
  6: LoadFromIndex(0)
  9: GetGlobalAtSite(y, 1)
  14: JumpIfStrictlyEqual(33)
  19: JumpIfIndexStrictlyEqualConstant(0, 3, 73)
  28: Jump(53)
  33: StoreConstant(undefined)
  36: PutValueToIndex(0)
  39: LoadFromIndexStoreConstant(0, 1)
  44: UpdateEmpty
  45: PutValueToIndex(0)
  48: Jump(59)
  53: StoreConstant(undefined)
  56: PutValueToIndex(0)
  59: LoadFromIndexStoreConstant(0, 2)
  64: UpdateEmpty
  65: PutValueToIndex(0)
  68: Jump(79)
  73: StoreConstant(undefined)
  76: PutValueToIndex(0)
  79: UpdateEmpty
  80: Return

)" },
    { "fall-through keeps the completion value of the earlier clause", "switch (1) { case 1: 5; case 2: }", R"(
=== Executing Executable ===
Constants: [1, 2, undefined, 5]

Instructions:
  0: StoreConstant(1)
  3: Load
  4: JumpToCase({ slot: 0, table: 0 })
  9: StoreConstant(undefined)
  12: PutValueToIndex(0)
  15: Jump(46)
  20: StoreConstant(undefined)
  23: PutValueToIndex(0)
  26: LoadFromIndexStoreConstant(0, 5)
  31: UpdateEmpty
  32: PutValueToIndex(0)
  35: Jump(46)
  40: StoreConstant(undefined)
  43: PutValueToIndex(0)
  46: UpdateEmpty
  47: Return

)" },
    { "an empty switch is undefined", "switch (x) {}", R"(
=== Executing Executable ===
Constants: ["x", undefined]

Instructions:
  0: GetGlobalAtSite(x, 0)
  5: StoreConstant(undefined)
  8: Return

)" },
    { "a catch parameter pattern binds in the clause's environment", "try { throw 1; } catch ({ message }) { message; }", R"(
=== Executing Executable ===
Constants: [1, "message", undefined]

Instructions:
  0: Empty
  1: PushExceptionJumpTarget(10)
  6: StoreConstant(1)
  9: Throw
  10: TruncateStack(0)
  13: Load
  14: EnterCatchEnvironment
  15: CreateMutableBinding(message)
  18: Store
  19: ToObject
  20: Load
  21: StoreCopy
  22: GetPropertyWithCache(message, 0)
  27: ResolveBinding(message)
  30: InitializeReferencedBinding
  31: PopStack
  32: Empty
  33: GetBindingAtSite(message, 0)
  38: ExitDeclarativeEnvironment
  39: LoadConstant(undefined)
  42: UpdateEmpty
  43: Return

)" },
    { "a catch parameter", "try { } catch (e) { e; }", R"(
=== Executing Executable ===
Constants: ["e", undefined]

Instructions:
  0: Empty
  1: PushExceptionJumpTarget(12)
  6: PopExceptionJumpTarget
  7: Jump(32)
  12: TruncateStack(0)
  15: Load
  16: EnterCatchEnvironment
  17: CreateMutableBinding(e)
  20: Store
  21: ResolveBinding(e)
  24: InitializeReferencedBinding
  25: Empty
  26: GetBindingAtSite(e, 0)
  31: ExitDeclarativeEnvironment
  32: LoadConstant(undefined)
  35: UpdateEmpty
  36: Return

)" },
    { "if and else with completion values", "if (a) b; else c;", R"(
=== Executing Executable ===
Constants: ["a", "b", undefined, "c"]

Instructions:
  0: GetGlobalAtSite(a, 0)
  5: JumpIfNot(24)
  10: GetGlobalAtSite(b, 1)
  15: LoadConstant(undefined)
  18: UpdateEmpty
  19: Jump(33)
  24: GetGlobalAtSite(c, 2)
  29: LoadConstant(undefined)
  32: UpdateEmpty
  33: Return

)" },
    { "if without else: a false test completes with undefined", "if (a) b;", R"(
=== Executing Executable ===
Constants: ["a", "b", undefined]

Instructions:
  0: GetGlobalAtSite(a, 0)
  5: JumpIfNot(24)
  10: GetGlobalAtSite(b, 1)
  15: LoadConstant(undefined)
  18: UpdateEmpty
  19: Jump(27)
  24: StoreConstant(undefined)
  27: Return

)" },
    { "throw ends the statement list", "throw a; b;", R"(
=== Executing Executable ===
Constants: ["a"]

Instructions:
  0: GetGlobalAtSite(a, 0)
  5: Throw

)" },
    { "the last expression statement's constant is the completion value", "1; \"a\";", R"(
=== Executing Executable ===
Constants: [1, "a"]

Instructions:
  0: StoreConstant(1)
  3: StoreConstant("a")
  6: Return

)" },
    { "with enters an object environment and names inside resolve by name", "with (o) { x; }", R"(
=== Executing Executable ===
Constants: ["o", "x", undefined]

Instructions:
  0: GetGlobalAtSite(o, 0)
  5: ToObject
  6: EnterObjectEnvironment
  7: ResolveBindingWithCache(x, 0)
  12: GetValueWithCache(0)
  15: ExitDeclarativeEnvironment
  16: LoadConstant(undefined)
  19: UpdateEmpty
  20: Return

)" },
    { "with (null) converts with ToObject before the body", "with (null) {}", R"(
=== Executing Executable ===
Constants: [null, undefined]

Instructions:
  0: StoreConstant(null)
  3: ToObject
  4: EnterObjectEnvironment
  5: ExitDeclarativeEnvironment
  6: LoadConstant(undefined)
  9: UpdateEmpty
  10: Return

)" },
    { "a simple array pattern", "let [x, , y] = it; debugger;", R"(
=== Executing Executable ===
Constants: [undefined, "it", "x", "y"]

Instructions:
  0: LoadConstant(undefined)
  3: UpdateEmpty
  4: Load
  5: GetGlobalAtSite(it, 0)
  10: GetIteratorSync
  11: PushExceptionJumpTarget(36)
  16: BeginSimpleArrayBindingPattern({ length: 3, env: true })
  21: BindingPatternBind(x)
  24: BindingPatternSkip
  25: BindingPatternBind(y)
  28: FinishBindingPattern
  29: PopExceptionJumpTarget
  30: IteratorPop
  31: Jump(39)
  36: IteratorCloseWithError
  37: IteratorPop
  38: Throw
  39: Store
  40: Debug
  41: Return

)" },
    { "an empty array pattern closes its iterator at once", "var [] = it;", R"(
=== Executing Executable ===
Constants: [undefined, "it"]

Instructions:
  0: LoadConstant(undefined)
  3: UpdateEmpty
  4: Load
  5: GetGlobalAtSite(it, 0)
  10: GetIteratorSync
  11: PushExceptionJumpTarget(24)
  16: IteratorClose
  17: PopExceptionJumpTarget
  18: IteratorPop
  19: Jump(26)
  24: IteratorPop
  25: Throw
  26: Store
  27: Return

)" },
    { "an array pattern with a rest element", "var [a, ...b] = it;", R"(
=== Executing Executable ===
Constants: [undefined, "it", "a", "b"]

Instructions:
  0: LoadConstant(undefined)
  3: UpdateEmpty
  4: Load
  5: GetGlobalAtSite(it, 0)
  10: GetIteratorSync
  11: PushExceptionJumpTarget(34)
  16: BeginSimpleArrayBindingPattern({ length: 1, env: false })
  21: BindingPatternBind(a)
  24: BindingPatternBindRest(b)
  27: PopExceptionJumpTarget
  28: IteratorPop
  29: Jump(37)
  34: IteratorCloseWithError
  35: IteratorPop
  36: Throw
  37: Store
  38: Return

)" },
    { "a default makes the array pattern general", "var [z = 1] = it;", R"(
=== Executing Executable ===
Constants: [undefined, "it", "z", 1]

Instructions:
  0: LoadConstant(undefined)
  3: UpdateEmpty
  4: Load
  5: GetGlobalAtSite(it, 0)
  10: GetIteratorSync
  11: PushExceptionJumpTarget(46)
  16: IteratorStepValueOrUndefined
  17: ResolveBindingWithCache(z, 0)
  22: LoadCopy
  23: IsUndefined
  24: JumpIfNot(34)
  29: Store
  30: StoreConstant(1)
  33: Load
  34: Store
  35: PutValueWithCache(0)
  38: IteratorClose
  39: PopExceptionJumpTarget
  40: IteratorPop
  41: Jump(49)
  46: IteratorCloseWithError
  47: IteratorPop
  48: Throw
  49: Store
  50: Return

)" },
    { "an object pattern reads each property from a copy of the object", "let {a, b: c} = o; debugger;", R"(
=== Executing Executable ===
Constants: [undefined, "o", "a", "b", "c"]

Instructions:
  0: LoadConstant(undefined)
  3: UpdateEmpty
  4: Load
  5: GetGlobalAtSite(o, 0)
  10: ToObject
  11: Load
  12: StoreCopy
  13: GetPropertyWithCache(a, 0)
  18: ResolveBinding(a)
  21: InitializeReferencedBinding
  22: StoreCopy
  23: GetPropertyWithCache(b, 1)
  28: ResolveBinding(c)
  31: InitializeReferencedBinding
  32: PopStack
  33: Store
  34: Debug
  35: Return

)" },
    { "a computed key that is a known string reads through a cache", "var {[\"x\"]: v} = o;", R"(
=== Executing Executable ===
Constants: [undefined, "o", "x", "v"]

Instructions:
  0: LoadConstant(undefined)
  3: UpdateEmpty
  4: Load
  5: GetGlobalAtSite(o, 0)
  10: ToObject
  11: Load
  12: StoreCopy
  13: Load
  14: StoreConstant("x")
  17: ToPropertyKey
  18: Load
  19: ResolveBindingWithCache(v, 0)
  24: PushReference
  25: Store
  26: GetValueWithExpressionKey
  27: PopReference
  28: PutValueWithCache(0)
  31: PopStack
  32: Store
  33: Return

)" },
    { "a rest element keeps the references of the keys it excludes", "var {[k]: v, ...rest} = o;", R"(
=== Executing Executable ===
Constants: [undefined, "o", "k", "v", "rest"]

Instructions:
  0: LoadConstant(undefined)
  3: UpdateEmpty
  4: Load
  5: GetGlobalAtSite(o, 0)
  10: ToObject
  11: Load
  12: StoreCopy
  13: Load
  14: GetGlobalAtSite(k, 1)
  19: EvaluatePropertyAccessWithExpressionKey
  20: GetValueKeepReference
  21: PushReference
  22: ResolveBindingWithCache(v, 0)
  27: PutValueWithCache(0)
  30: Store
  31: CopyDataPropertiesIntoObject(1)
  34: ResolveBindingWithCache(rest, 1)
  39: PutValueWithCache(1)
  42: Store
  43: Return

)" },
    { "a nested pattern with a default", "var {p: [q = r]} = o;", R"(
=== Executing Executable ===
Constants: [undefined, "o", "p", "q", "r"]

Instructions:
  0: LoadConstant(undefined)
  3: UpdateEmpty
  4: Load
  5: GetGlobalAtSite(o, 0)
  10: ToObject
  11: Load
  12: StoreCopy
  13: GetPropertyWithCache(p, 0)
  18: GetIteratorSync
  19: PushExceptionJumpTarget(58)
  24: IteratorStepValueOrUndefined
  25: ResolveBindingWithCache(q, 1)
  30: LoadCopy
  31: IsUndefined
  32: JumpIfNot(46)
  37: Store
  38: PushReference
  39: GetGlobalAtSite(r, 1)
  44: PopReference
  45: Load
  46: Store
  47: PutValueWithCache(1)
  50: IteratorClose
  51: PopExceptionJumpTarget
  52: IteratorPop
  53: Jump(61)
  58: IteratorCloseWithError
  59: IteratorPop
  60: Throw
  61: PopStack
  62: Store
  63: Return

)" },

    { "for-of over an assignment target: the iterator's two handlers, the done exit", "for (x of xs) {}", R"(
=== Executing Executable ===
Constants: ["xs", undefined, "x"]

Instructions:
  0: GetGlobalAtSite(xs, 0)
  5: GetIteratorSync
  6: PushExceptionJumpTarget(44)
  11: LoadConstant(undefined)
  14: PushExceptionJumpTarget(41)
  19: IteratorStepValue(46)
  24: ResolveGlobalAtSite(x, 1)
  29: PutValueAtSite(x, 1)
  34: Empty
  35: LoadReplace
  36: Jump(19)
  41: UpdateEmpty
  42: IteratorCloseWithError
  43: PopExceptionJumpTarget
  44: IteratorPop
  45: Throw
  46: PopExceptionJumpTarget
  47: Store
  48: PopExceptionJumpTarget
  49: IteratorPop
  50: Return

)" },
    { "for-of with a const pattern: fresh slots every iteration", "for (const [a, b] of pairs) { a; }", R"(
=== Executing Executable ===
Constants: ["pairs", undefined, "a", "b"]

Instructions:
  0: GetGlobalAtSite(pairs, 0)
  5: GetIteratorSync
  6: PushExceptionJumpTarget(77)
  11: LoadConstant(undefined)
  14: PushExceptionJumpTarget(74)
  19: IteratorStepValue(79)
  24: LoadConstant(undefined)
  27: LoadConstant(undefined)
  30: GetIteratorSync
  31: PushExceptionJumpTarget(59)
  36: BeginSimpleArrayBindingPattern({ length: 2, env: true })
  41: BindingPatternBindToIndex({ "a": stack[1] })
  46: BindingPatternBindToIndex({ "b": stack[2] })
  51: FinishBindingPattern
  52: PopExceptionJumpTarget
  53: IteratorPop
  54: Jump(62)
  59: IteratorCloseWithError
  60: IteratorPop
  61: Throw
  62: Empty
  63: GetValueFromIndex(1)
  66: PopStack
  67: PopStack
  68: LoadReplace
  69: Jump(19)
  74: UpdateEmpty
  75: IteratorCloseWithError
  76: PopExceptionJumpTarget
  77: IteratorPop
  78: Throw
  79: PopExceptionJumpTarget
  80: Store
  81: PopExceptionJumpTarget
  82: IteratorPop
  83: Return

)" },
    { "for-in with a let binding in a slot and a break: the break exit and the null-or-undefined exit", "for (let k in o) { if (k) break; }", R"(
=== Executing Executable ===
Constants: ["o", undefined]

Instructions:
  0: GetGlobalAtSite(o, 0)
  5: LoadCopy
  6: IsNullOrUndefined
  7: JumpIfNot(21)
  12: Store
  13: StoreConstant(undefined)
  16: Jump(88)
  21: Store
  22: EnumerateObjectProperties
  23: PushExceptionJumpTarget(75)
  28: LoadConstant(undefined)
  31: PushExceptionJumpTarget(73)
  36: IteratorStepValue(84)
  41: Load
  42: Empty
  43: JumpIfIndexNot(1, 63)
  52: Empty
  53: LoadConstant(undefined)
  56: UpdateEmpty
  57: PopStack
  58: Jump(77)
  63: StoreConstant(undefined)
  66: PopStack
  67: LoadReplace
  68: Jump(36)
  73: UpdateEmpty
  74: PopExceptionJumpTarget
  75: IteratorPop
  76: Throw
  77: PopExceptionJumpTarget
  78: UpdateEmpty
  79: Jump(86)
  84: PopExceptionJumpTarget
  85: Store
  86: PopExceptionJumpTarget
  87: IteratorPop
  88: Return

)" },
    { "for-in over the literal null skips the loop", "for (var v in null) {}", R"(
=== Executing Executable ===
Constants: [null, undefined, "v"]

Instructions:
  0: StoreConstant(null)
  3: StoreConstant(undefined)
  6: Jump(53)
  11: EnumerateObjectProperties
  12: PushExceptionJumpTarget(47)
  17: LoadConstant(undefined)
  20: PushExceptionJumpTarget(45)
  25: IteratorStepValue(49)
  30: ResolveBindingWithCache(v, 0)
  35: PutValueWithCache(0)
  38: Empty
  39: LoadReplace
  40: Jump(25)
  45: UpdateEmpty
  46: PopExceptionJumpTarget
  47: IteratorPop
  48: Throw
  49: PopExceptionJumpTarget
  50: Store
  51: PopExceptionJumpTarget
  52: IteratorPop
  53: Return

)" },
    { "a labelled break out of a for-of closes the iterator", "L: for (var v of xs) { for (;;) { break L; } }", R"(
=== Executing Executable ===
Constants: ["xs", undefined, "v"]

Instructions:
  0: GetGlobalAtSite(xs, 0)
  5: GetIteratorSync
  6: PushExceptionJumpTarget(66)
  11: LoadConstant(undefined)
  14: PushExceptionJumpTarget(63)
  19: IteratorStepValue(76)
  24: ResolveBindingWithCache(v, 0)
  29: PutValueWithCache(0)
  32: Empty
  33: Empty
  34: LoadConstant(undefined)
  37: PushExceptionJumpTarget(55)
  42: Jump(48)
  47: LoadReplace
  48: PopExceptionJumpTarget
  49: UpdateEmpty
  50: Jump(68)
  55: UpdateEmpty
  56: Throw
  57: LoadReplace
  58: Jump(19)
  63: UpdateEmpty
  64: IteratorCloseWithError
  65: PopExceptionJumpTarget
  66: IteratorPop
  67: Throw
  68: PopExceptionJumpTarget
  69: UpdateEmpty
  70: IteratorClose
  71: Jump(78)
  76: PopExceptionJumpTarget
  77: Store
  78: PopExceptionJumpTarget
  79: IteratorPop
  80: Return

)" },
    { "a for head with a let binding in a slot", "for (let i = 0; ; ) { break; }", R"(
=== Executing Executable ===
Constants: [undefined, 0]

Instructions:
  0: LoadConstant(undefined)
  3: StoreConstant(0)
  6: PutValueToIndex(0)
  9: Empty
  10: LoadConstant(undefined)
  13: PushExceptionJumpTarget(29)
  18: Jump(24)
  23: LoadReplace
  24: Jump(31)
  29: UpdateEmpty
  30: Throw
  31: PopExceptionJumpTarget
  32: UpdateEmpty
  33: Return

)" },
    { "an array assignment pattern closes its iterator on every way out", "for ([a, b] of xs) ;", R"(
=== Executing Executable ===
Constants: ["xs", undefined, "a", "b"]

Instructions:
  0: GetGlobalAtSite(xs, 0)
  5: GetIteratorSync
  6: PushExceptionJumpTarget(80)
  11: LoadConstant(undefined)
  14: PushExceptionJumpTarget(77)
  19: IteratorStepValue(82)
  24: GetIteratorSync
  25: PushExceptionJumpTarget(68)
  30: PushExceptionJumpTarget(66)
  35: IteratorStepValueOrUndefined
  36: ResolveGlobalAtSite(a, 1)
  41: PutValueAtSite(a, 1)
  46: IteratorStepValueOrUndefined
  47: ResolveGlobalAtSite(b, 2)
  52: PutValueAtSite(b, 2)
  57: PopExceptionJumpTarget
  58: IteratorClose
  59: PopExceptionJumpTarget
  60: IteratorPop
  61: Jump(70)
  66: PopExceptionJumpTarget
  67: IteratorCloseWithError
  68: IteratorPop
  69: Throw
  70: Empty
  71: LoadReplace
  72: Jump(19)
  77: UpdateEmpty
  78: IteratorCloseWithError
  79: PopExceptionJumpTarget
  80: IteratorPop
  81: Throw
  82: PopExceptionJumpTarget
  83: Store
  84: PopExceptionJumpTarget
  85: IteratorPop
  86: Return

)" },
    { "an object assignment pattern with a rest: the object stays on the stack until the last property", "for ({ p, q: r = 1, ...s } of xs) ;", R"(
=== Executing Executable ===
Constants: ["xs", undefined, "p", "q", 1, "r", "s"]

Instructions:
  0: GetGlobalAtSite(xs, 0)
  5: GetIteratorSync
  6: PushExceptionJumpTarget(96)
  11: LoadConstant(undefined)
  14: PushExceptionJumpTarget(93)
  19: IteratorStepValue(98)
  24: ToObject
  25: LoadCopy
  26: GetPropertyWithCacheKeepReference(p, 0)
  31: PushReference
  32: ResolveGlobalAtSite(p, 1)
  37: PutValueAtSite(p, 1)
  42: StoreCopy
  43: GetPropertyWithCacheKeepReference(q, 1)
  48: PushReference
  49: LoadCopy
  50: IsUndefined
  51: JumpIfNot(61)
  56: Store
  57: StoreConstant(1)
  60: Load
  61: Store
  62: ResolveGlobalAtSite(r, 2)
  67: PutValueAtSite(r, 2)
  72: Store
  73: CopyDataPropertiesIntoObject(2)
  76: ResolveGlobalAtSite(s, 3)
  81: PutValueAtSite(s, 3)
  86: Empty
  87: LoadReplace
  88: Jump(19)
  93: UpdateEmpty
  94: IteratorCloseWithError
  95: PopExceptionJumpTarget
  96: IteratorPop
  97: Throw
  98: PopExceptionJumpTarget
  99: Store
  100: PopExceptionJumpTarget
  101: IteratorPop
  102: Return

)" },
    { "an object assignment pattern with one property needs no copy", "for ({ k } of xs) ;", R"(
=== Executing Executable ===
Constants: ["xs", undefined, "k"]

Instructions:
  0: GetGlobalAtSite(xs, 0)
  5: GetIteratorSync
  6: PushExceptionJumpTarget(50)
  11: LoadConstant(undefined)
  14: PushExceptionJumpTarget(47)
  19: IteratorStepValue(52)
  24: ToObject
  25: GetPropertyWithCache(k, 0)
  30: ResolveGlobalAtSite(k, 1)
  35: PutValueAtSite(k, 1)
  40: Empty
  41: LoadReplace
  42: Jump(19)
  47: UpdateEmpty
  48: IteratorCloseWithError
  49: PopExceptionJumpTarget
  50: IteratorPop
  51: Throw
  52: PopExceptionJumpTarget
  53: Store
  54: PopExceptionJumpTarget
  55: IteratorPop
  56: Return

)" },
    { "defaults, nested patterns and a rest element in an array assignment pattern", "for ([x = f, [y], ...z] of xs) ;", R"(
=== Executing Executable ===
Constants: ["xs", undefined, "f", "x", "y", "z"]

Instructions:
  0: GetGlobalAtSite(xs, 0)
  5: GetIteratorSync
  6: PushExceptionJumpTarget(131)
  11: LoadConstant(undefined)
  14: PushExceptionJumpTarget(128)
  19: IteratorStepValue(133)
  24: GetIteratorSync
  25: PushExceptionJumpTarget(119)
  30: PushExceptionJumpTarget(117)
  35: IteratorStepValueOrUndefined
  36: LoadCopy
  37: IsUndefined
  38: JumpIfNot(50)
  43: Store
  44: GetGlobalAtSite(f, 2)
  49: Load
  50: Store
  51: ResolveGlobalAtSite(x, 1)
  56: PutValueAtSite(x, 1)
  61: IteratorStepValueOrUndefined
  62: GetIteratorSync
  63: PushExceptionJumpTarget(95)
  68: PushExceptionJumpTarget(93)
  73: IteratorStepValueOrUndefined
  74: ResolveGlobalAtSite(y, 3)
  79: PutValueAtSite(y, 3)
  84: PopExceptionJumpTarget
  85: IteratorClose
  86: PopExceptionJumpTarget
  87: IteratorPop
  88: Jump(97)
  93: PopExceptionJumpTarget
  94: IteratorCloseWithError
  95: IteratorPop
  96: Throw
  97: IteratorRestIntoArray
  98: ResolveGlobalAtSite(z, 4)
  103: PutValueAtSite(z, 4)
  108: PopExceptionJumpTarget
  109: IteratorClose
  110: PopExceptionJumpTarget
  111: IteratorPop
  112: Jump(121)
  117: PopExceptionJumpTarget
  118: IteratorCloseWithError
  119: IteratorPop
  120: Throw
  121: Empty
  122: LoadReplace
  123: Jump(19)
  128: UpdateEmpty
  129: IteratorCloseWithError
  130: PopExceptionJumpTarget
  131: IteratorPop
  132: Throw
  133: PopExceptionJumpTarget
  134: Store
  135: PopExceptionJumpTarget
  136: IteratorPop
  137: Return

)" },
    { "a computed key in an object assignment pattern", "for ({ [k]: v, w } of xs) ;", R"(
=== Executing Executable ===
Constants: ["xs", undefined, "k", "v", "w"]

Instructions:
  0: GetGlobalAtSite(xs, 0)
  5: GetIteratorSync
  6: PushExceptionJumpTarget(72)
  11: LoadConstant(undefined)
  14: PushExceptionJumpTarget(69)
  19: IteratorStepValue(74)
  24: ToObject
  25: LoadCopy
  26: Load
  27: GetGlobalAtSite(k, 1)
  32: ToPropertyKey
  33: Load
  34: Store
  35: GetValueWithExpressionKey
  36: ResolveGlobalAtSite(v, 2)
  41: PutValueAtSite(v, 2)
  46: Store
  47: GetPropertyWithCache(w, 0)
  52: ResolveGlobalAtSite(w, 3)
  57: PutValueAtSite(w, 3)
  62: Empty
  63: LoadReplace
  64: Jump(19)
  69: UpdateEmpty
  70: IteratorCloseWithError
  71: PopExceptionJumpTarget
  72: IteratorPop
  73: Throw
  74: PopExceptionJumpTarget
  75: Store
  76: PopExceptionJumpTarget
  77: IteratorPop
  78: Return

)" },

    { "a let binding in an environment is copied into a fresh one at the head of every iteration", "for (let i = 0, j = 1; ; ) { with (o) { i; j; } break; }", R"(
=== Executing Executable ===
Constants: ["i", "j", 0, 1, undefined, "o"]

Instructions:
  0: EnterDeclarativeEnvironment
  1: CreateMutableBinding(i)
  4: CreateMutableBinding(j)
  7: ResolveBinding(i)
  10: StoreConstant(0)
  13: InitializeReferencedBinding
  14: ResolveBinding(j)
  17: StoreConstant(1)
  20: InitializeReferencedBinding
  21: CreatePerIterationEnvironment
  22: Empty
  23: LoadConstant(undefined)
  26: PushExceptionJumpTarget(64)
  31: Jump(39)
  36: LoadReplace
  37: CreatePerIterationEnvironment
  38: Empty
  39: GetGlobalAtSite(o, 0)
  44: ToObject
  45: EnterObjectEnvironment
  46: ResolveBinding(i)
  49: GetValue
  50: ResolveBinding(j)
  53: GetValue
  54: ExitDeclarativeEnvironment
  55: LoadConstant(undefined)
  58: UpdateEmpty
  59: Jump(66)
  64: UpdateEmpty
  65: Throw
  66: PopExceptionJumpTarget
  67: UpdateEmpty
  68: ExitDeclarativeEnvironment
  69: Return

)" },
    { "the update's value is no completion value", "for (var i = 0; ; i) { break; }", R"(
=== Executing Executable ===
Constants: [0, "i", undefined]

Instructions:
  0: StoreConstant(0)
  3: ResolveGlobalAtSite(i, 0)
  8: PutValueAtSite(i, 0)
  13: Empty
  14: LoadConstant(undefined)
  17: PushExceptionJumpTarget(39)
  22: Jump(34)
  27: LoadReplace
  28: GetGlobalAtSite(i, 1)
  33: Empty
  34: Jump(41)
  39: UpdateEmpty
  40: Throw
  41: PopExceptionJumpTarget
  42: UpdateEmpty
  43: Return

)" },
    { "a block function in a slot is created when the block is entered", "'use strict'; { function k() {} let q = k; }", R"(
=== Executing Executable ===
Constants: []

Instructions:


=== Executing Executable ===
Constants: ["use strict", undefined]

Instructions:
  0: StoreConstant("use strict")
  3: LoadConstant(undefined)
  6: UpdateEmpty
  7: Load
  8: InstantiateOrdinaryFunctionExpression(function k Span { start: 16, end: 31 })
  11: Load
  12: LoadConstant(undefined)
  15: GetValueFromIndex(0)
  18: LoadConstant(undefined)
  21: UpdateEmpty
  22: Load
  23: GetValueFromIndex(1)
  26: PutValueToIndex(2)
  29: Store
  30: Return

)" },
    { "two block functions of one name share one binding and the last wins", "{ function g() { return 1; } function g() { return 2; } }", R"(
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
Constants: [undefined, "g"]

Instructions:
  0: LoadConstant(undefined)
  3: UpdateEmpty
  4: Load
  5: EnterDeclarativeEnvironment
  6: CreateMutableBinding(g)
  9: InstantiateOrdinaryFunctionExpression(function g Span { start: 2, end: 28 })
  12: ResolveBinding(g)
  15: InitializeReferencedBinding
  16: InstantiateOrdinaryFunctionExpression(function g Span { start: 29, end: 55 })
  19: ResolveBinding(g)
  22: PutValue
  23: GetValueFromIndex(0)
  26: LoadConstant(undefined)
  29: UpdateEmpty
  30: Load
  31: ResolveBindingWithCache(g, 0)
  36: GetValueWithCache(0)
  39: Load
  40: ResolveThisBinding
  41: EvaluatePropertyAccessWithIdentifierKey(g)
  44: Store
  45: PutValueWithCache(0)
  48: Store
  49: LoadConstant(undefined)
  52: UpdateEmpty
  53: Load
  54: ResolveBindingWithCache(g, 0)
  59: GetValueWithCache(0)
  62: Load
  63: ResolveThisBinding
  64: EvaluatePropertyAccessWithIdentifierKey(g)
  67: Store
  68: PutValueWithCache(0)
  71: Store
  72: ExitDeclarativeEnvironment
  73: Return

)" },
    { "the update's value never reaches the completion value, also past a fused test", "for (let i = 0; ; i++) { if (i === 3) break; }", R"(
=== Executing Executable ===
Constants: [undefined, 0, 3]

Instructions:
  0: LoadConstant(undefined)
  3: StoreConstant(0)
  6: PutValueToIndex(0)
  9: Empty
  10: LoadConstant(undefined)
  13: PushExceptionJumpTarget(55)
  18: Jump(28)
  23: LoadReplace
  24: IncrementIndex(0)
  27: Empty
  28: JumpIfIndexNotStrictlyEqualConstant(0, 3, 47)
  37: Empty
  38: LoadConstant(undefined)
  41: UpdateEmpty
  42: Jump(57)
  47: StoreConstant(undefined)
  50: Jump(23)
  55: UpdateEmpty
  56: Throw
  57: PopExceptionJumpTarget
  58: UpdateEmpty
  59: Return

)" },
};

// The forms of the two tables above, compiled with completion values ignored. Loops still load one
// `undefined` and install an exception handler; what disappears is the Empty before the loop and
// the LoadReplace at its head. The endless `while (true) {}` shows the effect: tracked, the jump
// at 15 goes back to the LoadReplace at 14, while here the jump at 8 names its own offset. These
// cases go through list_without_completion_values, so a listing copied from a script table does
// not fit here unless the two modes agree on it.
GoldenListing const listings_without_completion_values[] = {
    { "a for loop comparing two simple operands is rotated: the update and the bottom test fuse", "{ let n = 5; for (let i = 0; i < n; i++) {} }", R"(
=== Executing Executable ===
Constants: [undefined, 5, 0]

Instructions:
  0: LoadConstant(undefined)
  3: StoreConstant(5)
  6: PutValueToIndex(0)
  9: LoadConstant(undefined)
  12: StoreConstant(0)
  15: PutValueToIndex(1)
  18: LoadConstant(undefined)
  21: PushExceptionJumpTarget(49)
  26: JumpIfIndexNotLessThanIndex(1, 0, 51)
  35: IncrementIndexJumpIfLessThanIndex(1, 0, 35)
  44: Jump(51)
  49: UpdateEmpty
  50: Throw
  51: PopExceptionJumpTarget
  52: UpdateEmpty
  53: Return

)" },
    { "a continue in a rotated loop goes to the update", "for (let i = 0; i < 10; i++) { if (i === 3) continue; }", R"(
=== Executing Executable ===
Constants: [undefined, 0, 10, 3]

Instructions:
  0: LoadConstant(undefined)
  3: StoreConstant(0)
  6: PutValueToIndex(0)
  9: LoadConstant(undefined)
  12: PushExceptionJumpTarget(54)
  17: JumpIfIndexNotLessThanConstant(0, 10, 56)
  26: JumpIfIndexNotStrictlyEqualConstant(0, 3, 40)
  35: Jump(40)
  40: IncrementIndexJumpIfLessThanConstant(0, 10, 26)
  49: Jump(56)
  54: UpdateEmpty
  55: Throw
  56: PopExceptionJumpTarget
  57: UpdateEmpty
  58: Return

)" },
    { "if and else without completion values: no undefined for the branches", "if (a) b; else c;", R"(
=== Executing Executable ===
Constants: ["a", "b", "c"]

Instructions:
  0: GetGlobalAtSite(a, 0)
  5: JumpIfNot(20)
  10: GetGlobalAtSite(b, 1)
  15: Jump(25)
  20: GetGlobalAtSite(c, 2)
  25: Return

)" },
    { "if without else: the false jumps land after the consequent", "if (a) b;", R"(
=== Executing Executable ===
Constants: ["a", "b"]

Instructions:
  0: GetGlobalAtSite(a, 0)
  5: JumpIfNot(15)
  10: GetGlobalAtSite(b, 1)
  15: Return

)" },
    { "a switch without completion values: table entries are reachable after the jump to the default", "switch (x) { case 1: y; break; default: z; }", R"(
=== Executing Executable ===
Constants: ["x", 1, "y", "z"]

Instructions:
  0: GetGlobalAtSite(x, 0)
  5: Load
  6: JumpToCase({ slot: 0, table: 0 })
  11: Jump(26)
  16: GetGlobalAtSite(y, 1)
  21: Jump(31)
  26: GetGlobalAtSite(z, 2)
  31: UpdateEmpty
  32: Return

)" },
    { "a switch without a default: the first clause follows the jump to the end", "switch (x) { case 1: y; }", R"(
=== Executing Executable ===
Constants: ["x", 1, "y"]

Instructions:
  0: GetGlobalAtSite(x, 0)
  5: Load
  6: JumpToCase({ slot: 0, table: 0 })
  11: Jump(21)
  16: GetGlobalAtSite(y, 1)
  21: UpdateEmpty
  22: Return

)" },
    { "for-of without completion values: no LoadReplace at the continue point", "for (const v of xs) { v; }", R"(
=== Executing Executable ===
Constants: ["xs", undefined]

Instructions:
  0: GetGlobalAtSite(xs, 0)
  5: GetIteratorSync
  6: PushExceptionJumpTarget(37)
  11: LoadConstant(undefined)
  14: PushExceptionJumpTarget(34)
  19: IteratorStepValue(39)
  24: Load
  25: GetValueFromIndex(1)
  28: PopStack
  29: Jump(19)
  34: UpdateEmpty
  35: IteratorCloseWithError
  36: PopExceptionJumpTarget
  37: IteratorPop
  38: Throw
  39: PopExceptionJumpTarget
  40: Store
  41: PopExceptionJumpTarget
  42: IteratorPop
  43: Return

)" },
    { "while (true) without completion values: no LoadReplace, a jump to itself", "while (true) {}", R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: LoadConstant(undefined)
  3: PushExceptionJumpTarget(13)
  8: Jump(8)
  13: UpdateEmpty
  14: Throw

)" },
    { "for (;;) jumps to itself", "for (;;) {}", R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: LoadConstant(undefined)
  3: PushExceptionJumpTarget(13)
  8: Jump(8)
  13: UpdateEmpty
  14: Throw

)" },
    { "do-while (true): no jump into the body", "do { break; } while (true)", R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: LoadConstant(undefined)
  3: PushExceptionJumpTarget(13)
  8: Jump(15)
  13: UpdateEmpty
  14: Throw
  15: PopExceptionJumpTarget
  16: UpdateEmpty
  17: Return

)" },
    { "do-while (false)", "do {} while (false)", R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: LoadConstant(undefined)
  3: PushExceptionJumpTarget(23)
  8: Jump(18)
  13: Jump(25)
  18: Jump(13)
  23: UpdateEmpty
  24: Throw
  25: PopExceptionJumpTarget
  26: UpdateEmpty
  27: Return

)" },
    { "an empty try and catch", "try {} catch {}", R"(
=== Executing Executable ===
Constants: []

Instructions:
  0: PushExceptionJumpTarget(11)
  5: PopExceptionJumpTarget
  6: Jump(14)
  11: TruncateStack(0)
  14: Return

)" },
    { "try and finally", "try { } finally { debugger; }", R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: PushExceptionJumpTarget(18)
  5: PopExceptionJumpTarget
  6: LoadConstant(undefined)
  9: UpdateEmpty
  10: Load
  11: Debug
  12: Store
  13: Jump(25)
  18: TruncateStack(0)
  21: Load
  22: Debug
  23: Store
  24: Throw
  25: Return

)" },
    { "two breaks to different labels give two copies of the finally block", "b: for (;;) { a: for (;;) { try { try { break a; } catch { } break b; } finally { debugger; } } }", R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: LoadConstant(undefined)
  3: PushExceptionJumpTarget(84)
  8: LoadConstant(undefined)
  11: PushExceptionJumpTarget(75)
  16: PushExceptionJumpTarget(40)
  21: PushExceptionJumpTarget(32)
  26: PopExceptionJumpTarget
  27: Jump(47)
  32: TruncateStack(2)
  35: Jump(60)
  40: TruncateStack(2)
  43: Load
  44: Debug
  45: Store
  46: Throw
  47: PopExceptionJumpTarget
  48: LoadConstant(undefined)
  51: UpdateEmpty
  52: Load
  53: Debug
  54: Store
  55: Jump(77)
  60: PopExceptionJumpTarget
  61: LoadConstant(undefined)
  64: UpdateEmpty
  65: Load
  66: Debug
  67: Store
  68: PopExceptionJumpTarget
  69: UpdateEmpty
  70: Jump(86)
  75: UpdateEmpty
  76: Throw
  77: PopExceptionJumpTarget
  78: UpdateEmpty
  79: Jump(8)
  84: UpdateEmpty
  85: Throw
  86: PopExceptionJumpTarget
  87: UpdateEmpty
  88: Return

)" },
    { "a return-free finally block that always breaks issues no jump again", "for (;;) { try { continue; } finally { break; } }", R"(
=== Executing Executable ===
Constants: [undefined]

Instructions:
  0: LoadConstant(undefined)
  3: PushExceptionJumpTarget(40)
  8: PushExceptionJumpTarget(18)
  13: Jump(28)
  18: TruncateStack(1)
  21: Load
  22: UpdateEmpty
  23: Jump(42)
  28: PopExceptionJumpTarget
  29: LoadConstant(undefined)
  32: UpdateEmpty
  33: Load
  34: UpdateEmpty
  35: Jump(42)
  40: UpdateEmpty
  41: Throw
  42: PopExceptionJumpTarget
  43: UpdateEmpty
  44: Return

)" },
};
// clang-format on

TEST(GoldenStatements, scripts_track_their_completion_values)
{
    // How to read a loop in this table: in `while (true) {}` the first pass jumps from 9 to 15,
    // over the LoadReplace at 14, since no earlier pass has left a value. Later passes come back
    // through 14. Offset 20 is the exception handler named by PushExceptionJumpTarget(20). No
    // Return follows, because nothing but an exception leaves the loop; with a `break` in the
    // body, the exit at 22 pops the handler first and then returns.
    for (GoldenListing const& golden : script_listings) {
        // Lives until the end of the iteration, so each failure below carries the name of its own
        // case and not that of an earlier one.
        SCOPED_TRACE(golden.name);
        // The shared helper parses and compiles the source with completion values tracked, which
        // list_without_completion_values turns off. It reports whether compilation succeeded next
        // to the text.
        auto const listing = testing::compile_and_list(golden.source, false);
        // A source that does not compile ends the whole test, so the cases after it are not run.
        // The text is streamed into the message because it is all there is to explain the failure.
        ASSERT_TRUE(listing.compiled) << listing.text;
        // A mismatch is recorded and the loop goes on, so one run shows each listing that a change
        // in the compiler has moved. A jump dropped or kept shows up here as well: `a: { break a;
        // }` must come out as a lone Return, since its break would only jump to the instruction
        // behind it.
        EXPECT_EQ(listing.text, golden.listing);
    }
}

// Covers where a name ends up. A block binding normally gets a slot on the value stack: in `{ let
// a; const b = 1; b; }` a is slot 0 and b slot 1, so the read of b is GetValueFromIndex(1) and two
// PopStack close the block. A binding that a slot cannot serve, such as a `let` read by a later
// switch clause or from inside `with`, gets an environment with CreateMutableBinding instead. Slot
// numbers count whatever already lies on the stack, so the `k` of a for-in is slot 1, above the
// loop's completion value in slot 0.
TEST(GoldenStatements, declarations_and_patterns_place_and_bind_their_names)
{
    // In for-of, two handlers guard the iterator. In `for (x of xs) {}` the outer one, installed
    // at 6, aims at 44 and only drops the iterator and rethrows. The inner one, installed at 14,
    // aims at 41, where the iterator is closed first, the outer handler is popped, and control
    // falls into 44. The normal end is the operand of IteratorStepValue(46), which pops both
    // handlers and closes nothing. A break from the body takes a fourth way, with an IteratorClose
    // of its own.
    for (GoldenListing const& golden : declaration_listings) {
        // Names matter most in this table, as many of its patterns differ by a single element or
        // default.
        SCOPED_TRACE(golden.name);
        // When a program contains functions, the text holds several records, and a function's
        // record comes before that of the script around it. With the two functions named `g`, the
        // records returning 1 and 2 come first and the script last.
        auto const listing = testing::compile_and_list(golden.source, false);
        // Compiled does not mean that the program would run to its end. The block with a `using`
        // declaration has to pass this check too: it is compiled to a StoreConstant with the
        // message and a ThrowError, and that is its golden listing.
        ASSERT_TRUE(listing.compiled) << listing.text;
        // The Constants line is compared as well. It holds each value once, in the order it was
        // first needed: `{ let a; const b = 1; b; }` loads `undefined` four times but lists
        // `[undefined, 1]`. The second operand of instructions such as GetGlobalAtSite is a
        // running number, and it need not rise with the offsets: in `for ([x = f, [y], ...z] of
        // xs) ;` the target x has 1 and is resolved at 51, while its default f has 2 and is read
        // at 44.
        EXPECT_EQ(listing.text, golden.listing);
    }
}

// Finally blocks are easiest to follow in this mode. Their statements are emitted once for
// exceptions and once more for each separate way out. With `break a` and `break b` leaving one
// try, Debug stands at 44 for the exception, at 53 before the jump to a's exit, and at 66 before
// the one to b's. Both handlers in that listing start with TruncateStack(2), as the two enclosing
// loops have each loaded one value; in a try outside any loop the operand is 0.
TEST(GoldenStatements, bodies_without_completion_values_leave_out_their_tracking)
{
    // A rotated loop, traced with `i < 10` and `if (i === 3) continue;`: the head test at 17 runs
    // once and the body starts at 26. For i = 3 the continue at 35 jumps to 40, where one
    // instruction makes i 4, compares it with 10 and goes back to 26, past the head test. For i =
    // 9 it makes i 10, does not jump, and the Jump at 49 leaves through 56, where the handler is
    // popped.
    for (GoldenListing const& golden : listings_without_completion_values) {
        // Set before the call in the comparison, so a parse failure recorded inside
        // list_without_completion_values is reported with this name too.
        SCOPED_TRACE(golden.name);
        // No separate check for success is needed: on a parse failure the function returns an
        // empty string, which differs from the expected text. In the switch cases some clauses
        // have no visible jump to them. In `switch (x) { case 1: y; break; default: z; }` offset
        // 16 is reached through table 0 of JumpToCase, whose entries the text does not print,
        // while the default at 26 is the target of the Jump at 11.
        EXPECT_EQ(list_without_completion_values(golden.source), golden.listing);
    }
}

// Statements nested as deep as the nesting pre-scan admits compile, or end with the depth's
// compile error, and never exhaust the native stack.
TEST(GoldenStatements, the_deepest_admitted_nests_of_every_statement_compile)
{
    // A statement form that can hold itself. The nest is `open` repeated, then `close` repeated as
    // often, with nothing in the middle, so the text between the two has to be a place where a
    // further statement may stand. For blocks and depth 3 this gives `{{{}}}`.
    struct Nest {
        std::string_view name;
        // May contain one `#`, which the lambda below replaces with the number of the level. Only
        // the first one is replaced.
        std::string_view open;
        // Taken as it stands on every level, so it cannot refer to the level's number.
        std::string_view close;
    };
    // Each entry nests in one particular part of its statement: `if` in the else branch, `catch`
    // in the clause body, `switch` in a block under a case. The try entry nests in the try block
    // and keeps its finally block flat, because the listings above show finally statements emitted
    // more than once. Labels need a number per level, since JavaScript forbids a label inside a
    // statement that already carries the same one.
    Nest const nests[] = {
        { "blocks", "{", "}" },
        { "if and else", "if (a) {} else {", "}" },
        { "labels, each its own", "l#: {", "}" },
        { "while loops", "while (a) {", "}" },
        { "do-while loops", "do {", "} while (a);" },
        { "for loops", "for (let i; ; ) {", "}" },
        { "for-of loops", "for (const [x] of a) {", "}" },
        { "try blocks", "try {", "} finally { debugger; }" },
        { "catch blocks", "try {} catch ({ e }) {", "}" },
        { "switch cases", "switch (a) { case 1: {", "} }" },
        { "with statements", "with (a) {", "}" },
    };
    // Builds the source for a given depth. With the label entry and depth 2 the result is `l0:
    // {l1: {}}`. Depth 0 would give an empty string, but the search below starts at 1.
    auto nested = [](Nest const& nest, size_t depth) {
        std::string source;
        // Opens from the outside in, so level 0 is the outermost statement and its label is `l0`.
        for (size_t i = 0; i < depth; ++i) {
            // A `#` stands for the level's number.
            std::string open(nest.open);
            // Entries without a `#` skip the replacement; calling `replace` with npos as the
            // position would throw std::out_of_range.
            if (size_t const at = open.find('#'); at != std::string::npos) {
                // Replaces exactly one character, whatever the number of digits put in, so level
                // 12 turns `l#: {` into `l12: {`.
                open.replace(at, 1, std::to_string(i));
            }
            source += open;
        }
        // A second loop, as the closing parts must all follow the last opening part. They are the
        // same on every level, so their order does not matter.
        for (size_t i = 0; i < depth; ++i) {
            source += nest.close;
        }
        return source;
    };
    // Each form gets its own search, because the depth admitted may differ from one form to the
    // next.
    for (Nest const& nest : nests) {
        SCOPED_TRACE(nest.name);
        // The deepest nest the front end admits, found by halving: it parses, and one level
        // more does not.
        size_t admitted = 1;
        // The upper end of the search, a depth that has to be refused. The search keeps the rule
        // that `admitted` compiles and `refused` does not, so raising the front end's limit beyond
        // 3000 levels of some form means raising this number with it.
        size_t refused = 3001;
        // Confirms the lower half of that rule before the search relies on it. It also catches a
        // mistake in an entry of the table, since a form that fails at depth 1 was not closed or
        // spelled properly, or is not supported.
        ASSERT_TRUE(testing::compile_and_list(nested(nest, admitted), false).compiled);
        // Confirms the upper half. If this depth compiled, the search would close in on 3000 and
        // report a limit that is none. Either assertion ends the whole test, forms still to come
        // included.
        ASSERT_FALSE(testing::compile_and_list(nested(nest, refused), false).compiled);
        // Stops when the two are neighbours, so `admitted` is then the deepest depth that
        // compiles, given that any shallower nest of the same form compiles too. The distance of
        // 3000 is halved at most 12 times, which keeps the number of compilations small for each
        // form.
        while (refused - admitted > 1) {
            // Lies strictly between the two ends while they are more than 1 apart, so every pass
            // shrinks the range: 1 and 3001 give 1501, and 1 and 3 give 2. The conditional
            // expression after it yields one of the two variables itself, and the assignment moves
            // that end to the middle. Since `admitted` changes only after a success, the final
            // depth has really been compiled in full; a compiler that ran out of native stack
            // there would bring down the test process instead of failing an expectation.
            size_t const middle = (admitted + refused) / 2;
            (testing::compile_and_list(nested(nest, middle), false).compiled ? admitted : refused) = middle;
        }
        // Keeps the limit from being met by refusing nearly everything: at least 101 levels of
        // each form must compile. Being an EXPECT, it lets the remaining forms run when one falls
        // short.
        EXPECT_GT(admitted, 100u);
    }
}

// Long lists of clauses and declarations compile in time linear in them: a switch statement
// through the case table (literal tests) and through the compare chain (other tests), with its
// default clause first, among the others or last; the function declarations of a block, some of
// them repeated; the `var` names of a static block.
TEST(GoldenStatements, long_lists_of_clauses_and_declarations_compile_in_linear_time)
{
    // Large enough for the growth to show without a clock. Work that visits all earlier items for
    // each new one would take on the order of 300,000 times 300,000, or 9 * 10^10, steps, and the
    // test would not finish in any usual time, whereas linear work stays small. No time is
    // measured or asserted.
    constexpr int count = 300'000;
    // Puts `open`, the text of each item and `close` together. `item` is called with the index, so
    // it can place the default clause or number the names.
    auto repeated = [](std::string_view open, std::string_view close, auto&& item) {
        std::string source(open);
        // Runs up to and including `count`, so there are 300,001 items and the last one has the
        // index `count`. The case that wants its default at the end tests for exactly that index;
        // with `<` it would have no default at all.
        for (int i = 0; i <= count; ++i) {
            source += item(i);
        }
        // The view is converted first, as std::string has no `+` with a string_view in the
        // standards in common use.
        return source + std::string(close);
    };
    // Owns its source, unlike the structs above, because the text is built at run time and no
    // literal stands behind it.
    struct Case {
        std::string_view name;
        std::string source;
    };
    // All five sources are built before the first one is compiled, each of some million
    // characters: `case 1: x;` has 10, which makes about 3 million for the first. The default
    // among the others sits at index 150,000, with as many clauses before it as after. The
    // function names repeat through `i % 150000`, so each occurs twice and `f0`, which index
    // 300,000 yields again, three times. Such repeats in one block are legal only in sloppy code,
    // so no entry may turn strict mode on.
    Case const cases[] = {
        { "literal tests, the default last",
            repeated(
                "switch (v) {", "}", [](int i) { return std::string(i == count ? "default: y;" : "case 1: x;"); }) },
        { "literal tests, the default among them",
            repeated("switch (v) {", "}",
                [](int i) { return std::string(i == count / 2 ? "default: y;" : "case 'a': x;"); }) },
        { "other tests, the default first",
            repeated("switch (v) {", "}", [](int i) { return std::string(i == 0 ? "default: y;" : "case a: x;"); }) },
        { "function declarations of a block",
            repeated("{", "}", [](int i) { return "function f" + std::to_string(i % (count / 2)) + "() {}"; }) },
        { "var names of a static block",
            repeated("class C { static {", "} }", [](int i) { return "var v" + std::to_string(i) + ";"; }) },
    };
    // By reference, since a copy would duplicate a source of millions of characters.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The listing itself is not compared, as it would be far too long to keep; only success
        // counts here, and the time it takes to get there.
        auto const listing = testing::compile_and_list(c.source, false, true);
        // The message is cut to 200 characters because the text may be as large as the program. A
        // shorter text is no problem, as `substr` from position 0 returns what there is. EXPECT
        // lets the other cases run after a failure, since none depends on another.
        EXPECT_TRUE(listing.compiled) << listing.text.substr(0, 200);
    }
}

}
}
