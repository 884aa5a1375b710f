#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The structure-aware mode of the front end's fuzz targets: byte mutation alone rarely builds
// the long chains and deep nests that exhaust a recursive pass, so a recipe of (shape, count)
// pairs expands into one. Tests and fuzz targets only.
namespace vellum::testing {

struct ChainShape {
    std::string_view prefix; // Repeated before the operand.
    std::string_view middle; // The innermost operand, once (from the last pair).
    std::string_view suffix; // Repeated after it, as often as `prefix`.
};

// clang-format off
inline constexpr ChainShape chain_shapes[] = {
    { "a+", "a", "" }, { "a&&", "a", "" }, { "a??", "a", "" }, { "a,", "a", "" }, { "a**", "a", "" },
    { "a=", "a", "" }, { "a+=", "a", "" }, { "", "a", ".b" }, { "", "a", "[0]" }, { "", "f", "()" },
    { "", "a", "?.b" }, { "", "a", "?.()" }, { "", "f", "``" }, { "a=>", "0", "" }, { "`${", "a", "}`" },
    { "({a:", "0", "})" }, { "[", "", "]" }, { "(", "a", ")" }, { "new ", "a", "" }, { "- ", "a", "" },
    { "!", "a", "" }, { "typeof ", "a", "" }, { "++", "a", "" }, { "a?b:", "c", "" }, { "a?", "b", ":c" },
    { "class A{m(){", "", "}}" }, { "class A extends ", "B", "{}" }, { "function f(){", "", "}" },
    { "{", "", "}" }, { "if(a)", ";", "" }, { "l:", ";", "" }, { "[", "a", "]=0" }, { "async()=>", "0", "" },
    { "a?.b(", "0", ")" }, { "a[", "0", "]" }, { "x={...", "a", "}" }, { "for(;;)", ";", "" },
    { "switch(1){case 1:", "", "}" }, { "a.b`${", "0", "}`" }, { "(a)=>", "0", "" },
};
// clang-format on

inline constexpr std::uint8_t chain_recipe_marker = 0xC5;

// Most recipes expand to at most `chain_source_short_limit` bytes, a few milliseconds of
// parsing under the sanitizers, so that a corpus of recipes still runs hundreds of inputs a
// second. One recipe in `chain_source_deep_share`, picked by a hash of its bytes so that every
// mutation draws anew, expands to `chain_source_deep_limit`: deep enough for the parser's
// nesting bound and, under the sanitizers, the stack checks of the later passes. Nests of
// 10^6 levels are the tests' job.
inline constexpr std::size_t chain_source_short_limit = 1u << 10;
inline constexpr std::size_t chain_source_deep_limit = 16u << 10;
inline constexpr std::uint32_t chain_source_deep_share = 32;

// The expansion bound of `input` as a recipe: `chain_source_deep_limit` for one input in
// `chain_source_deep_share` (FNV-1a of its bytes), `chain_source_short_limit` for the rest.
inline std::size_t chain_source_limit_for(std::span<std::uint8_t const> input)
{
    std::uint32_t hash = 2166136261u;
    for (auto const byte : input) {
        hash = (hash ^ byte) * 16777619u;
    }
    return hash % chain_source_deep_share == 0 ? chain_source_deep_limit : chain_source_short_limit;
}

// When `input` starts with `chain_recipe_marker`, the source its recipe builds: each three
// bytes after the marker name a shape and a count (little-endian, times 16, at least 1);
// the pairs nest outer to inner, and the source stops growing at `limit` bytes.
// Otherwise `input` itself.
inline std::string chain_source(std::span<std::uint8_t const> input, std::size_t limit)
{
    if (input.empty() || input[0] != chain_recipe_marker) {
        return std::string(reinterpret_cast<char const*>(input.data()), input.size());
    }
    struct Step {
        ChainShape const* shape;
        std::size_t count;
    };
    Step steps[16];
    std::size_t step_count = 0;
    std::size_t budget = limit;
    for (std::size_t i = 1; i + 3 <= input.size() && step_count < std::size(steps); i += 3) {
        auto const& shape = chain_shapes[input[i] % std::size(chain_shapes)];
        std::size_t count = (std::size_t { input[i + 1] } | std::size_t { input[i + 2] } << 8) * 16 + 1;
        std::size_t const unit = shape.prefix.size() + shape.suffix.size();
        if (unit * count > budget) {
            count = budget / unit;
        }
        budget -= unit * count;
        steps[step_count++] = { &shape, count };
    }
    std::string source;
    for (std::size_t s = 0; s < step_count; ++s) {
        for (std::size_t i = 0; i < steps[s].count; ++i) {
            source += steps[s].shape->prefix;
        }
    }
    source += step_count > 0 ? steps[step_count - 1].shape->middle : std::string_view("a");
    for (std::size_t s = step_count; s-- > 0;) {
        for (std::size_t i = 0; i < steps[s].count; ++i) {
            source += steps[s].shape->suffix;
        }
    }
    return source;
}

}
