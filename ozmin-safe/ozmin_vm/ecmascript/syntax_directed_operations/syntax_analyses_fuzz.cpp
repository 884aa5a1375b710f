// Runs the parse wrapper on arbitrary bytes as a script, a module and strict eval code, and
// every syntax-directed analysis over each program it accepts: the storage decision of every
// symbol, the dead-zone check of every reference, the block functions, the Contains queries,
// and the environment use (the analysis's flags against the reference walk), parameter checks
// and kept captures of every function. An input that starts with the chain-recipe marker is a
// recipe for long chains and deep nests instead (`vellum_parser/testing/chain_source.h`).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/check.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_code.h"
#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/contains.h"
#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/function_definitions.h"
#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/scope_analysis.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/function_environment_use.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/kept_captures.h"
#include "ozmin-safe/vellum/vellum_parser/testing/chain_source.h"

namespace {

using namespace ozmin::vm;
using AstKind = vellum::ast::NodeKind;

void analyse_everything(AnalysedSource const& source)
{
    auto const& semantic = *source.analysed.semantic;
    ScopeAnalysis analysis(semantic.nodes, semantic.scoping);
    for (std::uint32_t i = 0; i < semantic.scoping.symbol_count(); ++i) {
        auto const symbol = SymbolId::from_u32(i);
        (void)analysis.binding_needs_environment(symbol);
        (void)analysis.is_ever_written(symbol);
    }
    for (std::uint32_t i = 0; i < semantic.scoping.reference_count(); ++i) {
        (void)analysis.reference_needs_dead_zone_check(ReferenceId::from_u32(i));
    }
    for (auto const& entry : analysis.block_function_var_bindings()) {
        BASE_CHECK(analysis.block_function_var_binding(entry.declaration).has_value());
    }
    for (auto const query : { ContainsQuery::Arguments, ContainsQuery::Await, ContainsQuery::NewTarget,
             ContainsQuery::SuperCall, ContainsQuery::SuperProperty }) {
        (void)statement_list_contains(source.parsed.parse->program->list, query);
    }
    for (std::uint32_t i = 0; i < semantic.nodes.size(); ++i) {
        auto const id = NodeId::from_u32(i);
        auto const* node = semantic.nodes.node(id);
        if (semantic.nodes.kind(id) != vellum::semantic::from_ast(node->kind)) {
            continue;
        }
        switch (node->kind) {
        case AstKind::FunctionDeclaration:
        case AstKind::FunctionExpression:
        case AstKind::ArrowFunctionExpression: {
            auto const use = analyze_function_environment_use(node->b, node->c);
            BASE_CHECK(use.arrow_depth == 0);
            BASE_CHECK(!use.arguments_in_nested_scope || use.uses_arguments);
            // The flags the semantic analysis recorded on the function's scope, which the
            // compiler reads, are the reference walk's.
            if (node->c != nullptr) {
                auto const scope = semantic.nodes.scope_of(id);
                BASE_CHECK(scope.has_value());
                auto const recorded = function_environment_use_of(semantic.scoping, *scope);
                BASE_CHECK(recorded.needs_this_environment == use.needs_this_environment);
                BASE_CHECK(recorded.uses_arguments == use.uses_arguments);
                BASE_CHECK(recorded.arguments_in_nested_scope == use.arguments_in_nested_scope);
                BASE_CHECK(recorded.has_loop == use.has_loop);
            }
            auto const kept = kept_captures_of(node, analysis);
            BASE_CHECK(kept.size() <= max_kept_captures);
            // The compiler asks for kept captures only of a function with a loop of its own.
            BASE_CHECK(use.has_loop || kept.empty());
            break;
        }
        case AstKind::FormalParameters:
            (void)parameters_contain_closure(node);
            (void)has_parameter_expressions(node);
            break;
        default:
            break;
        }
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::span<std::uint8_t const> const input { data, size };
    auto const text = vellum::testing::chain_source(input, vellum::testing::chain_source_limit_for(input));
    SourceDescription const kinds[]
        = { { SourceKind::Script }, { SourceKind::Module }, { SourceKind::DirectEval, StrictCaller::Yes } };
    for (auto const kind : kinds) {
        vellum::StringArena arena;
        auto const source = parse_and_analyse(arena, text, kind, std::nullopt);
        if (!source.ok()) {
            BASE_CHECK(!source.diagnostics().empty());
            continue;
        }
        analyse_everything(source);
    }
    return 0;
}
