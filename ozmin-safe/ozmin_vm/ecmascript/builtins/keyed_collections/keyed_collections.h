#pragma once

#include <span>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"

namespace ozmin::vm {

// The behaviours of Map, Set, their prototypes and their iterators' prototypes, by holder and
// key, for the realm's tables.
std::span<BuiltinBinding const> keyed_collection_bindings();

// The fast entries of Map.prototype's get, has and set (ids 39 to 41) and Set.prototype's has
// and add (42, 43): the empty value declines (another receiver, or an entry that needs the
// columns to grow, which the ordinary call checks against the heap limit).
Value keyed_collection_fast_call(Agent& agent, uint8_t fast_id, Value this_value, ArgumentsList arguments);

}
