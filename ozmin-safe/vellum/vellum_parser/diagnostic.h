#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ozmin-safe/vellum/vellum_span/span.h"

namespace vellum {

// One labelled source range of a diagnostic.
struct DiagnosticLabel {
    Span span;
    std::optional<std::string> text;
    bool primary { false };

    bool operator==(DiagnosticLabel const&) const = default;
};

// The one record for every problem the lexer and the parser report. `message` becomes the
// SyntaxError's message; `code` is the number of a mirrored TypeScript diagnostic ("2528"),
// whose scope is then "TS".
struct Diagnostic {
    std::string message;
    std::vector<DiagnosticLabel> labels;
    std::optional<std::string> help;
    std::optional<std::string> code;

    // The start of the first label, or 0 without labels.
    std::uint32_t offset() const { return labels.empty() ? 0 : labels.front().span.start; }

    Diagnostic&& with_label(Span span, std::optional<std::string> text = std::nullopt, bool primary = false) &&;
    Diagnostic&& with_help(std::string help) &&;
    Diagnostic&& with_code(std::string code) &&;
};

// A diagnostic with one plain label on `span`.
Diagnostic make_diagnostic(std::string message, Span span);
// A diagnostic without labels.
Diagnostic make_diagnostic(std::string message);

// The constructors that carry two or three labelled spans; the parser uses them, and the
// semantic analysis uses the redeclaration one too. Every span must end at or after its start.
//
// "Duplicated export '{name}'": an exported name that the module record holds twice.
Diagnostic diagnostic_duplicated_export(std::string_view name, Span earlier, Span later);
// "Expected `{expected}` but found `{found}`": a closing punctuator that does not come; the
// found token's label is the primary one.
Diagnostic diagnostic_expected_token(
    std::string_view expected, std::string_view found, Span found_span, Span opening_span);
// "Identifier `{name}` has already been declared".
Diagnostic diagnostic_redeclaration(std::string_view name, Span earlier, Span later);
// "Encountered diff marker": a merge-conflict marker at `start`, with the separator
// ("=======") and end (">>>>>>>") markers when the scan after it found them.
Diagnostic diagnostic_diff_marker(Span start, std::optional<Span> separator, std::optional<Span> end);

// Replaces each "{}" of `pattern` in order by the next of `arguments`; the only way the
// parser builds a composite message.
std::string fill_message(std::string_view pattern, std::initializer_list<std::string_view> arguments);

}
