#pragma once

#include <cstdint>
#include <vector>

#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/compile_context.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"

// The prologue of a function's executable: what ECMA-262 FunctionDeclarationInstantiation does
// at run time (parameters, the arguments object, the `var`, function and lexical declarations of
// the body), compiled so that most bindings live in value-stack slots and the call creates only
// as much environment as the function needs.
namespace ozmin::vm::bytecode {

struct FunctionCompileRequest;

// What a call of the function must create before the body runs.
enum class EnvironmentRequirement : uint8_t {
    // The Function Environment Record, as ECMA-262 prescribes.
    FunctionEnvironment = 0,
    // Only a declarative environment over the closure's.
    DeclarativeEnvironment = 1,
    // Nothing: the body runs in the closure's environment.
    None = 2,
};

// Emits the prologue and the body of the function of `request` into `context` (a fresh one for
// the function): parameter slots or bindings, the unmapped arguments object when the body can
// reach it, the `var` names (with a separate variable environment after parameter expressions),
// the top-level lexical names, the top-level function declarations (the last of each name), the
// generator's initial `Yield`, the kept-capture slots, the statements up to the first that never
// completes, and the release of every reserved slot. Answers the environment requirement.
uint8_t function_declaration_instantiation(CompileContext& context, FunctionCompileRequest const& request);

// The function declarations at the top of a statement list (also under labels, and in a module
// those of `export` declarations), the last of each name only, in order of each name's first
// declaration.
std::vector<vellum::ast::Node const*> top_level_function_declarations(vellum::ast::NodeList statements);

}
