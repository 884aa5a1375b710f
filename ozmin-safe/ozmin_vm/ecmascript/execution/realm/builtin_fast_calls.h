#pragma once

#include <cstdint>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fast_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// The built-ins' fast entries by fast id, as the realm installs them (`fast_calls.h`),
// `fast_call_table_size` of them: the built-in's result computed from the this value and the
// arguments without a call frame, or the empty value to decline. Function.prototype.call
// (`fast_ids::function_prototype_call`) is redirected by its caller to the entry of the
// function it calls; hasOwnProperty, String and toFixed have no entry yet and decline.
BuiltinFastCallTable builtin_fast_call_table();

}
