/*
 * Turns JSON settings into a HostConfig, and parsed JSON values into text maps, safe areas and
 * chat data. read_host_config fails as a whole only when the text is no JSON object within the
 * bounds or one of four required members is missing or unusable. Any other member that is absent
 * or of the wrong type falls back to a default or an empty value. Numbers meant for integer fields
 * are brought into range or refused before the cast, because converting a double that does not fit
 * is undefined in C++.
 */
#include "widget-sandbox/host/settings/host_config.h"

#include <cmath>

#include "widget-sandbox/host/settings/member_lookup.h"
#include "widget-sandbox/json/json_reader.h"
#include "widget-sandbox/json/json_value.h"

namespace widget_sandbox::host {

using json::JsonValue;

namespace {

using members::bool_member;
using members::finite_number;
using members::object_member;
using members::string_member;

// Leaves the field alone when there is no finite number under the key, so the default stays. A
// number that is there is taken as it comes, negative or zero included.
void replace_number(double& field, JsonValue const& object, std::string_view key)
{
    if (auto number = finite_number(object, key)) {
        field = *number;
    }
}

// Drops the fraction and caps at 2^53: 1000.9 gives 1000 and 1e300 gives 9007199254740992. A limit
// of 0 passes through as 0.
uint64_t memory_limit_from(double number, uint64_t default_limit)
{
    // DEVIATION: A negative limit keeps the default. Truncated to 0 it would read as
    // "no heap limit" to the engine.
    if (number < 0) {
        return default_limit;
    }
    constexpr double largest_exact_integer = 9007199254740992.0; // 2^53
    return static_cast<uint64_t>(std::trunc(std::fmin(number, largest_exact_integer)));
}

// Cuts toward zero and clamps: -3.7 gives -3, 1e12 gives INT32_MAX. NaN would pass both
// comparisons and reach the cast, so callers must pass a finite number.
int32_t saturated_int32(double number)
{
    double const truncated = std::trunc(number);
    if (truncated >= 2147483647.0) {
        return INT32_MAX;
    }
    if (truncated <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(truncated);
}

// The id decides: without a finite one in range there is no viewer at all, whatever else is given.
// The names may be missing, and is_premium is then false.
std::optional<Viewer> read_viewer(JsonValue const& value)
{
    auto const id = finite_number(value, "id");
    // The signed 64-bit range, as doubles: [-2^63, 2^63).
    if (!id || *id < -9223372036854775808.0 || *id >= 9223372036854775808.0) {
        return std::nullopt;
    }
    Viewer viewer;
    viewer.id = static_cast<int64_t>(std::trunc(*id));
    viewer.first_name = string_member(value, "first_name");
    viewer.last_name = string_member(value, "last_name");
    viewer.username = string_member(value, "username");
    viewer.is_premium = bool_member(value, "is_premium").value_or(false);
    return viewer;
}

WidgetContext read_widget_context(JsonValue const& value)
{
    WidgetContext context;
    context.is_copy = bool_member(value, "isCopy").value_or(false);
    context.can_query = bool_member(value, "canQuery").value_or(false);
    context.background_query = bool_member(value, "backgroundQuery").value_or(false);
    context.preview = bool_member(value, "preview").value_or(false);
    context.wallet = bool_member(value, "wallet").value_or(false);
    context.chat_type = string_member(value, "chatType").value_or(std::string());
    if (auto const* viewer = object_member(value, "viewer")) {
        // An unusable viewer leaves this empty and keeps the rest of the context.
        context.viewer = read_viewer(*viewer);
    }
    return context;
}

// The value must be an array, which the caller checks.
std::vector<std::string> read_features(JsonValue const& value)
{
    std::vector<std::string> features;
    for (auto const& element : value.as_array()) {
        if (!element.is_string()) {
            return {}; // One element of another type empties the whole list.
        }
        features.push_back(element.as_string());
    }
    return features;
}

}

// The length is tested before parsing, so an oversized text is never parsed; exactly
// max_runtime_json_bytes is still taken. Valid JSON of another type, such as an array, is refused
// too.
std::optional<JsonValue> read_json_object(std::string_view text)
{
    if (text.size() > max_runtime_json_bytes) {
        return std::nullopt;
    }
    // The reader skips the white space around the value itself.
    auto value = json::json_parse_text(text, max_runtime_json_depth, json::LoneSurrogates::Keep);
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    return value;
}

// All or nothing: {"a":"1","b":2} gives no map because of b. An empty object gives an empty map,
// which callers can tell from a refusal.
std::optional<TextMap> read_text_map(JsonValue const& value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    TextMap map;
    for (auto const& member : value.as_object()) {
        if (!member.value.is_string()) {
            return std::nullopt;
        }
        map.insert_or_assign(member.key, member.value.as_string()); // A later repeat wins.
    }
    return map;
}

// Each side falls back to 0 on its own, so one bad member does not spoil the others.
SafeArea read_safe_area(JsonValue const& value)
{
    SafeArea area;
    if (!value.is_object()) {
        return area;
    }
    area.top = finite_number(value, "top").value_or(0);
    area.right = finite_number(value, "right").value_or(0);
    area.bottom = finite_number(value, "bottom").value_or(0);
    area.left = finite_number(value, "left").value_or(0);
    area.corner_left = finite_number(value, "cornerLeft").value_or(0);
    area.corner_right = finite_number(value, "cornerRight").value_or(0);
    return area;
}

ChatPayload read_chat_data(JsonValue const& value)
{
    return ChatPayload { string_member(value, "chatData"), string_member(value, "publicData") };
}

std::optional<HostConfig> read_host_config(std::string_view text)
{
    auto const root = read_json_object(text);
    if (!root) {
        return std::nullopt;
    }
    auto const& settings = *root;
    // The required members.
    auto const inner_width = finite_number(settings, "innerWidth");
    auto const inner_height = finite_number(settings, "innerHeight");
    auto const device_pixel_ratio = finite_number(settings, "devicePixelRatio");
    auto theme = string_member(settings, "theme");
    // Tests presence, not value: a width of 0 or an empty theme passes.
    if (!inner_width || !inner_height || !device_pixel_ratio || !theme) {
        return std::nullopt;
    }
    // Everything else from its default.
    HostConfig config;
    config.inner_width = *inner_width;
    config.inner_height = *inner_height;
    config.device_pixel_ratio = *device_pixel_ratio;
    config.theme = std::move(*theme);
    if (auto limit = finite_number(settings, "memoryLimitBytes")) {
        config.memory_limit_bytes = memory_limit_from(*limit, config.memory_limit_bytes);
    }
    replace_number(config.cpu_limit_ms, settings, "cpuLimitMs");
    replace_number(config.cpu_quota_ms, settings, "cpuQuotaMs");
    replace_number(config.cpu_quota_window_ms, settings, "cpuQuotaWindowMs");
    replace_number(config.cpu_kill_after_ms, settings, "cpuKillAfterMs");
    replace_number(config.main_thread_quota_ms, settings, "mainThreadQuotaMs");
    if (auto timers = finite_number(settings, "maxTimers")) {
        config.max_timers = saturated_int32(*timers);
    }
    // Falls back to the config's own default, while debug_probe below falls back to false.
    config.visible = bool_member(settings, "visible").value_or(config.visible);
    config.debug_probe = bool_member(settings, "debugProbe").value_or(false);
    if (auto const* params = object_member(settings, "themeParams")) {
        // An object with one value that is not a string gives an empty map here, not the default.
        config.theme_params = read_text_map(*params).value_or(TextMap {});
    }
    if (auto locale = string_member(settings, "locale")) {
        config.locale = std::move(*locale);
    }
    if (auto const* area = object_member(settings, "contentSafeArea")) {
        config.content_safe_area = read_safe_area(*area);
    }
    if (auto const* storage = object_member(settings, "storage")) {
        // The two maps are judged apart: a missing or bad "local" becomes empty without touching
        // "session".
        config.local_storage = read_text_map(storage->member_or_null("local")).value_or(TextMap {});
        config.session_storage = read_text_map(storage->member_or_null("session")).value_or(TextMap {});
    }
    if (auto const* data = object_member(settings, "data")) {
        config.data = read_chat_data(*data);
    }
    if (auto const* context = object_member(settings, "context")) {
        config.context = read_widget_context(*context);
    }
    if (auto policy = string_member(settings, "policy")) {
        config.policy = std::move(*policy);
    }
    // A value that is not an array keeps the default list, while an array with one bad element
    // replaces it with an empty one.
    if (auto const* features = settings.get("features"); features && features->is_array()) {
        config.features = read_features(*features);
    }
    return config;
}

}
