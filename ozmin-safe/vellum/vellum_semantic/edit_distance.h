#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vellum::semantic {

// Levenshtein distance between two UTF-8 texts, counted in Unicode scalar values (insertion,
// deletion and substitution cost 1 each). Keeps two rows of the shorter text's length.
std::uint32_t edit_distance(std::string_view a, std::string_view b);

// The "Did you mean" rule: among the candidates, in order, whose byte length differs from
// `target`'s by at most 2, the first with the smallest edit distance of 1 or 2; none when a
// candidate equals the target (distance 0) or none is close enough. `Candidates` is any range
// of texts.
template<typename Candidates>
std::optional<std::string_view> find_suggestion(std::string_view target, Candidates const& candidates)
{
    std::optional<std::string_view> best;
    std::uint32_t best_distance = 3;
    for (std::string_view const candidate : candidates) {
        auto const difference
            = candidate.size() > target.size() ? candidate.size() - target.size() : target.size() - candidate.size();
        if (difference > 2) {
            continue;
        }
        auto const distance = edit_distance(candidate, target);
        if (distance == 0) {
            return std::nullopt;
        }
        if (distance < best_distance) {
            best_distance = distance;
            best = candidate;
        }
    }
    return best;
}

}
