#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/script_declarations.h"
#include "ozmin-safe/ozmin_vm/heap/environment_records.h"

namespace ozmin::vm {

namespace texts {
inline constexpr std::string_view restricted_global_redeclaration
    = "Redeclaration of restricted global property '{name}'.";
inline constexpr std::string_view lexical_binding_redeclaration = "Redeclaration of lexical binding '{name}'.";
inline constexpr std::string_view cannot_declare_global_function = "Cannot declare of global function '{name}'.";
inline constexpr std::string_view cannot_declare_global_variable = "Cannot declare global variable '{name}'.";
}

// ECMA-262 GlobalDeclarationInstantiation ( script, env ) with B.3.2.2 for the hoisted block
// functions: every check first (a lexical name against the var names, the lexical bindings and
// the non-configurable properties of the global object; a var name against the lexical
// bindings; CanDeclareGlobalFunction and CanDeclareGlobalVar), then the lexical bindings
// (uninitialized), the function bindings and the var bindings, so that a failing check leaves
// no binding behind. The function bindings are defined as undefined data properties here; the
// script's own prologue makes the function objects and stores them, as a function body's does.
// A proxy trap or accessor that throws ends it with its error.
JsResult<void> global_declaration_instantiation(
    Agent& agent, GlobalEnvironmentIndex env, bytecode::ScriptDeclarationNames const& names);

}
