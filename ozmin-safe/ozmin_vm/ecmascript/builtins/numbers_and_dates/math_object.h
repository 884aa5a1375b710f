#pragma once

#include <span>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"

namespace ozmin::vm {

// The Math functions, bound under the holder "Math".
std::span<BuiltinBinding const> math_bindings();

// The cores of Math.round and Math.pow on doubles, shared with the tests.
double math_round_f64(double x);
double math_pow_f64(double base, double exponent);

}
