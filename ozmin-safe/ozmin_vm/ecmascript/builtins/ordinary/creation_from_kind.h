#pragma once

#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_prototypes.h"

namespace ozmin::vm {

// A fresh object of the kind that the intrinsic default prototype `kind` stands for, with the
// kind's default contents (an empty collection, a pending promise, an error of that type
// without message, a wrapper of the type's zero value, an ordinary object without
// properties), which the built-in constructors fill in afterwards. Without `prototype` the
// object keeps its kind's default, the running realm's intrinsic; with one, that object (never
// null) becomes its prototype and is made fit to be one. A function kind, Array and
// AggregateError are never asked for and stop the engine. Never runs script; creation
// cannot fail in an orderly way.
Object ordinary_create_from_kind(Agent& agent, ProtoIntrinsics kind, std::optional<Value> prototype);

}
