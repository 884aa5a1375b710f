/*
 * Holds the quick literal check to the answers of the full parse, and pins down which patterns the
 * scan accepts by itself. A table covers single shapes and flags, and a second test covers the
 * nesting limit. Both pass each literal to one helper that compares the two answers field by
 * field.
 */
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ozmin-safe/vellum/vellum_regular_expression/detail/plain_pattern_scan.h"
#include "ozmin-safe/vellum/vellum_regular_expression/pattern_parser.h"

namespace vellum::regular_expression {
namespace {

struct LiteralCase {
    std::string_view literal;
    bool plain; // Taken by the scan alone.
};

// The check answers exactly what the full parse of the literal answers, message and labels.
void expect_same_as_full_parse(std::string_view literal)
{
    // Not zero, so that a check which lost the offset on its way to the parse would show up as
    // different labels.
    constexpr std::uint32_t offset = 40;
    auto const full = parse_regexp_literal(literal, offset);
    auto const checked = check_regexp_literal(literal, offset);
    // The two results are opposite in sense: the parse holds a value on success, the check on
    // failure. The assertion leaves the helper on a mismatch, so `full.error()` below is read only
    // when there is an error.
    ASSERT_EQ(full.has_value(), !checked.has_value());
    if (checked) {
        EXPECT_EQ(checked->message, full.error().message);
        EXPECT_EQ(checked->labels, full.error().labels);
        EXPECT_EQ(checked->help, full.error().help);
    }
}

TEST(LiteralCheck, the_scan_takes_plain_patterns_and_agrees_with_the_full_parse)
{
    // A false row need not be an invalid literal: `/a{2}/` and `/(?<n>a)/` are valid and merely
    // need the full parse.
    LiteralCase const cases[] = {
        { "/abc/", true },
        { "/[<>&]/g", true },
        { "/^\\d+$/u", true },
        { "/\\s+/g", true },
        { "/^[a-z0-9_-]+$/i", true },
        { "/[.*+?^${}()|[\\]\\\\]/g", true },
        { "/a*?b+?c??|(?:x|y)*(z)+/dgimsuy", true },
        { "/[--a][a-z-0-9][^]/u", true },
        { "/[\\b\\-\\/\\n][\\d\\w]\\/\\.\\f\\t\\v\\r/", true },
        { "/^$|\\b\\B/", true },
        { "/(?:)*/", true },
        { "/[/]/", true },
        // Left to the full parse: errors and shapes the scan does not take.
        { "/a**/", false },
        { "/*a/", false },
        { "/^*/", false },
        { "/\\b+/", false },
        { "/(a/", false },
        { "/a)/", false },
        { "/[z-a]/", false },
        { "/[\\d-z]/", false },
        { "/[\\d-z]/u", false },
        { "/[a-\\w]/", false },
        { "/[abc/", false },
        { "/a{2}/", false },
        { "/a{/", false },
        { "/]/", false },
        { "/]/u", false },
        { "/\\1(a)/", false },
        { "/\\k<a>/", false },
        { "/\\c/", false },
        { "/\\z/", false },
        { "/\\z/u", false },
        { "/\\-/u", false },
        { "/(?=a)*/", false },
        { "/(?<n>a)/", false },
        { "/[\\B]/u", false },
        { "/é/", false },
        { "/a/gg", false },
        { "/a/x", false },
        { "/a/uv", false },
        { "/[a]/v", false },
        { "/a\\/", false },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(std::string(row.literal));
        auto const body = row.literal.substr(1, row.literal.rfind('/') - 1);
        // Stands in for the flag loop of the check, and knows only the flags refused in this
        // table: "v", "x" and "gg". A new row with another bad set, such as "ii", needs this
        // condition extended. The search starts at the last slash, so an "x" in the body does not
        // count.
        bool const flags_plain = row.literal.find_first_of("vx", row.literal.rfind('/')) == std::string_view::npos
            && row.literal.substr(row.literal.rfind('/')) != "/gg";
        EXPECT_EQ(flags_plain && detail::plain_pattern_accepted(body), row.plain);
        expect_same_as_full_parse(row.literal);
    }
}

TEST(LiteralCheck, deep_nesting_is_left_to_the_full_parse)
{
    // 64 is the deepest nesting the scan accepts and 65 the first it refuses; 300 is also past the
    // 256 levels named in the help text for deep nesting.
    for (std::size_t depth : { 64, 65, 300 }) {
        SCOPED_TRACE(depth);
        std::string const pattern = std::string(depth, '(') + std::string(depth, ')');
        EXPECT_EQ(detail::plain_pattern_accepted(pattern), depth <= 64);
        expect_same_as_full_parse("/" + pattern + "/");
    }
}

}
}
