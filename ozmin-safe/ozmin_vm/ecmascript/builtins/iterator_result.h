#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// ECMA-262 CreateIteratorResultObject ( value, done ): an ordinary object of the running
// realm's Object.prototype with "value" then "done". The one maker of the engine's iterators,
// generators and async-from-sync steps; an error of making the properties is passed on.
JsResult<Value> create_iterator_result_object(Agent& agent, Value value, bool done);

}
