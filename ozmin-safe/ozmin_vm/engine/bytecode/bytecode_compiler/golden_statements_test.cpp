// Golden listings of the statement compilers: blocks, loops with their labels, break and
// continue, switch and try, with completion values tracked as in a script, and the same forms
// compiled without them, as a function body is.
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

// Compiles `source` as a script whose completion value is never observed, as a function body's
// is not.
std::string list_without_completion_values(std::string_view source)
{
    vellum::StringArena arena;
    auto const analysed = parse_and_analyse(arena, source, SourceDescription { SourceKind::Script }, std::nullopt);
    EXPECT_TRUE(analysed.ok());
    if (!analysed.ok()) {
        return {};
    }
    Agent agent;
    size_t const before = agent.heap.executables.size();
    CompileContext context(agent);
    context.ignore_completion_value = true;
    compile_program_body(*analysed.parsed.parse->program, context);
    (void)finish(context);
    std::string text;
    for (size_t i = before; i < agent.heap.executables.size(); ++i) {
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
  7: Jump(15)
  12: TruncateStack(0)
  15: LoadConstant(undefined)
  18: UpdateEmpty
  19: Return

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
  1: PushExceptionJumpTarget(33)
  6: PushExceptionJumpTarget(17)
  11: PopExceptionJumpTarget
  12: Jump(40)
  17: TruncateStack(0)
  20: PopExceptionJumpTarget
  21: LoadConstant(undefined)
  24: UpdateEmpty
  25: Load
  26: Debug
  27: Store
  28: Jump(53)
  33: TruncateStack(0)
  36: Load
  37: Debug
  38: Store
  39: Throw
  40: PopExceptionJumpTarget
  41: LoadConstant(undefined)
  44: UpdateEmpty
  45: Load
  46: Debug
  47: Store
  48: Jump(57)
  53: LoadConstant(undefined)
  56: UpdateEmpty
  57: Return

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

GoldenListing const listings_without_completion_values[] = {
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
    for (GoldenListing const& golden : script_listings) {
        SCOPED_TRACE(golden.name);
        auto const listing = testing::compile_and_list(golden.source, false);
        ASSERT_TRUE(listing.compiled) << listing.text;
        EXPECT_EQ(listing.text, golden.listing);
    }
}

TEST(GoldenStatements, bodies_without_completion_values_leave_out_their_tracking)
{
    for (GoldenListing const& golden : listings_without_completion_values) {
        SCOPED_TRACE(golden.name);
        EXPECT_EQ(list_without_completion_values(golden.source), golden.listing);
    }
}

}
}
