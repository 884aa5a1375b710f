#pragma once

#include <string>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/heap/element_array.h"

namespace ozmin::vm {

// An Error value of `kind` whose message is the owned text (no cause, no backing object).
Value create_error_object(Agent& agent, ExceptionType kind, std::string message);
// The RangeError for a failed reservation of a growable engine collection.
Value alloc_error_message(Agent& agent, ReservationFailure failure);
// The text of a key in messages: strings as text (lone surrogates replaced), integers in
// decimal, symbols as Symbol("description") or Symbol(), private names as ##number.
std::string property_key_display(Heap& heap, PropertyKey key);
bool number_is_positive_infinity(Heap& heap, Value number);
bool number_is_negative_infinity(Heap& heap, Value number);
// The 56-bit two's-complement payload of an inline integer word, sign-extended.
inline int64_t packed_value_normalise(uint64_t word) { return int64_t(word) >> 8; }

}
