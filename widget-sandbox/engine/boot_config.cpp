/*
 * Builds the JSON text a widget's script boots from, out of the host's settings and the boot
 * state. Values that come from outside pass through the policy checks first; what a check refuses
 * is replaced by null, a default or an empty object, so a bad value does not stop the boot.
 * Refusals of storage, chat data and viewer fields are reported through the `emit` callback while
 * the text is being built, before it is returned. The callback must therefore be set: calling an
 * empty one throws.
 */
#include "widget-sandbox/engine/boot_config.h"

#include <cmath>

#include "base/failure_text_builder.h"
#include "widget-sandbox/json/json_writer.h"
#include "widget-sandbox/sdk_policy/storage_commit.h"

namespace widget_sandbox::engine {

namespace {

// The feature names a widget may ask for; others are dropped silently.
bool is_known_feature(std::string_view name)
{
    return name == "noAttrFast" || name == "noCanvasRect" || name == "webAnimations" || name == "noInPlaceText";
}

// An absent text becomes null, while an empty one stays a string, so the script can tell them
// apart.
json::JsonValue text_or_null(std::optional<std::string> const& text)
{
    return text ? json::JsonValue::string(*text) : json::JsonValue();
}

}

json::JsonValue safe_area_to_json(host::SafeArea const& area)
{
    // JSON has no form for infinity or NaN.
    auto finite = [](double value) { return std::isfinite(value) ? value : 0.0; };
    json::JsonValue object = json::JsonValue::object();
    object.set_f64("top", finite(area.top));
    object.set_f64("right", finite(area.right));
    object.set_f64("bottom", finite(area.bottom));
    object.set_f64("left", finite(area.left));
    object.set_f64("cornerLeft", finite(area.corner_left));
    object.set_f64("cornerRight", finite(area.corner_right));
    return object;
}

void boot_set_chat_data(json::JsonValue& object, sdk_policy::CheckedBotData const& checked, EmitEvent const& emit)
{
    // Both members are set before the early return, so they are present whether or not something
    // was refused.
    object.set("chatData", text_or_null(checked.chat_data));
    object.set("publicData", text_or_null(checked.public_data));
    if (checked.rejected.empty()) {
        return;
    }
    std::string names;
    for (auto const name : checked.rejected) {
        // Joins the refused names for a single event: the first name gets no prefix, so "a" and
        // "b" become "a and b".
        names += names.empty() ? "" : " and ";
        names += name;
    }
    emit("data-rejected", base::fill_text(chat_data_rejected_text, names));
}

std::string build_boot_configuration(host::HostConfig const& config, BootState const& state, EmitEvent const& emit)
{
    auto const& context = config.context;
    json::JsonValue out = json::JsonValue::object();
    out.set_str("html", state.html);

    json::JsonValue c = json::JsonValue::object();
    c.set_f64("memoryLimitBytes", static_cast<double>(config.memory_limit_bytes));
    c.set_f64("cpuLimitMs", config.cpu_limit_ms);
    c.set_f64("cpuQuotaMs", config.cpu_quota_ms);
    c.set_f64("cpuQuotaWindowMs", config.cpu_quota_window_ms);
    c.set_f64("cpuKillAfterMs", config.cpu_kill_after_ms);
    c.set_f64("mainThreadQuotaMs", config.main_thread_quota_ms);
    c.set_i32("maxTimers", config.max_timers);
    // Any value other than exactly "compat" falls back to the strict policy, a misspelt one
    // included.
    c.set_str("policy", config.policy == "compat" ? "compat" : "strict");
    c.set_bool("visible", state.visible);
    json::JsonValue viewport = json::JsonValue::object();
    viewport.set_f64("innerWidth", config.inner_width);
    viewport.set_f64("innerHeight", config.inner_height);
    viewport.set_f64("dpr", config.device_pixel_ratio);
    c.set("viewport", std::move(viewport));
    c.set_str("theme", config.theme);
    c.set("themeParams", sdk_policy::theme_params_to_json(sdk_policy::sdk_check_theme_params(config.theme_params)));
    c.set_str("locale", sdk_policy::sdk_check_locale(config.locale).value_or("en-US"));
    c.set("contentSafeArea", safe_area_to_json(state.content_safe_area));
    c.set_i32("profile", 1);

    // A preview gets empty storage without its stored values being looked at, so it reports no
    // refusal.
    if (context.preview) {
        c.set("storage", json::JsonValue::object());
    } else {
        sdk_policy::StoragePreload preload;
        preload.local = config.local_storage;
        preload.session = config.session_storage;
        auto storage = sdk_policy::storage_preload_to_json(preload);
        if (storage) {
            c.set("storage", std::move(*storage));
        } else {
            // The preload is accepted or refused as a whole: one refusal leaves both the local and
            // the session part out.
            c.set("storage", json::JsonValue::object());
            emit("storage-rejected", sdk_policy::preload_rejected_message());
        }
    }

    boot_set_chat_data(c,
        sdk_policy::sdk_check_chat_data(config.data.chat_data, config.data.public_data,
            context.is_copy ? sdk_policy::IsCopy::Yes : sdk_policy::IsCopy::No),
        emit);
    c.set_bool("isCopy", context.is_copy);
    c.set_bool("canQuery", context.can_query);
    c.set_bool("isPreview", context.preview);
    std::optional<std::string> chat_type;
    // For a preview or a copy the type stays null and is not even checked.
    if (!context.preview && !context.is_copy) {
        chat_type = sdk_policy::sdk_check_chat_type(context.chat_type);
    }
    c.set("chatType", text_or_null(chat_type));

    // Declared outside the branch because the refusals are reported further down, after the
    // viewer's own block has ended.
    std::vector<std::string_view> viewer_rejected;
    if (context.can_query && !context.preview) {
        std::optional<sdk_policy::ViewerInfo> viewer;
        // NOTE: a negative id is outside the accepted range like 0 is, so it maps to 0.
        if (context.viewer) {
            // The sign is tested before the cast because a negative number cast to unsigned wraps:
            // -5 would become 18446744073709551611 and look like a real id.
            viewer = sdk_policy::ViewerInfo { context.viewer->first_name, context.viewer->last_name,
                context.viewer->username, context.viewer->id > 0 ? static_cast<uint64_t>(context.viewer->id) : 0,
                context.viewer->is_premium };
        }
        auto checked = sdk_policy::sdk_check_viewer(viewer);
        c.set("viewer", checked.viewer ? sdk_policy::viewer_to_json(*checked.viewer) : json::JsonValue());
        viewer_rejected = std::move(checked.rejected);
    } else {
        // Without the right to query, or in a preview, the script sees null and nothing is
        // reported, even if the host supplied a viewer.
        c.set("viewer", json::JsonValue());
    }
    c.set_bool("wallet", context.wallet);
    for (auto const name : viewer_rejected) {
        emit("data-rejected",
            base::fill_text(viewer_rejected_text, name, name == "username" ? viewer_username_rule : viewer_name_rule));
    }

    json::JsonValue features = json::JsonValue::array();
    for (auto const& feature : config.features) {
        if (is_known_feature(feature)) {
            features.push(json::JsonValue::string(feature));
        }
    }
    c.set("features", std::move(features));
    // Moves the finished object out, so members of "config" have to be set above this point.
    out.set("config", std::move(c));
    return json::json_to_string(out);
}

}
