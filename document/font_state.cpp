/*
 * Keeps measured text widths per platform font, limited by a count of texts for each font and a
 * byte total shared by the fonts. A width is taken from the cache or, on a miss, asked of the
 * client. Both ways of filling the cache, the single request in `cached_text_width` and a
 * `MeasureBatch`, store through `cache_text_width`, so the limits are kept in one place. A batch
 * gathers texts with `add`, and `send` then measures them together, so that later lookups hit.
 */
#include "document/font_state.h"

#include <bit>
#include <cmath>
#include <functional>

#include "document/text_pieces.h"
#include "widget-sandbox/remote/remote_client.h"

namespace document {

// Goes on to the next field only while the earlier ones are equal, so two keys are equivalent just
// when all five fields match.
bool FontKey::operator<(FontKey const& other) const
{
    if (int order = family.compare(other.family); order != 0) {
        return order < 0;
    }
    if (size != other.size) {
        return size < other.size;
    }
    if (weight != other.weight) {
        return weight < other.weight;
    }
    if (italic != other.italic) {
        // The flags differ here, so this key comes first exactly when it is the upright one.
        return !italic;
    }
    return features < other.features;
}

namespace {

void empty_width_cache(FontState& fonts, PlatformFont& font)
{
    // The font's bytes leave the shared total before its own count is zeroed; in the other order
    // the total would go on counting texts that are gone.
    font.width_cache.clear();
    fonts.cached_text_bytes -= font.cached_bytes;
    font.cached_bytes = 0;
}

}

void cache_text_width(FontState& fonts, std::uint64_t platform_key, std::string_view text, std::uint32_t width_bits)
{
    std::uint64_t const n = text.size();
    if (n > max_cached_text) {
        return;
    }
    auto found = fonts.platform_fonts.find(platform_key);
    if (found == fonts.platform_fonts.end()) {
        return;
    }
    PlatformFont& font = found->second;
    if (font.width_cache.size() > max_cached_texts_per_font - 1) {
        empty_width_cache(fonts, font);
        // The total also counts other fonts, so emptying this one may not free enough room; the
        // width then stays unstored.
        if (fonts.cached_text_bytes + n > max_cached_text_bytes) {
            return;
        }
    } else if (fonts.cached_text_bytes + n > max_cached_text_bytes) {
        // With 1048500 bytes held, a text of 100 would make 1048600, over 1048576, so this font
        // gives up its texts while other fonts keep theirs.
        empty_width_cache(fonts, font);
        if (fonts.cached_text_bytes + n > max_cached_text_bytes) {
            return;
        }
    }
    // An existing entry keeps its old width, and returning here keeps its bytes from being counted
    // twice.
    if (!font.width_cache.emplace(std::string(text), width_bits).second) {
        return;
    }
    font.cached_bytes += n;
    fonts.cached_text_bytes += n;
}

bool font_has_cached_text(FontState const& fonts, std::uint64_t platform_key, std::string_view text)
{
    auto found = fonts.platform_fonts.find(platform_key);
    return found != fonts.platform_fonts.end() && found->second.width_cache.contains(std::string(text));
}

float cached_text_width(
    FontState& fonts, widget_sandbox::remote::RemoteClient& client, FontRecord const& record, std::string_view text)
{
    // Stays 0 for an unknown platform key, though the spacing below is still added.
    float width = 0;
    auto found = fonts.platform_fonts.find(record.platform_key);
    if (found != fonts.platform_fonts.end()) {
        auto cached = found->second.width_cache.find(std::string(text));
        if (cached != found->second.width_cache.end()) {
            width = std::bit_cast<float>(cached->second);
        } else {
            width = client.measure_text(found->second.platform_id, text);
            // The width is stored without spacing, so records that share a platform font but
            // differ in spacing can share the entry.
            cache_text_width(fonts, record.platform_key, text, std::bit_cast<std::uint32_t>(width));
        }
    }
    // NOTE: a NaN spacing counts as set, as the comparison with 0 says.
    if (!(record.letter_spacing == 0)) {
        width += record.letter_spacing * static_cast<float>(split_clusters(text).size());
    }
    if (!(record.word_spacing == 0)) {
        width += record.word_spacing * static_cast<float>(count_spaces(text));
    }
    return width;
}

std::size_t MeasureBatch::PairHash::operator()(std::pair<std::uint64_t, std::string> const& pair) const
{
    return std::hash<std::string>()(pair.second) ^ (std::hash<std::uint64_t>()(pair.first) * 0x9E3779B97F4A7C15ull);
}

void MeasureBatch::add(FontState const& fonts, bool font_known, std::uint64_t platform_key, std::string_view text)
{
    // Without a NUL, `find` gives `npos` and the whole text stays.
    text = text.substr(0, text.find('\0'));
    std::uint64_t const n = text.size();
    if (!font_known || n > max_cached_text) {
        return;
    }
    if (font_has_cached_text(fonts, platform_key, text)) {
        return;
    }
    auto pair = std::make_pair(platform_key, std::string(text));
    if (m_added.contains(pair)) {
        return;
    }
    auto font = fonts.platform_fonts.find(platform_key);
    auto budget = m_budgets.find(platform_key);
    if (budget == m_budgets.end()) {
        std::uint64_t held = font == fonts.platform_fonts.end() ? 0 : font->second.width_cache.size();
        // A full cache gets a budget of 0, which also keeps the unsigned subtraction from
        // wrapping. With 4090 texts held, the batch takes 6 more for this font.
        budget
            = m_budgets.emplace(platform_key, held >= max_cached_texts_per_font ? 0 : max_cached_texts_per_font - held)
                  .first;
    }
    if (budget->second == 0 || m_batch_bytes + n > max_cached_text_bytes) {
        return;
    }
    --budget->second;
    m_batch_bytes += n;
    // Inserted as a copy, because the next statement moves the string out of `pair`.
    m_added.insert(pair);
    m_items.push_back(
        { std::move(pair.second), font == fonts.platform_fonts.end() ? 0 : font->second.platform_id, platform_key });
}

void MeasureBatch::send(FontState& fonts, widget_sandbox::remote::RemoteClient& client)
{
    if (m_items.empty()) {
        return;
    }
    std::vector<widget_sandbox::remote::TextToMeasure> texts;
    texts.reserve(m_items.size());
    for (Item const& item : m_items) {
        texts.push_back({ item.platform_id, item.text });
    }
    std::vector<float> widths = client.measure_texts(texts);
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        // Items without an answer are stored as 0, so they count as cached and are not asked for
        // again.
        float width = i < widths.size() ? widths[i] : 0;
        cache_text_width(fonts, m_items[i].key, m_items[i].text, std::bit_cast<std::uint32_t>(width));
    }
    // Budgets were worked out from the cache sizes before this exchange, so the next batch has to
    // compute them anew.
    m_items.clear();
    m_added.clear();
    m_budgets.clear();
    m_batch_bytes = 0;
}

}
