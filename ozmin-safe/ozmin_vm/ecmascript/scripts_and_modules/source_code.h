#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ozmin-safe/vellum/vellum_allocator/string_arena.h"
#include "ozmin-safe/vellum/vellum_parser/diagnostic.h"
#include "ozmin-safe/vellum/vellum_parser/lexer/lexer.h"
#include "ozmin-safe/vellum/vellum_parser/parser.h"
#include "ozmin-safe/vellum/vellum_semantic/semantic.h"

// The parse wrapper: every source text the engine compiles (a script, a module, eval code,
// the text of a dynamic function) is pre-scanned for its nesting, parsed with the right goal
// and analysed here, before any bytecode is made. Callers turn a diagnostics list into a
// SyntaxError, or, when it is the one interrupted diagnostic, end the script instead.
namespace ozmin::vm {

// What kind of code a text is. The numbers are the ones the callers pass.
enum class SourceKind : std::uint8_t { IndirectEval = 0, DirectEval = 1, Script = 2, Module = 3 };

// For direct eval: whether the calling code is strict.
enum class StrictCaller : std::uint8_t { No = 0, Yes = 1 };

// The print-internals switch of the calling thread's engines, a debugging aid that every
// engine leaves off. When it is on, a debug build writes "=== Compiling Script ===" or
// "=== Compiling Module ===" between empty lines to standard error before it compiles a body;
// a release build writes nothing.
bool& print_internals_switch();
void print_compiling_heading(SourceKind kind);

struct SourceDescription {
    SourceKind kind { SourceKind::Script };
    StrictCaller strict_caller { StrictCaller::No };
    // Direct eval code: the private names of the class bodies around the call, which the code
    // may use (the caller keeps the texts alive for the parse and analysis).
    std::span<std::string const> outer_private_names {};

    bool is_module() const { return kind == SourceKind::Module; }
    bool is_direct_eval() const { return kind == SourceKind::DirectEval; }
    // Direct eval code of a strict caller is strict from its first byte (ECMA-262
    // PerformEval); indirect eval code is global code, strict only by its own directive.
    bool is_strict_eval() const { return kind == SourceKind::DirectEval && strict_caller == StrictCaller::Yes; }
};

namespace source_texts {
inline constexpr std::string_view too_deep = "Source text nests too deeply to be parsed";
inline constexpr std::string_view interrupted = "Script terminated: interrupted";
}

// A parse, or why there is none. `diagnostics` is empty exactly when `parse` holds a program
// the compiler may use.
struct ParseOutcome {
    std::optional<vellum::ParseResult> parse;
    std::vector<vellum::Diagnostic> diagnostics;
    // The interrupt callback stopped the parse; `diagnostics` is `interrupted_diagnostics()`.
    bool interrupted { false };

    bool ok() const { return diagnostics.empty(); }
};

// The semantic tables of a parsed program, or its early errors.
struct SemanticOutcome {
    std::optional<vellum::semantic::SemanticBuildResult> semantic;
    std::vector<vellum::Diagnostic> diagnostics;
    bool interrupted { false };

    bool ok() const { return diagnostics.empty(); }
};

// Pre-scans `text` and parses it. A text nesting deeper than `max_source_nesting` gives the
// one diagnostic `source_texts::too_deep` without a parse. Module code is parsed as a module,
// everything else as a script (eval code of a strict caller too: its strictness is the
// analysis's, `build_semantic_for_program`). `text` and `arena` must outlive the outcome.
ParseOutcome parse_source_with_nesting_limit(vellum::StringArena& arena, std::string_view text,
    SourceDescription source, std::optional<vellum::lexer::InterruptCallback> interrupt);

// Analyses a program that `parse_source_with_nesting_limit` gave: scopes, symbols, references
// and early errors, with strict code where `source` says so. For direct eval, the early errors
// that only the caller's context decides are left out (`retain_context_errors`).
SemanticOutcome build_semantic_for_program(vellum::ParseResult& parse, std::string_view text, SourceDescription source,
    std::optional<vellum::lexer::InterruptCallback> interrupt);

// Both steps: the program with its tables, or the diagnostics of the first step that failed.
struct AnalysedSource {
    ParseOutcome parsed;
    SemanticOutcome analysed;

    bool ok() const { return parsed.ok() && analysed.ok(); }
    std::vector<vellum::Diagnostic> const& diagnostics() const
    {
        return parsed.ok() ? analysed.diagnostics : parsed.diagnostics;
    }
};
AnalysedSource parse_and_analyse(vellum::StringArena& arena, std::string_view text, SourceDescription source,
    std::optional<vellum::lexer::InterruptCallback> interrupt);

// The list that stands for an interrupted parse or analysis: one error with the text
// `source_texts::interrupted` and nothing else.
std::vector<vellum::Diagnostic> interrupted_diagnostics();
// Whether `diagnostics` is that list.
bool is_interrupted(std::vector<vellum::Diagnostic> const& diagnostics);

// Whether a diagnostic of direct eval code stands whatever the caller's context is. The
// errors for `new.target`, `super()` and `super.x` are decided by the caller's context (a
// function, a method, a derived constructor) unless the construct lies inside a function or a
// class static block of the eval code itself; every other diagnostic stands.
bool context_error_is_genuine(vellum::semantic::NodeTable const& nodes, vellum::Diagnostic const& diagnostic);

// Removes, in place and keeping the order of the rest, every diagnostic for which
// `context_error_is_genuine` is false.
void retain_context_errors(vellum::semantic::NodeTable const& nodes, std::vector<vellum::Diagnostic>& diagnostics);

}
