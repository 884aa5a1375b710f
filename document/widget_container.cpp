/*
 * Serves the layout engine with fonts, text widths, line breaks and a display list, asking the
 * remote client for what it does not have cached. Callers get a font handle from `create_font`,
 * measure or break text with it, and release it; several handles can share one platform font. Line
 * searches go through `break_over`, which measures clusters that `prefetch_pending` tries to fetch
 * in one batch beforehand. Shared state is guarded by borrow flags, and where fonts and client are
 * both needed, the fonts borrow is taken first.
 */
#include "document/widget_container.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "brindle/element/computed_values.h"
#include "css/value_text.h"
#include "document/default_container.h"
#include "document/text_pieces.h"
#include "widget-sandbox/remote/remote_client.h"

namespace document {

using brindle::background::BackgroundLayerGeometry;
using brindle::background::DrawingContext;
using brindle::background::PaintRect;
using brindle::background::PixelRadii;

namespace {

std::string decimal(std::int64_t value) { return std::to_string(value); }

}

std::uint32_t packed_color(brindle::web_color::WebColor color)
{
    // Red lands in the lowest byte and alpha in the highest: red 0x11, green 0x22, blue 0x33 and
    // alpha 0xFF pack to 0xFF332211. Widening comes before the shift so that alpha does not reach
    // a sign bit.
    return std::uint32_t(color.red) | (std::uint32_t(color.green) << 8) | (std::uint32_t(color.blue) << 16)
        | (std::uint32_t(color.alpha) << 24);
}

bool widget_declaration_allowed(std::string_view lowered_name, std::string_view lowered_value, bool accept_all)
{
    if (accept_all) {
        return true;
    }
    if (lowered_name == "display") {
        // The comparison is against the whole value, so both arguments must already be lowercase.
        // Properties other than these two pass unchanged.
        return lowered_value != "list-item" && lowered_value != "inline-text";
    }
    if (lowered_name == "position") {
        return lowered_value != "sticky";
    }
    return true;
}

void transform_text(std::string& text, std::int32_t mode)
{
    // Works in place on ASCII letters alone. The bytes of multi-byte UTF-8 characters lie outside
    // these ranges and are left as they are.
    for (std::size_t i = 0; i < text.size(); ++i) {
        char& c = text[i];
        switch (mode) {
        case 1:
            // Just the start of the text or a space begins a word, so "ab cd-ef" becomes "Ab
            // Cd-ef".
            if (c >= 'a' && c <= 'z' && (i == 0 || text[i - 1] == ' ')) {
                c = static_cast<char>(c - 'a' + 'A');
            }
            break;
        case 2:
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
            break;
        case 3:
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
            break;
        default:
            return;
        }
    }
}

std::string image_refused_text(std::string_view source)
{
    // At most 80 bytes of the source are quoted, which bounds the message for very long sources.
    return "image refused: " + std::string(source.substr(0, 80));
}

std::string list_marker_label(std::int32_t style, std::int32_t ordinal)
{
    namespace e = brindle::element;
    std::int64_t const n = ordinal;
    switch (style) {
    case e::list_decimal_leading_zero:
        // The zero is added to one-digit values alone: 7 gives "07", 10 gives "10" and -3 gives
        // "-3".
        return n >= 0 && n <= 9 ? "0" + decimal(n) : decimal(n);
    case e::list_lower_alpha:
    case e::list_lower_latin:
    case e::list_upper_alpha:
    case e::list_upper_latin: {
        if (n < 1) {
            return decimal(n);
        }
        char const base = style == e::list_lower_alpha || style == e::list_lower_latin ? 'a' : 'A';
        std::string letters;
        // Letters count without a zero digit, hence the `left - 1` in both places. For 28, 27 % 26
        // = 1 gives "b" and 27 / 26 = 1 remains, which gives "a" in front: "ab". 26 gives "z" and
        // stops.
        for (std::int64_t left = n; left > 0; left = (left - 1) / 26) {
            letters.insert(letters.begin(), static_cast<char>(base + (left - 1) % 26));
        }
        return letters;
    }
    case e::list_lower_roman:
    case e::list_upper_roman: {
        // The numerals below reach 3999; values outside 1 to 3999 are written as decimals.
        if (n < 1 || n > 3999) {
            return decimal(n);
        }
        static constexpr std::pair<int, char const*> numerals[]
            = { { 1000, "M" }, { 900, "CM" }, { 500, "D" }, { 400, "CD" }, { 100, "C" }, { 90, "XC" }, { 50, "L" },
                  { 40, "XL" }, { 10, "X" }, { 9, "IX" }, { 5, "V" }, { 4, "IV" }, { 1, "I" } };
        std::string out;
        std::int64_t left = n;
        // The table descends and includes the subtractive pairs, so taking the largest value that
        // fits is enough. 1994 becomes M, CM, XC, IV. Moving a pair such as 900 after 500 would
        // break this.
        for (auto const& [value, text] : numerals) {
            while (left >= value) {
                out += text;
                left -= value;
            }
        }
        if (style == e::list_lower_roman) {
            for (char& c : out) {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return out;
    }
    default:
        return decimal(n);
    }
}

bool path_contains_point(PathRecord const& path, float x, float y, bool even_odd)
{
    // Winding number over the flattened outline; every subpath is closed implicitly.
    int winding = 0;
    float start_x = 0, start_y = 0, cur_x = 0, cur_y = 0;
    bool open = false;
    auto edge = [&](float x0, float y0, float x1, float y1) {
        // The half-open test counts a vertex shared by two edges once and skips horizontal edges,
        // so the division below never has a zero divisor. Crossings to the right of the point add
        // 1 when y grows along the edge and subtract 1 when it falls. For a 10 by 10 square and
        // the point (5, 5), just the side at x = 10 counts.
        if ((y0 <= y) != (y1 <= y)) {
            float const t = (y - y0) / (y1 - y0);
            if (x0 + t * (x1 - x0) > x) {
                winding += y1 > y0 ? 1 : -1;
            }
        }
    };
    std::size_t p = 0;
    auto const& pts = path.points;
    for (std::uint8_t verb : path.verbs) {
        switch (verb) {
        case path_move_to:
            if (p + 2 > pts.size()) {
                return false;
            }
            // Starting a new subpath first closes the one before it, because an unclosed gap would
            // let the winding number depend on where the outline stops.
            if (open) {
                edge(cur_x, cur_y, start_x, start_y);
            }
            start_x = cur_x = pts[p];
            start_y = cur_y = pts[p + 1];
            p += 2;
            open = true;
            break;
        case path_line_to:
            if (p + 2 > pts.size()) {
                return false;
            }
            edge(cur_x, cur_y, pts[p], pts[p + 1]);
            cur_x = pts[p];
            cur_y = pts[p + 1];
            p += 2;
            break;
        case path_cubic_to: {
            if (p + 6 > pts.size()) {
                return false;
            }
            // The curve is flattened into 16 chords. `px` and `py` walk along it while `cur_x` and
            // `cur_y` must keep the curve's start until the loop ends, since each sample is
            // computed from it.
            float px = cur_x, py = cur_y;
            for (int i = 1; i <= 16; ++i) {
                float const t = static_cast<float>(i) / 16, u = 1 - t;
                float const nx
                    = u * u * u * cur_x + 3 * u * u * t * pts[p] + 3 * u * t * t * pts[p + 2] + t * t * t * pts[p + 4];
                float const ny = u * u * u * cur_y + 3 * u * u * t * pts[p + 1] + 3 * u * t * t * pts[p + 3]
                    + t * t * t * pts[p + 5];
                edge(px, py, nx, ny);
                px = nx;
                py = ny;
            }
            cur_x = pts[p + 4];
            cur_y = pts[p + 5];
            p += 6;
            break;
        }
        case path_close:
            // `open` stays set, and the later implicit close then runs from the start to itself,
            // an edge that crosses nothing.
            edge(cur_x, cur_y, start_x, start_y);
            cur_x = start_x;
            cur_y = start_y;
            break;
        default:
            break;
        }
    }
    if (open) {
        edge(cur_x, cur_y, start_x, start_y);
    }
    // The remainder is compared with zero, not with 1, because a negative odd winding number
    // leaves -1.
    return even_odd ? (winding % 2) != 0 : winding != 0;
}

WidgetContainer::WidgetContainer(std::shared_ptr<widget_sandbox::remote::RemoteClient> client)
    : m_client(std::move(client))
{
}

WidgetContainer::~WidgetContainer()
{
    // The messenger's fonts go with the engine, in registry order; the releases do not wait.
    for (auto const& [key, platform_key] : m_fonts.font_registry) {
        auto font = m_fonts.platform_fonts.find(platform_key);
        if (font != m_fonts.platform_fonts.end() && m_client) {
            m_client->release_font(font->second.platform_id);
        }
    }
}

bool WidgetContainer::filter_declaration(std::string_view lowered_name, std::span<brindle::css::CssToken const> value)
{
    std::size_t count = 0;
    brindle::css::CssToken const* single = nullptr;
    for (auto const& token : value) {
        if (token.kind != brindle::css::kind_whitespace) {
            ++count;
            single = &token;
        }
    }
    // Just a value made of one non-whitespace token is checked; empty and longer values pass. This
    // also guarantees that `single` points at a token below.
    if (count != 1 || accept_all_declarations) {
        return true;
    }
    return widget_declaration_allowed(lowered_name, single->ident_lower(), false);
}

void WidgetContainer::get_media_features(brindle::media_query::MediaFeatures& features)
{
    fill_screen_media_features(features, viewport_width, viewport_height, device_pixel_ratio);
}

void WidgetContainer::get_viewport(brindle::document::ViewportRect& viewport)
{
    viewport = { 0, 0, static_cast<float>(viewport_width), static_cast<float>(viewport_height) };
}

brindle::render_item::BoxRect WidgetContainer::viewport_rect(brindle::render_item::BoxRect const&)
{
    return { 0, 0, static_cast<float>(viewport_width), static_cast<float>(viewport_height) };
}

bool WidgetContainer::set_platform_width(double width, double ratio)
{
    // NaN is replaced first, as std::clamp cannot order it; infinities end up at the bounds. A
    // width within 0.01 of the stored one counts as unchanged, so 800.005 after 800 returns false
    // and stores nothing.
    double clamped = std::isnan(width) ? 0 : std::clamp(width, 0.0, 1048576.0);
    if (std::fabs(clamped - viewport_width) < 0.01) {
        return false;
    }
    viewport_width = clamped;
    device_pixel_ratio = ratio;
    return true;
}

void WidgetContainer::evict_fonts()
{
    // Called from `create_font`, which already holds the fonts borrow, so none is taken here.
    // Fonts that some handle still refers to are not candidates, and the registry can therefore
    // stay above the target size.
    std::vector<std::pair<std::uint64_t, FontKey const*>> idle;
    for (auto const& [key, platform_key] : m_fonts.font_registry) {
        auto font = m_fonts.platform_fonts.find(platform_key);
        if (font != m_fonts.platform_fonts.end() && font->second.references == 0) {
            idle.emplace_back(font->second.use_stamp, &key);
        }
    }
    // Least recently used fonts go first. Equal stamps are ordered by key, which keeps the order
    // of releases repeatable.
    std::sort(idle.begin(), idle.end(),
        [](auto const& a, auto const& b) { return a.first != b.first ? a.first < b.first : *a.second < *b.second; });
    for (auto const& [stamp, key] : idle) {
        if (m_fonts.font_registry.size() <= fonts_kept_after_eviction) {
            break;
        }
        // `key` points into the registry, so the lookup has to come before the entry is erased.
        auto entry = m_fonts.font_registry.find(*key);
        std::uint64_t const platform_key = entry->second;
        auto font = m_fonts.platform_fonts.find(platform_key);
        {
            BorrowFlag::Exclusive client(m_client_flag);
            m_client->release_font(font->second.platform_id);
        }
        m_fonts.font_registry.erase(entry);
        // The font's share of the cache total must be subtracted while its record still exists.
        m_fonts.cached_text_bytes -= font->second.cached_bytes;
        m_fonts.platform_fonts.erase(font);
    }
    clear_paint_cache();
}

brindle::document::FontEntry WidgetContainer::create_font(brindle::document::FontKey const& description)
{
    // A size the messenger cannot draw gets no font, as one too small to see.
    if (!std::isfinite(description.size) || std::fabs(description.size) < 0.0001f) {
        return {};
    }
    BorrowFlag::Exclusive borrow(m_fonts_flag);
    // Spacing, decoration and color are not part of the key. Descriptions that differ just in
    // those share one platform font, and the differences are kept in each handle's own record.
    FontKey key { description.family, description.size, description.weight, description.style == 1,
        description.features };
    auto entry = m_fonts.font_registry.find(key);
    std::uint64_t platform_key = 0;
    if (entry != m_fonts.font_registry.end()) {
        platform_key = entry->second;
    } else {
        // Room is made before the messenger is asked, so the new font cannot be among those
        // evicted.
        if (m_fonts.font_registry.size() >= max_registered_fonts) {
            evict_fonts();
        }
        widget_sandbox::remote::FontAnswer answer;
        {
            BorrowFlag::Exclusive client(m_client_flag);
            answer = m_client->open_font(key.family, key.size, key.weight, key.italic ? 1 : 0);
        }
        platform_key = ++m_fonts.last_platform_key;
        PlatformFont font;
        font.platform_id = answer.font_id;
        // A refused font has id 0 and keeps its default metrics, but it is registered all the
        // same. The next request for the same key finds it and does not ask the messenger again.
        if (answer.font_id != 0) {
            auto const& raw = answer.metrics;
            font.metrics.ascent = raw.floats[0];
            font.metrics.descent = raw.floats[1];
            font.metrics.line_height = raw.floats[2];
            // The remaining metrics arrive as raw bytes, four to a float: x-height at 0, the "0"
            // width at 4, and two more at 8 and 12.
            std::memcpy(&font.metrics.x_height, raw.rest.data(), 4);
            std::memcpy(&font.metrics.ch_width, raw.rest.data() + 4, 4);
            std::memcpy(&font.metrics.sixth, raw.rest.data() + 8, 4);
            std::memcpy(&font.metrics.seventh, raw.rest.data() + 12, 4);
        }
        m_fonts.platform_fonts.emplace(platform_key, std::move(font));
        m_fonts.font_registry.emplace(std::move(key), platform_key);
    }
    ++m_fonts.font_use_clock;
    FaceMetrics metrics;
    std::uint32_t platform_id = 0;
    if (auto font = m_fonts.platform_fonts.find(platform_key); font != m_fonts.platform_fonts.end()) {
        // The clock moves on every call, also when the font was already registered, so the stamps
        // give the order of last use that eviction sorts by. Each reference added here is given
        // back when the handle is released.
        font->second.use_stamp = m_fonts.font_use_clock;
        ++font->second.references;
        metrics = font->second.metrics;
        platform_id = font->second.platform_id;
    }
    // Each call makes a new handle, even for an identical description, so every returned handle
    // needs its own release.
    std::uint64_t const handle = ++m_fonts.last_font_handle;
    m_fonts.font_handles.emplace(handle,
        FontRecord { platform_key, platform_id, metrics, description.size, description.decoration_line,
            description.letter_spacing, description.word_spacing, description.decoration_color });
    brindle::css_length::FontMetrics out;
    float const size = description.size;
    out.font_size = size;
    out.height = std::max(metrics.ascent + metrics.descent, metrics.line_height);
    out.ascent = metrics.ascent;
    out.descent = metrics.descent;
    // Without an x-height, half the ascent stands in: an ascent of 12.8 gives 6.4.
    out.x_height = metrics.x_height > 0 ? metrics.x_height : metrics.ascent / 2;
    out.ch_width = metrics.ch_width;
    out.sub_shift = size / 5;
    out.super_shift = size / 3;
    out.draws_spaces = description.decoration_line != 0 ? 1 : 0;
    return { handle, out };
}

void WidgetContainer::release_font(std::uint64_t handle)
{
    BorrowFlag::Exclusive borrow(m_fonts_flag);
    auto record = m_fonts.font_handles.find(handle);
    if (record == m_fonts.font_handles.end()) {
        return;
    }
    if (auto font = m_fonts.platform_fonts.find(record->second.platform_key); font != m_fonts.platform_fonts.end()) {
        // Dropping the last reference does not close the platform font. It stays registered with
        // its cached widths, ready for reuse, until eviction or destruction.
        --font->second.references;
    }
    m_fonts.font_handles.erase(record);
}

std::size_t WidgetContainer::font_handle_count()
{
    BorrowFlag::Shared borrow(m_fonts_flag);
    return m_fonts.font_handles.size();
}

float WidgetContainer::font_ascent(std::uint64_t handle)
{
    BorrowFlag::Shared borrow(m_fonts_flag);
    auto const record = m_fonts.font_handles.find(handle);
    // An unknown handle and a font that the messenger refused both answer 0.
    if (record == m_fonts.font_handles.end() || record->second.platform_id == 0) {
        return 0;
    }
    return record->second.metrics.ascent;
}

void WidgetContainer::release_all_font_handles()
{
    BorrowFlag::Exclusive borrow(m_fonts_flag);
    for (auto const& [handle, record] : m_fonts.font_handles) {
        if (auto font = m_fonts.platform_fonts.find(record.platform_key); font != m_fonts.platform_fonts.end()) {
            --font->second.references;
        }
    }
    m_fonts.font_handles.clear();
}

float WidgetContainer::measure_with_record(FontRecord const& record, std::string_view text)
{
    // The caller must already hold the fonts borrow exclusively, because `m_fonts` is passed on
    // here for changing.
    BorrowFlag::Exclusive client(m_client_flag);
    return cached_text_width(m_fonts, *m_client, record, text);
}

float WidgetContainer::measure_text_width(std::uint64_t font_handle, std::string_view text)
{
    // Text ends at its first NUL byte; without one, `find` gives npos and the whole text is kept.
    text = text.substr(0, text.find('\0'));
    BorrowFlag::Exclusive borrow(m_fonts_flag);
    auto record = m_fonts.font_handles.find(font_handle);
    if (record == m_fonts.font_handles.end()) {
        return 0;
    }
    // Measuring receives `m_fonts` as changeable state, so it is given a copy of the record
    // instead of a reference into it.
    FontRecord const copy = record->second;
    return measure_with_record(copy, text);
}

void WidgetContainer::add_pending_text_run(std::uint64_t font_handle, std::string_view text)
{
    BorrowFlag::Exclusive borrow(m_pending_flag);
    // The text is copied because the queue is read later, when the caller's view may no longer be
    // valid.
    m_pending_text_runs.emplace_back(font_handle, std::string(text));
}

void WidgetContainer::clear_pending_text_runs()
{
    BorrowFlag::Exclusive borrow(m_pending_flag);
    m_pending_text_runs.clear();
}

void WidgetContainer::prefetch_texts(std::vector<std::pair<std::uint64_t, std::string_view>> const& texts)
{
    {
        BorrowFlag::Exclusive fonts(m_fonts_flag);
        MeasureBatch batch;
        for (auto const& [handle, raw] : texts) {
            auto record = m_fonts.font_handles.find(handle);
            if (record == m_fonts.font_handles.end()) {
                continue;
            }
            std::string_view const text = raw.substr(0, raw.find('\0'));
            std::uint64_t const key = record->second.platform_key;
            batch.add(m_fonts, true, key, text);
            // Spaced text needs the widths of its parts as well as of the whole. With word
            // spacing, "ab cd" asks for "ab cd", "ab", a space and "cd"; letter spacing takes
            // precedence and asks for each cluster.
            if (!(record->second.letter_spacing == 0)) {
                for (auto piece : split_clusters(text)) {
                    batch.add(m_fonts, true, key, piece);
                }
            } else if (!(record->second.word_spacing == 0) && count_spaces(text) > 0) {
                for (auto piece : split_at_spaces(text)) {
                    batch.add(m_fonts, true, key, piece);
                }
            }
        }
        BorrowFlag::Exclusive client(m_client_flag);
        batch.send(m_fonts, *m_client);
    }
    // The same texts are queued for a later line search, which needs cluster widths. The fonts and
    // client borrows have ended by now, so the pending borrow is taken alone.
    BorrowFlag::Exclusive pending(m_pending_flag);
    for (auto const& [handle, text] : texts) {
        m_pending_text_runs.emplace_back(handle, std::string(text));
    }
}

void WidgetContainer::prefetch_pending(std::uint64_t font_handle, std::string_view piece)
{
    std::vector<std::pair<std::uint64_t, std::string>> pending;
    {
        BorrowFlag::Exclusive borrow(m_pending_flag);
        // Pieces above the cache's length limit would not profit from a batch, so the queue is
        // left for a later piece.
        if (m_pending_text_runs.empty() || piece.size() > max_cached_text) {
            return;
        }
    }
    BorrowFlag::Exclusive fonts(m_fonts_flag);
    auto record = m_fonts.font_handles.find(font_handle);
    // The queue is kept until a piece is really missing. The first miss then sends the clusters of
    // all queued runs together, which replaces many single requests with one.
    if (record == m_fonts.font_handles.end() || font_has_cached_text(m_fonts, record->second.platform_key, piece)) {
        return;
    }
    {
        BorrowFlag::Exclusive borrow(m_pending_flag);
        // The swap empties the queue before sending, so each queued run is expanded into clusters
        // once.
        pending.swap(m_pending_text_runs);
    }
    MeasureBatch batch;
    for (auto const& [handle, text] : pending) {
        auto run_font = m_fonts.font_handles.find(handle);
        if (run_font == m_fonts.font_handles.end() || text.empty()) {
            continue;
        }
        std::uint64_t const key = run_font->second.platform_key;
        // A run of spaces has one distinct cluster, so a single space covers it whatever its
        // length.
        if (std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; })) {
            batch.add(m_fonts, true, key, " ");
            continue;
        }
        auto const boundaries = cluster_boundaries(text);
        for (std::size_t i = 1; i < boundaries.size(); ++i) {
            batch.add(m_fonts, true, key,
                std::string_view(text).substr(boundaries[i - 1], boundaries[i] - boundaries[i - 1]));
        }
    }
    BorrowFlag::Exclusive client(m_client_flag);
    batch.send(m_fonts, *m_client);
}

float WidgetContainer::measure_piece(
    std::uint64_t font_handle, std::string_view text, std::size_t start, std::size_t end, bool prefetch)
{
    // `start` must not exceed the text's size, or `substr` throws.
    std::string_view piece = text.substr(start, end - start);
    piece = piece.substr(0, piece.find('\0'));
    if (prefetch) {
        // This has to finish before measuring, which takes the fonts borrow again and then finds
        // the batched width in the cache.
        prefetch_pending(font_handle, piece);
    }
    return measure_text_width(font_handle, piece);
}

std::size_t WidgetContainer::break_over(std::string_view text,
    std::function<std::optional<std::uint64_t>(std::size_t)> const& b, std::size_t m, std::uint64_t font_handle,
    std::size_t start, float width)
{
    // `b` maps an index to a byte offset, or to nothing past the last boundary, and `m` is the
    // first boundary not before `start`. Returning `start` tells the caller that nothing is left
    // to take.
    auto const first = b(m);
    auto const next = b(m + 1);
    if (!first || !next) {
        return start;
    }
    // The negated comparison also sends a NaN width down this path. Prefetching is limited to a
    // `start` on a boundary, because the batch holds whole clusters and would not contain a
    // partial one.
    if (!(width > 0) || measure_piece(font_handle, text, start, *next, start == *first) > width) {
        // A line always takes at least one cluster.
        return *next;
    }
    auto fits = [&](std::size_t v) { return measure_piece(font_handle, text, start, *b(v), false) <= width; };
    // The last index is found only when the search reaches the end of the text.
    std::size_t lo = m + 1, step = 1;
    std::optional<std::size_t> hi;
    auto last_index = [&] {
        std::size_t i = lo;
        while (b(i + 1)) {
            ++i;
        }
        return i;
    };
    // Galloping, then bisection.
    while (true) {
        // Knowing that `lo + 1` exists guarantees that each probe below lies beyond `lo`, so a
        // failed probe cannot push `hi` under `lo`.
        if (!hi && !b(lo + 1)) {
            hi = lo;
        }
        if (hi && lo >= *hi) {
            break;
        }
        std::size_t v = 0;
        if (hi) {
            v = std::min(lo + step, *hi);
        } else if (b(lo + step)) {
            v = lo + step;
        } else {
            hi = last_index();
            v = std::min(lo + step, *hi);
        }
        // Doubling probes indexes m + 2, m + 4, m + 8 and so on, so a short line in a long text
        // reads little of it. With clusters 10 wide, m = 0 and width 65, 2 and 4 fit and 8 does
        // not, which leaves 4 to 7 for bisection.
        step *= 2;
        if (!fits(v)) {
            hi = v - 1;
            break;
        }
        lo = v;
    }
    while (lo < *hi) {
        // Rounding up is needed for progress: with `lo` 6 and `hi` 7, rounding down would try 6
        // forever. In the example above 6 fits at 60, 7 fails at 70, and the cut falls at boundary
        // 6.
        std::size_t const mid = lo + (*hi - lo + 1) / 2;
        if (fits(mid)) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return *b(lo);
}

std::uint64_t WidgetContainer::register_text_run(std::string_view text, std::uint64_t font_handle)
{
    {
        BorrowFlag::Shared fonts(m_fonts_flag);
        // An unknown font handle gives run 0. The fonts borrow ends with this block, before the
        // runs are borrowed.
        if (!m_fonts.font_handles.contains(font_handle)) {
            return 0;
        }
    }
    BorrowFlag::Exclusive borrow(m_runs_flag);
    std::uint64_t const run = ++m_last_text_run;
    // Boundaries are computed once here so that later breaks can search them directly. The -1
    // marks the widest piece as not yet measured.
    m_text_runs.emplace(run, TextRun { std::string(text), cluster_boundaries(text), font_handle, -1 });
    return run;
}

std::uint64_t WidgetContainer::text_run_break(std::uint64_t run, std::uint64_t start, float width)
{
    // Measuring never touches the runs, so the shared borrow is held through the search.
    BorrowFlag::Shared borrow(m_runs_flag);
    auto found = m_text_runs.find(run);
    if (found == m_text_runs.end()) {
        return start;
    }
    TextRun const& text_run = found->second;
    auto const& bounds = text_run.boundaries;
    // A `start` between boundaries moves to the next one: with boundaries 0, 1, 3, 4, a start of 2
    // gives index 2, offset 3. A `start` past them all gives an index without a boundary, and
    // `break_over` then returns `start`.
    std::size_t const m
        = static_cast<std::size_t>(std::lower_bound(bounds.begin(), bounds.end(), start) - bounds.begin());
    return break_over(
        text_run.text,
        [&](std::size_t i) -> std::optional<std::uint64_t> {
            return i < bounds.size() ? std::optional<std::uint64_t>(bounds[i]) : std::nullopt;
        },
        m, text_run.font_handle, start, width);
}

float WidgetContainer::text_run_widest_piece(std::uint64_t run)
{
    TextRun copy;
    {
        BorrowFlag::Shared borrow(m_runs_flag);
        auto found = m_text_runs.find(run);
        if (found == m_text_runs.end()) {
            return 0;
        }
        if (found->second.widest >= 0) {
            return found->second.widest;
        }
        // Working on a copy lets the runs borrow end before the measuring loop, which may wait for
        // the messenger.
        copy = found->second;
    }
    float widest = 0;
    for (std::size_t i = 1; i < copy.boundaries.size(); ++i) {
        widest = std::max(
            widest, measure_piece(copy.font_handle, copy.text, copy.boundaries[i - 1], copy.boundaries[i], true));
    }
    BorrowFlag::Exclusive borrow(m_runs_flag);
    // The run is looked up again because the earlier borrow has ended and the entry may be gone.
    // The result is still returned in that case.
    if (auto found = m_text_runs.find(run); found != m_text_runs.end()) {
        found->second.widest = widest;
    }
    return widest;
}

void WidgetContainer::release_text_run(std::uint64_t run)
{
    BorrowFlag::Exclusive borrow(m_runs_flag);
    m_text_runs.erase(run);
}

float WidgetContainer::text_width(std::string_view text, std::uint64_t font, brindle::css_length::FontMetrics const&)
{
    return measure_text_width(font, text);
}

float WidgetContainer::text_min_width(
    std::string_view text, std::uint64_t font, brindle::css_length::FontMetrics const&)
{
    text = text.substr(0, text.find('\0'));
    auto const boundaries = cluster_boundaries(text);
    // Lines can be cut at any cluster boundary, so the narrowest usable width is that of the
    // widest cluster, not of the widest word. An empty text gives 0.
    float widest = 0;
    for (std::size_t i = 1; i < boundaries.size(); ++i) {
        widest = std::max(widest, measure_piece(font, text, boundaries[i - 1], boundaries[i], true));
    }
    return widest;
}

std::size_t WidgetContainer::text_break(
    std::string_view text, std::uint64_t font, brindle::css_length::FontMetrics const&, std::size_t start, float space)
{
    if (start >= text.size() || text[start] == '\0') {
        return start;
    }
    // The layout breaks at the boundaries it was given, so `start` begins a cluster.
    ClusterBoundaryCursor cursor(text, start);
    // The cursor counts from `start`, so the search begins at index 0. It is captured by reference
    // because it remembers the boundaries found so far, which the search asks for repeatedly.
    return break_over(
        text, [&](std::size_t i) { return cursor.at(i); }, 0, font, start, space);
}

void WidgetContainer::append(PaintOp op)
{
    BorrowFlag::Exclusive borrow(m_paint_flag);
    m_display_list.push_back(std::move(op));
}

void WidgetContainer::push_clip_op(PaintOp const& clip)
{
    BorrowFlag::Exclusive borrow(m_paint_flag);
    // The clip goes onto the stack and into the list under one borrow, so the two cannot be seen
    // out of step.
    m_clip_stack.push_back(clip);
    m_display_list.push_back(clip);
}

DisplayList WidgetContainer::take_display_list()
{
    BorrowFlag::Exclusive borrow(m_paint_flag);
    DisplayList out;
    // Swapping hands over the operations without copying and leaves an empty list for the next
    // paint. The clip stack is not touched.
    out.swap(m_display_list);
    return out;
}

void WidgetContainer::reserve_display_list(std::size_t count)
{
    BorrowFlag::Exclusive borrow(m_paint_flag);
    m_display_list.reserve(count);
}

void WidgetContainer::set_cursor(std::string_view cursor)
{
    m_cursor = std::string(cursor.substr(0, cursor.find('\0')));
}

std::string WidgetContainer::cursor_text() const { return m_cursor; }

}
