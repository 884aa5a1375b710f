/*
 * Answers whether a regular-expression literal is valid, trying a cheap scan before the full
 * parse. The literal is cut at its last slash, and the body goes to the scan only when the flags
 * are known letters without repeats and without `v`. The scan moves one index through the pattern,
 * which the class helpers take by reference and leave just past what they read. A refusal is no
 * error: the full parse then runs, and any diagnostic comes from there.
 */
#include <cstdint>

#include "base/check.h"
#include "base/checked_math.h"
#include "ozmin-safe/vellum/vellum_regular_expression/detail/plain_pattern_scan.h"
#include "ozmin-safe/vellum/vellum_regular_expression/pattern_parser.h"

namespace vellum::regular_expression {

namespace detail {

namespace {

// Nesting the scan takes on; deeper patterns go to the full parse and its limit.
constexpr std::uint32_t plain_nesting_limit = 64;

// Asked only about the character after a backslash, inside and outside classes. "-" is left out
// because `\-` is an escape under the u flag only inside a class, where `read_class_atom` adds it.
bool is_syntax_character_or_slash(char c)
{
    switch (c) {
    case '^':
    case '$':
    case '\\':
    case '.':
    case '*':
    case '+':
    case '?':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case '|':
    case '/':
        return true;
    default:
        return false;
    }
}

// Refuses the bytes of non-ASCII UTF-8 text whether `char` is signed (they are negative) or
// unsigned (they are 0x80 and up).
bool is_printable_ascii(char c) { return c >= 0x20 && c < 0x7F; }

// The value of a single-character escape \f \n \r \t \v, or -1.
int control_escape_value(char c)
{
    switch (c) {
    case 'f':
        return 0x0C;
    case 'n':
        return 0x0A;
    case 'r':
        return 0x0D;
    case 't':
        return 0x09;
    case 'v':
        return 0x0B;
    default:
        return -1;
    }
}

// Each of these letters stands for a set of characters, so the escape can be repeated but cannot
// be the end of a range.
bool is_class_escape_letter(char c) { return c == 'd' || c == 'D' || c == 's' || c == 'S' || c == 'w' || c == 'W'; }

// One class atom read by the scan: a character value, or a class escape (no value).
struct ClassAtom {
    // When false the whole scan gives up, and the other two fields mean nothing.
    bool ok;
    bool escape_class;
    // Used to compare the ends of a range; 0 is only a filler for a class escape.
    int value;
};

// Reads one class atom at `at` (not "]"), moving `at` past it.
ClassAtom read_class_atom(std::string_view pattern, std::size_t& at)
{
    // Reads without a bounds check, so the caller must have made sure that `at` is inside the
    // pattern.
    char const c = pattern[at];
    if (!is_printable_ascii(c)) {
        return { false, false, 0 };
    }
    if (c != '\\') {
        ++at;
        return { true, false, static_cast<unsigned char>(c) };
    }
    if (at + 1 >= pattern.size()) {
        return { false, false, 0 };
    }
    char const e = pattern[at + 1];
    at += 2;
    if (is_class_escape_letter(e)) {
        return { true, true, 0 };
    }
    // Inside a class `\b` is the backspace character, while outside it is an assertion. `\B` has
    // no meaning here and ends in the refusal below.
    if (e == 'b') {
        return { true, false, 0x08 };
    }
    if (int value = control_escape_value(e); value >= 0) {
        return { true, false, value };
    }
    if (e == '-' || is_syntax_character_or_slash(e)) {
        return { true, false, static_cast<unsigned char>(e) };
    }
    return { false, false, 0 };
}

// Scans a class from just after its "[" to just after its "]".
bool scan_class(std::string_view pattern, std::size_t& at)
{
    // A leading "^" negates and is no member, so `[^]` closes at once, as `[]` does.
    if (at < pattern.size() && pattern[at] == '^') {
        ++at;
    }
    while (true) {
        if (at >= pattern.size()) {
            return false;
        }
        if (pattern[at] == ']') {
            ++at;
            return true;
        }
        auto const first = read_class_atom(pattern, at);
        if (!first.ok) {
            return false;
        }
        // A "-" right before the closing "]" is a character, read by the next round.
        if (at + 1 < pattern.size() && pattern[at] == '-' && pattern[at + 1] != ']') {
            // In `[--a]` the first "-" is the start, the second the range sign and "a" the end
            // (0x2D to 0x61). In `[a-z-0-9]` the "-" after "z" becomes an atom of its own, as "0"
            // follows it, and `0-9` is then a range.
            ++at;
            auto const last = read_class_atom(pattern, at);
            // The escape tests cannot be dropped: `\d` carries the value 0, so `[\d-z]` would
            // otherwise pass as an ordered range. Equal ends such as `[a-a]` are in order.
            if (!last.ok || first.escape_class || last.escape_class || first.value > last.value) {
                return false;
            }
        }
    }
}

}

bool plain_pattern_accepted(std::string_view pattern)
{
    // A count is enough to match parentheses, since both group forms accepted here close alike and
    // nothing is recorded about them.
    std::uint32_t depth = 0;
    bool quantifiable = false; // Whether the last term is an atom a quantifier may follow.
    std::size_t at = 0;
    while (at < pattern.size()) {
        char const c = pattern[at];
        if (!is_printable_ascii(c)) {
            return false;
        }
        switch (c) {
        case '^':
        case '$':
        case '|':
            quantifiable = false;
            ++at;
            break;
        case '*':
        case '+':
        case '?':
            // In `a**` the first star clears the flag, so the second is refused here.
            if (!quantifiable) {
                return false;
            }
            ++at;
            // The "?" has to be taken together with its quantifier; on the next round it would
            // look like a second quantifier and be refused.
            if (at < pattern.size() && pattern[at] == '?') {
                ++at; // Lazy.
            }
            quantifiable = false;
            break;
        case '(':
            if (at + 1 < pattern.size() && pattern[at + 1] == '?') {
                // Lookarounds, named groups and modifiers also begin with "(?" and are left to the
                // full parse.
                if (at + 2 >= pattern.size() || pattern[at + 2] != ':') {
                    return false;
                }
                at += 3;
            } else {
                ++at;
            }
            // Counts first and compares after, so the 64th open group passes and the 65th is
            // refused.
            if (++depth > plain_nesting_limit) {
                return false;
            }
            quantifiable = false;
            break;
        case ')':
            if (depth == 0) {
                return false;
            }
            --depth;
            // A closed group is an atom even when empty, as in `(?:)*`.
            quantifiable = true;
            ++at;
            break;
        case '[':
            ++at;
            if (!scan_class(pattern, at)) {
                return false;
            }
            quantifiable = true;
            break;
        // Without the u flag these may stand for themselves, with it they may not, and "{" may
        // also open a quantifier, so the scan does not decide.
        case '{':
        case '}':
        case ']':
            return false;
        case '\\': {
            if (at + 1 >= pattern.size()) {
                return false;
            }
            char const e = pattern[at + 1];
            at += 2;
            if (e == 'b' || e == 'B') {
                quantifiable = false;
            } else if (is_class_escape_letter(e) || control_escape_value(e) >= 0 || is_syntax_character_or_slash(e)) {
                quantifiable = true;
            } else {
                return false;
            }
            break;
        }
        default: // ".", "/" and every other printable character.
            quantifiable = true;
            ++at;
            break;
        }
    }
    // A group still open at the end, as in `(a`, is refused.
    return depth == 0;
}

}

std::optional<Diagnostic> check_regexp_literal(std::string_view literal, std::uint32_t literal_offset)
{
    // Searching from the end skips slashes in the body: in `/[/]/g` the slash at index 4 is found,
    // not the one inside the class.
    auto last_slash = literal.rfind('/');
    BASE_CHECK(!literal.empty() && literal.front() == '/' && last_slash != 0 && last_slash != std::string_view::npos);
    BASE_CHECK(base::checked_add(literal_offset, static_cast<std::uint32_t>(literal.size())).has_value());

    // Flags of the plain letters, each once; the v flag's class syntax is left to the full parse.
    bool plain_flags = true;
    // One bit per letter met so far. For `gg` the first "g" sets 2 and the second finds it set; a
    // "v" or an unknown letter leaves `bit` at 0. Both cases only turn the scan off, and the full
    // parse judges the flags.
    unsigned seen = 0;
    for (char c : literal.substr(last_slash + 1)) {
        unsigned bit = 0;
        switch (c) {
        case 'd':
            bit = 1;
            break;
        case 'g':
            bit = 2;
            break;
        case 'i':
            bit = 4;
            break;
        case 'm':
            bit = 8;
            break;
        case 's':
            bit = 16;
            break;
        case 'u':
            bit = 32;
            break;
        case 'y':
            bit = 64;
            break;
        default:
            break;
        }
        if (bit == 0 || (seen & bit) != 0) {
            plain_flags = false;
            break;
        }
        seen |= bit;
    }
    // For `/abc/g` the last slash is at 4, so the body is the 3 characters from index 1.
    if (plain_flags && detail::plain_pattern_accepted(literal.substr(1, last_slash - 1))) {
        return std::nullopt;
    }
    auto checked = parse_regexp_literal(literal, literal_offset);
    if (checked) {
        return std::nullopt;
    }
    return std::move(checked.error());
}

}
