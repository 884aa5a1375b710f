#pragma once

#include <cmath>
#include <cstdint>

// The cores of Math.round and Math.pow on doubles, shared with the tests. Inline, so that a
// caller makes no call of its own before libm's.
namespace ozmin::vm {

// ECMA-262, Math.round ( x ): the integer closest to x, halves towards +Infinity, -0 for x
// in [-0.5, -0].
inline double math_round_f64(double x)
{
    // OPTIMIZATION: no branch on the value, which is a coin toss on mixed input. Adding and
    // then taking away 2^52 with x's sign rounds |x| < 2^52 to the nearest integer, ties to
    // even; x - nearest is exact, and a tie that went down (+0.5) steps up, which sends ties
    // towards +Infinity in both signs. Carrying x's sign over gives -0 where the result is 0
    // of a negative x. |x| >= 2^52, Infinity and NaN are already integral: x itself, chosen by
    // a mask. The masks live in lane 0 of two-lane vectors so that they stay in the
    // floating-point registers (through the integer ones they cost a move each way).
    using Lanes = double __attribute__((vector_size(16)));
    using Masks = int64_t __attribute__((vector_size(16)));
    constexpr double two_to_52 = 0x1p52;
    double shift = std::copysign(two_to_52, x);
    double nearest = (x + shift) - shift;
    Masks tie = Lanes { x - nearest } == Lanes { 0.5 };
    double rounded = std::copysign((Lanes { nearest } + Lanes(tie & Masks(Lanes { 1.0 })))[0], x);
    Masks below_2_to_52 = Lanes { std::fabs(x) } < Lanes { two_to_52 };
    return Lanes((Masks(Lanes { rounded }) & below_2_to_52) | (Masks(Lanes { x }) & ~below_2_to_52))[0];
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
