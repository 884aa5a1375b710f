#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "css/color.h"

namespace animations {

// One piece of a value text: a number with its unit (the run of ASCII letters and "%"
// after it, maybe empty), or a literal run.
struct ValuePart {
    std::string text;
    double value { 0 };
    bool is_number { false };

    bool operator==(ValuePart const&) const = default;
};

// Two lined-up part lists of equal length.
struct InterpolationPair {
    std::vector<ValuePart> from;
    std::vector<ValuePart> to;
};

// One top-level function of a value text: its name (trimmed, ASCII lower case) and its
// whole text from the name to the closing parenthesis (trimmed, case as written).
struct ValueFunction {
    std::string name;
    std::string text;
};

struct ValueFunctions {
    std::vector<ValueFunction> functions;
    // What follows the last complete function, untrimmed.
    std::string remainder;
};

// Rewrites every colour of a value text in one rgba() form, so that colours of any
// notation line up part by part. Supplied by the owner of the colour grammar.
using ColourNormaliser = std::string (*)(std::string_view text);

// The analyses of (from, to) pairs by their key; the absent form records a pair that does
// not line up. Bounded by key length, entry count and key bytes; overflow empties it whole.
class InterpolationCache {
public:
    static constexpr size_t max_key_bytes = 4096;
    static constexpr size_t max_entries = 2048;
    static constexpr uint64_t max_total_key_bytes = 262144;

    explicit InterpolationCache(ColourNormaliser normaliser = css::css_color_components)
        : m_normaliser(normaliser)
    {
    }

    size_t size() const { return m_entries.size(); }
    uint64_t total_key_bytes() const { return m_total_key_bytes; }
    ColourNormaliser normaliser() const { return m_normaliser; }
    std::optional<InterpolationPair> const* find(std::string const& key) const;
    void store(std::string key, std::optional<InterpolationPair> pair);

private:
    std::unordered_map<std::string, std::optional<InterpolationPair>> m_entries;
    uint64_t m_total_key_bytes { 0 };
    ColourNormaliser m_normaliser { nullptr };
};

// The text a fraction `progress` of the way from `from` to `to`: numbers mix linearly
// (extrapolating outside 0..1), colours and transform lists line up first; what cannot be
// lined up mixes two translate lists or switches at 0.5. The caller holds the store lock.
std::string interpolate_value(InterpolationCache& cache, std::string_view from, std::string_view to, double progress);

// The key of a pair in the cache: the from text's byte length, ":", from, to.
std::string interpolation_pair_key(std::string_view from, std::string_view to);

std::vector<ValuePart> split_interpolation_parts(std::string_view text);
// The number part that starts at `start` (a sign, digits and points, exponents, then its
// unit letters or "%"), or none when those characters do not read as a number.
std::optional<ValuePart> scan_number_part(std::string_view text, size_t start, size_t& unit_end);
ValueFunctions parse_value_functions(std::string_view text);
// The trimmed, comma-separated arguments of one function text.
std::vector<std::string> value_function_arguments(std::string_view function_text);
// The neutral value of a function list ("none" of a transform or filter list):
// translate(10px, 20%) scale(2) gives translate(0px, 0%) scale(1).
std::string neutral_function_list(std::string_view text);
// One-argument transform shorthands in their two-argument forms; none when the text is no
// function list.
std::optional<std::string> normalise_transform_shorthands(std::string_view text);
bool is_translate_list(std::string_view text);
// Every number of every function argument times `factor`.
std::string scale_function_list(std::string_view text, double factor);

}
