// String, template, numeric and regular-expression literals of the lexer.
#include <string>

#include "ozmin-safe/vellum/vellum_parser/lexer/detail/lexer_handlers.h"
#include "ozmin-safe/vellum/vellum_parser/lexer/unicode.h"
#include "ozmin-safe/vellum/vellum_parser/messages.h"

namespace vellum::lexer {

namespace {

// Answers -1 for a byte that is no hex digit. Number scanning uses it for the smaller radixes too,
// by also rejecting values at or above the radix: "8" gives 8 and is refused for radix 8.
int hex_digit(unsigned char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool is_line_separator_at(std::string_view s, std::uint64_t i)
{
    // Matches the three UTF-8 bytes of U+2028 (E2 80 A8) and U+2029 (E2 80 A9). The size test
    // comes first, so that an E2 near the end of the source does not lead to a read past it.
    return i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80
        && (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9);
}

// Turns the UTF-16 code units of a decoded value into UTF-8. Paired surrogates join; a lone
// surrogate is stored as U+FFFD followed by its four lowercase hex digits, and then every
// real U+FFFD as U+FFFD followed by "fffd", so the two stay apart.
std::string encode_units(std::vector<char32_t> const& units, bool& lone)
{
    // A separate pass finds lone surrogates before anything is written. A real U+FFFD may come
    // before the first lone surrogate and is written differently when there is one, so the answer
    // must be known from the start.
    lone = false;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t const u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // Skips the low half of a pair. Looked at by itself, it would count as a lone
            // surrogate in the next round.
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            lone = true;
            break;
        }
    }
    std::string out;
    out.reserve(units.size());
    static constexpr char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // Joins a pair into one code point. For D83D DE00 this is 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600.
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
            append_utf8(out, u);
            continue;
        }
        // Without a lone surrogate in the value, a real U+FFFD takes the normal path below and
        // stays unmarked. Readers therefore need the token's lone_surrogates flag to know which
        // form the text has.
        if (lone && (u == 0xFFFD || (u >= 0xD800 && u <= 0xDFFF))) {
            append_utf8(out, 0xFFFD);
            // Writes four hex digits from the highest to the lowest, so D800 gives "d800".
            for (int shift = 12; shift >= 0; shift -= 4) {
                out.push_back(digits[(u >> shift) & 0xF]);
            }
            continue;
        }
        append_utf8(out, u);
    }
    return out;
}

void push_utf8_as_units(std::vector<char32_t>& units, std::string_view text)
{
    std::uint64_t i = 0;
    while (i < text.size()) {
        unsigned size = 0;
        char32_t const c = decode_utf8(text.data(), text.size(), i, size);
        i += size;
        if (c >= 0x10000) {
            units.push_back(0xD800 + ((c - 0x10000) >> 10));
            units.push_back(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units.push_back(c);
        }
    }
}

}

// Reads one escape after its backslash (already consumed) into `units`. Answers false when
// the escape has no value (malformed \x or \u; in templates also octal-like escapes).
bool Lexer::Access::read_escape(Lexer& l, std::string&, bool in_template, bool&, std::vector<char32_t>* units)
{
    // A backslash was the last byte of the source. The callers' loops then find no closing quote
    // either and report the literal as unterminated.
    if (at_end(l)) {
        return false;
    }
    unsigned char const c = peek(l);
    switch (c) {
    case 'n':
        ++l.m_offset;
        units->push_back('\n');
        return true;
    case 't':
        ++l.m_offset;
        units->push_back('\t');
        return true;
    case 'r':
        ++l.m_offset;
        units->push_back('\r');
        return true;
    case 'b':
        ++l.m_offset;
        units->push_back('\b');
        return true;
    case 'f':
        ++l.m_offset;
        units->push_back('\f');
        return true;
    case 'v':
        ++l.m_offset;
        units->push_back('\v');
        return true;
    // A backslash before a line break is a line continuation: it succeeds but adds no unit. CR LF
    // counts as one break; if the LF were left behind, string_literal would see a raw line break
    // and end the string there.
    case '\r':
        ++l.m_offset;
        if (peek(l) == '\n' && !at_end(l)) {
            ++l.m_offset;
        }
        return true;
    case '\n':
        ++l.m_offset;
        return true;
    // Exactly two hex digits are needed. On failure the cursor stays on the byte that did not fit,
    // so in '\x4' the closing quote is not consumed and still ends the string. \x41 gives 4 * 16 +
    // 1 = 65, "A".
    case 'x': {
        ++l.m_offset;
        int const h1 = at_end(l) ? -1 : hex_digit(peek(l));
        if (h1 < 0) {
            return false;
        }
        ++l.m_offset;
        int const h2 = at_end(l) ? -1 : hex_digit(peek(l));
        if (h2 < 0) {
            return false;
        }
        ++l.m_offset;
        units->push_back(static_cast<char32_t>(h1 * 16 + h2));
        return true;
    }
    case 'u': {
        ++l.m_offset;
        auto const value = read_unicode_escape_body(l);
        if (!value) {
            return false;
        }
        if (*value >= 0x10000) {
            units->push_back(0xD800 + ((*value - 0x10000) >> 10));
            units->push_back(0xDC00 + ((*value - 0x10000) & 0x3FF));
        } else {
            units->push_back(*value);
        }
        return true;
    }
    default:
        break;
    }
    if (c >= '0' && c <= '9') {
        // "\0" is NUL just when no decimal digit follows. With a digit after it, as in "\01", it
        // falls through to the octal rules, or to the refusal in templates.
        if (c == '0' && !(peek(l, 1) >= '0' && peek(l, 1) <= '9' && has(l, 1))) {
            ++l.m_offset;
            units->push_back(0);
            return true;
        }
        // Takes the first digit and leaves the others to be scanned as ordinary template text. The
        // caller marks the whole segment as having no cooked value.
        if (in_template) {
            ++l.m_offset;
            return false;
        }
        if (c >= '8') {
            // Annex B NonOctalDecimalEscapeSequence: "\8" is "8".
            ++l.m_offset;
            units->push_back(c);
            return true;
        }
        // Annex B LegacyOctalEscapeSequence: up to three digits, value below 256.
        unsigned value = c - '0';
        ++l.m_offset;
        if (has(l, 0) && peek(l) >= '0' && peek(l) <= '7') {
            value = value * 8 + (peek(l) - '0');
            ++l.m_offset;
            // A third digit is taken only after a first digit of 0 to 3, which keeps the value at
            // or below \377 = 255. \101 gives (1 * 8 + 0) * 8 + 1 = 65, while \400 is read as \40
            // (32) followed by the text "0".
            if (c <= '3' && has(l, 0) && peek(l) >= '0' && peek(l) <= '7') {
                value = value * 8 + (peek(l) - '0');
                ++l.m_offset;
            }
        }
        units->push_back(value);
        return true;
    }
    // U+2028 and U+2029 after a backslash are line continuations too. This test must come before
    // the general case below, which would add the character itself to the value.
    if (is_line_separator_at(l.m_source, l.m_offset)) {
        l.m_offset += 3;
        return true;
    }
    // Any other character stands for itself, such as \q for "q" or an escaped quote. It is taken
    // as a whole character, so a multi-byte one is not cut after its first byte.
    unsigned size = 0;
    char32_t const ch = peek_char(l, size);
    l.m_offset += size;
    push_utf8_as_units(*units, l.m_source.substr(l.m_offset - size, size));
    (void)ch;
    return true;
}

// Works in two stages. The first loop looks for the closing quote and returns without building a
// value when there is no backslash. At the first backslash the text so far is turned into units,
// and the second loop goes on from there, decoding escapes into the same list.
Kind Lexer::Access::string_literal(Lexer& l)
{
    auto const start = pos(l);
    unsigned char const quote = peek(l);
    ++l.m_offset;
    auto const* data = l.m_source.data();
    auto const size = l.m_source.size();
    // OPTIMIZATION: a string without escapes is its own source slice.
    while (l.m_offset < size) {
        unsigned char const c = static_cast<unsigned char>(data[l.m_offset]);
        if (c == quote) {
            ++l.m_offset;
            return Kind::Str;
        }
        if (c == '\\') {
            break;
        }
        // The cursor stays on the line break, so the break is still there for the scan of the next
        // token. U+2028 and U+2029 are not tested for, which lets them stand unescaped in a
        // string.
        if (c == '\n' || c == '\r') {
            error(l, std::string(messages::unterminated_string), { start, pos(l) });
            return Kind::Undetermined;
        }
        ++l.m_offset;
    }
    // The loop ended without a quote or a backslash, so there is nothing to decode.
    if (l.m_offset >= size) {
        error(l, std::string(messages::unterminated_string), { start, pos(l) });
        return Kind::Undetermined;
    }
    std::vector<char32_t> units;
    // The slice runs from after the quote up to the backslash, on which the cursor still stands;
    // the loop below starts with that escape.
    push_utf8_as_units(units, l.m_source.substr(start + 1, l.m_offset - start - 1));
    std::string unused;
    bool lone = false;
    while (l.m_offset < size) {
        unsigned char const c = static_cast<unsigned char>(data[l.m_offset]);
        if (c == quote) {
            ++l.m_offset;
            // Must run before the flags are set, because this call is what determines `lone`.
            std::string value = encode_units(units, lone);
            l.m_token_flags |= flag_escaped;
            l.m_token_flags |= lone ? flag_lone_surrogates : 0;
            // Keyed by the start of the token, which is how escaped_text finds it. The text is
            // stored in the arena because the map holds a view and `value` dies at the end of this
            // block.
            l.m_escaped_strings[start] = l.m_arena.store(value);
            return Kind::Str;
        }
        if (c == '\n' || c == '\r') {
            break;
        }
        if (c == '\\') {
            auto const escape_start = pos(l);
            ++l.m_offset;
            // A malformed escape is reported but does not end the string. It adds nothing to the
            // value and the token is still a Str: '\x4' gives an empty value and an error over
            // bytes 1 to 4.
            if (!read_escape(l, unused, false, lone, &units)) {
                error(l, std::string(messages::invalid_escape), { escape_start, pos(l) });
            }
            continue;
        }
        // Converts plain text in runs. The bytes that end a run are ASCII and cannot occur inside
        // a multi-byte UTF-8 character, so no run cuts a character in two.
        auto const run_start = l.m_offset;
        while (l.m_offset < size) {
            unsigned char const d = static_cast<unsigned char>(data[l.m_offset]);
            if (d == quote || d == '\\' || d == '\n' || d == '\r') {
                break;
            }
            ++l.m_offset;
        }
        push_utf8_as_units(units, l.m_source.substr(run_start, l.m_offset - run_start));
    }
    // An unterminated string stores no value and sets no flag, even if escapes were decoded on the
    // way.
    error(l, std::string(messages::unterminated_string), { start, pos(l) });
    return Kind::Undetermined;
}

Kind Lexer::Access::template_start(Lexer& l)
{
    auto const start = pos(l);
    ++l.m_offset;
    return template_segment(l, start, true);
}

// Scans a template segment after its opening "`" or "}". Records the cooked value under the
// token start when it differs from the source text.
Kind Lexer::Access::template_segment(Lexer& l, std::uint32_t token_start, bool is_head)
{
    auto const* data = l.m_source.data();
    auto const size = l.m_source.size();
    auto const text_start = l.m_offset;
    // Set once the cooked text may differ from the source, by an escape or a CR. While it is false
    // no value is stored, and cooked_template has nothing to return for this segment.
    bool special = false;
    std::vector<char32_t> units;
    bool valid = true;
    std::string unused;
    bool lone = false;
    // Appends the plain text between `from` and the cursor. It has to be called before the cursor
    // moves past the escape or CR that ended the run, or those bytes would enter the value.
    auto flush = [&](std::uint64_t from) { push_utf8_as_units(units, l.m_source.substr(from, l.m_offset - from)); };
    std::uint64_t run_start = text_start;
    while (l.m_offset < size) {
        unsigned char const c = static_cast<unsigned char>(data[l.m_offset]);
        // A "$" without a "{" after it is ordinary text. Escaped forms such as "\`" and "\${" do
        // not reach this test at their second byte, because the backslash branch consumes it.
        if (c == '`' || (c == '$' && l.m_offset + 1 < size && data[l.m_offset + 1] == '{')) {
            if (special) {
                flush(run_start);
                std::string value = encode_units(units, lone);
                l.m_escaped_templates[token_start] = CookedTemplate { l.m_arena.store(value), valid };
            }
            bool const closes = c == '`';
            // Steps over "`" or over both bytes of "${", so the next token starts with the text
            // after the segment or with the substitution's expression.
            l.m_offset += closes ? 1 : 2;
            if (closes) {
                return is_head ? Kind::NoSubstitutionTemplate : Kind::TemplateTail;
            }
            return is_head ? Kind::TemplateHead : Kind::TemplateMiddle;
        }
        if (c == '\\') {
            special = true;
            flush(run_start);
            ++l.m_offset;
            // No error is reported here, since a tagged template may hold such an escape and the
            // lexer does not know whether there is a tag. The result travels in
            // CookedTemplate::valid instead.
            if (!read_escape(l, unused, true, lone, &units)) {
                valid = false;
            }
            run_start = l.m_offset;
            continue;
        }
        if (c == '\r') {
            // CR and CR LF read as LF in the cooked value.
            special = true;
            flush(run_start);
            ++l.m_offset;
            // CR LF becomes a single "\n": "a\r\nb" has the cooked value "a\nb".
            if (l.m_offset < size && data[l.m_offset] == '\n') {
                ++l.m_offset;
            }
            units.push_back('\n');
            run_start = l.m_offset;
            continue;
        }
        ++l.m_offset;
    }
    error(l, std::string(messages::unterminated_string), { token_start, pos(l) });
    return Kind::Undetermined;
}

Token Lexer::rescan_template_continuation(std::uint32_t start, bool on_new_line)
{
    // Moves the cursor back to just after the "}", which was first read as a token of its own. In
    // "`a${b}c`" with start 5, the scan begins at 6 and gives a TemplateTail over bytes 5 to 8.
    m_offset = start + 1;
    m_token_start = start;
    Kind const kind = Access::template_segment(*this, start, false);
    Token token;
    // The line-break flag comes from the caller, because finishing the earlier "}" token cleared
    // the lexer's own flags.
    set_on_new_line(on_new_line);
    finish_token(token, kind);
    token.start = start;
    return token;
}

// Numbers.
bool Lexer::Access::read_digits(Lexer& l, int radix, bool allow_separators)
{
    // Reads digits with "_" only between two digits. Answers whether at least one digit came.
    bool any = false;
    while (!at_end(l)) {
        unsigned char const c = peek(l);
        int value = hex_digit(c);
        if (c == '_' && allow_separators) {
            int const next = has(l, 1) ? hex_digit(peek(l, 1)) : -1;
            // A separator needs a digit before it and a digit of the same radix after it. "1_000"
            // passes; "1__0" fails at its first "_", because the next byte is not a digit.
            if (!any || next < 0 || next >= radix) {
                // A separator not between two digits.
                ++l.m_offset;
                if (at_end(l)) {
                    error(l, std::string(messages::unexpected_end_of_file), { pos(l), pos(l) });
                } else {
                    invalid_character_error(l, '_', { pos(l) - 1, pos(l) });
                }
                // The flag is set for a misplaced separator as well, since the source text of the
                // token contains one. Reading stops here, and what follows is left to the caller's
                // check of the number's end.
                l.m_token_flags |= flag_has_separator;
                return any;
            }
            l.m_token_flags |= flag_has_separator;
            ++l.m_offset;
            continue;
        }
        // Letters that are no digits in this radix end the loop without an error. In radix 10 "e"
        // has the value 14, so it is left for the exponent, and "n" has none, so it is left for
        // the BigInt suffix.
        if (value < 0 || value >= radix) {
            break;
        }
        any = true;
        ++l.m_offset;
    }
    return any;
}

// A name, a digit or a backslash must not follow a number directly. If one does, the name is
// swallowed into the number's token and reported, and the kind stays as it was: "3in x" gives
// Decimal(0,3) with an error over bytes 1 to 3.
Kind Lexer::Access::check_after_number(Lexer& l, Kind kind)
{
    if (at_end(l)) {
        return kind;
    }
    unsigned char const b = peek(l);
    unsigned size = 1;
    bool bad = false;
    if (b < 0x80) {
        bad = is_ascii_id_start_or_digit(b) || b == '\\';
    } else {
        char32_t const c = peek_char(l, size);
        // U+FFFD is left alone, so that it is handled as the start of the next token and not as
        // part of a name.
        bad = c != 0xFFFD && is_id_start(c);
    }
    if (!bad) {
        return kind;
    }
    auto const start = pos(l);
    l.m_offset += size;
    while (!at_end(l)) {
        unsigned char const d = peek(l);
        if (d < 0x80) {
            if (!is_ascii_id_start_or_digit(d)) {
                break;
            }
            ++l.m_offset;
        } else {
            char32_t const c = peek_char(l, size);
            if (c == 0xFFFD || !is_id_continue(c)) {
                break;
            }
            l.m_offset += size;
        }
    }
    // DEVIATION: the literal and its trailing name are reported, and lexing goes on after
    // them, rather than skipping the rest of the source.
    error(l, std::string(messages::invalid_after_number), { start, pos(l) });
    return kind;
}

Kind Lexer::Access::read_exponent_and_suffix(Lexer& l, Kind kind)
{
    unsigned char const c = peek(l);
    if (has(l, 0) && (c == 'e' || c == 'E')) {
        ++l.m_offset;
        // An exponent without a sign counts as positive, so "2E2" and "2E+2" have the same kind.
        // The kind given by the caller, Decimal or Float, is replaced in either case.
        kind = Kind::PositiveExponential;
        if (peek(l) == '+' && has(l, 0)) {
            ++l.m_offset;
        } else if (peek(l) == '-' && has(l, 0)) {
            ++l.m_offset;
            kind = Kind::NegativeExponential;
        }
        if (!has(l, 0)) {
            error(l, std::string(messages::unexpected_end_of_file), { pos(l), pos(l) });
            return kind;
        }
        // No digit follows the "e" or its sign. The character is reported with an empty span and
        // not consumed here; check_after_number then takes it if it can be part of a name, as in
        // "1ex".
        if (!(peek(l) >= '0' && peek(l) <= '9')) {
            unsigned size = 0;
            char32_t const ch = peek_char(l, size);
            invalid_character_error(l, ch, { pos(l), pos(l) });
            return check_after_number(l, kind);
        }
        (void)read_digits(l, 10, true);
    }
    return check_after_number(l, kind);
}

Kind Lexer::Access::number(Lexer& l)
{
    unsigned char const first = peek(l);
    if (first == '0' && has(l, 1)) {
        // Setting bit 0x20 turns an ASCII capital into its small letter, so "0X", "0O" and "0B"
        // match as well.
        unsigned char const second = peek(l, 1) | 0x20;
        int radix = second == 'x' ? 16 : second == 'o' ? 8 : second == 'b' ? 2 : 0;
        if (radix) {
            l.m_offset += 2;
            if (!has(l, 0)) {
                error(l, std::string(messages::unexpected_end_of_file), { pos(l), pos(l) });
                return radix == 16 ? Kind::Hex : radix == 8 ? Kind::Octal : Kind::Binary;
            }
            // The first byte after the prefix must be a digit of the radix; "0x_1" and "0b2" end
            // up here. The byte is not consumed, so check_after_number still sees it.
            if (peek(l) == '_' || hex_digit(peek(l)) < 0 || hex_digit(peek(l)) >= radix) {
                unsigned size = 0;
                char32_t const ch = peek_char(l, size);
                invalid_character_error(l, ch, { pos(l), pos(l) });
            } else {
                (void)read_digits(l, radix, true);
            }
            Kind kind = radix == 16 ? Kind::Hex : radix == 8 ? Kind::Octal : Kind::Binary;
            if (peek(l) == 'n' && has(l, 0)) {
                ++l.m_offset;
                kind = radix == 16 ? Kind::HexBigInt : radix == 8 ? Kind::OctalBigInt : Kind::BinaryBigInt;
            }
            return check_after_number(l, kind);
        }
        // Read again without the 0x20 bit, which would change "_" (0x5F) into 0x7F and hide it
        // from the test below.
        unsigned char const d = peek(l, 1);
        if (d >= '0' && d <= '9') {
            // Annex B: a legacy octal literal (all digits below 8) or a decimal with a leading zero.
            ++l.m_offset;
            bool octal = true;
            while (has(l, 0) && peek(l) >= '0' && peek(l) <= '9') {
                if (peek(l) >= '8') {
                    octal = false;
                }
                ++l.m_offset;
            }
            // With all digits below 8 the literal ends here, without fraction, exponent or BigInt
            // suffix. "017.5" is therefore the octal 017 followed by a separate ".5", while
            // "089.5" goes on below and is one Float.
            if (octal) {
                return check_after_number(l, Kind::Octal);
            }
            Kind kind = Kind::Decimal;
            if (peek(l) == '.' && has(l, 0)) {
                ++l.m_offset;
                while (has(l, 0) && peek(l) >= '0' && peek(l) <= '9') {
                    ++l.m_offset;
                }
                kind = Kind::Float;
            }
            return read_exponent_and_suffix(l, kind);
        }
        // A separator directly after a leading zero is reported, and any digits after it are taken
        // by check_after_number, so "0_1" remains one token.
        if (d == '_') {
            ++l.m_offset;
            ++l.m_offset;
            invalid_character_error(l, '_', { pos(l) - 1, pos(l) });
            return check_after_number(l, Kind::Decimal);
        }
    }
    (void)read_digits(l, 10, true);
    Kind kind = Kind::Decimal;
    // The suffix is accepted directly after the integer digits. After a fraction or an exponent an
    // "n" is a trailing name, so "1.5n" is reported.
    if (peek(l) == 'n' && has(l, 0)) {
        ++l.m_offset;
        return check_after_number(l, Kind::DecimalBigInt);
    }
    // No digit has to follow the dot: "1." is a complete Float.
    if (peek(l) == '.' && has(l, 0)) {
        ++l.m_offset;
        kind = Kind::Float;
        if (peek(l) == '_' && has(l, 0)) {
            ++l.m_offset;
            invalid_character_error(l, '_', { pos(l) - 1, pos(l) });
        } else {
            (void)read_digits(l, 10, true);
        }
    }
    return read_exponent_and_suffix(l, kind);
}

Kind Lexer::Access::number_after_dot(Lexer& l)
{
    ++l.m_offset;
    (void)read_digits(l, 10, true);
    // Starts as Float because of the dot, but an exponent changes the kind: ".5e-3" ends as
    // NegativeExponential.
    return read_exponent_and_suffix(l, Kind::Float);
}

// Regular-expression literals: only delimited here; the pattern is checked later.
Token Lexer::rescan_regexp(std::uint32_t start, bool on_new_line)
{
    // Goes back to the "/" that was first read as an operator and starts after it. Whether a
    // regular expression may stand here is for the caller to decide.
    m_offset = start + 1;
    m_token_start = start;
    auto const size = m_source.size();
    // Inside "[...]" a "/" does not end the literal, so "/[/]/" is one token of five bytes.
    bool in_class = false;
    bool terminated = false;
    while (m_offset < size) {
        unsigned char const c = static_cast<unsigned char>(m_source[m_offset]);
        // U+2028 and U+2029 end a regular expression too, unlike a string. The cursor stays on the
        // break.
        if (c == '\n' || c == '\r' || is_line_separator_at(m_source, m_offset)) {
            break;
        }
        if (c == '\\') {
            ++m_offset;
            // The character after a backslash is skipped, so "\/" does not end the literal and
            // "\[" does not open a class. A line break is not skipped: the top of the loop must
            // see it and stop.
            if (m_offset < size && !(m_source[m_offset] == '\n' || m_source[m_offset] == '\r')
                && !is_line_separator_at(m_source, m_offset)) {
                unsigned char_size = 0;
                (void)decode_utf8(m_source.data(), size, m_offset, char_size);
                m_offset += char_size;
            }
            continue;
        }
        if (c == '[') {
            in_class = true;
        } else if (c == ']') {
            in_class = false;
        } else if (c == '/' && !in_class) {
            ++m_offset;
            terminated = true;
            break;
        }
        ++m_offset;
    }
    Token token;
    set_on_new_line(on_new_line);
    if (!terminated) {
        m_errors.push_back(make_diagnostic(
            std::string(messages::unterminated_regexp), { start, static_cast<std::uint32_t>(m_offset) }));
        finish_token(token, Kind::Undetermined);
        token.start = start;
        return token;
    }
    // Flags: identifier characters; letters outside "dgimsuvy" and repeats are reported.
    unsigned seen = 0;
    // Wrong and repeated flags are consumed with the good ones, so they stay in this token and do
    // not become a name after it.
    while (m_offset < size) {
        unsigned char const c = static_cast<unsigned char>(m_source[m_offset]);
        unsigned char_size = 1;
        char32_t ch = c;
        if (c >= 0x80) {
            ch = decode_utf8(m_source.data(), size, m_offset, char_size);
            if (ch == 0xFFFD || !is_id_continue(ch)) {
                break;
            }
        } else if (!(is_ascii_id_start_or_digit(c))) {
            if (c == '\\') {
                // An escape among the flags is never a flag.
                m_errors.push_back(make_diagnostic(fill_message(messages::unexpected_regexp_flag, { "\\" }),
                    { static_cast<std::uint32_t>(m_offset), static_cast<std::uint32_t>(m_offset + 1) })
                                       .with_help(std::string(messages::allowed_regexp_flags_help)));
                ++m_offset;
                continue;
            }
            break;
        }
        auto const flag_start = static_cast<std::uint32_t>(m_offset);
        m_offset += char_size;
        Span const flag_span { flag_start, static_cast<std::uint32_t>(m_offset) };
        std::string_view const flags = "dgimsuvy";
        // Non-ASCII characters are kept out of the search, because the cast to char would cut them
        // down to a byte that could equal a flag letter.
        auto const index = ch < 0x80 ? flags.find(static_cast<char>(ch)) : std::string_view::npos;
        std::string const text = std::string(m_source.substr(flag_start, char_size));
        if (index == std::string_view::npos) {
            m_errors.push_back(make_diagnostic(fill_message(messages::unexpected_regexp_flag, { text }), flag_span)
                                   .with_help(std::string(messages::allowed_regexp_flags_help)));
            continue;
        }
        // One bit per flag, at its index in "dgimsuvy". For "gg" the first "g" sets bit 1 and the
        // second finds it set and is reported.
        if (seen & (1u << index)) {
            m_errors.push_back(make_diagnostic(fill_message(messages::repeated_regexp_flag, { text }), flag_span)
                                   .with_help(std::string(messages::repeated_regexp_flag_help)));
            continue;
        }
        seen |= 1u << index;
    }
    // These shifts are the positions of "u" and "v" in the `flags` string above and must change
    // with it.
    unsigned const u_bit = 1u << 5;
    unsigned const v_bit = 1u << 6;
    if ((seen & u_bit) && (seen & v_bit)) {
        m_errors.push_back(
            make_diagnostic(std::string(messages::regexp_u_and_v), { start, static_cast<std::uint32_t>(m_offset) })
                .with_help(std::string(messages::regexp_u_and_v_help))
                .with_code("1502"));
    }
    // Errors among the flags do not change the kind: once the closing "/" was found, the token is
    // a RegExp.
    finish_token(token, Kind::RegExp);
    token.start = start;
    return token;
}

}
