#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// The module expressions of running code.
//
// ECMA-262 ImportMeta (`import.meta`) in the running module: its import.meta object, made on
// first use with a null prototype and the properties HostGetImportMetaProperties gives (each
// writable, enumerable and configurable), then handed to HostFinalizeImportMeta. The
// expression compiles only in module code, so a context without a module stops the engine.
JsResult<Value> import_meta_object(Agent& agent);

// ECMA-262 EvaluateImportCall: the promise of `import(specifier, options)` from the module
// loader of `Agent::module_exports`. An engine without a loader that serves it rejects the
// promise with its host's refusal of the load.
Value import_call(Agent& agent, Value specifier, Value options);

}
