#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>

namespace base {

// Size arithmetic on hostile counts: an overflow is an answer, not undefined behaviour.
template<std::integral T> std::optional<T> checked_add(T a, T b)
{
    T out;
    if (__builtin_add_overflow(a, b, &out)) {
        return std::nullopt;
    }
    return out;
}

template<std::integral T> std::optional<T> checked_mul(T a, T b)
{
    T out;
    if (__builtin_mul_overflow(a, b, &out)) {
        return std::nullopt;
    }
    return out;
}

// A float read as a 32-bit integer toward zero: NaN is 0, out-of-range values saturate.
template<std::floating_point F> std::int32_t saturated_i32(F value)
{
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= F(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value <= F(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

}
