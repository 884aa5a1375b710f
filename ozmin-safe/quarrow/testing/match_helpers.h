#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ozmin-safe/quarrow/matcher.h"

namespace quarrow::testing {

// The UTF-16 units of a UTF-8 text (lone surrogates in their three-byte form allowed).
std::u16string utf16_of(std::string_view text);

// The subject a matcher driver would pick: the bytes of an all-ASCII text, else its UTF-16
// units read as UTF-16 in the unicode modes and as UCS-2 otherwise.
Subject subject_of(std::string_view bytes, std::u16string const& units, RegexFlags flags, SubjectForm form);

// A match as text: "0-3 (1-2) ()" (the whole match, then each group, "()" for an unset one),
// "null", "aborted 0" (with the budget state's number), or "error: " and the compile error.
std::string describe(MatchOutcome const& outcome);
std::string run_text(std::string_view pattern, std::string_view flags, std::string_view subject, SubjectForm form,
    std::size_t start = 0, bool sticky = false, MatchLimits limits = {});
// Runs through every form that can read the subject (all three for an ASCII subject) and
// gives the common text, or "readers disagree: " and each reader's text.
std::string exec_text(std::string_view pattern, std::string_view flags, std::string_view subject, std::size_t start = 0,
    bool sticky = false);

}
