#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "base/check.h"
#include "ozmin-safe/vellum/vellum_parser/messages.h"
#include "ozmin-safe/vellum/vellum_parser/parser.h"
#include "ozmin-safe/vellum/vellum_semantic/semantic.h"

// What the semantic analysis's fuzz targets check of one source. Tests and fuzz targets only.
namespace vellum::testing {

// Parses `source` as a script and as a module and runs the semantic analysis on every parse
// that succeeds; checks that the statistics counted item by item during the parse are those of
// the whole tree, that the tables hold what they counted (symbols: at most that many) and that
// every scope's listed bindings are the ones its lookups find.
inline void check_semantic(std::string_view source)
{
    for (auto const type : { SourceType::Script, SourceType::Module }) {
        StringArena arena;
        semantic::StatsCounter counter;
        ParseOptions options;
        options.on_top_level_item = { &semantic::StatsCounter::add_item_of, &counter };
        auto parsed = parse(source, arena, options, type);
        if (!parsed.diagnostics.empty()) {
            continue;
        }
        auto const stats = semantic::Stats::count(*parsed.program, parsed.hashbang.has_value());
        auto const result = semantic::semantic_build(parsed, source);
        // Stopped at the stack check: the tables are partial.
        if (std::any_of(result.errors.begin(), result.errors.end(),
                [](auto const& error) { return error.message == messages::nesting_too_deep; })) {
            continue;
        }
        // Counted item by item during the parse: the same counts.
        BASE_CHECK(counter.result(parsed.hashbang.has_value()) == stats);
        BASE_CHECK(result.nodes.size() == stats.nodes);
        BASE_CHECK(result.scoping.scope_count() == stats.scopes);
        // A redeclaration reuses the first declaration's symbol: the count is a ceiling.
        BASE_CHECK(result.scoping.symbol_count() <= stats.symbols);
        BASE_CHECK(result.scoping.reference_count() == stats.references);
        for (std::uint32_t i = 0; i < result.scoping.scope_count(); ++i) {
            auto const scope = semantic::ScopeId::from_u32(i);
            std::uint32_t listed = 0;
            for (auto const& [name, symbol] : result.scoping.bindings(scope)) {
                BASE_CHECK(result.scoping.get_binding(scope, name) == symbol);
                ++listed;
            }
            BASE_CHECK(listed == result.scoping.bindings(scope).size());
        }
    }
}

}
