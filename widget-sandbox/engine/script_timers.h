#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "widget-sandbox/jobs/thread.h"

namespace widget_sandbox::engine {

// "timer-limit-enforced" text.
inline constexpr std::string_view timer_limit_text
    = "engine refused a timer beyond maxTimers={}; the shim did not stop it";
// The longest delay a script timer waits, in seconds.
inline constexpr double max_timer_seconds = 86400;

// The "timer" operation's argument once read: the id and the delay in seconds.
struct TimerRequest {
    int32_t id { 0 };
    double seconds { 0 };
};

// A number as a timer id: truncated toward zero, saturated to the signed 32-bit range,
// NaN and infinities as 0.
int32_t timer_id_from_number(double value);

// Reads "[id, delay ms]" (JSON, surrounding white space allowed). The delay is clamped
// to 0 … 86400 s; a hidden widget's timer waits at least 1 s plus a tenth of its delay
// (stretched, never shortened). None for anything else.
std::optional<TimerRequest> parse_timer_arguments(std::string_view text, bool visible);

// Reads the "clearTimer" argument: optional leading white space, an optional sign and
// digits to the end, saturated; the empty text is id 0. None otherwise.
std::optional<int32_t> parse_clear_timer_id(std::string_view text);

// The armed script timers of one engine, by id, with the maxTimers rule: re-arming an id
// replaces its timer and is never refused; a new id past the limit is refused, and only
// the first refusal asks for a report. Thread affinity: the widget's script thread.
class ScriptTimerTable {
public:
    enum class Armed : uint8_t { Armed, Refused, RefusedAndReport };

    // Sets the thread timer for a request and gives its handle.
    using SetTimer = std::function<jobs::TimerHandle(TimerRequest const&)>;

    explicit ScriptTimerTable(int32_t max_timers)
        : m_max_timers(max_timers)
    {
    }

    Armed arm(TimerRequest const& request, SetTimer const& set_timer);
    // Cancels the id's timer; an unknown id is ignored.
    void clear(int32_t id);
    // The id's timer fired: its entry goes.
    void fired(int32_t id) { m_timers.erase(id); }
    // Cancels every timer (the engine ended).
    void cancel_all();

    size_t size() const { return m_timers.size(); }
    bool contains(int32_t id) const { return m_timers.contains(id); }

private:
    int32_t const m_max_timers;
    std::map<int32_t, jobs::TimerHandle> m_timers;
    bool m_limit_reported { false };
};

}
