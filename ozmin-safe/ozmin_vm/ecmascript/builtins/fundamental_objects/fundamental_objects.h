#pragma once

#include <span>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"

namespace ozmin::vm {

// The behaviours of the fundamental objects (Object and Object.prototype, Function.prototype,
// the errors, Boolean, Symbol and Reflect) for the realm's intrinsic tables.
std::span<BuiltinBinding const> fundamental_object_bindings();

}
