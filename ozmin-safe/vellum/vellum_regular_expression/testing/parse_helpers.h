#pragma once

#include <optional>
#include <string>
#include <string_view>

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

}
