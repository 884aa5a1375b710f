#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "brindle/tamsin/parse_error.h"
#include "brindle/tamsin/source_cursor.h"

namespace brindle::tamsin {

// One or two code points; -1 for none.
struct CharRefResult {
    std::int32_t first { -1 };
    std::int32_t second { -1 };

    bool has_value() const { return first != -1; }
};

// Tokenizing character references (HTML, with the additional allowed character):
// the cursor stands on "&". On return it stands after what was consumed, or on the
// "&" again when nothing is returned (the caller then keeps the "&" as text).
CharRefResult consume_char_ref(
    SourceCursor& cursor, ErrorList& errors, std::int32_t additional_allowed, bool in_attribute);

struct NamedRefMatch {
    std::size_t length { 0 }; // bytes of the name, 0 for no match
    std::int32_t first { -1 };
    std::int32_t second { -1 };
};

// The longest name of the named character references table that is a prefix of
// `text` (the bytes after "&"), in one pass over the bytes.
NamedRefMatch match_named_ref(std::string_view text);

// OPTIMIZATION: `match_named_ref` for the commonest references of real pages only
// ("amp;", "lt;", "gt;", "quot;", "nbsp;", "copy;", "mdash;"): the same match when
// `text` starts with one of them, no match (length 0) otherwise. A name that ends in
// ";" is never the prefix of a longer one, so such a text matches exactly that name.
// Inline: once per reference in a text run.
inline NamedRefMatch match_common_named_ref(std::string_view text)
{
    auto starts_with = [&](char const* name, std::size_t length) {
        return text.size() >= length && std::memcmp(text.data(), name, length) == 0;
    };
    if (text.empty()) {
        return {};
    }
    switch (text[0]) {
    case 'a':
        return starts_with("amp;", 4) ? NamedRefMatch { 4, '&', -1 } : NamedRefMatch {};
    case 'l':
        return starts_with("lt;", 3) ? NamedRefMatch { 3, '<', -1 } : NamedRefMatch {};
    case 'g':
        return starts_with("gt;", 3) ? NamedRefMatch { 3, '>', -1 } : NamedRefMatch {};
    case 'q':
        return starts_with("quot;", 5) ? NamedRefMatch { 5, '"', -1 } : NamedRefMatch {};
    case 'n':
        return starts_with("nbsp;", 5) ? NamedRefMatch { 5, 0xA0, -1 } : NamedRefMatch {};
    case 'c':
        return starts_with("copy;", 5) ? NamedRefMatch { 5, 0xA9, -1 } : NamedRefMatch {};
    case 'm':
        return starts_with("mdash;", 6) ? NamedRefMatch { 6, 0x2014, -1 } : NamedRefMatch {};
    default:
        return {};
    }
}

// Number of names in the table, for tests.
std::size_t named_ref_count_for_testing();

}
