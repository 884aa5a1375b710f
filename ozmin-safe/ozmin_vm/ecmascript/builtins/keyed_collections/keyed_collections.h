#pragma once

#include <span>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/keyed_collections/keyed_storage.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"

namespace ozmin::vm {

// The behaviours of Map, Set, their prototypes and their iterators' prototypes, by holder and
// key, for the realm's tables.
std::span<BuiltinBinding const> keyed_collection_bindings();

// The fast entries of Map.prototype's get, has and set (ids 39 to 41) and Set.prototype's has
// and add (42, 43): the empty value declines (another receiver, or an entry that needs the
// columns to grow, which the ordinary call checks against the heap limit).
// OPTIMIZATION: the methods' own answers for a receiver of their kind, with no context pushed;
// inline, so that the realm's dispatch of a call goes straight to the storage.
inline Value keyed_collection_fast_call(Agent& agent, uint8_t fast_id, Value this_value, ArgumentsList arguments)
{
    if (fast_id <= 41) {
        if (this_value.tag() != ValueTag::Map) {
            return Value();
        }
        MapIndex map = MapIndex::from_u32(this_value.index());
        switch (fast_id) {
        case 39:
            return map_get(agent, map, arguments.get(0));
        case 40:
            return Value::boolean(map_has(agent, map, arguments.get(0)));
        case 41:
            return map_set_in_room(agent, map, arguments.get(0), arguments.get(1)) ? this_value : Value();
        default:
            return Value();
        }
    }
    if (this_value.tag() != ValueTag::Set) {
        return Value();
    }
    SetIndex set = SetIndex::from_u32(this_value.index());
    switch (fast_id) {
    case 42:
        return Value::boolean(set_has(agent, set, arguments.get(0)));
    case 43:
        return set_add_in_room(agent, set, arguments.get(0)) ? this_value : Value();
    default:
        return Value();
    }
}

}
