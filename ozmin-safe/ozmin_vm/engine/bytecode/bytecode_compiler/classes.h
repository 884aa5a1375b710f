#pragma once

#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"

// Class definitions (ECMA-262 ClassDefinitionEvaluation), compiled inline into the enclosing
// unit: the prototype object and the constructor are built on the value stack, the methods and
// accessors are defined on them, and each method, accessor and explicit constructor compiles
// into an executable of its own. Every part of a class is strict code.
namespace ozmin::vm::bytecode {

// Compiles a class declaration or expression. Answers true when the code always throws; else
// the constructor is in the result register and a named declaration has bound it. An anonymous
// class takes its name from the context's anonymous-function name source.
bool compile_class(vellum::ast::Node const& definition, CompileContext& context);

// A class declaration as a statement.
StatementResult compile_class_declaration(vellum::ast::Node const& declaration, CompileContext& context);

}
