// Parses arbitrary bytes as a script and as a module and runs the semantic analysis on every
// parse that succeeds; checks that the tables hold what the statistics counted
// (symbols: at most that many) and that every scope's listed bindings are the ones its
// lookups find. An input that starts with the chain-recipe marker is a recipe for long chains
// and deep nests instead (`vellum_parser/testing/chain_source.h`); the parser's dictionary
// serves here too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/check.h"
#include "ozmin-safe/vellum/vellum_parser/messages.h"
#include "ozmin-safe/vellum/vellum_parser/parser.h"
#include "ozmin-safe/vellum/vellum_parser/testing/chain_source.h"
#include "ozmin-safe/vellum/vellum_semantic/semantic.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto const text = vellum::testing::chain_source({ data, size });
    std::string_view const source(text);
    for (auto const type : { vellum::SourceType::Script, vellum::SourceType::Module }) {
        vellum::StringArena arena;
        auto parsed = vellum::parse(source, arena, {}, type);
        if (!parsed.diagnostics.empty()) {
            continue;
        }
        auto const stats = vellum::semantic::Stats::count(*parsed.program, parsed.hashbang.has_value());
        auto const result = vellum::semantic::semantic_build(parsed, source);
        // Stopped at the stack check: the tables are partial.
        if (std::any_of(result.errors.begin(), result.errors.end(),
                [](auto const& error) { return error.message == vellum::messages::nesting_too_deep; })) {
            continue;
        }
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
