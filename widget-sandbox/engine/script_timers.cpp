/*
 * Turns the texts a script gives for setting and clearing timers into checked ids and delays, and
 * keeps the armed timers by id. The readers share no state and answer nullopt for text they can't
 * use. The table takes a finished request, gets a handle from the caller's setter and holds it
 * until the id is re-armed, cleared or fired, or everything is cancelled. Its report flag is never
 * reset, not even by cancel_all.
 */
#include "widget-sandbox/engine/script_timers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "widget-sandbox/json/json_reader.h"

namespace widget_sandbox::engine {

int32_t timer_id_from_number(double value)
{
    // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value) || std::isinf(value)) {
        return 0;
    }
    if (value >= double(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= double(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

std::optional<TimerRequest> parse_timer_arguments(std::string_view text, bool visible)
{
    auto const value = json::json_parse_text(text, 128, json::LoneSurrogates::Replace);
    if (!value || !value->is_array() || value->as_array().size() != 2 || !value->as_array()[0].is_number()) {
        return std::nullopt;
    }
    auto const& elements = value->as_array();
    // Only a bad id refuses the request; a delay that is not a number counts as 0.
    double delay = elements[1].is_number() ? elements[1].as_number() : 0;
    // The negated test also catches NaN, for which `delay < 0` would be false.
    if (!(delay >= 0)) {
        delay = 0;
    }
    // The cap comes before the stretch: 1e12 ms becomes 86400 s, whose stretched value of 8641 s
    // is smaller, so the result stays within the cap.
    double seconds = std::min(delay / 1000, max_timer_seconds);
    if (!visible) {
        // A hidden widget's timers wait at least a second; long ones keep their delay.
        seconds = std::max(seconds, seconds / 10 + 1);
    }
    return TimerRequest { timer_id_from_number(elements[0].as_number()), seconds };
}

std::optional<int32_t> parse_clear_timer_id(std::string_view text)
{
    size_t at = 0;
    while (at < text.size() && std::string_view("\t\n\v\f\r ").find(text[at]) != std::string_view::npos) {
        ++at;
    }
    if (at == text.size()) {
        // Only an empty text reads as 0; white space alone has no digits.
        return text.empty() ? std::optional<int32_t>(0) : std::nullopt;
    }
    bool negative = false;
    if (text[at] == '+' || text[at] == '-') {
        negative = text[at] == '-';
        ++at;
    }
    if (at == text.size()) {
        return std::nullopt;
    }
    int64_t value = 0;
    for (; at < text.size(); ++at) {
        char const c = text[at];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // Capping at 2^32 on each digit keeps a long text from overflowing int64_t, and still lies
        // beyond both int32_t limits, so the final clamp saturates correctly.
        value = std::min<int64_t>(value * 10 + (c - '0'), int64_t(1) << 32);
    }
    value = negative ? -value : value;
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

ScriptTimerTable::Armed ScriptTimerTable::arm(TimerRequest const& request, SetTimer const& set_timer)
{
    auto const existing = m_timers.find(request.id);
    if (existing != m_timers.end()) {
        existing->second.cancel();
        m_timers.erase(existing);
    } else if (static_cast<int64_t>(m_timers.size()) >= m_max_timers) {
        // A limit of zero or below also leads here, since the signed comparison finds even an
        // empty table full.
        if (m_limit_reported) {
            return Armed::Refused;
        }
        m_limit_reported = true;
        return Armed::RefusedAndReport;
    }
    m_timers.insert_or_assign(request.id, set_timer(request));
    return Armed::Armed;
}

void ScriptTimerTable::clear(int32_t id)
{
    auto const existing = m_timers.find(id);
    if (existing != m_timers.end()) {
        existing->second.cancel();
        m_timers.erase(existing);
    }
}

void ScriptTimerTable::cancel_all()
{
    for (auto const& [id, handle] : m_timers) {
        handle.cancel();
    }
    m_timers.clear();
}

}
