#pragma once

#include <span>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/math_cores.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"

namespace ozmin::vm {

// The Math functions, bound under the holder "Math".
std::span<BuiltinBinding const> math_bindings();

// The fast entry of the Math functions with fast ids 0 to 12 (abs, ceil, floor, max, min,
// round, sign, sqrt, trunc, sin, cos, pow, random): their result on Number arguments, or the
// empty value to decline when an argument the function reads is not a Number.
Value math_fast_call(Agent& agent, uint8_t fast_id, ArgumentsList arguments);

}
