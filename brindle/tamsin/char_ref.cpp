#include "brindle/tamsin/char_ref.h"

#include "brindle/tamsin/ascii.h"

namespace brindle::tamsin {

namespace {

struct NamedRefNode {
    std::uint32_t first_child;
    std::uint32_t child_count;
    std::int32_t first;
    std::int32_t second;
};

#include "brindle/tamsin/named_char_refs_data.inc"

// HTML, numeric character reference end state: the replacements for 0x00, 0x0D and
// 0x80 to 0x9F (the Windows-1252 mapping; the five values it leaves out map to
// themselves). Every value in this table is a parse error.
struct Replacement {
    std::int32_t value;
    std::int32_t replacement;
};
constexpr Replacement numeric_replacements[] = {
    { 0x00, 0xFFFD },
    { 0x0D, 0x000D },
    { 0x80, 0x20AC },
    { 0x81, 0x0081 },
    { 0x82, 0x201A },
    { 0x83, 0x0192 },
    { 0x84, 0x201E },
    { 0x85, 0x2026 },
    { 0x86, 0x2020 },
    { 0x87, 0x2021 },
    { 0x88, 0x02C6 },
    { 0x89, 0x2030 },
    { 0x8A, 0x0160 },
    { 0x8B, 0x2039 },
    { 0x8C, 0x0152 },
    { 0x8D, 0x008D },
    { 0x8E, 0x017D },
    { 0x8F, 0x008F },
    { 0x90, 0x0090 },
    { 0x91, 0x2018 },
    { 0x92, 0x2019 },
    { 0x93, 0x201C },
    { 0x94, 0x201D },
    { 0x95, 0x2022 },
    { 0x96, 0x2013 },
    { 0x97, 0x2014 },
    { 0x98, 0x02DC },
    { 0x99, 0x2122 },
    { 0x9A, 0x0161 },
    { 0x9B, 0x203A },
    { 0x9C, 0x0153 },
    { 0x9D, 0x009D },
    { 0x9E, 0x017E },
    { 0x9F, 0x0178 },
};
static_assert(std::size(numeric_replacements) == 34);

void record_at_mark(ErrorList& errors, SourceCursor const& cursor, ParseErrorKind kind, ParseErrorDetail detail)
{
    errors.record(ParseError { cursor.mark_position(), kind, cursor.mark_pos(), std::move(detail) });
}

// Moves the cursor over a matched name: ASCII letters and digits and a final ";",
// no line break, TAB or CR, so one step of `length` columns.
void skip_name(SourceCursor& cursor, std::size_t length)
{
    cursor.skip_plain_ascii(length, 0, cursor.pos().column + static_cast<std::uint32_t>(length));
}

int digit_value(std::int32_t c, int base)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (base == 16) {
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
    }
    return -1;
}

CharRefResult numeric_ref(SourceCursor& cursor, ErrorList& errors)
{
    // Past "#"; an "x" or "X" selects base 16.
    cursor.advance();
    int base = 10;
    if (cursor.current() == 'x' || cursor.current() == 'X') {
        base = 16;
        cursor.advance();
    }
    // At least one digit, else nothing is consumed.
    if (digit_value(cursor.current(), base) < 0) {
        record_at_mark(errors, cursor, ParseErrorKind::NumericRefWithoutDigits, std::monostate {});
        cursor.reset_to_mark();
        return {};
    }
    // Accumulate without wrapping: once above U+10FFFF it stays there.
    std::int64_t value = 0;
    for (int d; (d = digit_value(cursor.current(), base)) >= 0; cursor.advance()) {
        value = value * base + d;
        if (value > 0x10FFFF) {
            value = 0x110000;
        }
    }
    // A missing ";" is an error, not an end.
    if (cursor.current() == ';') {
        cursor.advance();
    } else {
        record_at_mark(errors, cursor, ParseErrorKind::NumericRefWithoutSemicolon, static_cast<std::uint64_t>(value));
    }
    // Classify: replaced, refused or taken as it is.
    auto v = static_cast<std::int32_t>(value);
    for (auto const& r : numeric_replacements) {
        if (r.value == v) {
            record_at_mark(errors, cursor, ParseErrorKind::NumericRefReplaced, static_cast<std::uint64_t>(value));
            return { r.replacement, -1 };
        }
    }
    if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
        record_at_mark(errors, cursor, ParseErrorKind::NumericRefReplaced, static_cast<std::uint64_t>(value));
        return { 0xFFFD, -1 };
    }
    if (is_refused_code_point(v)) {
        record_at_mark(errors, cursor, ParseErrorKind::NumericRefReplaced, static_cast<std::uint64_t>(value));
    }
    return { v, -1 };
}

}

namespace {

NamedRefMatch walk_named_refs(std::string_view text);

}

NamedRefMatch match_named_ref(std::string_view text)
{
    auto common = match_common_named_ref(text);
    if (common.length > 0) {
        return common;
    }
    return walk_named_refs(text);
}

namespace {

NamedRefMatch walk_named_refs(std::string_view text)
{
    NamedRefMatch best;
    std::uint32_t node = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        auto const& n = named_ref_nodes[node];
        // Children are sorted by byte; the widest node has 52 of them.
        std::uint32_t lo = n.first_child;
        std::uint32_t hi = n.first_child + n.child_count;
        while (lo < hi) {
            auto mid = (lo + hi) / 2;
            if (named_ref_node_bytes[mid] < byte) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        if (lo == n.first_child + n.child_count || named_ref_node_bytes[lo] != byte) {
            break;
        }
        node = lo;
        if (named_ref_nodes[node].first >= 0) {
            best = { i + 1, named_ref_nodes[node].first, named_ref_nodes[node].second };
        }
    }
    return best;
}

}

std::size_t named_ref_count_for_testing()
{
    std::size_t count = 0;
    for (auto const& n : named_ref_nodes) {
        count += n.first >= 0 ? 1 : 0;
    }
    return count;
}

CharRefResult consume_char_ref(
    SourceCursor& cursor, ErrorList& errors, std::int32_t additional_allowed, bool in_attribute)
{
    // The mark stays on the "&", where a reference that is no reference goes back to.
    cursor.mark();
    cursor.advance();
    // Not a character reference: nothing is consumed.
    auto c = cursor.current();
    if (c == additional_allowed || c == '\t' || c == '\n' || c == '\f' || c == ' ' || c == '<' || c == '&' || c == -1) {
        cursor.reset_to_mark();
        return {};
    }
    if (c == '#') {
        return numeric_ref(cursor, errors);
    }

    // Named references. The matcher reads bytes, never the cursor's code points.
    auto input = cursor.input();
    auto after_amp = cursor.position();
    auto rest = input.substr(after_amp);
    auto match = match_named_ref(rest);
    if (match.length > 0) {
        if (rest[match.length - 1] == ';') {
            skip_name(cursor, match.length);
            return { match.first, match.second };
        }
        // A legacy name without ";": in an attribute, before "=" or an alphanumeric it
        // is taken as text.
        if (in_attribute && match.length < rest.size()) {
            auto next = static_cast<unsigned char>(rest[match.length]);
            if (next == '=' || is_ascii_alphanumeric(next)) {
                cursor.reset_to_mark();
                return {};
            }
        }
        record_at_mark(
            errors, cursor, ParseErrorKind::NamedRefWithoutSemicolon, SourceSpan { after_amp, match.length });
        skip_name(cursor, match.length);
        return { match.first, match.second };
    }
    // No match: an error only when the letters and digits end in ";".
    std::size_t run = 0;
    while (run < rest.size() && is_ascii_alphanumeric(static_cast<unsigned char>(rest[run]))) {
        ++run;
    }
    if (run < rest.size() && rest[run] == ';') {
        record_at_mark(errors, cursor, ParseErrorKind::UnknownNamedRef, SourceSpan { after_amp, run });
    }
    cursor.reset_to_mark();
    return {};
}

}
