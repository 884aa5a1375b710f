#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "canvas/canvas_context.h"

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
// remembered, and one report when a budget runs out. Shared between threads.
class FontMetricsProvider {
public:
    static constexpr std::size_t max_entries = 64;
    static constexpr std::size_t max_font_text = 512;
    static constexpr std::int32_t budget = 64;

    // The messenger's font request: (family, size, weight, style byte, metrics to fill) →
    // a font id, 0 for no such font.
    using Request = std::function<std::uint32_t(
        std::string_view family, double size, std::int32_t weight, std::uint8_t style, canvas::FontMetrics& metrics)>;

    FontMetricsProvider(Request request, std::shared_ptr<ReportLink> link);

    // The font id and metrics of a CSS font text; 0 with cleared metrics for a text over
    // 512 bytes, a spent budget (these report once) or a font the messenger does not have.
    std::uint32_t measure(std::string_view font, canvas::FontMetrics& metrics);
    // The messenger's refill: both budgets back to 64, the failed texts forgotten.
    void refill();
    // The font ids of entries the cache let go when it was emptied: no answer names them
    // any more, so the messenger may release them.
    std::vector<std::uint32_t> take_dropped_fonts();

private:
    struct Entry {
        std::string family;
        float size { 0 };
        std::int32_t weight { 400 };
        std::uint8_t style { 0 };
        canvas::FontMetrics metrics;
        std::uint32_t result { 0 };
    };
    void report_exhaustion();

    Request m_request;
    std::shared_ptr<ReportLink> m_link;
    std::mutex m_lock;
    std::unordered_map<std::string, Entry> m_cache;
    std::vector<std::uint32_t> m_dropped;
    std::int32_t m_parse_budget { budget };
    std::unordered_set<std::string> m_failed;
    std::int32_t m_call_budget { budget };
    bool m_reported { false };
};

}
