/*
 * Holds the wording of the shell's failure messages as compile-time string views. Many entries are
 * fragments that only make a sentence once a value is put between or after them, so their leading
 * and trailing spaces, parentheses and "0x" are part of the message.
 */
#pragma once

#include <string_view>

// The process shell's fixed texts. Composite texts are built by `shell::reason`
// (lockdown_reason.h) from these pieces.
namespace shell::text {

constexpr std::string_view unexpected_arguments = "unexpected arguments";
constexpr std::string_view channel_not_adopted = "the channel could not be adopted";
// Put in front by report_line, which caps only the text after it at 4096 bytes, so the full line
// can be longer than that.
constexpr std::string_view report_prefix = "Widget helper: ";
// Used by lockdown_callback when the lockdown throws or refuses without giving a text. It must
// never be empty, because an empty text is read as a pass.
constexpr std::string_view could_not_lock_down = "the engine process could not lock itself down";

// Ends in a colon and a space so that the specific reason can follow directly.
constexpr std::string_view not_sandboxed = "the widget helper is not sandboxed: ";
constexpr std::string_view needs_windows_7_sp1 = "the widget helper needs Windows 7 SP1 or later";
// Fits between a call name and a decimal error code, as in "RevertToSelf failed: error 5".
constexpr std::string_view failed_error = " failed: error ";
constexpr std::string_view mitigation_functions_missing = "the mitigation policy functions are not available";
// Opens a pair with the next text; the library name goes between them and the result's hex digits
// after.
constexpr std::string_view load_all_imports_call = "__HrLoadAllImportsForDll(";
constexpr std::string_view load_all_imports_failed = ") failed: 0x";
// BCryptGenRandom returns an NTSTATUS instead of setting a last error, hence "status" and hex
// digits.
constexpr std::string_view random_failed_status = "BCryptGenRandom failed: status 0x";
constexpr std::string_view thread_still_has_token = "the thread still has a token";
constexpr std::string_view not_primary_token = "the token is not a primary token";
// The hex level goes between prefix and suffix: Medium, 0x2000, gives "the token's integrity
// 0x2000 is not Low".
constexpr std::string_view integrity_prefix = "the token's integrity 0x";
constexpr std::string_view integrity_suffix = " is not Low";
// Windows matches a deny-only SID against deny entries alone, so it can no longer grant access.
constexpr std::string_view user_not_deny_only = "the token's user is not deny-only";
constexpr std::string_view group_prefix = "the token's group (0x";
constexpr std::string_view group_suffix = ") is not deny-only";
// S-1-0-0 is the null SID, a group with no members.
constexpr std::string_view restricting_sids_wrong = "the token's restricting SIDs are not exactly S-1-0-0";
constexpr std::string_view keeps_privilege = "the token keeps privilege ";
constexpr std::string_view app_container_truncated = "the token's AppContainer information is truncated";
constexpr std::string_view not_app_container = "the token is not an AppContainer token";
constexpr std::string_view app_container_sid_wrong = "the token's AppContainer SID is not the widget helper's";
constexpr std::string_view capabilities_prefix = "the token has ";
constexpr std::string_view capabilities_suffix = " capabilities";
constexpr std::string_view attributes_malformed = "the token's security attributes are malformed";
constexpr std::string_view attributes_version = "the token's security attributes version is ";
constexpr std::string_view not_less_privileged = "the token is not a less privileged AppContainer token";
// The texts below spell this attribute name out again, so a change here has to be repeated in
// them.
constexpr std::string_view lpac_attribute_name = "WIN://NOALLAPPPKG";
constexpr std::string_view lpac_type = "the token's WIN://NOALLAPPPKG type is ";
constexpr std::string_view lpac_has = "the token's WIN://NOALLAPPPKG has ";
constexpr std::string_view lpac_values = " values";
constexpr std::string_view lpac_value = "the token's WIN://NOALLAPPPKG value is ";

constexpr std::string_view not_in_job = "the process is not in a job";
// Built from three pieces and two values, for example "the job's limits are 0x8 for 1 processes".
constexpr std::string_view job_limits_prefix = "the job's limits are 0x";
constexpr std::string_view job_limits_for = " for ";
constexpr std::string_view job_limits_processes = " processes";
constexpr std::string_view job_ui_prefix = "the job's UI restrictions are 0x";
// Breakaway lets a child process start outside the job, beyond the reach of its limits.
constexpr std::string_view job_breakaway_prefix = "the job's limits 0x";
constexpr std::string_view job_breakaway_suffix = " allow breakaway";
// Wraps the queried policy in parentheses; the closing half repeats the wording of failed_error,
// so keep the two alike.
constexpr std::string_view mitigation_query_open = "GetProcessMitigationPolicy(";
constexpr std::string_view mitigation_query_close = ") failed: error ";
constexpr std::string_view mitigation_prefix = "the mitigation policy ";
constexpr std::string_view mitigation_reads = " reads 0x";
constexpr std::string_view not_own_desktop = "the widget helper is not on its own desktop";
// Starts with a space because the name of the unavailable item comes before it.
constexpr std::string_view is_not_available = " is not available";

// Names of the system calls that appear in failed-call reasons.
constexpr std::string_view call_revert_to_self = "RevertToSelf";
// This call stops the process from using cached handles for predefined registry keys such as
// HKEY_CURRENT_USER.
constexpr std::string_view call_disable_predefined_cache = "RegDisablePredefinedCacheEx";
constexpr std::string_view call_close_key = "RegCloseKey";
constexpr std::string_view call_open_thread_token = "OpenThreadToken";
constexpr std::string_view call_open_process_token = "OpenProcessToken";
constexpr std::string_view call_token_information = "GetTokenInformation";
constexpr std::string_view call_well_known_sid = "CreateWellKnownSid";
constexpr std::string_view call_in_job = "IsProcessInJob";
constexpr std::string_view call_job_information = "QueryInformationJobObject";
constexpr std::string_view call_heap_information = "HeapSetInformation";
constexpr std::string_view call_load_library = "LoadLibraryExW";
constexpr std::string_view call_desktop_window = "GetDesktopWindow";
constexpr std::string_view call_window_station = "GetProcessWindowStation";
constexpr std::string_view call_thread_desktop = "GetThreadDesktop";
// The W is part of the exported function name, so it stays in the message.
constexpr std::string_view call_user_object_information = "GetUserObjectInformationW";

}
