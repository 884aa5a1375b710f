#pragma once

#include <string>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/syntax_directed_operations/scope_analysis.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"

// The names a classic script declares, as ECMA-262 GlobalDeclarationInstantiation reads them,
// copied out of the syntax tree so that the instantiation needs no tree.
namespace ozmin::vm::bytecode {

struct ScriptDeclarationNames {
    struct Lexical {
        std::string name;
        bool is_const { false };
    };
    // LexicallyDeclaredNames with each declaration's kind: the `let`, `const` and class
    // declarations of the top level, in source order.
    std::vector<Lexical> lexical;
    // VarDeclaredNames: every `var` name outside functions and the top-level function
    // declarations (also under labels), in source order, repeats kept.
    std::vector<std::string> var_names;
    // The functions the script's prologue instantiates: one per name, in order of each name's
    // first declaration.
    std::vector<std::string> function_names;
    // The bound names of the `var` declarators, repeats kept (the names
    // GlobalDeclarationInstantiation declares as variables when no function takes them).
    std::vector<std::string> declared_var_names;
    // The block functions of sloppy code that also get a `var` binding at the top (ECMA-262
    // B.3.2.2), in source order.
    std::vector<std::string> hoisted_function_names;
};

// The names `program` (a script) declares. `analysis` gives the hoisted block functions of
// sloppy code; without it they are left out.
ScriptDeclarationNames script_declaration_names(vellum::ast::Node const& program, ScopeAnalysis const* analysis);

}
