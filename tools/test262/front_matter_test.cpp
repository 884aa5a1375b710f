/*
 * Checks the metadata reader, the choice of variants and the expected-failure list against literal
 * inputs held in the tests themselves, so no test262 checkout is needed. Most tests walk a table
 * of cases through one call and compare the result with the row. The last test parses one list and
 * then puts several lookups to it. Each loop names the current row in its failure output, because
 * the assertions are shared by all rows. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "tools/test262/expected_failures.h"
#include "tools/test262/front_matter.h"

namespace tools::test262 {
namespace {

using Strings = std::vector<std::string>;

// The key forms test262 writes: flow lists (also over two lines), block lists, comments,
// quoted items, multi-line descriptions whose lines look like keys, and negative blocks.
TEST(Test262FrontMatter, reads_lists_flags_and_negative_blocks_in_every_form)
{
    // An empty `phase` means that no negative block may be reported; `type` is compared only when
    // a phase is expected, so the other rows leave it as "".
    struct Case {
        char const* name;
        char const* source;
        Strings includes;
        Strings flags;
        Strings features;
        std::optional<NegativePhase> phase;
        char const* type;
    };
    // Several rows put one form beside another that could be confused with it. In the "CR lines"
    // row a lone carriage return has to end a line: otherwise the `info` text would run on and
    // swallow the `includes` and `flags` keys after it. In the description row the indented
    // `flags:` and `negative:` lines belong to the text, so every list stays empty.
    Case const cases[] = {
        { "no metadata", "var x = 1;", {}, {}, {}, std::nullopt, "" },
        { "flow lists", "/*---\nincludes: [compareArray.js, propertyHelper.js]\nflags: [onlyStrict]\n---*/\n",
            { "compareArray.js", "propertyHelper.js" }, { "onlyStrict" }, {}, std::nullopt, "" },
        { "block lists with comments",
            "// c\n/*---\nfeatures:\n  - Symbol.iterator # why\n  - 'generators'\nflags: [async]  # run async\n---*/",
            {}, { "async" }, { "Symbol.iterator", "generators" }, std::nullopt, "" },
        { "flow list over two lines", "/*---\nfeatures: [a,\n  b, c]\nflags: [raw]\n---*/", {}, { "raw" },
            { "a", "b", "c" }, std::nullopt, "" },
        { "description lines are not keys",
            "/*---\ndescription: |\n  flags: [module]\n  negative:\n    phase: parse\ninfo: >\n  includes: "
            "[x.js]\n---*/",
            {}, {}, {}, std::nullopt, "" },
        { "parse negative", "/*---\nnegative:\n  phase: parse\n  type: SyntaxError\nflags: [module]\n---*/", {},
            { "module" }, {}, NegativePhase::Parse, "SyntaxError" },
        { "runtime negative, type first", "/*---\nnegative:\n  type: Test262Error\n  phase: runtime\n---*/", {}, {}, {},
            NegativePhase::Runtime, "Test262Error" },
        { "resolution negative", "/*---\nnegative:\n  phase: resolution\n  type: ReferenceError\n---*/", {}, {}, {},
            NegativePhase::Resolution, "ReferenceError" },
        { "CRLF lines", "/*---\r\nflags: [noStrict]\r\nincludes:\r\n  - a.js\r\n---*/", { "a.js" }, { "noStrict" }, {},
            std::nullopt, "" },
        { "CR lines", "/*---\rinfo: |\r  x\rincludes: [a.js]\rflags: [raw]\r---*/", { "a.js" }, { "raw" }, {},
            std::nullopt, "" },
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        auto read = read_front_matter(test.source);
        // The error is dereferenced only when the assertion fails, which is when it holds a value.
        ASSERT_FALSE(read.error.has_value()) << *read.error;
        EXPECT_EQ(read.front_matter.includes, test.includes);
        EXPECT_EQ(read.front_matter.flags, test.flags);
        EXPECT_EQ(read.front_matter.features, test.features);
        // An assertion that stops the test, since the lines below dereference `negative` once a
        // phase is expected.
        ASSERT_EQ(read.front_matter.negative.has_value(), test.phase.has_value());
        if (test.phase.has_value()) {
            EXPECT_EQ(read.front_matter.negative->phase, *test.phase);
            EXPECT_EQ(read.front_matter.negative->type, test.type);
        }
    }
}

TEST(Test262FrontMatter, refuses_an_open_block_and_an_incomplete_negative)
{
    // One defect per source, in this order: no closing marker, no phase, a phase that is not
    // known, no type.
    char const* const sources[] = {
        "/*---\nflags: [raw]\n",
        "/*---\nnegative:\n  type: SyntaxError\n---*/",
        "/*---\nnegative:\n  phase: sometime\n  type: SyntaxError\n---*/",
        "/*---\nnegative:\n  phase: parse\n---*/",
    };
    for (char const* source : sources) {
        SCOPED_TRACE(source);
        // Only the presence of an error is checked, so its wording can change without touching
        // this test.
        EXPECT_TRUE(read_front_matter(source).error.has_value());
    }
}

TEST(Test262FrontMatter, flags_choose_the_variants)
{
    struct Case {
        Strings flags;
        std::vector<Variant> variants;
    };
    // The rows fix the precedence: `raw` wins over `noStrict`, `module` decides wherever it stands
    // in the list, and flags such as `async` that say nothing of strictness leave the default
    // pair. The comparison includes order, so Sloppy has to come before Strict.
    Case const cases[] = {
        { {}, { Variant::Sloppy, Variant::Strict } },
        { { "onlyStrict" }, { Variant::Strict } },
        { { "noStrict" }, { Variant::Sloppy } },
        { { "raw" }, { Variant::Raw } },
        { { "raw", "noStrict" }, { Variant::Raw } },
        { { "module" }, { Variant::Module } },
        { { "async", "module" }, { Variant::Module } },
        { { "async" }, { Variant::Sloppy, Variant::Strict } },
        { { "CanBlockIsFalse" }, { Variant::Sloppy, Variant::Strict } },
    };
    for (Case const& test : cases) {
        FrontMatter front_matter;
        front_matter.flags = test.flags;
        EXPECT_EQ(variants_of(front_matter), test.variants) << ::testing::PrintToString(test.flags);
    }
}

TEST(Test262ExpectedFailures, entries_match_by_glob_or_feature_and_need_a_reason)
{
    auto list = read_expected_failures("# comment\n\n"
                                       "language/arguments-object/mapped/*  arguments objects are never mapped\n"
                                       "feature:IsHTMLDDA   the shell has no document.all stand-in\n"
                                       "built-ins/Proxy/revocable/x.js Proxy.revocable throws\n"
                                       "lonely-pattern\n");
    // The sizes are asserted first because `errors[0]` is read below.
    ASSERT_EQ(list.entries.size(), 3u);
    ASSERT_EQ(list.errors.size(), 1u);
    EXPECT_EQ(list.errors[0], "line 6: an entry without a reason");
    FrontMatter plain;
    FrontMatter with_feature;
    with_feature.features = { "IsHTMLDDA" };
    struct Case {
        char const* path;
        FrontMatter const* front_matter;
        char const* reason;
    };
    // A null reason means that no entry may match. The `deep/a.js` row needs `*` to match across a
    // slash, and the annexB row fits no path pattern, so it can be found only through its feature.
    Case const cases[] = {
        { "language/arguments-object/mapped/deep/a.js", &plain, "arguments objects are never mapped" },
        { "language/arguments-object/unmapped/a.js", &plain, nullptr },
        { "annexB/a.js", &with_feature, "the shell has no document.all stand-in" },
        { "built-ins/Proxy/revocable/x.js", &plain, "Proxy.revocable throws" },
        { "built-ins/Proxy/revocable/y.js", &plain, nullptr },
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.path);
        auto const* found = list.find(test.path, *test.front_matter);
        // Compares found with expected before the pointer is used; a row with a null reason ends
        // here.
        ASSERT_EQ(found != nullptr, test.reason != nullptr);
        if (found != nullptr) {
            EXPECT_EQ(found->reason, test.reason);
        }
    }
}

}
}
