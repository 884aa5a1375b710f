#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "animations/timing_function.h"

namespace animations {

struct KeyframeDeclaration {
    // ASCII lower case, except custom properties.
    std::string name;
    // Trimmed, without its important marker.
    std::string value;

    bool operator==(KeyframeDeclaration const&) const = default;
};

using KeyframeDeclarations = std::vector<KeyframeDeclaration>;

struct Keyframe {
    // Shared by the keyframes of one selector list; never null.
    std::shared_ptr<KeyframeDeclarations const> declarations;
    // From the block's last "animation-timing-function" that parses.
    std::optional<TimingFunction> timing;
    // "from" 0, "to" 1, N% N/100; not clamped.
    double offset { 0 };
};

// Where one property is declared in a keyframes rule: the keyframe (by index) and the
// declaration within it.
struct PropertyKeyframe {
    size_t keyframe { 0 };
    size_t declaration { 0 };
};

// The keyframes of one @keyframes rule, by ascending offset (equal offsets in source
// order), with each property's keyframes listed once per rule.
struct KeyframeList {
    std::vector<Keyframe> keyframes;
    std::map<std::string, std::vector<PropertyKeyframe>, std::less<>> by_property;
    // The declared property names in keyframe and declaration order, each once.
    std::vector<std::string> property_order;

    std::string_view value_at(PropertyKeyframe const& at) const
    {
        return (*keyframes[at.keyframe].declarations)[at.declaration].value;
    }
};

using KeyframesMap = std::unordered_map<std::string, KeyframeList>;

// A rule keeps at most this many (keyframe, declaration) pairs, in source order, so that a
// selector list of a million keyframes cannot multiply a block of many declarations.
constexpr size_t max_keyframe_declarations = 65536;

// Finds the @keyframes rules (and their lower-case -webkit- form) of one style sheet text
// and enters each under its name, a later rule replacing an earlier one. The caller holds
// the lock of `cache`'s owner.
void parse_keyframes_rules(std::string_view sheet, TimingFunctionCache& cache, KeyframesMap& keyframes);

}
