#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// Agent::alloc_map: a new empty Map.
Value alloc_map(Agent& agent);

// The entries of a Map ready for an update: the index is rebuilt first when the map is
// marked as needing it.
MapHeapData& map_data_for_update(Agent& agent, MapIndex map);

// Appends an entry for a key that the map does not hold yet (the caller knows it is new).
void map_append_new_entry(Agent& agent, MapIndex map, Value key, Value value);

// The behaviour of `Map.groupBy ( items, callback )`: a new Map from each key the callback
// gives to an Array of the items it was given for, keys compared by SameValueZero.
JsResult<Value> map_group_by(Agent& agent, Value this_value, ArgumentsList arguments);

}
