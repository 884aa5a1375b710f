#include <cmath>

#include "animations/animation_timing.h"
#include "animations/node_sampling.h"
#include "animations/value_addition.h"

namespace animations {

namespace {

struct EffectKeyframe {
    TimingFunction const* easing;
    std::string_view composite;
    double offset;
    std::optional<std::string_view> value;
};

TimingFunction const& builtin_linear()
{
    static TimingFunction const linear = [] {
        TimingFunction f;
        f.text.clear();
        return f;
    }();
    return linear;
}

std::string accumulated_final(ColourNormaliser normaliser, std::string_view final_value, double iteration)
{
    auto parts = split_value_parts(normaliser ? normaliser(final_value) : std::string(final_value));
    std::string function;
    for (auto& part : parts) {
        if (part.is_number) {
            bool const scale
                = function == "scale" || function == "scalex" || function == "scaley" || function == "scale3d";
            part.value = scale ? (part.value - 1) * iteration + 1 : part.value * iteration;
            continue;
        }
        // The function name as addition tracks it: the run before the last "(".
        auto const open = part.text.rfind('(');
        if (open != std::string::npos) {
            size_t from = 0;
            if (open > 0) {
                auto const start = part.text.find_last_of(" ,", open - 1);
                from = start == std::string::npos ? 0 : start + 1;
            }
            function.clear();
            for (char c : std::string_view(part.text).substr(from, open - from)) {
                function += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
            }
        }
    }
    return join_value_parts(parts);
}

std::string resolve_keyframe_value(ColourNormaliser normaliser, std::vector<EffectKeyframe> const& keyframes, size_t k,
    std::string const& underlying, ScriptAnimation const& effect, double iteration,
    std::optional<std::string_view> final_value, std::string_view property)
{
    auto const& keyframe = keyframes[k];
    if (!keyframe.value) {
        return underlying;
    }
    std::string value(*keyframe.value);
    if (effect.iteration_composite == "accumulate" && std::isfinite(iteration) && iteration > 0 && final_value) {
        value = composite_values(
            normaliser, accumulated_final(normaliser, *final_value, iteration), value, property, true);
    }
    if (keyframe.composite == "add") {
        value = composite_values(normaliser, underlying, value, property, false);
    } else if (keyframe.composite == "accumulate") {
        value = composite_values(normaliser, underlying, value, property, true);
    }
    return value;
}

}

std::optional<std::string> sample_keyframe_effect(InterpolationCache& cache, ScriptAnimation const& effect,
    std::string_view property, double progress, double iteration, UnderlyingValue const& underlying_of)
{
    // The keyframes that declare the property, in list order.
    std::vector<EffectKeyframe> keyframes;
    for (auto const& keyframe : effect.keyframes) {
        for (auto it = keyframe.values.rbegin(); it != keyframe.values.rend(); ++it) {
            if (it->first == property) {
                keyframes.push_back({ &keyframe.easing,
                    keyframe.composite.empty() ? std::string_view(effect.composite)
                                               : std::string_view(keyframe.composite),
                    keyframe.offset, std::string_view(it->second) });
                break;
            }
        }
    }
    if (keyframes.empty()) {
        return std::nullopt;
    }
    // Neutral keyframes at 0 and 1.
    auto const has_offset = [&](double offset) {
        return std::any_of(keyframes.begin(), keyframes.end(), [&](auto const& k) { return k.offset == offset; });
    };
    if (!has_offset(0.0)) {
        keyframes.insert(keyframes.begin(), { &builtin_linear(), "replace", 0.0, std::nullopt });
    }
    if (!has_offset(1.0)) {
        keyframes.push_back({ &builtin_linear(), "replace", 1.0, std::nullopt });
    }
    std::string const underlying = underlying_of(property);
    // The final value.
    std::optional<std::string_view> final_value;
    for (auto it = keyframes.rbegin(); it != keyframes.rend(); ++it) {
        if (it->offset == 1.0) {
            final_value = it->value;
            break;
        }
    }
    auto const normaliser = cache.normaliser();
    auto const resolve = [&](size_t k) {
        return resolve_keyframe_value(normaliser, keyframes, k, underlying, effect, iteration, final_value, property);
    };
    // 6, 7. The interval.
    std::vector<size_t> zeros;
    std::vector<size_t> ones;
    for (size_t k = 0; k < keyframes.size(); ++k) {
        if (keyframes[k].offset == 0.0) {
            zeros.push_back(k);
        }
        if (keyframes[k].offset == 1.0) {
            ones.push_back(k);
        }
    }
    size_t const n = keyframes.size();
    size_t i = 0;
    if (progress < 0) {
        if (zeros.size() >= 2) {
            return resolve(zeros.front());
        }
    } else if (progress >= 1) {
        if (ones.size() >= 2) {
            return resolve(ones.back());
        }
        i = n - 2;
    } else {
        for (size_t k = 0; k < n; ++k) {
            if (keyframes[k].offset < 1.0 && keyframes[k].offset <= progress) {
                i = k;
            }
        }
    }
    size_t const j = std::min(i + 1, n - 1);
    if (i == n - 1) {
        return resolve(i);
    }
    // 9, 10, 11.
    double const span = keyframes[j].offset - keyframes[i].offset;
    double const local = span == 0 ? 0.0 : (progress - keyframes[i].offset) / span;
    double const eased = evaluate_easing_extrapolated(*keyframes[i].easing, local, false);
    return interpolate_value(cache, resolve(i), resolve(j), eased);
}

std::string underlying_from_results(
    AnimationResults const& results, int64_t node, AnimationStore const& store, std::string_view property)
{
    if (auto const it = results.find(node); it != results.end()) {
        for (auto pair = it->second.rbegin(); pair != it->second.rend(); ++pair) {
            if (pair->name == property) {
                return pair->value;
            }
        }
    }
    return animated_value_owned(store, node, property);
}

}
