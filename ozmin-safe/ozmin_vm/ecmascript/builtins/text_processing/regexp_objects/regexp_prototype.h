#pragma once

#include <optional>
#include <span>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/builtin_tables.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// The behaviours of the RegExp constructor, RegExp.escape and RegExp.prototype's members
// that are not keyed by a symbol.
std::span<NamedBehaviour const> regexp_prototype_behaviours();

// The RegExp when `value` is a RegExp whose "exec" and flag getters are still the built-in
// ones (found without running script), so that a method may skip the property reads of
// ECMA-262, which would observe nothing else.
std::optional<RegExpIndex> regexp_is_pristine(Agent& agent, Value value);

}
