#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/heap/indexes.h"

namespace ozmin::vm {

// ECMA-262 OrdinarySetPrototypeOf ( O, V ) for every kind but Proxy and module namespaces,
// with `prototype` an object value or empty for null: true when O's prototype is V afterwards.
// V becomes a prototype (its record gets a private shape), and when O is itself a prototype
// the lookup-cache entries that depended on its old chain are repaired. Never runs script.
// The cycle walk and the cache scan take steps from the budget.
bool ordinary_set_prototype_of(Agent& agent, Object object, Value prototype);

// OrdinaryObject::set_shape_prototype: a private shape changes its prototype in place; a
// shared one is left for the shape with the same keys under the new prototype's root shape,
// through existing transitions and new shapes that share the old keys array.
void set_shape_prototype(Agent& agent, OrdinaryObjectIndex object, Value prototype);

// [[IsExtensible]] of every kind but Proxy and module namespaces, without traps: a kind
// without backing object is extensible.
bool is_extensible_by_backing(Agent& agent, Object object);

}
