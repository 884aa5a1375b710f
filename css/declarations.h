#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace css {

struct CssDeclaration {
    // Lower-cased unless it is a custom property ("--" and more).
    std::string name;
    // Trimmed, without its "!important".
    std::string value;
    bool important { false };

    friend bool operator==(CssDeclaration const&, CssDeclaration const&) = default;
};

// The declarations of a block in text order, repeated names kept: split at top-level ";",
// name and value at the first ":", a trailing "!important" (any case) recognised, names
// checked with `is_valid_property_name`; malformed parts are skipped.
std::vector<CssDeclaration> css_split_declarations(std::string_view text);

// As `css_split_declarations`, but each name at most once: a later declaration removes
// the earlier ones of its name and goes to the end.
std::vector<CssDeclaration> css_parse_declarations(std::string_view text);

}
