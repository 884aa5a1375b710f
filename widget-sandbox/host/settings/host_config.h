#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace widget_sandbox::json {
class JsonValue;
}

namespace widget_sandbox::host {

// An ordered map from text to text, sorted by the bytes of the key.
using TextMap = std::map<std::string, std::string>;

// Six distances in CSS pixels.
struct SafeArea {
    double top { 0 };
    double right { 0 };
    double bottom { 0 };
    double left { 0 };
    double corner_left { 0 };
    double corner_right { 0 };

    bool operator==(SafeArea const&) const = default;
};

struct ChatPayload {
    std::optional<std::string> chat_data;
    std::optional<std::string> public_data;

    bool operator==(ChatPayload const&) const = default;
};

struct Viewer {
    int64_t id { 0 };
    std::optional<std::string> first_name;
    std::optional<std::string> last_name;
    std::optional<std::string> username;
    bool is_premium { false };

    bool operator==(Viewer const&) const = default;
};

// What the messenger allows this message's widget.
struct WidgetContext {
    bool is_copy { false };
    bool can_query { false };
    bool background_query { false };
    bool preview { false };
    bool wallet { false };
    std::string chat_type;
    std::optional<Viewer> viewer;

    bool operator==(WidgetContext const&) const = default;
};

// The host settings of one runtime, fixed at its start; copied whole to the host
// thread and the script thread. Defaults are those of settings that leave a member out.
struct HostConfig {
    double inner_width { 0 };
    double inner_height { 0 };
    double device_pixel_ratio { 0 };
    std::string theme;
    uint64_t memory_limit_bytes { 8'388'608 };
    double cpu_limit_ms { 500 };
    double cpu_quota_ms { 300 };
    double cpu_quota_window_ms { 1000 };
    double cpu_kill_after_ms { 0 };
    double main_thread_quota_ms { 100 };
    int32_t max_timers { 64 };
    bool visible { true };
    // The messenger's debug probe may evaluate script text in this widget; off unless the
    // settings' "debugProbe" is true.
    bool debug_probe { false };
    TextMap theme_params;
    std::string locale { "en-US" };
    SafeArea content_safe_area;
    TextMap local_storage;
    TextMap session_storage;
    ChatPayload data;
    WidgetContext context;
    std::string policy { "strict" };
    std::vector<std::string> features;

    bool operator==(HostConfig const&) const = default;
};

// The most bytes of any runtime frame's JSON text.
constexpr size_t max_runtime_json_bytes = 1'048'576;
// How deep a runtime frame's JSON nests below its top-level object.
constexpr int32_t max_runtime_json_depth = 8;

// A runtime frame's JSON text as one object: at most `max_runtime_json_bytes`, nested at
// most `max_runtime_json_depth` levels, lone surrogate escapes kept. None otherwise.
std::optional<json::JsonValue> read_json_object(std::string_view text);

// The host settings; none when the text is no object or lacks one of the required
// members "innerWidth", "innerHeight", "devicePixelRatio" (finite numbers) and "theme"
// (a string). Every other member falls back to its default when absent or mistyped.
std::optional<HostConfig> read_host_config(std::string_view text);

// An object whose members are all strings (a repeated key keeps its later value);
// none for anything else.
std::optional<TextMap> read_text_map(json::JsonValue const& value);

// The six distances; each 0 when absent or not a finite number, all 0 for no object.
SafeArea read_safe_area(json::JsonValue const& value);

// "chatData" and "publicData", each present when a string.
ChatPayload read_chat_data(json::JsonValue const& value);

}
