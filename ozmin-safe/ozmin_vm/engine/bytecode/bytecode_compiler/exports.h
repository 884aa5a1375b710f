#pragma once

#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"

// The two export forms of module code that carry code. Import declarations, `export * from`
// and export lists emit nothing: linking them is the module records' business.
namespace ozmin::vm::bytecode {

// `export default …`: the value (an anonymous function or class named "default") initialises
// the module's hidden binding `*default*`.
StatementResult compile_export_default(vellum::ast::Node const& statement, CompileContext& context);

// `export` followed by a declaration: a variable or class declaration compiles as itself; a
// function declaration was instantiated with the module's other top-level functions.
StatementResult compile_export_declaration(vellum::ast::Node const& statement, CompileContext& context);

// Whether the expression, seen through parentheses, is an anonymous function definition: an
// arrow function, or a function or class expression without a name.
bool is_anonymous_function_definition(vellum::ast::Node const* expression);

// The prologue of a module compiled with `functions_in_module_prologue`: instantiates its
// top-level function declarations, `export default function` ones included (an anonymous one
// is named "default" and bound as "*default*"), and initialises their bindings, which the
// module environment holds uninitialised.
void compile_module_prologue(vellum::ast::Node const& program, CompileContext& context);

}
