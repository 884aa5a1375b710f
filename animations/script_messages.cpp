/*
 * Turns a script's animation message into entries of the AnimationStore. apply_animation_message
 * takes the parse cache's lock and handles the entries in order, so a later entry for the same id
 * wins. An entry with a "css" object goes to apply_control, which stores a playback override for a
 * CSS animation or transition; other entries remove a script animation or pass through
 * read_animation and classify before they are stored. Script animations keep their times in
 * milliseconds, while overrides are converted to seconds.
 */
#include "animations/script_messages.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "animations/paint_summary.h"

namespace animations {

using widget_sandbox::json::JsonValue;

namespace {

// Limits the duration, delay and end delay, in either direction.
constexpr double one_day_ms = 86400000;
constexpr double max_iterations = 1000000000;
constexpr double max_hold_ms = 1e12;
constexpr double max_playback_rate = 1000;

// A member of another type counts as absent: a "direction" of 5 is read as "normal" and does not
// reject the entry. Only a wrong string does that, in the callers' checks.
std::string_view text_or(JsonValue const* value, std::string_view fallback)
{
    return value && value->is_string() ? std::string_view(value->as_string()) : fallback;
}

// Accepts a null pointer, so the result of get() can be passed straight in; a true result also
// means that the pointer may be followed.
bool is_number(JsonValue const* value) { return value && value->is_number(); }

// One shared object that lives until the program ends, so read_animation can hold a reference to
// it when an entry has no "timing" object and find each member absent.
JsonValue const& empty_object()
{
    static JsonValue const empty = JsonValue::object({});
    return empty;
}

// Must run after the keyframes are read. The offset is set before a keyframe's values are entered,
// because classify_keyframe_property consults it to learn whether a box shadow is set at 0 and at
// 1.
void classify(ScriptAnimation& animation)
{
    PaintSummary summary;
    for (auto const& keyframe : animation.keyframes) {
        summary.has_offset = true;
        summary.offset = keyframe.offset;
        for (auto const& [property, value] : keyframe.values) {
            classify_keyframe_property(summary, property, value);
        }
    }
    animation.paint_class = heavy_class(summary);
    animation.paints_backdrop = summary.backdrop;
}

// The keyframes of an animation entry, or none when one is invalid.
bool read_keyframes(TimingFunctionCache& cache, JsonValue::Array const& keyframes, ScriptAnimation& animation)
{
    // Offsets may repeat but not fall: 0, 0.5, 0.5, 1 passes, and 0.5, 0.3 fails at the second
    // entry. On failure `animation` keeps the keyframes read so far, so the caller has to discard
    // it.
    double minimum = 0;
    for (auto const& entry : keyframes) {
        if (!entry.is_object()) {
            return false; // It has no "offset".
        }
        auto const* offset = entry.get("offset");
        // The comparisons are written negated so that a NaN, for which both are false, is
        // rejected.
        if (!is_number(offset) || !(offset->as_number() >= minimum) || !(offset->as_number() <= 1)) {
            return false;
        }
        minimum = offset->as_number();
        ScriptKeyframe keyframe;
        keyframe.offset = minimum;
        auto easing = parse_easing_option(cache, entry.get("easing"));
        if (!easing) {
            return false;
        }
        keyframe.easing = std::move(*easing);
        // A composite that is not a string leaves the keyframe's default in place; an unknown
        // string rejects the animation.
        if (auto const* composite = entry.get("composite"); composite && composite->is_string()) {
            auto const& text = composite->as_string();
            if (text != "replace" && text != "add" && text != "accumulate") {
                return false;
            }
            keyframe.composite = text;
        }
        if (auto const* values = entry.get("values"); values && values->is_object()) {
            // Counts the members as sent, including those the loop below skips because their value
            // is not a string.
            if (values->as_object().size() > max_keyframe_values) {
                return false;
            }
            for (auto const& member : values->as_object()) {
                if (member.value.is_string()) {
                    keyframe.values.emplace_back(member.key, member.value.as_string());
                }
            }
            // Orders the pairs by name and then by value, so the result does not depend on how the
            // script ordered the members.
            std::stable_sort(keyframe.values.begin(), keyframe.values.end());
            for (auto const& [property, value] : keyframe.values) {
                // Lists a property once, at its first appearance across the keyframes. The search
                // is linear, but the bounds allow at most 64 * 64 = 4096 names.
                if (std::find(animation.properties.begin(), animation.properties.end(), property)
                    == animation.properties.end()) {
                    animation.properties.push_back(property);
                }
            }
        }
        animation.keyframes.push_back(std::move(keyframe));
    }
    return true;
}

// Steps b to l of an animation entry: the animation, or none when the entry is invalid.
std::optional<ScriptAnimation> read_animation(TimingFunctionCache& cache, JsonValue const& entry, double clock_offset)
{
    auto const* id = entry.get("id");
    auto const* target = entry.get("target");
    auto const* keyframes = entry.get("keyframes");
    // Too many keyframes reject the whole entry instead of being cut off; an empty array passes.
    if (!is_number(id) || !is_number(target) || !keyframes || !keyframes->is_array()
        || keyframes->as_array().size() > max_script_keyframes) {
        return std::nullopt;
    }
    ScriptAnimation animation;
    animation.easing.text = "linear";
    animation.id = number_to_id(id->as_number());
    animation.target = number_to_id(target->as_number());
    auto const* timing_member = entry.get("timing");
    JsonValue const& timing = timing_member && timing_member->is_object() ? *timing_member : empty_object();

    auto const duration = get_time_member(timing, "duration");
    auto const delay = get_time_member(timing, "delay");
    auto const end_delay = get_time_member(timing, "endDelay");
    // Only the duration has to be 0 or more; a negative delay or end delay is allowed.
    if (!duration.ok || !delay.ok || !end_delay.ok || duration.value < 0) {
        return std::nullopt;
    }
    animation.duration = duration.value;
    animation.delay = delay.value;
    animation.end_delay = end_delay.value;

    if (auto const* iterations = timing.get("iterations")) {
        // JSON cannot express infinity, and a script's JSON.stringify writes it as null, so null
        // means endless here. An absent member keeps the default, and a value of another type,
        // such as a string, rejects the entry.
        if (iterations->is_null()) {
            animation.iterations = std::numeric_limits<double>::infinity();
        } else if (iterations->is_number() && iterations->as_number() >= 0
            && iterations->as_number() <= max_iterations) {
            animation.iterations = iterations->as_number();
        } else {
            return std::nullopt;
        }
    }
    // Unlike "iterations", a value that is not a number is ignored here; only a number out of
    // range rejects the entry.
    if (auto const* start = timing.get("iterationStart"); is_number(start)) {
        if (!(start->as_number() >= 0 && start->as_number() <= max_iterations)) {
            return std::nullopt;
        }
        animation.iteration_start = start->as_number();
    }
    auto const direction = text_or(timing.get("direction"), "normal");
    if (direction != "normal" && direction != "reverse" && direction != "alternate"
        && direction != "alternate-reverse") {
        return std::nullopt;
    }
    animation.direction = direction;
    auto const fill = text_or(timing.get("fill"), "none");
    if (fill != "none" && fill != "forwards" && fill != "backwards" && fill != "both" && fill != "auto") {
        return std::nullopt;
    }
    animation.fill = fill == "auto" ? "none" : fill;
    auto easing = parse_easing_option(cache, timing.get("easing"));
    if (!easing) {
        return std::nullopt;
    }
    animation.easing = std::move(*easing);

    if (!read_keyframes(cache, keyframes->as_array(), animation)) {
        return std::nullopt;
    }
    auto const composite = text_or(entry.get("composite"), "replace");
    if (composite != "replace" && composite != "add" && composite != "accumulate") {
        return std::nullopt;
    }
    animation.composite = composite;
    auto const iteration_composite = text_or(entry.get("iterationComposite"), "replace");
    if (iteration_composite != "replace" && iteration_composite != "accumulate") {
        return std::nullopt;
    }
    animation.iteration_composite = iteration_composite;

    if (auto const* start = entry.get("startTime"); is_number(start)) {
        // Moves the start to the renderer's clock: 5000 with an offset of -1200 is stored as 3800
        // ms. The sum is checked as well, since adding the offset can overflow.
        double const value = start->as_number() + clock_offset;
        if (!std::isfinite(start->as_number()) || !std::isfinite(value)) {
            return std::nullopt;
        }
        animation.has_start = true;
        animation.start = value;
    }
    // A hold time is a position within the animation, not a moment on a clock, so no offset is
    // added. Negative values pass within the bound.
    if (auto const* hold = entry.get("holdTime"); is_number(hold)) {
        double const value = hold->as_number();
        if (!std::isfinite(value) || std::fabs(value) > max_hold_ms) {
            return std::nullopt;
        }
        animation.has_hold = true;
        animation.hold = value;
    }
    auto const* rate = entry.get("playbackRate");
    // Zero and negative rates are valid, down to -1000; a missing rate means 1.
    animation.playback_rate = is_number(rate) ? rate->as_number() : 1;
    if (!std::isfinite(animation.playback_rate) || std::fabs(animation.playback_rate) > max_playback_rate) {
        return std::nullopt;
    }
    // With neither a start nor a hold there is nothing to tell where the animation stands at a
    // given time.
    if (!animation.has_start && !animation.has_hold) {
        return std::nullopt;
    }
    return animation;
}

// Returns without touching the store when an entry is invalid, so an earlier override stays in
// force. This differs from script animations, where an invalid entry erases the stored one.
void apply_control(AnimationStore& store, JsonValue const& entry, JsonValue const& css, double clock_offset)
{
    auto const* target = entry.get("target");
    auto const* kind = css.get("kind");
    auto const* name = css.get("name");
    auto const* origin = css.get("origin");
    if (!is_number(target) || !kind || !kind->is_string() || !name || !name->is_string() || !is_number(origin)) {
        return;
    }
    if (kind->as_string() != "transition" && kind->as_string() != "animation") {
        return;
    }
    int64_t const node = number_to_id(target->as_number());
    // Gives keys such as "transition:opacity", so a transition and an animation of the same name
    // on one node stay apart.
    std::string const key = kind->as_string() + ":" + name->as_string();
    if (auto const* remove = entry.get("remove"); remove && remove->is_bool() && remove->as_bool()) {
        if (auto const it = store.playback_overrides.find(node); it != store.playback_overrides.end()) {
            it->second.erase(key);
            // Drops a node's empty map, which would otherwise go on counting against
            // max_override_nodes.
            if (it->second.empty()) {
                store.playback_overrides.erase(it);
            }
        }
        return;
    }
    PlaybackOverride control;
    auto const* rate = entry.get("playbackRate");
    control.playback_rate = is_number(rate) ? rate->as_number() : 1;
    if (!std::isfinite(control.playback_rate) || std::fabs(control.playback_rate) > max_playback_rate) {
        return;
    }
    auto const* cancelled = entry.get("cancelled");
    control.cancelled = cancelled && cancelled->is_bool() && cancelled->as_bool();
    control.origin = origin->as_number() / 1000;
    if (auto const* start = entry.get("startTime"); is_number(start)) {
        control.has_start = true;
        // The offset is in milliseconds, so it is added before the division: 1500 with an offset
        // of -500 becomes 1 s.
        control.start = (start->as_number() + clock_offset) / 1000;
    }
    if (auto const* hold = entry.get("holdTime"); is_number(hold)) {
        control.has_hold = true;
        control.hold = hold->as_number() / 1000;
    }
    // An override must do something to the timing: a start, a hold or a cancellation is enough,
    // but a rate alone is not.
    if (!control.has_start && !control.has_hold && !control.cancelled) {
        return;
    }
    if ((control.has_start && !std::isfinite(control.start)) || (control.has_hold && !std::isfinite(control.hold))) {
        return;
    }
    // NOTE: the origin is kept in seconds as given; a non-finite one only never matches.
    if (!store.playback_overrides.contains(node) && store.playback_overrides.size() >= max_override_nodes) {
        return;
    }
    // Replaces the old override as a whole, so a hold set earlier is gone if the new entry does
    // not repeat it.
    store.playback_overrides[node].insert_or_assign(key, control);
}

}

// The limits are tested before the cast because converting a double outside the int32_t range is
// undefined. 3e9 gives 2147483647 and -1.9 gives -1. Numbers that differ only in their fraction
// share an id: 1.2 and 1.7 both give 1.
int64_t number_to_id(double number)
{
    if (!std::isfinite(number)) {
        return 0;
    }
    if (number >= 2147483647.0) {
        return 2147483647;
    }
    if (number <= -2147483648.0) {
        return -2147483648LL;
    }
    return static_cast<int64_t>(static_cast<int32_t>(std::trunc(number)));
}

// A failed read also carries the value 0, so callers must test `ok` first. A string such as "100"
// fails; it is not converted.
TimeMember get_time_member(JsonValue const& value, std::string_view key)
{
    auto const* member = value.get(key);
    if (!value.is_object() || !member || member->is_null()) {
        return { true, 0 };
    }
    if (member->is_number() && std::isfinite(member->as_number()) && std::fabs(member->as_number()) <= one_day_ms) {
        return { true, member->as_number() };
    }
    return { false, 0 };
}

std::optional<TimingFunction> parse_easing_option(TimingFunctionCache& cache, JsonValue const* easing)
{
    std::string_view const text = text_or(easing, "linear");
    // An empty text is an error, unlike a missing one. The length is checked before parsing, which
    // bounds the parser's work.
    if (text.empty() || text.size() > max_easing_bytes) {
        return std::nullopt;
    }
    auto parsed = parse_timing_function(cache, text);
    if (!parsed) {
        return std::nullopt;
    }
    // Only the x coordinates are limited, because time must not run backwards along the curve; y
    // may overshoot, so cubic-bezier(0.5, -1, 0.5, 2) passes.
    if (parsed->kind == TimingFunctionKind::CubicBezier
        && !(parsed->x1 >= 0 && parsed->x1 <= 1 && parsed->x2 >= 0 && parsed->x2 <= 1)) {
        return std::nullopt;
    }
    // With jump-none, n steps make n - 1 jumps, so a single step would have none.
    if (parsed->kind == TimingFunctionKind::Steps && parsed->position == StepPosition::JumpNone && parsed->steps < 2) {
        return std::nullopt;
    }
    if (parsed->kind == TimingFunctionKind::LinearPoints && parsed->points.size() > max_easing_points) {
        return std::nullopt;
    }
    return parsed;
}

void apply_animation_message(AnimationStore& store, JsonValue const& message, double clock_offset)
{
    // `cache` refers to data reached through `locked`, which therefore has to stay in scope until
    // the last entry is read.
    auto locked = store.parse_cache->lock();
    auto& cache = locked.caches().timing;
    auto const* anims = message.get("anims");
    if (!anims || !anims->is_array()) {
        return;
    }
    auto const& entries = anims->as_array();
    // Entries past the limit are dropped, while those before it still take effect.
    size_t const count = std::min(entries.size(), max_message_entries);
    for (size_t i = 0; i < count; ++i) {
        auto const& entry = entries[i];
        auto const* id_member = entry.get("id");
        if (!entry.is_object() || !is_number(id_member)) {
            continue;
        }
        // An entry with a "css" object never reaches the script animations, even when that object
        // is empty; its id must be a number but is not used further.
        if (auto const* css = entry.get("css"); css && css->is_object()) {
            if (!css->as_object().empty()) {
                apply_control(store, entry, *css, clock_offset);
            }
            continue;
        }
        int64_t const id = number_to_id(id_member->as_number());
        // Tested before the entry is read in full, so a removal needs no target, timing or
        // keyframes.
        if (auto const* remove = entry.get("remove"); remove && remove->is_bool() && remove->as_bool()) {
            store.script_animations.erase(id);
            continue;
        }
        auto animation = read_animation(cache, entry, clock_offset);
        if (!animation) {
            // An update that fails must not leave the old animation running: if id 7 is sent again
            // with a duration of "fast", animation 7 is erased.
            store.script_animations.erase(id);
            continue;
        }
        // When the store is full, new ids are dropped, but an id already present can still be
        // replaced.
        if (!store.script_animations.contains(id) && store.script_animations.size() >= max_script_animations) {
            continue;
        }
        classify(*animation);
        // The key equals the animation's own id, since both come from number_to_id on the same
        // member.
        store.script_animations.insert_or_assign(id, std::move(*animation));
    }
}

}
