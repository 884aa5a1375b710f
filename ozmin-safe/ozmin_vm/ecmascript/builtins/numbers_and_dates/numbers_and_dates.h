#pragma once

#include <span>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"

namespace ozmin::vm {

// The behaviours of Number, Math, BigInt and Date, and of the global isNaN and isFinite, for
// the realm's intrinsic tables.
std::span<BuiltinBinding const> number_and_date_bindings();

}
