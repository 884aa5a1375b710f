#pragma once

#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/iteration_services.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// The iteration protocol for the fundamental objects: the agent's iteration services when
// they are installed, else the plain ECMA-262 steps over [[Get]] and Call.

// GetIterator ( obj, sync ): TypeError "Iterator method cannot be undefined" when the method
// is undefined or null, "not a function" when it is not callable.
JsResult<IteratorRecord> fundamental_get_iterator(Agent& agent, Value items);
// IteratorStepValue: the next value, or none when done; the iterator is not closed on a throw.
JsResult<std::optional<Value>> fundamental_iterator_step_value(Agent& agent, IteratorRecord& record);
// IteratorClose with a throw completion: gives `error` back whatever the "return" method does.
Thrown fundamental_iterator_close(Agent& agent, IteratorRecord const& record, Thrown error);

}
