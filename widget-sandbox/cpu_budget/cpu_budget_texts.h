#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace widget_sandbox::cpu_budget {

// The budget's limit texts.
inline constexpr std::string_view task_limit_text
    = "CPU limit exceeded: more than {ms} ms of continuous execution ({task})";
inline constexpr std::string_view quota_kill_text
    = "CPU quota: throttled for {seconds} s ({quota} ms per {window} ms, cpuKillAfterMs={kill_after})";
inline constexpr std::string_view cpu_usage_text = "{used} ms of the {quota} ms per {window} ms budget used";
inline constexpr std::string_view main_thread_usage_text
    = "{used} ms of the {quota} ms per {window} ms main-thread budget used by layout queries and ops";
inline constexpr std::string_view layout_count_text
    = "Layout query limit exceeded: more than {count} layout queries in one {task} task";
inline constexpr std::string_view layout_time_text
    = "Layout query limit exceeded: host queries blocked the renderer for more than {ms} ms in one {task} task";

// The per-task layout-query limits.
inline constexpr int32_t max_layout_queries_per_task = 128;
inline constexpr int32_t max_layout_query_ms_per_task = 1000;

// "CPU limit exceeded: more than N ms of continuous execution (task)".
std::string task_limit_exceeded_text(double cpu_limit_ms, std::string_view task_name);

// The kill text of the quota window: the throttle time in seconds with one decimal.
std::string quota_kill_exceeded_text(
    double throttled_ms, double cpu_quota_ms, double cpu_quota_window_ms, double cpu_kill_after_ms);

// The tails of a "cpu-throttled" report; `used_ms` is the window's usage.
std::string cpu_usage_report_text(double used_ms, double cpu_quota_ms, double cpu_quota_window_ms);
std::string main_thread_usage_report_text(double used_ms, double main_thread_quota_ms, double cpu_quota_window_ms);

// The layout-query limit text: reason "count" for too many queries, anything else for
// too much time.
std::string layout_limit_text(std::string_view reason, std::string_view task_name);

}
