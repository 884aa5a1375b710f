#pragma once

#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/place.h"

namespace vellum::ast {
struct Node;
}

namespace ozmin::vm::bytecode {

class CompileContext;

// Classifies an identifier read or written as an expression (an IdentifierReference) from the
// semantic tables and the body's stack bindings: a value-stack slot, a read certain to meet the
// dead zone, a plain or cached lookup by name, a binding site, or a global site. Emits nothing.
ResolutionClass classify_identifier_reference(vellum::ast::Node const& identifier, CompileContext const& context);

// Whether the identifier reference names the global binding: it resolves to no declaration and
// nothing on its scope chain (`with`, a direct `eval`) can give it another meaning. Object
// literals ask it of `undefined` before they take `{__proto__: undefined}` as a shape.
bool resolves_to_global_binding(vellum::ast::Node const& identifier, CompileContext const& context);

}
