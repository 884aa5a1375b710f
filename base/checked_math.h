#pragma once

#include <concepts>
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

}
