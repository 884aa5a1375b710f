#pragma once

#include <cstdint>

#include "ozmin-safe/vellum/vellum_ast/ast.h"

namespace vellum::semantic {

// How many nodes, scopes, symbols and references the semantic builder will record for a
// program, counted before the walk so that every table is reserved once.
struct Stats {
    std::uint32_t nodes { 0 };
    std::uint32_t scopes { 0 };
    std::uint32_t symbols { 0 };
    std::uint32_t references { 0 };

    // Walks `program` read-only. `has_hashbang` adds the hashbang line's node. Stops the
    // process when a counter would pass 4294967295.
    static Stats count(ast::Node const& program, bool has_hashbang);

    bool operator==(Stats const&) const = default;
};

// `Stats::count` taken item by item, as the parser finishes each item of the program's body
// (`ParseOptions::on_top_level_item` with `add_item_of`): each item's subtree is counted while
// it is still in the cache instead of in a walk over the whole tree before the analysis. The
// counts of the items add up to the program's.
class StatsCounter {
public:
    void add_item(ast::Node const& item);
    static void add_item_of(void* counter, ast::Node const& item)
    {
        static_cast<StatsCounter*>(counter)->add_item(item);
    }
    // The program's counts, as `Stats::count` gives them for the program of the items added.
    Stats result(bool has_hashbang) const;

private:
    // The program and its scope.
    std::uint64_t m_nodes { 1 };
    std::uint64_t m_scopes { 1 };
    std::uint64_t m_symbols { 0 };
    std::uint64_t m_references { 0 };
};

}
