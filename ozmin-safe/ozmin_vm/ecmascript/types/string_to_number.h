#pragma once

#include <string_view>

#include "ozmin-safe/ozmin_vm/heap/heap.h"

namespace ozmin::vm {

// ECMA-262 StringToNumber of a WTF-8 text: never fails; NaN outside the grammar.
double string_to_number_double(std::string_view text);
// StringToNumber of a String value, as a Number value.
Value string_to_number(Heap& heap, Value string);

// Trims the ECMAScript white space and line terminators from both ends of UTF-8 text.
std::string_view trim_ecmascript_white_space(std::string_view text);
// WTF-8 to UTF-8 with every lone surrogate replaced by U+FFFD (copied only when needed).
std::string_view wtf8_to_utf8_lossy(std::string_view text, std::string& storage);

}
