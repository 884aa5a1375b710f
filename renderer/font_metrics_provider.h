#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "canvas/canvas_context.h"
#include "widget-sandbox/remote/font_measure_cache.h"

namespace renderer {

// Where a provider's one exhaustion report leaves: the renderer link's sink, live while
// neither closed nor failed.
struct ReportLink {
    std::mutex lock;
    bool closed { false };
    bool failed { false };
    std::function<void(std::string_view bytes)> sink;
};

// The two bytes of the exhaustion report.
inline constexpr std::string_view font_budget_report { "\xFF\x45", 2 };

// Font metrics by CSS font text, in front of the messenger's font request: answers cached
// per text (at most 64), new texts and requests under budgets, texts with no font
// remembered, and one report when a budget runs out. Shared between threads. Its cache and
// budgets start as its own; the glue binds it to its renderer channel's (`bind`).
class FontMetricsProvider {
public:
    static constexpr std::size_t max_font_text = 512;

    // The messenger's font request: (family, size, weight, style byte, metrics to fill) →
    // a font id, 0 for no such font.
    using Request = std::function<std::uint32_t(
        std::string_view family, double size, std::int32_t weight, std::uint8_t style, canvas::FontMetrics& metrics)>;

    FontMetricsProvider(Request request, std::shared_ptr<ReportLink> link);

    // The font id and metrics of a CSS font text; 0 with cleared metrics for a text over
    // 512 bytes, a spent budget (these report once) or a font the messenger does not have.
    std::uint32_t measure(std::string_view font, canvas::FontMetrics& metrics);
    // From now on measures into `cache` and reports through `link`, dropping the cache and
    // link it had (their fonts go with them: the messenger's answers live in the cache).
    void bind(std::shared_ptr<widget_sandbox::remote::FontMeasureCache> cache, std::shared_ptr<ReportLink> link);
    // The messenger's refill: both budgets back to 64, the failed texts forgotten.
    void refill();
    // The font ids of entries the cache let go when it was emptied: no answer names them
    // any more, so the messenger may release them.
    std::vector<std::uint32_t> take_dropped_fonts();

private:
    // The bound cache and link, read under `m_bind_lock`.
    std::pair<std::shared_ptr<widget_sandbox::remote::FontMeasureCache>, std::shared_ptr<ReportLink>> bound() const;
    // With the cache's lock held.
    void report_exhaustion(widget_sandbox::remote::FontMeasureCache& cache, ReportLink* link);

    Request m_request;
    mutable std::mutex m_bind_lock;
    std::shared_ptr<widget_sandbox::remote::FontMeasureCache> m_cache; // Guarded by m_bind_lock.
    std::shared_ptr<ReportLink> m_link; // Guarded by m_bind_lock.
};

}
