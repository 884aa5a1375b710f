#include "ozmin-safe/vellum/vellum_parser/lexer/unicode.h"

#include "ozmin-safe/vellum/vellum_regular_expression/unicode_property_data.h"

namespace vellum::lexer {

// The derived ID_Start and ID_Continue of the same Unicode version as the regular-expression
// property tables, so that `\p{ID_Start}` and the identifiers of the grammar agree.
bool is_id_start(char32_t c) { return regular_expression::unicode::is_id_start(c); }

bool is_id_continue(char32_t c) { return regular_expression::unicode::is_id_continue(c); }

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
