#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// ECMA-262 ImportMeta (`import.meta`) in the running module: its import.meta object, made on
// first use with a null prototype and the properties HostGetImportMetaProperties gives (each
// writable, enumerable and configurable), then handed to HostFinalizeImportMeta. The
// expression compiles only in module code, so a context without a module stops the engine.
JsResult<Value> import_meta_object(Agent& agent);

}
