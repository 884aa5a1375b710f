#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "brindle/css/text_utilities.h"
#include "brindle/element/element_property_resolution.h"
#include "brindle/element/svg_gradient_refs.h"
#include "brindle/string_id/string_id_table.h"

// Any text as the custom properties --a and --b of an ancestor (the first two lines) and as
// a fill attribute (the rest): what resolves holds no var(), and nothing crashes or loops.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace brindle;
    // Shared by every run: the names a run adds are few and small.
    static auto names = string_id::StringIdTable::with_builtin_names();
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto first = text.find('\n');
    auto a = text.substr(0, first);
    text = first == std::string_view::npos ? std::string_view() : text.substr(first + 1);
    auto second = text.find('\n');
    auto b = text.substr(0, second);
    auto fill = second == std::string_view::npos ? std::string_view() : text.substr(second + 1);

    std::vector<element::ElementRecord> elements;
    elements.push_back(element::ElementRecord::make(element::kind_svg));
    elements.push_back(element::ElementRecord::make(element::kind_generic));
    elements[1].parent = 0;
    elements[0].children = { 1 };
    for (auto [name, value] : { std::pair { "--a", a }, std::pair { "--b", b } }) {
        style::PropertyDeclaration declaration;
        declaration.value = css::parse_css_text(value, css::parse_component_values | css::parse_without_whitespace);
        elements[0].edit_element_fields().style.edit().add_property(names->intern(name), std::move(declaration));
    }
    elements[1].edit_element_fields().attributes["fill"] = std::string(fill);
    element::PropertyResolutionContext context { *names, nullptr, {} };
    auto tokens
        = element::ElementProperties::resolve_property_tokens(elements, context, {}, 1, names->intern("fill"), true);
    if (css::tokens_contain_var(tokens)) {
        __builtin_trap();
    }
    web_color::ColorValue color;
    (void)element::ElementProperties::resolve_color_property(elements, context, {}, 1, names->intern("fill"), 1, color);
    std::size_t position = 0;
    while (position < fill.size()) {
        auto before = position;
        if (!element::svg_next_number(fill, position) && position == before) {
            ++position;
        }
    }
    return 0;
}
