#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brindle/css_effects/shadow_filter_lists.h"
#include "brindle/css_properties/style_computation.h"
#include "brindle/string_id/builtin_names.h"

namespace brindle::css_properties {

using css_length::CssLength;
using element::AsColor;
using element::AsEnum;
using element::AsLength;
using element::AsSharedText;
using element::AsText;
using element::ColorValue;
using element::ComputedStyle;
using element::ElementContext;
using element::parent_value;
using element::property_id;

namespace {

// The keyword sizes of the default sizes 9 to 16 px, by row (default size - 9, rounded).
constexpr float keyword_size_table[8][7] = {
    { 9, 9, 9, 9, 11, 14, 18 },
    { 9, 9, 9, 10, 12, 15, 20 },
    { 9, 9, 9, 11, 13, 17, 22 },
    { 9, 9, 10, 12, 14, 18, 24 },
    { 9, 9, 10, 13, 16, 20, 26 },
    { 9, 9, 11, 14, 17, 21, 28 },
    { 9, 10, 12, 15, 17, 23, 30 },
    { 9, 10, 13, 16, 18, 24, 32 },
};

constexpr std::uint32_t font_size_smaller = 7;
constexpr std::uint32_t font_size_larger = 8;

// A length converted with a font whose em and ex are both `size`.
float px_with_font_size(ElementContext const& context, ComputedStyle const& style, CssLength const& length, float size)
{
    css_length::FontMetrics metrics { .font_size = size, .x_height = size, .draws_spaces = 1 };
    return CssLength::unit_to_px(element::length_context(style, context), length, metrics, 0);
}

std::string_view trim_family(std::string_view text)
{
    auto is_trimmed = [](char c) { return c == ' ' || c == '\t' || c == '"' || c == '\''; };
    while (!text.empty() && is_trimmed(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_trimmed(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool is_monospace(std::string_view family)
{
    // The trimmed text up to its first NUL byte. OPTIMIZATION: a view, not a copy: most
    // elements ask, and the default family is longer than a string keeps in place.
    std::string_view text = trim_family(family);
    text = text.substr(0, text.find('\0'));
    constexpr std::string_view word = "monospace";
    return text.size() == word.size() && std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b;
    });
}

// The feature texts merged: name=value pairs of both, ordered by name, later ones winning.
std::string merge_features(std::string const& first, std::string const& second)
{
    if (first.empty() || second.empty()) {
        return first.empty() ? second : first;
    }
    std::map<std::string, std::string> features;
    for (auto const* text : { &first, &second }) {
        std::size_t start = 0;
        while (start <= text->size()) {
            auto end = text->find(',', start);
            if (end == std::string::npos) {
                end = text->size();
            }
            std::string_view part(text->data() + start, end - start);
            if (auto equals = part.find('='); equals != std::string_view::npos) {
                features[std::string(part.substr(0, equals))] = std::string(part.substr(equals + 1));
            }
            start = end + 1;
        }
    }
    std::string merged;
    for (auto const& [name, value] : features) {
        if (!merged.empty()) {
            merged += ",";
        }
        merged += name + "=" + value;
    }
    return merged;
}

// A font key for one computation, kept from the last one on this thread so that its strings
// and list keep their storage. It comes as the last computation left it: the computation
// writes every field (`compute_font`).
class KeptFontKey {
public:
    KeptFontKey()
        : m_kept(!s_in_use)
    {
        if (m_kept) {
            s_in_use = true;
        }
    }
    ~KeptFontKey()
    {
        if (m_kept) {
            s_in_use = false;
        }
    }
    KeptFontKey(KeptFontKey const&) = delete;
    KeptFontKey& operator=(KeptFontKey const&) = delete;

    element::FontKey& key()
    {
        if (m_kept) {
            return s_key;
        }
        if (!m_own) {
            m_own.emplace();
        }
        return *m_own;
    }

private:
    static thread_local element::FontKey s_key;
    static thread_local bool s_in_use;
    bool m_kept;
    std::optional<element::FontKey> m_own;
};

thread_local element::FontKey KeptFontKey::s_key;
thread_local bool KeptFontKey::s_in_use = false;

element::KeyShadow key_shadow(element::ShadowEntry const& shadow, ColorValue const& own_color)
{
    element::KeyShadow key;
    key.x = element::length_as_px(shadow.offset_x);
    key.y = element::length_as_px(shadow.offset_y);
    float blur = element::length_as_px(shadow.blur);
    key.blur = blur > 0 ? blur : 0;
    key.color = shadow.color.flag == web_color::ColorFlag::CurrentColor ? own_color : shadow.color;
    return key;
}

// Sets the text `field` of an element's style to its value of the inherited `property`,
// where `parent` is the parent's value (null for the root) and the initial value is empty.
// OPTIMIZATION: an undeclared text is the parent's, copied in place only where it differs:
// most are empty, and the general road made a copy and moved it in.
void set_inherited_text(
    std::string& field, ElementContext const& context, std::uint32_t property, std::string const* parent)
{
    if (auto const* value = context.declared(property)) {
        field = element::apply_declared_value_rule(context, property, true, std::string(), parent, AsText {}, value);
    } else if (parent == nullptr) {
        field.clear();
    } else if (field != *parent) {
        field = *parent;
    }
}

}

float keyword_font_size(std::uint32_t code, float default_size, float parent_size)
{
    float x = default_size - 9;
    std::int32_t n = element::truncate_to_i32(x);
    if (x - static_cast<float>(n) >= 0.5f) {
        ++n;
    }
    if (code == font_size_smaller) {
        return parent_size / 1.2f;
    }
    if (code == font_size_larger) {
        return parent_size * 1.2f;
    }
    if (code > 6) {
        return parent_size;
    }
    if (n >= 0 && n <= 7) {
        return keyword_size_table[n][code];
    }
    switch (code) {
    case 0:
        return default_size * 3 / 5;
    case 1:
        return (default_size * 3) * 0.25f;
    case 2:
        return default_size * 8 / 9;
    case 3:
        return default_size;
    case 4:
        return default_size * 6 / 5;
    case 5:
        return (default_size * 3) * 0.5f;
    default:
        return default_size * 2;
    }
}

void compute_font(ComputedStyle& style, ElementContext const& context)
{
    ComputedStyle const* parent = context.parent_style();
    bool const has_parent = parent != nullptr;

    // Font size.
    CssLength const specified = element::apply_value_rule(context, property_id("font-size"), true,
        element::keyword_length(element::font_size_medium), parent_value(parent, &ComputedStyle::font_size),
        AsLength {});
    float const default_size = context.services.default_font_size();
    float const parent_size = has_parent ? element::length_as_px(parent->font_size) : default_size;
    float size;
    if (specified.predefined) {
        size = keyword_font_size(
            static_cast<std::uint32_t>(CssLength::keyword_index(specified)), default_size, parent_size);
    } else if (specified.unit == css_length::unit_percentage) {
        size = css_length::clamp_length(parent_size * specified.value / 100);
    } else {
        // The root's rem is of the initial size here: `style` holds no size of its own yet,
        // only what its record held before, if anything.
        css_length::LengthConverter converter = element::length_context(style, context);
        if (context.root && *context.root == context.element) {
            converter.root_font_size
                = keyword_font_size(static_cast<std::uint32_t>(element::font_size_medium), default_size, default_size);
        }
        css_length::FontMetrics const metrics { .font_size = parent_size, .x_height = parent_size, .draws_spaces = 1 };
        size = CssLength::unit_to_px(converter, specified, metrics, 0);
    }

    // OPTIMIZATION: an undeclared family is the parent's text, shared; the container's
    // default is made only where it may be the answer.
    if (has_parent && !context.declared(property_id("font-family"))) {
        style.font_family = parent->font_family;
    } else {
        style.font_family = element::apply_value_rule(context, property_id("font-family"), true,
            element::SharedText(context.services.default_font_family()),
            parent_value(parent, &ComputedStyle::font_family), AsSharedText {});
    }

    // The keyword and monospace flags: monospace fonts of keyword sizes are 13/16 of them.
    bool const declares_size = context.declared(property_id("font-size")) != nullptr;
    if (!declares_size) {
        style.font_size_is_keyword = has_parent ? parent->font_size_is_keyword : 1;
    } else {
        style.font_size_is_keyword = specified.predefined
            && CssLength::keyword_index(specified) < static_cast<std::int32_t>(font_size_smaller);
    }
    bool const parent_monospace = has_parent && parent->font_is_monospace;
    if (style.font_size_is_keyword && is_monospace(style.font_family)) {
        style.font_is_monospace = 1;
        if (!(!declares_size && parent_monospace)) {
            size = (size * 13) * 0.0625f;
        }
    } else {
        style.font_is_monospace = 0;
        if (!declares_size && parent_monospace) {
            size = size * 16 / 13;
        }
    }
    style.font_size = element::px_length(size);

    style.font_weight = element::apply_value_rule(context, property_id("font-weight"), true, element::keyword_length(0),
        parent_value(parent, &ComputedStyle::font_weight), AsLength {});
    style.font_style = element::apply_value_rule(context, property_id("font-style"), true, std::uint32_t { 0 },
        parent_value(parent, &ComputedStyle::font_style), AsEnum {});

    // Decoration lines propagate to in-flow inline descendants only.
    bool const propagates = !(style.display == element::display_inline_block
        || style.display == element::display_inline_table || style.display == element::display_inline_flex
        || style.display == element::display_inline_grid || style.float_ != element::float_none
        || style.position == element::position_absolute || style.position == element::position_fixed);
    std::uint32_t lines = element::apply_value_rule(context, property_id("text-decoration-line"), propagates,
        std::uint32_t { 0 }, parent_value(parent, &ComputedStyle::text_decoration_line), AsEnum {});
    if (propagates && has_parent) {
        lines |= parent->text_decoration_line;
    }
    style.text_decoration_line = lines;
    if (lines != 0) {
        style.text_decoration_thickness = element::apply_value_rule(context, property_id("text-decoration-thickness"),
            propagates, element::keyword_length(0), parent_value(parent, &ComputedStyle::text_decoration_thickness),
            AsLength {});
        style.text_decoration_style = element::apply_value_rule(context, property_id("text-decoration-style"),
            propagates, std::uint32_t { 0 }, parent_value(parent, &ComputedStyle::text_decoration_style), AsEnum {});
        auto color = element::apply_value_rule(context, property_id("text-decoration-color"), propagates,
            element::current_color, parent_value(parent, &ComputedStyle::text_decoration_color), AsColor {});
        style.text_decoration_color = element::resolve_current_color(color, style.color);
    } else {
        style.text_decoration_thickness = element::keyword_length(0);
        style.text_decoration_color = element::current_color;
        // DEVIATION: no value of an earlier computation survives: without a line the style
        // is solid again.
        style.text_decoration_style = 0;
    }

    set_inherited_text(style.text_emphasis_style, context, property_id("text-emphasis-style"),
        parent_value(parent, &ComputedStyle::text_emphasis_style));
    style.text_emphasis_position = element::apply_value_rule(context, property_id("text-emphasis-position"), true,
        std::uint32_t { 0 }, parent_value(parent, &ComputedStyle::text_emphasis_position), AsEnum {});
    auto emphasis_color = element::apply_value_rule(context, property_id("text-emphasis-color"), true,
        element::current_color, parent_value(parent, &ComputedStyle::text_emphasis_color), AsColor {});
    style.text_emphasis_color = element::resolve_current_color(emphasis_color, style.color);
    if (has_parent) {
        auto const& emphasis = style.text_emphasis_style;
        if ((emphasis.empty() || emphasis == "unset" || emphasis == "initial")
            && emphasis != parent->text_emphasis_style) {
            style.text_emphasis_style = parent->text_emphasis_style;
        }
        if (style.text_emphasis_color.color == web_color::WebColor { 0, 0, 0, 255 }) {
            style.text_emphasis_color = parent->text_emphasis_color;
        }
        style.text_emphasis_position |= parent->text_emphasis_position;
    }

    if (style.font_weight.predefined) {
        auto code = CssLength::keyword_index(style.font_weight);
        std::int32_t n = has_parent ? element::truncate_to_i32(element::length_as_px(parent->font_weight)) : 0;
        float weight = 400;
        if (code == 1) {
            weight = 700;
        } else if (code == 2) {
            weight = !has_parent ? 700 : n <= 399 ? 400 : n < 600 ? 700 : 900;
        } else if (code == 3) {
            weight = !has_parent ? 100 : (n >= 600 && n < 800) ? 400 : n >= 800 ? 700 : 100;
        }
        style.font_weight = element::px_length(weight);
    }

    auto spacing = [&](std::uint32_t property, CssLength ComputedStyle::*field) {
        // OPTIMIZATION: an undeclared spacing is the parent's, in px already, which
        // `CssLength::unit_to_px` only clamps: set in place, without the copies and the call.
        if (has_parent && !context.declared(property)) {
            if (CssLength const& inherited = parent->*field;
                !inherited.predefined && inherited.unit == css_length::unit_px) {
                CssLength::set_value(style.*field, css_length::clamp_length(inherited.value), css_length::unit_px);
                return;
            }
        }
        auto length = element::apply_value_rule(
            context, property, true, element::keyword_length(0), parent_value(parent, field), AsLength {});
        style.*field = element::px_length(length.predefined ? 0 : px_with_font_size(context, style, length, size));
    };
    spacing(property_id("letter-spacing"), &ComputedStyle::letter_spacing);
    spacing(property_id("word-spacing"), &ComputedStyle::word_spacing);

    set_inherited_text(style.font_variant_numeric, context, property_id("font-variant-numeric"),
        parent_value(parent, &ComputedStyle::font_variant_numeric));
    set_inherited_text(style.font_feature_settings, context, property_id("font-feature-settings"),
        parent_value(parent, &ComputedStyle::font_feature_settings));

    style.text_shadow.clear();
    if (auto const* tokens = element::declared_tokens(context, property_id("text-shadow"))) {
        if (css_effects::parse_shadow_list(
                context.document_lengths.container, std::span(tokens->begin(), tokens->end()), style.text_shadow)) {
            for (auto& shadow : style.text_shadow) {
                for (auto* length : { &shadow.offset_x, &shadow.offset_y, &shadow.blur }) {
                    *length = element::px_length(px_with_font_size(context, style, *length, size));
                }
            }
        }
    } else if (has_parent) {
        style.text_shadow = parent->text_shadow;
    }

    // OPTIMIZATION: the key is filled in a kept record whose texts keep their room: a new
    // key copied the family, one allocation a computed style. A computation nested in
    // another's font request fills a key of its own. Every field is written below, none
    // left as the last computation had it: clearing the whole key first moved its four
    // texts and its list out and back.
    // A field added to `FontKey` changes its size: it is then written here too.
    static_assert(sizeof(element::FontKey) == 216, "every field of the key is written below");
    KeptFontKey kept;
    element::FontKey& key = kept.key();
    key.family = style.font_family;
    key.size = size;
    key.style = style.font_style;
    key.weight = element::truncate_to_i32(element::length_as_px(style.font_weight));
    key.decoration_line = style.text_decoration_line;
    key.decoration_style = style.text_decoration_style;
    key.decoration_thickness = style.text_decoration_thickness;
    key.decoration_color = style.text_decoration_color;
    key.emphasis_style = style.text_emphasis_style;
    key.emphasis_position = style.text_emphasis_position;
    key.emphasis_color = style.text_emphasis_color;
    key.letter_spacing = element::length_as_px(style.letter_spacing);
    key.word_spacing = element::length_as_px(style.word_spacing);
    key.font_smoothing = style.font_smoothing;
    // Merged, two empty texts stay empty.
    if (!style.font_variant_numeric.empty() || !style.font_feature_settings.empty()) {
        key.features = merge_features(style.font_variant_numeric, style.font_feature_settings);
    } else {
        key.features.clear();
    }
    // No first shadow: the initial values of `FontKey`.
    key.shadow_x = 0;
    key.shadow_y = 0;
    key.shadow_blur = 0;
    key.shadow_color = { web_color::ColorFlag::Color, { 0, 0, 0, 0 } };
    key.extra_shadows.clear();
    if (!style.text_shadow.empty() && !style.text_shadow[0].inset) {
        auto first = key_shadow(style.text_shadow[0], style.color);
        key.shadow_x = first.x;
        key.shadow_y = first.y;
        key.shadow_blur = first.blur;
        key.shadow_color = first.color;
        for (std::size_t i = 1; i < style.text_shadow.size() && i < 8; ++i) {
            if (!style.text_shadow[i].inset) {
                key.extra_shadows.push_back(key_shadow(style.text_shadow[i], style.color));
            }
        }
    }
    auto font = context.services.get_font(key);
    style.font = font.handle;
    // DEVIATION: no metrics of an earlier computation survive: without a font (a size
    // below 0.0001 px) or without metrics the element's metrics are all zero.
    style.font_metrics = font.metrics.value_or(css_length::FontMetrics {});
}

}
