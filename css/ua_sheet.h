#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace css {

using ThemeVariableTable = std::vector<std::pair<std::string, std::string>>;

// The user-agent rules for form controls, details, dialogs, quotes and [hidden] that every
// widget document gets after the layout engine's master sheet.
std::string_view form_control_sheet();

// Whether a theme value may stand in a style sheet: it holds no "{", "}", ";" or "<", so it
// cannot close its declaration or rule, or open markup, when substituted.
bool is_substitutable_sheet_value(std::string_view value);

// Every var(name[, fallback]) replaced by the first table entry of that name (byte for
// byte, after trimming the name), else by its trimmed fallback, else left as written. One
// pass: substituted text is not resolved again; an unclosed var( ends the pass.
std::string css_resolve_var_references(std::string_view text, ThemeVariableTable const& table);

// «:where(X)» replaced by X, except where X is a list and the selector goes on past the
// ")" (other than with "," or "{"), which would change what the list means.
std::string css_unwrap_where(std::string_view text);

// The master sheet, the form-control sheet and the profile sheet with its theme variables
// resolved and its :where() selectors unwrapped, in that order with nothing between.
std::string assemble_ua_sheet(std::string_view master, std::string_view profile, ThemeVariableTable const& table);

// Stores `assembled` as the engine's user-agent sheet `held`; true when the text changed,
// and then the caller discards its layout document and clears its in-place flag, so that
// the next layout builds the document with the new sheet.
bool store_ua_sheet(std::string& held, std::string assembled);

}
