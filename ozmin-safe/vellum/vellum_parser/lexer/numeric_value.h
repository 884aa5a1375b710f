#pragma once

#include <string_view>

#include "ozmin-safe/vellum/vellum_parser/lexer/kind.h"

namespace vellum::lexer {

// The value of a numeric literal token (not a BigInt) from its source text: decimal texts
// are rounded once to the nearest double (ties to even); binary, octal and hex texts (and
// Annex B legacy octal "017") are rounded once from their exact integer value.
double numeric_literal_value(std::string_view text, Kind kind);

// The digits of a BigInt literal as a canonical text: the prefix kept ("0x", "0o", "0b"),
// separators and the "n" suffix removed.
std::string_view bigint_digits(std::string_view text, std::string& scratch);

}
