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

// The number of digits of m * 5^-e (m odd, -26 <= e < 0), which has no trailing zeros.
int exact_digit_count(uint64_t m, int e)
{
    unsigned __int128 value = m;
    for (int i = 0; i < -e; ++i) {
        value *= 5;
    }
    int count = 1;
    for (unsigned __int128 power = 10; power <= value && count < 39; power *= 10) {
        ++count;
    }
    return count;
}

}

namespace {

// OPTIMIZATION: a positive value below 1e9 that is an integer or has at most three fraction
// digits is the nearest multiple of 10^-j (j = 0..3) that gives the value back: the spacing
// 10^-j is far above the value's precision, so no other multiple of that length gives it
// back, and none with fewer fraction digits did, so its digits are the shortest round-trip
// digits and the only ones of their length. Returns that j and sets `scaled` to the multiple
// times 10^j, or returns -1.
int short_decimal(double a, uint64_t& scaled)
{
    if (a < 1e9) {
        static constexpr double scales[] = { 1, 10, 100, 1000 };
        for (int j = 0; j <= 3; ++j) {
            double t = std::nearbyint(a * scales[j]);
            if (t / scales[j] == a) {
                scaled = uint64_t(t);
                return j;
            }
        }
    }
    return -1;
}

// The shortest round-trip digits of a positive finite double (k of them, the decimal point
// after n of them), the even one of two candidates on an exact tie.
struct ShortestDigits {
    char digits[20];
    int k;
    int n;
};

ShortestDigits shortest_digits(double a)
{
    // The shortest round-trip digits (k of them) and the decimal point position n.
    char scientific[32];
    auto result = std::to_chars(scientific, scientific + sizeof(scientific), a, std::chars_format::scientific);
    char const* end = result.ptr;
    ShortestDigits shortest {};
    char* digits = shortest.digits;
    int& k = shortest.k;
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
        // Only a fraction (e < 0) ends its exact expansion in a 5, and only one with exactly
        // k + 1 digits is a tie between two k-digit candidates.
        if (e >= -26 && e < 0 && exact_digit_count(m, e) == k + 1) {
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
    shortest.n = n;
    return shortest;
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
    uint64_t scaled = 0;
    if (int j = short_decimal(a, scaled); j >= 0) {
        char text[24];
        char* end = std::to_chars(text, text + sizeof(text), scaled).ptr;
        int length = int(end - text);
        if (x < 0) {
            out.append("-");
        }
        if (j == 0) {
            out.append(std::string_view(text, size_t(length)));
        } else if (length > j) {
            out.append(std::string_view(text, size_t(length - j)));
            out.append(".");
            out.append(std::string_view(text + length - j, size_t(j)));
        } else {
            out.append("0.");
            out.append(std::string_view("000", size_t(j - length)));
            out.append(std::string_view(text, size_t(length)));
        }
        return;
    }
    ShortestDigits shortest = shortest_digits(a);
    char const* digits = shortest.digits;
    int k = shortest.k;
    int n = shortest.n;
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

namespace {

constexpr char radix_digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// The first `p` (1..101) significant decimal digits of a positive finite double, rounded to
// nearest with an exact tie rounded away from zero (ECMA-262's "if there are two such sets,
// choose the larger"), and the power of ten of the first digit.
struct SignificantDigits {
    char digits[101];
    int exponent;
};

// Copies the digits of a scientific text of std::to_chars ("d.ddde+xx" or "de-xx") to
// `digits` without the point and returns their count; the exponent is at most three digits
// at the end.
int read_scientific(char const* text, char const* end, char* digits, int& exponent)
{
    char const* e_at = end - 1;
    while (*e_at != 'e') {
        --e_at;
    }
    digits[0] = text[0];
    int count = 1;
    if (e_at > text + 1) {
        std::memcpy(digits + 1, text + 2, size_t(e_at - text - 2));
        count += int(e_at - text - 2);
    }
    int magnitude = 0;
    for (char const* c = e_at + 2; c < end; ++c) {
        magnitude = magnitude * 10 + (*c - '0');
    }
    exponent = e_at[1] == '-' ? -magnitude : magnitude;
    return count;
}

// OPTIMIZATION: the shortest round-trip digits S of `a` (k of them: the fewest digits that
// read back as `a`, and of those the nearest, from `short_decimal` or std::to_chars) settle
// most roundings without the exact expansion. Every decimal between `a` and S reads back as
// `a`, so a rounding boundary (the midpoint of two p-digit neighbours: p + 1 digits, the last
// a 5) lying between them, ends included, would read back too. With k > p + 1 it would be
// shorter than S, so none lies there; with k = p + 1 it would be as short and at least as
// near, so it could only be S itself, ending in 5 (left to the exact road). Otherwise S
// rounds as `a` does, in the same decade. With k <= p, S is itself a p-digit neighbour at most
// half an ulp from `a`; for a normal double and p <= 15 that is less than half their spacing
// (10^p < 2^52), so S padded with zeros is the nearest. Returns false where these do not
// settle the digits.
bool digits_from_shortest(double a, uint32_t p, SignificantDigits& out)
{
    char shortest[24];
    int k = 0;
    uint64_t scaled = 0;
    if (int j = short_decimal(a, scaled); j >= 0) {
        int length = int(std::to_chars(shortest, shortest + sizeof shortest, scaled).ptr - shortest);
        out.exponent = length - 1 - j;
        k = length;
        while (shortest[k - 1] == '0') {
            --k;
        }
    } else {
        char text[32];
        char const* end = std::to_chars(text, text + sizeof text, a, std::chars_format::scientific).ptr;
        k = read_scientific(text, end, shortest, out.exponent);
    }
    int precision = int(p);
    if (k <= precision) {
        if (precision > 15 || a < 0x1p-1022) {
            return false;
        }
        std::memcpy(out.digits, shortest, size_t(k));
        std::memset(out.digits + k, '0', size_t(precision - k));
        return true;
    }
    if (k == precision + 1 && shortest[precision] == '5') {
        return false;
    }
    std::memcpy(out.digits, shortest, size_t(precision));
    if (shortest[precision] >= '5') {
        int at = precision - 1;
        while (at >= 0 && out.digits[at] == '9') {
            out.digits[at] = '0';
            --at;
        }
        if (at < 0) {
            out.digits[0] = '1';
            ++out.exponent;
        } else {
            ++out.digits[at];
        }
    }
    return true;
}

void significant_digits(double a, uint32_t p, SignificantDigits& result)
{
    if (digits_from_shortest(a, p, result)) {
        return;
    }
    // p is at most 101, so the rounded texts fit in 128 bytes.
    char text[128];
    auto rounded = std::to_chars(text, text + sizeof text, a, std::chars_format::scientific, int(p) - 1);
    read_scientific(text, rounded.ptr, result.digits, result.exponent);
    // to_chars breaks exact ties to even: only an even last digit can hide a tie, which shows
    // as a 5 in digit p + 1 with nothing after it in the exact expansion.
    if ((result.digits[p - 1] - '0') % 2 != 0) {
        return;
    }
    // A fraction m * 2^e (m odd, e < 0) has an exact expansion of at least -e * log10(5)
    // digits; a tie needs exactly p + 1.
    uint64_t bits = std::bit_cast<uint64_t>(a);
    int biased = int((bits >> 52) & 0x7FF);
    uint64_t m = (bits & ((uint64_t(1) << 52) - 1)) | (biased == 0 ? 0 : uint64_t(1) << 52);
    int e = (biased == 0 ? 1 : biased) - 1075 + std::countr_zero(m);
    if (e < 0 && double(-e) * 0.69897 > double(p) + 2) {
        return;
    }
    auto one_more = std::to_chars(text, text + sizeof text, a, std::chars_format::scientific, int(p));
    char const* one_more_e = one_more.ptr - 1;
    while (*one_more_e != 'e') {
        --one_more_e;
    }
    if (one_more_e[-1] != '5') {
        return;
    }
    // 767 significant digits hold every double exactly.
    std::string longer(800, '\0');
    auto exact_end = std::to_chars(longer.data(), longer.data() + longer.size(), a, std::chars_format::scientific, 780);
    std::string exact_digits(800, '\0');
    int exact_exponent = 0;
    int count = read_scientific(longer.data(), exact_end.ptr, exact_digits.data(), exact_exponent);
    exact_digits.resize(size_t(count));
    if (exact_digits.size() <= p || exact_digits[p] != '5'
        || exact_digits.find_first_not_of('0', p + 1) != std::string::npos) {
        return;
    }
    // The tie: the first p exact digits, plus one.
    std::memcpy(result.digits, exact_digits.data(), p);
    result.exponent = exact_exponent;
    int at = int(p) - 1;
    while (at >= 0 && result.digits[at] == '9') {
        result.digits[at] = '0';
        --at;
    }
    if (at < 0) {
        result.digits[0] = '1';
        ++result.exponent;
    } else {
        ++result.digits[at];
    }
}

// Writes "e+N" or "e-N" at `text` and returns the end.
char* write_exponent(char* text, int e)
{
    *text++ = 'e';
    *text++ = e < 0 ? '-' : '+';
    return std::to_chars(text, text + 4, e < 0 ? -e : e).ptr;
}

}

std::string format_integer_radix(int64_t value, uint32_t radix)
{
    engine_check(radix >= 2 && radix <= 36, texts::unreachable);
    char text[65];
    int at = 65;
    uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    do {
        text[--at] = radix_digits[magnitude % radix];
        magnitude /= radix;
    } while (magnitude != 0);
    if (value < 0) {
        text[--at] = '-';
    }
    return std::string(text + at, size_t(65 - at));
}

std::string format_number_radix(double x, uint32_t radix)
{
    engine_check(radix >= 2 && radix <= 36, texts::unreachable);
    if (std::isnan(x)) {
        return "NaN";
    }
    if (x == 0) {
        return "0";
    }
    if (std::isinf(x)) {
        return x > 0 ? "Infinity" : "-Infinity";
    }
    double v = std::fabs(x);
    double integer = std::floor(v);
    double fraction = v - integer;
    // Half the gap to the next larger double bounds the digits worth writing.
    double delta = v == 1.7976931348623157e308 ? std::ldexp(1.0, 970)
                                               : std::max(0.5 * (std::nextafter(v, HUGE_VAL) - v), 0x1p-1074);
    std::string fraction_digits;
    // A fraction equal to delta still has a digit worth writing: the smallest subnormal is
    // not "0" in any radix.
    if (fraction >= delta) {
        bool rounded_up = false;
        do {
            fraction *= radix;
            delta *= radix;
            double clamped = std::clamp(fraction, 0.0, 4294967295.0);
            uint32_t digit = uint32_t(clamped);
            fraction_digits.push_back(char(digit));
            fraction -= digit;
            if ((fraction > 0.5 || (fraction == 0.5 && (digit & 1) != 0)) && fraction + delta > 1) {
                // Round up, carrying through digits that overflow.
                for (;;) {
                    if (fraction_digits.empty()) {
                        integer += 1;
                        break;
                    }
                    uint32_t last = uint8_t(fraction_digits.back());
                    if (last + 1 < radix) {
                        fraction_digits.back() = char(last + 1);
                        break;
                    }
                    fraction_digits.pop_back();
                }
                rounded_up = true;
                break;
            }
        } while (fraction >= delta);
        if (!rounded_up) {
            while (!fraction_digits.empty() && fraction_digits.back() == 0) {
                fraction_digits.pop_back();
            }
        }
    }
    std::string integer_digits;
    while (integer / radix >= 0x1p53) {
        integer /= radix;
        integer_digits.push_back('0');
    }
    do {
        double digit = std::fmod(integer, double(radix));
        integer_digits.push_back(radix_digits[int(digit)]);
        integer = (integer - digit) / radix;
    } while (integer > 0);
    std::string text;
    text.reserve(integer_digits.size() + fraction_digits.size() + 2);
    if (x < 0) {
        text.push_back('-');
    }
    text.append(integer_digits.rbegin(), integer_digits.rend());
    if (!fraction_digits.empty()) {
        text.push_back('.');
        for (char digit : fraction_digits) {
            text.push_back(radix_digits[uint8_t(digit)]);
        }
    }
    return text;
}

std::string format_number_exponential(double x, std::optional<uint32_t> fraction_digits)
{
    // The longest text: "-", 101 digits, "." and "e-324".
    char text[112];
    char* at = text;
    if (x < 0) {
        *at++ = '-';
    }
    double a = std::fabs(x);
    SignificantDigits significant;
    char const* digits = significant.digits;
    size_t count = 0;
    int e = 0;
    ShortestDigits shortest;
    if (a == 0) {
        count = fraction_digits ? *fraction_digits + 1 : 1;
        std::memset(significant.digits, '0', count);
    } else if (!fraction_digits) {
        shortest = shortest_digits(a);
        digits = shortest.digits;
        count = size_t(shortest.k);
        e = shortest.n - 1;
    } else {
        count = *fraction_digits + 1;
        significant_digits(a, uint32_t(count), significant);
        e = significant.exponent;
    }
    *at++ = digits[0];
    if (count > 1) {
        *at++ = '.';
        std::memcpy(at, digits + 1, count - 1);
        at += count - 1;
    }
    at = write_exponent(at, e);
    return std::string(text, at);
}

std::string format_number_precision(double x, uint32_t p)
{
    // The longest text: "-0.00000" and 100 digits.
    char text[112];
    char* at = text;
    if (x < 0) {
        *at++ = '-';
    }
    double a = std::fabs(x);
    SignificantDigits significant;
    char const* digits = significant.digits;
    int e = 0;
    if (a == 0) {
        std::memset(significant.digits, '0', p);
    } else {
        significant_digits(a, p, significant);
        e = significant.exponent;
    }
    if (e < -6 || e >= int(p)) {
        *at++ = digits[0];
        if (p > 1) {
            *at++ = '.';
            std::memcpy(at, digits + 1, p - 1);
            at += p - 1;
        }
        at = write_exponent(at, e);
    } else if (e >= 0) {
        std::memcpy(at, digits, size_t(e) + 1);
        at += e + 1;
        if (e + 1 < int(p)) {
            *at++ = '.';
            std::memcpy(at, digits + e + 1, p - uint32_t(e) - 1);
            at += p - uint32_t(e) - 1;
        }
    } else {
        *at++ = '0';
        *at++ = '.';
        std::memset(at, '0', size_t(-(e + 1)));
        at += -(e + 1);
        std::memcpy(at, digits, p);
        at += p;
    }
    return std::string(text, at);
}

}
