/*
 * Meters script time in ten ring slots, each tagged with the start instant of the bucket it holds,
 * so old slots are ignored or reused by comparing tags and need no sweep. Charging, checking and
 * reading usage all repay first, which moves debt into newer buckets before the window is summed.
 * Charged time plus debt is what a task is weighed against. The kill rule only reads the instants
 * that refusals recorded, so it neither repays nor moves the window.
 */
#include "widget-sandbox/cpu_budget/cpu_window.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/check.h"

namespace widget_sandbox::cpu_budget {

namespace {

constexpr double minus_infinity = -std::numeric_limits<double>::infinity();
// Debt older than this many buckets is dropped rather than carried.
constexpr int max_carried_buckets = 20;

}

bool is_deferrable_task(std::string_view name)
{
    return name == "viewport" || name == "bridge" || name == "resize" || name == "frame" || name == "theme"
        || name == "timer";
}

CpuWindow::CpuWindow(double task_limit_ms, double quota_ms, double window_ms, double kill_after_ms)
    : m_task_limit(task_limit_ms)
    , m_quota(quota_ms)
    , m_window(window_ms)
    , m_kill_after(kill_after_ms)
    // NOTE: a NaN window keeps a NaN width (NaN < 1 is false), so the arithmetic stays NaN.
    , m_bucket_width(window_ms / 10 < 1 ? 1 : window_ms / 10)
    , m_last_bucket(minus_infinity)
{
    m_bucket_start.fill(minus_infinity);
}

double CpuWindow::bucket_of(double now_ms) const { return std::floor(now_ms / m_bucket_width); }

size_t CpuWindow::slot_of(double bucket)
{
    // The second fmod brings negative buckets into range: -3 becomes 7, while 12 gives 2. A NaN or
    // infinite bucket ends up NaN and is caught before the cast, which NaN would make undefined.
    double const wrapped = std::fmod(std::fmod(bucket, double(bucket_count)) + bucket_count, double(bucket_count));
    if (std::isnan(wrapped)) {
        return 0;
    }
    auto const slot = static_cast<size_t>(wrapped);
    BASE_CHECK(slot < bucket_count);
    return slot;
}

double CpuWindow::used(double bucket) const
{
    double const start = (bucket - (bucket_count - 1)) * m_bucket_width;
    double sum = 0;
    for (size_t i = 0; i < bucket_count; ++i) {
        if (m_bucket_start[i] >= start) {
            sum += m_bucket_used[i];
        }
    }
    return sum;
}

double& CpuWindow::bucket_used(double bucket)
{
    size_t const slot = slot_of(bucket);
    double const start = bucket * m_bucket_width;
    // Both sides are the same product of bucket and width, so exact comparison is enough.
    if (m_bucket_start[slot] != start) {
        m_bucket_start[slot] = start;
        m_bucket_used[slot] = 0;
    }
    return m_bucket_used[slot];
}

double CpuWindow::repay(double now_ms)
{
    double const current = bucket_of(now_ms);
    if (m_debt > 0) {
        double const limit = std::min(m_last_bucket + max_carried_buckets, current);
        // NOTE: counted, not stepped by k += 1 alone, so that a bucket number where adding
        // one changes nothing (infinite or huge) cannot loop forever.
        for (int step = 1; step <= max_carried_buckets && m_debt > 0; ++step) {
            // Oldest bucket first, each judged by its own window. With a quota of 300 used up in
            // bucket 0 and 150 of debt, buckets 1 to 9 have no room and bucket 10 takes all 150.
            double const k = m_last_bucket + step;
            if (!(k <= limit)) {
                break;
            }
            double const room = std::min(m_quota - used(k), m_debt);
            if (room > 0) {
                bucket_used(k) += room;
                m_debt -= room;
            }
        }
        if (current > m_last_bucket + max_carried_buckets) {
            m_debt = 0;
        }
    }
    // Moves forward only, so an earlier instant repays no bucket twice.
    if (current > m_last_bucket) {
        m_last_bucket = current;
    }
    return m_debt;
}

Admission CpuWindow::check(std::string_view task_name, double now_ms)
{
    repay(now_ms);
    double const bucket = bucket_of(now_ms);
    double const start = (bucket - (bucket_count - 1)) * m_bucket_width;
    double const spent = used(bucket) + m_debt;
    // Written as a negated <= so that a NaN quota or sum admits; a remainder of exactly 0 refuses.
    if (!is_deferrable_task(task_name) || !(m_quota - spent <= 0)) {
        return Admission { true, m_task_limit, 0 };
    }
    if (m_throttled_since < 0 || now_ms - m_last_refusal > m_window) {
        m_throttled_since = now_ms;
    }
    m_last_refusal = now_ms;

    // The moment the oldest charged bucket of the window leaves it.
    bool found = false;
    double oldest = 0;
    for (size_t i = 0; i < bucket_count; ++i) {
        if (m_bucket_used[i] > 0 && m_bucket_start[i] >= start && (!found || m_bucket_start[i] < oldest)) {
            oldest = m_bucket_start[i];
            found = true;
        }
    }
    double retry = found ? oldest + m_window : now_ms + m_bucket_width;
    // With the width held at 1 ms, ten buckets outlast a short window: for a 5 ms window charged
    // at 0, 0 + 5 is already past at 7, so the answer is 8.
    if (retry <= now_ms) {
        retry = now_ms + m_bucket_width;
    }
    return Admission { false, 0, retry };
}

void CpuWindow::charge(double cost_ms, double now_ms)
{
    repay(now_ms);
    double const bucket = bucket_of(now_ms);
    double& slot = bucket_used(bucket);
    if (cost_ms > 0) {
        // Existing debt has first claim on the room. Charging 1000 against an untouched quota of
        // 300 takes 300 and leaves 700, cut to 300 of debt.
        double const free = std::max(m_quota - used(bucket) - m_debt, 0.0);
        double const take = std::min(free, cost_ms);
        slot += take;
        m_debt = std::min(m_debt + cost_ms - take, m_quota);
    }
}

double CpuWindow::usage(double now_ms)
{
    repay(now_ms);
    return used(bucket_of(now_ms)) + m_debt;
}

bool CpuWindow::should_end_widget(double now_ms) const
{
    return m_kill_after > 0 && m_throttled_since >= 0 && now_ms - m_last_refusal <= m_window
        && now_ms - m_throttled_since >= m_kill_after;
}

}
