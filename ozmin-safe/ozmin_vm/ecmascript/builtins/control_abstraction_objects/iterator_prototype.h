#pragma once

#include <span>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"

namespace ozmin::vm {

// The Iterator constructor (only a subclass constructs) and %Iterator.prototype%'s consuming
// methods every, find, forEach, some, reduce and toArray (ECMA-262 27.1.3 and 27.1.4), by
// holder and key, for the realm's tables. There are no lazy helpers (map, filter, take, drop,
// flatMap) and no Iterator.from.
std::span<BuiltinBinding const> iterator_prototype_bindings();

}
