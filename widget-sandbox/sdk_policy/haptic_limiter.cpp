/*
 * Decides for each haptic call whether it is allowed, dropped, or dropped with a report due. admit
 * first refills the token bucket for the time since the last call, then uses the touch state and
 * the current series to choose between taking a token and dropping. finger_down and finger_lifted
 * only store times, which later admit calls read. Times are expected to come from one clock and to
 * move forward.
 */
#include "widget-sandbox/sdk_policy/haptic_limiter.h"

#include <algorithm>

namespace widget_sandbox::sdk_policy {

namespace {

constexpr double max_tokens = 5;
constexpr double tokens_per_second = 10;
// A finger held longer than this counts as lifted at its end.
constexpr double max_touch_ms = 30000;
constexpr double after_touch_ms = 5000;
constexpr double series_ms = 1000;
constexpr double between_series_ms = 10000;
constexpr double report_interval_ms = 1000;

}

void HapticLimiter::finger_down(double now_ms)
{
    m_finger_down = true;
    m_down_at = now_ms;
}

void HapticLimiter::finger_lifted(double now_ms)
{
    m_finger_down = false;
    m_lifted = true;
    m_lifted_at = now_ms;
}

// A hidden widget gets nothing and also uses up no token.
bool HapticLimiter::take_token(bool visible)
{
    if (visible && m_tokens >= 1) {
        m_tokens -= 1;
        return true;
    }
    return false;
}

// Gives at most one DroppedAndReport a second. Plain drops leave the stored time alone, so a
// steady stream of them cannot put off the next report.
HapticLimiter::Answer HapticLimiter::drop(double now_ms)
{
    if (m_has_report && now_ms - m_last_report < report_interval_ms) {
        return Answer::Dropped;
    }
    m_has_report = true;
    m_last_report = now_ms;
    return Answer::DroppedAndReport;
}

HapticLimiter::Answer HapticLimiter::admit(double now_ms, bool visible)
{
    if (m_has_last) {
        // 100 ms bring back one token: 100 * 10 / 1000. The inner max keeps a time that runs
        // backwards from taking tokens away.
        m_tokens = std::min(max_tokens, m_tokens + std::max(0.0, now_ms - m_last_call) * tokens_per_second / 1000);
    }
    m_has_last = true;
    m_last_call = now_ms;

    enum class Next { Series, Bucket, Drop } next;
    if (m_finger_down && now_ms - m_down_at > max_touch_ms) {
        // The lift is dated to the end of the 30 s, not to now: a finger down at 0 and seen at
        // 34000 counts as lifted at 30000, so its after-touch time ends at 35000.
        finger_lifted(m_down_at + max_touch_ms);
    }
    if (m_finger_down) {
        next = Next::Bucket;
    } else if (m_lifted) {
        next = (!visible || now_ms - m_lifted_at <= after_touch_ms) ? Next::Bucket : Next::Series;
    } else {
        next = visible ? Next::Series : Next::Drop;
    }

    if (next == Next::Series) {
        if (m_in_series && now_ms - m_series_start < series_ms) {
            next = Next::Bucket;
        } else {
            // A touch permits a new series early only once, because starting that series moves
            // m_series_start past the lift.
            bool const newer_touch = m_lifted && (!m_in_series || m_lifted_at > m_series_start);
            if (m_in_series && !newer_touch && now_ms - m_series_start < between_series_ms) {
                next = Next::Drop;
            } else {
                m_in_series = true;
                m_series_start = now_ms;
                next = Next::Bucket;
            }
        }
    }
    if (next == Next::Bucket && take_token(visible)) {
        return Answer::Allowed;
    }
    return drop(now_ms);
}

}
