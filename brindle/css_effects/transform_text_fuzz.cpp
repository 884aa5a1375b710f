#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "brindle/css_effects/transform_functions.h"
#include "brindle/css_effects/transform_text.h"

// The fast path either refuses a text or gives tokens the transform parser reads, the same
// every time.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace brindle;
    std::string_view text(reinterpret_cast<char const*>(data), size);
    css::CssTokenList first;
    css::CssTokenList second;
    bool accepted = css_effects::parse_transform_text(text, first);
    if (accepted != css_effects::parse_transform_text(text, second) || first.size() != second.size()) {
        __builtin_trap();
    }
    if (!accepted) {
        if (!first.empty()) {
            __builtin_trap();
        }
        return 0;
    }
    std::vector<element::TransformFunction> functions;
    css_effects::parse_transform_functions(std::span(first.begin(), first.end()), functions);
    return 0;
}
