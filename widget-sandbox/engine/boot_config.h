#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "widget-sandbox/host/settings/host_config.h"
#include "widget-sandbox/json/json_value.h"
#include "widget-sandbox/sdk_policy/sdk_policy.h"

namespace widget_sandbox::engine {

// Hands an engine event (name, detail) to the host.
using EmitEvent = std::function<void(std::string_view name, std::string detail)>;

// The "data-rejected" texts.
inline constexpr std::string_view chat_data_rejected_text
    = "{names}: not text of at most 1024 bytes (UTF-8, no NUL); the widget sees null";
inline constexpr std::string_view viewer_rejected_text = "viewer.{name}: {rule}; the widget does not see it";
inline constexpr std::string_view viewer_name_rule = "not text of 1\u201364 UTF-16 code units";
inline constexpr std::string_view viewer_username_rule
    = "not 5\u201332 characters of A\u2013Z, a\u2013z, 0\u20139 and _";

// {"top", "right", "bottom", "left", "cornerLeft", "cornerRight"}, a non-finite inset as 0.
json::JsonValue safe_area_to_json(host::SafeArea const& area);

// Sets "chatData" and "publicData" on `object` (each the accepted text or null) and emits
// one "data-rejected" for what the check refused.
void boot_set_chat_data(json::JsonValue& object, sdk_policy::CheckedBotData const& checked, EmitEvent const& emit);

// What the boot hands the script besides the host settings.
struct BootState {
    std::string_view html;
    bool visible { true };
    host::SafeArea content_safe_area;
};

// The boot configuration text {"html", "config"}: every member of "config" in its fixed
// order, with values from outside the widget sanitised and what was refused reported
// ("storage-rejected", then "data-rejected" for chat data, then for viewer fields).
std::string build_boot_configuration(host::HostConfig const& config, BootState const& state, EmitEvent const& emit);

}
