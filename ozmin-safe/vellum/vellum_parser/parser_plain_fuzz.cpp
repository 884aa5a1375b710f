// The twin of `vellum_parser_fuzz` without chain recipes: every input is the source itself,
// parsed as a script and as a module, dumped, and its spans checked
// (`testing/parse_checks.h`). Without the recipes' long sources it runs thousands of inputs
// a second, so the mutator spends its time on the grammar.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ozmin-safe/vellum/vellum_parser/testing/parse_checks.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    vellum::testing::check_parse({ reinterpret_cast<char const*>(data), size }, true);
    return 0;
}
