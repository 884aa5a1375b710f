#pragma once

#include <string_view>

namespace widget_sandbox::engine::texts {

// Script context.
inline constexpr std::string_view engine_not_created = "the Ozmin engine could not be created";
inline constexpr std::string_view internal_prefix = "InternalError: ";
inline constexpr std::string_view internal_out_of_memory = "InternalError: out of memory";
inline constexpr std::string_view internal_interrupted = "InternalError: interrupted";
inline constexpr std::string_view unknown_error = "unknown error";
inline constexpr std::string_view host_function_failed = "host function failed: ";
inline constexpr std::string_view no_runtime = "ERROR no runtime";
// A sandbox start that was given no opening record to take the bundles from.
inline constexpr std::string_view no_opening = "the connection's opening carries no bundles";

// Boot.
inline constexpr std::string_view bundle_failed = "sandbox bundle failed to load";
inline constexpr std::string_view boot_event_text = "sandbox bundle eval {ms} ms ({status})";
// Deletes the host globals once the bundle holds what it needs; a global the bundle made
// non-configurable throws.
inline constexpr std::string_view delete_host_globals
    = "(function(g){for(const n of "
      "['__host','__hostBinary','__hostCanvas','__hostOps','__kwDispatch'])if(!delete g[n])throw new "
      "Error(n);})(globalThis);";

// Uncaught errors and terminations.
inline constexpr std::string_view memory_limit_text = "Memory limit exceeded ({} MB)";
inline constexpr std::string_view engine_error_text = "Engine error: {message} ({task})";
inline constexpr std::string_view uncaught_prefix = "Uncaught ";
inline constexpr std::string_view terminated_reason = "terminated";

// The event pump.
inline constexpr std::string_view throttled_text = "deferred {summary}: {usage}";

// Host functions.
inline constexpr std::string_view arguments_too_long = "arguments too long: {} bytes of JSON, at most {} ({op})";
inline constexpr std::string_view no_host_answer = "{\"error\":\"no host\"}";
inline constexpr std::string_view query_budget_answer = "{\"error\":\"query budget exceeded\"}";
// Script-chosen diagnostic names that equal an engine event's name carry this prefix, so
// that the host can tell the engine's own reports from the script's.
inline constexpr std::string_view script_diag_prefix = "script:";

// The validator's wrapper: stable global names over the validator bundle's methods, the
// statements one after another with nothing between them.
inline constexpr std::string_view validator_wrapper
    = "globalThis.__v_processOps = (j) => __kwValidator.processOps(j);"
      "globalThis.__v_validateQuery = (j) => __kwValidator.validateQuery(j);"
      "globalThis.__v_validateListen = (j) => __kwValidator.validateListen(j);"
      "globalThis.__v_validatePreventDefault = (j) => __kwValidator.validatePreventDefault(j);"
      "globalThis.__v_validateAnim = (j) => __kwValidator.validateAnim(j);"
      "globalThis.__v_setTheme = (t) => __kwValidator.setTheme(t);"
      "globalThis.__v_rewriteMediaQuery = (q) => __kwValidator.rewriteMediaQuery(q);"
      "globalThis.__v_nodeCount = () => __kwValidator.nodeCount();"
      "globalThis.__v_markLoaded = () => { __kwValidator.markLoaded(); return ''; };"
      "globalThis.__v_create = (t) => { __kwValidator.create(t); return ''; };"
      "globalThis.__v_setPolicy = (p) => __kwValidator.setPolicy ? __kwValidator.setPolicy(p) : '';";

// External scripts.
inline constexpr std::string_view script_skipped_text = "external script not available: {src}";

}
