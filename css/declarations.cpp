#include "css/declarations.h"

#include <string_view>
#include <unordered_map>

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
    // Each name's last declaration, in the order of those last declarations: one pass to
    // find them and one to keep them, so a block of many distinct names stays linear.
    auto all = css_split_declarations(text);
    std::unordered_map<std::string_view, size_t> last;
    last.reserve(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        last[all[i].name] = i;
    }
    std::vector<bool> keep(all.size(), false);
    for (auto const& [name, index] : last) {
        keep[index] = true;
    }
    // The map's keys view the names, so nothing is moved before it is done with.
    last.clear();
    std::vector<CssDeclaration> out;
    out.reserve(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        if (keep[i]) {
            out.push_back(std::move(all[i]));
        }
    }
    return out;
}

}
