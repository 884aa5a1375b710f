#include "brindle/gradient/position.h"

#include <utility>

namespace brindle::gradient {

using css_length::CssLength;

namespace {

constexpr std::uint32_t offset_kinds = css_length::length_kind_length | css_length::length_kind_percentage;
constexpr std::uint32_t size_kinds = offset_kinds | css_length::length_kind_non_negative;

css::CssToken const& value_at(std::span<css::CssToken const> values, std::int32_t index)
{
    if (index < 0) {
        return css::empty_css_token();
    }
    return css::token_at(values, static_cast<std::size_t>(index));
}

bool is_keyword(CssLength const& length, std::int32_t index)
{
    return length.predefined != 0 && CssLength::keyword_index(length) == index;
}

bool is_vertical_keyword(CssLength const& length)
{
    return is_keyword(length, position_keyword_top) || is_keyword(length, position_keyword_bottom);
}

bool is_horizontal_keyword(CssLength const& length)
{
    return is_keyword(length, position_keyword_left) || is_keyword(length, position_keyword_right);
}

CssLength keyword_length(std::int32_t index)
{
    CssLength length;
    CssLength::set_keyword(length, index);
    return length;
}

void keyword_to_percentage(CssLength& length)
{
    if (length.predefined == 0) {
        return;
    }
    static constexpr float percentages[] = { 0, 100, 0, 100, 50 };
    auto index = CssLength::keyword_index(length);
    length = CssLength {};
    CssLength::set_value(length, index >= 0 && index < 5 ? percentages[index] : 0, css_length::unit_percentage);
}

}

bool parse_position(std::span<css::CssToken const> values, std::int32_t& cursor, CssLength& x, CssLength& y,
    KeywordsToPercentages to_percentages)
{
    CssLength a;
    if (!css_length::parse_css_length(a, value_at(values, cursor), offset_kinds, position_keywords)) {
        return false;
    }
    CssLength b;
    bool two = css_length::parse_css_length(b, value_at(values, cursor + 1), offset_kinds, position_keywords);
    CssLength new_x;
    CssLength new_y;
    std::int32_t advance = 1;
    if (two) {
        // Keywords may come in either order ("top left"); lengths fix the order.
        if (a.predefined != 0 && b.predefined != 0 && (is_vertical_keyword(a) || is_horizontal_keyword(b))) {
            std::swap(a, b);
        }
        if (is_vertical_keyword(a) || is_horizontal_keyword(b)) {
            return false;
        }
        new_x = std::move(a);
        new_y = std::move(b);
        advance = 2;
    } else if (is_vertical_keyword(a)) {
        new_x = keyword_length(position_keyword_center);
        new_y = std::move(a);
    } else {
        new_x = std::move(a);
        new_y = keyword_length(position_keyword_center);
    }
    if (to_percentages == KeywordsToPercentages::Yes) {
        keyword_to_percentage(new_x);
        keyword_to_percentage(new_y);
    }
    x = std::move(new_x);
    y = std::move(new_y);
    cursor += advance;
    return true;
}

bool parse_background_size(
    std::span<css::CssToken const> values, std::int32_t& cursor, std::pair<CssLength, CssLength>& size)
{
    CssLength width;
    if (!css_length::parse_css_length(width, value_at(values, cursor), size_kinds, size_keywords)) {
        return false;
    }
    if (is_keyword(width, size_keyword_cover) || is_keyword(width, size_keyword_contain)) {
        size = { width, width };
        cursor += 1;
        return true;
    }
    static constexpr std::string_view auto_only[] = { "auto" };
    CssLength height;
    if (css_length::parse_css_length(height, value_at(values, cursor + 1), size_kinds, auto_only)) {
        size = { std::move(width), std::move(height) };
        cursor += 2;
        return true;
    }
    size = { std::move(width), keyword_length(size_keyword_auto) };
    cursor += 1;
    return true;
}

}
