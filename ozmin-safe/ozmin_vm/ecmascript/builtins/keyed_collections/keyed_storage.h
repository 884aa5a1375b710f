#pragma once

#include <cstdint>
#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// The storage of Map and Set: entries in insertion order in columns where a deleted entry
// leaves a hole, and an index from the keys' value hashes to entry numbers. Keys compare by
// SameValueZero; -0 is stored as 0. The columns are compacted when they are cleared and when
// holes make up more than half of them (at least 64): every live iterator over the collection
// is moved to the entry it would have read next, so iteration order is kept across deletes.

// The key as a keyed collection stores it: -0 becomes 0.
Value keyed_collection_key(Agent& agent, Value key);
// The hash a keyed collection gives `key` (as stored), which is its `value_sip_hash`; for tests
// of the forms hashed without the call.
uint64_t keyed_collection_key_hash_for_testing(Agent& agent, Value key);

bool map_has(Agent& agent, MapIndex map, Value key);
// The entry's value, or undefined.
Value map_get(Agent& agent, MapIndex map, Value key);
// Overwrites the value of an existing entry, else appends one; the heap-limit RangeError when
// the columns cannot grow.
JsResult<void> map_set(Agent& agent, MapIndex map, Value key, Value value);
// The same without growing: false, with nothing changed, when the columns or the index have
// no room for one more entry (where `map_set` asks the heap limit). Never throws, for the
// fast entries of the calls. The entry is appended at once and its key looked up at the next
// operation on the map: when the key was there, that entry then takes the value.
bool map_set_in_room(Agent& agent, MapIndex map, Value key, Value value);
bool map_delete(Agent& agent, MapIndex map, Value key);
// The fast entries of Map.prototype's get, has and set (ids 39 to 41) and Set.prototype's has
// and add (42, 43): the empty value declines (another receiver, or an entry that needs the
// columns to grow, which the ordinary call checks against the heap limit). A set or add
// appends its entry at once and looks its key up at the collection's next operation.
// OPTIMIZATION: the methods' own answers for a receiver of their kind, with no context pushed;
// beside the storage, so that the lookups run in line in the entry. `fast_id` is not read.
Value map_get_fast_call(Agent& agent, uint8_t fast_id, Value this_value, ArgumentsList arguments);
Value map_has_fast_call(Agent& agent, uint8_t fast_id, Value this_value, ArgumentsList arguments);
Value map_set_fast_call(Agent& agent, uint8_t fast_id, Value this_value, ArgumentsList arguments);
Value set_has_fast_call(Agent& agent, uint8_t fast_id, Value this_value, ArgumentsList arguments);
Value set_add_fast_call(Agent& agent, uint8_t fast_id, Value this_value, ArgumentsList arguments);
void map_clear(Agent& agent, MapIndex map);
uint32_t map_size(Agent& agent, MapIndex map);
// Room for `count` more entries at once (the heap-limit RangeError when it cannot be had).
JsResult<void> map_reserve(Agent& agent, MapIndex map, uint64_t count);

bool set_has(Agent& agent, SetIndex set, Value key);
JsResult<void> set_add(Agent& agent, SetIndex set, Value key);
// As `map_set_in_room`.
bool set_add_in_room(Agent& agent, SetIndex set, Value key);
bool set_delete(Agent& agent, SetIndex set, Value key);
void set_clear(Agent& agent, SetIndex set);
uint32_t set_size(Agent& agent, SetIndex set);
JsResult<void> set_reserve(Agent& agent, SetIndex set, uint64_t count);

// One live entry of a walk: its key and value (a Set's member is both).
struct KeyedEntry {
    Value key;
    Value value;
};

// The next live entry of the iterator's collection, moving the iterator past it; none when
// the walk is over (the iterator then lets its collection go). Never allocates.
std::optional<KeyedEntry> map_iterator_step(Agent& agent, MapIteratorIndex iterator);
std::optional<KeyedEntry> set_iterator_step(Agent& agent, SetIteratorIndex iterator);

// A new iterator over `map` or `set` at its first entry, of kind 0 keys, 1 values, 2 entries.
MapIteratorIndex create_map_iterator(Agent& agent, MapIndex map, uint8_t kind);
SetIteratorIndex create_set_iterator(Agent& agent, SetIndex set, uint8_t kind);

}
