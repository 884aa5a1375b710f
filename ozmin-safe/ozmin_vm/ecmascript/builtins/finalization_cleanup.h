#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// ECMA-262 CleanupFinalizationRegistry ( finalizationRegistry ): while the registry has a
// cleared cell, takes one out and calls the cleanup callback with its held value (undefined as
// the this value). A callback that throws ends the run with its throw; the cells still
// cleared then get a new cleanup job.
JsResult<void> cleanup_finalization_registry(Agent& agent, FinalizationRegistryIndex registry);

}
