#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/completion.h"

namespace ozmin::vm {

namespace texts {
inline constexpr std::string_view invalid_eval_source = "Invalid eval source text: ";
inline constexpr std::string_view eval_new_target = "new.target only allowed within functions";
inline constexpr std::string_view eval_super_property
    = "use of super property accesses only valid within methods or eval code within methods";
inline constexpr std::string_view eval_super_call = "super() is only valid in derived class constructors";
inline constexpr std::string_view eval_arguments_in_field = "arguments is not valid in fields";
inline constexpr std::string_view eval_lexical_redeclaration = "Redeclaration of lexical declaration '{name}'";
inline constexpr std::string_view eval_variable_redeclaration = "Redeclaration of variable '{name}'";
inline constexpr std::string_view eval_cannot_declare_function = "Cannot declare global function '{name}'.";
inline constexpr std::string_view eval_cannot_declare_variable = "Cannot declare global variable '{name}'.";
inline constexpr std::string_view eval_strict_caller_not_direct = "assertion failed: direct || !strict_caller";
inline constexpr std::string_view eval_context_misused = "The eval execution context is not the running one";
inline constexpr std::string_view eval_outside_code = "Direct eval outside a script execution context";
inline constexpr std::string_view eval_without_interpreter = "Eval code without an interpreter";
}

// ECMA-262 PerformEval ( x, strictCaller, direct ): a String is parsed, checked, instantiated
// (EvalDeclarationInstantiation) and run as eval code in its own execution context; any other
// value is the result. A direct eval runs in the environments of the running context, an
// indirect one in the realm's global environment. May run script and collect.
JsResult<Value> perform_eval(Agent& agent, Value source, bool direct, bool strict_caller);

// The realm's %eval%, which a direct-eval call compares its callee with.
Value realm_eval_function(Heap& heap, RealmIndex realm);

// ECMA-262 eval ( x ): an indirect eval of the first argument.
JsResult<Value> global_eval(Agent& agent, Value this_value, ArgumentsList arguments);

}
