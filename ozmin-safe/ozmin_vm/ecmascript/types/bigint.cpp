/*
 * Implements BigInt arithmetic, comparison and text conversion over two forms: integers in [-2^55,
 * 2^55 - 1] sit inside the Value, larger ones in a GMP integer owned by a heap record. Computed
 * results pass through bigint_normalise or bigint_from_i64, so an integer has one form only, and
 * sign, ordering and equality depend on that. Multiplication, division, exponentiation and the
 * text conversions charge the agent steps by an estimated word count. Results that may outgrow the
 * size cap are refused by an estimate before the work, by bigint_check_size after it, or by both.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/types/bigint.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "base/failure_text_builder.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string_to_number.h"

namespace ozmin::vm {

namespace {

// An mpz_t that clears itself.
class Big {
public:
    Big() { mpz_init(m_value); }
    ~Big() { mpz_clear(m_value); }
    // A copy would share the same limbs, and both destructors would then clear them.
    Big(Big const&) = delete;
    mpz_ptr get() { return m_value; }
    operator mpz_ptr() { return m_value; }

private:
    mpz_t m_value;
};

// Counts 64-bit words and is at least 1, so a zero operand still gives a nonzero product: 0 bits
// give 1 word, 63 give 1, 64 give 2.
uint64_t words_of(uint64_t bits) { return bits / 64 + 1; }

// One step stands for 128 word products, rounded down, so small operands cost nothing. The cap
// keeps the result within 32 bits.
uint64_t step_cost(uint64_t product) { return std::min<uint64_t>(product / 128, 4294967295); }

uint64_t saturating_mul(uint64_t a, uint64_t b)
{
    uint64_t out;
    // An overflowing estimate becomes the largest uint64_t, so it still compares as too large
    // instead of wrapping to a small number.
    return __builtin_mul_overflow(a, b, &out) ? ~uint64_t(0) : out;
}

bool is_inline(Value v) { return v.tag() == ValueTag::SmallBigInt; }

// The integer of a BigInt Value without copying heap digits: the record's own value, or
// `scratch` holding an inline payload. Valid until the next heap BigInt is appended.
mpz_srcptr operand(Heap& heap, Value v, mpz_ptr scratch)
{
    if (is_inline(v)) {
        mpz_set_si(scratch, v.inline_integer());
        return scratch;
    }
    return heap.bigints[HeapBigIntIndex::from_u32(v.index())].get();
}

}

// Picks the one form an integer may have. bigint_less_than and bigint_equal give wrong answers if
// an integer in the inline range ever reaches the heap, so GMP results must come through here.
Value bigint_normalise(Heap& heap, mpz_t value)
{
    if (mpz_sgn(value) == 0) {
        return Value::small_bigint(0);
    }
    if (mpz_size(value) == 1) {
        uint64_t d = mpz_getlimbn(value, 0);
        // Magnitudes of 2^63 and above do not fit int64_t after the cast, and they are far outside
        // the inline range anyway. The signed test below matters at the edge: 2^55 is inline when
        // negative but goes to the heap when positive.
        if (d < (uint64_t(1) << 63)) {
            int64_t n = mpz_sgn(value) < 0 ? -int64_t(d) : int64_t(d);
            if (n >= small_bigint_min && n <= small_bigint_max) {
                mpz_set_ui(value, 0);
                return Value::small_bigint(n);
            }
        }
    }
    return heap.create_bigint(value);
}

Value bigint_from_i64(Heap& heap, int64_t n)
{
    if (n >= small_bigint_min && n <= small_bigint_max) {
        return Value::small_bigint(n);
    }
    Big v;
    // Negating in unsigned arithmetic avoids the signed overflow that -n has for the smallest
    // int64_t.
    uint64_t magnitude = n < 0 ? 0 - uint64_t(n) : uint64_t(n);
    mpz_set_ui(v, magnitude);
    if (n < 0) {
        mpz_neg(v, v);
    }
    return heap.create_bigint(v);
}

void bigint_to_mpz(Heap& heap, Value bigint, mpz_t out)
{
    if (is_inline(bigint)) {
        int64_t n = bigint.inline_integer();
        mpz_set_si(out, n);
        return;
    }
    mpz_set(out, heap.bigints[HeapBigIntIndex::from_u32(bigint.index())].get());
}

uint64_t bigint_bit_length(Heap& heap, Value bigint)
{
    if (is_inline(bigint)) {
        int64_t n = bigint.inline_integer();
        uint64_t magnitude = n < 0 ? 0 - uint64_t(n) : uint64_t(n);
        // countl_zero of 0 is 64, so zero has bit length 0; -5 has magnitude 101 in binary and
        // gives 3.
        return 64 - uint64_t(std::countl_zero(magnitude));
    }
    return heap.bigints[HeapBigIntIndex::from_u32(bigint.index())].bit_length();
}

uint64_t bigint_low_64_bits(Heap& heap, Value bigint)
{
    if (is_inline(bigint)) {
        // The conversion to unsigned is modulo 2^64, so -1 gives 64 one bits, which matches the
        // heap path below.
        return uint64_t(bigint.inline_integer());
    }
    mpz_t value;
    mpz_init(value);
    // Flooring makes the remainder of a negative number its two's complement low bits: -2^64 - 1
    // leaves 2^64 - 1. A remainder of zero has no limbs, and mpz_getlimbn then returns 0.
    mpz_fdiv_r_2exp(value, heap.bigints[HeapBigIntIndex::from_u32(bigint.index())].get(), 64); // Never negative.
    uint64_t bits = mpz_getlimbn(value, 0);
    mpz_clear(value);
    return bits;
}

void bigint_from_f64(double x, mpz_t out)
{
    // mpz_set_d truncates toward zero; ±0 gives zero.
    mpz_set_d(out, x);
}

Thrown bigint_too_large_error(Agent& agent)
{
    return agent.throw_exception_with_message(ExceptionType::RangeError, texts::bigint_too_large);
}

JsResult<Value> bigint_check_size(Agent& agent, Value bigint)
{
    // Inline values have at most 56 bits and skip the measurement. The cap is inclusive: exactly
    // bigint_max_bits bits pass.
    if (bigint.tag() == ValueTag::BigInt && bigint_bit_length(agent.heap, bigint) > bigint_max_bits) {
        return bigint_too_large_error(agent);
    }
    return bigint;
}

int bigint_sign(Heap& heap, Value bigint)
{
    if (is_inline(bigint)) {
        int64_t n = bigint.inline_integer();
        return n < 0 ? -1 : n > 0 ? 1 : 0;
    }
    int sign = heap.bigints[HeapBigIntIndex::from_u32(bigint.index())].sign();
    // Zero is inline by the normal form, so a zero heap record means that rule was broken
    // somewhere.
    engine_check(sign != 0, texts::bigint_broken);
    return sign;
}

JsResult<Value> string_to_bigint(Agent& agent, Value string)
{
    Heap& heap = agent.heap;
    // 1. and 2.
    Value local = string;
    std::string storage;
    std::string_view lossy = wtf8_to_utf8_lossy(string_bytes(heap, local), storage);
    std::string whole(lossy);
    // Trimming works on a view into whole, which stays untouched because the SyntaxError below
    // quotes the text with its white space.
    std::string_view t = trim_ecmascript_white_space(whole);
    if (t.empty()) {
        return Value::small_bigint(0);
    }
    // 3.
    int radix = 10;
    bool negative = false;
    // A radix prefix and a sign exclude each other. For "-0x10" the sign branch runs, the radix
    // stays 10 and the x then fails the digit test.
    if (t.size() >= 2 && t[0] == '0' && std::string_view("bBoOxX").find(t[1]) != std::string_view::npos) {
        radix = (t[1] == 'b' || t[1] == 'B') ? 2 : (t[1] == 'o' || t[1] == 'O') ? 8 : 16;
        t.remove_prefix(2);
    } else if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    // 4.
    auto is_digit = [&](char c) {
        if (radix == 16) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        }
        // For radix 2, 8 and 10 the digits are contiguous from '0', so the bound is '2', '8' or
        // the character after '9'.
        return c >= '0' && c < char('0' + radix);
    };
    // Starts false when nothing follows the prefix or sign, so "0x" and "-" are errors, while a
    // blank text has already returned 0.
    bool valid = !t.empty();
    for (char c : t) {
        valid = valid && is_digit(c);
    }
    if (!valid) {
        return agent.throw_exception(ExceptionType::SyntaxError, base::fill_text(texts::bigint_cannot_convert, whole));
    }
    // 5. and 6.
    size_t first = t.find_first_not_of('0');
    uint64_t significant = first == std::string_view::npos ? 0 : t.size() - first;
    // The bits that each digit is sure to add, rounded down: 3 for octal and also for decimal.
    uint64_t w = radix == 2 ? 1 : radix == 16 ? 4 : 3;
    // A number of s significant digits is at least 2^((s - 1) * w), so this refuses only what is
    // surely over the cap, before any conversion. In hex, 262144 digits give 1048572 and pass,
    // while 262145 give 1048576 and are refused. Numbers that slip past the estimate are caught by
    // bigint_check_size at the end.
    if (significant >= 1 && (significant - 1) * w > bigint_max_bits - 1) {
        return bigint_too_large_error(agent);
    }
    // 7.
    Big value;
    // Leading zeros are dropped, but a text of zeros alone must leave one digit, since mpz_set_str
    // rejects an empty string.
    std::string digits(significant == 0 ? std::string_view("0") : t.substr(first));
    mpz_set_str(value, digits.c_str(), radix);
    if (negative) {
        mpz_neg(value, value);
    }
    // 8.
    uint64_t words = saturating_mul(significant, w + 1) / 64 + 1;
    OZMIN_TRY_VOID(agent.charge_steps(step_cost(saturating_mul(words, words))));
    // 9.
    return bigint_check_size(agent, bigint_normalise(heap, value));
}

JsResult<Value> bigint_to_string(Agent& agent, Value bigint)
{
    uint64_t w = words_of(bigint_bit_length(agent.heap, bigint));
    if (!is_inline(bigint)) {
        OZMIN_TRY_VOID(agent.charge_steps(step_cost(saturating_mul(w, w))));
    }
    if (is_inline(bigint)) {
        return agent.heap.string_from_str(std::to_string(bigint.inline_integer()));
    }
    auto const& record = agent.heap.bigints[HeapBigIntIndex::from_u32(bigint.index())];
    // mpz_sizeinbase may be one too high in base 10 and counts neither the minus sign nor the
    // terminator, hence the 2 extra bytes and the cut at strlen afterwards.
    size_t size = mpz_sizeinbase(record.get(), 10) + 2;
    std::string text(size, '\0');
    mpz_get_str(text.data(), 10, record.get());
    text.resize(std::strlen(text.c_str()));
    return agent.heap.string_from_str(text);
}

Value bigint_add(Agent& agent, Value x, Value y)
{
    if (is_inline(x) && is_inline(y)) {
        // Two inline values add up to at most 2^56 in magnitude, so int64_t cannot overflow;
        // bigint_from_i64 moves the sum to the heap if needed.
        return bigint_from_i64(agent.heap, x.inline_integer() + y.inline_integer());
    }
    if (is_inline(y) && y.inline_integer() == 0) {
        return x;
    }
    if (is_inline(x) && x.inline_integer() == 0) {
        return y;
    }
    Big a, b;
    bigint_to_mpz(agent.heap, x, a);
    bigint_to_mpz(agent.heap, y, b);
    mpz_add(a, a, b);
    return bigint_normalise(agent.heap, a);
}

// Leaves the size cap to the caller; apply_bigint_binary_operator adds it. Only a zero y returns
// an operand unchanged, because 0 - y needs a negation.
Value bigint_subtract(Agent& agent, Value x, Value y)
{
    if (is_inline(x) && is_inline(y)) {
        return bigint_from_i64(agent.heap, x.inline_integer() - y.inline_integer());
    }
    if (is_inline(y) && y.inline_integer() == 0) {
        return x;
    }
    Big a, b;
    bigint_to_mpz(agent.heap, x, a);
    bigint_to_mpz(agent.heap, y, b);
    mpz_sub(a, a, b);
    return bigint_normalise(agent.heap, a);
}

namespace {

JsResult<Value> bigint_multiply(Agent& agent, Value x, Value y)
{
    Heap& heap = agent.heap;
    uint64_t product = saturating_mul(words_of(bigint_bit_length(heap, x)), words_of(bigint_bit_length(heap, y)));
    // Charged before the product is computed, so an exhausted budget can stop the work in time.
    OZMIN_TRY_VOID(agent.charge_steps(step_cost(product)));
    if (is_inline(x) && is_inline(y)) {
        // Inline operands can reach a product of 2^110, too wide for int64_t. Products beyond 64
        // bits fall through to GMP.
        __int128 p = static_cast<__int128>(x.inline_integer()) * y.inline_integer();
        if (p >= INT64_MIN && p <= INT64_MAX) {
            return bigint_from_i64(heap, int64_t(p));
        }
    }
    if (is_inline(x) && x.inline_integer() == 1) {
        return y;
    }
    if (is_inline(y) && y.inline_integer() == 1) {
        return x;
    }
    Big sx, sy, result;
    // operand may return pointers into heap records, so the product goes to a separate integer and
    // nothing is appended to the heap until both have been read.
    mpz_mul(result, operand(heap, x, sx), operand(heap, y, sy));
    return bigint_check_size(agent, bigint_normalise(heap, result));
}

JsResult<Value> bigint_divide_or_remainder(Agent& agent, Value x, Value y, bool remainder)
{
    Heap& heap = agent.heap;
    uint64_t product = saturating_mul(words_of(bigint_bit_length(heap, x)), words_of(bigint_bit_length(heap, y)));
    OZMIN_TRY_VOID(agent.charge_steps(step_cost(product)));
    if (is_inline(y) && y.inline_integer() == 0) {
        return agent.throw_exception_with_message(ExceptionType::RangeError, texts::division_by_zero);
    }
    if (!remainder && is_inline(y) && y.inline_integer() == 1) {
        return x;
    }
    if (is_inline(x) && is_inline(y)) {
        int64_t a = x.inline_integer(), b = y.inline_integer();
        // C++ division truncates toward zero like the mpz_tdiv functions below, so both paths
        // agree: 7 / -2 is -3 and -7 % 2 is -1. The one quotient that leaves the inline range is
        // -2^55 / -1 = 2^55, which still fits int64_t.
        return bigint_from_i64(heap, remainder ? a % b : a / b);
    }
    Big a, b;
    bigint_to_mpz(heap, x, a);
    bigint_to_mpz(heap, y, b);
    if (remainder) {
        mpz_tdiv_r(a, a, b);
    } else {
        mpz_tdiv_q(a, a, b);
    }
    // No cap check is needed, since neither the quotient nor the remainder is larger in magnitude
    // than x.
    return bigint_normalise(heap, a);
}

JsResult<Value> bigint_exponentiate(Agent& agent, Value x, Value y)
{
    Heap& heap = agent.heap;
    int y_sign = bigint_sign(heap, y);
    // Tested before the unit bases, so 1n to a negative power is an error too.
    if (y_sign < 0) {
        return agent.throw_exception_with_message(ExceptionType::RangeError, texts::exponent_negative);
    }
    bool x_is_unit = is_inline(x) && x.inline_integer() >= -1 && x.inline_integer() <= 1;
    bool y_in_bounds = is_inline(y) && y.inline_integer() <= int64_t(UINT32_MAX);
    if (!y_in_bounds) {
        // DEVIATION: bases -1n, 0n and 1n have exact powers of any size; only other bases
        // are refused for exponents past the bound.
        if (!x_is_unit) {
            return agent.throw_exception_with_message(ExceptionType::RangeError, texts::exponent_over_bounds);
        }
        int64_t base = x.inline_integer();
        // The exponent is positive here, so 0 and 1 are their own powers and only -1 depends on
        // parity.
        if (base != -1) {
            return Value::small_bigint(base);
        }
        bool odd = is_inline(y) ? (y.inline_integer() & 1) != 0
                                : mpz_odd_p(heap.bigints[HeapBigIntIndex::from_u32(y.index())].get()) != 0;
        return Value::small_bigint(odd ? -1 : 1);
    }
    uint64_t e = uint64_t(y.inline_integer());
    if (e == 1) {
        return x;
    }
    uint64_t b = bigint_bit_length(heap, x);
    // |x| is at least 2^(b - 1), so the power has at least (b - 1) * e + 1 bits. For x = 2, b is
    // 2: e = 1048575 passes and e = 1048576 is refused. The b > 1 test leaves out 0, 1 and -1,
    // whose powers do not grow.
    if (b > 1 && saturating_mul(b - 1, e) > bigint_max_bits - 1) {
        return bigint_too_large_error(agent);
    }
    // b * e bounds the result's bits from above, so the charge covers the largest result these
    // sizes allow.
    uint64_t words = saturating_mul(b, e) / 64 + 1;
    OZMIN_TRY_VOID(agent.charge_steps(step_cost(saturating_mul(words, words))));
    // Also makes 0 to the power 0 equal 1. A heap base with exponent 0 goes on to mpz_pow_ui,
    // which gives 1 as well.
    if (is_inline(x) && (x.inline_integer() == 1 || e == 0)) {
        return Value::small_bigint(1);
    }
    Big a;
    bigint_to_mpz(heap, x, a);
    mpz_pow_ui(a, a, e);
    return bigint_check_size(agent, bigint_normalise(heap, a));
}

JsResult<Value> bigint_shift(Agent& agent, Value x, Value y, bool left)
{
    Heap& heap = agent.heap;
    int x_sign = bigint_sign(heap, x);
    // DEVIATION: shifting 0n gives 0n for any amount, and a right shift past the bit length
    // gives 0n or -1n; only a left shift whose result passes the cap is refused.
    if (x_sign == 0) {
        return Value::small_bigint(0);
    }
    int y_sign = bigint_sign(heap, y);
    // A negative amount reverses the direction, so 5 << -1 is 5 >> 1. Zero counts as a left shift
    // either way and gives x back.
    bool amount_left = left ? y_sign >= 0 : y_sign <= 0;
    uint64_t amount;
    bool huge;
    if (is_inline(y)) {
        int64_t n = y.inline_integer();
        uint64_t magnitude = n < 0 ? 0 - uint64_t(n) : uint64_t(n);
        huge = magnitude > UINT32_MAX;
        amount = magnitude;
    } else {
        // A heap amount is beyond 2^55 in magnitude. The 0 stored in amount is a filler, so huge
        // must be tested before amount is used.
        huge = true;
        amount = 0;
    }
    if (amount_left) {
        // The sum is the exact bit length of the result, so nothing is checked after the shift. 1
        // << 1048575 has 1048576 bits and is allowed.
        if (huge || bigint_bit_length(heap, x) + amount > bigint_max_bits) {
            return bigint_too_large_error(agent);
        }
        // With at most 7 places the largest magnitude is 2^55 * 2^7 = 2^62, which fits int64_t.
        if (is_inline(x) && amount < 8) {
            return bigint_from_i64(heap, x.inline_integer() * (int64_t(1) << amount));
        }
        Big a;
        bigint_to_mpz(heap, x, a);
        mpz_mul_2exp(a, a, amount);
        return bigint_normalise(heap, a);
    }
    // Once all magnitude bits are shifted out, flooring leaves 0 for a positive x and -1 for a
    // negative one.
    if (huge || amount >= bigint_bit_length(heap, x)) {
        return Value::small_bigint(x_sign < 0 ? -1 : 0);
    }
    if (is_inline(x)) {
        // The amount is below the bit length, at most 55 here, so the shift is in range. It floors
        // like mpz_fdiv_q_2exp: -5 >> 1 is -3.
        return Value::small_bigint(x.inline_integer() >> amount);
    }
    Big a;
    bigint_to_mpz(heap, x, a);
    mpz_fdiv_q_2exp(a, a, amount);
    return bigint_normalise(heap, a);
}

}

JsResult<Value> apply_bigint_binary_operator(Agent& agent, BinaryOpcode opcode, Value x, Value y)
{
    Heap& heap = agent.heap;
    switch (opcode) {
    case BinaryOpcode::Subtraction:
        return bigint_check_size(agent, bigint_subtract(agent, x, y));
    case BinaryOpcode::Multiplication:
        return bigint_multiply(agent, x, y);
    case BinaryOpcode::Division:
        return bigint_divide_or_remainder(agent, x, y, false);
    case BinaryOpcode::Remainder:
        return bigint_divide_or_remainder(agent, x, y, true);
    case BinaryOpcode::Exponential:
        return bigint_exponentiate(agent, x, y);
    case BinaryOpcode::ShiftLeft:
        return bigint_shift(agent, x, y, true);
    case BinaryOpcode::ShiftRight:
        return bigint_shift(agent, x, y, false);
    case BinaryOpcode::ShiftRightZeroFill:
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::no_unsigned_right_shift);
    case BinaryOpcode::BitwiseOr:
    case BinaryOpcode::BitwiseXor:
    case BinaryOpcode::BitwiseAnd: {
        if (is_inline(x) && is_inline(y)) {
            int64_t a = x.inline_integer(), b = y.inline_integer();
            int64_t r = opcode == BinaryOpcode::BitwiseOr ? (a | b)
                : opcode == BinaryOpcode::BitwiseXor      ? (a ^ b)
                                                          : (a & b);
            // Both operands are sign-extended 56-bit integers, and so is the result, so it is
            // inline without a range test.
            return Value::small_bigint(r);
        }
        // GMP's bit functions treat negative numbers as infinite two's complement, which agrees
        // with the inline path.
        Big a, b;
        bigint_to_mpz(heap, x, a);
        bigint_to_mpz(heap, y, b);
        if (opcode == BinaryOpcode::BitwiseOr) {
            mpz_ior(a, a, b);
        } else if (opcode == BinaryOpcode::BitwiseXor) {
            mpz_xor(a, a, b);
        } else {
            mpz_and(a, a, b);
        }
        // A bitwise result can be one bit longer than its operands: -3 & -2 is -4, which takes 3
        // bits where each operand takes 2.
        return bigint_check_size(agent, bigint_normalise(heap, a));
    }
    }
    // Each enumerator returns above, so only a value outside BinaryOpcode gets here.
    engine_stop(texts::unreachable);
}

bool bigint_less_than(Heap& heap, Value x, Value y)
{
    if (is_inline(x) && is_inline(y)) {
        return x.inline_integer() < y.inline_integer();
    }
    if (is_inline(x)) {
        // A heap value lies outside the inline range, so its sign alone settles the order:
        // positive is above every inline value, negative below.
        return bigint_sign(heap, y) > 0;
    }
    if (is_inline(y)) {
        return bigint_sign(heap, x) < 0;
    }
    return mpz_cmp(heap.bigints[HeapBigIntIndex::from_u32(x.index())].get(),
               heap.bigints[HeapBigIntIndex::from_u32(y.index())].get())
        < 0;
}

bool bigint_equal(Heap& heap, Value x, Value y)
{
    if (x.tag() == ValueTag::BigInt && y.tag() == ValueTag::BigInt) {
        if (x.index() == y.index()) {
            return true;
        }
        return mpz_cmp(heap.bigints[HeapBigIntIndex::from_u32(x.index())].get(),
                   heap.bigints[HeapBigIntIndex::from_u32(y.index())].get())
            == 0;
    }
    if (is_inline(x) && is_inline(y)) {
        return x.inline_integer() == y.inline_integer();
    }
    // One operand is inline and the other on the heap; by the normal form they cannot be the same
    // integer.
    return false;
}

int bigint_compare_f64(Heap& heap, Value bigint, double x)
{
    if (std::isnan(x)) {
        return 2;
    }
    // Infinities are settled before mpz_set_d, which accepts only finite numbers.
    if (std::isinf(x)) {
        return x > 0 ? -1 : 1;
    }
    Big a, t;
    bigint_to_mpz(heap, bigint, a);
    double truncated = std::trunc(x);
    // The double's integer part converts exactly, so the comparison has no rounding. Turning the
    // BigInt into a double instead would make 2^53 + 1 equal to 2^53.
    mpz_set_d(t, truncated);
    int order = mpz_cmp(a, t);
    if (order != 0) {
        return order < 0 ? -1 : 1;
    }
    if (truncated == x) {
        return 0;
    }
    // The integer parts are equal and x has a fraction, which puts it further from zero: 2 is less
    // than 2.5, but -2 is greater than -2.5.
    return x > 0 ? -1 : 1;
}

}
