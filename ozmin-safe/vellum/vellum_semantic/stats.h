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

}
