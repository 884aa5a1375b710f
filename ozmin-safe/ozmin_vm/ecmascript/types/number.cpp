#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include <gmp.h>

namespace ozmin::vm {

namespace {

constexpr uint64_t canonical_nan_bits = 0x7FF8000000000000;

bool fits_integer_form(double x)
{
    return x == std::trunc(x) && std::fabs(x) <= double(max_safe_integer) && !(x == 0 && std::signbit(x));
}

}

Value number_from_f64(Heap& heap, double x)
{
    uint64_t bits = std::bit_cast<uint64_t>(x);
    if (fits_integer_form(x)) {
        return Value::integer(int64_t(x));
    }
    if ((bits & 0xFF) == 0) {
        if (std::isnan(x)) {
            return Value::from_bits(canonical_nan_bits | uint8_t(ValueTag::SmallF64));
        }
        return Value::from_bits(bits | uint8_t(ValueTag::SmallF64));
    }
    return heap.create_number(x);
}

Value number_from_i64(Heap& heap, int64_t n)
{
    if (n >= -max_safe_integer && n <= max_safe_integer) {
        return Value::integer(n);
    }
    double x = double(n);
    if ((std::bit_cast<uint64_t>(x) & 0xFF) == 0) {
        return Value::small_f64_unchecked(x);
    }
    return heap.create_number(x);
}

double number_value(Heap& heap, Value number)
{
    switch (number.tag()) {
    case ValueTag::Integer:
        return double(number.inline_integer());
    case ValueTag::SmallF64:
        return number.small_f64();
    case ValueTag::Number:
        return heap.numbers[HeapNumberIndex::from_u32(number.index())];
    default:
        engine_stop(texts::unreachable);
    }
}

int64_t number_to_int32(Heap& heap, Value number)
{
    if (number.is_integer()) {
        return int64_t(uint32_t(uint64_t(number.inline_integer())));
    }
    double x = number_value(heap, number);
    if (!std::isfinite(x) || x == 0) {
        return 0;
    }
    double t = std::trunc(x);
    if (std::fabs(t) >= 9223372036854775808.0) {
        t = std::fmod(t, 4294967296.0);
    }
    return int64_t(t);
}

namespace {

// The exact decimal digits of m * 2^e (m odd, -26 <= e <= 22) with trailing zeros removed.
std::string exact_digits(uint64_t m, int e)
{
    unsigned __int128 value = m;
    if (e < 0) {
        for (int i = 0; i < -e; ++i) {
            value *= 5;
        }
    } else {
        value <<= e;
    }
    char text[48];
    int n = 0;
    do {
        text[n++] = char('0' + int(value % 10));
        value /= 10;
    } while (value != 0);
    std::string digits(text, n);
    std::reverse(digits.begin(), digits.end());
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }
    return digits;
}

}

void format_number_decimal(NumberTextBuffer& out, double x)
{
    // The values without digits.
    if (std::isnan(x)) {
        out.append("NaN");
        return;
    }
    if (x == 0) {
        out.append("0");
        return;
    }
    if (std::isinf(x)) {
        out.append(x > 0 ? "Infinity" : "-Infinity");
        return;
    }
    double a = std::fabs(x);
    // The shortest round-trip digits (k of them) and the decimal point position n.
    char scientific[32];
    auto result = std::to_chars(scientific, scientific + sizeof(scientific), a, std::chars_format::scientific);
    char const* end = result.ptr;
    char digits[20];
    int k = 0;
    char const* p = scientific;
    digits[k++] = *p++;
    if (*p == '.') {
        char const* e_at = static_cast<char const*>(std::memchr(p, 'e', size_t(end - p)));
        std::memcpy(digits + k, p + 1, size_t(e_at - p - 1));
        k += int(e_at - p - 1);
        p = e_at;
    }
    ++p; // 'e'
    bool negative_exponent = *p == '-';
    ++p;
    int exponent = 0;
    for (; p < end; ++p) {
        exponent = exponent * 10 + (*p - '0');
    }
    int n = (negative_exponent ? -exponent : exponent) + 1;
    // The even-digit tie rule: between two shortest candidates on an exact tie, take the even one.
    if ((digits[k - 1] - '0') % 2 == 1) {
        uint64_t bits = std::bit_cast<uint64_t>(a);
        int biased = int((bits >> 52) & 0x7FF);
        uint64_t m = bits & ((uint64_t(1) << 52) - 1);
        int e;
        if (biased == 0) {
            e = -1074;
        } else {
            m |= uint64_t(1) << 52;
            e = biased - 1075;
        }
        int removed = std::countr_zero(m);
        m >>= removed;
        e += removed;
        if (e >= -26 && e <= 22) {
            std::string exact = exact_digits(m, e);
            if (int(exact.size()) == k + 1 && exact.back() == '5') {
                auto as_int = [](std::string_view s) {
                    unsigned __int128 v = 0;
                    for (char c : s) {
                        v = v * 10 + unsigned(c - '0');
                    }
                    return v;
                };
                unsigned __int128 prefix = as_int(std::string_view(exact).substr(0, size_t(k)));
                unsigned __int128 shortest = as_int(std::string_view(digits, size_t(k)));
                std::optional<unsigned __int128> candidate;
                if (shortest == prefix + 1) {
                    candidate = prefix;
                } else if (shortest == prefix) {
                    candidate = prefix + 1;
                }
                if (candidate) {
                    std::string text;
                    for (auto v = *candidate; v != 0; v /= 10) {
                        text.push_back(char('0' + int(v % 10)));
                    }
                    std::reverse(text.begin(), text.end());
                    if (int(text.size()) == k) {
                        std::string probe = text + "e" + std::to_string(n - k);
                        double back = 0;
                        std::from_chars(probe.data(), probe.data() + probe.size(), back);
                        if (back == a) {
                            std::memcpy(digits, text.data(), size_t(k));
                        }
                    }
                }
            }
        }
    }
    // The layout of the digits around the decimal point.
    std::string_view all(digits, size_t(k));
    static constexpr std::string_view zeros = "000000000000000000000";
    if (x < 0) {
        out.append("-");
    }
    if (k <= n && n <= 21) {
        out.append(all);
        out.append(zeros.substr(0, size_t(n - k)));
    } else if (0 < n && n <= 21) {
        out.append(all.substr(0, size_t(n)));
        out.append(".");
        out.append(all.substr(size_t(n)));
    } else if (-5 <= n && n <= 0) {
        out.append("0.");
        out.append(zeros.substr(0, size_t(-n)));
        out.append(all);
    } else {
        out.append(all.substr(0, 1));
        if (k > 1) {
            out.append(".");
            out.append(all.substr(1));
        }
        out.append(n - 1 >= 0 ? "e+" : "e-");
        char exponent_text[8];
        auto exponent_end = std::to_chars(exponent_text, exponent_text + sizeof(exponent_text), std::abs(n - 1)).ptr;
        out.append(std::string_view(exponent_text, size_t(exponent_end - exponent_text)));
    }
}

std::string format_integer_decimal(int64_t value)
{
    static constexpr char pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                    "8081828384858687888990919293949596979899";
    char text[20];
    int at = 20;
    uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    while (magnitude >= 10000) {
        uint64_t rest = magnitude % 10000;
        magnitude /= 10000;
        at -= 4;
        std::memcpy(text + at, pairs + 2 * (rest / 100), 2);
        std::memcpy(text + at + 2, pairs + 2 * (rest % 100), 2);
    }
    while (magnitude >= 100) {
        at -= 2;
        std::memcpy(text + at, pairs + 2 * (magnitude % 100), 2);
        magnitude /= 100;
    }
    if (magnitude >= 10) {
        at -= 2;
        std::memcpy(text + at, pairs + 2 * magnitude, 2);
    } else {
        text[--at] = char('0' + magnitude);
    }
    std::string result;
    result.reserve(20);
    if (value < 0) {
        result.push_back('-');
    }
    result.append(text + at, size_t(20 - at));
    return result;
}

namespace {

// "-" for negatives, then the digits of N with the last `f` after a ".", padded to f + 1 digits.
std::string fixed_text(bool negative, std::string digits, uint32_t f)
{
    if (digits.size() < size_t(f) + 1) {
        digits.insert(0, size_t(f) + 1 - digits.size(), '0');
    }
    std::string text = negative ? "-" : "";
    text.append(digits, 0, digits.size() - f);
    if (f > 0) {
        text.push_back('.');
        text.append(digits, digits.size() - f, f);
    }
    return text;
}

std::string u128_digits(unsigned __int128 v)
{
    std::string digits;
    do {
        digits.push_back(char('0' + int(v % 10)));
        v /= 10;
    } while (v != 0);
    std::reverse(digits.begin(), digits.end());
    return digits;
}

}

std::string format_number_fixed(double x, uint32_t f)
{
    if (!std::isfinite(x)) {
        NumberTextBuffer buffer;
        format_number_decimal(buffer, x);
        return std::string(buffer.view());
    }
    double a = std::fabs(x);
    bool negative = x < 0;
    uint64_t bits = std::bit_cast<uint64_t>(a);
    int biased = int(bits >> 52);
    uint64_t significand = (bits & ((uint64_t(1) << 52) - 1)) | (biased == 0 ? 0 : uint64_t(1) << 52);
    // The exact path in 128-bit arithmetic: round-half-up(|x| * 10^f).
    if (f <= 20 && a < 9007199254740992.0) {
        unsigned __int128 n = 0;
        if (a >= std::ldexp(1.0, -75)) {
            unsigned __int128 scaled = significand;
            for (uint32_t i = 0; i < f; ++i) {
                scaled *= 10;
            }
            int shift = 1075 - biased;
            if (shift > 0) {
                bool round_up = ((scaled >> (shift - 1)) & 1) != 0;
                n = (scaled >> shift) + (round_up ? 1 : 0);
            } else {
                n = scaled;
            }
        }
        return fixed_text(negative, u128_digits(n), f);
    }
    if (a >= 1e21) {
        NumberTextBuffer buffer;
        format_number_decimal(buffer, x);
        return std::string(buffer.view());
    }
    // Exact rounding half up of m * 2^e * 10^f: the only tie has f + 1 fraction digits
    // ending in 5, and every other value has one nearest result.
    int e = (biased == 0 ? 1 : biased) - 1075;
    install_bigint_memory_functions();
    mpz_t numerator, denominator, quotient, remainder;
    mpz_inits(numerator, denominator, quotient, remainder, nullptr);
    mpz_set_ui(numerator, significand);
    mpz_ui_pow_ui(denominator, 10, f);
    mpz_mul(numerator, numerator, denominator);
    if (e >= 0) {
        mpz_mul_2exp(quotient, numerator, unsigned(e));
    } else {
        mpz_set_ui(denominator, 1);
        mpz_mul_2exp(denominator, denominator, unsigned(-e));
        mpz_fdiv_qr(quotient, remainder, numerator, denominator);
        mpz_mul_2exp(remainder, remainder, 1);
        if (mpz_cmp(remainder, denominator) >= 0) {
            mpz_add_ui(quotient, quotient, 1);
        }
    }
    std::string digits(mpz_sizeinbase(quotient, 10) + 2, '\0');
    mpz_get_str(digits.data(), 10, quotient);
    digits.resize(std::strlen(digits.c_str()));
    mpz_clears(numerator, denominator, quotient, remainder, nullptr);
    return fixed_text(negative, std::move(digits), f);
}

Value number_to_fixed(Heap& heap, Value number, uint32_t fraction_digits)
{
    return heap.string_from_str(format_number_fixed(number_value(heap, number), fraction_digits));
}

Value number_to_string(Heap& heap, Value number)
{
    if (number.is_integer()) {
        return heap.string_from_str(format_integer_decimal(number.inline_integer()));
    }
    NumberTextBuffer buffer;
    format_number_decimal(buffer, number_value(heap, number));
    return heap.string_from_str(buffer.view());
}

}
