/*
 * Turns the declared animation and transition properties of one node into lists of specs. The
 * shorthand is split at commas into items and each item into words, which are recognised by trying
 * one reading after another. Longhands are then laid over the result by position, with shorter
 * lists repeated. Entries that cannot run are dropped last, because removing them earlier would
 * shift the positions the longhands rely on.
 */
#include "animations/declaration_entries.h"

#include <cmath>
#include <limits>

#include "css/value_text.h"

namespace animations {

namespace {

double const infinity = std::numeric_limits<double>::infinity();

// Without a reader no text counts as a time, so the longhand setters fall back to 0.
std::optional<double> read_time(TimeReader parse_time, std::string_view text)
{
    return parse_time ? parse_time(text) : std::nullopt;
}

// The words of one shorthand item: split at spaces outside parentheses and quotes.
std::vector<std::string> item_words(std::string_view item)
{
    std::vector<std::string> words;
    for (auto& word : css::css_split_list(css::css_trim_view(item), ' ')) {
        // Several spaces in a row yield empty words, which would otherwise be taken for a name.
        if (!word.empty()) {
            words.push_back(std::move(word));
        }
    }
    return words;
}

// Each word goes to the first reading that accepts it, so the order of the branches matters:
// keywords come before names, and a word nothing else accepts becomes the name. If several do, the
// last one stays. With a reader that accepts seconds, "fade 2s ease 1s infinite" gives duration 2,
// delay 1, timing "ease" and an endless count.
AnimationSpec animation_item(std::string_view item, TimingFunctionCache& cache, TimeReader parse_time)
{
    AnimationSpec spec = default_animation_spec();
    bool has_duration = false;
    bool has_fill = false;
    for (auto const& word : item_words(item)) {
        auto const lower = css::ascii_lowercase_copy(word);
        if (auto const time = read_time(parse_time, word)) {
            // The first time is the duration; every later one the delay.
            (has_duration ? spec.delay : spec.duration) = *time;
            has_duration = true;
        } else if (parse_timing_function(cache, word)) {
            spec.timing_function = lower;
        } else if (lower == "infinite") {
            spec.iteration_count = infinity;
        } else if (auto const number = css::css_parse_number(word)) {
            spec.iteration_count = *number;
        } else if (lower == "normal" || lower == "reverse" || lower == "alternate" || lower == "alternate-reverse") {
            spec.direction = lower;
        } else if (lower == "forwards" || lower == "backwards" || lower == "both" || (lower == "none" && !has_fill)) {
            // "none" is a fill mode too (CSS Animations): only a second one names the
            // animation.
            spec.fill_mode = lower;
            has_fill = true;
        } else if (lower == "running" || lower == "paused") {
            spec.paused = lower == "paused";
        } else {
            // The name keeps its case, unlike the keywords, because keyframes are looked up by the
            // exact text.
            spec.name = word;
        }
    }
    return spec;
}

// There are only three readings here: a word that is neither a time nor a timing function is the
// property. Unlike an animation spec, the entry keeps the parsed timing function.
TransitionEntry transition_item(std::string_view item, TimingFunctionCache& cache, TimeReader parse_time)
{
    TransitionEntry entry;
    bool has_duration = false;
    for (auto const& word : item_words(item)) {
        if (auto const time = read_time(parse_time, word)) {
            (has_duration ? entry.delay : entry.duration) = *time;
            has_duration = true;
        } else if (auto timing = parse_timing_function(cache, word)) {
            entry.timing = std::move(*timing);
        } else {
            // Lowercase, so that it can be compared directly with the tracked property names.
            entry.property = css::ascii_lowercase_copy(word);
        }
    }
    return entry;
}

}

// The control points of the CSS keyword "ease", built without a cache so that it can serve as a
// member's default value.
TimingFunction TransitionEntry::ease_timing_function()
{
    TimingFunction ease;
    ease.kind = TimingFunctionKind::CubicBezier;
    ease.x1 = 0.25;
    ease.y1 = 0.1;
    ease.x2 = 0.25;
    ease.y2 = 1.0;
    ease.text = "ease";
    return ease;
}

AnimationSpec default_animation_spec() { return AnimationSpec {}; }

std::vector<std::string> declared_list(PropertyValues const& declarations, std::string_view property)
{
    auto const it = declarations.find(property);
    if (it == declarations.end()) {
        return {};
    }
    auto parts = css::css_split_list(it->second, ',');
    for (auto& part : parts) {
        part = css::css_trim(part);
    }
    return parts;
}

// The number of specs decides, not the number of entries: for three specs the list "1s, 2s" gives
// 1, 2, 1, and for one spec only the first entry is used.
void apply_longhand_list(PropertyValues const& declarations, std::vector<AnimationSpec>& specs,
    std::string_view property, AnimationSpecSetter setter, TimeReader parse_time)
{
    auto const entries = declared_list(declarations, property);
    if (entries.empty()) {
        return;
    }
    if (specs.empty()) {
        specs.assign(entries.size(), default_animation_spec());
    }
    for (size_t i = 0; i < specs.size(); ++i) {
        setter(specs[i], entries[i % entries.size()], parse_time);
    }
}

void set_animation_name(AnimationSpec& spec, std::string_view entry, TimeReader) { spec.name = entry; }

void set_animation_duration(AnimationSpec& spec, std::string_view entry, TimeReader parse_time)
{
    // An unreadable time becomes 0 and does not keep the shorthand's value.
    spec.duration = read_time(parse_time, entry).value_or(0);
}

void set_animation_timing_function(AnimationSpec& spec, std::string_view entry, TimeReader)
{
    spec.timing_function = entry;
}

void set_animation_delay(AnimationSpec& spec, std::string_view entry, TimeReader parse_time)
{
    spec.delay = read_time(parse_time, entry).value_or(0);
}

void set_animation_iteration_count(AnimationSpec& spec, std::string_view entry, TimeReader)
{
    // Keywords ignore ASCII case here as in the shorthand.
    if (css::ascii_equal_folded(entry, "infinite")) {
        spec.iteration_count = infinity;
        return;
    }
    // An unreadable count means a single run.
    spec.iteration_count = css::css_parse_number(entry).value_or(1);
}

void set_animation_direction(AnimationSpec& spec, std::string_view entry, TimeReader) { spec.direction = entry; }

void set_animation_fill_mode(AnimationSpec& spec, std::string_view entry, TimeReader) { spec.fill_mode = entry; }

void set_animation_play_state(AnimationSpec& spec, std::string_view entry, TimeReader)
{
    // Anything other than "paused" means running.
    spec.paused = css::ascii_equal_folded(entry, "paused");
}

std::vector<AnimationSpec> parse_animation_entries(
    PropertyValues const& declarations, TimingFunctionCache& cache, TimeReader parse_time)
{
    std::vector<AnimationSpec> specs;
    if (auto const it = declarations.find("animation"); it != declarations.end()) {
        for (auto const& item : css::css_split_list(it->second, ',')) {
            specs.push_back(animation_item(item, cache, parse_time));
        }
    }
    // A table row pairs a property with its setter, so all longhands share the same repeating
    // rule.
    struct Longhand {
        std::string_view property;
        AnimationSpecSetter setter;
    };
    // The name must come first: without a shorthand, the first declared longhand fixes the number
    // of specs. If a single duration came before two names, only one animation would be left.
    static constexpr Longhand longhands[] = {
        { "animation-name", set_animation_name },
        { "animation-duration", set_animation_duration },
        { "animation-timing-function", set_animation_timing_function },
        { "animation-delay", set_animation_delay },
        { "animation-iteration-count", set_animation_iteration_count },
        { "animation-direction", set_animation_direction },
        { "animation-fill-mode", set_animation_fill_mode },
        { "animation-play-state", set_animation_play_state },
    };
    // This runs after the shorthand, so a declared longhand replaces what the shorthand gave.
    for (auto const& longhand : longhands) {
        apply_longhand_list(declarations, specs, longhand.property, longhand.setter, parse_time);
    }
    // Names are checked only now, when each spec has its own values: for names "none, fade" and
    // durations "1s, 2s", "fade" rightly keeps 2.
    std::erase_if(specs, [](AnimationSpec const& spec) { return spec.name.empty() || spec.name == "none"; });
    return specs;
}

std::vector<TransitionEntry> parse_transition_entries(
    PropertyValues const& declarations, TimingFunctionCache& cache, TimeReader parse_time)
{
    std::vector<TransitionEntry> entries;
    if (auto const it = declarations.find("transition"); it != declarations.end()) {
        for (auto const& item : css::css_split_list(it->second, ',')) {
            entries.push_back(transition_item(item, cache, parse_time));
        }
    }
    auto const properties = declared_list(declarations, "transition-property");
    auto const durations = declared_list(declarations, "transition-duration");
    // A declared property list fixes the number of transitions; the other lists repeat to fit it.
    if (!properties.empty()) {
        auto const timings = declared_list(declarations, "transition-timing-function");
        auto const delays = declared_list(declarations, "transition-delay");
        std::vector<TransitionEntry> listed;
        listed.reserve(properties.size());
        for (size_t i = 0; i < properties.size(); ++i) {
            // Item i of the shorthand supplies the values that no longhand sets. Properties beyond
            // the shorthand start from the defaults, whose duration of 0 gets them dropped unless
            // a duration list covers them.
            TransitionEntry entry = i < entries.size() ? entries[i] : TransitionEntry {};
            entry.property = css::ascii_lowercase_copy(properties[i]);
            if (!durations.empty()) {
                entry.duration = read_time(parse_time, durations[i % durations.size()]).value_or(0);
            }
            if (!timings.empty()) {
                // An unreadable timing function becomes "ease", replacing even one given by the
                // shorthand.
                entry.timing = parse_timing_function(cache, timings[i % timings.size()])
                                   .value_or(TransitionEntry::ease_timing_function());
            }
            if (!delays.empty()) {
                entry.delay = read_time(parse_time, delays[i % delays.size()]).value_or(0);
            }
            listed.push_back(std::move(entry));
        }
        entries = std::move(listed);
    } else if (!durations.empty()) {
        for (size_t i = 0; i < entries.size(); ++i) {
            entries[i].duration = read_time(parse_time, durations[i % durations.size()]).value_or(0);
        }
    }
    // A NaN duration is not "not greater than 0": it stays.
    std::erase_if(
        entries, [](TransitionEntry const& entry) { return entry.duration <= 0 || entry.property == "none"; });
    return entries;
}

}
