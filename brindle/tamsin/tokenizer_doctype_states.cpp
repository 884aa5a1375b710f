// The tokenizer's DOCTYPE states, a family of the state machine of
// `tokenizer_states.cpp`.
#include "base/check.h"
#include "brindle/tamsin/ascii.h"
#include "brindle/tamsin/tokenizer.h"
#include "brindle/tamsin/tokenizer_tables.h"

namespace brindle::tamsin {

namespace {

using S = TokenizerState;
using K = ParseErrorKind;
using detail::eof;
using detail::lower;
using detail::replacement;

}

// The DOCTYPE states. Out of `tokenizer_states.cpp`: a page has one DOCTYPE, so a
// call per step costs nothing that counts.
Tokenizer::Step Tokenizer::doctype_states(Token& token, TokenizerState in_state, std::int32_t c)
{
    // One call handles one character `c` and returns. Every path that calls `emit_doctype` first
    // puts the state back to Data and returns Emitted; every other path returns Continue, and what
    // was read so far waits in `m_doctype` and `m_temporary_buffer` for the next call.
    switch (in_state) {
    case S::Doctype:
        if (is_html_whitespace(c)) {
            m_state = S::BeforeDoctypeName;
            return Step::Continue;
        }
        if (c == eof) {
            error(K::EofInDoctype);
            m_doctype.force_quirks = true;
            m_state = S::Data;
            // The end of input is kept for the data state, which has to see it as well. A closing
            // ">" belongs to the DOCTYPE, so the paths that end on one do not set this.
            m_reconsume = true;
            emit_doctype(token);
            return Step::Emitted;
        }
        error(K::MissingWhitespaceAfterDoctype);
        m_doctype.force_quirks = true;
        m_state = S::BeforeDoctypeName;
        // `c` is already part of what follows the keyword: in `<!DOCTYPEhtml>` the "h" is read
        // again as the first letter of the name.
        m_reconsume = true;
        return Step::Continue;
    case S::BeforeDoctypeName:
        if (is_html_whitespace(c)) {
            // Stays in this state, so any number of spaces before the name counts as one.
            return Step::Continue;
        }
        if (c == '>') {
            error(K::MissingDoctypeNameOrIdentifier);
            m_doctype.force_quirks = true;
            m_state = S::Data;
            emit_doctype(token);
            return Step::Emitted;
        }
        if (c == eof) {
            error(K::EofInDoctype);
            m_doctype.force_quirks = true;
            m_state = S::Data;
            m_reconsume = true;
            emit_doctype(token);
            return Step::Emitted;
        }
        // The buffer is shared by the name and both identifiers, so each of them starts by
        // emptying it.
        m_temporary_buffer.clear();
        if (c == 0) {
            error(K::UnexpectedNul);
            m_doctype.force_quirks = true;
            append_utf8(m_temporary_buffer, replacement);
        } else {
            // A name that starts with an ordinary character takes back the flag set on the way
            // here: in `<!DOCTYPEhtml>` the missing space sets it and the "h" clears it.
            m_doctype.force_quirks = false;
            append_utf8(m_temporary_buffer, lower(c));
        }
        // No reconsume here: the first character is already in the buffer, and a second reading
        // would double it.
        m_state = S::DoctypeName;
        return Step::Continue;
    case S::DoctypeName:
        if (is_html_whitespace(c) || c == '>' || c == eof) {
            // The name reaches `m_doctype` only once its end is seen. Until then it is only in the
            // buffer, so all three endings have to pass through here before anything is emitted.
            m_doctype.name = m_temporary_buffer;
            m_temporary_buffer.clear();
            if (is_html_whitespace(c)) {
                m_state = S::AfterDoctypeName;
                return Step::Continue;
            }
            if (c == eof) {
                error(K::EofInDoctype);
                m_doctype.force_quirks = true;
                m_reconsume = true;
            }
            m_state = S::Data;
            emit_doctype(token);
            return Step::Emitted;
        }
        if (c == 0) {
            error(K::UnexpectedNul);
            append_utf8(m_temporary_buffer, replacement);
            return Step::Continue;
        }
        m_doctype.force_quirks = false;
        append_utf8(m_temporary_buffer, lower(c));
        return Step::Continue;
    case S::AfterDoctypeName:
        if (is_html_whitespace(c)) {
            return Step::Continue;
        }
        if (c == '>') {
            // A DOCTYPE with just a name, such as `<!DOCTYPE html>`, is complete: no error, and
            // the quirks flag stays as the name states left it.
            m_state = S::Data;
            emit_doctype(token);
            return Step::Emitted;
        }
        if (c == eof) {
            error(K::EofInDoctype);
            m_doctype.force_quirks = true;
            m_state = S::Data;
            m_reconsume = true;
            emit_doctype(token);
            return Step::Emitted;
        }
        // The match starts at `c` itself, the keyword's first letter, and leaves the cursor just
        // after the word. `m_reconsume` then keeps the next step from passing over the character
        // that follows, such as the quote in `PUBLIC"a"`.
        if (m_cursor.consume_if_match("PUBLIC", false)) {
            m_state = S::AfterDoctypePublicKeyword;
            m_reconsume = true;
            return Step::Continue;
        }
        if (m_cursor.consume_if_match("SYSTEM", false)) {
            m_state = S::AfterDoctypeSystemKeyword;
            m_reconsume = true;
            return Step::Continue;
        }
        error(K::InvalidTextAfterDoctypeName);
        m_doctype.force_quirks = true;
        // `c` can be dropped: ">" and the end of input, the only two the bogus state reacts to,
        // were handled above.
        m_state = S::BogusDoctype;
        return Step::Continue;
    case S::AfterDoctypePublicKeyword:
    case S::AfterDoctypeSystemKeyword:
    case S::BeforeDoctypePublicIdentifier:
    case S::BeforeDoctypeSystemIdentifier: {
        // Read from `m_state`, not `in_state`, so the two must agree on entry. The copy also keeps
        // the old state at hand for the choices below.
        auto state = m_state;
        bool is_public = state == S::AfterDoctypePublicKeyword || state == S::BeforeDoctypePublicIdentifier;
        bool after_keyword = state == S::AfterDoctypePublicKeyword || state == S::AfterDoctypeSystemKeyword;
        if (is_html_whitespace(c)) {
            if (after_keyword) {
                m_state = is_public ? S::BeforeDoctypePublicIdentifier : S::BeforeDoctypeSystemIdentifier;
            }
            return Step::Continue;
        }
        if (c == '"' || c == '\'') {
            // A quote straight after the keyword, as in `SYSTEM"a"`, is an error only: the
            // identifier is still read and the quirks flag is left alone.
            if (after_keyword) {
                error(K::UnexpectedCharacterInDoctype);
            }
            m_temporary_buffer.clear();
            if (is_public) {
                // The kind of quote is kept in the state, since only the same one closes the
                // identifier: the "'" in `"it's"` is plain text.
                m_state = c == '"' ? S::DoctypePublicIdentifierDoubleQuoted : S::DoctypePublicIdentifierSingleQuoted;
            } else {
                m_state = c == '"' ? S::DoctypeSystemIdentifierDoubleQuoted : S::DoctypeSystemIdentifierSingleQuoted;
            }
            return Step::Continue;
        }
        if (c == '>') {
            error(state == S::AfterDoctypePublicKeyword ? K::MissingDoctypeNameOrIdentifier
                                                        : K::BadDoctypeSystemIdentifier);
            m_doctype.force_quirks = true;
            m_state = S::Data;
            emit_doctype(token);
            return Step::Emitted;
        }
        if (c == eof) {
            error(K::EofInDoctype);
            m_doctype.force_quirks = true;
            m_state = S::Data;
            m_reconsume = true;
            emit_doctype(token);
            return Step::Emitted;
        }
        error(K::UnexpectedCharacterInDoctype);
        m_doctype.force_quirks = true;
        m_state = S::BogusDoctype;
        return Step::Continue;
    }
    case S::DoctypePublicIdentifierDoubleQuoted:
    case S::DoctypePublicIdentifierSingleQuoted:
    case S::DoctypeSystemIdentifierDoubleQuoted:
    case S::DoctypeSystemIdentifierSingleQuoted: {
        auto state = m_state;
        bool is_public
            = state == S::DoctypePublicIdentifierDoubleQuoted || state == S::DoctypePublicIdentifierSingleQuoted;
        std::int32_t quote
            = (state == S::DoctypePublicIdentifierDoubleQuoted || state == S::DoctypeSystemIdentifierDoubleQuoted)
            ? '"'
            : '\'';
        // Every way out of an identifier goes through this. The flag tells an empty identifier
        // from an absent one: `PUBLIC ""` stores an empty string with `public_id_present` true.
        auto store = [&] {
            if (is_public) {
                m_doctype.public_identifier = m_temporary_buffer;
                m_doctype.public_id_present = true;
            } else {
                m_doctype.system_identifier = m_temporary_buffer;
                m_doctype.system_id_present = true;
            }
            m_temporary_buffer.clear();
        };
        if (c == quote) {
            store();
            m_state = is_public ? S::AfterDoctypePublicIdentifier : S::AfterDoctypeSystemIdentifier;
            return Step::Continue;
        }
        if (c == 0) {
            error(K::UnexpectedNul);
            append_utf8(m_temporary_buffer, replacement);
            return Step::Continue;
        }
        if (c == '>') {
            error(K::BadDoctypeSystemIdentifier);
            m_doctype.force_quirks = true;
            // The part read so far is kept: `PUBLIC "ab>` gives the public identifier `ab`, with
            // the quirks flag set.
            store();
            m_state = S::Data;
            emit_doctype(token);
            return Step::Emitted;
        }
        if (c == eof) {
            error(K::EofInDoctype);
            m_doctype.force_quirks = true;
            store();
            m_state = S::Data;
            m_reconsume = true;
            emit_doctype(token);
            return Step::Emitted;
        }
        // Appended as written; unlike the name, an identifier keeps its letter case.
        append_utf8(m_temporary_buffer, c);
        return Step::Continue;
    }
    case S::AfterDoctypePublicIdentifier:
    case S::BetweenDoctypePublicAndSystemIdentifiers: {
        bool after = m_state == S::AfterDoctypePublicIdentifier;
        if (is_html_whitespace(c)) {
            if (after) {
                // After a space a quote is no longer an error: `"a" "b"` passes without one, while
                // `"a""b"` reports one and still reads both identifiers.
                m_state = S::BetweenDoctypePublicAndSystemIdentifiers;
            }
            return Step::Continue;
        }
        if (c == '>') {
            // The system identifier may be left out after a public one, so this is not an error
            // and `system_id_present` is not touched.
            m_state = S::Data;
            emit_doctype(token);
            return Step::Emitted;
        }
        if (c == '"' || c == '\'') {
            if (after) {
                error(K::UnexpectedCharacterInDoctype);
            }
            m_temporary_buffer.clear();
            m_state = c == '"' ? S::DoctypeSystemIdentifierDoubleQuoted : S::DoctypeSystemIdentifierSingleQuoted;
            return Step::Continue;
        }
        if (c == eof) {
            error(K::EofInDoctype);
            m_doctype.force_quirks = true;
            m_state = S::Data;
            m_reconsume = true;
            emit_doctype(token);
            return Step::Emitted;
        }
        error(K::UnexpectedCharacterInDoctype);
        m_doctype.force_quirks = true;
        m_state = S::BogusDoctype;
        return Step::Continue;
    }
    case S::AfterDoctypeSystemIdentifier:
        if (is_html_whitespace(c)) {
            return Step::Continue;
        }
        if (c == '>') {
            m_state = S::Data;
            emit_doctype(token);
            return Step::Emitted;
        }
        if (c == eof) {
            error(K::EofInDoctype);
            m_doctype.force_quirks = true;
            m_state = S::Data;
            m_reconsume = true;
            emit_doctype(token);
            return Step::Emitted;
        }
        error(K::UnexpectedCharacterInDoctype);
        // Both identifiers are settled by now, so trailing text does not set the quirks flag,
        // unlike the other ways into the bogus state: `SYSTEM "a" x>` reports an error and keeps
        // the flag as it was.
        m_state = S::BogusDoctype;
        return Step::Continue;
    case S::BogusDoctype:
        // Skips everything up to ">" and then emits what was gathered before the bad text. The
        // quirks flag was decided on entry and is not changed here, not even at the end of input.
        if (c == '>') {
            m_state = S::Data;
            emit_doctype(token);
            return Step::Emitted;
        }
        if (c == eof) {
            m_state = S::Data;
            m_reconsume = true;
            emit_doctype(token);
            return Step::Emitted;
        }
        return Step::Continue;
    default:
        break;
    }
    // Each case above returns on every path, so only a state outside this family gets here. The
    // caller must pass none; a new DOCTYPE state needs its own case.
    BASE_UNREACHABLE();
}

}
