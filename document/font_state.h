#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "brindle/web_color/web_color.h"

namespace widget_sandbox::remote {
class RemoteClient;
}

namespace document {

// A width cache and a batch take texts of at most this many bytes.
constexpr std::size_t max_cached_text = 256;
// Texts per font in its width cache, and per font in one batch.
constexpr std::size_t max_cached_texts_per_font = 4096;
// Text bytes in all width caches together, and in one batch.
constexpr std::uint64_t max_cached_text_bytes = 1048576;
// A miss past this many registered platform fonts evicts down to `fonts_kept_after_eviction`.
constexpr std::size_t max_registered_fonts = 256;
constexpr std::size_t fonts_kept_after_eviction = 127;

// The messenger's metrics of a face: ascent, descent, line height, x-height, the width of
// "0", and two values kept unread.
struct FaceMetrics {
    float ascent { 0 };
    float descent { 0 };
    float line_height { 0 };
    float x_height { 0 };
    float ch_width { 0 };
    float sixth { 0 };
    std::int32_t seventh { 0 };
};

// What equal font descriptions share; ordered by family (bytes), size, weight, italic,
// features (bytes). Sizes are always finite here, so the order is strict.
struct FontKey {
    std::string family;
    float size { 0 };
    std::int32_t weight { 400 };
    bool italic { false };
    std::string features;

    bool operator<(FontKey const& other) const;
};

// One font created on the messenger.
struct PlatformFont {
    // Text -> the bits of its 32-bit float width.
    std::unordered_map<std::string, std::uint32_t> width_cache;
    std::uint64_t use_stamp { 0 };
    std::uint64_t cached_bytes { 0 };
    // 0 when the messenger refused the font.
    std::uint32_t platform_id { 0 };
    FaceMetrics metrics;
    std::int32_t references { 0 };
};

// What a font handle stands for.
struct FontRecord {
    std::uint64_t platform_key { 0 };
    std::uint32_t platform_id { 0 };
    FaceMetrics metrics;
    float size { 0 };
    std::uint32_t decoration_lines { 0 };
    float letter_spacing { 0 };
    float word_spacing { 0 };
    brindle::web_color::ColorValue decoration_color;
};

// The container's fonts and width caches; one borrow flag guards the whole record.
struct FontState {
    std::unordered_map<std::uint64_t, PlatformFont> platform_fonts;
    std::unordered_map<std::uint64_t, FontRecord> font_handles;
    // Bytes of the texts of all width caches; never above `max_cached_text_bytes`.
    std::uint64_t cached_text_bytes { 0 };
    std::map<FontKey, std::uint64_t> font_registry;
    std::uint64_t last_platform_key { 0 };
    std::uint64_t font_use_clock { 0 };
    std::uint64_t last_font_handle { 0 };
};

// Stores a measured width under the font's cache limits (texts over 256 bytes are never
// stored; a font past 4095 texts, or a store past 1 MiB in all, empties that font's cache
// first).
void cache_text_width(FontState& fonts, std::uint64_t platform_key, std::string_view text, std::uint32_t width_bits);

// Whether the font's cache holds the text; false for an unknown key.
bool font_has_cached_text(FontState const& fonts, std::uint64_t platform_key, std::string_view text);

// The width of a text in the record's font: cached, else asked of the messenger (and the
// answer cached, a failed 0 too), plus letter spacing per cluster and word spacing per space.
float cached_text_width(
    FontState& fonts, widget_sandbox::remote::RemoteClient& client, FontRecord const& record, std::string_view text);

// Collects texts to measure in one exchange, within the cache limits.
class MeasureBatch {
public:
    // Adds the text (cut at its first NUL) unless the font is unknown, the text is too long,
    // already cached or added, the font's budget or the batch's bytes are used up.
    void add(FontState const& fonts, bool font_known, std::uint64_t platform_key, std::string_view text);
    // Sends what was added as batched width requests and caches every answer (0 for the
    // items a failed batch left unanswered).
    void send(FontState& fonts, widget_sandbox::remote::RemoteClient& client);

    std::size_t size() const { return m_items.size(); }

private:
    struct Item {
        std::string text;
        std::uint32_t platform_id { 0 };
        std::uint64_t key { 0 };
    };
    struct PairHash {
        std::size_t operator()(std::pair<std::uint64_t, std::string> const& pair) const;
    };
    std::vector<Item> m_items;
    std::unordered_set<std::pair<std::uint64_t, std::string>, PairHash> m_added;
    std::unordered_map<std::uint64_t, std::uint64_t> m_budgets;
    std::uint64_t m_batch_bytes { 0 };
};

}
