#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace widget_sandbox::cpu_budget {

// What `CpuWindow::check` answers: run now under `task_limit_ms`, or wait until
// `retry_at_ms`.
struct Admission {
    bool allowed { false };
    double task_limit_ms { 0 };
    double retry_at_ms { 0 };
};

// Whether a task of this name may wait while a window is spent: "viewport", "bridge",
// "resize", "frame", "theme" and "timer", compared as whole texts. Input and every other
// task always run.
bool is_deferrable_task(std::string_view name);

// A sliding window of ten buckets that meters the milliseconds a widget spends, with the
// cost that did not fit carried forward as debt (at most one quota, for at most twenty
// buckets) and the throttle episode of its refusals. Instants are steady-clock
// milliseconds. Non-finite settings make the arithmetic NaN, and a NaN comparison admits.
// Thread affinity: the widget's script thread.
class CpuWindow {
public:
    // `kill_after_ms` 0 means the window never ends the widget.
    CpuWindow(double task_limit_ms, double quota_ms, double window_ms, double kill_after_ms);

    // Moves debt into the buckets opened since the last repayment wherever the window
    // ending at each has room; drops debt older than twenty buckets. Returns the debt left.
    double repay(double now_ms);
    // Admits a task, or refuses a deferrable one while the window is spent: a refusal opens
    // or extends the throttle episode and names the instant the oldest charged bucket
    // leaves the window.
    Admission check(std::string_view task_name, double now_ms);
    // Charges `cost_ms` to the current bucket; what does not fit becomes debt.
    void charge(double cost_ms, double now_ms);
    // Repays at `now_ms`, then the milliseconds the window holds plus the debt.
    double usage(double now_ms);
    // The kill rule: a throttle episode that is still open and has lasted `kill_after_ms`.
    bool should_end_widget(double now_ms) const;
    // How long the current throttle episode has lasted at `now_ms`.
    double throttled_for(double now_ms) const { return now_ms - m_throttled_since; }

    double task_limit_ms() const { return m_task_limit; }
    double bucket_width_ms() const { return m_bucket_width; }
    double debt_ms() const { return m_debt; }
    double throttled_since_ms() const { return m_throttled_since; }
    double last_refusal_ms() const { return m_last_refusal; }

private:
    static constexpr size_t bucket_count = 10;

    double bucket_of(double now_ms) const;
    static size_t slot_of(double bucket);
    // The milliseconds held by the window that ends at `bucket`.
    double used(double bucket) const;
    // The slot of `bucket`, reset first when it holds another bucket.
    double& bucket_used(double bucket);

    std::array<double, bucket_count> m_bucket_start;
    std::array<double, bucket_count> m_bucket_used {};
    double m_task_limit;
    double m_quota;
    double m_window;
    double m_kill_after;
    double m_bucket_width;
    double m_debt { 0 };
    double m_last_bucket;
    double m_throttled_since { -1 };
    double m_last_refusal { -1 };
};

}
