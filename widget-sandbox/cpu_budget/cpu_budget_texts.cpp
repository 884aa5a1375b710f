/*
 * Turns the budget's figures into limit and usage texts by filling the header's templates. Values
 * go into the slots by position, so the argument order must follow the order of the slots.
 * Millisecond figures pass through `saturated_i32` and print as whole numbers; the throttle time
 * is shown in seconds instead.
 */
#include "widget-sandbox/cpu_budget/cpu_budget_texts.h"

#include <charconv>

#include "base/checked_math.h"
#include "base/failure_text_builder.h"

namespace widget_sandbox::cpu_budget {

std::string task_limit_exceeded_text(double cpu_limit_ms, std::string_view task_name)
{
    return base::fill_text(task_limit_text, base::saturated_i32(cpu_limit_ms), task_name);
}

std::string quota_kill_exceeded_text(
    double throttled_ms, double cpu_quota_ms, double cpu_quota_window_ms, double cpu_kill_after_ms)
{
    char seconds[64];
    // `to_chars` writes a period as the decimal point whatever the locale. For 2345 ms the
    // quotient is 2.345 and the text is `2.3`.
    auto const written
        = std::to_chars(seconds, seconds + sizeof seconds, throttled_ms / 1000, std::chars_format::fixed, 1);
    // The fixed form of a huge value, such as 1e300, does not fit into 64 characters. `to_chars`
    // then reports an error, and the number is left empty so that no unset bytes are printed.
    std::string_view const seconds_text(seconds, written.ec == std::errc {} ? written.ptr - seconds : 0);
    return base::fill_text(quota_kill_text, seconds_text, base::saturated_i32(cpu_quota_ms),
        base::saturated_i32(cpu_quota_window_ms), base::saturated_i32(cpu_kill_after_ms));
}

std::string cpu_usage_report_text(double used_ms, double cpu_quota_ms, double cpu_quota_window_ms)
{
    return base::fill_text(cpu_usage_text, base::saturated_i32(used_ms), base::saturated_i32(cpu_quota_ms),
        base::saturated_i32(cpu_quota_window_ms));
}

std::string main_thread_usage_report_text(double used_ms, double main_thread_quota_ms, double cpu_quota_window_ms)
{
    return base::fill_text(main_thread_usage_text, base::saturated_i32(used_ms),
        base::saturated_i32(main_thread_quota_ms), base::saturated_i32(cpu_quota_window_ms));
}

std::string layout_limit_text(std::string_view reason, std::string_view task_name)
{
    // The comparison is exact, so `Count` with a capital letter would select the time text.
    if (reason == "count") {
        return base::fill_text(layout_count_text, max_layout_queries_per_task, task_name);
    }
    return base::fill_text(layout_time_text, max_layout_query_ms_per_task, task_name);
}

}
