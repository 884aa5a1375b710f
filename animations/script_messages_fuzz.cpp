#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "animations/script_messages.h"
#include "base/check.h"
#include "widget-sandbox/json/json_reader.h"

using namespace animations;
using namespace widget_sandbox::json;

// Reads the input as a JSON message (or, when it is no JSON, wraps nothing) and applies it
// twice to a fresh store: every stored animation and control keeps the message bounds
// and finite times, and a second application of the same message keeps them too.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    auto message = json_parse_text(text, 64, LoneSurrogates::Replace);
    if (!message) {
        return 0;
    }
    AnimationStore store;
    for (double offset : { 0.0, 1e300 }) {
        apply_animation_message(store, *message, offset);
        BASE_CHECK(store.script_animations.size() <= max_script_animations);
        BASE_CHECK(store.playback_overrides.size() <= max_override_nodes);
        for (auto const& [id, animation] : store.script_animations) {
            BASE_CHECK(id == animation.id);
            BASE_CHECK(animation.has_start || animation.has_hold);
            BASE_CHECK(std::isfinite(animation.start) && std::isfinite(animation.hold));
            BASE_CHECK(animation.duration >= 0 && std::isfinite(animation.duration));
            BASE_CHECK(std::isfinite(animation.playback_rate));
            BASE_CHECK(animation.keyframes.size() <= max_script_keyframes);
            BASE_CHECK(animation.paint_class == 1 || animation.paint_class == 2);
            double previous = 0;
            for (auto const& keyframe : animation.keyframes) {
                BASE_CHECK(keyframe.offset >= previous && keyframe.offset <= 1);
                BASE_CHECK(keyframe.values.size() <= max_keyframe_values);
                BASE_CHECK(keyframe.easing.points.size() <= max_easing_points);
                previous = keyframe.offset;
            }
        }
        for (auto const& [node, controls] : store.playback_overrides) {
            BASE_CHECK(!controls.empty());
            for (auto const& [key, control] : controls) {
                BASE_CHECK(key.starts_with("animation:") || key.starts_with("transition:"));
                BASE_CHECK(control.has_start || control.has_hold || control.cancelled);
                BASE_CHECK(std::isfinite(control.playback_rate));
            }
        }
    }
    return 0;
}
