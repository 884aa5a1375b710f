#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ozmin-safe/vellum/vellum_allocator/node_arena.h"
#include "ozmin-safe/vellum/vellum_ast/ast.h"

// Small syntax-tree operations shared by the semantic analysis, the bytecode compiler and the
// dynamic-function constructor.
namespace vellum::ast {

inline constexpr char const* inline_string_full_text = "InlineString is full";

// A text of at most 8 ASCII bytes kept inline with its length. Pushing a ninth byte stops the
// process with `inline_string_full_text`.
class InlineString {
public:
    static constexpr std::size_t capacity = 8;

    void push(char c);
    std::string_view view() const { return { m_bytes, m_size }; }
    std::size_t size() const { return m_size; }

private:
    char m_bytes[capacity] {};
    std::uint8_t m_size { 0 };
};

// Whether the directives (directive nodes, in order) hold one whose text is exactly
// "use strict"; an empty list holds none. Anything but a directive ends the prologue.
bool directives_contain_use_strict(Node const* const* directives, std::size_t count);

// Whether a function body's prologue holds "use strict". Only body kind 1 (a body with a
// directive prologue) can; any other kind answers false whatever the body holds.
bool function_body_has_use_strict(std::uint8_t body_kind, Node const* body);

// The name a non-computed property key stands for: borrowed from the tree (or from static
// text) where the tree holds it, owned where it had to be built.
class StaticName {
public:
    static StaticName borrowed(std::string_view text) { return StaticName(Text { text }); }
    static StaticName owned(std::string text) { return StaticName(Text { std::move(text) }); }

    std::string_view view() const
    {
        return std::holds_alternative<std::string>(m_text) ? std::string_view(std::get<std::string>(m_text))
                                                           : std::get<std::string_view>(m_text);
    }
    bool is_owned() const { return std::holds_alternative<std::string>(m_text); }
    bool operator==(std::string_view text) const { return view() == text; }

private:
    using Text = std::variant<std::string_view, std::string>;
    explicit StaticName(Text text)
        : m_text(std::move(text))
    {
    }
    Text m_text;
};

// The static name of `key`: an identifier name's text, a string literal's value, a number's
// shortest round-trip digits in positional notation (owned), a BigInt's stored digits,
// "null", "/pattern/flags" with the canonical flags (owned), the cooked text of a template
// without substitutions; none for anything else (computed expressions, private names,
// templates with substitutions or an invalid escape).
std::optional<StaticName> property_key_static_name(Node const* key);

// Whether the key's static name is exactly "__proto__" (the identifier and the string form).
bool property_key_is_proto(Node const* key);

// The flag letters of `RegExpFlags` bits in the canonical order d, g, i, m, s, u, v, y.
InlineString regexp_flags_to_inline_string(std::uint16_t flags);
// The display form of `RegExpFlags` bits: appends the canonical letters to `out`.
void append_regexp_flags(std::string& out, std::uint16_t flags);

// Placeholder nodes the grammar hands back after it has reported a fatal syntax error, so
// that it can unwind normally; no placeholder reaches a successful parse. Each is a fresh
// node from `arena` with the empty span, no node id, empty texts and lists and no children.
// The kind is the caller's: each constructor stops the process when the kind has not the
// record shape it builds.

// The null literal, for literal, primary, operator and member productions.
Node* ast_box_empty_id_tagged(NodeArena& arena);
// A bare node (span and id) of the caller's first kind, for identifier-or-keyword productions.
Node* ast_box_empty_id(NodeArena& arena, NodeKind kind);
// A bare node of the caller's fourth kind, for statement-level productions.
Node* ast_box_empty_id_variant3(NodeArena& arena, NodeKind kind);
// A node with an empty name, for the rest-element and assignment-target checks.
Node* ast_box_empty_identifier(NodeArena& arena, NodeKind kind);
// A rest node whose target is an empty-named node of `target_kind`, for the rest-element check.
Node* ast_box_empty_rest_target(NodeArena& arena, NodeKind rest_kind, NodeKind target_kind);
// An empty static block, for the class-element productions.
Node* ast_box_empty_static_block(NodeArena& arena);
// A node with an empty child list, for a declaration production.
Node* ast_box_empty_list(NodeArena& arena, NodeKind kind);
// A node whose first child is absent, for a member production.
Node* ast_box_empty_keyed(NodeArena& arena, NodeKind kind);
// An outer node holding a bare inner node as its first child, for an expression production
// whose operand is missing.
Node* ast_box_empty_target_pair(NodeArena& arena, NodeKind outer_kind, NodeKind inner_kind);
// A node with an empty name and an absent child, for the cover grammar.
Node* ast_box_empty_wide(NodeArena& arena, NodeKind kind);

}
