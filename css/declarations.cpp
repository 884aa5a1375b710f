#include "css/declarations.h"

#include <algorithm>

#include "css/value_text.h"

namespace css {

std::vector<CssDeclaration> css_split_declarations(std::string_view text)
{
    std::vector<CssDeclaration> out;
    for (auto const& part : css_split_list(text, ';')) {
        auto const colon = part.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string name = css_trim(std::string_view(part).substr(0, colon));
        std::string value = css_trim(std::string_view(part).substr(colon + 1));
        if (name.empty() || value.empty()) {
            continue;
        }
        bool important = false;
        constexpr std::string_view suffix = "!important";
        if (value.size() >= suffix.size()
            && ascii_equal_folded(std::string_view(value).substr(value.size() - suffix.size()), suffix)) {
            value = css_trim(std::string_view(value).substr(0, value.size() - suffix.size()));
            important = true;
        }
        if (name.size() == 1 || name.compare(0, 2, "--") != 0) {
            name = ascii_lowercase_copy(name);
        }
        if (!is_valid_property_name(name)) {
            continue;
        }
        out.push_back({ std::move(name), std::move(value), important });
    }
    return out;
}

std::vector<CssDeclaration> css_parse_declarations(std::string_view text)
{
    std::vector<CssDeclaration> out;
    for (auto& declaration : css_split_declarations(text)) {
        std::erase_if(out, [&](CssDeclaration const& d) { return d.name == declaration.name; });
        out.push_back(std::move(declaration));
    }
    return out;
}

}
