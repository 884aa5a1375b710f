#pragma once

#include <string_view>

namespace tools::test262 {

// Proposals that ECMAScript 2025 does not hold, and forms outside plain ECMAScript: tests that
// name one of these features are skipped unless a runner is asked for every feature.
inline constexpr std::string_view excluded_features[] = { "decorators", "source-phase-imports",
    "source-phase-imports-module-source", "import-defer", "explicit-resource-management", "import-assertions",
    "regexp-duplicate-named-groups", "regexp-modifiers", "json-modules", "import-attributes", "Array.fromAsync",
    "uint8array-base64", "upsert", "Math.sumPrecise", "iterator-sequencing", "canonical-tz", "Temporal", "ShadowRealm",
    "Atomics.pause", "Error.isError", "immutable-arraybuffer", "nonextensible-applies-to-private", "legacy-regexp" };

// Proposals past ECMAScript 2025 that only the execution runner skips besides the list above
// (the parse runner's figures keep counting them).
inline constexpr std::string_view later_features[]
    = { "export-defer", "import-text", "import-bytes", "await-dictionary", "error-stack-accessor",
          "Iterator.prototype.join", "iterator-chunking", "iterator-includes", "joint-iteration",
          "json-parse-with-source", "RegExp.escape", "Intl.Era-monthcode", "Intl.Locale-info", "Intl.NumberFormat-v3" };

inline bool is_excluded_feature(std::string_view feature)
{
    for (std::string_view excluded : excluded_features) {
        if (excluded == feature) {
            return true;
        }
    }
    return false;
}

inline bool is_later_feature(std::string_view feature)
{
    for (std::string_view later : later_features) {
        if (later == feature) {
            return true;
        }
    }
    return is_excluded_feature(feature);
}

}
