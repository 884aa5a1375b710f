#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <absl/container/inlined_vector.h>

#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"
#include "ozmin-safe/vellum/vellum_semantic/vellum_ast_visit/visit.h"

// The declarations of blocks and statements: block declaration instantiation (the storage of
// each lexical binding of a block, case block or for head), variable declarations, and the
// binding initialization of patterns.
namespace ozmin::vm::bytecode {

// The scopes a block opened while its bindings were declared, in order: a lexical scope
// (`EnterDeclarativeEnvironment`, at most one) or a value-stack slot of one binding.
struct BlockScopes {
    enum class Entry : uint8_t { Slot = 0, LexicalScope = 1 };
    // Most blocks declare few names: the entries stay inside the record.
    absl::InlinedVector<Entry, 16> entries;
    // The entries hold the block's one `LexicalScope`.
    bool has_lexical_scope { false };
};

// Declares the lexical bindings of a statement list (`let`, `const`, class and function
// declarations): each in an environment when something can observe it by name, else in a
// value-stack slot holding undefined, or the function object, created here. Answers false when
// the code always throws.
bool declare_block_bindings(vellum::ast::NodeList statements, BlockScopes& scopes, CompileContext& context);
// Declares the names of one `let` or `const` declaration; the environment's `let` names are
// appended to `per_iteration` when it is given (a for statement's head).
void declare_lexical_declaration(vellum::ast::Node const& declaration, BlockScopes& scopes,
    std::vector<std::string_view>* per_iteration, CompileContext& context);
// Whether a lexical name must live in an environment: the analysis asks for one (or knows
// nothing of the name), or a read may meet its dead zone.
bool lexical_name_needs_environment(vellum::ast::Node const& identifier, CompileContext const& context);
// Moves the result register into a new value-stack slot of the name (`Load`).
void bind_value_to_new_slot(vellum::ast::Node const& identifier, BlockScopes& scopes, CompileContext& context);
// Closes the recorded scopes in reverse order.
void close_block_scopes(BlockScopes const& scopes, CompileContext& context);

// Compiles a `var`, `let` or `const` declaration statement (`using` forms are refused with
// their compile error).
StatementResult compile_variable_declaration(vellum::ast::Node const& declaration, CompileContext& context);

// How a pattern binds its names: by initialization (lexical declarations, catch parameters) or
// by a store (`var`).
enum class BindingMode : uint8_t { Put = 0, Initialize = 1 };

// ECMA-262 BindingInitialization of a binding pattern (an identifier, an object or array
// pattern, or a target with a default) with the value in the result register. False when the
// emitted code always throws.
bool bind_pattern(vellum::ast::Node const& pattern, BindingMode mode, CompileContext& context);

// Whether an object or array binding pattern compiles to the simple pattern instructions: no
// defaults and no computed keys at any depth, object keys that are names or plain strings.
bool is_simple_binding_pattern(vellum::ast::Node const& pattern, CompileContext& context);
// Emits the simple pattern instructions of an object or array pattern (its begin instruction,
// one instruction per element, nested patterns, the rest or `FinishBindingPattern`).
void bind_simple_pattern(vellum::ast::Node const& pattern, BindingMode mode, CompileContext& context);

// Calls `visit` with every BindingIdentifier a binding pattern declares, in source order.
template<typename Visit> void for_each_bound_identifier(vellum::ast::Node const* pattern, Visit&& visit)
{
    using vellum::ast::NodeKind;
    // OPTIMIZATION: most patterns are one name, which needs no stack; a larger one walks a stack
    // held in place.
    if (pattern != nullptr && pattern->kind == NodeKind::BindingIdentifier) {
        visit(*pattern);
        return;
    }
    vellum::ast_visit::SmallStack<vellum::ast::Node const*, 16> pending;
    pending.push_back(pattern);
    while (!pending.empty()) {
        vellum::ast::Node const* node = pending.back();
        pending.pop_back();
        if (node == nullptr) {
            continue;
        }
        switch (node->kind) {
        case NodeKind::BindingIdentifier:
            visit(*node);
            break;
        case NodeKind::AssignmentPattern:
            pending.push_back(node->a);
            break;
        case NodeKind::RestElement:
            pending.push_back(node->a);
            break;
        case NodeKind::PatternProperty:
            pending.push_back(node->b);
            break;
        case NodeKind::ObjectPattern:
        case NodeKind::ArrayPattern:
            // The rest after the elements; pushed first so that it comes out last.
            pending.push_back(node->a);
            for (uint32_t i = node->list.size; i-- > 0;) {
                pending.push_back(node->list[i]);
            }
            break;
        default:
            break;
        }
    }
}

}
