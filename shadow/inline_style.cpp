/*
 * Builds the root's custom properties from the host's theme, safe area and system darkness, and
 * writes the inline style text of a node. The theme and safe area setters each keep their own
 * list, rebuild root_vars from both and report whether anything changed; set_inline_style later
 * reads root_vars for slot 0. Two notions of dark exist side by side: the theme's colorScheme
 * picks the default colours, while prefers_dark resolves light-dark() in values. They can differ
 * while theme_pinned is set. Media queries are handled separately, by rewriting the text for a
 * given darkness.
 */
#include "css/light_dark.h"
#include "css/theme_variables.h"
#include "css/value_text.h"
#include "shadow/shadow_document.h"

namespace shadow {

namespace {

struct ThemeDefault {
    std::string_view light;
    std::string_view dark;
};

// The defaults of the theme colour parameters, in `css::theme_color_names` order.
constexpr ThemeDefault theme_defaults[15] = {
    { "#ffffff", "#212121" },
    { "#000000", "#ffffff" },
    { "#707579", "#aaaaaa" },
    { "#3390ec", "#8774e1" },
    { "#3390ec", "#8774e1" },
    { "#ffffff", "#ffffff" },
    { "#f4f4f5", "#181818" },
    { "#3390ec", "#8774e1" },
    { "#707579", "#aaaaaa" },
    { "#e53935", "#ff595a" },
    { "#ffffff", "#212121" },
    { "#3390ec", "#8774e1" },
    { "#e7e7e7", "#3d3d3d" },
    { "#ffffff", "#212121" },
    { "#ffffff", "#212121" },
};

struct ButtonKey {
    std::string_view key;
    std::string_view variable;
};

constexpr ButtonKey button_keys[8] = {
    { "bg", "--kv-button-bg" },
    { "text", "--kv-button-text" },
    { "radius", "--kv-button-radius" },
    { "font", "--kv-button-font" },
    { "padding", "--kv-button-padding" },
    { "height", "--kv-button-height" },
    { "pressedOpacity", "--kv-button-pressed-opacity" },
    { "disabledOpacity", "--kv-button-disabled-opacity" },
};

// Accepts a '#' and exactly six hex digits in either case. A null pointer, a non-string, "#abc" or
// "red" gives false, and the caller then uses the default colour.
bool is_hex_color(JsonValue const* value)
{
    if (value == nullptr || !value->is_string() || value->as_string().size() != 7 || value->as_string()[0] != '#') {
        return false;
    }
    for (char c : std::string_view(value->as_string()).substr(1)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// Passes null through, so lookups can be chained without checks: a theme without "params" simply
// yields null for each colour.
JsonValue const* member(JsonValue const* object, std::string_view key)
{
    return object != nullptr && object->is_object() ? object->get(key) : nullptr;
}

bool is_name_byte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Bytes from 0x80 up belong to non-ASCII characters in UTF-8, which CSS allows in identifiers, so
// they count as part of a name.
bool is_identifier_byte(unsigned char c) { return is_name_byte(static_cast<char>(c)) || c >= 0x80; }

}

// Builds the whole variable list anew, so nothing of an earlier theme survives unless the new one
// repeats it. A null theme gives the light defaults. Returns false, with root_vars untouched, when
// the result equals the present list.
bool ShadowDocument::apply_color_scheme(JsonValue const* theme)
{
    auto const* scheme = member(theme, "colorScheme");
    // The match is exact: "DARK" counts as light.
    bool const dark = scheme != nullptr && scheme->is_string() && scheme->as_string() == "dark";
    std::vector<NamedText> vars;
    // Room for the fullest list: 15 colours, the scheme, 8 button values and 3 text values.
    vars.reserve(27);
    // The colours.
    auto const* params = member(theme, "params");
    // The index is shared with theme_defaults, so a name added to css::theme_color_names needs a
    // default at the same position.
    for (size_t i = 0; i < css::theme_color_names.size(); ++i) {
        auto const* value = member(params, css::theme_color_names[i]);
        std::string text = is_hex_color(value) ? css::ascii_lowercase_copy(value->as_string())
                                               : std::string(dark ? theme_defaults[i].dark : theme_defaults[i].light);
        vars.emplace_back(css::theme_color_variable_name(css::theme_color_names[i]), std::move(text));
    }
    vars.emplace_back("--kv-color-scheme", dark ? "dark" : "light");
    // The button values present and valid.
    auto const* button = member(theme, "button");
    for (auto const& key : button_keys) {
        // A missing or invalid button value adds no variable at all, so the length of the list
        // varies with the theme.
        if (auto const* value = member(button, key.key)) {
            if (auto text = css::theme_param_text(key.key, *value)) {
                vars.emplace_back(std::string(key.variable), std::move(*text));
            }
        }
    }
    // The text values, defaults for the missing and invalid.
    auto const* text = member(theme, "text");
    auto const* font_size = member(text, "fontSize");
    auto const* line_height = member(text, "lineHeight");
    auto const* padding = member(text, "padding");
    // The numbers are the lowest and highest value accepted and the decimals kept. A font size of
    // 7 falls below 8 and ends up as the default 15px; a line height of 1.3456 becomes 1.346.
    std::optional<std::string> size_text
        = font_size ? css::theme_number_text(*font_size, 8, 64, 2, "px") : std::nullopt;
    std::optional<std::string> line_text
        = line_height ? css::theme_number_text(*line_height, 1, 3, 3, "") : std::nullopt;
    std::optional<std::string> padding_text = padding ? css::theme_param_text("padding", *padding) : std::nullopt;
    vars.emplace_back("--kv-text-font-size", size_text.value_or("15px"));
    vars.emplace_back("--kv-text-line-height", line_text.value_or("1.35"));
    vars.emplace_back("--kv-text-padding", padding_text.value_or("8px 12px"));
    if (vars == theme_vars) {
        return false;
    }
    theme_vars = std::move(vars);
    // Theme variables come first and the safe area after them, the same order that set_safe_area
    // produces, so positions don't depend on which setter ran last.
    root_vars = theme_vars;
    root_vars.insert(root_vars.end(), safe_area_vars.begin(), safe_area_vars.end());
    return true;
}

bool ShadowDocument::set_safe_area(JsonValue const* inset)
{
    auto const vars = css::safe_area_variables(inset);
    std::vector<NamedText> list(vars.begin(), vars.end());
    if (list == safe_area_vars) {
        return false;
    }
    safe_area_vars = std::move(list);
    root_vars = theme_vars;
    root_vars.insert(root_vars.end(), safe_area_vars.begin(), safe_area_vars.end());
    return true;
}

// Returns true on a change even while the theme is pinned, because light-dark() values follow
// prefers_dark and the written styles may differ.
bool ShadowDocument::set_system_dark(bool dark)
{
    if (dark == prefers_dark) {
        return false;
    }
    prefers_dark = dark;
    if (!theme_pinned) {
        // This object holds only the scheme, so colours, button and text values of an earlier
        // theme go back to their defaults.
        JsonValue scheme = JsonValue::object();
        scheme.set_str("colorScheme", dark ? "dark" : "light");
        apply_color_scheme(&scheme);
    }
    return true;
}

void append_declaration(std::string& buffer, bool dark, std::string_view name, std::string_view value)
{
    // The separator goes in front of a declaration, not behind it, so the text has no trailing ';'
    // of its own and a value already ending in one gets no second.
    if (!buffer.empty() && buffer.back() != ';') {
        buffer.push_back(';');
    }
    buffer.append(name);
    buffer.push_back(':');
    buffer.append(css::css_scan_value(value, dark, 0));
}

// Appends to out without clearing it. The order of the groups matters: of two declarations with
// the same name and importance the later one wins in CSS, so the overlay overrides the node's own
// values.
void ShadowDocument::set_inline_style(Slot slot, StyleOverlay const& overlay, std::string& out) const
{
    auto const& node = live_node_at(slots, slot);
    std::string buffer;
    // The node's own declarations.
    for (auto const& d : node.declarations) {
        if (css::is_valid_property_name(d.property)) {
            append_declaration(buffer, prefers_dark, d.property, d.value);
        }
    }
    // The theme on the root, above anything the widget declares.
    if (slot == 0) {
        for (auto const& [name, value] : root_vars) {
            append_declaration(buffer, prefers_dark, name, value + " !important");
        }
    }
    // Animated values and the focused control's override.
    if (node.id != 0) {
        std::vector<NamedText> const* animated = nullptr;
        if (overlay.animated != nullptr) {
            if (auto found = overlay.animated->find(node.id); found != overlay.animated->end()) {
                animated = &found->second;
            }
        }
        bool const focused = node.id == overlay.focused;
        // The marker is written once, even for a node that is both animated and focused.
        if (animated != nullptr || focused) {
            append_declaration(buffer, prefers_dark, "-bn-anim", "1");
        }
        if (animated != nullptr) {
            for (auto const& [name, value] : *animated) {
                if (css::is_valid_property_name(name)) {
                    append_declaration(buffer, prefers_dark, name, value);
                }
            }
        }
        if (focused) {
            append_declaration(buffer, prefers_dark, "color", "transparent");
        }
    }
    // Escaping runs once over the joined text, so names, values and separators are all treated
    // alike.
    escape_attribute_value(buffer, out);
}

// Replaces each query on the system scheme by a width condition that is fixed to hold or fail.
// With dark false, "(prefers-color-scheme: dark)" becomes "(min-width:999999px)", and the
// surrounding text is copied unchanged.
std::string rewrite_color_scheme_queries(std::string_view text, bool dark)
{
    constexpr std::string_view feature = "prefers-color-scheme";
    std::string out;
    // Start of the text not yet copied to out; j is the scan position and runs ahead of it.
    size_t c = 0;
    size_t j = 0;
    // A rest shorter than the feature name can't match; the last append copies it.
    while (text.size() - j >= feature.size()) {
        // Jumps over stretches such as quoted strings, so the feature name inside quotes stays as
        // it is.
        size_t const skipped = css::css_skip_opaque(text, j);
        if (skipped != j) {
            j = skipped;
            continue;
        }
        // Both neighbours must lie outside an identifier, or the end of "x-prefers-color-scheme"
        // would match.
        bool const boundary_before = j == 0 || !is_identifier_byte(static_cast<unsigned char>(text[j - 1]));
        size_t const after = j + feature.size();
        bool const boundary_after
            = after >= text.size() || !is_identifier_byte(static_cast<unsigned char>(text[after]));
        if (!boundary_before || !boundary_after || !css::ascii_equal_folded(text.substr(j, feature.size()), feature)) {
            ++j;
            continue;
        }
        out.append(text.substr(c, j - c));
        size_t i = after;
        while (i < text.size() && (text[i] == '\t' || text[i] == '\n' || text[i] == ' ' || text[i] == ':')) {
            ++i;
        }
        size_t const value_start = i;
        while (i < text.size() && ((text[i] >= 'a' && text[i] <= 'z') || (text[i] >= 'A' && text[i] <= 'Z'))) {
            ++i;
        }
        std::string const value = css::ascii_lowercase_copy(text.substr(value_start, i - value_start));
        bool always = false;
        // The bare feature, as in "(prefers-color-scheme)", holds under either scheme.
        if (value.empty()) {
            always = true;
        } else if (value == "dark") {
            always = dark;
        } else {
            always = !dark;
        }
        out.append(always ? "min-width:0px" : "min-width:999999px");
        c = i;
        j = i;
    }
    out.append(text.substr(c));
    return out;
}

}
