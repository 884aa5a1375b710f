#include "brindle/document/font_cache.h"

#include <bit>
#include <charconv>
#include <cmath>

#include "base/check.h"
#include "brindle/document/document_container.h"

namespace brindle::document {

namespace {

constexpr char const* unit_names[] = { "none", "%", "in", "cm", "mm", "em", "ex", "pt", "pc", "px", "vw", "vh", "vmin",
    "vmax", "rem", "ch", "-bn-calc" };

void append_hex_byte(std::string& text, std::uint8_t byte)
{
    constexpr char digits[] = "0123456789ABCDEF";
    text += digits[byte >> 4];
    text += digits[byte & 15];
}

// Red, green and blue, then alpha only when it is not 0.
void append_color(std::string& text, web_color::ColorValue const& color)
{
    append_hex_byte(text, color.color.red);
    append_hex_byte(text, color.color.green);
    append_hex_byte(text, color.color.blue);
    if (color.color.alpha != 0) {
        append_hex_byte(text, color.color.alpha);
    }
}

void append_int(std::string& text, std::int64_t value) { text += std::to_string(value); }

}

std::string font_number_text(float value)
{
    if (std::isnan(value)) {
        // The NaN of an invalid operation: sign set, quiet bit, no payload.
        if (std::bit_cast<std::uint32_t>(value) == 0xFFC00000u) {
            return "-nan(ind)";
        }
        return std::signbit(value) ? "-nan" : "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    char buffer[64];
    auto result
        = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value), std::chars_format::fixed, 6);
    BASE_CHECK(result.ec == std::errc());
    return std::string(buffer, result.ptr);
}

std::string font_key_text(FontKey const& key)
{
    std::string text = key.family;
    text += ":sz=";
    text += font_number_text(key.size);
    text += ":st=";
    append_int(text, key.style);
    text += ":w=";
    append_int(text, key.weight);
    text += ":dl=";
    append_int(text, key.decoration_line);
    text += ":dt=";
    auto const& thickness = key.decoration_thickness;
    if (thickness.predefined) {
        text += "def(";
        append_int(text, css_length::CssLength::keyword_index(thickness));
        text += ")";
    } else {
        text += font_number_text(thickness.value);
        text += "{";
        text += thickness.unit < std::size(unit_names) ? unit_names[thickness.unit] : "";
        text += "}";
    }
    text += ":ds=";
    append_int(text, key.decoration_style);
    text += ":dc=";
    append_color(text, key.decoration_color);
    text += ":ephs=";
    text += key.emphasis_style;
    text += ":ephc=";
    append_color(text, key.emphasis_color);
    text += ":ephp=";
    append_int(text, key.emphasis_position);
    // A NaN counts as not 0.
    if (key.letter_spacing != 0) {
        text += ":ls=";
        text += font_number_text(key.letter_spacing);
    }
    if (key.word_spacing != 0) {
        text += ":wsp=";
        text += font_number_text(key.word_spacing);
    }
    if (!key.features.empty()) {
        text += ":ff=";
        text += key.features;
    }
    if (key.font_smoothing != 0) {
        text += ":fs=";
        append_int(text, key.font_smoothing);
    }
    if (key.shadow_color.color.alpha != 0) {
        text += ":ts=";
        text += font_number_text(key.shadow_x);
        text += ",";
        text += font_number_text(key.shadow_y);
        text += ",";
        text += font_number_text(key.shadow_blur);
        text += ",";
        append_hex_byte(text, key.shadow_color.color.red);
        append_hex_byte(text, key.shadow_color.color.green);
        append_hex_byte(text, key.shadow_color.color.blue);
        append_hex_byte(text, key.shadow_color.color.alpha);
    }
    for (auto const& shadow : key.extra_shadows) {
        text += ";";
        text += font_number_text(shadow.x);
        text += ",";
        text += font_number_text(shadow.y);
        text += ",";
        text += font_number_text(shadow.blur);
        text += ",";
        append_color(text, shadow.color);
    }
    return text;
}

FontEntry FontCache::get_font(DocumentContainer& container, FontKey const& key)
{
    if (std::fabs(key.size) < 0.0001f) {
        return {};
    }
    BASE_CHECK(m_writing == 0);
    auto text = font_key_text(key);
    if (auto found = m_entries.find(text); found != m_entries.end()) {
        return found->second;
    }
    FontEntry entry = container.create_font(key);
    // The container may have asked for fonts meanwhile: only now is the map written.
    m_writing = 1;
    auto [position, inserted] = m_entries.try_emplace(std::move(text), entry);
    std::uint64_t replaced = 0;
    if (!inserted) {
        replaced = position->second.handle;
        position->second = entry;
    }
    m_writing = 0;
    // The container's font is no longer held by anything.
    if (replaced != 0 && replaced != entry.handle) {
        container.release_font(replaced);
    }
    return entry;
}

}
