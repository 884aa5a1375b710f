#pragma once

#include <span>
#include <string>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"

namespace ozmin::vm {

// The Date constructor, its statics and Date.prototype's methods.
std::span<BuiltinBinding const> date_bindings();

// The current time in milliseconds since 1970-01-01T00:00:00Z, sub-milliseconds cut off.
int64_t date_now_ms();

// ToDateString ( tv ): "Invalid Date" for NaN, else the local date, time and offset.
std::string date_to_date_string(Agent& agent, double tv);

}
