// The pattern grammar from the disjunction down to single characters (ECMA-262,
// "Patterns", with the web-compatibility grammar of Annex B outside unicode mode).

#include <limits>

#include "base/check.h"
#include "ozmin-safe/vellum/vellum_regular_expression/detail/pattern_parser_state.h"
#include "ozmin-safe/vellum/vellum_regular_expression/messages.h"
#include "ozmin-safe/vellum/vellum_regular_expression/unicode_property_data.h"

namespace vellum::regular_expression::detail {

namespace {

// 2^53 - 1, or 9007199254740991, the limit up to which an ECMAScript number holds each integer
// exactly. read_quantifier refuses larger bounds, though they may still fit its 64-bit fields.
constexpr std::uint64_t max_quantifier_bound = (std::uint64_t { 1 } << 53) - 1;

bool is_decimal_digit(std::uint32_t value) { return value >= '0' && value <= '9'; }
// Setting bit 0x20 folds upper case to lower: 'A' is 0x41 and becomes 0x61. Higher bits stay as
// they are, so a value above 0x7F cannot pass as a letter.
bool is_ascii_letter(std::uint32_t value) { return (value | 0x20) >= 'a' && (value | 0x20) <= 'z'; }

// Takes the optional that peek returns, so the end of the text counts as "no digit" and callers
// need no test of their own. For 'C', 0x43 | 0x20 is 0x63, and 0x63 - 0x61 + 10 gives 12.
std::optional<std::uint32_t> hex_value(std::optional<std::uint32_t> unit)
{
    if (!unit) {
        return std::nullopt;
    }
    auto value = *unit;
    if (is_decimal_digit(value)) {
        return value - '0';
    }
    if ((value | 0x20) >= 'a' && (value | 0x20) <= 'f') {
        return (value | 0x20) - 'a' + 10;
    }
    return std::nullopt;
}

// In unicode mode these cannot stand for themselves in parse_atom; they need a backslash, which
// read_character_escape accepts there for this set plus '/'.
bool is_syntax_character(std::uint32_t value)
{
    switch (value) {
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
        return true;
    default:
        return false;
    }
}

bool is_high_surrogate(std::uint32_t value) { return value >= 0xD800 && value <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t value) { return value >= 0xDC00 && value <= 0xDFFF; }

// The caller must have tested both halves. 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
// 0x1F600.
std::uint32_t pair_to_code_point(std::uint32_t high, std::uint32_t low)
{
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// ECMA-262, RegExpIdentifierStart and RegExpIdentifierPart.
bool is_group_name_character(char32_t code_point, bool first)
{
    if (code_point == '$' || code_point == '_') {
        return true;
    }
    if (first) {
        return unicode::is_id_start(code_point);
    }
    // ZWNJ and ZWJ are identifier parts in ECMAScript whatever the Unicode version says.
    return code_point == 0x200C || code_point == 0x200D || unicode::is_id_continue(code_point);
}

}

// Parses with a stack of open nests instead of recursion, so nested groups do not deepen the call
// stack here. In `(a|b)*c`, parse_term pushes a nest for "(", then reads a; "|" ends that
// alternative and b fills the next. At ")" the nest goes to close_nest, which reads the "*", and
// the finished term is added to the outer alternative before c is read. The entry pushed first is
// the whole disjunction and is the one that is returned.
std::optional<Disjunction> PatternParserState::parse_disjunction()
{
    auto start = m_reader.offset();
    std::vector<OpenNest> open;
    open.push_back(
        OpenNest { .start = start, .body_start = start, .alternative_start = start, .alternative_end = start });
    while (true) {
        std::optional<Term> term;
        auto step = parse_term(open, term);
        // Has to come before the step is looked at: TermStep::Nothing stands both for a failure
        // and for the plain end of an alternative.
        if (failed()) {
            return std::nullopt;
        }
        if (step == TermStep::Opened) {
            continue;
        }
        // Taken only after parse_term, which may push onto the vector and move its elements; a
        // reference from before the call could dangle.
        auto& nest = open.back();
        if (step == TermStep::Read) {
            // Node spans include m_pattern_offset, so it is subtracted to get back to the reader's
            // offsets. The term's end is used, not the reader's offset, because an escape that
            // matches nothing can leave the reader one backslash further on.
            nest.alternative_end = term_span(*term).end - m_pattern_offset;
            nest.alternative.terms.push_back(std::move(*term));
            continue;
        }
        // The alternative ends here.
        nest.alternative.span = span(nest.alternative_start, nest.alternative_end);
        nest.body.alternatives.push_back(std::move(nest.alternative));
        // A bar always starts another alternative, even an empty one: `a|` yields two, the second
        // with no terms and a span whose start and end both lie just after the bar.
        if (m_reader.eat('|')) {
            auto at = m_reader.offset();
            nest.alternative = Alternative { .span = {}, .terms = {} };
            nest.alternative_start = at;
            nest.alternative_end = at;
            continue;
        }
        nest.body.span = span(nest.body_start, nest.body.alternatives.back().span.end - m_pattern_offset);
        // Only the whole disjunction is left. The text need not be used up at this point: with a
        // stray ")" the reader stays in front of it for the caller to see.
        if (open.size() == 1) {
            return std::move(nest.body);
        }
        // The nest is moved out before its stack entry is popped, and `nest` must not be touched
        // after the pop. The enclosing entry is then fetched afresh as `outer`.
        auto closed = close_nest(std::move(nest));
        open.pop_back();
        if (!closed) {
            return std::nullopt;
        }
        auto& outer = open.back();
        outer.alternative_end = term_span(*closed).end - m_pattern_offset;
        outer.alternative.terms.push_back(std::move(*closed));
    }
}

// Turns a nest whose body is complete into one term, with any quantifier that follows the ")". The
// reader must stand where the body ended; anything but ")" there makes the construct unterminated.
// The result is empty only after a failure.
std::optional<Term> PatternParserState::close_nest(OpenNest nest)
{
    auto start = nest.start;
    if (!m_reader.eat(')')) {
        auto kind = nest.kind == OpenNest::Kind::Lookaround ? word::lookaround_assertion
            : nest.kind == OpenNest::Kind::CapturingGroup   ? word::capturing_group
                                                            : word::ignore_group;
        return fail(regexp_error_unterminated(span(start, m_reader.offset()), kind));
    }
    // Pairs with the enter_nesting call made when this nest was opened, in parse_term or
    // open_group.
    leave_nesting();
    // Fixed before the quantifier is read, so the group's own span stops at the ")". For `(a)+`
    // the group covers bytes 0 to 3 and the Quantifier around it 0 to 4.
    auto whole = span(start, m_reader.offset());
    switch (nest.kind) {
    case OpenNest::Kind::Lookaround: {
        Term term { std::make_unique<LookaroundAssertion>(
            LookaroundAssertion { whole, nest.lookaround, std::move(nest.body) }) };
        // Annex B: QuantifiableAssertion.
        bool quantifiable = nest.lookaround == LookaroundAssertionKind::Lookahead
            || nest.lookaround == LookaroundAssertionKind::NegativeLookahead;
        // No quantifier is read in these cases. A "*" after such an assertion is then met by the
        // next parse_term call, which finds a quantifier with no atom before it and fails.
        if (m_unicode_mode || !quantifiable) {
            return term;
        }
        term = wrap_in_quantifier(std::move(term), start);
        if (failed()) {
            return std::nullopt;
        }
        return term;
    }
    case OpenNest::Kind::CapturingGroup:
    case OpenNest::Kind::IgnoreGroup: {
        Term term = nest.kind == OpenNest::Kind::CapturingGroup
            ? Term { std::make_unique<CapturingGroup>(CapturingGroup { whole, nest.name, std::move(nest.body) }) }
            : Term { std::make_unique<IgnoreGroup>(IgnoreGroup { whole, nest.modifiers, std::move(nest.body) }) };
        term = wrap_in_quantifier(std::move(term), start);
        if (failed()) {
            return std::nullopt;
        }
        return term;
    }
    case OpenNest::Kind::Whole:
        break;
    }
    // parse_disjunction returns the Whole entry itself and never passes it here.
    BASE_UNREACHABLE();
}

// Gives the atom back unchanged both when no quantifier follows and when reading one failed, so
// callers must test failed() before they use the result. `start` is where the atom began, which
// makes the new node's span cover atom and quantifier together.
Term PatternParserState::wrap_in_quantifier(Term atom, std::uint32_t start)
{
    auto bounds = read_quantifier();
    if (!bounds) {
        return atom;
    }
    auto node = std::make_unique<Quantifier>(Quantifier { .span = span(start, m_reader.offset()),
        .min = bounds->min,
        .max = bounds->max,
        .greedy = bounds->greedy,
        .body = std::move(atom) });
    return Term { std::move(node) };
}

// Reads one step of an alternative. Read means `term` is set, quantifier included; Opened means a
// nest was pushed and `term` is still empty; Nothing means that no term starts here or that
// parsing failed. The order of the tests matters, since later branches would accept some of the
// earlier forms in another sense.
PatternParserState::TermStep PatternParserState::parse_term(std::vector<OpenNest>& open, std::optional<Term>& term)
{
    // The start of the next unit: the low half of an astral character outside
    // unicode mode starts where the whole character starts.
    auto start = m_reader.next_start();

    // Assertions.
    if (m_reader.eat('^')) {
        term = Term { BoundaryAssertion { span(start, m_reader.offset()), BoundaryAssertionKind::Start } };
        return TermStep::Read;
    }
    if (m_reader.eat('$')) {
        term = Term { BoundaryAssertion { span(start, m_reader.offset()), BoundaryAssertionKind::End } };
        return TermStep::Read;
    }
    // Tested before the atoms, because outside unicode mode read_character_escape would otherwise
    // take `\b` as the letter b.
    if (m_reader.peek_is('\\') && (m_reader.peek_is('b', 1) || m_reader.peek_is('B', 1))) {
        auto kind
            = m_reader.peek_is('b', 1) ? BoundaryAssertionKind::WordBoundary : BoundaryAssertionKind::NonWordBoundary;
        m_reader.advance(2);
        term = Term { BoundaryAssertion { span(start, m_reader.offset()), kind } };
        return TermStep::Read;
    }
    if (m_reader.peek_is('(') && m_reader.peek_is('?', 1)) {
        std::optional<LookaroundAssertionKind> kind;
        // Units in the opening: "(?=" and "(?!" have three, "(?<=" and "(?<!" have four. These
        // must be recognised before open_group, which takes any "(?<" as the start of a group
        // name.
        std::size_t length = 3;
        if (m_reader.peek_is('=', 2)) {
            kind = LookaroundAssertionKind::Lookahead;
        } else if (m_reader.peek_is('!', 2)) {
            kind = LookaroundAssertionKind::NegativeLookahead;
        } else if (m_reader.peek_is('<', 2) && m_reader.peek_is('=', 3)) {
            kind = LookaroundAssertionKind::Lookbehind;
            length = 4;
        } else if (m_reader.peek_is('<', 2) && m_reader.peek_is('!', 3)) {
            kind = LookaroundAssertionKind::NegativeLookbehind;
            length = 4;
        }
        if (kind) {
            if (!enter_nesting(start)) {
                return TermStep::Nothing;
            }
            m_reader.advance(length);
            auto body_start = m_reader.offset();
            open.push_back(OpenNest { .kind = OpenNest::Kind::Lookaround,
                .lookaround = *kind,
                .start = start,
                .body_start = body_start,
                .alternative_start = body_start,
                .alternative_end = body_start });
            return TermStep::Opened;
        }
    }
    // A group is an atom; its quantifier is read when it closes.
    if (m_reader.peek_is('(')) {
        return open_group(open, start) ? TermStep::Opened : TermStep::Nothing;
    }

    // The atom.
    auto atom = m_unicode_mode ? parse_atom(start) : parse_extended_atom(start);
    if (failed()) {
        return TermStep::Nothing;
    }
    // Either the alternative ends here or a quantifier stands with nothing to repeat. In unicode
    // mode `a|*` gets here with the reader at "*" and fails, while "|", ")" and the end of the
    // text yield no bounds and simply end the alternative.
    if (!atom) {
        auto checkpoint = m_reader.checkpoint();
        auto bounds = read_quantifier();
        if (failed()) {
            return TermStep::Nothing;
        }
        if (bounds) {
            fail(regexp_error_lone_quantifier(
                span(start, m_reader.offset()), m_unicode_mode ? word::atom : word::extended_atom));
            return TermStep::Nothing;
        }
        m_reader.rewind(checkpoint);
        return TermStep::Nothing;
    }

    // A quantifier.
    term = wrap_in_quantifier(std::move(*atom), start);
    return failed() ? TermStep::Nothing : TermStep::Read;
}

// The unicode mode atom. An empty result without a failure means that no atom starts here, and
// parse_term then decides whether that ends the alternative or is an error.
std::optional<Term> PatternParserState::parse_atom(std::uint32_t start)
{
    auto unit = m_reader.peek();
    if (!unit) {
        return std::nullopt;
    }
    if (*unit == '.') {
        m_reader.advance();
        return Term { Dot { span(start, m_reader.offset()) } };
    }
    if (*unit == '\\') {
        if (!m_reader.peek(1)) {
            auto end = static_cast<std::uint32_t>(m_reader.source().size());
            return fail(regexp_error_incomplete_pattern(span(end, end)));
        }
        // When no escape matches, the backslash stays consumed: the alternative ends
        // here and the enclosing construct reports what is left.
        m_reader.advance();
        return parse_atom_escape(start);
    }
    if (*unit == '[') {
        return parse_character_class();
    }
    // Covers "|" and ")", which end the alternative, but also "]", "{" and "}", which
    // parse_extended_atom accepts as plain characters when they form no quantifier.
    if (is_syntax_character(*unit)) {
        return std::nullopt;
    }
    m_reader.advance();
    return Term { Character { span(start, m_reader.offset()), *unit, CharacterKind::Symbol } };
}

// The atom outside unicode mode, which is more lenient: "]", "}" and a "{" that starts no valid
// quantifier are ordinary characters. Here `a{,5}` is the six characters as written, since
// wrap_in_quantifier backs out at the missing minimum and each unit then comes through this
// method.
std::optional<Term> PatternParserState::parse_extended_atom(std::uint32_t start)
{
    auto unit = m_reader.peek();
    if (!unit) {
        return std::nullopt;
    }
    if (*unit == '.') {
        m_reader.advance();
        return Term { Dot { span(start, m_reader.offset()) } };
    }
    if (*unit == '\\') {
        m_reader.advance();
        auto after_backslash = m_reader.offset();
        auto escape = parse_atom_escape(start);
        if (escape || failed()) {
            return escape;
        }
        // Annex B: "\c" without a control letter is a backslash; the "c" comes next.
        if (m_reader.peek_is('c')) {
            // The span covers only the backslash, and the reader still stands before the "c".
            // `\c1` therefore becomes three characters: a backslash, a c and a 1.
            return Term { Character { span(start, after_backslash), '\\', CharacterKind::Symbol } };
        }
        // A backslash at the very end of the text comes here, as there is no unit after it to
        // escape.
        return fail(regexp_error_invalid_extended_atom_escape(span(start, m_reader.offset())));
    }
    if (*unit == '[') {
        return parse_character_class();
    }
    auto checkpoint = m_reader.checkpoint();
    // A quantifier in atom position is refused before the switch below, which would otherwise let
    // `{2}` through as text. When the brace form is incomplete, read_quantifier reports none and
    // "{" reaches the default case.
    auto bounds = read_quantifier();
    if (failed()) {
        return std::nullopt;
    }
    if (bounds) {
        return fail(regexp_error_invalid_braced_quantifier(span(start, m_reader.offset())));
    }
    m_reader.rewind(checkpoint);
    switch (*unit) {
    case '$':
    case '(':
    case ')':
    case '*':
    case '+':
    case '.':
    case '?':
    case '[':
    case '\\':
    case '^':
    case '|':
        return std::nullopt;
    default:
        break;
    }
    m_reader.advance();
    return Term { Character { span(start, m_reader.offset()), *unit, CharacterKind::Symbol } };
}

// Reads `?`, `*`, `+` or a brace form and an optional lazy mark. An empty result means either that
// no quantifier is here, with the reader back where it began, or that reading failed, so failed()
// tells the two apart. `{2,5}?` gives min 2, max 5 and not greedy; `{3}` gives 3 and 3; `{3,}`
// gives min 3 and no max.
std::optional<PatternParserState::QuantifierBounds> PatternParserState::read_quantifier()
{
    auto checkpoint = m_reader.checkpoint();
    auto brace_start = m_reader.offset();
    // These defaults are already those of `*`, which is why its branch below is empty.
    QuantifierBounds bounds { 0, std::nullopt, true };
    if (m_reader.eat('?')) {
        bounds.max = 1;
    } else if (m_reader.eat('*')) {
    } else if (m_reader.eat('+')) {
        bounds.min = 1;
    } else if (m_reader.eat('{')) {
        auto min = read_pattern_decimal_digits();
        if (failed()) {
            return std::nullopt;
        }
        // A brace without a leading number is not a quantifier. The reader goes back to the "{" so
        // that the caller can treat it as a character or as an error, depending on the mode.
        if (!min) {
            m_reader.rewind(checkpoint);
            return std::nullopt;
        }
        bounds.min = *min;
        if (m_reader.eat('}')) {
            bounds.max = *min;
        } else if (m_reader.eat(',')) {
            if (!m_reader.eat('}')) {
                auto max = read_pattern_decimal_digits();
                if (failed()) {
                    return std::nullopt;
                }
                if (!max || !m_reader.eat('}')) {
                    m_reader.rewind(checkpoint);
                    return std::nullopt;
                }
                bounds.max = *max;
            }
        } else {
            m_reader.rewind(checkpoint);
            return std::nullopt;
        }
        auto quantifier_span = span(brace_start, m_reader.offset());
        // The span takes in the braces but not a lazy "?", which has not been read yet. `{5,2}`
        // fails here; `{2,2}` passes.
        if (bounds.max && *bounds.max < bounds.min) {
            return fail(regexp_error_quantifier_out_of_order(quantifier_span));
        }
        if (bounds.min > max_quantifier_bound || (bounds.max && *bounds.max > max_quantifier_bound)) {
            return fail(regexp_error_quantifier_too_large(quantifier_span));
        }
    } else {
        return std::nullopt;
    }
    if (m_reader.eat('?')) {
        bounds.greedy = false;
    }
    return bounds;
}

// Consumes a run of digits. The result is empty when there is no digit at all, which differs from
// a value of 0, and also after an overflow, which sets the failure. Leading zeros are allowed: 007
// gives 7.
std::optional<std::uint64_t> PatternParserState::read_pattern_decimal_digits()
{
    auto start = m_reader.offset();
    std::optional<std::uint64_t> value;
    while (auto unit = m_reader.peek()) {
        if (!is_decimal_digit(*unit)) {
            break;
        }
        std::uint64_t next;
        // Both steps are checked because either can overflow. For 18446744073709551616 the
        // multiplication still fits, at 18446744073709551610, and adding the last 6 goes past 64
        // bits.
        if (__builtin_mul_overflow(value.value_or(0), 10, &next) || __builtin_add_overflow(next, *unit - '0', &next)) {
            return fail(regexp_error_number_too_large(span(start, m_reader.offset()), word::decimal));
        }
        value = next;
        m_reader.advance();
    }
    return value;
}

// Consumes everything from "(" up to the group's body and pushes a nest for it. The body is left
// to parse_disjunction, and the ")" and quantifier to close_nest. Three forms arrive here: "(",
// "(?<name>" and "(?" with optional modifiers and ":". On false nothing has been pushed.
bool PatternParserState::open_group(std::vector<OpenNest>& open, std::uint32_t start)
{
    if (!enter_nesting(start)) {
        return false;
    }
    m_reader.advance(); // "("
    std::optional<GroupName> name;
    std::optional<GroupModifiers> modifiers;
    bool capturing = true;
    if (m_reader.eat('?')) {
        if (m_reader.peek_is('<')) {
            name = read_group_name();
            // The "<" has just been seen, so an empty name can only mean that reading it failed.
            if (!name) {
                return false;
            }
        } else {
            capturing = false;
            if (!m_reader.eat(':')) {
                // ECMA-262 RegularExpressionModifiers: (?ims-ims: ... ).
                auto modifiers_start = m_reader.offset();
                std::uint8_t enabling = 0;
                std::uint8_t disabling = 0;
                bool duplicated = false;
                bool seen_hyphen = false;
                // Collects letters into `enabling` until a hyphen, then into `disabling`. `(?i-s:`
                // leaves enabling 1 and disabling 4. A second hyphen, an unknown letter or the end
                // of the text matches no branch and fails, so the loop always ends at a ":" or an
                // error.
                while (true) {
                    auto unit = m_reader.peek();
                    if (unit && *unit == ':') {
                        break;
                    }
                    if (unit && *unit == '-' && !seen_hyphen) {
                        seen_hyphen = true;
                        m_reader.advance();
                        continue;
                    }
                    std::uint8_t bit = 0;
                    if (unit && *unit == 'i') {
                        bit = modifier_ignore_case;
                    } else if (unit && *unit == 'm') {
                        bit = modifier_multiline;
                    } else if (unit && *unit == 's') {
                        bit = modifier_dot_all;
                    } else {
                        fail(regexp_error_unknown_modifiers(span(modifiers_start, m_reader.offset())));
                        return false;
                    }
                    auto& set = seen_hyphen ? disabling : enabling;
                    // Must be worked out before the bit is set in the next statement, or each
                    // first use would look like a repeat. It is reported only after the loop, so
                    // that the error's span covers the whole list and an unknown letter is
                    // reported first.
                    duplicated = duplicated || (set & bit) != 0;
                    set |= bit;
                    m_reader.advance();
                }
                auto modifiers_span = span(modifiers_start, m_reader.offset());
                if (duplicated) {
                    fail(regexp_error_duplicated_modifier(modifiers_span));
                    return false;
                }
                // Catches `(?-:`, where a hyphen stands alone. One side may be empty, as in
                // `(?i-:`.
                if (enabling == 0 && disabling == 0) {
                    fail(regexp_error_empty_modifiers(modifiers_span));
                    return false;
                }
                // The same flag may not be switched on and off at once, as in `(?i-i:`.
                if ((enabling & disabling) != 0) {
                    fail(regexp_error_invalid_modifiers(modifiers_span));
                    return false;
                }
                m_reader.advance(); // ":"
                modifiers = GroupModifiers { modifiers_span, enabling, disabling };
            }
        }
    }
    auto body_start = m_reader.offset();
    std::optional<std::string_view> raw;
    if (name) {
        // The node keeps the name as written, a slice of the pattern text, and the decoded form is
        // dropped here.
        raw = name->raw;
    }
    open.push_back(OpenNest { .kind = capturing ? OpenNest::Kind::CapturingGroup : OpenNest::Kind::IgnoreGroup,
        .start = start,
        .body_start = body_start,
        .name = raw,
        .modifiers = modifiers,
        .alternative_start = body_start,
        .alternative_end = body_start });
    return true;
}

// Expects the reader just after the backslash, with `start` at the backslash itself so that spans
// include it. The forms are tried in a fixed order, and a form that does not match leaves the
// reader in place for the next. An empty result without a failure means that none matched.
std::optional<Term> PatternParserState::parse_atom_escape(std::uint32_t start)
{
    auto unit = m_reader.peek();
    if (!unit) {
        return std::nullopt;
    }

    // DecimalEscape: a back reference when it names an existing group.
    if (is_decimal_digit(*unit)) {
        auto checkpoint = m_reader.checkpoint();
        auto value = read_pattern_decimal_digits();
        if (failed()) {
            return std::nullopt;
        }
        // At least one digit was peeked, so `value` is set. A 0 is never a reference and is left
        // to read_character_escape.
        if (*value >= 1) {
            if (m_unicode_mode) {
                if (*value > m_capturing_group_count) {
                    return fail(regexp_error_invalid_indexed_reference(
                        span(start, m_reader.offset()), m_capturing_group_count));
                }
                // The value is at most the group count here, so the cast loses nothing.
                return Term { IndexedReference { span(start, m_reader.offset()), static_cast<std::uint32_t>(*value) } };
            }
            // Outside unicode mode a number above the group count is no error. With three groups,
            // `\10` is rewound and read again by read_character_escape as an octal escape with
            // value 8.
            if (*value <= m_capturing_group_count) {
                return Term { IndexedReference { span(start, m_reader.offset()), static_cast<std::uint32_t>(*value) } };
            }
        }
        m_reader.rewind(checkpoint);
    }

    // CharacterClassEscape.
    if (auto escape = read_character_class_escape(start)) {
        return Term { *escape };
    }

    // A property escape, in unicode mode only.
    if (m_unicode_mode && (*unit == 'p' || *unit == 'P')) {
        auto property = parse_unicode_property_escape(start);
        if (!property) {
            return std::nullopt;
        }
        return Term { std::move(*property) };
    }

    // CharacterEscape.
    auto character = read_character_escape(start);
    if (failed()) {
        return std::nullopt;
    }
    if (character) {
        return Term { *character };
    }

    // k GroupName.
    if (m_named_groups_mode && *unit == 'k') {
        m_reader.advance();
        // Both a missing name, `\k`, and an empty one, `\k<>`, are caught here with their own
        // message before read_group_name runs.
        if (!m_reader.peek_is('<') || m_reader.peek_is('>', 1)) {
            return fail(regexp_error_empty_group_specifier(span(start, m_reader.offset())));
        }
        auto name = read_group_name();
        if (!name) {
            return std::nullopt;
        }
        if (!m_group_name_table.contains(name->decoded)) {
            return fail(regexp_error_invalid_named_reference(span(start, m_reader.offset()), m_group_names));
        }
        return Term { NamedReference { span(start, m_reader.offset()), name->raw } };
    }
    return std::nullopt;
}

// Moves the reader only on a match, so that the caller can go on to try other escapes at the same
// place.
std::optional<CharacterClassEscape> PatternParserState::read_character_class_escape(std::uint32_t start)
{
    auto unit = m_reader.peek();
    if (!unit) {
        return std::nullopt;
    }
    CharacterClassEscapeKind kind;
    switch (*unit) {
    case 'd':
        kind = CharacterClassEscapeKind::D;
        break;
    case 'D':
        kind = CharacterClassEscapeKind::NegativeD;
        break;
    case 's':
        kind = CharacterClassEscapeKind::S;
        break;
    case 'S':
        kind = CharacterClassEscapeKind::NegativeS;
        break;
    case 'w':
        kind = CharacterClassEscapeKind::W;
        break;
    case 'W':
        kind = CharacterClassEscapeKind::NegativeW;
        break;
    default:
        return std::nullopt;
    }
    m_reader.advance();
    return CharacterClassEscape { span(start, m_reader.offset()), kind };
}

// Reads one character after the backslash and records how it was written. An empty result leaves
// the reader where it was, unless a unicode escape failed. Several forms that do not complete fall
// through on purpose: outside unicode mode `\x4` matches no hex escape and ends as the letter x,
// with the 4 read later.
std::optional<Character> PatternParserState::read_character_escape(std::uint32_t start)
{
    auto unit = m_reader.peek();
    if (!unit) {
        return std::nullopt;
    }
    // Takes the end of the span from the reader, so it must be called after the escape has been
    // consumed.
    auto make = [&](std::uint32_t value, CharacterKind kind) {
        return Character { span(start, m_reader.offset()), value, kind };
    };

    // ControlEscape.
    std::uint32_t single = 0;
    switch (*unit) {
    case 'f':
        single = 12;
        break;
    case 'n':
        single = 10;
        break;
    case 'r':
        single = 13;
        break;
    case 't':
        single = 9;
        break;
    case 'v':
        single = 11;
        break;
    default:
        break;
    }
    if (single != 0) {
        m_reader.advance();
        return make(single, CharacterKind::SingleEscape);
    }

    // c AsciiLetter.
    if (*unit == 'c') {
        auto letter = m_reader.peek(1);
        if (letter && is_ascii_letter(*letter)) {
            m_reader.advance(2);
            // The remainder is the same for both cases of a letter: `\cJ` is 74 % 32 and `\cj` is
            // 106 % 32, both 10.
            return make(*letter % 32, CharacterKind::ControlLetter);
        }
        return std::nullopt;
    }

    // 0 [lookahead ∉ DecimalDigit].
    if (*unit == '0') {
        auto next = m_reader.peek(1);
        // A digit after the 0 rules this form out. Outside unicode mode `\01` goes on to the octal
        // branch and gives 1; in unicode mode it matches nothing.
        if (!next || !is_decimal_digit(*next)) {
            m_reader.advance();
            return make(0, CharacterKind::Null);
        }
    }

    // HexEscapeSequence.
    if (*unit == 'x') {
        auto high = hex_value(m_reader.peek(1));
        auto low = hex_value(m_reader.peek(2));
        if (high && low) {
            m_reader.advance(3);
            return make(*high * 16 + *low, CharacterKind::HexadecimalEscape);
        }
    }

    // RegExpUnicodeEscapeSequence.
    if (*unit == 'u') {
        auto value = read_unicode_escape(start, false);
        if (failed()) {
            return std::nullopt;
        }
        if (value) {
            return make(*value, CharacterKind::UnicodeEscape);
        }
    }

    // IdentityEscape in unicode mode: SyntaxCharacter or "/".
    if (m_unicode_mode) {
        if (is_syntax_character(*unit) || *unit == '/') {
            m_reader.advance();
            return make(*unit, CharacterKind::IdentityEscape);
        }
        return std::nullopt;
    }

    // Annex B: LegacyOctalEscapeSequence, then IdentityEscape.
    if (*unit >= '0' && *unit <= '7') {
        std::uint32_t value = *unit - '0';
        m_reader.advance();
        std::size_t digits = 1;
        if (!(value == 0 && (m_reader.peek_is('8') || m_reader.peek_is('9')))) {
            // Keeps the value within one byte: a first digit of 0 to 3 allows two more, so `\377`
            // gives 255, while 4 to 7 allows one more, so `\400` is `\40`, or 32, followed by a
            // plain 0.
            std::size_t more = value <= 3 ? 2 : 1;
            while (more > 0) {
                auto next = m_reader.peek();
                if (!next || *next < '0' || *next > '7') {
                    break;
                }
                // `\101` goes from 1 to 1 * 8 + 0 = 8 and then 8 * 8 + 1 = 65, with three digits
                // counted.
                value = value * 8 + (*next - '0');
                m_reader.advance();
                ++digits;
                --more;
            }
        }
        auto kind = digits == 1 ? CharacterKind::Octal1 : digits == 2 ? CharacterKind::Octal2 : CharacterKind::Octal3;
        return make(value, kind);
    }
    // In named groups mode a "k" is left for the group reference branch of parse_atom_escape.
    if (*unit == 'c' || (*unit == 'k' && m_named_groups_mode)) {
        return std::nullopt;
    }
    m_reader.advance();
    return make(*unit, CharacterKind::IdentityEscape);
}

std::optional<std::uint32_t> PatternParserState::read_unicode_escape(std::uint32_t start, bool in_group_name)
{
    auto checkpoint = m_reader.checkpoint();
    // Only peeks, so a run that is too short needs no rewind; the caller advances once it accepts
    // the value.
    auto four_hex_digits = [&](std::size_t ahead) -> std::optional<std::uint32_t> {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            auto digit = hex_value(m_reader.peek(ahead + i));
            if (!digit) {
                return std::nullopt;
            }
            value = value * 16 + *digit;
        }
        return value;
    };
    m_reader.advance(); // "u"
    auto after_u = m_reader.offset();

    if (!m_unicode_mode && !in_group_name) {
        if (auto value = four_hex_digits(0)) {
            m_reader.advance(4);
            return value;
        }
        m_reader.rewind(checkpoint);
        return std::nullopt;
    }

    if (auto value = four_hex_digits(0)) {
        m_reader.advance(4);
        if (is_high_surrogate(*value) && m_reader.peek_is('\\') && m_reader.peek_is('u', 1)) {
            // The reader is past the first four digits, so the second escape's digits start two
            // units on, after its backslash and "u", and the whole of it is 6 units long. When no
            // low half follows, the high half is returned alone and the reader stays behind it.
            auto low = four_hex_digits(2);
            if (low && is_low_surrogate(*low)) {
                m_reader.advance(6);
                return pair_to_code_point(*value, *low);
            }
        }
        return value;
    }
    if (m_reader.eat('{')) {
        auto digits_start = m_reader.offset();
        std::uint32_t value = 0;
        std::size_t count = 0;
        while (auto digit = hex_value(m_reader.peek())) {
            // Tested before multiplying: a value of at most 0xFFFFFFF times 16 plus 15 still fits
            // in 32 bits. Smaller values beyond 0x10FFFF get through the loop and are refused
            // after it. Leading zeros may be of any number.
            if (value > 0xFFFFFFF) {
                return fail(regexp_error_number_too_large(span(digits_start, m_reader.offset()), word::hex));
            }
            value = value * 16 + *digit;
            m_reader.advance();
            ++count;
        }
        if (count > 0 && value < 0x110000 && m_reader.eat('}')) {
            return value;
        }
    }
    if (m_unicode_mode) {
        return fail(regexp_error_invalid_unicode_escape(span(start, after_u)));
    }
    m_reader.rewind(checkpoint);
    return std::nullopt;
}

// Reads `<name>` and returns it both as written and decoded. Without a "<" the result is empty and
// nothing is consumed; past that point an empty result always comes with a failure.
std::optional<GroupName> PatternParserState::read_group_name()
{
    if (!m_reader.peek_is('<')) {
        return std::nullopt;
    }
    auto open = m_reader.offset();
    m_reader.advance();
    auto name_start = m_reader.offset();
    std::string decoded;
    bool first = true;
    while (true) {
        // Not tested for the first character, so `<>` is not accepted as an empty name: the ">"
        // goes to read_group_name_character, which rejects it.
        if (!first && m_reader.peek_is('>')) {
            break;
        }
        auto character = read_group_name_character(first);
        if (failed()) {
            return std::nullopt;
        }
        // Reached at the end of the text and for a character that no name may hold, such as a
        // space; both are reported as an unterminated name.
        if (!character) {
            return fail(regexp_error_unterminated(span(open, m_reader.offset()), word::capturing_group_name));
        }
        append_utf8(decoded, *character);
        first = false;
    }
    // Taken before the ">" is consumed, which keeps it out of the slice.
    auto name_end = m_reader.offset();
    m_reader.advance(); // ">"
    return GroupName { Span { name_start, name_end }, m_reader.slice(name_start, name_end), std::move(decoded) };
}

// Gives the next character of a name as a full code point, whether it was written plainly, as an
// escape or as two surrogate units. An empty result without a failure means that the unit cannot
// be part of a name, and read_group_name reports it. `first` applies the stricter rule for the
// opening character, so `<1a>` is refused and `<a1>` is not.
std::optional<char32_t> PatternParserState::read_group_name_character(bool first)
{
    auto unit = m_reader.peek();
    if (!unit) {
        return std::nullopt;
    }
    if (*unit == '\\') {
        auto start = m_reader.offset();
        m_reader.advance();
        if (!m_reader.peek_is('u')) {
            return fail(regexp_error_invalid_unicode_escape(span(start, m_reader.offset())));
        }
        auto value = read_unicode_escape(start, true);
        if (failed()) {
            return std::nullopt;
        }
        if (!value) {
            return fail(regexp_error_invalid_unicode_escape(span(start, m_reader.offset())));
        }
        // read_unicode_escape has already joined a complete pair, so a high half seen here had no
        // low half after it.
        if (is_high_surrogate(*value)) {
            return fail(regexp_error_invalid_surrogate_pair(span(start, m_reader.offset())));
        }
        if (!is_group_name_character(*value, first)) {
            return fail(regexp_error_invalid_unicode_escape(span(start, m_reader.offset())));
        }
        return *value;
    }
    // Outside unicode mode an astral character takes two units. They are joined before the test,
    // since the name rules apply to code points and neither half would pass alone.
    if (!m_unicode_mode && is_high_surrogate(*unit)) {
        auto low = m_reader.peek(1);
        if (low && is_low_surrogate(*low)) {
            // Read before advancing, as the unit at the index is the high half, whose start is the
            // start of the whole character.
            auto start = m_reader.units()[m_reader.index()].start;
            auto code_point = pair_to_code_point(*unit, *low);
            m_reader.advance(2);
            if (!is_group_name_character(code_point, first)) {
                return fail(regexp_error_invalid_surrogate_pair(span(start, m_reader.offset())));
            }
            return code_point;
        }
    }
    if (!is_group_name_character(*unit, first)) {
        return std::nullopt;
    }
    m_reader.advance();
    return *unit;
}

}
