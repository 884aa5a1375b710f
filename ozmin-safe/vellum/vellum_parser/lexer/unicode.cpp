#include "ozmin-safe/vellum/vellum_parser/lexer/unicode.h"

#include <utf8proc.h>

namespace vellum::lexer {

namespace {

// Other_ID_Start and Other_ID_Continue of the Unicode Character Database (PropList.txt),
// which general categories alone do not give.
bool is_other_id_start(char32_t c)
{
    return c == 0x1885 || c == 0x1886 || c == 0x2118 || c == 0x212E || c == 0x309B || c == 0x309C;
}

bool is_other_id_continue(char32_t c)
{
    return c == 0x00B7 || c == 0x0387 || (c >= 0x1369 && c <= 0x1371) || c == 0x19DA || c == 0x200C || c == 0x200D
        || c == 0x30FB || c == 0xFF65;
}

// Pattern_Syntax and Pattern_White_Space characters are excluded from identifiers even when
// their category would allow them (U+2E2F VERTICAL TILDE is the one letter among them).
bool is_pattern_character(char32_t c) { return c == 0x2E2F; }

}

bool is_id_start(char32_t c)
{
    if (c > 0x10FFFF || is_pattern_character(c)) {
        return false;
    }
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_NL:
        return true;
    default:
        return is_other_id_start(c);
    }
}

bool is_id_continue(char32_t c)
{
    if (c > 0x10FFFF || is_pattern_character(c)) {
        return false;
    }
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_PC:
        return true;
    default:
        return is_other_id_start(c) || is_other_id_continue(c);
    }
}

char32_t decode_utf8(char const* text, std::uint64_t length, std::uint64_t offset, unsigned& size)
{
    auto const* p = reinterpret_cast<unsigned char const*>(text) + offset;
    std::uint64_t const left = length - offset;
    unsigned char const b0 = p[0];
    size = 1;
    if (b0 < 0x80) {
        return b0;
    }
    auto continuation = [&](std::uint64_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (!continuation(1)) {
            return 0xFFFD;
        }
        size = 2;
        return (char32_t(b0 & 0x1F) << 6) | (p[1] & 0x3F);
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (!continuation(1) || (b0 == 0xE0 && p[1] < 0xA0)) {
            return 0xFFFD;
        }
        if (!continuation(2)) {
            size = 2;
            return 0xFFFD;
        }
        size = 3;
        // Surrogate code points encoded in UTF-8 (ED A0..BF) are accepted as code points;
        // they are not valid UTF-8 but carry no ambiguity.
        return (char32_t(b0 & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (!continuation(1) || (b0 == 0xF0 && p[1] < 0x90) || (b0 == 0xF4 && p[1] > 0x8F)) {
            return 0xFFFD;
        }
        if (!continuation(2)) {
            size = 2;
            return 0xFFFD;
        }
        if (!continuation(3)) {
            size = 3;
            return 0xFFFD;
        }
        size = 4;
        return (char32_t(b0 & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6)
            | (p[3] & 0x3F);
    }
    return 0xFFFD;
}

}
