// Character classes (ECMA-262 ClassContents: class ranges, and the class set
// expressions of the v flag) and unicode property escapes.

#include "ozmin-safe/vellum/vellum_regular_expression/detail/pattern_parser_state.h"
#include "ozmin-safe/vellum/vellum_regular_expression/messages.h"
#include "ozmin-safe/vellum/vellum_regular_expression/unicode_property_data.h"

namespace vellum::regular_expression::detail {

namespace {

// Setting bit 0x20 folds A-Z onto a-z, so one range test covers both cases: 'A' is 0x41 and
// becomes 0x61. The neighbours stay outside, as '[' becomes 0x7B, one past 'z'.
bool is_ascii_letter(std::uint32_t value) { return (value | 0x20) >= 'a' && (value | 0x20) <= 'z'; }
bool is_decimal_digit(std::uint32_t value) { return value >= '0' && value <= '9'; }

// ECMA-262 ClassSetReservedDoublePunctuator (each character doubled).
bool is_double_punctuator_character(std::uint32_t value)
{
    // The bound has to come before the cast to char. Without it U+0126 could be cut down to 0x26
    // and pass for '&'.
    return value < 128
        && std::string_view("&!#$%*+,.:;<=>?@^`~").find(static_cast<char>(value)) != std::string_view::npos;
}

// ECMA-262 ClassSetSyntaxCharacter, without the backslash that starts an escape.
bool is_class_set_syntax_character(std::uint32_t value)
{
    return value < 128 && std::string_view("()[]{}/-|").find(static_cast<char>(value)) != std::string_view::npos;
}

// ECMA-262 ClassSetReservedPunctuator.
bool is_class_set_reserved_punctuator(std::uint32_t value)
{
    return value < 128 && std::string_view("&-!#%,:;<=>@`~").find(static_cast<char>(value)) != std::string_view::npos;
}

// Nested classes and string disjunctions carry a flag computed before they are pushed into a body,
// so this reads one level and never recurses. Characters, ranges and class escapes such as \d
// match single characters and give false.
bool element_has_strings(ClassElement const& element)
{
    if (auto const* property = std::get_if<UnicodePropertyEscape>(&element)) {
        return property->strings;
    }
    if (auto const* nested = std::get_if<std::unique_ptr<CharacterClass>>(&element)) {
        return (*nested)->strings;
    }
    if (auto const* strings = std::get_if<std::unique_ptr<ClassStringDisjunction>>(&element)) {
        return (*strings)->strings;
    }
    return false;
}

// ECMA-262, MayContainStrings.
bool class_has_strings(CharacterClass const& node)
{
    switch (node.kind) {
    case CharacterClassContentsKind::Union:
        for (auto const& element : node.body) {
            if (element_has_strings(element)) {
                return true;
            }
        }
        return false;
    // A multi-character string survives an intersection only when each operand may contain it, so
    // one operand without strings settles the answer. The empty check keeps a body with no
    // operands from counting as "all have strings".
    case CharacterClassContentsKind::Intersection:
        for (auto const& element : node.body) {
            if (!element_has_strings(element)) {
                return false;
            }
        }
        return !node.body.empty();
    // Subtraction can only remove from its first operand, so the later ones do not matter:
    // \p{RGI_Emoji}--\q{a} may hold strings, a--\q{bc} may not.
    case CharacterClassContentsKind::Subtraction:
        return !node.body.empty() && element_has_strings(node.body.front());
    }
    return false;
}

}

std::optional<Term> PatternParserState::parse_character_class()
{
    auto start = m_reader.offset();
    // Taken before anything is consumed and held until return. parse_nested_class takes one too,
    // because classes recurse through the set operand parser and the nesting depth comes from the
    // input.
    DepthGuard guard(*this, start);
    if (!guard.entered()) {
        return std::nullopt;
    }
    m_reader.advance(); // "["
    auto node = std::make_unique<CharacterClass>();
    node->negative = m_reader.eat('^');
    // "[]" and "[^]" are complete with an empty body. End of input also skips the body, so that a
    // lone "[" is reported below as unterminated and not, under the v flag, as an empty set
    // expression.
    if (!m_reader.peek_is(']') && !m_reader.at_end()) {
        bool parsed = m_unicode_sets_mode ? parse_class_set_expression(*node) : parse_class_ranges(node->body);
        if (!parsed) {
            return std::nullopt;
        }
    }
    // The body parsers may return true at input they cannot continue with, and this check turns
    // that into an error. With the v flag "[a-z&&b]" stops at "&&" and is reported as unterminated
    // over 0..4.
    if (!m_reader.eat(']')) {
        return fail(regexp_error_unterminated(span(start, m_reader.offset()), word::character_class));
    }
    node->span = span(start, m_reader.offset());
    // Needs the finished body and kind. The span is set first because the error below reports it.
    // A negated class may not contain strings, since a complement is taken over single characters.
    node->strings = class_has_strings(*node);
    if (node->negative && node->strings) {
        return fail(regexp_error_class_with_strings(node->span));
    }
    return Term { std::move(node) };
}

// Reads class contents without the v flag, appending to body until "]" or the end of input, and
// leaves the closing bracket to the caller. False means an error has been recorded.
bool PatternParserState::parse_class_ranges(std::vector<ClassElement>& body)
{
    while (true) {
        auto first = parse_class_atom();
        // parse_class_atom returns nothing both at the end of the class and after an error, so
        // failed() has to be asked before an empty result is taken as the end.
        if (failed()) {
            return false;
        }
        if (!first) {
            return true;
        }
        if (!m_reader.peek_is('-')) {
            body.push_back(std::move(*first));
            continue;
        }
        auto dash_start = m_reader.offset();
        m_reader.advance();
        // Built before the right side is known, because the hyphen may turn out to be an element
        // of its own, as in "[a-]" or "[\d-z]".
        Character dash { span(dash_start, m_reader.offset()), '-', CharacterKind::Symbol };
        auto second = parse_class_atom();
        if (failed()) {
            return false;
        }
        // The hyphen is last in the class, so it is literal: "[a-]" gives 'a' and '-'. In
        // "[a-b-c]" the second hyphen is literal for another reason: the loop restarts after a-b
        // and reads it as a new first atom.
        if (!second) {
            body.push_back(std::move(*first));
            body.push_back(dash);
            continue;
        }
        auto const* low = std::get_if<Character>(&*first);
        auto const* high = std::get_if<Character>(&*second);
        // Both pointers are set only when each end is a single character; a class or property
        // escape leaves one null. Equal ends pass the order check, so "[a-a]" is a range of one.
        if (low && high) {
            if (high->value < low->value) {
                // The reported span begins at the hyphen and leaves out the low end: "[z-a]" gives
                // 2..4. The set version in parse_class_set_range begins at the low end instead.
                auto range_span = span(dash_start, m_reader.offset());
                if (high->value == '-') {
                    fail(regexp_error_class_range_hyphen(range_span));
                } else {
                    fail(regexp_error_range_out_of_order(range_span, word::class_atom));
                }
                return false;
            }
            Span range_span { std::min(low->span.start, high->span.start), std::max(low->span.end, high->span.end) };
            body.push_back(CharacterClassRange { range_span, *low, *high });
            continue;
        }
        if (m_unicode_mode) {
            // The element's span already includes m_pattern_offset, and span() adds it again, so
            // it is subtracted first. "[\d-z]" with the u flag is reported over 1..5.
            fail(regexp_error_range_invalid_atom(
                span(class_element_span(*first).start - m_pattern_offset, m_reader.offset())));
            return false;
        }
        // Annex B: a range with a class escape at either end is three elements.
        body.push_back(std::move(*first));
        body.push_back(dash);
        body.push_back(std::move(*second));
    }
}

// Reads one atom of a class without the v flag. An empty result means either "]" or end of input,
// with nothing consumed, or a recorded error; callers tell them apart with failed().
std::optional<ClassElement> PatternParserState::parse_class_atom()
{
    auto unit = m_reader.peek();
    if (!unit || *unit == ']') {
        return std::nullopt;
    }
    auto start = m_reader.next_start();
    if (*unit != '\\') {
        m_reader.advance();
        return ClassElement { Character { span(start, m_reader.offset()), *unit, CharacterKind::Symbol } };
    }
    // Only the backslash is consumed here. The escape readers below expect the cursor on the
    // character after it and take start so that their spans include the backslash.
    m_reader.advance();
    auto escaped = m_reader.peek();
    if (!escaped) {
        return fail(regexp_error_invalid_class_atom(span(start, m_reader.offset())));
    }
    if (*escaped == 'c') {
        // ECMA-262 "c AsciiLetter"; Annex B adds ClassControlLetter (digits and "_")
        // and otherwise reads the backslash as itself.
        auto letter = m_reader.peek(1);
        if (letter
            && (is_ascii_letter(*letter) || (!m_unicode_mode && (is_decimal_digit(*letter) || *letter == '_')))) {
            m_reader.advance(2);
            // The low five bits give the control code: 'A' is 65 and gives 1, '1' is 49 and gives
            // 17, '_' is 95 and gives 31. Upper and lower case letters agree, as 'a' is 97 and
            // also gives 1.
            return ClassElement { Character {
                span(start, m_reader.offset()), *letter % 32, CharacterKind::ControlLetter } };
        }
        if (m_unicode_mode) {
            return fail(regexp_error_invalid_class_atom(span(start, m_reader.offset())));
        }
        // The 'c' is not consumed, so the next rounds read it and what follows as ordinary atoms:
        // "[\c*]" yields a backslash, 'c' and '*'.
        return ClassElement { Character { span(start, m_reader.offset()), '\\', CharacterKind::Symbol } };
    }
    // Inside a class \b is the backspace character, code 8, not a word boundary.
    if (*escaped == 'b') {
        m_reader.advance();
        return ClassElement { Character { span(start, m_reader.offset()), 8, CharacterKind::SingleEscape } };
    }
    // Escaping the hyphen is a class-only form in unicode mode. Without that mode the same text
    // goes on to read_character_escape and is recorded as an identity escape.
    if (m_unicode_mode && *escaped == '-') {
        m_reader.advance();
        return ClassElement { Character { span(start, m_reader.offset()), '-', CharacterKind::SingleEscape } };
    }
    if (auto escape = read_character_class_escape(start)) {
        return ClassElement { *escape };
    }
    if (m_unicode_mode && (*escaped == 'p' || *escaped == 'P')) {
        auto property = parse_unicode_property_escape(start);
        if (!property) {
            return std::nullopt;
        }
        return ClassElement { std::move(*property) };
    }
    auto character = read_character_escape(start);
    if (failed()) {
        return std::nullopt;
    }
    if (character) {
        return ClassElement { *character };
    }
    // No reader accepted the escape. The cursor is still just past the backslash, so the span
    // covers that one unit: "[\z]" with the u flag gives 1..2.
    return fail(regexp_error_invalid_class_atom(span(start, m_reader.offset())));
}

// Reads the contents of a v-flag class, outer or nested, up to but not including "]". What follows
// the first operand fixes the kind for the whole class; the three operand loops do not switch
// operators afterwards.
bool PatternParserState::parse_class_set_expression(CharacterClass& node)
{
    node.kind = CharacterClassContentsKind::Union;
    // ECMA-262 ClassContents may be empty, in a nested class too ("[[]]").
    if (m_reader.peek_is(']')) {
        return true;
    }
    // A range is tried before an operand, because the operand parser would take the 'a' of "a-z"
    // alone. A leading range commits the class to a union, since ranges are not operands of "&&"
    // or "--".
    auto range = parse_class_set_range();
    if (failed()) {
        return false;
    }
    if (range) {
        node.body.push_back(std::move(*range));
        return class_union_operands(node);
    }
    auto operand = parse_class_set_operand();
    if (failed()) {
        return false;
    }
    // The contents are not "]", yet nothing can start an operand, as in "[(]" or "[&&]". The error
    // has zero width at the offending place, 1..1 for both.
    if (!operand) {
        auto at = m_reader.offset();
        fail(regexp_error_empty_class_set(span(at, at)));
        return false;
    }
    node.body.push_back(std::move(*operand));
    if (m_reader.peek_is('&') && m_reader.peek_is('&', 1)) {
        node.kind = CharacterClassContentsKind::Intersection;
        return class_intersection_operands(node);
    }
    if (m_reader.peek_is('-') && m_reader.peek_is('-', 1)) {
        node.kind = CharacterClassContentsKind::Subtraction;
        return class_subtraction_operands(node);
    }
    return class_union_operands(node);
}

// Appends ranges and operands until neither can be read, then returns true without checking why it
// stopped. The caller's test for "]" rejects leftovers such as the "!!" in "[a!!b]".
bool PatternParserState::class_union_operands(CharacterClass& node)
{
    while (true) {
        auto range = parse_class_set_range();
        if (failed()) {
            return false;
        }
        if (range) {
            node.body.push_back(std::move(*range));
            continue;
        }
        auto operand = parse_class_set_operand();
        if (failed()) {
            return false;
        }
        if (!operand) {
            return true;
        }
        node.body.push_back(std::move(*operand));
    }
}

// Entered with one operand in the body and the cursor on "&&". Each round accepts either "]" or an
// operator followed by an operand; anything else, end of input included, is an error.
bool PatternParserState::class_intersection_operands(CharacterClass& node)
{
    while (true) {
        if (m_reader.peek_is(']')) {
            return true;
        }
        if (m_reader.peek_is('&') && m_reader.peek_is('&', 1)) {
            m_reader.advance();
            auto second_start = m_reader.offset();
            m_reader.advance();
            // Needs its own check because a single '&' before another character is a valid
            // operand, so "&&&b" would otherwise read as "&&" and '&'. The span covers the second
            // and third ampersands: "[a&&&b]" gives 3..5.
            if (m_reader.peek_is('&')) {
                m_reader.advance();
                fail(regexp_error_third_ampersand(span(second_start, m_reader.offset())));
                return false;
            }
            auto operand = parse_class_set_operand();
            if (failed()) {
                return false;
            }
            if (operand) {
                node.body.push_back(std::move(*operand));
                continue;
            }
        }
        // Reached when the operator is missing, as in "[a&&b--c]" at 5, or when no operand follows
        // it, as in "[a&&]" at 4. Ranges are not tried, so "[a&&b-c]" stops at its hyphen too.
        auto at = m_reader.offset();
        fail(regexp_error_unexpected_in_class_operation(span(at, at), word::class_intersection));
        return false;
    }
}

bool PatternParserState::class_subtraction_operands(CharacterClass& node)
{
    while (true) {
        if (m_reader.peek_is(']')) {
            return true;
        }
        // A third hyphen needs no check of its own: '-' is a syntax character and cannot be an
        // operand, so "[a---b]" falls to the error below at 4..4.
        if (m_reader.peek_is('-') && m_reader.peek_is('-', 1)) {
            m_reader.advance(2);
            auto operand = parse_class_set_operand();
            if (failed()) {
                return false;
            }
            if (operand) {
                node.body.push_back(std::move(*operand));
                continue;
            }
        }
        auto at = m_reader.offset();
        fail(regexp_error_unexpected_in_class_operation(span(at, at), word::class_subtraction));
        return false;
    }
}

// Tries to read "low-high". When the text is not a range, the reader is put back where it began
// and the result is empty without an error, so the caller can read the same text as an operand.
std::optional<ClassElement> PatternParserState::parse_class_set_range()
{
    auto checkpoint = m_reader.checkpoint();
    auto start = m_reader.offset();
    auto low = parse_class_set_character();
    if (failed()) {
        return std::nullopt;
    }
    if (!low || !m_reader.eat('-')) {
        m_reader.rewind(checkpoint);
        return std::nullopt;
    }
    auto high = parse_class_set_character();
    if (failed()) {
        return std::nullopt;
    }
    // Lets "a--b" reach the subtraction check: after 'a' and one hyphen, the second hyphen is no
    // class set character, so the attempt is undone and 'a' is read again as an operand.
    if (!high) {
        m_reader.rewind(checkpoint);
        return std::nullopt;
    }
    auto range_span = span(start, m_reader.offset());
    if (high->value < low->value) {
        return fail(regexp_error_range_out_of_order(range_span, word::class_set));
    }
    return ClassElement { CharacterClassRange { range_span, *low, *high } };
}

// Reads one operand, trying the forms that start with a fixed prefix before a plain character. An
// empty result without a recorded error means that no operand starts here, and the cursor has not
// moved.
std::optional<ClassElement> PatternParserState::parse_class_set_operand()
{
    if (m_reader.peek_is('[')) {
        return parse_nested_class();
    }
    if (m_reader.peek_is('\\')) {
        if (m_reader.peek_is('q', 1) && m_reader.peek_is('{', 2)) {
            return parse_class_string_disjunction();
        }
        // Looking at the escape consumes the backslash, while parse_class_set_character has to
        // start on it, so the reader goes back when neither a class escape nor a property matches.
        auto checkpoint = m_reader.checkpoint();
        auto start = m_reader.offset();
        m_reader.advance();
        if (auto escape = read_character_class_escape(start)) {
            return ClassElement { *escape };
        }
        if (m_reader.peek_is('p') || m_reader.peek_is('P')) {
            auto property = parse_unicode_property_escape(start);
            if (!property) {
                return std::nullopt;
            }
            return ClassElement { std::move(*property) };
        }
        m_reader.rewind(checkpoint);
    }
    auto character = parse_class_set_character();
    if (!character) {
        return std::nullopt;
    }
    return ClassElement { *character };
}

std::optional<ClassElement> PatternParserState::parse_nested_class()
{
    auto start = m_reader.offset();
    DepthGuard guard(*this, start);
    if (!guard.entered()) {
        return std::nullopt;
    }
    m_reader.advance(); // "["
    auto node = std::make_unique<CharacterClass>();
    node->negative = m_reader.eat('^');
    // This recurses into the set expression parser, which handles "[[]]" itself. Unlike in
    // parse_character_class, end of input is not filtered out first, so "[[" is reported as an
    // empty set expression.
    if (!parse_class_set_expression(*node)) {
        return std::nullopt;
    }
    if (!m_reader.eat(']')) {
        return fail(regexp_error_unterminated(span(start, m_reader.offset()), word::nested_class));
    }
    node->span = span(start, m_reader.offset());
    // Set before the node is handed to the outer class, whose own check only reads this flag.
    node->strings = class_has_strings(*node);
    if (node->negative && node->strings) {
        return fail(regexp_error_negated_class_with_strings(node->span));
    }
    return ClassElement { std::move(node) };
}

std::optional<ClassElement> PatternParserState::parse_class_string_disjunction()
{
    auto start = m_reader.offset();
    m_reader.advance(3); // "\q{"
    auto node = std::make_unique<ClassStringDisjunction>();
    ClassString current { span(m_reader.offset(), m_reader.offset()), false, {} };
    auto finish_string = [&] {
        // Written straight into the span, so m_pattern_offset is added by hand, where span() would
        // otherwise do it.
        current.span.end = m_pattern_offset + m_reader.offset();
        // A string of exactly one character acts like that character; the empty string and longer
        // ones count as strings. So \q{a|b} may be negated, while \q{} and \q{abc|d} may not.
        current.strings = current.body.size() != 1;
        node->strings = node->strings || current.strings;
        node->body.push_back(std::move(current));
    };
    while (true) {
        if (m_reader.peek_is('}')) {
            // Finishing before the delimiter is consumed keeps it out of the string's span. It
            // also moves current away, so the "|" branch assigns a fresh one before the loop goes
            // on.
            finish_string();
            m_reader.advance();
            break;
        }
        if (m_reader.peek_is('|')) {
            finish_string();
            m_reader.advance();
            current = ClassString { span(m_reader.offset(), m_reader.offset()), false, {} };
            continue;
        }
        auto character = parse_class_set_character();
        if (failed()) {
            return std::nullopt;
        }
        // Neither '|' nor '}' gets this far, so the input has ended or holds a character that
        // needs escaping. "[\q{(}]" stops at the parenthesis and reports 1..4.
        if (!character) {
            return fail(regexp_error_unterminated(span(start, m_reader.offset()), word::class_string_disjunction));
        }
        current.body.push_back(*character);
    }
    node->span = span(start, m_reader.offset());
    return ClassElement { std::move(node) };
}

// Reads one character of a v-flag class, escaped or not. If it returns nothing and no error is
// recorded, the cursor is where it was, which the callers rely on when they look for operators and
// brackets.
std::optional<Character> PatternParserState::parse_class_set_character()
{
    auto unit = m_reader.peek();
    if (!unit) {
        return std::nullopt;
    }
    auto next = m_reader.peek(1);
    // Refusing a doubled punctuator at its first unit leaves "&&" for the operator check. A single
    // one is an ordinary character, so "[&!]" holds two.
    if (next && *next == *unit && is_double_punctuator_character(*unit)) {
        return std::nullopt;
    }
    if (is_class_set_syntax_character(*unit)) {
        return std::nullopt;
    }
    auto start = m_reader.next_start();
    if (*unit == '\\') {
        auto checkpoint = m_reader.checkpoint();
        m_reader.advance();
        auto character = read_character_escape(start);
        if (failed()) {
            return std::nullopt;
        }
        if (character) {
            return character;
        }
        // Covers what the general escape reader did not accept: punctuation that may be escaped
        // only in a v-flag class, and \b as backspace.
        auto escaped = m_reader.peek();
        if (escaped && is_class_set_reserved_punctuator(*escaped)) {
            m_reader.advance();
            return Character { span(start, m_reader.offset()), *escaped, CharacterKind::IdentityEscape };
        }
        if (escaped && *escaped == 'b') {
            m_reader.advance();
            return Character { span(start, m_reader.offset()), 8, CharacterKind::SingleEscape };
        }
        m_reader.rewind(checkpoint);
        return std::nullopt;
    }
    // The last unit cannot be a class set character: the class would be unterminated.
    if (!next) {
        return std::nullopt;
    }
    m_reader.advance();
    return Character { span(start, m_reader.offset()), *unit, CharacterKind::Symbol };
}

// ECMA-262 CharacterClassEscape :: p{ UnicodePropertyValueExpression } and P{...}.
std::optional<UnicodePropertyEscape> PatternParserState::parse_unicode_property_escape(std::uint32_t start)
{
    // The caller has consumed the backslash, and the cursor is on 'p' or 'P'. Each empty result
    // from this function comes with a recorded error.
    UnicodePropertyEscape node;
    node.negative = m_reader.peek_is('P');
    m_reader.advance();
    if (!m_reader.eat('{')) {
        return fail(regexp_error_unterminated(span(start, m_reader.offset()), word::unicode_property_escape));
    }
    auto after_brace = m_reader.offset();
    // The text is read as "name=value" first and, if no "=" follows a name, again from here as a
    // lone name or value. The second pass admits digits, which the first run stops at.
    auto checkpoint = m_reader.checkpoint();
    auto read_run = [&](bool digits) {
        auto run_start = m_reader.offset();
        while (auto unit = m_reader.peek()) {
            if (!is_ascii_letter(*unit) && *unit != '_' && !(digits && is_decimal_digit(*unit))) {
                break;
            }
            m_reader.advance();
        }
        return m_reader.slice(run_start, m_reader.offset());
    };

    auto name = read_run(false);
    if (!name.empty() && m_reader.eat('=')) {
        auto value_start = m_reader.offset();
        auto value = read_run(true);
        // Stays false for a name outside the two groups below, so "\p{ASCII=Y}" fails even though
        // ASCII is a known property. The error still points at the value, 9..10.
        bool valid = false;
        if (name == "General_Category" || name == "gc") {
            valid = unicode::find_general_category_value(value) != nullptr;
        } else if (name == "Script" || name == "sc" || name == "Script_Extensions" || name == "scx") {
            valid = unicode::find_script_value(value) != nullptr;
        }
        if (!valid) {
            return fail(regexp_error_invalid_unicode_property(span(value_start, m_reader.offset()), word::name));
        }
        node.name = name;
        node.value = value;
    } else {
        m_reader.rewind(checkpoint);
        auto text = read_run(true);
        if (text.empty()) {
            return fail(regexp_error_unterminated(span(start, m_reader.offset()), word::unicode_property_escape));
        }
        if (unicode::find_general_category_value(text)) {
            // A lone category value is stored under the long name, so \p{L} and
            // \p{General_Category=L} give the same node, while \p{gc=L} keeps "gc" as written.
            node.name = "General_Category";
            node.value = text;
        } else if (unicode::find_binary_property(text)) {
            node.name = text;
        } else if (unicode::find_string_property(text)) {
            // Properties that match whole strings need the v flag; with u alone the name is known
            // but still refused.
            if (!m_unicode_sets_mode) {
                return fail(regexp_error_property_needs_unicode_sets(span(start, m_reader.offset()), text));
            }
            node.name = text;
            node.strings = true;
        } else {
            return fail(
                regexp_error_invalid_unicode_property(span(after_brace, m_reader.offset()), word::name_and_or_value));
        }
    }
    // The name is checked before the brace, so an unknown name is reported as invalid even when
    // the brace is missing. A known one without it, as in "\p{L", is unterminated.
    if (!m_reader.eat('}')) {
        return fail(regexp_error_unterminated(span(start, m_reader.offset()), word::unicode_property_escape));
    }
    node.span = span(start, m_reader.offset());
    if (node.negative && node.strings) {
        return fail(regexp_error_property_not_allowed(node.span, node.name));
    }
    return node;
}

}
