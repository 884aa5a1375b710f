#pragma once

#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// What a constructor's iterable holds: [key, value] entries for Map and WeakMap, plain values
// for Set and WeakSet.
enum class CollectionFill { entries, values };

// The constructors' fill of a new Map, Set, WeakMap or WeakSet from `iterable` (ECMA-262
// AddEntriesFromIterable for entries, the Set and WeakSet constructors' loop for values):
// reads the collection's own adder ("set" for entries, "add" for values), throws a TypeError
// with `adder_not_callable` when it is not callable, then calls it on the collection with each
// entry's key and value or with each value. The first abrupt completion after GetIterator
// closes the iterator.
JsResult<void> fill_collection_from_iterable(
    Agent& agent, Value collection, Value iterable, CollectionFill fill, std::string_view adder_not_callable);

}
