#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellum::regular_expression {

// A source range: byte offsets into the whole source text, end exclusive.
struct Span {
    std::uint32_t start { 0 };
    std::uint32_t end { 0 };

    bool operator==(Span const&) const = default;
};

// One labelled source range of a diagnostic.
struct DiagnosticLabel {
    std::optional<std::string> text;
    std::size_t offset { 0 };
    std::size_t length { 0 };
    bool primary { false };

    bool operator==(DiagnosticLabel const&) const = default;
};

// The one problem a pattern parse reports: the message that becomes the
// SyntaxError's message, the labelled source ranges and a help text. The record has
// the fields of the parser's diagnostics, so that a literal check can hand it on.
struct Diagnostic {
    std::string message;
    std::optional<std::vector<DiagnosticLabel>> labels;
    std::optional<std::string> help;

    // The offset of the first label, or none.
    std::optional<std::size_t> first_label_offset() const;
};

// Replaces the labels by one plain label on `span` (end not before start).
Diagnostic& diagnostic_with_label(Diagnostic& diagnostic, Span span);

}
