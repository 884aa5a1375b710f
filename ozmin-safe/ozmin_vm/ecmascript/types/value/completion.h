#pragma once

#include "base/result.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"

namespace ozmin::vm {

// A thrown script value: the abrupt half of a completion. A script `throw` is never a C++
// exception; operations that can throw return `JsResult`.
struct Thrown {
    Value value;
};

// Either a result or the thrown script value (`error()`); its accessors check which it holds.
template<typename T> using JsResult = base::Result<T, Thrown>;

}

// Evaluates a `JsResult` expression; a throw returns from the enclosing function, otherwise
// the expression yields its value.
#define OZMIN_TRY(expression) BASE_TRY(expression)
#define OZMIN_TRY_VOID(expression) BASE_TRY_VOID(expression)
