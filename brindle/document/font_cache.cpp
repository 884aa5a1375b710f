/*
 * Turns a font description into a container font, asking the container only when no stored entry
 * matches. A request first meets a short list of recent keys, compared member by member, and only
 * on a miss is the key written out as text and looked up in the map. A font missing from both is
 * created by the container, which may call back into the cache while doing so. The map is
 * therefore written only after the container returns, and a handle displaced by that nesting is
 * released.
 */
#include "brindle/document/font_cache.h"

#include <bit>
#include <charconv>
#include <cmath>

#include "base/check.h"
#include "brindle/document/document_container.h"

namespace brindle::document {

namespace {

// Indexed by the unit number of a length, so the order must match that numbering.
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

// Comparing bits lets a NaN match itself, so such a key can still hit the recent list, and keeps 0
// and -0 apart, as their texts are.
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// Every member `font_key_text` writes, and the colours' kinds, equal.
bool same_key(FontKey const& a, FontKey const& b)
{
    // A false result is harmless: the caller then goes by the key's text, under which two keys
    // that differ here may still share one entry.
    if (!same_bits(a.size, b.size) || a.style != b.style || a.weight != b.weight
        || a.decoration_line != b.decoration_line || a.decoration_style != b.decoration_style
        || a.emphasis_position != b.emphasis_position || !same_bits(a.letter_spacing, b.letter_spacing)
        || !same_bits(a.word_spacing, b.word_spacing) || a.font_smoothing != b.font_smoothing
        || !same_bits(a.shadow_x, b.shadow_x) || !same_bits(a.shadow_y, b.shadow_y)
        || !same_bits(a.shadow_blur, b.shadow_blur) || !(a.decoration_color == b.decoration_color)
        || !(a.emphasis_color == b.emphasis_color) || !(a.shadow_color == b.shadow_color)) {
        return false;
    }
    auto const& at = a.decoration_thickness;
    auto const& bt = b.decoration_thickness;
    if (at.predefined != bt.predefined || at.unit != bt.unit || !same_bits(at.value, bt.value) || at.calc != bt.calc) {
        return false;
    }
    if (a.extra_shadows.size() != b.extra_shadows.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.extra_shadows.size(); ++i) {
        KeyShadow const& x = a.extra_shadows[i];
        KeyShadow const& y = b.extra_shadows[i];
        if (!same_bits(x.x, y.x) || !same_bits(x.y, y.y) || !same_bits(x.blur, y.blur) || !(x.color == y.color)) {
            return false;
        }
    }
    return a.family == b.family && a.emphasis_style == b.emphasis_style && a.features == b.features;
}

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
    // Room enough for any float: the largest has 39 digits before the point, then come the point,
    // six decimals and perhaps a sign.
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
        // A thickness of 1.5 with unit 9 is written "1.500000{px}"; a unit past the table leaves
        // the braces empty.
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
    // With alpha 0 the offsets and blur are left out, so keys differing only in those get the same
    // text.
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
    // A size of about zero gets an empty entry without reaching the container. A NaN size fails
    // this test and goes on.
    if (std::fabs(key.size) < 0.0001f) {
        return {};
    }
    BASE_CHECK(m_writing == 0);
    for (Recent const& recent : m_recent) {
        if (same_key(recent.key, key)) {
            return recent.entry;
        }
    }
    auto text = font_key_text(key);
    if (auto found = m_entries.find(text); found != m_entries.end()) {
        remember(key, found->second);
        return found->second;
    }
    // No iterator or reference into the map or the recent list is held across this call, since a
    // nested request may change both.
    FontEntry entry = container.create_font(key);
    // The container may have asked for fonts meanwhile: only now is the map written.
    m_recent.clear();
    // A nested request may have left this key's earlier entry in the list, and its handle may be
    // released below. The list refills from the front, so the next slot to overwrite returns to 0.
    m_recent_next = 0;
    m_writing = 1;
    // Insertion fails when a nested request has already stored the same text; the newer font then
    // takes its place.
    auto [position, inserted] = m_entries.try_emplace(std::move(text), entry);
    std::uint64_t replaced = 0;
    if (!inserted) {
        replaced = position->second.handle;
        position->second = entry;
    }
    m_writing = 0;
    // The container's font is no longer held by anything.
    if (replaced != 0 && replaced != entry.handle) {
        // If the nested request stored handle 7 and this one got 9, 7 is released; if both got 7,
        // it stays, being still in use.
        container.release_font(replaced);
    }
    // A new font is not put in the recent list here; its next request finds it in the map and
    // remembers it.
    return entry;
}

void FontCache::remember(FontKey const& key, FontEntry const& entry)
{
    if (m_recent.size() < recent_limit) {
        m_recent.push_back({ key, entry });
        return;
    }
    // Once full, the list is a ring: slot 0, the oldest, is overwritten first, and after the last
    // slot the index wraps to 0.
    m_recent[m_recent_next] = { key, entry };
    m_recent_next = (m_recent_next + 1) % recent_limit;
}

}
