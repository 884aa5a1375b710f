#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ozmin-safe/vellum/vellum_regular_expression/pattern_parser.h"

// Input: flags text, a NUL byte, then the pattern text (no NUL: pattern only, no flags).
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);
    vellum::regular_expression::PatternParseInput parse_input;
    auto split = input.find('\0');
    if (split == std::string_view::npos) {
        parse_input.pattern = input;
    } else {
        parse_input.flags = input.substr(0, split);
        parse_input.pattern = input.substr(split + 1);
    }
    auto result = vellum::regular_expression::parse_regexp_pattern(parse_input);
    if (result) {
        (void)vellum::regular_expression::dump_pattern(*result);
    }
    return 0;
}
