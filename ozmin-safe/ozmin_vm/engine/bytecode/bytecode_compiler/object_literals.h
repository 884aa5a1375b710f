#pragma once

#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/expressions.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"

// Object literals.
namespace ozmin::vm::bytecode {

// An object literal built step by step: `ObjectCreate`, then per property in source order a
// spread (`CopyDataProperties`), a prototype setter (`ObjectSetPrototype`), an accessor or a
// method (`ObjectDefineGetter`, `ObjectDefineSetter`, `ObjectDefineMethod` with the function's
// entry), or a key and a value (`ObjectDefineProperty`); the object ends in the result register.
ExpressionResult compile_object_literal(vellum::ast::Node const& object, CompileContext& context);

// Whether the property is the `__proto__: value` form that sets the prototype (not shorthand,
// not a method or accessor, the name not computed).
bool is_prototype_setter(vellum::ast::Node const& property);

}
