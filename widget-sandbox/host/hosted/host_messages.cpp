/*
 * Builds the JSON texts of host messages, each an object with a "type" member, and holds the theme
 * filter and a base64 decoder. Messages made of single values go through `JsonValue`, which takes
 * care of the escaping. The ops, query and anim messages instead splice in text that must already
 * be JSON. Nothing here keeps state between calls.
 */
#include "widget-sandbox/host/hosted/host_messages.h"

#include <array>
#include <cmath>

#include "widget-sandbox/json/json_value.h"
#include "widget-sandbox/json/json_writer.h"

namespace widget_sandbox::host::hosted {

namespace {

// Serves both as the list of accepted keys and as the order in which they are written. The size is
// part of the type, so a new key needs a larger number, and a removed one a smaller number, or an
// empty key is left at the end.
constexpr std::array<std::string_view, 15> theme_param_keys
    = { "bg_color", "text_color", "hint_color", "link_color", "button_color", "button_text_color", "secondary_bg_color",
          "accent_text_color", "subtitle_text_color", "destructive_text_color", "section_bg_color",
          "section_header_text_color", "section_separator_color", "header_bg_color", "bottom_bar_bg_color" };

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Accepts "#1a2B3c", but not the short form "#fff", a form with alpha such as "#11223344" or a
// colour name.
bool is_hex_colour(std::string_view value)
{
    if (value.size() != 7 || value[0] != '#') {
        return false;
    }
    for (char c : value.substr(1)) {
        if (!is_hex_digit(c)) {
            return false;
        }
    }
    return true;
}

// An unset value leaves the member out instead of writing null. A value that is set but empty is
// still written.
void set_text_if(json::JsonValue& object, std::string_view key, std::optional<std::string> const& value)
{
    if (value) {
        object.set_str(key, *value);
    }
}

void set_number_if(json::JsonValue& object, std::string_view key, std::optional<double> value)
{
    // JSON has no form for NaN or infinity, so such a number is left out as if unset.
    if (value && std::isfinite(*value)) {
        object.set_f64(key, *value);
    }
}

}

// The comparison is exact, so "Dark" and the empty text both give "light".
std::string normalized_scheme(std::string_view color_scheme) { return color_scheme == "dark" ? "dark" : "light"; }

// An unknown key or a malformed colour drops just that entry, and the others are kept.
TextMap sanitize_theme_params(TextMap const& params)
{
    TextMap kept;
    for (auto key : theme_param_keys) {
        auto it = params.find(std::string(key));
        if (it != params.end() && is_hex_colour(it->second)) {
            kept.emplace(key, it->second);
        }
    }
    return kept;
}

// Changes the scheme and the params only; the button and text fields pass through as given.
Theme normalize_theme(Theme theme)
{
    theme.color_scheme = normalized_scheme(theme.color_scheme);
    theme.params = sanitize_theme_params(theme.params);
    return theme;
}

// The scheme written is the argument, not `theme.color_scheme`. The params are filtered again
// here, so a theme that skipped `normalize_theme` gives the same params. "button" and "text" are
// written even when they have no members.
std::string theme_message(std::string_view scheme, Theme const& theme)
{
    auto params = json::JsonValue::object();
    // The fixed key order, not the map's.
    for (auto key : theme_param_keys) {
        auto it = theme.params.find(std::string(key));
        if (it != theme.params.end() && is_hex_colour(it->second)) {
            params.set_str(key, it->second);
        }
    }
    auto button = json::JsonValue::object();
    set_text_if(button, "bg", theme.button_bg);
    set_text_if(button, "text", theme.button_text);
    set_text_if(button, "radius", theme.button_radius);
    set_text_if(button, "font", theme.button_font);
    set_text_if(button, "padding", theme.button_padding);
    set_text_if(button, "height", theme.button_height);
    set_number_if(button, "pressedOpacity", theme.button_pressed_opacity);
    set_number_if(button, "disabledOpacity", theme.button_disabled_opacity);
    auto text = json::JsonValue::object();
    set_number_if(text, "fontSize", theme.text_font_size);
    set_number_if(text, "lineHeight", theme.text_line_height);
    set_text_if(text, "padding", theme.text_padding);

    auto inner = json::JsonValue::object();
    inner.set_str("colorScheme", scheme);
    inner.set("params", std::move(params));
    inner.set("button", std::move(button));
    inner.set("text", std::move(text));
    auto message = json::JsonValue::object();
    message.set_str("type", "theme");
    message.set("theme", std::move(inner));
    return json::json_to_string(message);
}

std::string safe_area_message(SafeArea const& area)
{
    auto inset = json::JsonValue::object();
    inset.set_f64("top", area.top);
    inset.set_f64("right", area.right);
    inset.set_f64("bottom", area.bottom);
    inset.set_f64("left", area.left);
    inset.set_f64("cornerLeft", area.corner_left);
    inset.set_f64("cornerRight", area.corner_right);
    auto message = json::JsonValue::object();
    message.set_str("type", "safeArea");
    message.set("inset", std::move(inset));
    return json::json_to_string(message);
}

// Anything but the exact text "compat" falls back to the strict policy.
std::string policy_message(std::string_view policy)
{
    return policy == "compat" ? "{\"type\":\"policy\",\"policy\":\"compat\"}"
                              : "{\"type\":\"policy\",\"policy\":\"strict\"}";
}

// `list` goes in unescaped, so it must be one complete JSON value: "[1]" gives
// {"type":"ops","ops":[1]}.
std::string ops_message(std::string_view list)
{
    std::string text = "{\"type\":\"ops\",\"ops\":";
    text.append(list);
    text.push_back('}');
    return text;
}

// `query` is spliced in as JSON too: 7 and "[1]" give {"type":"query","qid":7,"query":[1]}.
std::string query_message(int32_t number, std::string_view query)
{
    std::string text = "{\"type\":\"query\",\"qid\":";
    text.append(std::to_string(number));
    text.append(",\"query\":");
    text.append(query);
    text.push_back('}');
    return text;
}

std::string anim_message(double now_ms, std::string_view list)
{
    std::string text = "{\"type\":\"anim\",\"now\":";
    // NOTE: A steady clock reading is always finite.
    text.append(std::isfinite(now_ms) ? json::json_number_to_g17_text(now_ms) : "0");
    text.append(",\"anims\":");
    text.append(list);
    text.push_back('}');
    return text;
}

// Built through `JsonValue` because the reason is free text, in which quotes or line breaks need
// escaping.
std::string frozen_message(std::string_view stop_text)
{
    auto message = json::JsonValue::object();
    message.set_str("type", "frozen");
    message.set_str("reason", stop_text);
    message.set_bool("fatal", true);
    return json::json_to_string(message);
}

// Each character adds six bits, and a byte is taken off the top once eight are there. "TWFu" has
// the values 19, 22, 5 and 46: after the second, 19 * 64 + 22 = 1238 shifted right by 4 gives 77,
// "M", and the rest yields "a" and "n".
std::optional<std::string> decode_base64(std::string_view text)
{
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        uint32_t value = 0;
        if (c >= 'A' && c <= 'Z') {
            value = static_cast<uint32_t>(c - 'A');
        } else if (c >= 'a' && c <= 'z') {
            value = static_cast<uint32_t>(c - 'a' + 26);
        } else if (c >= '0' && c <= '9') {
            value = static_cast<uint32_t>(c - '0' + 52);
        } else if (c == '+') {
            value = 62;
        } else if (c == '/') {
            value = 63;
        } else if (c == '\n' || c == '\r' || c == '=') {
            // Skipped wherever they stand, so padding is optional and its position is not checked.
            // Any other character, a space included, fails the whole text.
            continue;
        } else {
            return std::nullopt;
        }
        bits = (bits << 6) | value;
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
        // Keeps only the bits not yet written out, at most six, so the shift above cannot
        // overflow.
        bits &= (1u << count) - 1;
    }
    // Left-over bits are dropped: "TQ==" gives "M" and discards four bits, and a lone "T" gives an
    // empty text, not a failure.
    return out;
}

}
