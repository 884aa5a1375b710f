#pragma once

#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// ECMA-262 EnumerableOwnProperties ( O, key+value ): the [key, value] Arrays of the object's
// enumerable own string-keyed properties in key order. Runs without collection while it
// can; once a getter or a trap must run, the keys still to do and the entries made so far
// wait in scoped collections.
JsResult<std::vector<Value>> enumerable_own_properties_entries(Agent& agent, Object object);

}
