// Parses arbitrary bytes as a script and as a module and runs the semantic analysis on every
// parse that succeeds; checks that the tables hold what the statistics counted
// (symbols: at most that many) and that every scope's listed bindings are the ones its
// lookups find.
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
        // Every binding a scope lists is the one a lookup in that scope finds.
        for (std::uint32_t i = 0; i < result.scoping.scope_count(); ++i) {
            auto const scope = vellum::semantic::ScopeId::from_u32(i);
            std::uint32_t listed = 0;
            for (auto const& [name, symbol] : result.scoping.bindings(scope)) {
                BASE_CHECK(result.scoping.get_binding(scope, name) == symbol);
                ++listed;
            }
            BASE_CHECK(listed == result.scoping.bindings(scope).size());
        }
    }
    return 0;
}
