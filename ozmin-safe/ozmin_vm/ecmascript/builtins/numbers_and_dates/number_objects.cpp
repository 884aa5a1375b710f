/*
 * Implements the Number and BigInt constructors, their static and prototype functions, and the
 * global isNaN and isFinite, plus the double conversions they share. A receiver passes through a
 * this-value reader that unwraps a primitive object or throws a TypeError, while arguments go
 * through the abstract conversions, which can run user code and throw. Because of that, the order
 * of conversions and range checks is observable, and a heap value needed after such a conversion
 * sits in a Rooted and is read back from it. Results leave as inline values where a cheap path
 * exists, and otherwise through doubles, GMP integers or the text formatters.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/number_objects.h"

#include <cmath>
#include <cstring>
#include <string>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/number_support.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/number_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/creation_from_constructor.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/bigint.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string_to_number.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {

// Converts an integer of any size to the nearest double by working on the magnitude and putting
// the sign back at the end. At most 64 bits ever reach the conversion to double, so rounding
// happens there and nowhere else.
double mpz_to_f64_rounded(mpz_srcptr value)
{
    int sign = mpz_sgn(value);
    if (sign == 0) {
        return 0;
    }
    BigInteger magnitude;
    mpz_abs(magnitude, value);
    size_t bits = mpz_sizeinbase(magnitude, 2);
    double result;
    // Up to 64 bits the magnitude fits the word whole, so nothing is dropped and no sticky bit is
    // needed.
    if (bits <= 64) {
        result = double(uint64_t(mpz_get_ui(magnitude)));
    } else {
        // The conversion of the 64 top bits rounds once; the sticky bit breaks false ties.
        mp_bitcnt_t shift = bits - 64;
        BigInteger top;
        mpz_fdiv_q_2exp(top, magnitude, shift);
        uint64_t word = uint64_t(mpz_get_ui(top));
        // A set bit below shift means the dropped part is not zero. For 2^65 + 2^12 + 1 the shift
        // is 2 and the top word is 2^63 + 2^10, exactly halfway between two doubles; setting bit 0
        // makes it round up, as the full value requires, instead of down to the even neighbour.
        if (mpz_scan1(magnitude, 0) < shift) {
            word |= 1;
        }
        // The word is at least 2^63, so a shift of 961 already overflows to infinity. The cut at
        // 2000 therefore changes no result and keeps the narrowing to int within range.
        result = shift > 2000 ? HUGE_VAL : std::ldexp(double(word), int(shift));
    }
    return sign < 0 ? -result : result;
}

double f64_of(Agent& agent, Value number) { return number_value(agent.heap, number); }

Value number_of(Agent& agent, double x) { return number_from_f64(agent.heap, x); }

// ToNumber followed by a read as double. An inline integer skips both steps; anything that is not
// a Number goes through to_number, which can call user code and can throw, so callers must root
// heap values they still need afterwards.
JsResult<double> argument_to_f64(Agent& agent, Value value)
{
    if (value.is_integer()) {
        return double(value.inline_integer());
    }
    if (!value.is_number()) {
        value = OZMIN_TRY(to_number(agent, value));
    }
    return number_value(agent.heap, value);
}

double bigint_to_f64(Heap& heap, Value bigint)
{
    if (bigint.tag() == ValueTag::SmallBigInt) {
        return double(bigint.inline_integer());
    }
    BigInteger value;
    bigint_to_mpz(heap, bigint, value);
    return mpz_to_f64_rounded(value);
}

namespace {

Value text_value(Agent& agent, std::string_view text) { return agent.heap.string_from_str(text); }

// thisNumberValue ( value ), read as a double.
JsResult<double> this_number_value(Agent& agent, Value value)
{
    // Only one level is unwrapped, and the type check comes after it, so a wrapper around a string
    // or a boolean fails just like a bare one.
    if (value.tag() == ValueTag::PrimitiveObject) {
        value = agent.heap.primitive_objects[PrimitiveObjectIndex::from_u32(value.index())].value;
    }
    if (!value.is_number()) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::not_a_number);
    }
    return number_value(agent.heap, value);
}

// thisBigIntValue ( value ).
JsResult<Value> this_bigint_value(Agent& agent, Value value)
{
    if (value.tag() == ValueTag::PrimitiveObject) {
        value = agent.heap.primitive_objects[PrimitiveObjectIndex::from_u32(value.index())].value;
    }
    if (!value.is_bigint()) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::not_a_bigint);
    }
    return value;
}

// True when x can be cast to int64_t and back without loss. NaN fails the comparison with its own
// trunc, the infinities fail the magnitude bound, and -0 is excluded because the cast would drop
// its sign.
bool is_safe_integer_f64(double x)
{
    return x == std::trunc(x) && std::fabs(x) <= double(max_safe_integer) && !(x == 0 && std::signbit(x));
}

Value decimal_text(Agent& agent, double x)
{
    if (is_safe_integer_f64(x)) {
        return text_value(agent, format_integer_decimal(int64_t(x)));
    }
    NumberTextBuffer buffer;
    format_number_decimal(buffer, x);
    return text_value(agent, buffer.view());
}

Thrown range_error(Agent& agent, std::string_view text)
{
    return agent.throw_exception_with_message(ExceptionType::RangeError, text);
}

}

// Called as a function it returns the converted Number itself; called with a new_target it wraps
// that Number in an object whose prototype comes from new_target.
JsResult<Value> number_constructor(Agent& agent, Value, ArgumentsList arguments, Value new_target)
{
    // OPTIMIZATION: Number(x) called as a function on a Number or a string converts at once:
    // no user code can run, so nothing needs a root.
    if (new_target.is_empty() || new_target.is_undefined()) {
        Value argument = arguments.get(0);
        if (argument.is_number()) {
            return argument;
        }
        if (argument.is_string()) {
            return string_to_number(agent.heap, argument);
        }
    }
    // to_numeric below can run user code through an object's valueOf, so new_target has to survive
    // a collection there.
    Rooted<Value> target(agent.scoped_roots, new_target);
    Value n = Value::integer(0);
    // The argument count decides, not the value: Number() gives 0, while Number(undefined) goes
    // through the conversion and gives NaN.
    if (arguments.size() > 0) {
        Value primitive = OZMIN_TRY(to_numeric(agent, arguments.get(0)));
        // to_numeric lets a BigInt through, which to_number would reject with a TypeError; it is
        // rounded to the nearest double here.
        n = primitive.is_bigint() ? number_of(agent, bigint_to_f64(agent.heap, primitive)) : primitive;
    }
    if (target.get().is_empty() || target.get().is_undefined()) {
        return n;
    }
    Value wrapper = Value::heap(ValueTag::PrimitiveObject, agent.heap.create_primitive_object(n).value());
    return ordinary_create_from_constructor(agent, wrapper, target.get(), ProtoIntrinsics::Number);
}

JsResult<Value> number_is_finite(Agent& agent, Value, ArgumentsList arguments)
{
    Value number = arguments.get(0);
    return Value::boolean(number.is_number() && std::isfinite(f64_of(agent, number)));
}

JsResult<Value> number_is_integer(Agent& agent, Value, ArgumentsList arguments)
{
    Value number = arguments.get(0);
    if (!number.is_number()) {
        return Value::boolean(false);
    }
    double x = f64_of(agent, number);
    // The finite test is needed because trunc of an infinity equals that infinity.
    return Value::boolean(std::isfinite(x) && std::trunc(x) == x);
}

JsResult<Value> number_is_nan(Agent& agent, Value, ArgumentsList arguments)
{
    Value number = arguments.get(0);
    return Value::boolean(number.is_number() && std::isnan(f64_of(agent, number)));
}

JsResult<Value> number_is_safe_integer(Agent& agent, Value, ArgumentsList arguments)
{
    Value number = arguments.get(0);
    if (!number.is_number()) {
        return Value::boolean(false);
    }
    double x = f64_of(agent, number);
    // Unlike is_safe_integer_f64 this accepts -0, for which Number.isSafeInteger must answer true.
    return Value::boolean(x == std::trunc(x) && std::fabs(x) <= double(max_safe_integer));
}

// Converts its argument first, so isNaN("x") is true where Number.isNaN("x") is false, and a
// conversion that throws is passed on.
JsResult<Value> global_is_nan(Agent& agent, Value, ArgumentsList arguments)
{
    double x = OZMIN_TRY(argument_to_f64(agent, arguments.get(0)));
    return Value::boolean(std::isnan(x));
}

JsResult<Value> global_is_finite(Agent& agent, Value, ArgumentsList arguments)
{
    double x = OZMIN_TRY(argument_to_f64(agent, arguments.get(0)));
    return Value::boolean(std::isfinite(x));
}

JsResult<Value> number_prototype_to_exponential(Agent& agent, Value this_value, ArgumentsList arguments)
{
    double x = OZMIN_TRY(this_number_value(agent, this_value));
    Value digits = arguments.get(0);
    // The digits are converted before x is tested, so a throwing valueOf is seen even when x is
    // NaN. The range check comes after that test: NaN.toExponential(1000) gives "NaN", not a
    // RangeError.
    int64_t f = OZMIN_TRY(to_integer_or_infinity(agent, digits));
    if (!std::isfinite(x)) {
        return decimal_text(agent, x);
    }
    if (f < 0 || f > 100) {
        return range_error(agent, texts::fraction_digits_out_of_range);
    }
    // An undefined argument converts to f = 0 and passes the range check; the empty optional keeps
    // it distinct from an explicit 0.
    std::optional<uint32_t> fraction_digits;
    if (!digits.is_undefined()) {
        fraction_digits = uint32_t(f);
    }
    return text_value(agent, format_number_exponential(x, fraction_digits));
}

JsResult<Value> number_prototype_to_fixed(Agent& agent, Value this_value, ArgumentsList arguments)
{
    double x = OZMIN_TRY(this_number_value(agent, this_value));
    int64_t f = OZMIN_TRY(to_integer_or_infinity(agent, arguments.get(0)));
    // Here the range is checked whatever x is, so NaN.toFixed(101) throws, unlike toExponential
    // and toPrecision.
    if (f < 0 || f > 100) {
        return range_error(agent, texts::fraction_digits_out_of_range);
    }
    return text_value(agent, format_number_fixed(x, uint32_t(f)));
}

JsResult<Value> number_prototype_to_locale_string(Agent& agent, Value this_value, ArgumentsList)
{
    double x = OZMIN_TRY(this_number_value(agent, this_value));
    return decimal_text(agent, x);
}

JsResult<Value> number_prototype_to_precision(Agent& agent, Value this_value, ArgumentsList arguments)
{
    double x = OZMIN_TRY(this_number_value(agent, this_value));
    Value precision = arguments.get(0);
    // Undefined has to be caught before the conversion, which would turn it into 0 and fail the
    // lower bound of 1.
    if (precision.is_undefined()) {
        return decimal_text(agent, x);
    }
    int64_t p = OZMIN_TRY(to_integer_or_infinity(agent, precision));
    if (!std::isfinite(x)) {
        return decimal_text(agent, x);
    }
    if (p < 1 || p > 100) {
        return range_error(agent, texts::precision_out_of_range);
    }
    return text_value(agent, format_number_precision(x, uint32_t(p)));
}

JsResult<Value> number_prototype_to_string(Agent& agent, Value this_value, ArgumentsList arguments)
{
    double x = OZMIN_TRY(this_number_value(agent, this_value));
    Value radix_argument = arguments.get(0);
    if (radix_argument.is_undefined()) {
        return decimal_text(agent, x);
    }
    int64_t radix = OZMIN_TRY(to_integer_or_infinity(agent, radix_argument));
    if (radix < 2 || radix > 36) {
        return range_error(agent, texts::radix_out_of_range);
    }
    if (radix == 10) {
        return decimal_text(agent, x);
    }
    // Whole values within 2^53 - 1 take the integer formatter, so 255 in radix 16 becomes "ff"
    // without fraction handling. Fractions, larger magnitudes, -0 and non-finite values go to the
    // general one.
    if (is_safe_integer_f64(x)) {
        return text_value(agent, format_integer_radix(int64_t(x), uint32_t(radix)));
    }
    return text_value(agent, format_number_radix(x, uint32_t(radix)));
}

JsResult<Value> number_prototype_value_of(Agent& agent, Value this_value, ArgumentsList)
{
    if (this_value.is_number()) {
        return this_value;
    }
    double x = OZMIN_TRY(this_number_value(agent, this_value));
    return number_of(agent, x);
}

JsResult<Value> bigint_constructor(Agent& agent, Value, ArgumentsList arguments, Value new_target)
{
    if (!new_target.is_empty() && !new_target.is_undefined()) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::bigint_not_a_constructor);
    }
    Value primitive = OZMIN_TRY(to_primitive(agent, arguments.get(0), PreferredType::Number));
    // Strings, booleans, BigInts and the other primitives follow the BigInt conversion; only a
    // Number needs the integrality check below, so 1.5 is a RangeError.
    if (!primitive.is_number()) {
        return to_bigint_primitive(agent, primitive);
    }
    if (primitive.is_integer()) {
        return bigint_from_i64(agent.heap, primitive.inline_integer());
    }
    double x = f64_of(agent, primitive);
    if (!std::isfinite(x) || std::trunc(x) != x) {
        return range_error(agent, texts::number_not_an_integer);
    }
    BigInteger value;
    bigint_from_f64(x, value);
    return bigint_normalise(agent.heap, value);
}

namespace {

enum class Wrap : uint8_t { Signed, Unsigned };

// Reduces a BigInt modulo 2^bits into 0..2^bits - 1 for Unsigned, or into -2^(bits-1)..2^(bits-1)
// - 1 for Signed. The bit count is converted and checked before the BigInt is, so its errors come
// first.
JsResult<Value> bigint_as_n(Agent& agent, ArgumentsList arguments, Wrap wrap)
{
    // Converting the bit count can run user code, so the second argument is rooted until its turn
    // comes.
    Rooted<Value> bigint_argument(agent.scoped_roots, arguments.get(1));
    // ToIndex ( bits ).
    Value bits_argument = arguments.get(0);
    int64_t bits = 0;
    if (bits_argument.is_integer()) {
        bits = bits_argument.inline_integer();
    } else {
        bits = OZMIN_TRY(to_integer_or_infinity(agent, bits_argument));
    }
    if (bits < 0 || bits > max_safe_integer) {
        return range_error(agent, texts::index_out_of_range);
    }
    if (bits >= (int64_t(1) << 32)) {
        return range_error(
            agent, wrap == Wrap::Signed ? texts::ridiculous_bits_as_int_n : texts::ridiculous_bits_as_uint_n);
    }
    Value x = OZMIN_TRY(to_bigint(agent, bigint_argument.get()));
    // Tested after to_bigint so that a bad second argument still throws. Zero must not reach the
    // signed code below: with m = 1 and r = 0 the test r >= m / 2 would hold and give -1.
    if (bits == 0) {
        return Value::small_bigint(0);
    }
    if (bits > int64_t(bigint_max_bits)) {
        // Every storable BigInt already lies in range; a negative one modulo 2^bits would not fit.
        if (wrap == Wrap::Unsigned && bigint_sign(agent.heap, x) < 0) {
            return bigint_too_large_error(agent);
        }
        return x;
    }
    // 62 is the largest count for which 1 << bits stays positive in int64_t.
    if (bits <= 62 && x.tag() == ValueTag::SmallBigInt) {
        int64_t m = int64_t(1) << bits;
        int64_t r = x.inline_integer() % m;
        // The remainder takes the sign of x, so it is moved up into 0..m - 1 first. With 8 bits,
        // -1 becomes 255; 200 stays 200 when unsigned, and as 200 >= 128 becomes -56 when signed.
        if (r < 0) {
            r += m;
        }
        if (wrap == Wrap::Signed && r >= m / 2) {
            r -= m;
        }
        return bigint_from_i64(agent.heap, r);
    }
    // Relies on each inline BigInt lying within -2^62..2^62 - 1, the signed range of 63 bits.
    if (wrap == Wrap::Signed && bits >= 63 && x.tag() == ValueTag::SmallBigInt) {
        return x;
    }
    BigInteger value;
    bigint_to_mpz(agent.heap, x, value);
    BigInteger r;
    // The floor remainder is never negative, even for a negative value, so bit bits - 1 alone
    // tells whether the signed result wraps. With 64 bits, 2^63 has bit 63 set and becomes 2^63 -
    // 2^64 = -2^63.
    mpz_fdiv_r_2exp(r, value, mp_bitcnt_t(bits));
    if (wrap == Wrap::Signed && mpz_tstbit(r, mp_bitcnt_t(bits - 1)) != 0) {
        BigInteger m;
        mpz_setbit(m, mp_bitcnt_t(bits));
        mpz_sub(r, r, m);
    }
    return bigint_normalise(agent.heap, r);
}

}

JsResult<Value> bigint_as_int_n(Agent& agent, Value, ArgumentsList arguments)
{
    return bigint_as_n(agent, arguments, Wrap::Signed);
}

JsResult<Value> bigint_as_uint_n(Agent& agent, Value, ArgumentsList arguments)
{
    return bigint_as_n(agent, arguments, Wrap::Unsigned);
}

JsResult<Value> bigint_prototype_to_locale_string(Agent& agent, Value this_value, ArgumentsList)
{
    Value x = OZMIN_TRY(this_bigint_value(agent, this_value));
    return bigint_to_string(agent, x);
}

JsResult<Value> bigint_prototype_to_string(Agent& agent, Value this_value, ArgumentsList arguments)
{
    Value x = OZMIN_TRY(this_bigint_value(agent, this_value));
    Value radix_argument = arguments.get(0);
    if (radix_argument.is_undefined() || (radix_argument.is_integer() && radix_argument.inline_integer() == 10)) {
        return bigint_to_string(agent, x);
    }
    // The radix conversion can run user code, so x is rooted here and read back once the steps are
    // paid.
    Rooted<Value> rooted(agent.scoped_roots, x);
    int64_t radix = OZMIN_TRY(to_integer_or_infinity(agent, radix_argument));
    if (radix < 2 || radix > 36) {
        return range_error(agent, texts::radix_out_of_range);
    }
    // The conversion is quadratic in the digits: its steps are paid before the work starts.
    uint64_t words = bigint_bit_length(agent.heap, rooted.get()) / 64 + 1;
    uint64_t squared = words * words;
    // A value of 64000 bits counts 1001 words and costs 1002001 / 128 = 7828 steps; below 12 words
    // the cost is 0. The bound 2^39 - 1 is the largest square whose quotient still fits 32 bits,
    // so larger ones are capped at UINT32_MAX.
    OZMIN_TRY_VOID(agent.charge_steps(squared > (uint64_t(1) << 39) - 1 ? UINT32_MAX : squared / 128));
    x = rooted.get();
    if (x.tag() == ValueTag::SmallBigInt) {
        return text_value(agent, format_integer_radix(x.inline_integer(), uint32_t(radix)));
    }
    BigInteger value;
    bigint_to_mpz(agent.heap, x, value);
    // mpz_sizeinbase counts neither the minus sign nor the terminating zero, hence the 2 extra. It
    // can also be one too high when the radix is not a power of two, so the text is cut to its
    // real length afterwards.
    std::string text(mpz_sizeinbase(value, int(radix)) + 2, '\0');
    mpz_get_str(text.data(), int(radix), value);
    text.resize(std::strlen(text.c_str()));
    return text_value(agent, text);
}

JsResult<Value> bigint_prototype_value_of(Agent& agent, Value this_value, ArgumentsList)
{
    return this_bigint_value(agent, this_value);
}

}
