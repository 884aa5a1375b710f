/*
 * Implements the functions of the Math object as behaviours that convert or check their arguments
 * and, for some of them, as fast calls that take Numbers only. Behaviours root the values that a
 * conversion could outlive, then hand plain doubles to small cores such as `sign_of` or
 * `fold_f64`. `math_fast_call` reaches the same cores by number and returns the empty value to
 * decline. Integer shortcuts stand before several cores and have to agree with what the double
 * path would answer. The random generator's state lives in the agent, while one counter shared by
 * the whole process keeps seedings apart.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/math_object.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/iteration.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/exact_sum.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/number_support.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/number_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/hashing/hashing.h"

namespace ozmin::vm {

namespace {

using Unary = double (*)(double);

// Every argument through ToNumber, in order; once an argument is an object the rest are
// rooted, since its conversion may run script and collect.
JsResult<std::vector<double>> arguments_to_f64(Agent& agent, ArgumentsList arguments)
{
    std::vector<double> values;
    values.reserve(arguments.size());
    uint32_t i = 0;
    for (; i < arguments.size(); ++i) {
        Value argument = arguments.get(i);
        // Leaves `i` at the first object, still unconverted. For (1, "2", {}, 3) this loop pushes
        // 1 and 2 and stops at i = 2; the object and the 3 are left to the rooted loop, so the
        // order is kept.
        if (argument.is_object()) {
            break;
        }
        if (!argument.is_number()) {
            argument = OZMIN_TRY(to_number_primitive(agent, argument));
        }
        values.push_back(number_value(agent.heap, argument));
    }
    if (i == arguments.size()) {
        return values;
    }
    RootedVector<Value> rest(agent.scoped_roots);
    rest.reserve(arguments.size() - i);
    // Every remaining argument is rooted before the first of them converts, because the
    // conversions below read from `rest` and not from `arguments` once script may have run.
    for (uint32_t j = i; j < arguments.size(); ++j) {
        rest.push_back(arguments.get(j));
    }
    for (size_t j = 0; j < rest.size(); ++j) {
        // The doubles gathered so far are not heap values and need no roots. An exception leaves
        // at once, so later arguments are not converted, which a script can observe.
        double x = OZMIN_TRY(argument_to_f64(agent, rest.get(j)));
        values.push_back(x);
    }
    return values;
}

// Two arguments through ToNumber in order, the second rooted while the first converts.
struct Pair {
    double first;
    double second;
};
JsResult<Pair> two_arguments_to_f64(Agent& agent, ArgumentsList arguments)
{
    Rooted<Value> second(agent.scoped_roots, arguments.get(1));
    double x = OZMIN_TRY(argument_to_f64(agent, arguments.get(0)));
    // The order of the two conversions is visible to scripts through `valueOf`, and an exception
    // from the first must keep the second from running.
    double y = OZMIN_TRY(argument_to_f64(agent, second.get()));
    return Pair { x, y };
}

// The core is a template argument, so each function in the table gets its own instance with the
// signature a binding needs, and no function pointer has to be passed along at run time.
template<Unary function> JsResult<Value> unary(Agent& agent, Value, ArgumentsList arguments)
{
    Value argument = arguments.get(0);
    double x = OZMIN_TRY(argument_to_f64(agent, argument));
    return number_of(agent, function(x));
}

double abs_of(double x) { return std::fabs(x); }
double ceil_of(double x) { return std::ceil(x); }
double floor_of(double x) { return std::floor(x); }
double trunc_of(double x) { return std::trunc(x); }
double sign_of(double x)
{
    // Returning x itself keeps NaN and the sign of zero: the sign of -0 is -0.
    if (std::isnan(x) || x == 0) {
        return x;
    }
    return x < 0 ? -1 : 1;
}
double sqrt_of(double x) { return std::sqrt(x); }
double acos_of(double x) { return std::acos(x); }
double acosh_of(double x) { return x == 1 ? 0.0 : std::acosh(x); }
double asin_of(double x) { return std::asin(x); }
double asinh_of(double x) { return std::asinh(x); }
double atan_of(double x) { return std::atan(x); }
// Uses half the logarithm of (1 + x) / (1 - x), written as log1p of 2x / (1 - x) to keep precision
// for small x. For x = 0.5 that is 0.5 * log1p(2), about 0.549. The ends at 1 and -1, arguments
// beyond them, NaN and both zeros are answered beforehand.
double atanh_of(double x)
{
    if (std::isnan(x) || x == 0) {
        return x;
    }
    if (x == 1) {
        return HUGE_VAL;
    }
    if (x == -1) {
        return -HUGE_VAL;
    }
    if (std::fabs(x) > 1) {
        return NAN;
    }
    return 0.5 * std::log1p(2 * x / (1 - x));
}
double cbrt_of(double x)
{
    // The library's cube root may miss a perfect cube by an ulp; those have an exact answer.
    double root = std::cbrt(x);
    double whole = std::nearbyint(root);
    // If the library gave a neighbour of 3 for 27, `whole` would be 3, and 3 * 3 * 3 == 27 picks
    // it. For a NaN the comparison is false, and the library's result passes through.
    return whole * whole * whole == x ? whole : root;
}
double cos_of(double x) { return std::cos(x); }
double cosh_of(double x) { return std::cosh(x); }
double exp_of(double x) { return std::exp(x); }
double expm1_of(double x) { return std::expm1(x); }
// The detour through float does the rounding: 16777217, which is 2^24 + 1, comes back as 16777216.
double fround_of(double x) { return double(float(x)); }
double log_of(double x) { return std::log(x); }
double log1p_of(double x) { return std::log1p(x); }
double log10_of(double x) { return std::log10(x); }
double log2_of(double x) { return std::log2(x); }
double sin_of(double x) { return std::sin(x); }
double sinh_of(double x) { return std::sinh(x); }
double tan_of(double x) { return std::tan(x); }
double tanh_of(double x) { return std::tanh(x); }

JsResult<Value> math_atan2(Agent& agent, Value, ArgumentsList arguments)
{
    Pair pair = OZMIN_TRY(two_arguments_to_f64(agent, arguments));
    return number_of(agent, std::atan2(pair.first, pair.second));
}

// Integer powers by squaring while the product stays exact: the integer, or the empty value
// when the operands are not inline integers with a small enough exponent or the product leaves
// the safe integers.
Value exact_integer_power(Value base, Value exponent)
{
    // A negative exponent mostly gives a fraction, so it is left to the double path. The upper
    // bound limits the loop to 32 rounds even for bases 0, 1 and -1, whose products do not
    // overflow.
    if (!base.is_integer() || !exponent.is_integer() || exponent.inline_integer() < 0
        || exponent.inline_integer() >= (int64_t(1) << 32)) {
        return Value();
    }
    int64_t b = base.inline_integer();
    uint64_t n = uint64_t(exponent.inline_integer());
    int64_t result = 1;
    bool exact = true;
    // Takes the exponent's bits from the lowest up. For 3 to the 5th: the result becomes 3 and b
    // 9, then b 81, then the result 3 * 81 = 243.
    while (n != 0 && exact) {
        if ((n & 1) != 0) {
            exact = !__builtin_mul_overflow(result, b, &result);
        }
        n >>= 1;
        // Squares only while exponent bits remain; a last, unused square could overflow and reject
        // a result that is exact.
        if (n != 0 && exact) {
            exact = !__builtin_mul_overflow(b, b, &b);
        }
    }
    // 3 to the 34th fits 64 bits but lies past 2^53, where doubles no longer hold every integer,
    // so it is declined and the double path rounds it.
    if (exact && result >= -max_safe_integer && result <= max_safe_integer) {
        return Value::integer(result);
    }
    return Value();
}

JsResult<Value> math_pow(Agent& agent, Value, ArgumentsList arguments)
{
    // Nothing has been converted when the shortcut declines, so the general path still sees the
    // arguments untouched and runs each conversion once.
    if (Value power = exact_integer_power(arguments.get(0), arguments.get(1)); !power.is_empty()) {
        return power;
    }
    Pair pair = OZMIN_TRY(two_arguments_to_f64(agent, arguments));
    return number_of(agent, math_pow_f64(pair.first, pair.second));
}

JsResult<Value> math_imul(Agent& agent, Value, ArgumentsList arguments)
{
    Rooted<Value> second(agent.scoped_roots, arguments.get(1));
    auto to_int32_of = [&](Value value) -> JsResult<uint32_t> {
        if (value.is_integer()) {
            // Keeping the low 32 bits is the modulo 2^32 that ToUint32 asks for, for negative
            // integers too: -1 becomes 0xFFFFFFFF.
            return uint32_t(uint64_t(value.inline_integer()));
        }
        Value number = OZMIN_TRY(to_number(agent, value));
        return to_uint32(agent.heap, number);
    };
    uint32_t a = OZMIN_TRY(to_int32_of(arguments.get(0)));
    uint32_t b = OZMIN_TRY(to_int32_of(second.get()));
    // Multiplied unsigned, since signed overflow would be undefined. 0xFFFFFFFF times 5 wraps to
    // 0xFFFFFFFB, which read as signed is -5.
    return Value::integer(int32_t(a * b));
}

JsResult<Value> math_clz32(Agent& agent, Value, ArgumentsList arguments)
{
    Value value = arguments.get(0);
    uint32_t n = 0;
    if (value.is_integer()) {
        n = uint32_t(uint64_t(value.inline_integer()));
    } else {
        Value number = OZMIN_TRY(to_number(agent, value));
        n = to_uint32(agent.heap, number);
    }
    // countl_zero is defined for 0 and gives 32, the answer for 0 and for values such as NaN that
    // convert to 0.
    return Value::integer(std::countl_zero(n));
}

JsResult<Value> math_round(Agent& agent, Value, ArgumentsList arguments)
{
    Value argument = arguments.get(0);
    // An integer is already rounded, so it goes back without a conversion or a new number.
    if (argument.is_integer()) {
        return argument;
    }
    double x = OZMIN_TRY(argument_to_f64(agent, argument));
    return number_of(agent, math_round_f64(x));
}

enum class Fold : uint8_t { Max, Min };

// The fold of the `count` doubles `at(i)` from the empty fold's -Infinity (max) or +Infinity
// (min): NaN as soon as one is NaN, and +0 above -0.
template<Fold fold, typename At> double fold_f64(uint32_t count, At at)
{
    double result = fold == Fold::Max ? -HUGE_VAL : HUGE_VAL;
    for (uint32_t i = 0; i < count; ++i) {
        double x = at(i);
        if (std::isnan(x)) {
            // Stopping early skips no conversion with side effects: `math_fold` has converted all
            // arguments by now, and `fast_fold` admits only Numbers.
            return NAN;
        }
        if (fold == Fold::Max) {
            // +0 and -0 compare equal, so `>` alone would keep whichever came first. For max(-0,
            // +0) the result is first -0, then the second condition replaces it with +0.
            if (x > result || (x == 0 && result == 0 && !std::signbit(x))) {
                result = x;
            }
        } else if (x < result || (x == 0 && result == 0 && std::signbit(x))) {
            result = x;
        }
    }
    return result;
}

// Both arguments inline integers: their fold, else the empty value.
template<Fold fold> Value fold_two_integers(ArgumentsList arguments)
{
    // The size is tested first so that both reads are in range. One argument, or three and more,
    // take the general loop.
    if (arguments.size() != 2 || !arguments.get(0).is_integer() || !arguments.get(1).is_integer()) {
        return Value();
    }
    int64_t a = arguments.get(0).inline_integer();
    int64_t b = arguments.get(1).inline_integer();
    return Value::integer(fold == Fold::Max ? std::max(a, b) : std::min(a, b));
}

template<Fold fold> JsResult<Value> math_fold(Agent& agent, Value, ArgumentsList arguments)
{
    if (Value folded = fold_two_integers<fold>(arguments); !folded.is_empty()) {
        return folded;
    }
    std::vector<double> values = OZMIN_TRY(arguments_to_f64(agent, arguments));
    return number_of(agent, fold_f64<fold>(uint32_t(values.size()), [&](uint32_t i) { return values[i]; }));
}

JsResult<Value> math_hypot(Agent& agent, Value, ArgumentsList arguments)
{
    std::vector<double> values = OZMIN_TRY(arguments_to_f64(agent, arguments));
    bool infinity = false;
    bool nan = false;
    double largest = 0;
    // Runs to the end even after a NaN, because an infinity anywhere outranks it: hypot(NaN,
    // Infinity) is Infinity.
    for (double x : values) {
        if (std::isinf(x)) {
            infinity = true;
        } else if (std::isnan(x)) {
            nan = true;
        } else {
            largest = std::max(largest, std::fabs(x));
        }
    }
    if (infinity) {
        return number_of(agent, HUGE_VAL);
    }
    if (nan) {
        return number_of(agent, NAN);
    }
    // Covers an empty list as well as zeros of either sign, and keeps the scaling below from
    // dividing 0 by 0.
    if (largest == 0) {
        return Value::integer(0);
    }
    // Scaled by the largest magnitude, so that squares neither overflow nor vanish.
    double sum = 0;
    double compensation = 0;
    for (double x : values) {
        double scaled = x / largest;
        // Compensated summation: `compensation` holds what the last addition rounded away and is
        // taken off the next term. For (3, 4) the scaled squares are 0.5625 and 1, their sum
        // 1.5625, its root 1.25, and times 4 the answer is 5.
        double term = scaled * scaled - compensation;
        double next = sum + term;
        compensation = (next - sum) - term;
        sum = next;
    }
    return number_of(agent, std::sqrt(sum) * largest);
}

// Agents start with the generator's fixed initial words; the first Math.random of an agent
// seeds them: the n-th seeding of the process hashes n with the thread's hash keys
// (SipHash-1-3 over n's 8 little-endian bytes and a byte 0 or 1), s0 made odd.
void seed_math_random(Agent& agent)
{
    static std::atomic<uint64_t> seedings { 0 };
    // Relaxed order is enough: threads need different values of n, and no other data is published
    // through the counter.
    uint64_t n = seedings.fetch_add(1, std::memory_order_relaxed);
    HashKeys keys = take_thread_hash_keys();
    auto word = [&](uint8_t which) {
        SipHasher13 hasher(keys.k0, keys.k1);
        hasher.write_u64(n);
        hasher.write_u8(which);
        return hasher.finish();
    };
    // Setting the low bit keeps this word from being 0, whatever the hash gives, so the state
    // cannot be all zeros.
    agent.math_random_state[0] = word(0) | 1;
    agent.math_random_state[1] = word(1);
}

JsResult<Value> math_random(Agent& agent, Value, ArgumentsList)
{
    // The pair 1 and 2 marks an agent that has not been seeded. Seeding has to come before the
    // first draw, or unseeded agents would start with the same numbers.
    if (agent.math_random_state[0] == 1 && agent.math_random_state[1] == 2) {
        seed_math_random(agent);
    }
    return number_of(agent, agent.next_math_random());
}

JsResult<Value> math_sum_precise(Agent& agent, Value, ArgumentsList arguments)
{
    Value items = arguments.get(0);
    // Ruled out before any iterator is fetched, so these two get their own message.
    if (items.is_undefined() || items.is_null()) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::cannot_convert_to_object);
    }
    IteratorRecord record = OZMIN_TRY(fundamental_get_iterator(agent, items));
    Rooted<Value> iterator(agent.scoped_roots, record.iterator);
    Rooted<Value> next_method(agent.scoped_roots, record.next_method);
    // Checked once, before the loop, so a bad `next` is reported before any step is taken.
    if (!is_callable(agent.heap, next_method.get())) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::not_a_function);
    }
    // A step can run script and collect, so the record is refilled from the rooted values before
    // each use.
    auto current = [&]() -> IteratorRecord& {
        record.iterator = iterator.get();
        record.next_method = next_method.get();
        return record;
    };
    ExactSum sum;
    uint64_t count = 0;
    for (;;) {
        // An exception from the step itself leaves without closing the iterator; the two errors
        // raised below do close it.
        std::optional<Value> next = OZMIN_TRY(fundamental_iterator_step_value(agent, current()));
        if (!next) {
            break;
        }
        if (count >= uint64_t(max_safe_integer)) {
            Thrown error = agent.throw_exception_with_message(ExceptionType::RangeError, texts::too_many_values_to_sum);
            return fundamental_iterator_close(agent, current(), error);
        }
        // Unlike the other functions, this one does not convert: a string "1" from the iterator is
        // a TypeError, not a 1. The error is created first and then handed to the close.
        if (!next->is_number()) {
            Thrown error = agent.throw_exception_with_message(ExceptionType::TypeError, texts::iterator_only_numbers);
            return fundamental_iterator_close(agent, current(), error);
        }
        ++count;
        // The value is read into the accumulator at once, before the next step can collect, so
        // `next` needs no root.
        sum.add(number_value(agent.heap, *next));
    }
    return number_of(agent, sum.sum());
}

// clang-format off
constexpr BuiltinBinding bindings[] = {
    { "Math", "abs", unary<abs_of> }, { "Math", "acos", unary<acos_of> }, { "Math", "acosh", unary<acosh_of> },
    { "Math", "asin", unary<asin_of> }, { "Math", "asinh", unary<asinh_of> }, { "Math", "atan", unary<atan_of> },
    { "Math", "atanh", unary<atanh_of> }, { "Math", "atan2", math_atan2 }, { "Math", "cbrt", unary<cbrt_of> },
    { "Math", "ceil", unary<ceil_of> }, { "Math", "clz32", math_clz32 }, { "Math", "cos", unary<cos_of> },
    { "Math", "cosh", unary<cosh_of> }, { "Math", "exp", unary<exp_of> }, { "Math", "expm1", unary<expm1_of> },
    { "Math", "floor", unary<floor_of> }, { "Math", "fround", unary<fround_of> }, { "Math", "hypot", math_hypot },
    { "Math", "imul", math_imul }, { "Math", "log", unary<log_of> }, { "Math", "log1p", unary<log1p_of> },
    { "Math", "log10", unary<log10_of> }, { "Math", "log2", unary<log2_of> }, { "Math", "max", math_fold<Fold::Max> },
    { "Math", "min", math_fold<Fold::Min> }, { "Math", "pow", math_pow }, { "Math", "random", math_random },
    { "Math", "round", math_round }, { "Math", "sign", unary<sign_of> }, { "Math", "sin", unary<sin_of> },
    { "Math", "sinh", unary<sinh_of> }, { "Math", "sqrt", unary<sqrt_of> }, { "Math", "tan", unary<tan_of> },
    { "Math", "tanh", unary<tanh_of> }, { "Math", "trunc", unary<trunc_of> }, { "Math", "sumPrecise", math_sum_precise },
};
// clang-format on

}

// The table has static storage, so the span stays valid for the life of the program.
std::span<BuiltinBinding const> math_bindings() { return bindings; }

namespace {

// The double of a Number, with the inline integer form read here.
double fast_f64(Heap& heap, Value number)
{
    return number.is_integer() ? double(number.inline_integer()) : number_value(heap, number);
}

// What a function gives for a safe integer: its double's answer, the integer itself (ceil,
// floor, trunc) or its magnitude (abs).
enum class OnInteger : uint8_t { Compute, Keep, Magnitude };

// The fast form of `unary<function>`: the first argument must be a Number.
template<Unary function, OnInteger on_integer = OnInteger::Compute>
Value fast_unary(Agent& agent, ArgumentsList arguments)
{
    // The empty value means declined, not undefined. Missing arguments are declined as well,
    // before anything is read.
    if (arguments.size() == 0 || !arguments.get(0).is_number()) {
        return Value();
    }
    Value argument = arguments.get(0);
    // OPTIMIZATION: a safe inline integer is its own answer, or its magnitude's; one past the
    // safe integers would come back in a double's form, so those compute.
    if (on_integer != OnInteger::Compute && argument.is_integer()) {
        int64_t n = argument.inline_integer();
        if (n >= -max_safe_integer && n <= max_safe_integer) {
            // Negating n cannot overflow here, since the range test has already ruled out the most
            // negative integer.
            return on_integer == OnInteger::Keep ? argument : Value::integer(n < 0 ? -n : n);
        }
    }
    return number_of(agent, function(fast_f64(agent.heap, argument)));
}

// The fast form of `math_fold<fold>`: at least one argument, each a Number.
template<Fold fold> Value fast_fold(Agent& agent, ArgumentsList arguments)
{
    // Tried first for the common pair of integers. It also returns the empty value for an empty
    // list, so the size test can follow it.
    if (Value folded = fold_two_integers<fold>(arguments); !folded.is_empty()) {
        return folded;
    }
    if (arguments.size() == 0) {
        return Value();
    }
    // All arguments are checked before any is folded, so a non-Number in last place declines the
    // whole call and no partial result escapes.
    for (uint32_t i = 0; i < arguments.size(); ++i) {
        if (!arguments.get(i).is_number()) {
            return Value();
        }
    }
    return number_of(
        agent, fold_f64<fold>(arguments.size(), [&](uint32_t i) { return fast_f64(agent.heap, arguments.get(i)); }));
}

}

Value math_fast_call(Agent& agent, uint8_t fast_id, ArgumentsList arguments)
{
    // OPTIMIZATION: by fast id, each core straight on the arguments, checked once here. Number
    // arguments convert without running code, so these are the behaviours' own answers and
    // cannot throw; an argument the function reads that is not a Number declines.
    switch (fast_id) {
    // The case numbers are the ids that callers pass, so moving a function to another number
    // changes what an existing id computes. An id without a case declines.
    case 0:
        return fast_unary<abs_of, OnInteger::Magnitude>(agent, arguments);
    case 1:
        return fast_unary<ceil_of, OnInteger::Keep>(agent, arguments);
    case 2:
        return fast_unary<floor_of, OnInteger::Keep>(agent, arguments);
    case 3:
        return fast_fold<Fold::Max>(agent, arguments);
    case 4:
        return fast_fold<Fold::Min>(agent, arguments);
    case 5:
        if (arguments.size() == 0 || !arguments.get(0).is_number()) {
            return Value();
        }
        // Same integer shortcut as in `math_round`, so both paths return the argument unchanged.
        if (arguments.get(0).is_integer()) {
            return arguments.get(0);
        }
        return number_of(agent, math_round_f64(number_value(agent.heap, arguments.get(0))));
    case 6:
        return fast_unary<sign_of>(agent, arguments);
    case 7:
        return fast_unary<sqrt_of>(agent, arguments);
    case 8:
        return fast_unary<trunc_of, OnInteger::Keep>(agent, arguments);
    case 9:
        return fast_unary<sin_of>(agent, arguments);
    case 10:
        return fast_unary<cos_of>(agent, arguments);
    case 11: {
        // Both operands must be Numbers, as converting either one could run script. Arguments
        // after the second are ignored, as in `math_pow`.
        if (arguments.size() < 2 || !arguments.get(0).is_number() || !arguments.get(1).is_number()) {
            return Value();
        }
        // Tried in the same order as in `math_pow`, so that an integer power comes out the same on
        // both paths, exact where it can be.
        if (Value power = exact_integer_power(arguments.get(0), arguments.get(1)); !power.is_empty()) {
            return power;
        }
        double base = fast_f64(agent.heap, arguments.get(0));
        return number_of(agent, math_pow_f64(base, fast_f64(agent.heap, arguments.get(1))));
    }
    case 12: {
        // Goes through the full behaviour, so an agent whose first draw comes by this path is
        // seeded too. The arguments are not looked at, whatever they are.
        auto result = math_random(agent, Value::undefined(), arguments);
        return result.has_value() ? *result : Value();
    }
    default:
        return Value();
    }
}

}
