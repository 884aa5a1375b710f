/*
 * Turns a CSS font text into a font id and its metrics, asking the messenger only when the bound
 * cache has no answer. measure holds the cache's lock from lookup to answer, the request included,
 * so calls on one cache run one at a time. The binding has its own lock and is copied out first,
 * so a call under way keeps its cache alive while bind swaps in another. Ids of emptied entries
 * wait in the cache's dropped list for take_dropped_fonts.
 */
#include "renderer/font_metrics_provider.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "css/canvas_font.h"

namespace renderer {

using widget_sandbox::remote::FontMeasureCache;
using widget_sandbox::remote::MeasuredFont;

FontMetricsProvider::FontMetricsProvider(Request request, std::shared_ptr<ReportLink> link)
    : m_request(std::move(request))
    , m_cache(std::make_shared<FontMeasureCache>())
    , m_link(std::move(link))
{
}

std::pair<std::shared_ptr<FontMeasureCache>, std::shared_ptr<ReportLink>> FontMetricsProvider::bound() const
{
    std::lock_guard guard(m_bind_lock);
    return { m_cache, m_link };
}

void FontMetricsProvider::bind(std::shared_ptr<FontMeasureCache> cache, std::shared_ptr<ReportLink> link)
{
    if (!cache) {
        return;
    }
    // The fonts of the cache let go are released with the next trim: nothing else names them.
    auto const [old_cache, old_link] = bound();
    std::vector<std::uint32_t> dropped;
    // Binding the same cache again must keep its entries. Entries with font id 0 never got a font,
    // so they leave nothing to release.
    if (old_cache != cache) {
        std::lock_guard guard(old_cache->lock);
        dropped = std::exchange(old_cache->dropped, {});
        for (auto const& [text, font] : old_cache->entries) {
            if (font.font_id != 0) {
                dropped.push_back(font.font_id);
            }
        }
        old_cache->entries.clear();
    }
    {
        // The old cache's lock is already released here, so two cache locks are never held
        // together.
        std::lock_guard guard(cache->lock);
        cache->dropped.insert(cache->dropped.end(), dropped.begin(), dropped.end());
    }
    std::lock_guard guard(m_bind_lock);
    m_cache = std::move(cache);
    m_link = std::move(link);
}

void FontMetricsProvider::refill() { bound().first->refill(); }

std::vector<std::uint32_t> FontMetricsProvider::take_dropped_fonts()
{
    auto const cache = bound().first;
    std::lock_guard guard(cache->lock);
    return std::exchange(cache->dropped, {});
}

void FontMetricsProvider::report_exhaustion(FontMeasureCache& cache, ReportLink* link)
{
    if (!link) {
        return;
    }
    std::lock_guard guard(link->lock);
    if (link->closed || link->failed || cache.reported) {
        return;
    }
    // The mark belongs to the cache and is set only past the check above, so a report stopped by a
    // closed link can still leave later through another one.
    cache.reported = true;
    if (link->sink) {
        link->sink(font_budget_report);
    }
}

std::uint32_t FontMetricsProvider::measure(std::string_view font, canvas::FontMetrics& metrics)
{
    metrics = canvas::FontMetrics {};
    auto const [cache_ref, link] = bound();
    FontMeasureCache& cache = *cache_ref;
    std::lock_guard guard(cache.lock);
    if (font.size() > max_font_text) {
        report_exhaustion(cache, link.get());
        return 0;
    }
    std::string const key(font);
    auto found = cache.entries.find(key);
    if (found == cache.entries.end()) {
        if (cache.parse_budget < 1) {
            report_exhaustion(cache, link.get());
            return 0;
        }
        --cache.parse_budget;
        css::CanvasFont const parsed = css::css_parse_canvas_font(font);
        MeasuredFont entry;
        entry.family = parsed.family;
        entry.size = std::min(parsed.size, 4096.0f);
        entry.weight = static_cast<std::int32_t>(parsed.weight);
        entry.style = parsed.italic ? 1 : 0;
        // A full cache is emptied whole. The ids move to the dropped list first, since clearing
        // the entries would lose them.
        if (cache.entries.size() > FontMeasureCache::max_entries - 1) {
            for (auto const& [text, dropped] : cache.entries) {
                if (dropped.font_id != 0) {
                    cache.dropped.push_back(dropped.font_id);
                }
            }
            cache.entries.clear();
        }
        // The parsed entry stays even if the request below is not made, so the text needs no
        // second parse after a refill.
        found = cache.entries.emplace(key, std::move(entry)).first;
    }
    MeasuredFont& entry = found->second;
    static_assert(sizeof(entry.metrics) == sizeof(metrics.values));
    if (entry.font_id != 0) {
        std::copy(entry.metrics.begin(), entry.metrics.end(), metrics.values);
        return entry.font_id;
    }
    if (cache.failed.contains(key)) {
        return 0;
    }
    if (cache.call_budget < 1) {
        report_exhaustion(cache, link.get());
        return 0;
    }
    --cache.call_budget;
    std::uint32_t const result = m_request(entry.family, entry.size, entry.weight, entry.style, metrics);
    if (result == 0) {
        // Removes whatever the request wrote before it failed.
        metrics = canvas::FontMetrics {};
        cache.failed.insert(key);
        return 0;
    }
    float& ascent = metrics.values[0];
    float& descent = metrics.values[1];
    float& em_ascent = metrics.values[5];
    float& em_descent = metrics.values[6];
    // Fills in the em pair only when both are zero, by splitting the font size in the ratio of
    // ascent to descent, rounded to 1/64. Ascent 3 and descent 1 at size 16 give 12 and 4. Taking
    // the em descent as the remainder keeps their sum equal to the size.
    if (em_ascent == 0 && em_descent == 0 && entry.size > 0 && ascent >= 0 && descent >= 0 && ascent + descent > 0) {
        em_ascent = std::round(ascent * entry.size / (descent + ascent) * 64.0f) / 64.0f;
        em_descent = entry.size - em_ascent;
    }
    std::copy(metrics.values, metrics.values + 7, entry.metrics.begin());
    entry.font_id = result;
    return result;
}

}
