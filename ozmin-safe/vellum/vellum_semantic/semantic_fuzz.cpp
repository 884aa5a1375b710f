// Parses arbitrary bytes as a script and as a module and runs the semantic analysis on every
// parse that succeeds, checking its tables against the statistics
// (`testing/semantic_checks.h`). An input that starts with the chain-recipe marker is a
// recipe for long chains and deep nests instead (`vellum_parser/testing/chain_source.h`),
// most of them short; `vellum_semantic_plain_fuzz` is the twin without recipes. The parser's
// dictionary serves here too.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "ozmin-safe/vellum/vellum_parser/testing/chain_source.h"
#include "ozmin-safe/vellum/vellum_semantic/testing/semantic_checks.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::span<std::uint8_t const> const input(data, size);
    vellum::testing::check_semantic(
        vellum::testing::chain_source(input, vellum::testing::chain_source_limit_for(input)));
    return 0;
}
