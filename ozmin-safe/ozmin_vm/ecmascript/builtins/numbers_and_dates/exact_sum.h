#pragma once

#include <cstdint>

namespace ozmin::vm {

// An exact sum of doubles, rounded once at the end to the nearest double (ties to even), as
// Math.sumPrecise asks. The finite addends go into a fixed-point accumulator of 32-bit limbs
// held in 64-bit words, which covers every double from 2^-1074 to 2^1024 with room for 2^53
// carries; the carries are settled every 2^30 additions and at the end.
class ExactSum {
public:
    void add(double x);
    // The rounded sum: -0 for no addends or only -0s, NaN for a NaN or both infinities.
    double sum() const;

private:
    static constexpr int limb_count = 70;
    void settle_carries();

    int64_t m_limbs[limb_count] {};
    uint32_t m_since_settled { 0 };
    bool m_nan { false };
    bool m_positive_infinity { false };
    bool m_negative_infinity { false };
    bool m_only_negative_zeros { true };
};

}
