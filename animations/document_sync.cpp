/*
 * Runs one animation pass for a document: it refreshes the keyframes, feeds the declared values
 * into the store, samples the frame at the current time and hands the resulting patch back.
 * sync_node_animations drives all of it, and the two property lists tell the document which
 * declarations to collect. The sync state carries a reentry flag, a style signature and a
 * declarations stamp between calls, so unchanged styles or declarations skip their step. Keyframes
 * are rebuilt before the declarations are applied, and both come before sampling.
 */
#include "animations/document_sync.h"

#include <chrono>

#include "css/light_dark.h"

namespace animations {

namespace {

double steady_milliseconds()
{
    // Fixed on the first call, so readings start near 0 and never run backwards.
    static auto const origin = std::chrono::steady_clock::now();
    auto const elapsed = std::chrono::steady_clock::now() - origin;
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

// Holds the flag true for its own lifetime, so an early exit or an exception still clears it.
// Copying is disabled because a destroyed copy would clear the flag while the pass is still
// running.
class SyncingFlag {
public:
    explicit SyncingFlag(bool& flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~SyncingFlag() { m_flag = false; }
    SyncingFlag(SyncingFlag const&) = delete;
    SyncingFlag& operator=(SyncingFlag const&) = delete;

private:
    bool& m_flag;
};

void rebuild_keyframes(
    AnimationStore& store, AnimationDocument const& document, std::vector<std::string> const& texts, bool dark)
{
    // The texts are rewritten and scanned before the parse cache is locked, which keeps the calls
    // into the document outside the lock.
    std::vector<std::string> sheets;
    sheets.reserve(texts.size());
    for (auto const& text : texts) {
        sheets.push_back(css::css_scan_value(document.rewrite_media_queries(text, dark), dark, 0));
    }
    auto locked = store.parse_cache->lock();
    // Parsed into a fresh map that then replaces the old one whole, so rules that are gone from
    // the styles do not linger.
    KeyframesMap keyframes;
    for (auto const& sheet : sheets) {
        parse_keyframes_rules(sheet, locked.caches().timing, keyframes);
    }
    store.keyframes = std::move(keyframes);
    store.paint_class_cache.clear();
}

}

std::vector<std::string_view> const& synced_properties()
{
    // The animation and transition names feed the entry parsers; the others are the values watched
    // for changes. The views point at literals, so they stay valid.
    static std::vector<std::string_view> const properties = { "animation", "animation-name", "animation-duration",
        "animation-timing-function", "animation-delay", "animation-iteration-count", "animation-direction",
        "animation-fill-mode", "animation-play-state", "transition", "transition-property", "transition-duration",
        "transition-timing-function", "transition-delay", "transform", "opacity", "color", "background-color",
        "background", "width", "height", "top", "left", "right", "bottom", "box-shadow", "border-color", "max-height",
        "stroke-dashoffset", "fill", "stroke", "translate", "scale", "rotate", "filter", "letter-spacing", "font-size",
        "margin-top", "margin-left", "flex-grow", "transform-origin", "backdrop-filter" };
    return properties;
}

std::vector<std::string_view> const& trigger_properties()
{
    static std::vector<std::string_view> const triggers = { "animation", "animation-name", "transition",
        "transition-property", "backdrop-filter", "filter", "box-shadow" };
    return triggers;
}

void sync_node_animations(AnimationStore& store, AnimationSyncState& state, AnimationDocument& document)
{
    // Applying a patch may lead back into this function, and a nested call must not touch the
    // store halfway through a pass.
    if (state.syncing || document.is_suspended()) {
        return;
    }
    // Optional so that the flag can be cleared before the function ends.
    std::optional<SyncingFlag> syncing(std::in_place, state.syncing);
    // A custom time source must return milliseconds, as the fallback does; the store works in
    // seconds.
    double const milliseconds = state.time_source ? state.time_source() : steady_milliseconds();
    double const seconds = milliseconds / 1000;
    // The style signature: the scheme, then every style text and a 0x01.
    bool const dark = document.is_dark();
    auto const texts = document.style_texts();
    // The byte after every text keeps the boundaries visible: "ab" and "c" would otherwise give
    // the same signature as "a" and "bc".
    std::string signature(1, dark ? 'd' : 'l');
    for (auto const& text : texts) {
        signature += text;
        signature += '\x01';
    }
    if (signature != state.style_signature) {
        state.style_signature = std::move(signature);
        rebuild_keyframes(store, document, texts, dark);
    }
    // Script-driven animations of nodes that are gone.
    std::erase_if(store.script_animations, [&](auto const& entry) { return !document.has_node(entry.second.target); });
    auto declarations = document.collect_node_declarations(synced_properties(), trigger_properties(), {});
    std::vector<int64_t> targets;
    for (auto const& [id, animation] : store.script_animations) {
        if (std::find(targets.begin(), targets.end(), animation.target) == targets.end()) {
            targets.push_back(animation.target);
        }
    }
    if (targets.empty()) {
        // A stamp of 0 never counts as unchanged. With a stamp of 7 on two calls in a row, the
        // second skips the update and goes straight to sampling.
        if (declarations.stamp == 0 || declarations.stamp != state.declarations_stamp) {
            store.script_base_values.clear();
            store.update_from_declarations(declarations.nodes, seconds);
            state.declarations_stamp = declarations.stamp;
        }
    } else {
        // Forces a full update on the first pass after the last script animation ends. Without it,
        // an unchanged stamp would leave the merged script values in place.
        state.declarations_stamp = 0;
        store.script_base_values.clear();
        std::vector<std::string> names;
        for (auto const node : targets) {
            for (auto const& [id, animation] : store.script_animations) {
                if (animation.target != node) {
                    continue;
                }
                for (auto const& name : animation.properties) {
                    if (std::find(names.begin(), names.end(), name) == names.end()) {
                        names.push_back(name);
                    }
                }
            }
        }
        // Views into names, which must not change until the collection below is done.
        std::vector<std::string_view> const name_views(names.begin(), names.end());
        auto const script = document.collect_node_declarations(name_views, {}, targets);
        for (auto const& [node, values] : script.nodes) {
            auto& merged = declarations.nodes[node];
            for (auto const& [name, value] : values) {
                bool const animation_name = name.size() >= 9 && name.starts_with("animation");
                bool const transition_name = name.size() >= 10 && name.starts_with("transition");
                // Script values only fill gaps: a value already collected wins, and animation and
                // transition settings are left out so that they cannot start anything here.
                if (!animation_name && !transition_name && !merged.contains(name)) {
                    merged.emplace(name, value);
                }
            }
            // Keeps the full set, including the values that were not merged above.
            store.script_base_values.insert_or_assign(node, values);
        }
        store.update_from_declarations(declarations.nodes, seconds);
    }
    // 7 to 10.
    auto const modes = document.update_layers(seconds);
    auto patch = sample_animation_frame(store, seconds, modes);
    dispatch_animation_events(store, document.listened_events(), document.outgoing_messages(), document.is_frozen());
    document.apply_patch(std::move(patch));
    // 11, 12: the flag is clear before the paint check, which may relayout and sync again.
    syncing.reset();
    document.check_paint_limits();
}

}
