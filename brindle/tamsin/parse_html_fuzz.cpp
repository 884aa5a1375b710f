#include <cstddef>
#include <cstdint>
#include <string_view>

#include "brindle/tamsin/parse_html.h"
#include "brindle/tamsin/tree_dump.h"

// Any bytes parse to a complete tree; the dump walks every node and span.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);
    auto output = brindle::tamsin::parse_html(input);
    auto dump = brindle::tamsin::dump_tree(output, input);
    (void)dump;
    return 0;
}
