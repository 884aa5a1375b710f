#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/heap/environment_records.h"

// The methods of an ECMA-262 Global Environment Record that declaration instantiation uses,
// shared by scripts (GlobalDeclarationInstantiation) and eval code
// (EvalDeclarationInstantiation). `name` is a String value; the callers keep it rooted. The
// global environment is named by its index and read again after every call that may run
// script (a proxy as global object, accessors).
namespace ozmin::vm {

// HasLexicalDeclaration ( N ) and HasVarDeclaration ( N ).
bool global_has_lexical_declaration(Agent& agent, GlobalEnvironmentIndex env, Value name);
bool global_has_var_declaration(Agent& agent, GlobalEnvironmentIndex env, Value name);
// HasRestrictedGlobalProperty ( N ).
JsResult<bool> global_has_restricted_property(Agent& agent, GlobalEnvironmentIndex env, Value name);
// CanDeclareGlobalFunction ( N ) and CanDeclareGlobalVar ( N ).
JsResult<bool> can_declare_global_function(Agent& agent, GlobalEnvironmentIndex env, Value name);
JsResult<bool> can_declare_global_var(Agent& agent, GlobalEnvironmentIndex env, Value name);
// CreateGlobalFunctionBinding ( N, V, D ) with V undefined: the code's own prologue makes the
// function object and stores it through the binding.
JsResult<void> create_global_function_binding(Agent& agent, GlobalEnvironmentIndex env, Value name, bool deletable);
// CreateGlobalVarBinding ( N, D ).
JsResult<void> create_global_var_binding(Agent& agent, GlobalEnvironmentIndex env, Value name, bool deletable);

}
