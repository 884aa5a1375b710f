/*
 * Tells which animations paint at a given moment and condenses them into one number. The census
 * walks CSS animations, transitions and script animations in that order, works out a time for
 * each, skips those of paint class 2 or outside their time, and adds one mixed word for each that
 * remains. The running test is looser: it can be true while the census is 0. In the census, a
 * playback control found under a prefix plus a name replaces the elapsed time. The digests chain
 * FNV-1a over fields, so there the order of feeding matters.
 */
#include "animations/census.h"

#include <algorithm>
#include <cmath>

#include "animations/animation_timing.h"
#include "animations/paint_summary.h"
#include "css/value_text.h"

namespace animations {

namespace {

// All three multipliers are odd, so a product modulo 2^64 keeps distinct inputs distinct. The
// first spreads node ids, the second script animation ids, and the third scrambles the finished
// word.
constexpr uint64_t golden = 0x9E3779B97F4A7C15ULL;
constexpr uint64_t xxhash_prime = 0xC2B2AE3D27D4EB4FULL;
constexpr uint64_t murmur_multiplier = 0xFF51AFD7ED558CCDULL;

void mix(uint64_t& fingerprint, uint64_t word)
{
    // Carries in a product move only upwards, so the next line folds the high bits back into the
    // low half.
    uint64_t const x = word * murmur_multiplier;
    // Adding makes the result independent of the order of the words, and it keeps duplicates: two
    // equal words would cancel under xor, but count twice in a sum.
    fingerprint += x ^ (x >> 33);
}

std::pair<uint8_t, bool> classify_keyframes(AnimationStore const& store, std::string const& name)
{
    auto const rule = store.keyframes.find(name);
    if (rule == store.keyframes.end()) {
        // A name without a rule gets class 2, which the census skips.
        return { 2, false };
    }
    // One summary gathers all keyframes of the rule, and the class is decided once at the end. The
    // offset is set before the declarations it belongs to are classified.
    PaintSummary summary;
    for (auto const& keyframe : rule->second.keyframes) {
        summary.has_offset = true;
        summary.offset = keyframe.offset;
        for (auto const& declaration : *keyframe.declarations) {
            classify_keyframe_property(summary, declaration.name, declaration.value);
        }
    }
    uint8_t const paint_class = heavy_class(summary);
    return { paint_class, paint_class == 1 && summary.backdrop };
}

// The elapsed time a control gives, or none when it cancels.
std::optional<double> controlled_elapsed(PlaybackOverride const& control, double now)
{
    // Cancelling wins over a hold, and a hold wins over running time.
    if (control.cancelled) {
        return std::nullopt;
    }
    if (control.has_hold) {
        return control.hold;
    }
    // Without a start the difference is now - now, so the animation stands at 0. With start 2,
    // rate 2 and now 5 the result is 6.
    return (now - (control.has_start ? control.start : now)) * control.playback_rate;
}

// The result points into the store's map, so it may be used only while that entry stays there.
PlaybackOverride const* control_of(AnimationStore const& store, int64_t node, std::string const& key)
{
    if (store.playback_overrides.empty()) {
        return nullptr;
    }
    auto const by_node = store.playback_overrides.find(node);
    if (by_node == store.playback_overrides.end()) {
        return nullptr;
    }
    auto const it = by_node->second.find(key);
    return it == by_node->second.end() ? nullptr : &it->second;
}

ScriptTiming script_timing(ScriptAnimation const& animation, double now)
{
    // The clock comes in seconds, but script times are in milliseconds. With now 0, start 2000 and
    // rate -1 the local time is 2000.
    double const local = (now * 1000 - animation.start) * animation.playback_rate;
    return script_animation_progress(animation, true, local, animation.playback_rate >= 0);
}

void feed(uint64_t& state, std::string_view bytes)
{
    state = fnv1a(state, bytes);
    // The separator keeps field borders in the digest: "ab" then "c" must not give the same bytes
    // as "a" then "bc".
    state = fnv1a(state, "|");
}

void feed_number(uint64_t& state, double value)
{
    // Non-finite numbers keep their own names, so that they differ from 0 and each other.
    if (std::isnan(value)) {
        feed(state, "nan");
    } else if (std::isinf(value)) {
        feed(state, value > 0 ? "inf" : "-inf");
    } else {
        feed(state, css::css_number_to_text(value, 6));
    }
}

}

void digest_text(uint64_t& state, std::string_view bytes) { feed(state, bytes); }
void digest_number(uint64_t& state, double value) { feed_number(state, value); }

uint64_t fnv1a(uint64_t state, std::string_view bytes)
{
    // The byte must be unsigned: a negative char would be sign-extended and flip the upper bits of
    // the state too.
    for (unsigned char c : bytes) {
        state = (state ^ c) * 0x100000001B3ULL;
    }
    return state;
}

uint64_t animation_census(AnimationStore& store, double now, std::vector<CensusEntry>* entries)
{
    if (entries) {
        entries->clear();
    }
    uint64_t fingerprint = 0;
    for (auto const& [node, animations] : store.css_animations) {
        for (auto const& animation : animations) {
            if (animation.ended) {
                continue;
            }
            auto const& spec = animation.spec;
            // The class is cached by keyframes name, including the 2 of a name without a rule. A
            // change to the keyframes therefore shows here only once the entry has been dropped.
            auto cached = store.paint_class_cache.find(spec.name);
            if (cached == store.paint_class_cache.end()) {
                auto const [paint_class, backdrop] = classify_keyframes(store, spec.name);
                // The low seven bits hold the class and the top bit the backdrop flag: class 1
                // with a backdrop is stored as 0x81.
                cached = store.paint_class_cache.emplace(spec.name, (paint_class & 0x7F) | (backdrop ? 0x80 : 0)).first;
            }
            uint8_t const paint_class = cached->second & 0x7F;
            bool const backdrop = (cached->second & 0x80) != 0;
            if (paint_class == 2) {
                continue;
            }
            // A paused animation is measured at its pause, so its elapsed time stands still.
            // Earlier pauses are taken out by moving the start later.
            double elapsed = animation.paused_at.value_or(now) - (animation.start + animation.paused_total);
            if (auto const* control = control_of(store, node, "animation:" + spec.name)) {
                auto const controlled = controlled_elapsed(*control, now);
                if (!controlled) {
                    continue;
                }
                elapsed = *controlled;
            }
            double const t = elapsed - spec.delay;
            // The floor gives an animation of zero duration a short active time: with 3 iterations
            // it counts until 0.0003. An infinite count has no end.
            if (t < 0 || t >= std::max(spec.duration, 0.0001) * spec.iteration_count) {
                continue;
            }
            // The top 16 bits start with a different value for each of the three kinds, so the
            // same name on the same node gives different words as an animation and as a
            // transition.
            mix(fingerprint,
                ((static_cast<uint64_t>(backdrop) | 0x6100) << 48) ^ (static_cast<uint64_t>(node) * golden)
                    ^ fnv1a(fnv1a_offset_basis, spec.name));
            if (entries) {
                entries->push_back({ spec.name, node, 0, paint_class, backdrop, 'a' });
            }
        }
    }
    for (auto const& [node, transitions] : store.transitions) {
        for (auto const& [property, transition] : transitions) {
            if (transition.paint_class == 2) {
                continue;
            }
            // Transitions carry their paint class in the record, set when they were created, so no
            // keyframes lookup is needed.
            double elapsed = now - transition.start;
            if (auto const* control = control_of(store, node, "transition:" + property)) {
                auto const controlled = controlled_elapsed(*control, now);
                if (!controlled) {
                    continue;
                }
                elapsed = *controlled;
            }
            double const d = elapsed - transition.delay;
            if (d < 0 || d >= transition.duration) {
                continue;
            }
            mix(fingerprint,
                ((static_cast<uint64_t>(transition.backdrop) | 0x7400) << 48) ^ (static_cast<uint64_t>(node) * golden)
                    ^ fnv1a(fnv1a_offset_basis, property));
            if (entries) {
                entries->push_back({ property, node, 0, transition.paint_class, transition.backdrop, 't' });
            }
        }
    }
    for (auto const& [id, animation] : store.script_animations) {
        // A held, unstarted or zero-rate script animation does not move, so it needs no repaint.
        if (animation.paint_class == 2 || animation.has_hold || !animation.has_start || animation.playback_rate == 0) {
            continue;
        }
        auto const timing = script_timing(animation, now);
        // Only the phase the animation has already left behind rules it out. Playing forwards
        // before its start, or backwards after its end, it is still heading for its active phase
        // and counts.
        if (timing.state == ScriptTimingState::Unresolved || (animation.playback_rate > 0 && timing.after_phase)
            || (animation.playback_rate < 0 && timing.before_phase)) {
            continue;
        }
        // The id is mixed in so that two script animations on one target differ. The offset basis
        // is the hash of an empty name, which is also what the entry gets.
        mix(fingerprint,
            (static_cast<uint64_t>(id) * xxhash_prime)
                ^ ((static_cast<uint64_t>(animation.paints_backdrop) | 0x7700) << 48)
                ^ (static_cast<uint64_t>(animation.target) * golden) ^ fnv1a_offset_basis);
        if (entries) {
            entries->push_back({ "", animation.target, id, animation.paint_class, animation.paints_backdrop, 'w' });
        }
    }
    return fingerprint;
}

bool animations_any_running(AnimationStore const& store, double now, std::set<int64_t> const& excluded)
{
    // A node's presence is enough, whatever the times or paint classes of its transitions. This
    // relies on empty maps being removed, as update_node_transitions does.
    for (auto const& [node, transitions] : store.transitions) {
        if (!excluded.contains(node)) {
            return true;
        }
    }
    for (auto const& [id, animation] : store.script_animations) {
        if (animation.has_hold || !animation.has_start || animation.playback_rate == 0
            || excluded.contains(animation.target)) {
            continue;
        }
        auto const timing = script_timing(animation, now);
        if (timing.state == ScriptTimingState::Unresolved) {
            continue;
        }
        if (!timing.before_phase && !timing.after_phase) {
            return true;
        }
        if ((animation.playback_rate > 0 && timing.before_phase)
            || (animation.playback_rate < 0 && timing.after_phase)) {
            return true;
        }
    }
    for (auto const& [node, animations] : store.css_animations) {
        if (excluded.contains(node)) {
            continue;
        }
        for (auto const& animation : animations) {
            // No time is checked here: until it is marked as ended, an unpaused animation with
            // keyframes counts as running.
            if (!animation.ended && !animation.spec.paused && store.keyframes.contains(animation.spec.name)) {
                return true;
            }
        }
    }
    return false;
}

uint64_t css_animation_digest(CssAnimation const& animation, uint64_t& state)
{
    auto const& spec = animation.spec;
    feed(state, spec.name);
    // Start and paused time are fed as one sum, 2 and 1.25 as "3.25", because only the sum affects
    // the timeline.
    feed_number(state, animation.start + animation.paused_total);
    feed_number(state, spec.duration);
    feed(state, spec.timing_function);
    feed_number(state, spec.delay);
    feed_number(state, spec.iteration_count);
    feed(state, spec.direction);
    feed(state, spec.fill_mode);
    feed(state, spec.paused ? "1" : "0");
    return state;
}

uint64_t css_animation_digest_once(CssAnimation& animation)
{
    // Later changes to the record do not alter a digest that is already stored. Code that changes
    // the record must reset it or build a new record.
    if (!animation.digest) {
        uint64_t state = fnv1a_offset_basis;
        animation.digest = css_animation_digest(animation, state);
    }
    return *animation.digest;
}

void playback_override_digest(std::map<std::string, PlaybackOverride> const* controls, uint64_t& state,
    std::string_view prefix, std::string_view name)
{
    if (!controls) {
        return;
    }
    std::string const key = std::string(prefix) + std::string(name);
    auto const it = controls->find(key);
    if (it == controls->end()) {
        return;
    }
    auto const& control = it->second;
    feed(state, key);
    feed_number(state, control.origin);
    // A missing start or hold is still fed, as -1, so the fields keep their positions.
    feed_number(state, control.has_start ? control.start : -1);
    feed_number(state, control.has_hold ? control.hold : -1);
    feed_number(state, control.playback_rate);
    feed(state, control.cancelled ? "1" : "0");
}

}
