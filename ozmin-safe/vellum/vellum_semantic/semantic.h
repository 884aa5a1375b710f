#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ozmin-safe/vellum/vellum_ast/ast.h"
#include "ozmin-safe/vellum/vellum_parser/diagnostic.h"
#include "ozmin-safe/vellum/vellum_parser/lexer/lexer.h"
#include "ozmin-safe/vellum/vellum_parser/parser.h"
#include "ozmin-safe/vellum/vellum_semantic/class_table.h"
#include "ozmin-safe/vellum/vellum_semantic/node_table.h"
#include "ozmin-safe/vellum/vellum_semantic/scoping.h"
#include "ozmin-safe/vellum/vellum_semantic/stats.h"

namespace vellum::semantic {

struct SemanticOptions {
    // Early errors are checked (the engine always sets it).
    bool check_syntax_error { true };
    // Extra fraction of the counted scopes, symbols and references to reserve.
    double spare_capacity { 0.0 };
    // Counts to reserve instead of running the statistics pre-pass.
    std::optional<Stats> preset_stats;
    // Polled every 4096 nodes; true stops the build.
    std::optional<lexer::InterruptCallback> interrupt;
    // The program's own code is strict whatever its directives say: eval code whose caller is
    // strict code (ECMA-262 PerformEval).
    bool strict_program { false };
    // Private names the code may use outside its own class bodies: those of the class bodies
    // around a direct eval (ECMA-262 PerformEval, AllPrivateIdentifiersValid), without their "#" as the
    // syntax tree writes a private identifier. The caller keeps the texts alive for the build.
    std::span<std::string const> outer_private_names {};
};

// What one build records. The tables refer to the syntax tree, which must outlive them; the
// tree's `node_id` cells hold the nodes' ids.
struct SemanticBuildResult {
    NodeTable nodes;
    Scoping scoping;
    ClassTable classes;
    // Labelled statements whose label no break or continue names.
    std::vector<NodeId> unreferenced_labels;
    // Function symbols the parser marked free of side effects.
    std::vector<SymbolId> no_side_effects_symbols;
    // The early errors, in the order the walk met them.
    std::vector<Diagnostic> errors;
    // The interrupt callback stopped the build; the result is partial and must be discarded.
    bool interrupted { false };
};

// Builds the node table and the scoping tables of a parsed program and checks its early
// errors (regular-expression literals included). `program` is the root of a parse that
// ended without errors; `source` is its text; `is_module` its source type.
SemanticBuildResult semantic_build(
    ast::Node& program, std::string_view source, bool has_hashbang, SemanticOptions options = {});

// The same for a parse result.
SemanticBuildResult semantic_build(ParseResult& parse, std::string_view source, SemanticOptions options = {});

}
