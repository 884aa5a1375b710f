// The tokenizer's state machine: the states of the HTML standard's tokenization
// section, one function per family of states, driven by `next_token_general`.
#include "base/check.h"
#include "brindle/tamsin/ascii.h"
#include "brindle/tamsin/char_ref.h"
#include "brindle/tamsin/tokenizer.h"
#include "brindle/tamsin/tokenizer_tables.h"

namespace brindle::tamsin {

namespace {

using S = TokenizerState;
using K = ParseErrorKind;
using detail::eof;
using detail::lower;
using detail::replacement;

using detail::attribute_name_bytes;
using detail::comment_bytes;
using detail::double_quoted_bytes;
using detail::raw_text_bytes;
using detail::raw_text_entries;
using detail::rcdata_text_bytes;
using detail::rcdata_text_entries;
using detail::run_byte_table;
using detail::single_quoted_bytes;
using detail::tag_name_bytes;
using detail::unquoted_bytes;

}

// Decides whether "</name" in RCDATA, RAWTEXT or script text is a real end tag. The caller's open
// state has already started the tag from its first letter; this state adds letters until something
// else turns up. The tag stands only if whitespace, "/" or ">" follows the name and
// `is_appropriate_end_tag` agrees. In every other case the characters read so far go out as text
// and the machine returns to `text_state`.
Tokenizer::Step Tokenizer::end_tag_name_state(Token& token, TokenizerState text_state)
{
    auto c = m_cursor.current();
    // A delimiter after a name that is not the appropriate one does not return here: it drops out
    // of the if chain to the replay below, just as a digit or the end of the input does.
    if (is_html_whitespace(c) || c == '/' || c == '>') {
        if (is_appropriate_end_tag()) {
            finish_tag_name();
            if (c == '>') {
                m_state = S::Data;
                emit_tag(token);
                return Step::Emitted;
            }
            m_state = c == '/' ? S::SelfClosingStartTag : S::BeforeAttributeName;
            return Step::Continue;
        }
    } else if (is_ascii_alpha(c)) {
        // The tag buffer takes the lower-case letter, the temporary buffer the letter as typed.
        // The cast to char loses nothing, as `c` is an ASCII letter here.
        append_tag_buffer(lower(c));
        m_temporary_buffer.push_back(static_cast<char>(c));
        return Step::Continue;
    }
    // The unfinished tag is dropped before its characters are replayed as text. The replay stops
    // before the cursor, so the character that ended the name is not part of it and is read afresh
    // in `text_state`. For "</b>" inside a textarea, "<", "/" and "b" are replayed and ">" is then
    // an ordinary RCDATA character.
    m_state = text_state;
    abandon_tag();
    start_replay(token, m_cursor.position());
    return Step::Emitted;
}

// The data, RCDATA, RAWTEXT, script data and PLAINTEXT states, with their less-than
// sign and end-tag states.
[[gnu::always_inline]] inline Tokenizer::Step Tokenizer::text_states(
    Token& token, TokenizerState in_state, std::int32_t c)
{
    // The loop passes the current state as `in_state`, so it equals `m_state` on entry. The switch
    // needs the constant; the shared cases below compare `m_state` to tell their states apart,
    // which works only until they assign it.
    switch (in_state) {
    case S::Data:
        // The reference state wants the cursor on the "&" itself, so the character is not consumed
        // here.
        if (c == '&') {
            m_state = S::CharRefInData;
            m_reconsume = true;
            return Step::Continue;
        }
        if (c == '<') {
            // The shortcut tries to take a whole simple tag at once. It needs the token to start
            // at this "<" with no re-read outstanding; if it declines, the tag is read state by
            // state from the same place.
            if (m_shortcuts && !m_reconsume && at_token_start() && try_plain_tag(token)) {
                return Step::Emitted;
            }
            clear_temporary_buffer();
            m_state = S::TagOpen;
            return Step::Continue;
        }
        // In the data state a NUL is passed on as it is, for the consumer of the tokens to deal
        // with. The other text states below put U+FFFD in its place.
        if (c == 0) {
            error(K::UnexpectedNul);
            emit_character(token, 0);
            return Step::Emitted;
        }
        if (c == eof) {
            emit_eof(token);
            return Step::Emitted;
        }
        emit_character(token, c);
        return Step::Emitted;
    case S::Rcdata:
        if (c == '&') {
            m_state = S::CharRefInRcdata;
            m_reconsume = true;
            return Step::Continue;
        }
        if (c == '<') {
            clear_temporary_buffer();
            m_state = S::RcdataLessThan;
            return Step::Continue;
        }
        // The next cases are shared by falling through. Each tests `m_state` as well as "<", so an
        // RCDATA character passes the RAWTEXT and script tests untouched and reaches the common
        // NUL, end-of-input and plain character handling. Without those tests a state could enter
        // another state's less-than state.
        [[fallthrough]];
    case S::Rawtext:
        if (m_state == S::Rawtext && c == '<') {
            clear_temporary_buffer();
            m_state = S::RawtextLessThan;
            return Step::Continue;
        }
        [[fallthrough]];
    case S::ScriptData:
        if (m_state == S::ScriptData && c == '<') {
            clear_temporary_buffer();
            m_state = S::ScriptLessThan;
            return Step::Continue;
        }
        [[fallthrough]];
    case S::Plaintext:
        if (c == 0) {
            error(K::UnexpectedNul);
            emit_character(token, replacement);
            return Step::Emitted;
        }
        if (c == eof) {
            emit_eof(token);
            return Step::Emitted;
        }
        emit_character(token, c);
        return Step::Emitted;
    case S::RcdataLessThan:
    case S::RawtextLessThan:
    case S::ScriptLessThan: {
        // Worked out before `m_state` changes, since it is derived from it: the text state to fall
        // back to if the "<" turns out to be plain text.
        auto text = m_state == S::RcdataLessThan ? S::Rcdata
            : m_state == S::RawtextLessThan      ? S::Rawtext
                                                 : S::ScriptData;
        // The "<" has not been emitted yet. It stays held back, along with the "/", until the
        // end-tag states know whether this is a tag; both buffers are emptied so that they hold
        // only the coming name.
        if (c == '/') {
            m_temporary_buffer.clear();
            m_script_buffer.clear();
            m_state = m_state == S::RcdataLessThan ? S::RcdataEndTagOpen
                : m_state == S::RawtextLessThan    ? S::RawtextEndTagOpen
                                                   : S::ScriptEndTagOpen;
            return Step::Continue;
        }
        // "<!" in a script is text whatever follows, so both characters are replayed. Adding the
        // width of "!" puts the end of the replay after it, and the escape-start state then sees
        // the next character, which is "-" in "<!--".
        if (m_state == S::ScriptLessThan && c == '!') {
            m_state = S::ScriptEscapeStart;
            start_replay(token, m_cursor.position() + m_cursor.width());
            return Step::Emitted;
        }
        // A lone "<" is text. State and re-read flag are set before the emit call because the main
        // loop returns as soon as a token is out and does nothing more for this step.
        m_state = text;
        m_reconsume = true;
        emit_character(token, '<');
        return Step::Emitted;
    }
    case S::RcdataEndTagOpen:
    case S::RawtextEndTagOpen:
    case S::ScriptEndTagOpen:
    case S::ScriptEscapedEndTagOpen: {
        auto text = m_state == S::RcdataEndTagOpen ? S::Rcdata
            : m_state == S::RawtextEndTagOpen      ? S::Rawtext
            : m_state == S::ScriptEndTagOpen       ? S::ScriptData
                                                   : S::ScriptEscaped;
        // Adding 1 turns each end-tag-open state into its own end-tag-name state, for example
        // `RcdataEndTagOpen` into `RcdataEndTagName`. This relies on each pair being adjacent in
        // the `TokenizerState` enumeration; a state put between them would send the machine to the
        // wrong place.
        if (is_ascii_alpha(c)) {
            start_tag(false);
            m_temporary_buffer.push_back(static_cast<char>(c));
            m_state = static_cast<S>(static_cast<std::uint32_t>(m_state) + 1);
            return Step::Continue;
        }
        // No letter after "</", so those two characters are text. The replay ends at the cursor,
        // and the current character is then read under the normal rules of the text state, where
        // it may itself be a "<".
        m_state = text;
        start_replay(token, m_cursor.position());
        return Step::Emitted;
    }
    case S::RcdataEndTagName:
        return end_tag_name_state(token, S::Rcdata);
    case S::RawtextEndTagName:
        return end_tag_name_state(token, S::Rawtext);
    case S::ScriptEndTagName:
        return end_tag_name_state(token, S::ScriptData);
    case S::ScriptEscapedEndTagName:
        return end_tag_name_state(token, S::ScriptEscaped);
    default:
        break;
    }
    BASE_UNREACHABLE();
}

// The escaped and double-escaped script data states.
[[gnu::always_inline]] inline Tokenizer::Step Tokenizer::script_escape_states(
    Token& token, TokenizerState in_state, std::int32_t c)
{
    // There are three levels: plain script data, escaped after "<!--", and double-escaped after a
    // "<script" inside that. An end tag can close the script on the first two levels, but on the
    // third "</script" only leads back to the second. Nearly every character still goes out as
    // text, so the states mainly decide what a later "<" or ">" means.
    switch (in_state) {
    case S::ScriptEscapeStart:
        if (c == '-') {
            m_state = S::ScriptEscapeStartDash;
            emit_character(token, '-');
            return Step::Emitted;
        }
        // Only two dashes directly after "<!" open the escaped level. With fewer, the character is
        // re-read as ordinary script data; the "<!" and any dash have already gone out as text.
        m_state = S::ScriptData;
        m_reconsume = true;
        return Step::Continue;
    case S::ScriptEscapeStartDash:
        if (c == '-') {
            // The opening dashes count as closing ones too, so the state entered is the one after
            // two dashes. In "<!-->" the ">" therefore goes straight back to plain script data.
            m_state = S::ScriptEscapedDashDash;
            emit_character(token, '-');
            return Step::Emitted;
        }
        m_state = S::ScriptData;
        m_reconsume = true;
        return Step::Continue;
    case S::ScriptEscaped:
    case S::ScriptEscapedDash:
    case S::ScriptEscapedDashDash: {
        // Saved because the branches assign `m_state` and still need to know how many dashes came
        // just before: none, one, or two and more.
        auto state = m_state;
        if (c == '-') {
            // The count stops at two: a further dash stays in the dash-dash state, so "--->" ends
            // the escaped level just as "-->" does.
            m_state = state == S::ScriptEscaped ? S::ScriptEscapedDash : S::ScriptEscapedDashDash;
            emit_character(token, '-');
            return Step::Emitted;
        }
        // Unlike in the double-escaped states, the "<" is not emitted yet, since an end tag may
        // follow and would take it in.
        if (c == '<') {
            clear_temporary_buffer();
            m_state = S::ScriptEscapedLessThan;
            return Step::Continue;
        }
        if (c == '>' && state == S::ScriptEscapedDashDash) {
            m_state = S::ScriptData;
            emit_character(token, '>');
            return Step::Emitted;
        }
        if (c == 0) {
            error(K::UnexpectedNul);
            m_state = S::ScriptEscaped;
            emit_character(token, replacement);
            return Step::Emitted;
        }
        // The data state reports no error at the end of the input, so going through it yields the
        // end token without a second report. From `ScriptEscaped` the end token is made directly
        // instead.
        if (c == eof) {
            error(K::EofInScriptComment);
            if (state == S::ScriptEscaped) {
                emit_eof(token);
                return Step::Emitted;
            }
            m_state = S::Data;
            m_reconsume = true;
            return Step::Continue;
        }
        // Any other character breaks the run of dashes, so the state falls back to the one with no
        // dash seen: "--x>" does not end the escaped level.
        m_state = S::ScriptEscaped;
        emit_character(token, c);
        return Step::Emitted;
    }
    case S::ScriptEscapedLessThan:
        if (c == '/') {
            m_temporary_buffer.clear();
            m_script_buffer.clear();
            m_state = S::ScriptEscapedEndTagOpen;
            return Step::Continue;
        }
        // A letter after "<" may begin "<script". The name is collected in lower case in
        // `m_script_buffer`, starting with this letter, while "<" and the letter are replayed as
        // text. The replay end lies after the letter, so the next state goes on with the second
        // one and the letter is not added twice.
        if (is_ascii_alpha(c)) {
            m_temporary_buffer.clear();
            m_script_buffer.clear();
            m_script_buffer.push_back(static_cast<char>(lower(c)));
            m_state = S::ScriptDoubleEscapeStart;
            start_replay(token, m_cursor.position() + m_cursor.width());
            return Step::Emitted;
        }
        m_state = S::ScriptEscaped;
        m_reconsume = true;
        emit_character(token, '<');
        return Step::Emitted;
    // Both states read a name letter by letter and emit it as they go; they differ only in which
    // level a match leads to. The name counts once whitespace, "/" or ">" follows: "<script>"
    // raises the level, while "<scripts>" has collected "scripts" and does not.
    case S::ScriptDoubleEscapeStart:
    case S::ScriptDoubleEscapeEnd: {
        bool start = m_state == S::ScriptDoubleEscapeStart;
        if (is_html_whitespace(c) || c == '/' || c == '>') {
            bool is_script = m_script_buffer == "script";
            if (start) {
                m_state = is_script ? S::ScriptDoubleEscaped : S::ScriptEscaped;
            } else {
                // The end form turns the choice round: "</script>" at the double-escaped level
                // goes back to the escaped level, and any other name stays where it is. No tag
                // token is made in either case.
                m_state = is_script ? S::ScriptEscaped : S::ScriptDoubleEscaped;
            }
            emit_character(token, c);
            return Step::Emitted;
        }
        if (is_ascii_alpha(c)) {
            m_script_buffer.push_back(static_cast<char>(lower(c)));
            emit_character(token, c);
            return Step::Emitted;
        }
        // A character that neither continues nor ends the name, such as a digit or "-", rules out
        // a match. It is re-read so that the target state can still see a dash, a "<", a NUL or
        // the end of the input.
        m_state = start ? S::ScriptEscaped : S::ScriptDoubleEscaped;
        m_reconsume = true;
        return Step::Continue;
    }
    case S::ScriptDoubleEscaped:
    case S::ScriptDoubleEscapedDash:
    case S::ScriptDoubleEscapedDashDash: {
        auto state = m_state;
        if (c == '-') {
            m_state = state == S::ScriptDoubleEscaped ? S::ScriptDoubleEscapedDash : S::ScriptDoubleEscapedDashDash;
            emit_character(token, '-');
            return Step::Emitted;
        }
        // The "<" goes out at once, since no tag can begin at this level and nothing needs to be
        // held back.
        if (c == '<') {
            m_state = S::ScriptDoubleEscapedLessThan;
            emit_character(token, '<');
            return Step::Emitted;
        }
        // "-->" leaves both levels at once, straight to plain script data and not to the escaped
        // level.
        if (c == '>' && state == S::ScriptDoubleEscapedDashDash) {
            m_state = S::ScriptData;
            emit_character(token, '>');
            return Step::Emitted;
        }
        if (c == 0) {
            error(K::UnexpectedNul);
            m_state = S::ScriptDoubleEscaped;
            emit_character(token, replacement);
            return Step::Emitted;
        }
        if (c == eof) {
            error(K::EofInScriptComment);
            m_state = S::Data;
            m_reconsume = true;
            return Step::Continue;
        }
        m_state = S::ScriptDoubleEscaped;
        emit_character(token, c);
        return Step::Emitted;
    }
    // Only "/" matters here. It starts a new name in `m_script_buffer`, which must be emptied
    // first because it still holds the name that opened this level. Anything else is re-read, so
    // that in "<<" or "<-" the second character keeps its meaning.
    case S::ScriptDoubleEscapedLessThan:
        if (c == '/') {
            m_temporary_buffer.clear();
            m_script_buffer.clear();
            m_state = S::ScriptDoubleEscapeEnd;
            emit_character(token, '/');
            return Step::Emitted;
        }
        m_state = S::ScriptDoubleEscaped;
        m_reconsume = true;
        return Step::Continue;
    default:
        break;
    }
    BASE_UNREACHABLE();
}

// The tag open, tag name and attribute states.
[[gnu::always_inline]] inline Tokenizer::Step Tokenizer::tag_states(
    Token& token, TokenizerState in_state, std::int32_t c)
{
    // While a tag is being read, names and values pass through one tag buffer, and the finish
    // functions close each piece before the next begins. Every path that leaves a name or an
    // unquoted value for a delimiter must therefore call its finish function first, or the piece
    // would be lost or run into the next.
    switch (in_state) {
    case S::TagOpen:
        if (c == '!') {
            m_state = S::MarkupDeclarationOpen;
            return Step::Continue;
        }
        if (c == '/') {
            m_state = S::EndTagOpen;
            return Step::Continue;
        }
        if (is_ascii_alpha(c)) {
            start_tag(true);
            m_state = S::TagName;
            return Step::Continue;
        }
        // The "?" is re-read because it belongs to the comment's text: "<?xml?>" becomes a comment
        // holding "?xml?".
        if (c == '?') {
            error(K::QuestionMarkTag);
            m_temporary_buffer.clear();
            m_state = S::BogusComment;
            m_reconsume = true;
            return Step::Continue;
        }
        // This is the case of a bare "<" in running text, as in "a < b": the "<" is emitted as a
        // character and the space after it is read again as data.
        error(K::InvalidFirstCharacterOfTagName);
        m_state = S::Data;
        m_reconsume = true;
        emit_character(token, '<');
        return Step::Emitted;
    case S::EndTagOpen:
        if (is_ascii_alpha(c)) {
            start_tag(false);
            m_state = S::TagName;
            return Step::Continue;
        }
        if (c == '>') {
            error(K::MissingEndTagName);
            m_state = S::Data;
            // NOTE: "</>" makes no token, so the next token starts after it; its span
            // and position are then its own (a start tag's span is exactly its tag).
            m_cursor.advance();
            start_token_at_cursor();
            // The cursor has been moved past the ">" by hand above, so the loop must not advance
            // once more; otherwise the character after "</>" would be skipped.
            m_reconsume = true;
            return Step::Continue;
        }
        // With the input over, the "<" and "/" read so far are replayed as text, after which the
        // data state meets the end.
        if (c == eof) {
            error(K::EofBeforeTagName);
            m_state = S::Data;
            start_replay(token, m_cursor.position());
            return Step::Emitted;
        }
        // The offending character is kept as the first of the comment: "</3>" gives a comment
        // holding "3".
        error(K::InvalidFirstCharacterOfEndTagName);
        m_temporary_buffer.clear();
        m_state = S::BogusComment;
        m_reconsume = true;
        return Step::Continue;
    case S::TagName:
        if (is_html_whitespace(c)) {
            finish_tag_name();
            m_state = S::BeforeAttributeName;
            return Step::Continue;
        }
        if (c == '/') {
            finish_tag_name();
            m_state = S::SelfClosingStartTag;
            return Step::Continue;
        }
        if (c == '>') {
            finish_tag_name();
            m_state = S::Data;
            emit_tag(token);
            return Step::Emitted;
        }
        // A NUL does not end the name. U+FFFD takes its place, and the state goes on collecting.
        if (c == 0) {
            error(K::UnexpectedNul);
            append_tag_buffer(replacement);
            return Step::Continue;
        }
        if (c == eof) {
            return eof_in_tag(K::EofInTagName);
        }
        append_tag_buffer(lower(c));
        return Step::Continue;
    case S::BeforeAttributeName:
        if (is_html_whitespace(c)) {
            return Step::Continue;
        }
        // A "/" between attributes is not final: the next state checks for ">" and otherwise comes
        // back here, so slashes between attributes are skipped with an error.
        if (c == '/') {
            m_state = S::SelfClosingStartTag;
            return Step::Continue;
        }
        if (c == '>') {
            m_state = S::Data;
            emit_tag(token);
            return Step::Emitted;
        }
        if (c == eof) {
            return eof_in_tag(K::EofInAttributeName);
        }
        if (c == 0) {
            error(K::UnexpectedNul);
            start_attribute_name(replacement);
        } else {
            // These characters are reported but still begin a name. Even "=" does so here, where
            // no name precedes it: `<a =b>` has an attribute named "=b".
            if (c == '"' || c == '\'' || c == '<' || c == '=') {
                error(K::UnexpectedCharacterInAttributeName);
            }
            start_attribute_name(lower(c));
        }
        m_state = S::AttributeName;
        return Step::Continue;
    case S::AttributeName:
        if (is_html_whitespace(c)) {
            finish_attribute_name();
            m_state = S::AfterAttributeName;
            return Step::Continue;
        }
        if (c == '/') {
            finish_attribute_name();
            m_state = S::SelfClosingStartTag;
            return Step::Continue;
        }
        // The name is closed before the value starts, because both use the tag buffer.
        if (c == '=') {
            finish_attribute_name();
            m_state = S::BeforeAttributeValue;
            return Step::Continue;
        }
        if (c == '>') {
            finish_attribute_name();
            m_state = S::Data;
            emit_tag(token);
            return Step::Emitted;
        }
        if (c == eof) {
            return eof_in_tag(K::EofInAttributeName);
        }
        if (c == 0) {
            error(K::UnexpectedNul);
            append_tag_buffer(replacement);
            return Step::Continue;
        }
        if (c == '"' || c == '\'' || c == '<') {
            error(K::UnexpectedCharacterInAttributeName);
        }
        append_tag_buffer(lower(c));
        return Step::Continue;
    // The name was already finished at the whitespace. A "=" after the gap still gives that
    // attribute its value, as in `<a b = c>`; any other name character starts a new attribute and
    // leaves the earlier one without a value.
    case S::AfterAttributeName:
        if (is_html_whitespace(c)) {
            return Step::Continue;
        }
        if (c == '/') {
            m_state = S::SelfClosingStartTag;
            return Step::Continue;
        }
        if (c == '=') {
            m_state = S::BeforeAttributeValue;
            return Step::Continue;
        }
        if (c == '>') {
            m_state = S::Data;
            emit_tag(token);
            return Step::Emitted;
        }
        if (c == eof) {
            return eof_in_tag(K::EofInAttributeName);
        }
        if (c == 0) {
            error(K::UnexpectedNul);
            start_attribute_name(replacement);
        } else {
            // "=" is not in this list, unlike before a first attribute name, because the branch
            // above has already taken it as the start of a value.
            if (c == '"' || c == '\'' || c == '<') {
                error(K::UnexpectedCharacterInAttributeName);
            }
            start_attribute_name(lower(c));
        }
        m_state = S::AttributeName;
        return Step::Continue;
    case S::BeforeAttributeValue:
        if (is_html_whitespace(c)) {
            return Step::Continue;
        }
        if (c == '"' || c == '\'') {
            // The start of the value is recorded at the opening quote, before anything is
            // appended. Setting `m_buffer_started` even though the buffer is empty marks the value
            // as begun, so a reference that comes first, as in `"&amp;"`, does not move the start
            // to the "&".
            m_tag_buffer.clear();
            m_buffer_start = m_cursor.position();
            m_buffer_start_pos = m_cursor.pos();
            m_buffer_started = true;
            m_state = c == '"' ? S::AttributeValueDoubleQuoted : S::AttributeValueSingleQuoted;
            return Step::Continue;
        }
        // Handing the "&" over unread lets the unquoted state do the one job of entering the
        // reference state, including noting which state to come back to.
        if (c == '&') {
            m_state = S::AttributeValueUnquoted;
            m_reconsume = true;
            return Step::Continue;
        }
        // `<a b=>` ends the tag with the attribute's name already finished. No value has been
        // started, so there is none to finish.
        if (c == '>') {
            error(K::MissingAttributeValue);
            m_state = S::Data;
            emit_tag(token);
            return Step::Emitted;
        }
        if (c == eof) {
            return eof_in_tag(K::EofInUnquotedValue);
        }
        if (c == 0) {
            error(K::UnexpectedNul);
            append_value(replacement);
        } else {
            if (c == '<' || c == '=' || c == '`') {
                error(K::UnexpectedCharacterInUnquotedValue);
            }
            append_value(c);
        }
        m_state = S::AttributeValueUnquoted;
        return Step::Continue;
    case S::AttributeValueDoubleQuoted:
    case S::AttributeValueSingleQuoted: {
        bool dq = m_state == S::AttributeValueDoubleQuoted;
        if (c == (dq ? '"' : '\'')) {
            // The value is not finished here but in the next state, which runs once the cursor has
            // moved past the closing quote.
            m_state = S::AfterAttributeValueQuoted;
            return Step::Continue;
        }
        if (c == '&') {
            // The reference state serves all three value forms, so it needs to be told where to
            // return; it also picks the allowed character from this.
            m_value_state = m_state;
            m_state = S::CharRefInAttributeValue;
            m_reconsume = true;
            return Step::Continue;
        }
        if (c == eof) {
            return eof_in_tag(dq ? K::EofInDoubleQuotedValue : K::EofInSingleQuotedValue);
        }
        if (c == 0) {
            error(K::UnexpectedNul);
            append_value(replacement);
            return Step::Continue;
        }
        append_value(c);
        return Step::Continue;
    }
    case S::AttributeValueUnquoted:
        if (is_html_whitespace(c)) {
            finish_attribute_value();
            m_state = S::BeforeAttributeName;
            return Step::Continue;
        }
        if (c == '&') {
            m_value_state = m_state;
            m_state = S::CharRefInAttributeValue;
            m_reconsume = true;
            return Step::Continue;
        }
        if (c == '>') {
            finish_attribute_value();
            m_state = S::Data;
            emit_tag(token);
            return Step::Emitted;
        }
        if (c == eof) {
            return eof_in_tag(K::EofInUnquotedValue);
        }
        if (c == 0) {
            error(K::UnexpectedNul);
            append_value(replacement);
            return Step::Continue;
        }
        // These characters are reported and kept as part of the value. "/" has no special meaning
        // in this state either: `<a href=x/>` has the value "x/" and is not self-closing.
        if (c == '"' || c == '\'' || c == '<' || c == '=' || c == '`') {
            error(K::UnexpectedCharacterInUnquotedValue);
        }
        append_value(c);
        return Step::Continue;
    case S::AfterAttributeValueQuoted:
        // Done before looking at `c`, so that the quoted value is closed whichever branch follows.
        // The branches that continue all move to another state, so it is not closed twice.
        finish_attribute_value();
        if (is_html_whitespace(c)) {
            m_state = S::BeforeAttributeName;
            return Step::Continue;
        }
        if (c == '/') {
            m_state = S::SelfClosingStartTag;
            return Step::Continue;
        }
        if (c == '>') {
            m_state = S::Data;
            emit_tag(token);
            return Step::Emitted;
        }
        if (c == eof) {
            return eof_in_tag(K::EofAfterQuotedValue);
        }
        // In `a="1"b="2"` the "b" arrives here. It is reported, then re-read as the first
        // character of the next attribute name, so nothing is dropped.
        error(K::MissingWhitespaceBetweenAttributes);
        m_state = S::BeforeAttributeName;
        m_reconsume = true;
        return Step::Continue;
    case S::SelfClosingStartTag:
        // The flag is set only if ">" comes directly after the "/". In `<br/ >` the space sends
        // the machine back to look for attributes, and the tag is then emitted without this branch
        // having run.
        if (c == '>') {
            m_self_closing = true;
            m_state = S::Data;
            emit_tag(token);
            return Step::Emitted;
        }
        if (c == eof) {
            return eof_in_tag(K::EofInSelfClosingTag);
        }
        error(K::UnexpectedSolidusInTag);
        m_state = S::BeforeAttributeName;
        m_reconsume = true;
        return Step::Continue;
    default:
        break;
    }
    BASE_UNREACHABLE();
}

// The character reference states of text and attribute values.
[[gnu::always_inline]] inline Tokenizer::Step Tokenizer::char_ref_states(Token& token, TokenizerState in_state)
{
    switch (in_state) {
    case S::CharRefInData:
    // The cursor is on the "&" when the matcher is called. With no match, the "&" is emitted as
    // text without the re-read flag, so the characters after it are read as ordinary input. With a
    // match, the cursor already stands after the reference, and `m_reconsume` keeps the next
    // character from being skipped.
    case S::CharRefInRcdata: {
        auto back = m_state == S::CharRefInData ? S::Data : S::Rcdata;
        auto result = consume_char_ref(m_cursor, m_errors, ' ', false);
        m_state = back;
        if (!result.has_value()) {
            emit_character(token, '&');
            return Step::Emitted;
        }
        m_reconsume = true;
        // A reference can stand for two code points: "&NotEqualTilde;" is U+2242 followed by
        // U+0338. A character token carries one, so the second waits in `m_pending_char`, where -1
        // means none, and goes out as the next token. The bit in `m_held` has to be set and
        // cleared together with it.
        m_pending_char = result.second;
        if (result.second != -1) {
            m_held |= held_by_pending_char;
        }
        emit_character(token, result.first);
        return Step::Emitted;
    }
    case S::CharRefInAttributeValue: {
        // The character that would end the value is passed to the matcher along with true for "in
        // an attribute", because the standard treats some references without a semicolon
        // differently there: in `?a=1&copy=2` the "&copy" stays as written.
        std::int32_t allowed = m_value_state == S::AttributeValueDoubleQuoted ? '"'
            : m_value_state == S::AttributeValueSingleQuoted                  ? '\''
                                                                              : '>';
        // The tag buffer holds the value; the matcher moves the cursor only. An
        // unquoted value that starts with the reference starts at the "&".
        if (m_tag_buffer.empty() && !m_buffer_started) {
            m_buffer_start = m_cursor.position();
            m_buffer_start_pos = m_cursor.pos();
            m_buffer_started = true;
        }
        auto result = consume_char_ref(m_cursor, m_errors, allowed, true);
        // Without a match only the "&" is added and the loop's normal advance steps over it. With
        // a match the cursor is already past the reference, so the flag has to stop that advance.
        // Both code points of a double reference can be added at once here, as a value is not
        // split into tokens.
        if (!result.has_value()) {
            append_value('&');
        } else {
            append_value(result.first);
            if (result.second != -1) {
                append_value(result.second);
            }
            m_reconsume = true;
        }
        m_state = m_value_state;
        return Step::Continue;
    }
    default:
        break;
    }
    BASE_UNREACHABLE();
}

// The markup declaration, comment and bogus comment states, and the CDATA section.
[[gnu::always_inline]] inline Tokenizer::Step Tokenizer::comment_states(
    Token& token, TokenizerState in_state, std::int32_t c)
{
    switch (in_state) {
    // Reads through the cursor itself rather than through `c`, which is only the first character.
    // That one has not been consumed, so it becomes part of the text.
    case S::BogusComment: {
        // In one step: everything up to ">" or the end of the input.
        while (true) {
            auto d = m_cursor.current();
            if (d == '>') {
                m_state = S::Data;
                emit_comment(token);
                return Step::Emitted;
            }
            if (d == eof) {
                // The end of the input is left for the data state, which makes the end token on
                // the next call; the comment is emitted first with what it has.
                m_state = S::Data;
                m_reconsume = true;
                emit_comment(token);
                return Step::Emitted;
            }
            append_utf8(m_temporary_buffer, d == 0 ? replacement : d);
            m_cursor.advance();
        }
    }
    case S::MarkupDeclarationOpen:
        // A successful match moves the cursor past the matched text, so each branch sets the
        // re-read flag to stop the loop from skipping a further character. After a failed match
        // the next one is tried at the same place. The standard takes DOCTYPE in any letter case
        // but "[CDATA[" only as written, hence the different second argument.
        if (m_cursor.consume_if_match("--", true)) {
            m_temporary_buffer.clear();
            m_state = S::CommentStart;
            m_reconsume = true;
            return Step::Continue;
        }
        if (m_cursor.consume_if_match("DOCTYPE", false)) {
            // Starts from an empty record, so that nothing from an earlier DOCTYPE carries over.
            m_doctype = DoctypeRecord {};
            m_state = S::Doctype;
            m_reconsume = true;
            return Step::Continue;
        }
        // CDATA sections exist only in foreign content such as SVG or MathML. Elsewhere
        // "<![CDATA[x]]>" falls through to the bogus comment and yields the text "[CDATA[x]]".
        if (m_current_node_is_foreign && m_cursor.consume_if_match("[CDATA[", true)) {
            m_in_cdata = true;
            m_state = S::CdataSection;
            m_reconsume = true;
            return Step::Continue;
        }
        error(K::IncorrectlyOpenedComment);
        m_temporary_buffer.clear();
        m_state = S::BogusComment;
        m_reconsume = true;
        return Step::Continue;
    case S::CommentStart:
    case S::CommentStartDash:
    case S::Comment:
    case S::CommentEndDash: {
        auto state = m_state;
        // A dash that may belong to the closing "-->" is not put in the buffer; the state alone
        // remembers it. Once the next character shows that it was text, it is added before that
        // character. In "<!--a-b-->" the first dash is added when "b" arrives, the last two never
        // are, and the text is "a-b".
        bool dash_pending = state == S::CommentStartDash || state == S::CommentEndDash;
        if (c == '-') {
            m_state = state == S::CommentStart ? S::CommentStartDash
                : state == S::Comment          ? S::CommentEndDash
                                               : S::CommentEnd;
            return Step::Continue;
        }
        if (c == 0) {
            error(K::UnexpectedNul);
            if (dash_pending) {
                m_temporary_buffer.push_back('-');
            }
            append_utf8(m_temporary_buffer, replacement);
            m_state = S::Comment;
            return Step::Continue;
        }
        // "<!-->" and "<!--->" are complete, empty comments. This holds only at the very start:
        // after text, "->" is ordinary content, so `CommentEndDash` is not in the test.
        if (c == '>' && (state == S::CommentStart || state == S::CommentStartDash)) {
            error(K::AbruptOrInvalidComment);
            m_state = S::Data;
            emit_comment(token);
            return Step::Emitted;
        }
        // A pending dash is dropped here, not added: an unfinished "<!--a-" gives the text "a".
        if (c == eof) {
            error(K::EofInComment);
            m_state = S::Data;
            m_reconsume = true;
            emit_comment(token);
            return Step::Emitted;
        }
        if (dash_pending) {
            m_temporary_buffer.push_back('-');
        }
        append_utf8(m_temporary_buffer, c);
        m_state = S::Comment;
        return Step::Continue;
    }
    // Two dashes are pending in this state. ">" discards them as part of the close, while any
    // character that proves them to be text puts "--" in the buffer first.
    case S::CommentEnd:
        if (c == '>') {
            m_state = S::Data;
            emit_comment(token);
            return Step::Emitted;
        }
        if (c == 0) {
            error(K::UnexpectedNul);
            m_temporary_buffer += "--";
            append_utf8(m_temporary_buffer, replacement);
            m_state = S::Comment;
            return Step::Continue;
        }
        if (c == '!') {
            error(K::IncorrectlyClosedComment);
            m_state = S::CommentEndBang;
            return Step::Continue;
        }
        // With three dashes the oldest must be text, so one is added and two remain pending, and
        // the state does not change. "<!--a--->" thus gives "a-".
        if (c == '-') {
            error(K::DashesInCommentEnd);
            m_temporary_buffer.push_back('-');
            return Step::Continue;
        }
        if (c == eof) {
            error(K::EofInComment);
            m_state = S::Data;
            m_reconsume = true;
            emit_comment(token);
            return Step::Emitted;
        }
        error(K::AbruptOrInvalidComment);
        m_temporary_buffer += "--";
        append_utf8(m_temporary_buffer, c);
        m_state = S::Comment;
        return Step::Continue;
    // Here "--!" is pending. "--!>" closes the comment like "-->", though the "!" has already been
    // reported as an error; anything else makes all three characters part of the text.
    case S::CommentEndBang:
        if (c == '-') {
            // The new dash is not added with the other three: it may start a proper close, so it
            // becomes the single pending dash of `CommentEndDash`.
            m_temporary_buffer += "--!";
            m_state = S::CommentEndDash;
            return Step::Continue;
        }
        if (c == '>') {
            m_state = S::Data;
            emit_comment(token);
            return Step::Emitted;
        }
        if (c == 0) {
            error(K::UnexpectedNul);
            m_temporary_buffer += "--!";
            append_utf8(m_temporary_buffer, replacement);
            m_state = S::Comment;
            return Step::Continue;
        }
        if (c == eof) {
            error(K::EofAfterCommentBang);
            m_state = S::Data;
            m_reconsume = true;
            emit_comment(token);
            return Step::Emitted;
        }
        m_temporary_buffer += "--!";
        append_utf8(m_temporary_buffer, c);
        m_state = S::Comment;
        return Step::Continue;
    case S::CdataSection:
        // The end of the input is tested first and closes the section silently. The match moves
        // the cursor past "]]>", which belongs to no token, so the token start is moved up to the
        // cursor before the data state goes on within the same call. A "]" that does not begin
        // "]]>" is emitted as text like any other character.
        if (c == eof || m_cursor.consume_if_match("]]>", true)) {
            m_state = S::Data;
            m_in_cdata = false;
            m_reconsume = true;
            start_token_at_cursor();
            return Step::Continue;
        }
        emit_character(token, c);
        return Step::Emitted;
    default:
        break;
    }
    BASE_UNREACHABLE();
}

// Produces one token by the full state machine. It settles where the token starts, hands out
// characters still owed from earlier calls, and then runs states until one emits. With `resumed`
// set, the first two parts are skipped, and the first pass goes straight to a single step.
void Tokenizer::next_token_general(Token& token, bool resumed)
{
    // The caller of a resumed step has set the token's start.
    if (!resumed) {
        // The first token of the input starts at offset 0 whatever the cursor's position. The bit
        // is cleared so that later tokens start at the cursor.
        if ((m_held & held_by_input_start) != 0) [[unlikely]] {
            m_held &= static_cast<std::uint8_t>(~held_by_input_start);
            m_token_start = 0;
            m_token_start_pos = TextPosition { 1, 1, 0 };
        } else {
            start_token_at_cursor();
        }
    }
    // A character that a reference left behind goes first, then the characters of a
    // replay, one token each.
    if (resumed) {
        // Taken by `next_token`.
    } else if (m_pending_char != -1) {
        // This character is not at the cursor, which already stands after the reference.
        // `m_reconsume` is set so that emitting it does not use up the next input character. It
        // goes before any replay or state step, to keep the order of the text.
        auto c = m_pending_char;
        m_pending_char = -1;
        m_held &= static_cast<std::uint8_t>(~held_by_pending_char);
        m_reconsume = true;
        emit_character(token, c);
        return;
    }
    if (!resumed && m_replaying) {
        // Replayed characters are emitted straight from the input without consulting `m_state`, so
        // a replayed "<" cannot open a tag again. The flag is lowered for the emit call so that
        // the cursor moves on, then restored for the state that takes over after the replay.
        // `m_replay_end` is exclusive: the replay is over once the cursor reaches it.
        auto keep = m_reconsume;
        m_reconsume = false;
        emit_character(token, m_cursor.current());
        m_reconsume = keep;
        if (m_cursor.position() >= m_replay_end) {
            m_replaying = false;
            m_held &= static_cast<std::uint8_t>(~held_by_replay);
        }
        return;
    }
    // One step a pass, until a step emits a token. OPTIMIZATION: a bulk step of the
    // state (`tokenizer_fast_paths.cpp`) goes first where there is one.
    while (true) {
        // The bulk steps that make tokens start them at the cursor.
        auto shortcut_state = (m_shortcuts && !resumed) ? m_state : S::BogusDoctype;
        // Cleared after the first pass, so the bulk steps are available again from the second one.
        resumed = false;
        // `BogusDoctype` serves as the "no bulk step" value, because it has no case here and so
        // reaches the default.
        switch (shortcut_state) {
        case S::Data:
            // `starts_run` for the data state, written out: this runs before every token.
            if (m_runs_allowed && m_cursor.position() < m_cursor.end() && at_token_start()) {
                auto byte = static_cast<unsigned char>(m_cursor.input()[m_cursor.position()]);
                // The table and the two extra tests are a cheap filter on the first byte, with "&"
                // and the bytes of non-ASCII characters let through as well. `try_data_run` may
                // still decline, and then the single step below handles the same character. The
                // bounds test above must come first, as the byte is read directly from the input.
                if ((run_byte_table[byte] != 0 || byte == '&' || byte >= 0x80) && try_data_run(token)) {
                    return;
                }
            }
            break;
        case S::Rcdata:
            if (m_runs_allowed && at_token_start() && starts_run(rcdata_text_bytes)
                && try_text_run(token, rcdata_text_entries)) {
                return;
            }
            break;
        case S::Rawtext:
        case S::ScriptData:
        case S::Plaintext:
            if (m_runs_allowed && at_token_start() && starts_run(raw_text_bytes)
                && try_text_run(token, raw_text_entries)) {
                return;
            }
            break;
        // From here on the bulk steps only gather text into a buffer and make no token, so the
        // single step below always follows and deals with the character they stopped at. The
        // second argument is true for the two kinds of name, whose letters the single steps
        // lower-case; the third is true for comments, whose text is kept in `m_temporary_buffer`.
        case S::TagName:
            take_plain(tag_name_bytes, true, false);
            break;
        case S::AttributeName:
            take_plain(attribute_name_bytes, true, false);
            break;
        case S::AttributeValueDoubleQuoted:
            take_plain(double_quoted_bytes, false, false);
            break;
        case S::AttributeValueSingleQuoted:
            take_plain(single_quoted_bytes, false, false);
            break;
        case S::AttributeValueUnquoted:
            take_plain(unquoted_bytes, false, false);
            break;
        // The other comment states have no bulk step because they may hold pending dashes, which
        // have to be settled one character at a time.
        case S::Comment:
            take_plain(comment_bytes, false, true);
            break;
        default:
            break;
        }
        // State and character are read only now, since a bulk step may have moved the cursor.
        auto state = m_state;
        count_steps(state, 1);
        auto c = m_cursor.current();
        Step step = Step::Continue;
        // OPTIMIZATION: a case per state, and each family's function (but the cold
        // DOCTYPE one) inlined into it with that state as a constant, so that only that
        // state's code is left: one dispatch and no call per step, as if the machine
        // were one switch. The families are for the reader.
#define TAMSIN_STATE_STEP(state, family)                                                                               \
    case S::state:                                                                                                     \
        step = family(token, S::state, c);                                                                             \
        break;
// The reference states take no character: the matcher reads from the cursor itself.
#define TAMSIN_REFERENCE_STEP(state)                                                                                   \
    case S::state:                                                                                                     \
        step = char_ref_states(token, S::state);                                                                       \
        break;
        // There is no default, so a new state needs its own line here. Without one, `step` would
        // stay at Continue and the loop would step over the character without a trace.
        switch (state) {
            TAMSIN_STATE_STEP(Data, text_states)
            TAMSIN_STATE_STEP(Rcdata, text_states)
            TAMSIN_STATE_STEP(Rawtext, text_states)
            TAMSIN_STATE_STEP(ScriptData, text_states)
            TAMSIN_STATE_STEP(Plaintext, text_states)
            TAMSIN_STATE_STEP(RcdataLessThan, text_states)
            TAMSIN_STATE_STEP(RawtextLessThan, text_states)
            TAMSIN_STATE_STEP(ScriptLessThan, text_states)
            TAMSIN_STATE_STEP(RcdataEndTagOpen, text_states)
            TAMSIN_STATE_STEP(RawtextEndTagOpen, text_states)
            TAMSIN_STATE_STEP(ScriptEndTagOpen, text_states)
            TAMSIN_STATE_STEP(ScriptEscapedEndTagOpen, text_states)
            TAMSIN_STATE_STEP(RcdataEndTagName, text_states)
            TAMSIN_STATE_STEP(RawtextEndTagName, text_states)
            TAMSIN_STATE_STEP(ScriptEndTagName, text_states)
            TAMSIN_STATE_STEP(ScriptEscapedEndTagName, text_states)
            TAMSIN_STATE_STEP(ScriptEscapeStart, script_escape_states)
            TAMSIN_STATE_STEP(ScriptEscapeStartDash, script_escape_states)
            TAMSIN_STATE_STEP(ScriptEscaped, script_escape_states)
            TAMSIN_STATE_STEP(ScriptEscapedDash, script_escape_states)
            TAMSIN_STATE_STEP(ScriptEscapedDashDash, script_escape_states)
            TAMSIN_STATE_STEP(ScriptEscapedLessThan, script_escape_states)
            TAMSIN_STATE_STEP(ScriptDoubleEscapeStart, script_escape_states)
            TAMSIN_STATE_STEP(ScriptDoubleEscapeEnd, script_escape_states)
            TAMSIN_STATE_STEP(ScriptDoubleEscaped, script_escape_states)
            TAMSIN_STATE_STEP(ScriptDoubleEscapedDash, script_escape_states)
            TAMSIN_STATE_STEP(ScriptDoubleEscapedDashDash, script_escape_states)
            TAMSIN_STATE_STEP(ScriptDoubleEscapedLessThan, script_escape_states)
            TAMSIN_STATE_STEP(TagOpen, tag_states)
            TAMSIN_STATE_STEP(EndTagOpen, tag_states)
            TAMSIN_STATE_STEP(TagName, tag_states)
            TAMSIN_STATE_STEP(BeforeAttributeName, tag_states)
            TAMSIN_STATE_STEP(AttributeName, tag_states)
            TAMSIN_STATE_STEP(AfterAttributeName, tag_states)
            TAMSIN_STATE_STEP(BeforeAttributeValue, tag_states)
            TAMSIN_STATE_STEP(AttributeValueDoubleQuoted, tag_states)
            TAMSIN_STATE_STEP(AttributeValueSingleQuoted, tag_states)
            TAMSIN_STATE_STEP(AttributeValueUnquoted, tag_states)
            TAMSIN_STATE_STEP(AfterAttributeValueQuoted, tag_states)
            TAMSIN_STATE_STEP(SelfClosingStartTag, tag_states)
            TAMSIN_REFERENCE_STEP(CharRefInData)
            TAMSIN_REFERENCE_STEP(CharRefInRcdata)
            TAMSIN_REFERENCE_STEP(CharRefInAttributeValue)
            TAMSIN_STATE_STEP(BogusComment, comment_states)
            TAMSIN_STATE_STEP(MarkupDeclarationOpen, comment_states)
            TAMSIN_STATE_STEP(CommentStart, comment_states)
            TAMSIN_STATE_STEP(CommentStartDash, comment_states)
            TAMSIN_STATE_STEP(Comment, comment_states)
            TAMSIN_STATE_STEP(CommentEndDash, comment_states)
            TAMSIN_STATE_STEP(CommentEnd, comment_states)
            TAMSIN_STATE_STEP(CommentEndBang, comment_states)
            TAMSIN_STATE_STEP(CdataSection, comment_states)
            TAMSIN_STATE_STEP(Doctype, doctype_states)
            TAMSIN_STATE_STEP(BeforeDoctypeName, doctype_states)
            TAMSIN_STATE_STEP(DoctypeName, doctype_states)
            TAMSIN_STATE_STEP(AfterDoctypeName, doctype_states)
            TAMSIN_STATE_STEP(AfterDoctypePublicKeyword, doctype_states)
            TAMSIN_STATE_STEP(AfterDoctypeSystemKeyword, doctype_states)
            TAMSIN_STATE_STEP(BeforeDoctypePublicIdentifier, doctype_states)
            TAMSIN_STATE_STEP(BeforeDoctypeSystemIdentifier, doctype_states)
            TAMSIN_STATE_STEP(DoctypePublicIdentifierDoubleQuoted, doctype_states)
            TAMSIN_STATE_STEP(DoctypePublicIdentifierSingleQuoted, doctype_states)
            TAMSIN_STATE_STEP(DoctypeSystemIdentifierDoubleQuoted, doctype_states)
            TAMSIN_STATE_STEP(DoctypeSystemIdentifierSingleQuoted, doctype_states)
            TAMSIN_STATE_STEP(AfterDoctypePublicIdentifier, doctype_states)
            TAMSIN_STATE_STEP(BetweenDoctypePublicAndSystemIdentifiers, doctype_states)
            TAMSIN_STATE_STEP(AfterDoctypeSystemIdentifier, doctype_states)
            TAMSIN_STATE_STEP(BogusDoctype, doctype_states)
        }
#undef TAMSIN_STATE_STEP
#undef TAMSIN_REFERENCE_STEP
        // An emitting step returns before the advance below, so moving the cursor past the emitted
        // text is not this loop's work. That is why the states set `m_state` and `m_reconsume`
        // ahead of their emit calls.
        if (step == Step::Emitted) {
            return;
        }
        // The flag holds for one step. By default a step that continues has used up its character;
        // with the flag set, the next state sees the same one, or the one at the place to which
        // the step moved the cursor.
        if (m_reconsume) {
            m_reconsume = false;
        } else {
            m_cursor.advance();
        }
    }
}
}
