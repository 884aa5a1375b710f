// Scans arbitrary bytes for their nesting and checks that the scan agrees with itself: a
// scan with a lower limit stops exactly when the full scan's deepest count passes it, and
// the same bytes at another address give the same count. The input buffer is exactly the
// text, so a wide read past its end is an address-sanitizer fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_nesting.h"

namespace {

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace ozmin::vm;
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    // No limit in reach: the deepest count of the whole text.
    auto const full = scan_source_nesting(text, UINT32_MAX - 2);
    require(!full.too_deep && full.max_depth >= 1);
    auto const at_limit = scan_source_nesting(text, full.max_depth);
    require(!at_limit.too_deep && at_limit.max_depth == full.max_depth);
    if (full.max_depth > 1) {
        auto const below = scan_source_nesting(text, full.max_depth - 1);
        require(below.too_deep && below.max_depth == full.max_depth);
        auto const low = scan_source_nesting(text, full.max_depth / 2);
        require(low.too_deep && low.max_depth > full.max_depth / 2 && low.max_depth <= full.max_depth);
    }
    // The same bytes one address later.
    std::string const moved = " " + std::string(text);
    require(scan_source_nesting(std::string_view(moved).substr(1), UINT32_MAX - 2).max_depth == full.max_depth);
    return 0;
}
