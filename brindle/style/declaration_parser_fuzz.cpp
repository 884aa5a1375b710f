#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "brindle/css/text_utilities.h"
#include "brindle/media_query/media_features.h"
#include "brindle/string_id/document_names.h"
#include "brindle/style/style.h"

namespace {

class FuzzContainer final : public brindle::css::DefaultDocumentContainer {
public:
    void get_media_features(brindle::media_query::MediaFeatures& features) override
    {
        features.width = 800;
        features.height = 600;
    }
};

// Names past the built-in ones that the first two bytes can pick: custom properties, raw
// twins written directly and twin properties without a built-in id.
constexpr std::string_view extra_names[] = { "--a", "--", "--B", "-bn-raw-color", "animation", "transition", "x-y" };
constexpr std::uint32_t builtin_count = 383;

std::size_t parse_into(brindle::style::Style& style, std::uint8_t const* data, std::size_t size)
{
    using namespace brindle;
    // The parsers intern only fixed names (built-in ones, the twins and the names above),
    // so one table for every run stays bounded.
    static auto shared = string_id::StringIdTable::with_builtin_names();
    string_id::DocumentNames names(*shared);
    std::uint32_t pick = ((static_cast<std::uint32_t>(data[0] & 0x7f) << 8) | data[1])
        % (builtin_count + static_cast<std::uint32_t>(std::size(extra_names)));
    std::uint32_t property = pick < builtin_count ? pick : names.intern(extra_names[pick - builtin_count]);
    bool important = (data[0] & 0x80) != 0;
    std::string_view text(reinterpret_cast<char const*>(data + 2), size - 2);
    auto tokens = css::parse_css_text(text, css::parse_component_values | css::parse_without_whitespace);
    FuzzContainer container;
    style::parse_css_declarations(style, names, property, std::move(tokens), "base/", important, &container);
    return style.properties.size();
}

}

// One declaration: the property id from the first two bytes (the top bit of the first marks
// it important), the value from the rest. Parsing is deterministic, importance reaches every
// stored declaration, and no plain length is stored infinite.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace brindle;
    if (size < 2) {
        return 0;
    }
    style::Style first;
    style::Style second;
    if (parse_into(first, data, size) != parse_into(second, data, size)) {
        __builtin_trap();
    }
    bool important = (data[0] & 0x80) != 0;
    for (auto const& [property, declaration] : first.properties) {
        if (declaration.important != (important ? 1 : 0)) {
            __builtin_trap();
        }
        if (auto const* length = declaration.value.get_if<css_length::CssLength>()) {
            if (!length->calc && length->predefined == 0 && std::isinf(length->value)) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
