#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ozmin-safe/vellum/vellum_ast/ast.h"

namespace vellum::semantic {

// A text of at most 8 ASCII bytes kept inline; pushing a ninth byte stops the process.
class InlineString {
public:
    void push(char c);
    std::string_view view() const { return { m_bytes, m_size }; }
    std::size_t size() const { return m_size; }

private:
    char m_bytes[8] {};
    std::uint8_t m_size { 0 };
};

inline constexpr char const* inline_string_full_text = "InlineString is full";

// The name a non-computed property key stands for: an identifier or string literal's text,
// a number's shortest round-trip digits in positional notation, a BigInt's digits, "null",
// "/pattern/flags" for a regular expression, the cooked text of a template without
// substitutions; none for anything else.
std::optional<std::string> property_key_static_name(ast::Node const* key);

// Whether the key's static name is exactly "__proto__".
bool property_key_is_proto(ast::Node const* key);

// The flag letters of a regular-expression literal in the canonical order d, g, i, m, s, u, v, y.
InlineString regexp_flags_to_inline_string(std::uint16_t flags);

// Whether a function body's directive prologue holds "use strict"; only body kind 1 (a body
// with a prologue) can.
bool function_body_has_use_strict(std::uint8_t body_kind, ast::Node const* body);

}
