#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

// The cores of Math.round and Math.pow on doubles, shared with the tests. Inline, so that a
// caller pays no call of their own before libm's.
namespace ozmin::vm {

// ECMA-262, Math.round ( x ): the integer closest to x, halves towards +Infinity, -0 for x
// in [-0.5, -0].
inline double math_round_f64(double x)
{
    // OPTIMIZATION: no branch on the value, which is a coin toss on mixed input. Adding and
    // then taking away 2^52 with x's sign rounds |x| < 2^52 to the nearest integer, ties to
    // even; x - nearest is exact, and a tie that went down (+0.5) steps up, which sends ties
    // towards +Infinity in both signs. Carrying x's sign over gives -0 where the result is 0
    // of a negative x. |x| >= 2^52, Infinity and NaN are already integral: x itself.
    constexpr double two_to_52 = 0x1p52;
    double shift = std::copysign(two_to_52, x);
    double nearest = (x + shift) - shift;
    double rounded = std::copysign(nearest + double(x - nearest == 0.5), x);
    uint64_t keep_x = std::fabs(x) < two_to_52 ? 0 : ~uint64_t(0);
    return std::bit_cast<double>((std::bit_cast<uint64_t>(x) & keep_x) | (std::bit_cast<uint64_t>(rounded) & ~keep_x));
}

// ECMA-262, Number::exponentiate ( base, exponent ), as Math.pow reaches it.
inline double math_pow_f64(double base, double exponent)
{
    // OPTIMIZATION: C's pow already gives ECMA-262's answer everywhere but NaN arguments
    // (pow(1, NaN) is 1 in C) and a base of +-1 with an infinite exponent (1 in C, NaN here),
    // so two tests of the arguments stand before it. An exponent of +-0 gives 1 in both.
    if (std::isunordered(base, exponent)) [[unlikely]] {
        return exponent == 0 ? 1 : NAN;
    }
    if (std::fabs(base) == 1 && std::isinf(exponent)) [[unlikely]] {
        return NAN;
    }
    return std::pow(base, exponent);
}

}
