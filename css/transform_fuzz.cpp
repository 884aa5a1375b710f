#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/check.h"
#include "css/canvas_font.h"
#include "css/transform.h"

// Transform lists, the individual transform properties, origins and the canvas font
// shorthand on hostile texts: results are whole or refused, and a canvas size stays in
// its open range.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    BASE_CHECK(css::css_parse_transform(text, 100, 40).ok <= 1);
    BASE_CHECK(css::css_parse_translate(text, 100, 40).ok <= 1);
    BASE_CHECK(css::css_parse_rotate(text).ok <= 1);
    BASE_CHECK(css::css_parse_scale(text).ok <= 1);
    BASE_CHECK(css::css_parse_transform_origin(text, 100, 40).ok <= 1);
    auto const font = css::css_parse_canvas_font(text);
    BASE_CHECK(font.size > 0 && font.size < 4096);
    BASE_CHECK(!font.family.empty());
    return 0;
}
