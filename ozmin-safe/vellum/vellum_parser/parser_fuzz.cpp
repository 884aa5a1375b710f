// Any byte string parses to a result without crashing, as a script and as a module, and every
// span the result reports lies inside the source (`testing/parse_checks.h`). An input that
// starts with the chain-recipe marker is a recipe for long chains and deep nests instead
// (`testing/chain_source.h`), most of them short; `vellum_parser_plain_fuzz` is the twin
// without recipes. `fuzz/dict/vellum_parser_fuzz.dict` holds the grammar's tokens for the mutator.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "ozmin-safe/vellum/vellum_parser/testing/chain_source.h"
#include "ozmin-safe/vellum/vellum_parser/testing/parse_checks.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::span<std::uint8_t const> const input(data, size);
    auto const text = vellum::testing::chain_source(input, vellum::testing::chain_source_limit_for(input));
    vellum::testing::check_parse(text, size == 0 || data[0] != vellum::testing::chain_recipe_marker);
    return 0;
}
