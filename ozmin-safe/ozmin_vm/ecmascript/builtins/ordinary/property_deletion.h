#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_key.h"
#include "ozmin-safe/ozmin_vm/heap/indexes.h"

namespace ozmin::vm {

// ECMA-262 OrdinaryDelete ( O, P ) on `backing`, the ordinary record that holds the properties
// of `object` (the object itself, or an exotic object's backing object): true when the key is
// gone or was never there, false when it is not configurable. Never throws and never runs
// script; an allocation failure while the shapes or values are rebuilt stops the engine.
// A deletion from a private shape clears the lookup-cache entries whose slots moved and takes
// steps from the budget for that scan.
bool ordinary_delete(Agent& agent, Object object, OrdinaryObjectIndex backing, PropertyKey key);

// The shape that holds exactly the first `count` keys of the shared shape `shape_word`, found
// by its parent links (bit 31 of the word is dropped); 0 when the chain has none.
uint32_t shape_ancestor_with_key_count(Heap& heap, uint32_t shape_word, uint32_t count);

}
