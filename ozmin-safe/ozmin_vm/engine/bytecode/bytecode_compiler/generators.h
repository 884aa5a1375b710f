#pragma once

#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/expressions.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"

// Yield and yield* in generator and async generator bodies. Every suspension (`YieldValue` or
// `Yield`) is followed by a `Jump`: a normal resumption continues at the `Jump` with the sent
// value in the result register, a return resumption right after it (the return path) with the
// return value, and a throw resumption throws at the suspension.
namespace ozmin::vm::bytecode {

ExpressionResult compile_yield(vellum::ast::Node const& yield, CompileContext& context);

}
