#pragma once

#include <cstdint>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// The fast entries of the well-known built-ins (a built-in function record's fast id below
// 64): the result of a call computed from the this value and the arguments in place, or the
// empty value to decline, after which the caller makes the ordinary call. An entry never
// throws, never runs script code and never collects; its answer is the built-in's own.
using BuiltinFastCall = Value (*)(Agent& agent, uint8_t fast_id, Value this_value, ArgumentsList arguments);

// The entries are installed by the realm layer, which holds every built-in, whenever it makes
// a realm; until then there are none, and every fast call declines.
void install_builtin_fast_call(BuiltinFastCall entry);
BuiltinFastCall installed_builtin_fast_call();

}
