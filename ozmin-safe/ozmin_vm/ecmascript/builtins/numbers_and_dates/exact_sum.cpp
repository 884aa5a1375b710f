/*
 * Adds doubles without rounding by spreading each significand over three neighbouring limbs, then
 * rounds once in `sum`. NaN, infinities and the sign of an all-zero sum are kept in flags beside
 * the limbs. `sum` settles a copy, so more values may be added after it.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/exact_sum.h"

#include <bit>
#include <cmath>

namespace ozmin::vm {

void ExactSum::add(double x)
{
    if (std::isnan(x)) {
        m_nan = true;
        return;
    }
    if (std::isinf(x)) {
        (x > 0 ? m_positive_infinity : m_negative_infinity) = true;
        m_only_negative_zeros = false;
        return;
    }
    if (x == 0) {
        if (!std::signbit(x)) {
            m_only_negative_zeros = false;
        }
        return;
    }
    m_only_negative_zeros = false;
    uint64_t bits = std::bit_cast<uint64_t>(x);
    int biased = int((bits >> 52) & 0x7FF);
    uint64_t significand = (bits & ((uint64_t(1) << 52) - 1)) | (biased == 0 ? 0 : uint64_t(1) << 52);
    // The significand's lowest bit counts 2^(position - 1074).
    int position = (biased == 0 ? 1 : biased) - 1;
    // 53 bits moved by at most 31 places fill at most 84, hence three limbs. For 1.0 the position
    // is 1022: limb 31, shift 30.
    unsigned __int128 shifted = static_cast<unsigned __int128>(significand) << (position % 32);
    int limb = position / 32;
    int64_t sign = std::signbit(x) ? -1 : 1;
    m_limbs[limb] += sign * int64_t(uint64_t(shifted) & 0xFFFFFFFF);
    m_limbs[limb + 1] += sign * int64_t(uint64_t(shifted >> 32) & 0xFFFFFFFF);
    m_limbs[limb + 2] += sign * int64_t(uint64_t(shifted >> 64));
    // Each addition changes a limb by less than 2^32, so 2^30 of them stay near 2^62, inside the
    // signed 64-bit range.
    if (++m_since_settled == (uint32_t(1) << 30)) {
        settle_carries();
    }
}

void ExactSum::settle_carries()
{
    for (int i = 0; i + 1 < limb_count; ++i) {
        int64_t carry = m_limbs[i] >> 32; // Floor division: the limb stays in 0 .. 2^32 - 1.
        m_limbs[i] -= carry * (int64_t(1) << 32);
        m_limbs[i + 1] += carry;
    }
    m_since_settled = 0;
}

double ExactSum::sum() const
{
    if (m_nan || (m_positive_infinity && m_negative_infinity)) {
        return NAN;
    }
    if (m_positive_infinity) {
        return HUGE_VAL;
    }
    if (m_negative_infinity) {
        return -HUGE_VAL;
    }
    if (m_only_negative_zeros) {
        return -0.0;
    }
    ExactSum settled = *this;
    settled.settle_carries();
    // After settling, the lower limbs are not negative, so the top limb alone carries the sign.
    bool negative = settled.m_limbs[limb_count - 1] < 0;
    if (negative) {
        for (int64_t& limb : settled.m_limbs) {
            limb = -limb;
        }
        settled.settle_carries();
    }
    auto const& limbs = settled.m_limbs;
    int top_limb = limb_count - 1;
    while (top_limb >= 0 && limbs[top_limb] == 0) {
        --top_limb;
    }
    if (top_limb < 0) {
        // Values that cancel, such as 1 and -1, give +0.
        return 0.0;
    }
    auto bit = [&](int i) { return (uint64_t(limbs[i / 32]) >> (i % 32)) & 1; };
    int top = top_limb * 32 + (63 - std::countl_zero(uint64_t(limbs[top_limb])));
    // Up to 53 bits from the top, then round to nearest, ties to even.
    int low = top >= 52 ? top - 52 : 0;
    uint64_t significand = 0;
    for (int i = top; i >= low; --i) {
        significand = (significand << 1) | bit(i);
    }
    if (low > 0 && bit(low - 1) != 0) {
        bool sticky = false;
        for (int i = low - 2; i >= 0 && !sticky; --i) {
            sticky = bit(i) != 0;
        }
        // A half-way remainder rounds up only if a lower bit is set or the significand is odd.
        // Rounding up to 2^53 is still exact as a double.
        if (sticky || (significand & 1) != 0) {
            ++significand;
        }
    }
    // `low` is never negative, so scaling needs no second rounding; a sum too large becomes
    // infinity.
    double magnitude = std::ldexp(double(significand), low - 1074);
    return negative ? -magnitude : magnitude;
}

}
