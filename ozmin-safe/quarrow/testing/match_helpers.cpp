/*
 * Compiles a pattern, matches it against a UTF-8 text and renders the outcome as a short string,
 * so that two runs can be compared by string equality. `exec_text` chooses the subject forms and
 * calls `run_text` for each, which compiles the pattern anew, builds the subject and passes the
 * outcome to `describe`.
 */
#include "ozmin-safe/quarrow/testing/match_helpers.h"

#include "ozmin-safe/vellum/vellum_regular_expression/pattern_reader.h"

namespace quarrow::testing {

std::u16string utf16_of(std::string_view text)
{
    std::u16string units;
    std::size_t at = 0;
    while (at < text.size()) {
        auto [code_point, length] = vellum::regular_expression::decode_utf8_at(text, at);
        at += length;
        if (code_point >= 0x10000) {
            // U+1F600 leaves 0xF600 after the subtraction: the top bits 0x3D give 0xD83D, the low
            // ten bits 0x200 give 0xDE00.
            units += char16_t(0xD800 + ((code_point - 0x10000) >> 10));
            units += char16_t(0xDC00 + ((code_point - 0x10000) & 0x3FF));
        } else {
            units += char16_t(code_point);
        }
    }
    return units;
}

// The subject is built from pointers into both arguments, so keep them alive while it is in use.
Subject subject_of(std::string_view bytes, std::u16string const& units, RegexFlags flags, SubjectForm form)
{
    Subject subject;
    subject.form = form;
    subject.unicode = flags.unicode;
    subject.bytes = { reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size() };
    subject.units = { units.data(), units.size() };
    return subject;
}

std::string describe(MatchOutcome const& outcome)
{
    switch (outcome.kind) {
    case MatchOutcome::Kind::NoMatch:
        return "null";
    case MatchOutcome::Kind::Aborted:
        return "aborted " + std::to_string(int(outcome.state));
    case MatchOutcome::Kind::Match:
        break;
    }
    std::string out = std::to_string(outcome.start) + "-" + std::to_string(outcome.end);
    for (auto const& capture : outcome.captures) {
        // An unset group still adds its " ()", so later groups keep their place in the text.
        out += capture ? " (" + std::to_string(capture->first) + "-" + std::to_string(capture->second) + ")" : " ()";
    }
    return out;
}

std::string run_text(std::string_view pattern, std::string_view flags, std::string_view subject, SubjectForm form,
    std::size_t start, bool sticky, MatchLimits limits)
{
    auto program = compile_pattern(pattern, flags);
    if (!program) {
        return "error: " + program.error();
    }
    std::u16string units = utf16_of(subject);
    return describe(match(**program, subject_of(subject, units, flags_from_text(flags), form), start, sticky, limits));
}

std::string exec_text(
    std::string_view pattern, std::string_view flags, std::string_view subject, std::size_t start, bool sticky)
{
    bool ascii = true;
    for (char c : subject) {
        // Plain char may be signed; without the cast a byte such as 0xC3 could be negative and
        // pass as ASCII.
        ascii = ascii && static_cast<unsigned char>(c) < 128;
    }
    bool unicode = flags_from_text(flags).unicode;
    std::vector<SubjectForm> forms;
    if (ascii) {
        // In ASCII text byte and unit offsets coincide, so the positions are comparable across the
        // three forms. An empty subject also comes here.
        forms = { SubjectForm::Bytes, SubjectForm::Utf16, SubjectForm::Ucs2 };
    } else {
        forms = { unicode ? SubjectForm::Utf16 : SubjectForm::Ucs2 };
    }
    std::vector<std::string> texts;
    for (auto form : forms) {
        texts.push_back(run_text(pattern, flags, subject, form, start, sticky));
    }
    for (auto const& text : texts) {
        if (text != texts.front()) {
            std::string out = "readers disagree:";
            for (auto const& each : texts) {
                out += " [" + each + "]";
            }
            return out;
        }
    }
    // At least one form is always run, so `front()` has an element.
    return texts.front();
}

}
