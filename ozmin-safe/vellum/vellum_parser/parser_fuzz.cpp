// Any byte string parses to a result without crashing, as a script and as a module, and every
// span the result reports lies inside the source. An input that starts with the chain-recipe
// marker is a recipe for long chains and deep nests instead (`testing/chain_source.h`);
// `fuzz/dict/vellum_parser_fuzz.dict` holds the grammar's tokens for the mutator.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ozmin-safe/vellum/vellum_ast/ast_dump.h"
#include "ozmin-safe/vellum/vellum_parser/parser.h"
#include "ozmin-safe/vellum/vellum_parser/testing/chain_source.h"

namespace {

void check_span(vellum::Span span, std::size_t size)
{
    if (span.end < span.start || span.end > size) {
        std::abort();
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto const text = vellum::testing::chain_source({ data, size });
    std::string_view const source(text);
    for (auto type : { vellum::SourceType::Script, vellum::SourceType::Module }) {
        vellum::StringArena arena;
        auto result = vellum::parse(source, arena, {}, type);
        // The dump indents by depth, so its size grows with the square of a chain's length:
        // only byte-mutated inputs, which stay short, are dumped.
        if (size == 0 || data[0] != vellum::testing::chain_recipe_marker) {
            auto dump = vellum::ast::dump_tree(result.program);
            (void)dump;
        }
        for (auto const& diagnostic : result.diagnostics) {
            for (auto const& label : diagnostic.labels) {
                check_span(label.span, source.size());
            }
        }
        std::uint32_t previous_start = 0;
        for (auto const& comment : result.comments) {
            check_span(comment.span, source.size());
            // One record per comment, in source order.
            if (&comment != &result.comments.front() && comment.span.start <= previous_start) {
                std::abort();
            }
            previous_start = comment.span.start;
        }
    }
    return 0;
}
