#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "brindle/tamsin/parse_html.h"
#include "brindle/tamsin/tree_dump.h"

namespace {

bool same_errors(brindle::tamsin::ErrorList const& a, brindle::tamsin::ErrorList const& b)
{
    if (a.entries.size() != b.entries.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        auto const& x = a.entries[i];
        auto const& y = b.entries[i];
        if (x.kind != y.kind || x.source_offset != y.source_offset || !(x.position == y.position)) {
            return false;
        }
    }
    return true;
}

}

// Any bytes parse to a complete tree (the dump walks every node and span), and the
// bulk steps of the tokenizer give exactly what single steps give.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);
    auto fast = brindle::tamsin::parse_html(input);
    auto slow = brindle::tamsin::parse_html_in_single_steps_for_testing(input);
    auto fast_dump = brindle::tamsin::dump_tree(fast, input);
    auto slow_dump = brindle::tamsin::dump_tree(slow, input);
    if (fast_dump != slow_dump || fast.counters.values != slow.counters.values || !same_errors(fast.errors, slow.errors)
        || fast.nodes.size() != slow.nodes.size() || fast.stopped_early != slow.stopped_early) {
        std::fprintf(stderr, "bulk steps and single steps disagree\n");
        std::abort();
    }
    return 0;
}
