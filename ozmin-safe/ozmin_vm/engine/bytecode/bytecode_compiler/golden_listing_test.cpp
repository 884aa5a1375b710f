// Golden listings: each case compiles a source and compares the listing of every executable made
// from it. Compiler work adds its statement and expression forms, fusions and peephole rules here.
#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/engine/bytecode/testing/program_listing.h"

namespace ozmin::vm::bytecode {
namespace {

struct GoldenListing {
    std::string_view name;
    std::string_view source;
    bool module;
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
};
// clang-format on

TEST(GoldenListing, compiled_sources_list_as_recorded)
{
    for (GoldenListing const& golden : golden_listings) {
        SCOPED_TRACE(golden.name);
        auto const listing = testing::compile_and_list(golden.source, golden.module);
        ASSERT_TRUE(listing.compiled) << listing.text;
        EXPECT_EQ(listing.text, golden.listing);
    }
}

// The listing goes through the engine's own front end: the nesting pre-scan refuses a text
// before the parser sees it, and the analyses' early errors are reported.
TEST(GoldenListing, sources_the_front_end_refuses_give_its_first_diagnostic)
{
    struct Case {
        std::string_view name;
        std::string source;
        bool module;
        std::string_view diagnostic;
    };
    Case const cases[] = {
        { "a nest deeper than the pre-scan admits", std::string(3001, '['), false,
            "1:1: Source text nests too deeply to be parsed" },
        { "a redeclaration", "let x; let x;", false, "1:5: Identifier `x` has already been declared" },
        { "a module's early error", "with (a) {}", true, "1:1: 'with' statements are not allowed" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const listing = testing::compile_and_list(c.source, c.module);
        EXPECT_FALSE(listing.compiled);
        EXPECT_EQ(listing.text, c.diagnostic);
    }
    // The deepest nest the pre-scan admits still compiles.
    EXPECT_TRUE(testing::compile_and_list(std::string(2999, '{') + std::string(2999, '}'), false).compiled);
}

}
}
