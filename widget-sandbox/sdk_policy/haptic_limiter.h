#pragma once

#include <cstdint>
#include <string_view>

namespace widget_sandbox::sdk_policy {

// The texts of a "haptic-limit" report.
inline constexpr std::string_view haptic_limit_text
    = "haptics over 5 per burst or 10 per second, or outside a touch after a 1 s series, are dropped";
inline constexpr std::string_view hidden_haptic_text = "haptics of a hidden widget are dropped";

// The haptic rate limit of one engine: a bucket of five tokens refilled at ten a second,
// haptics during a touch and for five seconds after it, and a one-second series outside a
// touch at most every ten seconds unless a newer touch came. Times are steady-clock
// milliseconds. Thread affinity: the widget's script thread.
class HapticLimiter {
public:
    enum class Answer : uint8_t { Allowed = 0, Dropped = 1, DroppedAndReport = 2 };

    Answer admit(double now_ms, bool visible);

    // The engine's input handling: a finger went down on the widget, the last one lifted.
    void finger_down(double now_ms);
    void finger_lifted(double now_ms);

    double tokens() const { return m_tokens; }

private:
    bool take_token(bool visible);
    Answer drop(double now_ms);

    bool m_has_last { false };
    double m_last_call { 0 };
    bool m_has_report { false };
    double m_last_report { 0 };
    bool m_finger_down { false };
    double m_down_at { 0 };
    bool m_lifted { false };
    double m_lifted_at { 0 };
    bool m_in_series { false };
    double m_series_start { 0 };
    double m_tokens { 5 };
};

}
