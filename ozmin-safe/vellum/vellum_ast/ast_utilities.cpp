/*
 * Answers small questions about syntax nodes and builds placeholder nodes. The queries look at a
 * node's kind and then read the payload that goes with it; property_key_is_proto rests on
 * property_key_static_name, which in turn uses number_text and the regexp flag helpers. The
 * builders all go through empty_node, some of them after a check that the kind has the text, list
 * or first child they promise.
 */
#include "ozmin-safe/vellum/vellum_ast/ast_utilities.h"

#include <charconv>
#include <cmath>

#include "base/check.h"
#include "ozmin-safe/vellum/vellum_ast/make_node.h"

namespace vellum::ast {

// The test comes before the write, as index 8 would be past the array.
void InlineString::push(char c)
{
    if (m_size == capacity) {
        base::check_failed(inline_string_full_text);
    }
    m_bytes[m_size++] = c;
}

// Earlier directives are passed over, so 'a' followed by 'use strict' answers true. With a count
// of 0 the array pointer is not read and may be null.
bool directives_contain_use_strict(Node const* const* directives, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        Node const* directive = directives[i];
        if (directive == nullptr || directive->kind != NodeKind::Directive) {
            return false;
        }
        // The raw text between the quotes: an escape or a second blank makes it another text.
        if (directive->text_view() == "use strict") {
            return true;
        }
    }
    return false;
}

// The kind is tested before body is read; for kind 1 a non-null body must be a node that has a
// list.
bool function_body_has_use_strict(std::uint8_t body_kind, Node const* body)
{
    if (body_kind != 1 || body == nullptr) {
        return false;
    }
    return directives_contain_use_strict(body->list.items, body->list.size);
}

namespace {

std::string number_text(double value)
{
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-Infinity" : "Infinity";
    }
    // Catches negative zero too, which to_chars would write as -0.
    if (value == 0) {
        return "0";
    }
    // Shortest digits that read back to the same double, never in exponent form; the largest
    // finite double has 309 integral digits.
    char buffer[400];
    // The buffer must also hold tiny values: 5e-324 takes 326 characters in this form.
    auto const result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

}

// The key must not be null. A borrowed name may point at the tree's text and must not outlive it;
// names assembled here are owned because they are built in local strings.
std::optional<StaticName> property_key_static_name(Node const* key)
{
    switch (key->kind) {
    case NodeKind::IdentifierName:
    case NodeKind::StringLiteral:
    case NodeKind::BigIntLiteral:
        return StaticName::borrowed(key->text_view());
    case NodeKind::NumericLiteral:
        return StaticName::owned(number_text(key->number));
    case NodeKind::NullLiteral:
        return StaticName::borrowed("null");
    case NodeKind::RegExpLiteral: {
        std::string text = "/";
        text.append(key->text_view());
        text.push_back('/');
        append_regexp_flags(text, key->flags);
        return StaticName::owned(std::move(text));
    }
    case NodeKind::TemplateLiteral: {
        // The list holds text pieces and substitutions together, so one substitution already makes
        // three entries.
        if (key->list.size != 1) {
            return std::nullopt;
        }
        Node const* element = key->list[0];
        if (element->has(NodeFlags::InvalidCooked)) {
            return std::nullopt;
        }
        return StaticName::borrowed(element->text_view());
    }
    default:
        return std::nullopt;
    }
}

// Looks only at the key node, so a computed ['__proto__'] answers true as well; telling the two
// apart is up to the caller.
bool property_key_is_proto(Node const* key)
{
    auto const name = property_key_static_name(key);
    return name && *name == "__proto__";
}

InlineString regexp_flags_to_inline_string(std::uint16_t flags)
{
    struct Letter {
        std::uint16_t bit;
        char letter;
    };
    constexpr Letter letters[] = {
        { RegExpFlags::D, 'd' },
        { RegExpFlags::G, 'g' },
        { RegExpFlags::I, 'i' },
        { RegExpFlags::M, 'm' },
        { RegExpFlags::S, 's' },
        { RegExpFlags::U, 'u' },
        { RegExpFlags::V, 'v' },
        { RegExpFlags::Y, 'y' },
    };
    InlineString text;
    // Eight letters can fill InlineString exactly; with a ninth entry, a full set of flags would
    // trip its capacity check.
    for (auto const& entry : letters) {
        if ((flags & entry.bit) != 0) {
            text.push(entry.letter);
        }
    }
    return text;
}

void append_regexp_flags(std::string& out, std::uint16_t flags)
{
    // The view points into a temporary that lives until the end of this statement, long enough for
    // append to copy it.
    out.append(regexp_flags_to_inline_string(flags).view());
}

namespace {

// The 32 bytes common to all nodes plus one 8-byte child pointer, matching the offsets asserted in
// make_node.
constexpr std::size_t size_with_a = 40;

// A fresh placeholder of `kind`: `make_node` zeroes every field (texts, lists, children)
// and leaves the node id at none.
Node* empty_node(NodeArena& arena, NodeKind kind) { return make_node(arena, kind, Span { 0, 0 }); }

Node* empty_node_with(NodeArena& arena, NodeKind kind, bool shape_fits)
{
    BASE_CHECK(shape_fits);
    return empty_node(arena, kind);
}

bool has_text(NodeKind kind) { return node_payload(kind) == Payload::Text; }
bool has_list(NodeKind kind) { return node_payload(kind) == Payload::List; }
// Judged by allocated size: a smaller node ends before its first child, and storing one would
// write past it.
bool has_first_child(NodeKind kind) { return node_size(kind) >= size_with_a; }

}

Node* ast_box_empty_id_tagged(NodeArena& arena) { return empty_node(arena, NodeKind::NullLiteral); }

Node* ast_box_empty_id(NodeArena& arena, NodeKind kind) { return empty_node(arena, kind); }

Node* ast_box_empty_id_variant3(NodeArena& arena, NodeKind kind) { return empty_node(arena, kind); }

Node* ast_box_empty_identifier(NodeArena& arena, NodeKind kind) { return empty_node_with(arena, kind, has_text(kind)); }

Node* ast_box_empty_rest_target(NodeArena& arena, NodeKind rest_kind, NodeKind target_kind)
{
    Node* rest = empty_node_with(arena, rest_kind, has_first_child(rest_kind));
    // Reached only if the rest kind has room for a child; the target kind is then checked for a
    // text.
    rest->a = ast_box_empty_identifier(arena, target_kind);
    return rest;
}

Node* ast_box_empty_static_block(NodeArena& arena) { return empty_node(arena, NodeKind::StaticBlock); }

Node* ast_box_empty_list(NodeArena& arena, NodeKind kind) { return empty_node_with(arena, kind, has_list(kind)); }

Node* ast_box_empty_keyed(NodeArena& arena, NodeKind kind)
{
    return empty_node_with(arena, kind, has_first_child(kind));
}

// Only the outer kind is checked, because nothing is stored through the inner node.
Node* ast_box_empty_target_pair(NodeArena& arena, NodeKind outer_kind, NodeKind inner_kind)
{
    Node* outer = empty_node_with(arena, outer_kind, has_first_child(outer_kind));
    outer->a = empty_node(arena, inner_kind);
    return outer;
}

Node* ast_box_empty_wide(NodeArena& arena, NodeKind kind)
{
    // The name of a wide record is its first child here, so the node has an absent child
    // where the name would be.
    return empty_node_with(arena, kind, has_first_child(kind));
}

}
