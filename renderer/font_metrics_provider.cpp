#include "renderer/font_metrics_provider.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "css/canvas_font.h"

namespace renderer {

FontMetricsProvider::FontMetricsProvider(Request request, std::shared_ptr<ReportLink> link)
    : m_request(std::move(request))
    , m_link(std::move(link))
{
}

void FontMetricsProvider::refill()
{
    std::lock_guard guard(m_lock);
    m_parse_budget = budget;
    m_call_budget = budget;
    m_failed.clear();
}

std::vector<std::uint32_t> FontMetricsProvider::take_dropped_fonts()
{
    std::lock_guard guard(m_lock);
    return std::exchange(m_dropped, {});
}

void FontMetricsProvider::report_exhaustion()
{
    if (!m_link) {
        return;
    }
    std::lock_guard guard(m_link->lock);
    if (m_link->closed || m_link->failed || m_reported) {
        return;
    }
    m_reported = true;
    if (m_link->sink) {
        m_link->sink(font_budget_report);
    }
}

std::uint32_t FontMetricsProvider::measure(std::string_view font, canvas::FontMetrics& metrics)
{
    // 1.
    metrics = canvas::FontMetrics {};
    std::lock_guard guard(m_lock);
    // 2.
    if (font.size() > max_font_text) {
        report_exhaustion();
        return 0;
    }
    // 3.
    std::string const key(font);
    auto found = m_cache.find(key);
    if (found == m_cache.end()) {
        if (m_parse_budget < 1) {
            report_exhaustion();
            return 0;
        }
        --m_parse_budget;
        css::CanvasFont const parsed = css::css_parse_canvas_font(font);
        Entry entry;
        entry.family = parsed.family;
        entry.size = std::min(parsed.size, 4096.0f);
        entry.weight = static_cast<std::int32_t>(parsed.weight);
        entry.style = parsed.italic ? 1 : 0;
        if (m_cache.size() > max_entries - 1) {
            for (auto const& [text, dropped] : m_cache) {
                if (dropped.result != 0) {
                    m_dropped.push_back(dropped.result);
                }
            }
            m_cache.clear();
        }
        found = m_cache.emplace(key, std::move(entry)).first;
    }
    Entry& entry = found->second;
    // 4.
    if (entry.result != 0) {
        metrics = entry.metrics;
        return entry.result;
    }
    // 5.
    if (m_failed.contains(key)) {
        return 0;
    }
    // 6.
    if (m_call_budget < 1) {
        report_exhaustion();
        return 0;
    }
    --m_call_budget;
    std::uint32_t const result = m_request(entry.family, entry.size, entry.weight, entry.style, metrics);
    // 7.
    if (result == 0) {
        metrics = canvas::FontMetrics {};
        m_failed.insert(key);
        return 0;
    }
    float& ascent = metrics.values[0];
    float& descent = metrics.values[1];
    float& em_ascent = metrics.values[5];
    float& em_descent = metrics.values[6];
    if (em_ascent == 0 && em_descent == 0 && entry.size > 0 && ascent >= 0 && descent >= 0 && ascent + descent > 0) {
        em_ascent = std::round(ascent * entry.size / (descent + ascent) * 64.0f) / 64.0f;
        em_descent = entry.size - em_ascent;
    }
    entry.metrics = metrics;
    entry.result = result;
    return result;
}

}
