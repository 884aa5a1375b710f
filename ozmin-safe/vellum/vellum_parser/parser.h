#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "ozmin-safe/vellum/vellum_allocator/node_arena.h"
#include "ozmin-safe/vellum/vellum_allocator/string_arena.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"
#include "ozmin-safe/vellum/vellum_ast/module_record.h"
#include "ozmin-safe/vellum/vellum_parser/diagnostic.h"
#include "ozmin-safe/vellum/vellum_parser/lexer/lexer.h"
#include "ozmin-safe/vellum/vellum_parser/nesting.h"

namespace vellum {

enum class SourceType : std::uint8_t { Script, Module };

struct ParseOptions {
    // When set, the pattern and flags of each regular-expression literal are checked here and a
    // refused one is a parser diagnostic. Off in this system: the parse only delimits the literal
    // and the semantic analysis checks it.
    bool parse_regexp_patterns { false };
    // When set, `return` is accepted outside functions.
    bool allow_return_at_top_level { false };
    // When set, a parenthesized expression is a ParenthesizedExpression node of its own.
    bool keep_parenthesized_expressions { true };
    // When set, called with each item of the program's body (a directive or a statement), in
    // order, as soon as the parser has finished it, while its nodes are still in the cache,
    // until the first error. The item is the program's own; nothing the parser does later
    // changes its subtree.
    struct ItemCallback {
        void (*call)(void* data, ast::Node const& item) { nullptr };
        void* data { nullptr };
    };
    ItemCallback on_top_level_item {};
};

struct ParseResult {
    // Owns every node of `program`; texts borrow from the source and the string arena.
    NodeArena nodes;
    ast::Node* program { nullptr };
    std::optional<ast::NameSpan> hashbang;
    std::vector<lexer::Comment> comments;
    ast::ModuleRecord module_record;
    // Lexer errors, then parser errors, then module-record errors, in the order found.
    std::vector<Diagnostic> diagnostics;
    std::vector<Span> irregular_whitespaces;
    // The parse ended through a fatal error, an overlong source or an interrupt.
    bool aborted { false };
    // The interrupt callback stopped the parse.
    bool interrupted { false };
    bool flow_pragma_found { false };
    // `await` was read as a name outside async functions and module code (`var await; await;`).
    bool await_identifier_seen { false };
};

// Parses one script or module. Never fails as a call: every problem is a diagnostic in the
// result. `source` and `arena` must outlive the result. `interrupt` is polled at most once per
// 4096 tokens and whenever the cursor has moved 64 KiB past the last poll; once it answers
// true the result is the interrupted one ("Parsing interrupted").
ParseResult parse(std::string_view source, StringArena& arena, ParseOptions options, SourceType source_type,
    std::optional<lexer::InterruptCallback> interrupt = std::nullopt);

}
