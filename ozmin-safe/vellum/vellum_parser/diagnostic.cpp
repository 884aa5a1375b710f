/*
 * Builds the diagnostic records of the lexer and parser and the text inside them. The named
 * constructors fill a message pattern, start from a record without labels and then set the labels,
 * whose order matters because Diagnostic::offset() answers the start of the first one. The chained
 * setters work on a temporary in place and hand it on as an rvalue, so a chain has to be consumed
 * within the expression that starts it.
 */
#include "ozmin-safe/vellum/vellum_parser/diagnostic.h"

#include "base/check.h"
#include "ozmin-safe/vellum/vellum_parser/messages.h"

namespace vellum {

Diagnostic&& Diagnostic::with_label(Span span, std::optional<std::string> text, bool primary) &&
{
    labels.push_back(DiagnosticLabel { span, std::move(text), primary });
    return std::move(*this);
}

Diagnostic&& Diagnostic::with_help(std::string text) &&
{
    help = std::move(text);
    return std::move(*this);
}

Diagnostic&& Diagnostic::with_code(std::string text) &&
{
    code = std::move(text);
    return std::move(*this);
}

Diagnostic make_diagnostic(std::string message, Span span)
{
    Diagnostic diagnostic { std::move(message), {}, std::nullopt, std::nullopt };
    diagnostic.labels.push_back(DiagnosticLabel { span, std::nullopt, false });
    return diagnostic;
}

Diagnostic make_diagnostic(std::string message)
{
    return Diagnostic { std::move(message), {}, std::nullopt, std::nullopt };
}

// One pass over the pattern. Inserted text is not scanned again, so an argument that itself holds
// "{}" stays as it is. When the arguments run out, later "{}" pairs are copied literally, and
// surplus arguments are ignored: "a {} b {}" with only "x" gives "a x b {}".
std::string fill_message(std::string_view pattern, std::initializer_list<std::string_view> arguments)
{
    std::string out;
    out.reserve(pattern.size() + 16);
    auto next = arguments.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && next != arguments.end()) {
            out.append(*next++);
            ++i;
            continue;
        }
        out.push_back(pattern[i]);
    }
    return out;
}

namespace {

DiagnosticLabel label(Span span, std::string_view text, bool primary)
{
    // A label is a start and a length: a reversed span is a fault of the caller.
    BASE_CHECK(span.end >= span.start);
    return DiagnosticLabel { span, std::string(text), primary };
}

}

Diagnostic diagnostic_duplicated_export(std::string_view name, Span earlier, Span later)
{
    auto diagnostic = make_diagnostic(fill_message(messages::duplicated_export, { name }));
    diagnostic.labels = { label(earlier, messages::export_declared_here, false),
        label(later, messages::cannot_redeclare_export, false) };
    return diagnostic;
}

Diagnostic diagnostic_expected_token(
    std::string_view expected, std::string_view found, Span found_span, Span opening_span)
{
    auto diagnostic = make_diagnostic(fill_message(messages::expected_found, { expected, found }));
    // The found token comes first, so offset() points at it and not at the opening punctuator,
    // although the opener stands earlier in the source.
    diagnostic.labels = { label(found_span, fill_message(messages::expected_label, { expected }), true),
        label(opening_span, messages::opened_here, false) };
    return diagnostic;
}

Diagnostic diagnostic_redeclaration(std::string_view name, Span earlier, Span later)
{
    auto diagnostic = make_diagnostic(fill_message(messages::redeclaration, { name }));
    diagnostic.labels = { label(earlier, fill_message(messages::already_declared_here, { name }), false),
        label(later, messages::cannot_redeclare_here, false) };
    return diagnostic;
}

Diagnostic diagnostic_diff_marker(Span start, std::optional<Span> separator, std::optional<Span> end)
{
    auto diagnostic = make_diagnostic(std::string(messages::diff_marker));
    diagnostic.labels.push_back(label(start, messages::diff_marker_start, true));
    // The help depends on the separator alone. An end marker without a separator still gets its
    // label, but keeps the help for an incomplete conflict.
    if (separator) {
        diagnostic.help = std::string(messages::diff_marker_help);
        diagnostic.labels.push_back(label(*separator, messages::diff_marker_separator, false));
    } else {
        diagnostic.help = std::string(messages::diff_marker_incomplete_help);
    }
    if (end) {
        diagnostic.labels.push_back(label(*end, messages::diff_marker_end, false));
    }
    return diagnostic;
}

}
