#pragma once

#include <span>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"

namespace ozmin::vm {

// The behaviours of Number, Math, BigInt and Date, and of the global isNaN and isFinite, for
// the realm's intrinsic tables.
std::span<BuiltinBinding const> number_and_date_bindings();

// The fast entries of Math (fast ids 0 to 12), Date.now (13), the global isNaN and isFinite
// (14, 15) and Number's isFinite, isInteger, isNaN and isSafeInteger (16 to 19): the built-in's
// result, or the empty value to decline. Other ids decline.
Value number_and_date_fast_call(Agent& agent, uint8_t fast_id, ArgumentsList arguments);

}
