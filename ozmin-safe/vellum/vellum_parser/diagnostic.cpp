#include "ozmin-safe/vellum/vellum_parser/diagnostic.h"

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

}
