#pragma once

#include <span>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/keyed_collections/keyed_storage.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"

namespace ozmin::vm {

// The behaviours of Map, Set, their prototypes and their iterators' prototypes, by holder and
// key, for the realm's tables.
std::span<BuiltinBinding const> keyed_collection_bindings();

}
