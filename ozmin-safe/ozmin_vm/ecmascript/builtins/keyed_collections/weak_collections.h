#pragma once

#include <span>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// WeakMap, WeakSet, WeakRef and FinalizationRegistry. Their tables hold keys by identity and
// never keep them alive; the collector drops the entries of dead keys (`visit_weak_edges`).
// Cleanup callbacks never run: the host drops cleanup jobs, so a dead target's cell simply
// goes with its held value at the sweep, and no job or root is ever made for a registry.

// ECMA-262 CanBeHeldWeakly ( v ): an object, or a symbol that Symbol.for did not make (read
// from the symbol's own mark, not by a walk of the registry).
bool can_be_held_weakly(Agent& agent, Value value);

// The behaviours of the weak collections, by holder and key, for the realm's tables.
std::span<BuiltinBinding const> weak_collection_bindings();

}
