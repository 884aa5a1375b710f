#pragma once

#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_key.h"

namespace ozmin::vm {

// The inline small-string key of a text of at most 7 bytes, made at compile time.
constexpr PropertyKey small_string_key(std::string_view text)
{
    uint64_t bits = 5;
    for (size_t i = 0; i < 7; ++i) {
        uint64_t byte = i < text.size() ? uint8_t(text[i]) : 0xFF;
        bits |= byte << (8 * (i + 1));
    }
    return PropertyKey::from_bits(bits);
}

// The keys that records answer themselves, and the short trap names of proxies.
namespace well_known_keys {
inline constexpr PropertyKey length = small_string_key("length");
inline constexpr PropertyKey name = small_string_key("name");
inline constexpr PropertyKey message = small_string_key("message");
inline constexpr PropertyKey cause = small_string_key("cause");
inline constexpr PropertyKey get = small_string_key("get");
inline constexpr PropertyKey set = small_string_key("set");
inline constexpr PropertyKey has = small_string_key("has");
inline constexpr PropertyKey own_keys = small_string_key("ownKeys");
inline constexpr PropertyKey apply = small_string_key("apply");
}

}
