#pragma once

#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/scoped_collections.h"

namespace ozmin::vm {

// ECMA-262 EnumerableOwnProperties ( O, key+value ): the [key, value] Arrays of the object's
// enumerable own string-keyed properties in key order. Runs without collection while it
// can; once a getter or a trap must run, the keys still to do and the entries made so far
// wait in scoped collections.
JsResult<std::vector<Value>> enumerable_own_properties_entries(Agent& agent, Object object);

// Object::enumerate_own_properties: ECMA-262 CopyDataProperties of `source` into a new ordinary
// object of the running realm's Object.prototype, leaving out the keys of `excluded` (the
// object rest element). While no getter or trap must run, the copy keeps keys and values in a
// local buffer and builds the result's shape once; from the first key that needs one on, the
// keys still to do wait in a scoped key vector and each is copied with the collecting methods.
// `excluded` is taken off the scoped collections on every exit, a throw included.
JsResult<Value> enumerate_own_properties(Agent& agent, Object source, ScopedPropertyKeySet excluded);

// The same copy with every key through the collecting methods (no fast pass): the reference
// the fast pass must agree with.
JsResult<Value> enumerate_own_properties_collecting(Agent& agent, Object source, ScopedPropertyKeySet excluded);

}
