#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm::detail {

// Shared steps of the String built-ins.

// The TypeError of RequireObjectCoercible.
Thrown throw_not_coercible(Agent& agent);
// RequireObjectCoercible ( this ) and ToString ( this ): may run script.
JsResult<Value> this_string(Agent& agent, Value this_value);
// ToString of an argument: a String passes unchanged.
JsResult<Value> argument_string(Agent& agent, Value value);
// ToIntegerOrInfinity with an Integer fast path.
JsResult<int64_t> argument_integer(Agent& agent, Value value);

// The UTF-16 length of a string, read from its record when known and otherwise counted over
// its bytes; builds no per-unit index.
uint64_t utf16_length_scanned(Heap& heap, Value string);

// The UTF-16 slice [from, to) of a string (from <= to <= its length): the same value for the
// whole string, the one-unit forms inline, a lone half at either edge kept.
Value utf16_substring(Agent& agent, Value string, uint64_t from, uint64_t to);
// The string of a finished WTF-8 text: inline up to 7 bytes, else interned.
Value string_of_text(Agent& agent, std::string_view text);
// The one-code-unit string of `unit` (a surrogate as its 3-byte form).
Value code_unit_string(uint16_t unit);
// The length bound and heap check for building a string of `units` code units and `bytes`
// bytes: RangeError "Invalid string length" from 2^30 units, then the
// heap-limit check for the larger of the two.
JsResult<void> check_string_size(Agent& agent, uint64_t units, uint64_t bytes);

}
