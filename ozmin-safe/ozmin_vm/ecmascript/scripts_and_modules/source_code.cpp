#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_code.h"

#include <cstdio>
#include <string>
#include <utility>

#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_nesting.h"
#include "ozmin-safe/vellum/vellum_semantic/messages.h"

namespace ozmin::vm {

namespace {

using vellum::Diagnostic;
using vellum::semantic::NodeKind;
using vellum::semantic::NodeTable;
using AstKind = vellum::ast::NodeKind;
using vellum::semantic::from_ast;

}

bool& print_internals_switch()
{
    thread_local bool on = false;
    return on;
}

void print_compiling_heading(SourceKind kind)
{
#ifdef NDEBUG
    (void)kind;
#else
    if (print_internals_switch()) {
        std::fputs(
            kind == SourceKind::Module ? "\n=== Compiling Module ===\n\n" : "\n=== Compiling Script ===\n\n", stderr);
    }
#endif
}

std::vector<Diagnostic> interrupted_diagnostics()
{
    std::vector<Diagnostic> list;
    list.push_back(vellum::make_diagnostic(std::string(source_texts::interrupted)));
    return list;
}

bool is_interrupted(std::vector<Diagnostic> const& diagnostics)
{
    return diagnostics.size() == 1 && diagnostics.front().message == source_texts::interrupted;
}

namespace {

// The parse of `parse_source_with_nesting_limit`; with `counter`, each item of the program's
// body is counted for the analysis's tables as the parser finishes it.
ParseOutcome parse_counting(vellum::StringArena& arena, std::string_view text, SourceDescription source,
    std::optional<vellum::lexer::InterruptCallback> interrupt, vellum::semantic::StatsCounter* counter)
{
    ParseOutcome outcome;
    if (scan_source_nesting(text).too_deep) {
        outcome.diagnostics.push_back(vellum::make_diagnostic(std::string(source_texts::too_deep)));
        return outcome;
    }
    // DEVIATION: eval code of a strict caller is parsed as a script, not as module code: the
    // module goal would accept `import`, `export` and top-level `await` and refuse HTML-like
    // comments. Its strictness comes from the analysis.
    auto const goal = source.is_module() ? vellum::SourceType::Module : vellum::SourceType::Script;
    vellum::ParseOptions options {};
    if (counter != nullptr) {
        options.on_top_level_item = { &vellum::semantic::StatsCounter::add_item_of, counter };
    }
    outcome.parse.emplace(vellum::parse(text, arena, options, goal, interrupt));
    if (outcome.parse->interrupted) {
        outcome.interrupted = true;
        outcome.diagnostics = interrupted_diagnostics();
        return outcome;
    }
    if (!outcome.parse->diagnostics.empty()) {
        outcome.diagnostics = std::move(outcome.parse->diagnostics);
        outcome.parse->diagnostics.clear();
    } else if (outcome.parse->aborted || outcome.parse->program == nullptr) {
        // An aborted parse always says why; keep the contract that a failure is never silent.
        outcome.diagnostics.push_back(vellum::make_diagnostic(std::string(source_texts::too_deep)));
    }
    return outcome;
}

// The analysis of `build_semantic_for_program`; with `stats`, the tables are reserved for those
// counts instead of the ones of a walk over the tree.
SemanticOutcome build_semantic(vellum::ParseResult& parse, std::string_view text, SourceDescription source,
    std::optional<vellum::lexer::InterruptCallback> interrupt, std::optional<vellum::semantic::Stats> stats)
{
    SemanticOutcome outcome;
    vellum::semantic::SemanticOptions options;
    options.preset_stats = stats;
    options.check_syntax_error = true;
    options.interrupt = interrupt;
    options.strict_program = source.is_strict_eval();
    options.outer_private_names = source.outer_private_names;
    outcome.semantic.emplace(vellum::semantic::semantic_build(parse, text, std::move(options)));
    if (outcome.semantic->interrupted) {
        outcome.interrupted = true;
        outcome.diagnostics = interrupted_diagnostics();
        return outcome;
    }
    outcome.diagnostics = std::move(outcome.semantic->errors);
    outcome.semantic->errors.clear();
    if (source.is_direct_eval()) {
        retain_context_errors(outcome.semantic->nodes, outcome.diagnostics);
    }
    return outcome;
}

}

ParseOutcome parse_source_with_nesting_limit(vellum::StringArena& arena, std::string_view text,
    SourceDescription source, std::optional<vellum::lexer::InterruptCallback> interrupt)
{
    return parse_counting(arena, text, source, interrupt, nullptr);
}

SemanticOutcome build_semantic_for_program(vellum::ParseResult& parse, std::string_view text, SourceDescription source,
    std::optional<vellum::lexer::InterruptCallback> interrupt)
{
    return build_semantic(parse, text, source, interrupt, std::nullopt);
}

AnalysedSource parse_and_analyse(vellum::StringArena& arena, std::string_view text, SourceDescription source,
    std::optional<vellum::lexer::InterruptCallback> interrupt)
{
    AnalysedSource result;
    // OPTIMIZATION: the table counts are taken item by item during the parse, while each
    // item's nodes are in the cache; a walk over the whole tree before the analysis waited
    // for memory at most of its nodes (a fifth of the analysis's time).
    vellum::semantic::StatsCounter counter;
    result.parsed = parse_counting(arena, text, source, interrupt, &counter);
    if (result.parsed.ok()) {
        auto const& parse = *result.parsed.parse;
        result.analysed
            = build_semantic(*result.parsed.parse, text, source, interrupt, counter.result(parse.hashbang.has_value()));
    }
    return result;
}

bool context_error_is_genuine(NodeTable const& nodes, Diagnostic const& diagnostic)
{
    namespace messages = vellum::semantic::messages;
    NodeKind asked;
    NodeKind also = NodeKind(from_ast(AstKind::NewExpression));
    bool two_kinds = false;
    if (diagnostic.message == messages::new_target) {
        asked = from_ast(AstKind::MetaProperty);
    } else if (diagnostic.message == messages::super_call) {
        asked = from_ast(AstKind::CallExpression);
        two_kinds = true;
    } else if (diagnostic.message == messages::super_outside_member) {
        asked = from_ast(AstKind::Super);
    } else {
        return true;
    }
    if (diagnostic.labels.empty()) {
        return true;
    }
    auto const offset = diagnostic.labels.front().span.start;
    for (std::uint32_t i = 0; i < nodes.size(); ++i) {
        auto const id = vellum::semantic::NodeId::from_u32(i);
        auto const kind = nodes.kind(id);
        if (!(kind == asked || (two_kinds && kind == also)) || nodes.node(id)->span.start != offset) {
            continue;
        }
        // Up to the root (row 0, the program), which has no parent of its own.
        for (auto at = nodes.parent(id); at.value() != 0; at = nodes.parent(at)) {
            auto const ancestor_kind = nodes.kind(at);
            if (ancestor_kind == from_ast(AstKind::FunctionDeclaration)
                || ancestor_kind == from_ast(AstKind::FunctionExpression)
                || ancestor_kind == from_ast(AstKind::StaticBlock)) {
                return true;
            }
        }
        return false;
    }
    return true;
}

void retain_context_errors(NodeTable const& nodes, std::vector<Diagnostic>& diagnostics)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < diagnostics.size(); ++i) {
        if (context_error_is_genuine(nodes, diagnostics[i])) {
            if (kept != i) {
                diagnostics[kept] = std::move(diagnostics[i]);
            }
            ++kept;
        }
    }
    diagnostics.resize(kept);
}

}
