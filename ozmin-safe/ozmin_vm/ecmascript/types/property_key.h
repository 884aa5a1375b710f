#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_key.h"

namespace ozmin::vm {

class Heap;

// The integer that `text` names as a key: "0", or an optional "-" and a digit 1 to 9 then
// digits, within ±(2^53 - 1). Anything else is not an integer key.
std::optional<int64_t> integer_key_of_text(std::string_view text);

PropertyKey property_key_from_str(Heap& heap, std::string_view text);
PropertyKey property_key_from_value(Heap& heap, Value string);
Value property_key_to_value(Heap& heap, PropertyKey key);
// The key of a primitive without allocating or running script: none where the full
// ToPropertyKey is needed (heap numbers, non-zero small floats, big integers past ±(2^53 - 1),
// objects, and "undefined" while its heap string does not exist yet).
std::optional<PropertyKey> property_key_from_primitive(Heap& heap, Value value);
// Rewrites a string key that is a canonical numeric string into its integer key, or the
// integer key -1 for canonical numeric strings that are not integers.
void canonical_numeric_index_string(Heap& heap, PropertyKey& key);

}
