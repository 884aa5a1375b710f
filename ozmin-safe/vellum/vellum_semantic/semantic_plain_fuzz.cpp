// The twin of `vellum_semantic_fuzz` without chain recipes: every input is the source itself,
// parsed as a script and as a module and analysed where it parses, its tables checked
// against the statistics (`testing/semantic_checks.h`). Without the recipes' long sources it
// runs thousands of inputs a second.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ozmin-safe/vellum/vellum_semantic/testing/semantic_checks.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    vellum::testing::check_semantic({ reinterpret_cast<char const*>(data), size });
    return 0;
}
