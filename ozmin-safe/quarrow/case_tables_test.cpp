/*
 * Checks the case tables and the code point sets against hand-written expectations. Both canonical
 * forms are checked per input, closures as exact lists, and set operations mostly by their
 * normalized ranges, so a result that holds the right code points in split or unordered ranges
 * would fail as well.
 */
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/quarrow/case_tables.h"
#include "ozmin-safe/quarrow/code_point_set.h"

namespace quarrow {
namespace {

// Cuts the fixed-size member array down to its count, so unused slots don't enter the comparison.
// The order stays that of the table, and the vector comparison is sensitive to it.
std::vector<char32_t> closure_of(char32_t c, CaseMode mode)
{
    auto closure = case_fold_closure(c, mode);
    return std::vector<char32_t>(closure.members.begin(), closure.members.begin() + closure.count);
}

TEST(QuarrowCaseTables, canonical_forms_follow_ecma262_canonicalize)
{
    struct Case {
        char32_t input;
        char32_t folded;
        char32_t legacy;
    };
    // The rows where the two results differ tell the modes apart: 0xB5 folds to 0x3BC but
    // uppercases to 0x39C, and 0x212A folds to 'k' while the legacy mapping, which may not turn a
    // non-ASCII unit into ASCII, leaves it alone.
    Case const cases[] = {
        { 'A', 'a', 'A' },
        { 'a', 'a', 'A' },
        { 0x212A, 'k', 0x212A },
        { 0x017F, 's', 0x017F },
        { 0x00DF, 0x00DF, 0x00DF },
        { 0x1E9E, 0x00DF, 0x1E9E },
        { 0x00B5, 0x03BC, 0x039C },
        { 0x00FF, 0x00FF, 0x0178 },
        { 0x0131, 0x0131, 0x0131 },
        { 0x1F80, 0x1F80, 0x1F80 },
        { 0x1E900, 0x1E922, 0x1E900 },
        { '5', '5', '5' },
        { 0x10FFFF, 0x10FFFF, 0x10FFFF },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::uint32_t(c.input));
        EXPECT_EQ(simple_case_fold(c.input), c.folded);
        EXPECT_EQ(legacy_canonicalize(c.input), c.legacy);
    }
    EXPECT_EQ(detail::case_tables_unicode_version(), "17.0.0");
}

TEST(QuarrowCaseTables, closures_hold_every_code_point_of_the_same_canonical_form)
{
    struct Case {
        char32_t input;
        CaseMode mode;
        std::vector<char32_t> expected;
    };
    // 0x212A joins 'k' only in Unicode mode, since its legacy canonical form is itself.
    Case const cases[] = {
        { 'k', CaseMode::Unicode, { 0x4B, 0x6B, 0x212A } },
        { 's', CaseMode::Unicode, { 0x53, 0x73, 0x17F } },
        { 0x3B8, CaseMode::Unicode, { 0x398, 0x3B8, 0x3D1, 0x3F4 } },
        { 'k', CaseMode::Legacy, { 0x4B, 0x6B } },
        { 'i', CaseMode::Legacy, { 0x49, 0x69 } },
        { '7', CaseMode::Unicode, { '7' } },
        { '7', CaseMode::Legacy, { '7' } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::uint32_t(c.input));
        EXPECT_EQ(closure_of(c.input, c.mode), c.expected);
    }
}

TEST(QuarrowCodePointSet, builds_merges_and_complements_ranges)
{
    CodePointSet set;
    // Added out of order with a gap at 'c'; filling it must join all three into one range.
    set.add_range('d', 'f');
    set.add_range('a', 'b');
    set.add('c');
    EXPECT_EQ(set.ranges(), (std::vector<CodePointRange> { { 'a', 'f' } }));
    set.add_range('x', 'z');
    EXPECT_EQ(set.complement().ranges(),
        (std::vector<CodePointRange> { { 0, 'a' - 1 }, { 'g', 'w' }, { '{', max_code_point } }));
    EXPECT_EQ(CodePointSet().complement().ranges(), (std::vector<CodePointRange> { { 0, max_code_point } }));
    EXPECT_EQ(set.intersection(CodePointSet({ { 'e', 'y' } })).ranges(),
        (std::vector<CodePointRange> { { 'e', 'f' }, { 'x', 'y' } }));
    EXPECT_EQ(set.difference(CodePointSet({ { 'b', 'y' } })).ranges(),
        (std::vector<CodePointRange> { { 'a', 'a' }, { 'z', 'z' } }));
    EXPECT_EQ(class_escape_set(ClassEscapeKind::Digit, false).complement().ranges(),
        (std::vector<CodePointRange> { { 0, 0x2F }, { 0x3A, max_code_point } }));
    EXPECT_TRUE(class_escape_set(ClassEscapeKind::Word, true).contains(0x212A));
    EXPECT_FALSE(class_escape_set(ClassEscapeKind::Word, false).contains(0x212A));
    EXPECT_EQ(class_escape_set(ClassEscapeKind::Space, false).ranges().front(), (CodePointRange { 9, 13 }));
}

}
}
