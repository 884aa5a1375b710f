// Parses arbitrary bytes as a script and as a module and runs the semantic analysis on every
// parse that succeeds; checks that the tables hold what the statistics counted
// (symbols: at most that many).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/check.h"
#include "ozmin-safe/vellum/vellum_parser/parser.h"
#include "ozmin-safe/vellum/vellum_semantic/semantic.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const source(reinterpret_cast<char const*>(data), size);
    for (auto const type : { vellum::SourceType::Script, vellum::SourceType::Module }) {
        vellum::StringArena arena;
        auto parsed = vellum::parse(source, arena, {}, type);
        if (!parsed.diagnostics.empty()) {
            continue;
        }
        auto const stats = vellum::semantic::Stats::count(*parsed.program, parsed.hashbang.has_value());
        auto const result = vellum::semantic::semantic_build(parsed, source);
        BASE_CHECK(result.nodes.size() == stats.nodes);
        BASE_CHECK(result.scoping.scope_count() == stats.scopes);
        // A redeclaration reuses the first declaration's symbol: the count is a ceiling.
        BASE_CHECK(result.scoping.symbol_count() <= stats.symbols);
        BASE_CHECK(result.scoping.reference_count() == stats.references);
    }
    return 0;
}
