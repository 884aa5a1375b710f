#pragma once

#include <string_view>

namespace widget_sandbox::host::hosted::texts {

// Thread names of a hosted runtime.
inline constexpr std::string_view host_thread_name = "kwidget-host";
inline constexpr std::string_view validator_thread_name = "widget.validator";

// Host start failures (each is then sent inside "the widget could not be built in the
// engine process: {}").
inline constexpr std::string_view validator_stopped = "JSThread widget.validator: stopped";
inline constexpr std::string_view renderer_factory_returned_nothing
    = "WidgetHost: the renderer factory returned nothing";

// The stop text of a widget whose theme setup named none.
inline constexpr std::string_view default_stop_text = "Widget stopped";

// Answers to the script's queries that the host makes itself.
inline constexpr std::string_view query_dead = "{\"error\":\"dead\"}";
inline constexpr std::string_view query_invalid = "{\"error\":\"invalid query\"}";
inline constexpr std::string_view query_timeout = "{\"error\":\"timeout\"}";
inline constexpr std::string_view query_null = "null";

// The backlog overflow: the diagnostic's kind and text, also the engine's stop reason
// and the host's end reason.
inline constexpr std::string_view backlog_limit_kind = "backlog-limit";
inline constexpr std::string_view backlog_overflow
    = "the widget engine process sent more than the host keeps before its renderer is ready";

// Renderer reports.
inline constexpr std::string_view renderer_violation_kind = "renderer-violation";
inline constexpr std::string_view unknown_limit_report = "a limit report with an unknown code or no count";
inline constexpr std::string_view paint_limit_kind = "paint-limit";
inline constexpr std::string_view backdrop_limit_kind = "backdrop-limit";
// "Paint limit exceeded: {} boxes with shadows, filters or transparency (max 16)".
inline constexpr std::string_view paint_limit_text
    = "Paint limit exceeded: {} boxes with shadows, filters or transparency (max {})";
inline constexpr std::string_view backdrop_limit_text = "Paint limit exceeded: {} boxes with backdrop-filter (max {})";

// The end reason that stops a widget without a frozen message.
inline constexpr std::string_view terminated = "terminated";

// The policy that relaxes the host's limits.
inline constexpr std::string_view compat_policy = "compat";

// The validator functions the host calls.
inline constexpr std::string_view v_process_ops = "__v_processOps";
inline constexpr std::string_view v_validate_query = "__v_validateQuery";
inline constexpr std::string_view v_validate_listen = "__v_validateListen";
inline constexpr std::string_view v_validate_prevent_default = "__v_validatePreventDefault";
inline constexpr std::string_view v_validate_anim = "__v_validateAnim";
inline constexpr std::string_view v_set_policy = "__v_setPolicy";
inline constexpr std::string_view v_set_theme = "__v_setTheme";
inline constexpr std::string_view v_mark_loaded = "__v_markLoaded";
inline constexpr std::string_view v_rewrite_media_query = "__v_rewriteMediaQuery";
inline constexpr std::string_view v_node_count = "__v_nodeCount";

}
