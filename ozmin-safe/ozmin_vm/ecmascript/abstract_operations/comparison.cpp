/*
 * Orders two engine values, decides whether they are the same, and hashes them for lookup.
 * is_less_than turns its operands into primitives and hands them to is_less_than_primitives, which
 * picks a string, BigInt, Number or mixed comparison by type. binary_compare_values is a shortcut
 * that leaves mixed types to that general path. same_value settles numbers and strings itself and
 * passes other pairs of one type to same_value_non_number. value_sip_hash has to agree with
 * equality: keys that count as equal must feed the hasher the same input.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/comparison.h"

#include <bit>
#include <cmath>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/bigint.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/hashing/hashing.h"

namespace ozmin::vm {

namespace {

CompareResult from_bool(bool b) { return b ? CompareResult::True : CompareResult::False; }

// The exact order of a Number against a BigInt: true when number < bigint.
CompareResult number_less_than_bigint(Heap& heap, Value number, Value bigint, bool number_first)
{
    double x = number_value(heap, number);
    int order = bigint_compare_f64(heap, bigint, x); // bigint relative to x
    // The code 2 stands for no order, as with a NaN, and must be tested before the sign: 2 is
    // above zero and would otherwise read as a greater BigInt.
    if (order == 2) {
        return CompareResult::Undefined;
    }
    // The order describes the BigInt, so the test flips with the side: 1.5 < 2n needs a positive
    // order, 1n < 1.5 a negative one.
    return from_bool(number_first ? order > 0 : order < 0);
}

}

CompareResult number_less_than(Heap& heap, Value x, Value y)
{
    if (x.is_integer() && y.is_integer()) {
        return from_bool(x.inline_integer() < y.inline_integer());
    }
    double a = number_value(heap, x);
    double b = number_value(heap, y);
    // A NaN must be caught here: a < b would give a plain False, and a caller that reads x >= y as
    // "x < y is False" would then answer true.
    if (std::isnan(a) || std::isnan(b)) {
        return CompareResult::Undefined;
    }
    return from_bool(a < b);
}

JsResult<CompareResult> is_less_than_primitives(Agent& agent, Value px, Value py)
{
    Heap& heap = agent.heap;
    // 2.
    if (px.is_string() && py.is_string()) {
        return from_bool(string_compare_utf16(heap, px, py) < 0);
    }
    // 3. A string that is no BigInt literal (or passes the cap) compares as undefined.
    if (px.is_bigint() && py.is_string()) {
        auto ny = string_to_bigint(agent, py);
        if (ny.is_error()) {
            return CompareResult::Undefined;
        }
        return from_bool(bigint_less_than(heap, px, ny.value()));
    }
    if (px.is_string() && py.is_bigint()) {
        auto nx = string_to_bigint(agent, px);
        if (nx.is_error()) {
            return CompareResult::Undefined;
        }
        return from_bool(bigint_less_than(heap, nx.value(), py));
    }
    // 4.
    Value nx = px.is_bigint() ? px : OZMIN_TRY(to_number_primitive(agent, px));
    // A BigInt skips the conversion because to_number_primitive fails on it. px converts before
    // py, so if both would throw, the error from px is the one reported.
    Value ny = py.is_bigint() ? py : OZMIN_TRY(to_number_primitive(agent, py));
    // 5.
    if (nx.is_number() && ny.is_number()) {
        return number_less_than(heap, nx, ny);
    }
    if (nx.is_bigint() && ny.is_bigint()) {
        return from_bool(bigint_less_than(heap, nx, ny));
    }
    // 6. and 7.
    if (nx.is_number() && ny.is_bigint()) {
        return number_less_than_bigint(heap, nx, ny, true);
    }
    if (nx.is_bigint() && ny.is_number()) {
        return number_less_than_bigint(heap, ny, nx, false);
    }
    engine_stop(texts::mixed_compare);
}

// Undefined here tells the caller to take the general path, while in is_less_than it is a result.
// NaN <= NaN is therefore False, but 1 < '2' is Undefined because the types differ.
CompareResult binary_compare_values(Agent& agent, uint8_t opcode, Value x, Value y)
{
    Heap& heap = agent.heap;
    if (x.is_number() && y.is_number()) {
        double a = number_value(heap, x), b = number_value(heap, y);
        switch (opcode) {
        case 139:
            return from_bool(a > b);
        case 140:
            return from_bool(a >= b);
        case 155:
            return from_bool(a < b);
        case 156:
            return from_bool(a <= b);
        default:
            return CompareResult::Undefined;
        }
    }
    if (x.is_string() && y.is_string()) {
        int order = string_compare_utf16(heap, x, y);
        switch (opcode) {
        case 139:
            return from_bool(order > 0);
        case 140:
            return from_bool(order >= 0);
        case 155:
            return from_bool(order < 0);
        case 156:
            return from_bool(order <= 0);
        default:
            return CompareResult::Undefined;
        }
    }
    return CompareResult::Undefined;
}

bool number_same_value(Heap& heap, Value x, Value y)
{
    // Each number has one stored form, so different tags already mean different numbers; 1 and 1.0
    // are both the inline integer.
    if (x.tag() != y.tag()) {
        return false;
    }
    if (x.tag() == ValueTag::Number) {
        if (x.index() == y.index()) {
            return true;
        }
        double a = number_value(heap, x), b = number_value(heap, y);
        if (std::isnan(a) && std::isnan(b)) {
            return true;
        }
        return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) || (a == b && a != 0);
    }
    // Inline forms: one form per number, NaN canonical, so the payload decides.
    return x.bits() == y.bits();
}

// The caller must already know that x and y have one type: an undefined or null x returns true
// without a look at y.
bool same_value_non_number(Agent& agent, Value x, Value y)
{
    if (x.is_undefined() || x.is_null()) {
        return true;
    }
    if (x.is_bigint() || y.tag() == ValueTag::BigInt) {
        return bigint_equal(agent.heap, x, y);
    }
    if (x.is_string() && y.is_string()) {
        return string_equal(agent.heap, x, y);
    }
    if (x.is_boolean()) {
        return x.boolean_value() == y.boolean_value();
    }
    return value_identical(x, y);
}

bool same_value(Agent& agent, Value x, Value y)
{
    if (x.is_number() && y.is_number()) {
        return number_same_value(agent.heap, x, y);
    }
    if (x.is_string() && y.is_string()) {
        return string_equal(agent.heap, x, y);
    }
    // Tags are finer than language types. A BigInt may be inline or on the heap and objects have
    // many tags, so those two are matched by type and the rest by tag.
    bool same_type = (x.is_bigint() && y.is_bigint()) || (x.is_object() && y.is_object()) || x.tag() == y.tag();
    if (!same_type) {
        return false;
    }
    return same_value_non_number(agent, x, y);
}

bool string_values_equal(Heap& heap, Value a, Value b) { return string_equal(heap, a, b); }

uint64_t value_sip_hash(Agent& agent, Value value)
{
    static HashKeys const keys = process_hash_keys();
    if (value.tag() == ValueTag::Integer) [[likely]] {
        // OPTIMIZATION: the commonest key first, ahead of the dispatch (the message below).
        SipHasher13 integer_hasher(keys.k0, keys.k1);
        integer_hasher.write_u64(uint64_t(value.inline_integer()));
        return integer_hasher.finish();
    }
    SipHasher13 hasher(keys.k0, keys.k1);
    Heap& heap = agent.heap;
    switch (value.tag()) {
    case ValueTag::Undefined:
        hasher.write_u8(1);
        break;
    case ValueTag::Null:
        hasher.write_u8(2);
        break;
    case ValueTag::Boolean:
        hasher.write_u8(3);
        hasher.write_u8(value.boolean_value() ? 1 : 0);
        break;
    case ValueTag::String:
        // DEVIATION: always the content hash (computed on demand), so that equal heap
        // strings hash equal whether or not one of them had its hash cached.
        hasher.write_u64(string_text_hash(heap, value));
        break;
    case ValueTag::SmallString: {
        auto text = value.small_string_text();
        hasher.write(text.data(), text.size());
        hasher.write_u8(0xFE);
        break;
    }
    case ValueTag::Symbol:
        hasher.write_u8(6);
        hasher.write_u64(uint64_t(value.index() - 1));
        break;
    case ValueTag::Number:
        hasher.write_u64(std::bit_cast<uint64_t>(number_value(heap, value)));
        break;
    case ValueTag::Integer:
    // 5 and 5n feed the hasher the same input and collide, so a table's equality test has to tell
    // them apart.
    case ValueTag::SmallBigInt:
        hasher.write_u64(uint64_t(value.inline_integer()));
        break;
    case ValueTag::SmallF64:
        // Clearing the low byte leaves the bits of the double: 0x8000000000000009, the inline -0,
        // is hashed as 0x8000000000000000.
        hasher.write_u64(value.bits() & ~uint64_t(0xFF));
        break;
    case ValueTag::BigInt: {
        auto const& record = heap.bigints[HeapBigIntIndex::from_u32(value.index())];
        int sign = record.sign();
        // Adding 1 turns a sign of -1, 0 or 1 into 0, 1 or 2. Zero stops there; other values add
        // their limb count and then the limbs, lowest first.
        hasher.write_u64(uint64_t(sign + 1));
        if (sign != 0) {
            hasher.write_u64(record.digit_count());
            for (size_t i = 0; i < record.digit_count(); ++i) {
                hasher.write_u64(mpz_getlimbn(record.get(), mp_size_t(i)));
            }
        }
        break;
    }
    default:
        if (!is_object_tag(value.raw_tag())) {
            engine_stop(texts::reserved_tag);
        }
        // Objects hash by tag and heap index, thus by identity. A proxy revoker leaves out its
        // index, so values with that tag share one hash.
        hasher.write_u8(value.raw_tag());
        if (value.tag() != ValueTag::BuiltinProxyRevokerFunction) {
            hasher.write_u32(value.index());
        }
        break;
    }
    return hasher.finish();
}

JsResult<CompareResult> is_less_than(Agent& agent, Value x, Value y, LeftFirst left_first)
{
    if (x.is_primitive() && y.is_primitive()) {
        return is_less_than_primitives(agent, x, y);
    }
    // 1. The operand that converts second stays rooted while the first converts; then the
    //    first result is held while the second converts.
    RootScope scope(agent.scoped_roots);
    // Both names are references to x and y, so each converted value lands back on its own side.
    // With LeftFirst::No, y converts first, yet the last call still compares x < y.
    Value& first = left_first == LeftFirst::Yes ? x : y;
    Value& second = left_first == LeftFirst::Yes ? y : x;
    RootedValue held = agent.scoped_roots.push_value(second);
    Value first_primitive = OZMIN_TRY(to_primitive(agent, first, PreferredType::Number));
    // Converting the first operand can run script and trigger a collection, so the second is read
    // back from its root before use.
    second = agent.scoped_roots.get_value(held);
    RootedValue held_result = agent.scoped_roots.push_value(first_primitive);
    Value second_primitive = OZMIN_TRY(to_primitive(agent, second, PreferredType::Number));
    first = agent.scoped_roots.get_value(held_result);
    second = second_primitive;
    // 2. and on: the comparison of the two primitives px and py.
    return is_less_than_primitives(agent, x, y);
}

}
