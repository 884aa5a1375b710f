#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/ozmin_vm/heap/executable_record.h"
#include "ozmin-safe/ozmin_vm/heap/function_records.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"

// Functions compile eagerly: wherever the compiler meets one (a declaration, a function or arrow
// expression, a method, an accessor, a class constructor, an exported function), it compiles it
// at once into an executable of its own, and the enclosing unit keeps a function-table or
// arrow-table entry that the instantiation instruction names.
namespace ozmin::vm::bytecode {

// The kind of a `FunctionDeclaration`, `FunctionExpression` or `ArrowFunctionExpression` node:
// generator × 2 + async, or 5 + async for an arrow.
FunctionKind function_kind_of(vellum::ast::Node const& function);

// What compiling one function needs.
struct FunctionCompileRequest {
    FunctionKind kind { FunctionKind::Normal };
    // A function or arrow node with a body.
    vellum::ast::Node const* node { nullptr };
    ScopeAnalysis* analysis { nullptr };
    // The source text of the compilation unit, passed down unchanged.
    std::string_view source_text;
    // The enclosing code is strict, or the function's own directive prologue says so.
    bool strict { false };
    // Arrow functions take `this` from their surroundings.
    bool lexical_this { false };
    // The strings of the enclosing compilation, when there is one.
    NameStrings* names { nullptr };
};

// What the function record keeps of a compiled function.
struct FunctionDefinition {
    uint32_t source_start { 0 };
    uint32_t source_end { 0 };
    uint32_t expected_argument_count { 0 };
    ExecutableIndex executable;
    FunctionKind kind { FunctionKind::Normal };
    bool own_use_strict { false };
};

// Compiles the function of `request` into an executable of its own in a fresh compile context:
// its prologue (parameters, arguments object, declarations) and body, then `Return` after a
// concise arrow body. A limit or compile error inside it makes that executable a thrower and
// does not reach the caller. Answers its index.
ExecutableIndex compile_function_body(Agent& agent, FunctionCompileRequest const& request);

// The record of a compiled function: span, expected argument count (the parameters before the
// first with an initializer, saturated), executable, kind and own "use strict".
FunctionDefinition function_ast_ref_from_node(
    FunctionKind kind, vellum::ast::Node const& function, ExecutableIndex executable);

// The formal parameters before the first one with an initializer; a rest element never counts.
uint32_t expected_argument_count(vellum::ast::Node const* formal_parameters);

// Appends a function-table entry and answers its operand; the 65,537th entry records "too many
// functions in one function or script" and is named by operand 0.
uint32_t add_function_entry(CompileContext& context, FunctionExpressionRecord entry);
// Emits `InstantiateOrdinaryFunctionExpression` naming a new function-table entry.
void add_function_expression(CompileContext& context, FunctionExpressionRecord entry);
// The same for `InstantiateArrowFunctionExpression` and the arrow table.
void add_arrow_function(CompileContext& context, ArrowFunctionRecord entry);

// The whole sequence for a function node: compiles it (strict when the context is or its own
// prologue says so, or when `force_strict`), then emits the instantiation with an entry named
// `name` (none: the node's own name, if any). The new function object is then in the result
// register. The context's anonymous-function name source goes into the entry and becomes 2.
enum class ForceStrict : uint8_t { No, Yes };
// Compiles the function and answers its entry, without emitting anything (methods and accessors
// name the entry in their define instruction).
FunctionExpressionRecord compile_function_record(vellum::ast::Node const& function, CompileContext& context,
    std::optional<std::string_view> name = std::nullopt, ForceStrict force_strict = ForceStrict::No);
// A method or accessor entry's source text starts with the definition's key or its get, set,
// async or * before it; a class element's static keyword and the trivia after it are left out.
FunctionExpressionRecord compile_method_record(
    vellum::ast::Node const& definition, CompileContext& context, ForceStrict force_strict);
void compile_function_instantiation(vellum::ast::Node const& function, CompileContext& context,
    std::optional<std::string_view> name = std::nullopt, ForceStrict force_strict = ForceStrict::No);

// The same for an arrow function node.
void compile_arrow_function_instantiation(vellum::ast::Node const& arrow, CompileContext& context);

// Instantiates the function declarations at the top of a script or module (also under labels;
// the last declaration of a name wins) and stores each into its binding: `ResolveBinding` then
// `PutValue` in a script, whose global bindings exist before it runs, and
// `InitializeReferencedBinding` in a module, whose function bindings start initialised.
void instantiate_program_functions(vellum::ast::Node const& program, CompileContext& context, bool module);

}
