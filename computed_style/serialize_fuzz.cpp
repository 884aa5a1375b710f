#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/check.h"
#include "computed_style/serialize.h"

using namespace computed_style;

// The widget's own texts reach the computed-style answer as declared values, animated
// values, generated content and image addresses: the answer keeps its 122 string members
// (or the two of a missing pseudo-element) whatever they hold. The input is cut at NUL
// bytes into those texts; the first byte picks keyword indexes past their tables.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    std::vector<std::string_view> pieces;
    while (!text.empty() && pieces.size() < 20) {
        size_t const cut = text.find('\0');
        pieces.push_back(text.substr(0, cut));
        text = cut == std::string_view::npos ? std::string_view {} : text.substr(cut + 1);
    }
    auto piece = [&](size_t i) { return i < pieces.size() ? std::string(pieces[i]) : std::string(); };
    uint8_t const flags = size > 0 ? data[0] : 0;
    StyleSnapshot s;
    for (size_t i = 0; i < s.declared.size(); ++i) {
        s.declared[i] = piece(i);
    }
    s.content = piece(11);
    s.list_style_image = piece(12);
    s.ancestors = { { piece(13), true, piece(14) }, { piece(15), (flags & 1) != 0, piece(16) } };
    s.has_layout_box = (flags & 2) != 0;
    s.display = flags & 4 ? 99 : 1;
    s.font_weight = flags & 8 ? NAN : 1e30f;
    s.z_index = flags & 16 ? std::optional<int32_t>(INT32_MIN) : std::nullopt;
    s.position = 1;
    s.before = std::make_unique<StyleSnapshot>();
    s.before->content = piece(17);
    AnimatedValues const animated = { { piece(18), piece(19) }, { "transform", piece(19) } };
    auto const own = serialize_computed_style(s, "", animated);
    BASE_CHECK(own.as_object().size() == 122);
    for (auto const& member : own.as_object()) {
        BASE_CHECK(member.value.is_string());
    }
    BASE_CHECK(serialize_computed_style(s, "::before", animated).as_object().size() == 122);
    BASE_CHECK(serialize_computed_style(s, piece(18), {}).as_object().size() >= 2);
    return 0;
}
