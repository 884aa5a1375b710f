#include "brindle/element/computed_style.h"

namespace brindle::element {

namespace {

std::shared_ptr<ComputedStyle> const& initial_record(std::uint32_t display)
{
    static std::shared_ptr<ComputedStyle> const plain = std::make_shared<ComputedStyle>();
    static std::shared_ptr<ComputedStyle> const text = [] {
        auto style = std::make_shared<ComputedStyle>();
        style->display = display_inline_text;
        return style;
    }();
    static std::shared_ptr<ComputedStyle> const inline_block = [] {
        auto style = std::make_shared<ComputedStyle>();
        style->display = display_inline_block;
        return style;
    }();
    if (display == display_inline_text) {
        return text;
    }
    if (display == display_inline_block) {
        return inline_block;
    }
    return plain;
}

}

SharedStyle::SharedStyle()
    : m_style(initial_record(display_inline))
{
}

SharedStyle::SharedStyle(ComputedStyle style)
    : m_style(std::make_shared<ComputedStyle>(std::move(style)))
{
}

SharedStyle SharedStyle::initial_with_display(std::uint32_t display)
{
    if (display == display_inline_text || display == display_inline_block || display == display_inline) {
        return SharedStyle(initial_record(display));
    }
    ComputedStyle style;
    style.display = display;
    return SharedStyle(std::move(style));
}

ComputedStyle& SharedStyle::edit()
{
    if (m_style.use_count() != 1) {
        m_style = std::make_shared<ComputedStyle>(*m_style);
    }
    return *m_style;
}

ComputedStyle SharedStyle::take()
{
    if (m_style.use_count() != 1) {
        return *m_style;
    }
    return std::move(*m_style);
}

void SharedStyle::forget_serial()
{
    if (m_style->serial != 0) {
        m_style->serial = 0;
    }
}

void ComputedStyle::copy_inherited(ComputedStyle& style, ComputedStyle const& parent)
{
    style.list_style_image = parent.list_style_image;
    style.list_style_image_baseurl = parent.list_style_image_baseurl;
    style.font_family = parent.font_family;
    style.text_emphasis_style = parent.text_emphasis_style;
    style.cursor = parent.cursor;
    style.font_variant_numeric = parent.font_variant_numeric;
    style.font_feature_settings = parent.font_feature_settings;
    style.text_shadow = parent.text_shadow;
    style.text_indent = parent.text_indent;
    style.line_height = parent.line_height;
    style.line_height_px = parent.line_height_px;
    style.font_size = parent.font_size;
    style.font_weight = parent.font_weight;
    style.border_spacing_x = parent.border_spacing_x;
    style.border_spacing_y = parent.border_spacing_y;
    style.letter_spacing = parent.letter_spacing;
    style.word_spacing = parent.word_spacing;
    // The font and its metrics follow from inherited fields only.
    style.font = parent.font;
    style.font_metrics = parent.font_metrics;
    style.text_align = parent.text_align;
    style.direction = parent.direction;
    style.white_space = parent.white_space;
    style.overflow_wrap = parent.overflow_wrap;
    style.word_break = parent.word_break;
    style.visibility = parent.visibility;
    style.list_style_type = parent.list_style_type;
    style.list_style_position = parent.list_style_position;
    style.font_style = parent.font_style;
    style.text_emphasis_position = parent.text_emphasis_position;
    style.text_transform = parent.text_transform;
    style.font_smoothing = parent.font_smoothing;
    style.border_collapse = parent.border_collapse;
    style.caption_side = parent.caption_side;
    style.color_scheme = parent.color_scheme;
    style.text_emphasis_color = parent.text_emphasis_color;
    style.color = parent.color;
    style.accent_color = parent.accent_color;
    style.font_size_is_keyword = parent.font_size_is_keyword;
    style.font_is_monospace = parent.font_is_monospace;
    // Decorations propagate: the lines in effect with their look.
    style.text_decoration_line = parent.text_decoration_line;
    style.text_decoration_style = parent.text_decoration_style;
    style.text_decoration_color = parent.text_decoration_color;
    style.text_decoration_thickness = parent.text_decoration_thickness;
}

ComputedStyle ComputedStyle::inherit_from(ComputedStyle const& parent)
{
    ComputedStyle style;
    copy_inherited(style, parent);
    return style;
}

}
