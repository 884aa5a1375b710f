#pragma once

#include <optional>
#include <vector>

#include <absl/functional/function_ref.h>

#include "ozmin-safe/vellum/vellum_ast/ast.h"
#include "ozmin-safe/vellum/vellum_semantic/node_table.h"
#include "ozmin-safe/vellum/vellum_semantic/scoping.h"

// Syntax-directed questions about functions, parameter lists, binding patterns and
// expressions that the compiler asks before it emits a function's prologue or picks a fused
// form. All walk with an explicit stack: no depth costs native stack.
namespace ozmin::vm {

// The callee of a call, parentheses removed, is the identifier `eval`: a direct eval when the
// call is not optional (the compiler still falls back to an ordinary call at run time when
// the callee is not %eval%).
bool is_eval_callee(vellum::ast::Node const* callee);

// The meta property `new.target`.
bool is_new_target(vellum::ast::Node const* node);

// Pushes the parts of a class that run in the enclosing context, for a walk that does not
// enter the class's own code: its decorators, its heritage and the computed keys of its
// elements. Method bodies, field initializers and static blocks are left out.
void push_class_outer_parts(vellum::ast::Node const* class_node, std::vector<vellum::ast::Node const*>& pending);

// Whether a formal parameter list holds an arrow function, a function expression (an
// object-literal method too) or a class expression anywhere: in a default, a computed key of
// a pattern, or any expression inside them. The closures are not entered.
bool parameters_contain_closure(vellum::ast::Node const* formal_parameters);

// The same for one expression.
bool expression_contains_closure(vellum::ast::Node const* expression);

// Whether a binding pattern declares at least one name (`var {} = o` declares none).
bool pattern_declares_name(vellum::ast::Node const* pattern);

// Calls `f` with every BindingIdentifier a binding pattern declares, in source order: object
// pattern property values, array pattern elements (holes skipped), the targets of defaults and
// rest elements. Defaults and computed keys are not searched.
void for_each_bound_identifier(vellum::ast::Node const* pattern, absl::FunctionRef<void(vellum::ast::Node const*)> f);

// Calls `f` with every BindingIdentifier that the `var` declarations of a statement list
// declare (ECMA-262 VarDeclaredNames of a function body, script or static block), in source
// order: in blocks, `if` branches, loop bodies and `var` heads, labelled statements, `case`
// clauses, `try`, `catch` and `finally` blocks, `with` bodies and exported `var`
// declarations; not in functions, classes or lexical declarations. A name may come more than
// once.
void for_each_var_declared_identifier(
    vellum::ast::NodeList statements, absl::FunctionRef<void(vellum::ast::Node const*)> f);

// Whether a formal parameter list has parameter expressions: a default or a computed key
// anywhere in its patterns.
bool has_parameter_expressions(vellum::ast::Node const* formal_parameters);

// True when evaluating the expression never touches the reference register: literals,
// parentheses, `+ - ! ~` of such, binary operators other than `in` and `instanceof`, logical
// and conditional expressions over such, and identifiers held in named value-stack slots
// (`in_named_slot`) or naming the slot-held arguments object (`is_slot_arguments`, given the
// reference's symbol, none when unresolved; see `arguments_is_slot_object`).
bool is_reference_free(vellum::ast::Node const* expression, vellum::semantic::NodeTable const& nodes,
    vellum::semantic::Scoping const& scoping, absl::FunctionRef<bool(vellum::semantic::SymbolId)> in_named_slot,
    absl::FunctionRef<bool(vellum::semantic::OptionalId<vellum::semantic::SymbolId>)> is_slot_arguments);

// Whether the name `arguments` with `symbol` (none: unresolved) denotes the arguments object
// held in a slot of the function whose scope is `arguments_function_scope` (none: the function
// has no such slot): true when unresolved or declared outside that function.
bool arguments_is_slot_object(vellum::semantic::Scoping const& scoping,
    vellum::semantic::OptionalId<vellum::semantic::SymbolId> symbol,
    std::optional<vellum::semantic::ScopeId> arguments_function_scope);

}
