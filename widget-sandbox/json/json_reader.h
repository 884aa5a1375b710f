#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "widget-sandbox/json/json_value.h"

namespace widget_sandbox::json {

// What the reader stores for a \u escape of a surrogate that has no partner.
enum class LoneSurrogates : uint8_t {
    Replace, // U+FFFD
    Keep, // the surrogate's own three-byte generalized UTF-8 form
};

// The deepest nesting any caller may ask for; it bounds the reader's recursion.
constexpr int32_t max_supported_depth = 4096;

// The reader's cursor over UTF-8 text that it never copies; `text` must outlive it.
struct JsonParser {
    std::string_view text;
    size_t position { 0 };
    // The root is depth 0, each element or member value one deeper; a value deeper
    // than this fails. At most `max_supported_depth`.
    int32_t max_depth { 128 };
    LoneSurrogates lone_surrogates { LoneSurrogates::Replace };
};

// Reads a whole text as strict JSON (RFC 8259): whitespace, one value, whitespace,
// nothing else. No value when the text is not exactly that or nests too deep.
std::optional<JsonValue> json_parse_text(std::string_view text, int32_t max_depth, LoneSurrogates lone_surrogates);

// Reads one value at `depth` from the cursor, without skipping whitespace first; on
// success the cursor stands after the value. The position after a failure is
// unspecified.
std::optional<JsonValue> json_parse_value(JsonParser& parser, int32_t depth);

// Reads a string whose opening quotation mark is at the cursor, unescaping it.
std::optional<std::string> json_parse_string(JsonParser& parser);

// Reads four hexadecimal digits at the cursor as one UTF-16 code unit.
std::optional<uint16_t> json_parse_hex4(JsonParser& parser);

}
