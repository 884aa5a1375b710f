/*
 * Computes the static names of property keys and answers small questions about keys,
 * regular-expression flags and function bodies. property_key_static_name does the main work: it
 * sends numbers through number_text and regular-expression flags through
 * regexp_flags_to_inline_string, and property_key_is_proto compares its result. The functions keep
 * no state between calls.
 */
#include "ozmin-safe/vellum/vellum_semantic/ast_utilities.h"

#include <charconv>
#include <cmath>

#include "base/check.h"

namespace vellum::semantic {

void InlineString::push(char c)
{
    if (m_size == sizeof(m_bytes)) {
        base::check_failed(inline_string_full_text);
    }
    m_bytes[m_size++] = c;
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
    // Catches negative zero too, which to_chars would write as "-0".
    if (value == 0) {
        return "0";
    }
    // Shortest digits that read back to the same double, never in exponent form.
    char buffer[400];
    // Tiny values give the longest texts: 5e-324 takes "0." and 324 decimals, 326 characters. The
    // 400 bytes therefore suffice and the conversion cannot run out of room.
    auto const result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

}

std::optional<std::string> property_key_static_name(ast::Node const* key)
{
    using ast::NodeKind;
    switch (key->kind) {
    case NodeKind::IdentifierName:
    case NodeKind::StringLiteral:
    case NodeKind::BigIntLiteral:
        return std::string(key->text_view());
    case NodeKind::NumericLiteral:
        return number_text(key->number);
    case NodeKind::NullLiteral:
        return std::string("null");
    case NodeKind::RegExpLiteral: {
        std::string text = "/";
        text.append(key->text_view());
        text.push_back('/');
        text.append(regexp_flags_to_inline_string(key->flags).view());
        return text;
    }
    case NodeKind::TemplateLiteral: {
        if (key->list.size != 1) {
            return std::nullopt;
        }
        ast::Node const* element = key->list[0];
        // Such an element has no valid cooked text, so the key has no static name.
        if (element->has(ast::NodeFlags::InvalidCooked)) {
            return std::nullopt;
        }
        return std::string(element->text_view());
    }
    default:
        return std::nullopt;
    }
}

// Sees just the key node, so a caller must rule out computed keys itself.
bool property_key_is_proto(ast::Node const* key)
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
        { ast::RegExpFlags::D, 'd' },
        { ast::RegExpFlags::G, 'g' },
        { ast::RegExpFlags::I, 'i' },
        { ast::RegExpFlags::M, 'm' },
        { ast::RegExpFlags::S, 's' },
        { ast::RegExpFlags::U, 'u' },
        { ast::RegExpFlags::V, 'v' },
        { ast::RegExpFlags::Y, 'y' },
    };
    // Eight table rows push at most one letter each, which can fill the 8 bytes exactly; a ninth
    // row could trip the check in push.
    InlineString text;
    for (auto const& entry : letters) {
        if ((flags & entry.bit) != 0) {
            text.push(entry.letter);
        }
    }
    return text;
}

bool function_body_has_use_strict(std::uint8_t body_kind, ast::Node const* body)
{
    return body_kind == 1 && body != nullptr && ast::directives_contain_use_strict(body->list);
}

}
