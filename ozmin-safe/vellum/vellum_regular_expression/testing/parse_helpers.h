#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ozmin-safe/vellum/vellum_regular_expression/pattern_parser.h"

namespace vellum::regular_expression::testing {

// The dump of the tree, or "error: <message> @<start>..<end>" with the first label.
inline std::string outcome(std::string_view pattern, std::optional<std::string_view> flags = std::nullopt,
    std::uint32_t pattern_offset = 0, std::uint32_t flags_offset = 0)
{
    auto result = parse_regexp_pattern(PatternParseInput { pattern, flags, pattern_offset, flags_offset });
    if (result) {
        return dump_pattern(*result);
    }
    auto const& diagnostic = result.error();
    std::string text = "error: " + diagnostic.message;
    if (diagnostic.labels && !diagnostic.labels->empty()) {
        auto const& label = diagnostic.labels->front();
        text += " @" + std::to_string(label.offset) + ".." + std::to_string(label.offset + label.length);
    }
    return text;
}

// Just whether the pattern is accepted.
inline bool accepted(std::string_view pattern, std::string_view flags)
{
    return parse_regexp_pattern(PatternParseInput { pattern, flags, 0, 0 }).has_value();
}

// One row of a pattern table: the pattern, its flags and the expected `outcome`.
struct OutcomeCase {
    std::string_view pattern;
    std::string_view flags;
    std::string_view expected;
};

// Checks every row, naming the failing one by its literal form.
inline void expect_outcomes(std::initializer_list<OutcomeCase> cases)
{
    for (auto const& c : cases) {
        std::string literal = "/";
        literal.append(c.pattern).append("/").append(c.flags);
        SCOPED_TRACE(literal);
        EXPECT_EQ(outcome(c.pattern, c.flags), c.expected);
    }
}

}
