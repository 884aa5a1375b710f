#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/sorting.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/species_memo.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fast_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/array_objects/array_iterator_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/array_objects/array_support.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/typed_array_objects/typed_array_core.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_elements.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_length.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/array_buffer_objects/array_buffer_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/array_buffer_objects/buffer_elements.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/typed_array_fill.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/bigint.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"

namespace ozmin::vm {

namespace {

using namespace typed_array_texts;

Thrown type_error(Agent& agent, std::string_view text)
{
    return agent.throw_exception_with_message(ExceptionType::TypeError, text);
}
Thrown range_error(Agent& agent, std::string_view text)
{
    return agent.throw_exception_with_message(ExceptionType::RangeError, text);
}

uint32_t element_size_of(Value typed_array) { return typed_array_element_size(typed_array.tag()); }
Value index_number(Heap& heap, uint64_t k) { return number_from_i64(heap, int64_t(k)); }

// A relative index as an integer (-Infinity as INT64_MIN, +Infinity as INT64_MAX) clamped to
// 0 ..= length, counted from the end when negative.
uint64_t clamp_relative_index(int64_t relative, uint64_t length)
{
    if (relative < 0) {
        uint64_t back = relative == INT64_MIN ? UINT64_MAX : uint64_t(-relative);
        return back >= length ? 0 : length - back;
    }
    return std::min(uint64_t(relative), length);
}

// ToIntegerOrInfinity of a relative index, then clamped to 0 ..= length from the end when
// negative (the start and end arguments of slice, subarray, fill, copyWithin).
JsResult<uint64_t> relative_index(Agent& agent, Value value, uint64_t length)
{
    int64_t relative = value.is_integer() ? value.inline_integer() : OZMIN_TRY(to_integer_or_infinity(agent, value));
    return clamp_relative_index(relative, length);
}

JsResult<int64_t> integer_of(Agent& agent, Value value)
{
    return value.is_integer() ? value.inline_integer() : to_integer_or_infinity(agent, value);
}

// The receiver checks of every method: a typed array in bounds.
#define OZMIN_VM_VALIDATE(length_name, value) uint64_t length_name = OZMIN_TRY(validate_typed_array(agent, value));

JsResult<Value> get_buffer(Agent& agent, Value this_value, ArgumentsList)
{
    if (!is_typed_array_tag(this_value.tag())) {
        return type_error(agent, expected_typed_array);
    }
    return typed_array_buffer_value(agent.heap, this_value);
}

JsResult<Value> get_byte_length(Agent& agent, Value this_value, ArgumentsList)
{
    if (!is_typed_array_tag(this_value.tag())) {
        return type_error(agent, expected_typed_array);
    }
    uint64_t length = typed_array_length_now(agent.heap, this_value).value_or(0);
    return index_number(agent.heap, length * element_size_of(this_value));
}

JsResult<Value> get_byte_offset(Agent& agent, Value this_value, ArgumentsList)
{
    if (!is_typed_array_tag(this_value.tag())) {
        return type_error(agent, expected_typed_array);
    }
    if (!typed_array_length_now(agent.heap, this_value)) {
        return Value::integer(0);
    }
    return index_number(agent.heap, typed_array_byte_offset(agent.heap, typed_array_index_of(this_value)));
}

JsResult<Value> get_to_string_tag(Agent& agent, Value this_value, ArgumentsList)
{
    if (!is_typed_array_tag(this_value.tag())) {
        return Value::undefined();
    }
    return agent.heap.string_from_static(typed_array_kind_info(this_value.tag()).name);
}

JsResult<Value> at(Agent& agent, Value this_value, ArgumentsList arguments)
{
    OZMIN_VM_VALIDATE(length, this_value);
    RootScope scope(agent.scoped_roots);
    Rooted<Value> typed_array(agent.scoped_roots, this_value);
    int64_t relative = OZMIN_TRY(integer_of(agent, arguments.get(0)));
    int64_t k = relative >= 0 ? relative : int64_t(length) + relative;
    if (k < 0 || uint64_t(k) >= length) {
        return Value::undefined();
    }
    return typed_array_get_element(agent.heap, typed_array.get(), uint64_t(k));
}

// copyWithin's move of `count` elements of `size` bytes from `from` to `to` within `bytes`, the
// bytes the view covers now: script may have shrunk it, so only bytes that both ends still
// cover move.
void copy_within_bytes(std::span<uint8_t> bytes, uint64_t size, uint64_t to, uint64_t from, uint64_t count)
{
    uint64_t to_byte = to * size;
    uint64_t from_byte = from * size;
    uint64_t limit = bytes.size();
    uint64_t n = count * size;
    if (from_byte >= limit || to_byte >= limit) {
        n = 0;
    } else {
        n = std::min({ n, limit - from_byte, limit - to_byte });
    }
    if (n > 0) {
        std::memmove(bytes.data() + to_byte, bytes.data() + from_byte, n);
    }
}

// copyWithin's move once its arguments converted, with the view read again: script may have
// detached its buffer.
JsResult<Value> copy_within_elements(Agent& agent, Value typed_array, uint64_t to, uint64_t from, uint64_t count)
{
    if (count > 0) {
        if (!typed_array_length_now(agent.heap, typed_array)) {
            return type_error(agent, out_of_bounds);
        }
        copy_within_bytes(typed_array_bytes(agent.heap, typed_array), element_size_of(typed_array), to, from, count);
    }
    return typed_array;
}

JsResult<Value> copy_within(Agent& agent, Value this_value, ArgumentsList arguments)
{
    OZMIN_VM_VALIDATE(length, this_value);
    Value target_argument = arguments.get(0);
    Value start_argument = arguments.get(1);
    Value end_argument = arguments.get(2);
    if (target_argument.is_integer() && start_argument.is_integer()
        && (end_argument.is_integer() || end_argument.is_undefined())) {
        // Integers convert without running code: no roots needed.
        uint64_t to = OZMIN_TRY(relative_index(agent, target_argument, length));
        uint64_t from = OZMIN_TRY(relative_index(agent, start_argument, length));
        uint64_t final = end_argument.is_undefined() ? length : OZMIN_TRY(relative_index(agent, end_argument, length));
        uint64_t count = final > from ? std::min(final - from, length - to) : 0;
        return copy_within_elements(agent, this_value, to, from, count);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> typed_array(agent.scoped_roots, this_value);
    Rooted<Value> start_root(agent.scoped_roots, start_argument);
    Rooted<Value> end_root(agent.scoped_roots, end_argument);
    uint64_t to = OZMIN_TRY(relative_index(agent, target_argument, length));
    uint64_t from = OZMIN_TRY(relative_index(agent, start_root.get(), length));
    uint64_t final = length;
    if (!end_root.get().is_undefined()) {
        final = OZMIN_TRY(relative_index(agent, end_root.get(), length));
    }
    uint64_t count = final > from ? std::min(final - from, length - to) : 0;
    return copy_within_elements(agent, typed_array.get(), to, from, count);
}

JsResult<Value> entries(Agent& agent, Value this_value, ArgumentsList)
{
    OZMIN_VM_VALIDATE(length, this_value);
    (void)length;
    return create_array_iterator(agent, this_value, ArrayIterationKind::KeyAndValue);
}
JsResult<Value> keys(Agent& agent, Value this_value, ArgumentsList)
{
    OZMIN_VM_VALIDATE(length, this_value);
    (void)length;
    return create_array_iterator(agent, this_value, ArrayIterationKind::Key);
}
JsResult<Value> values(Agent& agent, Value this_value, ArgumentsList)
{
    OZMIN_VM_VALIDATE(length, this_value);
    (void)length;
    return create_array_iterator(agent, this_value, ArrayIterationKind::Value);
}

// fill's stores of `fill.value` into `bytes`, the bytes the view covers once the arguments
// converted and the view validated again, of elements of `size` bytes.
void fill_elements(Heap& heap, TypedArrayFillArguments const& fill, std::span<uint8_t> bytes, uint64_t size)
{
    uint8_t element[8];
    encode_buffer_element(heap, fill.typed_array.tag(), fill.value, element);
    uint64_t end = std::min((fill.start + fill.count) * size, uint64_t(bytes.size()));
    uint64_t begin = fill.start * size;
    if (begin < end) {
        fill_buffer_elements(bytes.data() + begin, element, size, (end - begin) / size);
    }
}

JsResult<Value> fill(Agent& agent, Value this_value, ArgumentsList arguments)
{
    OZMIN_VM_VALIDATE(length, this_value);
    Value value = arguments.get(0);
    TypedArrayFillArguments fill { value, this_value, 0, length };
    // OPTIMIZATION: `fill(number)` on a Number kind converts nothing and runs no code, so the
    // validated length stands; every other form takes the conversions.
    if (!(value.is_number() && !is_bigint_element_kind(this_value.tag()) && arguments.size() <= 1)) {
        fill = OZMIN_TRY(
            typed_array_fill_convert_arguments(agent, this_value, length, value, arguments.get(1), arguments.get(2)));
    }
    fill_elements(agent.heap, fill, typed_array_bytes(agent.heap, fill.typed_array), element_size_of(fill.typed_array));
    return fill.typed_array;
}

// The callback loops share their set-up: the receiver validated, the callback checked, and
// both rooted with the this argument.
enum class Loop : uint8_t { Every, Some, ForEach, Find, FindIndex, FindLast, FindLastIndex };

template<Loop loop> JsResult<Value> callback_loop(Agent& agent, Value this_value, ArgumentsList arguments)
{
    OZMIN_VM_VALIDATE(length, this_value);
    constexpr bool finds
        = loop == Loop::Find || loop == Loop::FindIndex || loop == Loop::FindLast || loop == Loop::FindLastIndex;
    if (!is_callable(agent.heap, arguments.get(0))) {
        return type_error(agent, finds ? predicate_not_function : callback_not_callable);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> typed_array(agent.scoped_roots, this_value);
    Rooted<Value> callback(agent.scoped_roots, arguments.get(0));
    // One prepared call for every element.
    array_ops::PreparedCall prepared(agent, callback.get());
    Rooted<Value> this_arg(agent.scoped_roots, arguments.get(1));
    constexpr bool backwards = loop == Loop::FindLast || loop == Loop::FindLastIndex;
    for (uint64_t n = 0; n < length; ++n) {
        OZMIN_TRY_VOID(agent.take_step());
        uint64_t k = backwards ? length - 1 - n : n;
        Value element = typed_array_get_element(agent.heap, typed_array.get(), k);
        Rooted<Value> rooted_element(agent.scoped_roots, element);
        Value call_arguments[3] = { element, index_number(agent.heap, k), typed_array.get() };
        Value result = OZMIN_TRY(prepared.call(this_arg.get(), ArgumentsList(call_arguments, 3)));
        bool truthy = to_boolean(agent, result);
        if constexpr (loop == Loop::Every) {
            if (!truthy) {
                return Value::boolean(false);
            }
        } else if constexpr (loop == Loop::Some) {
            if (truthy) {
                return Value::boolean(true);
            }
        } else if constexpr (loop == Loop::Find || loop == Loop::FindLast) {
            if (truthy) {
                return rooted_element.get();
            }
        } else if constexpr (loop == Loop::FindIndex || loop == Loop::FindLastIndex) {
            if (truthy) {
                return index_number(agent.heap, k);
            }
        }
    }
    if constexpr (loop == Loop::Every) {
        return Value::boolean(true);
    } else if constexpr (loop == Loop::Some) {
        return Value::boolean(false);
    } else if constexpr (loop == Loop::FindIndex || loop == Loop::FindLastIndex) {
        return Value::integer(-1);
    } else {
        return Value::undefined();
    }
}

JsResult<Value> map(Agent& agent, Value this_value, ArgumentsList arguments)
{
    OZMIN_VM_VALIDATE(length, this_value);
    if (!is_callable(agent.heap, arguments.get(0))) {
        return type_error(agent, callback_not_callable);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> typed_array(agent.scoped_roots, this_value);
    Rooted<Value> callback(agent.scoped_roots, arguments.get(0));
    // One prepared call for every element.
    array_ops::PreparedCall prepared(agent, callback.get());
    Rooted<Value> this_arg(agent.scoped_roots, arguments.get(1));
    Value made = OZMIN_TRY(typed_array_species_create_with_length(agent, typed_array.get(), length));
    Rooted<Value> result(agent.scoped_roots, made);
    for (uint64_t k = 0; k < length; ++k) {
        OZMIN_TRY_VOID(agent.take_step());
        Value call_arguments[3] = { typed_array_get_element(agent.heap, typed_array.get(), k),
            index_number(agent.heap, k), typed_array.get() };
        Value mapped = OZMIN_TRY(prepared.call(this_arg.get(), ArgumentsList(call_arguments, 3)));
        Value numeric = OZMIN_TRY(typed_array_to_numeric(agent, result.get().tag(), mapped));
        typed_array_set_element(agent.heap, result.get(), k, numeric);
    }
    return result.get();
}

JsResult<Value> filter(Agent& agent, Value this_value, ArgumentsList arguments)
{
    OZMIN_VM_VALIDATE(length, this_value);
    if (!is_callable(agent.heap, arguments.get(0))) {
        return type_error(agent, callback_not_callable);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> typed_array(agent.scoped_roots, this_value);
    Rooted<Value> callback(agent.scoped_roots, arguments.get(0));
    // One prepared call for every element.
    array_ops::PreparedCall prepared(agent, callback.get());
    Rooted<Value> this_arg(agent.scoped_roots, arguments.get(1));
    RootedVector<Value> kept(agent.scoped_roots);
    for (uint64_t k = 0; k < length; ++k) {
        OZMIN_TRY_VOID(agent.take_step());
        Value element = typed_array_get_element(agent.heap, typed_array.get(), k);
        Rooted<Value> rooted_element(agent.scoped_roots, element);
        Value call_arguments[3] = { element, index_number(agent.heap, k), typed_array.get() };
        Value selected = OZMIN_TRY(prepared.call(this_arg.get(), ArgumentsList(call_arguments, 3)));
        if (to_boolean(agent, selected)) {
            kept.push_back(rooted_element.get());
        }
    }
    Value made = OZMIN_TRY(typed_array_species_create_with_length(agent, typed_array.get(), kept.size()));
    Rooted<Value> result(agent.scoped_roots, made);
    for (size_t n = 0; n < kept.size(); ++n) {
        Value numeric = OZMIN_TRY(typed_array_to_numeric(agent, result.get().tag(), kept.get(n)));
        typed_array_set_element(agent.heap, result.get(), n, numeric);
    }
    return result.get();
}

template<bool right> JsResult<Value> reduce(Agent& agent, Value this_value, ArgumentsList arguments)
{
    OZMIN_VM_VALIDATE(length, this_value);
    if (!is_callable(agent.heap, arguments.get(0))) {
        return type_error(agent, callback_not_callable);
    }
    if (length == 0 && arguments.size() < 2) {
        return type_error(agent, reduce_empty);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> typed_array(agent.scoped_roots, this_value);
    Rooted<Value> callback(agent.scoped_roots, arguments.get(0));
    // One prepared call for every element.
    array_ops::PreparedCall prepared(agent, callback.get());
    uint64_t n = 0;
    Value initial = arguments.get(1);
    if (arguments.size() < 2) {
        initial = typed_array_get_element(agent.heap, typed_array.get(), right ? length - 1 : 0);
        n = 1;
    }
    Rooted<Value> accumulator(agent.scoped_roots, initial);
    for (; n < length; ++n) {
        OZMIN_TRY_VOID(agent.take_step());
        uint64_t k = right ? length - 1 - n : n;
        Value call_arguments[4] = { accumulator.get(), typed_array_get_element(agent.heap, typed_array.get(), k),
            index_number(agent.heap, k), typed_array.get() };
        Value next = OZMIN_TRY(prepared.call(Value::undefined(), ArgumentsList(call_arguments, 4)));
        accumulator.set(next);
    }
    return accumulator.get();
}

// The search methods compare Numbers with Numbers and BigInts with BigInts only.
enum class Search : uint8_t { Includes, IndexOf, LastIndexOf };

bool matches(Agent& agent, Value element, Value target, bool zero_nan)
{
    if (element.is_undefined()) {
        return zero_nan && target.is_undefined();
    }
    if (element.is_bigint()) {
        return target.is_bigint() && bigint_equal(agent.heap, element, target);
    }
    if (!target.is_number()) {
        return false;
    }
    double a = number_value(agent.heap, element);
    double b = number_value(agent.heap, target);
    return a == b || (zero_nan && std::isnan(a) && std::isnan(b));
}

// The raw form of a Number that elements of one kind are compared with: nothing when no
// element of the kind can equal it.
template<typename Raw> std::optional<Raw> raw_target(double target)
{
    if constexpr (std::is_integral_v<Raw>) {
        if (!(target >= double(std::numeric_limits<Raw>::min()) && target <= double(std::numeric_limits<Raw>::max()))
            || std::trunc(target) != target) {
            return std::nullopt;
        }
        return Raw(target);
    } else {
        // A finite Number past the largest float is no float's value (and no float cast).
        if (std::isfinite(target) && std::fabs(target) > double(std::numeric_limits<Raw>::max())) {
            return std::nullopt;
        }
        Raw raw = Raw(target);
        if (double(raw) != target) {
            return std::nullopt;
        }
        return raw;
    }
}

// The index of the first (or, backwards, the last) element in [begin, end) equal to the Number
// `target`, read from the raw bytes; with `zero_nan`, NaN finds NaN.
template<typename Raw>
std::optional<uint64_t> find_raw(
    std::span<uint8_t const> bytes, double target, uint64_t begin, uint64_t end, bool zero_nan, bool backwards)
{
    end = std::min(end, uint64_t(bytes.size() / sizeof(Raw)));
    if (begin >= end) {
        return std::nullopt;
    }
    auto at = [&](uint64_t k) {
        Raw raw;
        std::memcpy(&raw, bytes.data() + k * sizeof(Raw), sizeof(Raw));
        return raw;
    };
    if (std::isnan(target)) {
        if constexpr (std::is_floating_point_v<Raw>) {
            if (zero_nan) {
                for (uint64_t i = 0; i < end - begin; ++i) {
                    uint64_t k = backwards ? end - 1 - i : begin + i;
                    if (std::isnan(at(k))) {
                        return k;
                    }
                }
            }
        }
        return std::nullopt;
    }
    auto raw = raw_target<Raw>(target);
    if (!raw) {
        return std::nullopt;
    }
    if constexpr (sizeof(Raw) == 1) {
        uint8_t byte;
        std::memcpy(&byte, &*raw, 1);
        void const* found = backwards ? memrchr(bytes.data() + begin, byte, end - begin)
                                      : std::memchr(bytes.data() + begin, byte, end - begin);
        if (found == nullptr) {
            return std::nullopt;
        }
        return uint64_t(static_cast<uint8_t const*>(found) - bytes.data());
    } else {
        for (uint64_t i = 0; i < end - begin; ++i) {
            uint64_t k = backwards ? end - 1 - i : begin + i;
            if (at(k) == *raw) {
                return k;
            }
        }
        return std::nullopt;
    }
}

std::optional<uint64_t> find_number(std::span<uint8_t const> bytes, ValueTag kind, double target, uint64_t begin,
    uint64_t end, bool zero_nan, bool backwards)
{
    switch (kind) {
    case ValueTag::Int8Array:
        return find_raw<int8_t>(bytes, target, begin, end, zero_nan, backwards);
    case ValueTag::Uint8Array:
    case ValueTag::Uint8ClampedArray:
        return find_raw<uint8_t>(bytes, target, begin, end, zero_nan, backwards);
    case ValueTag::Int16Array:
        return find_raw<int16_t>(bytes, target, begin, end, zero_nan, backwards);
    case ValueTag::Uint16Array:
        return find_raw<uint16_t>(bytes, target, begin, end, zero_nan, backwards);
    case ValueTag::Int32Array:
        return find_raw<int32_t>(bytes, target, begin, end, zero_nan, backwards);
    case ValueTag::Uint32Array:
        return find_raw<uint32_t>(bytes, target, begin, end, zero_nan, backwards);
    case ValueTag::Float32Array:
        return find_raw<float>(bytes, target, begin, end, zero_nan, backwards);
    case ValueTag::Float64Array:
        return find_raw<double>(bytes, target, begin, end, zero_nan, backwards);
    default:
        engine_stop(texts::unreachable);
    }
}

template<Search search> JsResult<Value> search_elements(Agent& agent, Value this_value, ArgumentsList arguments)
{
    OZMIN_VM_VALIDATE(length, this_value);
    Value not_found = search == Search::Includes ? Value::boolean(false) : Value::integer(-1);
    if (length == 0) {
        return not_found;
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> typed_array(agent.scoped_roots, this_value);
    Rooted<Value> target(agent.scoped_roots, arguments.get(0));
    bool zero_nan = search == Search::Includes;
    if constexpr (search == Search::LastIndexOf) {
        int64_t from = int64_t(length) - 1;
        if (arguments.size() > 1) {
            int64_t n = OZMIN_TRY(integer_of(agent, arguments.get(1)));
            if (n == INT64_MIN) {
                return not_found;
            }
            from = n >= 0 ? std::min(n, int64_t(length) - 1) : int64_t(length) + n;
        }
        // A Number among Numbers: the raw bytes the view still covers, searched at once.
        if (from >= 0 && target.get().is_number() && !is_bigint_element_kind(typed_array.get().tag())) {
            auto found = find_number(typed_array_bytes(agent.heap, typed_array.get()), typed_array.get().tag(),
                number_value(agent.heap, target.get()), 0, uint64_t(from) + 1, false, true);
            return found ? index_number(agent.heap, *found) : not_found;
        }
        for (int64_t k = from; k >= 0; --k) {
            // An index the view no longer covers is absent, not undefined.
            if (uint64_t(k) >= typed_array_length_now(agent.heap, typed_array.get()).value_or(0)) {
                continue;
            }
            Value element = typed_array_get_element(agent.heap, typed_array.get(), uint64_t(k));
            if (matches(agent, element, target.get(), false)) {
                return index_number(agent.heap, uint64_t(k));
            }
        }
        return not_found;
    } else {
        int64_t n = OZMIN_TRY(integer_of(agent, arguments.get(1)));
        uint64_t k = 0;
        if (n >= 0) {
            if (uint64_t(n) >= length) {
                return not_found;
            }
            k = uint64_t(n);
        } else {
            uint64_t back = n == INT64_MIN ? UINT64_MAX : uint64_t(-n);
            k = back >= length ? 0 : length - back;
        }
        // An index past the view's shrunk end holds nothing a Number equals.
        if (target.get().is_number() && !is_bigint_element_kind(typed_array.get().tag())) {
            auto found = find_number(typed_array_bytes(agent.heap, typed_array.get()), typed_array.get().tag(),
                number_value(agent.heap, target.get()), k, length, zero_nan, false);
            if (!found) {
                return not_found;
            }
            return search == Search::Includes ? Value::boolean(true) : index_number(agent.heap, *found);
        }
        for (; k < length; ++k) {
            if (search == Search::IndexOf && k >= typed_array_length_now(agent.heap, typed_array.get()).value_or(0)) {
                break;
            }
            Value element = typed_array_get_element(agent.heap, typed_array.get(), k);
            if (matches(agent, element, target.get(), zero_nan)) {
                return search == Search::Includes ? Value::boolean(true) : index_number(agent.heap, k);
            }
        }
        return not_found;
    }
}

// The text of one element: a Number's or a BigInt's.
JsResult<void> append_element_text(Agent& agent, std::string& out, Value element)
{
    if (element.is_undefined()) {
        return {};
    }
    Value text
        = element.is_bigint() ? OZMIN_TRY(bigint_to_string(agent, element)) : number_to_string(agent.heap, element);
    out += string_bytes(agent.heap, text);
    return {};
}

JsResult<Value> finish_text(Agent& agent, std::string const& text)
{
    OZMIN_TRY_VOID(string_length_check(agent, wtf8_utf16_units(text)));
    return agent.heap.string_from_str(text);
}

JsResult<Value> join(Agent& agent, Value this_value, ArgumentsList arguments)
{
    OZMIN_VM_VALIDATE(length, this_value);
    RootScope scope(agent.scoped_roots);
    Rooted<Value> typed_array(agent.scoped_roots, this_value);
    std::string separator = ",";
    if (!arguments.get(0).is_undefined()) {
        Value text = OZMIN_TRY(to_string(agent, arguments.get(0)));
        separator = std::string(string_bytes(agent.heap, text));
    }
    std::string out;
    for (uint64_t k = 0; k < length; ++k) {
        if (k > 0) {
            out += separator;
        }
        if ((k & 4095) == 0) {
            OZMIN_TRY_VOID(agent.check_heap_allocation(out.size()));
            OZMIN_TRY_VOID(string_length_check(agent, out.size()));
        }
        OZMIN_TRY_VOID(append_element_text(agent, out, typed_array_get_element(agent.heap, typed_array.get(), k)));
    }
    return finish_text(agent, out);
}

JsResult<Value> to_locale_string(Agent& agent, Value this_value, ArgumentsList)
{
    OZMIN_VM_VALIDATE(length, this_value);
    RootScope scope(agent.scoped_roots);
    Rooted<Value> typed_array(agent.scoped_roots, this_value);
    std::string out;
    for (uint64_t k = 0; k < length; ++k) {
        OZMIN_TRY_VOID(agent.take_step());
        if (k > 0) {
            out += ", ";
        }
        if ((k & 4095) == 0) {
            OZMIN_TRY_VOID(agent.check_heap_allocation(out.size()));
            OZMIN_TRY_VOID(string_length_check(agent, out.size()));
        }
        Value element = typed_array_get_element(agent.heap, typed_array.get(), k);
        if (element.is_undefined()) {
            continue;
        }
        Value result
            = OZMIN_TRY(invoke(agent, element, property_key_from_str(agent.heap, "toLocaleString"), ArgumentsList()));
        Value text = OZMIN_TRY(to_string(agent, result));
        out += string_bytes(agent.heap, text);
    }
    return finish_text(agent, out);
}

JsResult<Value> reverse(Agent& agent, Value this_value, ArgumentsList)
{
    OZMIN_VM_VALIDATE(length, this_value);
    (void)length;
    std::span<uint8_t> bytes = typed_array_bytes(agent.heap, this_value);
    uint64_t size = element_size_of(this_value);
    uint64_t n = bytes.size() / size;
    for (uint64_t lower = 0; lower < n / 2; ++lower) {
        std::swap_ranges(
            bytes.data() + lower * size, bytes.data() + (lower + 1) * size, bytes.data() + (n - 1 - lower) * size);
    }
    return this_value;
}

JsResult<Value> to_reversed(Agent& agent, Value this_value, ArgumentsList)
{
    OZMIN_VM_VALIDATE(length, this_value);
    RootScope scope(agent.scoped_roots);
    Rooted<Value> typed_array(agent.scoped_roots, this_value);
    Value made = OZMIN_TRY(typed_array_allocate(agent, this_value.tag(), length));
    std::span<uint8_t> from = typed_array_bytes(agent.heap, typed_array.get());
    std::span<uint8_t> to = typed_array_bytes(agent.heap, made);
    uint64_t size = element_size_of(made);
    for (uint64_t k = 0; k < length && (k + 1) * size <= from.size(); ++k) {
        std::memcpy(to.data() + (length - 1 - k) * size, from.data() + k * size, size);
    }
    return made;
}

// The copy of SetTypedArrayFromTypedArray once every check passed (both views in bounds, the
// source's `source_length` elements fit the target from `offset`, the kinds both BigInt or
// both not), where no snapshot is needed, from the bytes `from` of the source's view to the
// bytes `to` of the target's: the same kind moves its bytes, another kind converts straight
// across when the two do not share bytes. False, with nothing written, for another kind that
// shares the target's bytes.
bool set_elements_in_place(ValueTag target_kind, std::span<uint8_t> to, ValueTag source_kind, std::span<uint8_t> from,
    uint64_t offset, uint64_t source_length)
{
    uint64_t target_size = typed_array_element_size(target_kind);
    if (source_kind == target_kind) {
        std::memmove(to.data() + offset * target_size, from.data(), from.size());
        return true;
    }
    uint64_t source_size = typed_array_element_size(source_kind);
    // OPTIMIZATION: bytes that do not overlap the target's convert straight across; the
    // caller's snapshot is for a source that shares the target's bytes.
    auto const from_start = uintptr_t(from.data());
    auto const to_start = uintptr_t(to.data());
    if (from_start >= to_start + to.size() || to_start >= from_start + from.size()) {
        uint64_t room = uint64_t(to.size()) / target_size;
        uint64_t count = std::min(uint64_t(from.size()) / source_size, source_length);
        if (offset > room || count > room - offset) [[unlikely]] {
            engine_stop(texts::data_block_read_out_of_bounds);
        }
        convert_buffer_elements(source_kind, from.data(), target_kind, to.data() + offset * target_size, count);
        return true;
    }
    return false;
}

// SetTypedArrayFromTypedArray once the offset converted and the target validated; nothing
// here runs script.
JsResult<Value> set_from_typed_array(
    Agent& agent, Value target_value, Value source_value, int64_t offset, uint64_t target_length)
{
    auto source_length = typed_array_length_now(agent.heap, source_value);
    if (!source_length) {
        return type_error(agent, out_of_bounds);
    }
    if (offset == INT64_MAX) {
        return range_error(agent, offset_infinite);
    }
    if (*source_length + uint64_t(offset) > target_length) {
        return range_error(agent, source_too_long);
    }
    if (is_bigint_element_kind(target_value.tag()) != is_bigint_element_kind(source_value.tag())) {
        return type_error(agent, source_incompatible);
    }
    if (set_elements_in_place(target_value.tag(), typed_array_bytes(agent.heap, target_value), source_value.tag(),
            typed_array_bytes(agent.heap, source_value), uint64_t(offset), *source_length)) {
        return Value::undefined();
    }
    std::span<uint8_t> from = typed_array_bytes(agent.heap, source_value);
    uint64_t target_size = element_size_of(target_value);
    uint64_t source_size = element_size_of(source_value);
    // Elements of another type share the buffer: convert from a snapshot. The heap check may
    // collect, so both arrays are rooted across it.
    RootScope scope(agent.scoped_roots);
    Rooted<Value> target(agent.scoped_roots, target_value);
    Rooted<Value> source(agent.scoped_roots, source_value);
    OZMIN_TRY_VOID(agent.check_heap_allocation(from.size()));
    std::vector<uint8_t> snapshot(from.begin(), from.end());
    target_value = target.get();
    source_value = source.get();
    std::span<uint8_t> to = typed_array_bytes(agent.heap, target_value);
    uint64_t room = uint64_t(to.size()) / target_size;
    uint64_t count = std::min(uint64_t(snapshot.size()) / source_size, *source_length);
    if (uint64_t(offset) > room || count > room - uint64_t(offset)) [[unlikely]] {
        engine_stop(texts::data_block_read_out_of_bounds);
    }
    convert_buffer_elements(
        source_value.tag(), snapshot.data(), target_value.tag(), to.data() + uint64_t(offset) * target_size, count);
    return Value::undefined();
}

// %TypedArray%.prototype.set ( source [ , offset ] )
JsResult<Value> set(Agent& agent, Value this_value, ArgumentsList arguments)
{
    if (!is_typed_array_tag(this_value.tag())) {
        return type_error(agent, expected_typed_array);
    }
    Value offset_argument = arguments.get(1);
    if (is_typed_array_tag(arguments.get(0).tag())
        && (offset_argument.is_integer() || offset_argument.is_undefined())) {
        // An integer or absent offset converts without running code: no roots needed.
        int64_t offset = offset_argument.is_undefined() ? 0 : offset_argument.inline_integer();
        if (offset < 0) {
            return range_error(agent, texts::invalid_array_length);
        }
        uint64_t target_length = OZMIN_TRY(validate_typed_array(agent, this_value));
        return set_from_typed_array(agent, this_value, arguments.get(0), offset, target_length);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> target(agent.scoped_roots, this_value);
    Rooted<Value> source(agent.scoped_roots, arguments.get(0));
    int64_t offset = OZMIN_TRY(integer_of(agent, offset_argument));
    if (offset < 0) {
        return range_error(agent, texts::invalid_array_length);
    }
    uint64_t target_length = OZMIN_TRY(validate_typed_array(agent, target.get()));
    if (is_typed_array_tag(source.get().tag())) {
        return set_from_typed_array(agent, target.get(), source.get(), offset, target_length);
    }
    Value object = OZMIN_TRY(to_object(agent, source.get()));
    source.set(object);
    Value length_value = OZMIN_TRY(get(agent, *Object::try_from(object), property_key_from_str(agent.heap, "length")));
    int64_t source_length = OZMIN_TRY(integer_of(agent, length_value));
    if (source_length < 0) {
        source_length = 0;
    }
    if (offset == INT64_MAX) {
        return range_error(agent, offset_infinite);
    }
    if (uint64_t(source_length) > target_length || uint64_t(offset) > target_length - uint64_t(source_length)) {
        return range_error(agent, source_too_long);
    }
    for (uint64_t k = 0; k < uint64_t(source_length); ++k) {
        OZMIN_TRY_VOID(agent.take_step());
        Value element = OZMIN_TRY(get(agent, *Object::try_from(source.get()), PropertyKey::integer(int64_t(k))));
        Value numeric = OZMIN_TRY(typed_array_to_numeric(agent, target.get().tag(), element));
        typed_array_set_element(agent.heap, target.get(), uint64_t(offset) + k, numeric);
    }
    return Value::undefined();
}

// The bytes of an array made by `typed_array_allocate` with `BlockStart::overwritten`: its
// fresh fixed-length buffer, shown whole from its start. OPTIMIZATION: that buffer's block,
// without computing its view.
std::span<uint8_t> unwritten_bytes(Heap& heap, Value made)
{
    return array_buffer_bytes(heap, ArrayBufferIndex::from_u32(typed_array_buffer_value(heap, made).index()));
}

// The copy of slice between arrays of one kind: up to `count` elements of `size` bytes from
// `source_bytes` to the start of `to`, the new array's bytes, which are `unwritten` when made by
// `typed_array_allocate` with `BlockStart::overwritten` (its bytes past the copy are then zeroed
// here).
void copy_slice_bytes(std::span<uint8_t> to, uint8_t const* source_bytes, uint64_t count, uint64_t size, bool unwritten)
{
    uint64_t n = std::min(count * size, uint64_t(to.size()));
    // Byte by byte in ascending order, as the standard copies, when the views overlap.
    if (to.data() < source_bytes + n && source_bytes < to.data() + n) {
        for (uint64_t i = 0; i < n; ++i) {
            to[i] = source_bytes[i];
        }
    } else if (unwritten && n >= cold_block_copy_floor) {
        // OPTIMIZATION: an unwritten block of this size is fresh or was taken from the
        // data-block cache, so its lines are likely out of the processor's caches.
        copy_into_cold_block(to.data(), source_bytes, n);
    } else if (n > 0) {
        std::memcpy(to.data(), source_bytes, n);
    }
    if (unwritten && n < to.size()) {
        std::memset(to.data() + n, 0, to.size() - n);
    }
}

JsResult<Value> slice(Agent& agent, Value this_value, ArgumentsList arguments)
{
    OZMIN_VM_VALIDATE(length, this_value);
    // A collection renumbers the source but never changes its kind: its tag is read once.
    ValueTag const kind = this_value.tag();
    Value const default_constructor = typed_array_default_constructor(agent, kind);
    RootScope scope(agent.scoped_roots);
    Rooted<Value> typed_array(agent.scoped_roots, this_value);
    Value const start_argument = arguments.get(0);
    Value const end_argument = arguments.get(1);
    uint64_t start = 0;
    uint64_t final = length;
    Value constructor;
    // OPTIMIZATION: integer or absent arguments convert without running code, and the species
    // memo answers the look-up without running it either: nothing can have resized or detached
    // the source's buffer before the copy, so its length is the one validated above.
    bool ran_no_code = false;
    std::optional<Value> memo_answer;
    if ((start_argument.is_integer() || start_argument.is_undefined())
        && (end_argument.is_integer() || end_argument.is_undefined())
        && (memo_answer = species_memo_answer(agent, this_value))) {
        if (start_argument.is_integer()) {
            start = clamp_relative_index(start_argument.inline_integer(), length);
        }
        if (end_argument.is_integer()) {
            final = clamp_relative_index(end_argument.inline_integer(), length);
        }
        OZMIN_TRY_VOID(species_getter_call_checks(agent));
        constructor = *memo_answer;
        ran_no_code = true;
    } else {
        Rooted<Value> rooted_end(agent.scoped_roots, end_argument);
        start = OZMIN_TRY(relative_index(agent, start_argument, length));
        if (!rooted_end.get().is_undefined()) {
            final = OZMIN_TRY(relative_index(agent, rooted_end.get(), length));
        }
        constructor = OZMIN_TRY(typed_array_species_constructor(agent, typed_array.get()));
    }
    uint64_t count = final > start ? final - start : 0;
    Value made;
    // OPTIMIZATION: the realm's own constructor of the same kind makes an array that nothing
    // else can see before it is returned, so its block is not zeroed: the copy below writes it
    // whole, and zeroes what a source that shrank meanwhile leaves unwritten.
    bool unwritten = count > 0 && constructor == default_constructor;
    if (unwritten) {
        made = OZMIN_TRY(typed_array_allocate(agent, kind, count, std::nullopt, BlockStart::overwritten));
    } else {
        Value argument = number_from_i64(agent.heap, int64_t(count));
        made = OZMIN_TRY(typed_array_create_from_constructor(agent, constructor, ArgumentsList(&argument, 1), count));
        if (is_bigint_element_kind(made.tag()) != is_bigint_element_kind(kind)) {
            return type_error(agent, species_mismatch);
        }
    }
    if (count == 0) {
        return made;
    }
    // OPTIMIZATION: the rooted source is read once; nothing below allocates before the return
    // but the throw, which drops `made`, and the element loop, which roots what it keeps.
    Value const source = typed_array.get();
    if (!ran_no_code) {
        auto now = typed_array_length_now(agent.heap, source);
        if (!now) {
            if (unwritten) {
                std::span<uint8_t> to = typed_array_bytes(agent.heap, made);
                std::memset(to.data(), 0, to.size());
            }
            return type_error(agent, out_of_bounds);
        }
        final = std::min(final, *now);
        count = final > start ? final - start : 0;
    }
    if (made.tag() == source.tag()) {
        uint64_t size = element_size_of(made);
        std::span<uint8_t> from = typed_array_bytes(agent.heap, source);
        std::span<uint8_t> to = unwritten ? unwritten_bytes(agent.heap, made) : typed_array_bytes(agent.heap, made);
        copy_slice_bytes(to, from.data() + start * size, count, size, unwritten);
        return made;
    }
    // Converting an element may allocate (a BigInt, a heap number).
    Rooted<Value> result(agent.scoped_roots, made);
    for (uint64_t n = 0; start < final; ++start, ++n) {
        Value element = typed_array_get_element(agent.heap, typed_array.get(), start);
        Value numeric = OZMIN_TRY(typed_array_to_numeric(agent, result.get().tag(), element));
        typed_array_set_element(agent.heap, result.get(), n, numeric);
    }
    return result.get();
}

JsResult<Value> subarray(Agent& agent, Value this_value, ArgumentsList arguments)
{
    if (!is_typed_array_tag(this_value.tag())) {
        return type_error(agent, expected_typed_array);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> typed_array(agent.scoped_roots, this_value);
    Rooted<Value> end_argument(agent.scoped_roots, arguments.get(1));
    uint64_t length = typed_array_length_now(agent.heap, this_value).value_or(0);
    uint64_t start = OZMIN_TRY(relative_index(agent, arguments.get(0), length));
    bool tracking = agent.heap.typed_arrays[typed_array_index_of(typed_array.get())].array_length
        == TypedArrayRecord::length_tracking;
    uint64_t final = length;
    if (!end_argument.get().is_undefined()) {
        final = OZMIN_TRY(relative_index(agent, end_argument.get(), length));
    }
    uint64_t size = element_size_of(typed_array.get());
    uint64_t begin_byte = typed_array_byte_offset(agent.heap, typed_array_index_of(typed_array.get())) + start * size;
    Value constructor = OZMIN_TRY(typed_array_species_constructor(agent, typed_array.get()));
    Rooted<Value> rooted_constructor(agent.scoped_roots, constructor);
    Rooted<Value> buffer(agent.scoped_roots, typed_array_buffer_value(agent.heap, typed_array.get()));
    bool bigint = is_bigint_element_kind(typed_array.get().tag());
    Value construct_arguments[3] = { buffer.get(), index_number(agent.heap, begin_byte), Value::undefined() };
    std::optional<uint64_t> check;
    uint32_t count = 2;
    if (!(tracking && end_argument.get().is_undefined())) {
        uint64_t new_length = final > start ? final - start : 0;
        construct_arguments[2] = index_number(agent.heap, new_length);
        count = 3;
        check = new_length;
    }
    Value made = OZMIN_TRY(typed_array_create_from_constructor(
        agent, rooted_constructor.get(), ArgumentsList(construct_arguments, count), check));
    if (is_bigint_element_kind(made.tag()) != bigint) {
        return type_error(agent, species_mismatch);
    }
    return made;
}

// The order of the default sort: numbers ascending, -0 before +0, NaN last, the NaNs' bit
// patterns in their input order. Uses at most one scratch of the elements' size.
template<typename Raw> void sort_raw(std::span<uint8_t> bytes)
{
    size_t n = bytes.size() / sizeof(Raw);
    if (n < 2) {
        return;
    }
    if constexpr (std::is_integral_v<Raw> && sizeof(Raw) <= 2) {
        // Counting, in place, once the elements outnumber the values.
        using Unsigned = std::make_unsigned_t<Raw>;
        constexpr size_t values = size_t(1) << (8 * sizeof(Raw));
        if (n >= values) {
            std::vector<uint64_t> counts(values);
            for (size_t k = 0; k < n; ++k) {
                Unsigned raw;
                std::memcpy(&raw, bytes.data() + k * sizeof(Raw), sizeof(Raw));
                ++counts[raw];
            }
            size_t at = 0;
            for (int64_t v = std::numeric_limits<Raw>::min(); v <= std::numeric_limits<Raw>::max(); ++v) {
                Unsigned raw = Unsigned(Raw(v));
                for (uint64_t c = counts[raw]; c > 0; --c, ++at) {
                    std::memcpy(bytes.data() + at * sizeof(Raw), &raw, sizeof(Raw));
                }
            }
            return;
        }
    }
    if constexpr (std::is_floating_point_v<Raw>) {
        // Each non-NaN element as an unsigned key in the same order (negatives inverted, the
        // sign set on the others), from the front; NaNs from the back.
        using Bits = std::conditional_t<sizeof(Raw) == 8, uint64_t, uint32_t>;
        constexpr Bits sign = Bits(1) << (8 * sizeof(Raw) - 1);
        std::vector<Bits> keys(n);
        size_t numbers = 0;
        size_t back = n;
        for (size_t k = 0; k < n; ++k) {
            Bits bits;
            std::memcpy(&bits, bytes.data() + k * sizeof(Raw), sizeof(Raw));
            Raw value;
            std::memcpy(&value, &bits, sizeof(Raw));
            if (std::isnan(value)) {
                keys[--back] = bits;
            } else {
                keys[numbers++] = (bits & sign) ? Bits(~bits) : Bits(bits | sign);
            }
        }
        std::sort(keys.begin(), keys.begin() + ptrdiff_t(numbers));
        std::reverse(keys.begin() + ptrdiff_t(numbers), keys.end());
        for (size_t k = 0; k < numbers; ++k) {
            keys[k] = (keys[k] & sign) ? Bits(keys[k] ^ sign) : Bits(~keys[k]);
        }
        std::memcpy(bytes.data(), keys.data(), n * sizeof(Raw));
    } else {
        std::vector<Raw> items(n);
        std::memcpy(items.data(), bytes.data(), n * sizeof(Raw));
        std::sort(items.begin(), items.end());
        std::memcpy(bytes.data(), items.data(), n * sizeof(Raw));
    }
}

void sort_numeric(std::span<uint8_t> bytes, ValueTag kind)
{
    switch (kind) {
    case ValueTag::Int8Array:
        return sort_raw<int8_t>(bytes);
    case ValueTag::Uint8Array:
    case ValueTag::Uint8ClampedArray:
        return sort_raw<uint8_t>(bytes);
    case ValueTag::Int16Array:
        return sort_raw<int16_t>(bytes);
    case ValueTag::Uint16Array:
        return sort_raw<uint16_t>(bytes);
    case ValueTag::Int32Array:
        return sort_raw<int32_t>(bytes);
    case ValueTag::Uint32Array:
        return sort_raw<uint32_t>(bytes);
    case ValueTag::BigInt64Array:
        return sort_raw<int64_t>(bytes);
    case ValueTag::BigUint64Array:
        return sort_raw<uint64_t>(bytes);
    case ValueTag::Float32Array:
        return sort_raw<float>(bytes);
    case ValueTag::Float64Array:
        return sort_raw<double>(bytes);
    default:
        engine_stop(texts::unreachable);
    }
}

struct SortFailure {
    Thrown thrown;
};
using SortAnswer = base::Result<bool, SortFailure>;

// Sorts the `length` elements of `source` into `target` (the same typed array for sort): by
// the default order, or by the comparator, whose calls may shrink, grow or detach either.
JsResult<void> sort_into(Agent& agent, Rooted<Value> const& source, Rooted<Value> const& target, uint64_t length,
    Rooted<Value> const& comparator)
{
    if (comparator.get().is_undefined()) {
        uint64_t size = element_size_of(source.get());
        OZMIN_TRY_VOID(agent.check_heap_allocation(length * size));
        std::span<uint8_t> from = typed_array_bytes(agent.heap, source.get());
        std::span<uint8_t> to = typed_array_bytes(agent.heap, target.get());
        uint64_t n = std::min({ uint64_t(from.size()), uint64_t(to.size()), length * size });
        if (to.data() != from.data()) {
            std::memmove(to.data(), from.data(), n);
        }
        sort_numeric(to.first(n), target.get().tag());
        return {};
    }
    RootedVector<Value> items(agent.scoped_roots);
    for (uint64_t k = 0; k < length; ++k) {
        items.push_back(typed_array_get_element(agent.heap, source.get(), k));
    }
    std::vector<uint32_t> order(length);
    for (uint32_t k = 0; k < length; ++k) {
        order[k] = k;
    }
    // One prepared call for every comparison; each takes its step of the budget. The items
    // stay in their rooted vector, which no longer grows: each comparison reads them there, as
    // the collector left them, by positions the sort keeps below `length`.
    array_ops::PreparedCall prepared(agent, comparator.get(), PreparedResultUse::NumberSign);
    Value const* const kept = items.data();
    auto sorted = sorting::merge_sort(order, [&](uint32_t a, uint32_t b) -> SortAnswer {
        Value call_arguments[2] = { kept[a], kept[b] };
        auto answer = prepared.call(Value::undefined(), ArgumentsList(call_arguments, 2));
        if (answer.is_error()) {
            return SortFailure { answer.error() };
        }
        if (answer.value().is_integer()) {
            return SortAnswer(answer.value().inline_integer() > 0);
        }
        if (answer.value().is_number()) {
            return SortAnswer(number_value(agent.heap, answer.value()) > 0);
        }
        auto number = to_number(agent, answer.value());
        if (number.is_error()) {
            return SortFailure { number.error() };
        }
        double v = number_value(agent.heap, number.value());
        return SortAnswer(v > 0);
    });
    if (!sorted.has_value()) {
        return sorted.error().thrown;
    }
    for (uint64_t k = 0; k < length; ++k) {
        typed_array_set_element(agent.heap, target.get(), k, items.get(order[k]));
    }
    return {};
}

JsResult<Value> sort(Agent& agent, Value this_value, ArgumentsList arguments)
{
    Value comparator = arguments.get(0);
    if (!comparator.is_undefined() && !is_callable(agent.heap, comparator)) {
        return type_error(agent, comparator_not_function);
    }
    OZMIN_VM_VALIDATE(length, this_value);
    RootScope scope(agent.scoped_roots);
    Rooted<Value> typed_array(agent.scoped_roots, this_value);
    Rooted<Value> rooted_comparator(agent.scoped_roots, comparator);
    OZMIN_TRY_VOID(sort_into(agent, typed_array, typed_array, length, rooted_comparator));
    return typed_array.get();
}

JsResult<Value> to_sorted(Agent& agent, Value this_value, ArgumentsList arguments)
{
    Value comparator = arguments.get(0);
    if (!comparator.is_undefined() && !is_callable(agent.heap, comparator)) {
        return type_error(agent, comparator_not_function);
    }
    OZMIN_VM_VALIDATE(length, this_value);
    RootScope scope(agent.scoped_roots);
    Rooted<Value> typed_array(agent.scoped_roots, this_value);
    Rooted<Value> rooted_comparator(agent.scoped_roots, comparator);
    Value made = OZMIN_TRY(typed_array_allocate(agent, this_value.tag(), length));
    Rooted<Value> result(agent.scoped_roots, made);
    OZMIN_TRY_VOID(sort_into(agent, typed_array, result, length, rooted_comparator));
    return result.get();
}

JsResult<Value> with(Agent& agent, Value this_value, ArgumentsList arguments)
{
    OZMIN_VM_VALIDATE(length, this_value);
    RootScope scope(agent.scoped_roots);
    Rooted<Value> typed_array(agent.scoped_roots, this_value);
    Rooted<Value> value(agent.scoped_roots, arguments.get(1));
    int64_t relative = OZMIN_TRY(integer_of(agent, arguments.get(0)));
    int64_t actual = relative >= 0 ? relative : int64_t(length) + relative;
    Value numeric = OZMIN_TRY(typed_array_to_numeric(agent, typed_array.get().tag(), value.get()));
    value.set(numeric);
    uint64_t now = typed_array_length_now(agent.heap, typed_array.get()).value_or(0);
    if (actual < 0 || uint64_t(actual) >= now) {
        return range_error(agent, index_out_of_bounds);
    }
    Value made = OZMIN_TRY(typed_array_allocate(agent, typed_array.get().tag(), length));
    Rooted<Value> result(agent.scoped_roots, made);
    for (uint64_t k = 0; k < length; ++k) {
        Value element = k == uint64_t(actual) ? value.get() : typed_array_get_element(agent.heap, typed_array.get(), k);
        Value converted = OZMIN_TRY(typed_array_to_numeric(agent, result.get().tag(), element));
        typed_array_set_element(agent.heap, result.get(), k, converted);
    }
    return result.get();
}

#undef OZMIN_VM_VALIDATE

constexpr std::string_view prototype = "%TypedArray%.prototype";

// clang-format off
constexpr NamedBehaviour behaviours[] = {
    { prototype, "get buffer", get_buffer, nullptr },
    { prototype, "get byteLength", get_byte_length, nullptr },
    { prototype, "get byteOffset", get_byte_offset, nullptr },
    { prototype, "get length", typed_array_prototype_length, nullptr },
    { prototype, "get [Symbol.toStringTag]", get_to_string_tag, nullptr },
    { prototype, "at", at, nullptr },
    { prototype, "copyWithin", copy_within, nullptr },
    { prototype, "entries", entries, nullptr },
    { prototype, "every", callback_loop<Loop::Every>, nullptr },
    { prototype, "fill", fill, nullptr },
    { prototype, "filter", filter, nullptr },
    { prototype, "find", callback_loop<Loop::Find>, nullptr },
    { prototype, "findIndex", callback_loop<Loop::FindIndex>, nullptr },
    { prototype, "findLast", callback_loop<Loop::FindLast>, nullptr },
    { prototype, "findLastIndex", callback_loop<Loop::FindLastIndex>, nullptr },
    { prototype, "forEach", callback_loop<Loop::ForEach>, nullptr },
    { prototype, "includes", search_elements<Search::Includes>, nullptr },
    { prototype, "indexOf", search_elements<Search::IndexOf>, nullptr },
    { prototype, "join", join, nullptr },
    { prototype, "keys", keys, nullptr },
    { prototype, "lastIndexOf", search_elements<Search::LastIndexOf>, nullptr },
    { prototype, "map", map, nullptr },
    { prototype, "reduce", reduce<false>, nullptr },
    { prototype, "reduceRight", reduce<true>, nullptr },
    { prototype, "reverse", reverse, nullptr },
    { prototype, "set", set, nullptr },
    { prototype, "slice", slice, nullptr },
    { prototype, "some", callback_loop<Loop::Some>, nullptr },
    { prototype, "sort", sort, nullptr },
    { prototype, "subarray", subarray, nullptr },
    { prototype, "toLocaleString", to_locale_string, nullptr },
    { prototype, "toReversed", to_reversed, nullptr },
    { prototype, "toSorted", to_sorted, nullptr },
    { prototype, "values", values, nullptr },
    { prototype, "with", with, nullptr },
};
// clang-format on

}

std::span<NamedBehaviour const> typed_array_prototype_behaviours() { return behaviours; }

namespace {

// The elements a typed array's view covers now, where they start and how many.
struct ViewNow {
    uint8_t* start;
    uint64_t length;
    std::span<uint8_t> bytes(uint64_t size) const { return { start, length * size }; }
};

// The view of `typed_array` (elements of `size` bytes) now, none for a detached buffer or a view
// out of bounds. OPTIMIZATION: a view-cache entry naming the typed array answers without the
// buffer's record: the heap empties the entry wherever the block is freed, replaced or changes
// length and at every collection that renumbers records (`typed_array_cached_element` trusts it
// so); else the view is computed, which fills the entry.
std::optional<ViewNow> view_now(Heap& heap, Value typed_array, uint32_t size)
{
    TypedArrayIndex const index = typed_array_index_of(typed_array);
    TypedArrayViewCacheEntry const& entry = heap.typed_array_views[index.position() % heap.typed_array_views.size()];
    if (entry.typed_array == index) {
        return ViewNow { entry.start, entry.length };
    }
    if (!typed_array_view_refresh(heap, index, size)) {
        return std::nullopt;
    }
    std::span<uint8_t> bytes = typed_array_bytes(heap, typed_array);
    return ViewNow { bytes.data(), bytes.size() / size };
}

// OPTIMIZATION: slice's road for Integer or absent arguments and a species memo answering the
// realm's own constructor of the kind (`slice` with `ran_no_code`, count above 0), taken only
// where the ordinary call could not throw before its copy: the steps of the call and of the
// memo's skipped getter call reach no limit check (the caller takes the call's, this takes the
// getter's) and neither the call's depth check nor the getter's would fail. Another this value,
// arguments, memo miss or constructor declines. When the allocation fails (the heap limit, the
// allocator), the entry declines after it: what the failed attempt left (dead records and
// error, the data-block cache emptied, a collection asked or the out-of-memory state) is what
// the ordinary call's same attempt leaves and does not change its outcome, and no step was
// taken yet.
Value slice_in_place(Agent& agent, Value this_value, ArgumentsList arguments, uint32_t size)
{
    Heap& heap = agent.heap;
    Value const start_argument = arguments.get(0);
    Value const end_argument = arguments.get(1);
    // The ordinary call runs the getter's checks one context deeper than its caller.
    if (!(start_argument.is_integer() || start_argument.is_undefined())
        || !(end_argument.is_integer() || end_argument.is_undefined()) || agent.step_budget <= 2
        || agent.execution_context_stack.size() + 1 > max_execution_contexts
        || (agent.stack_base != 0 && agent.native_stack_exceeded())) {
        return Value();
    }
    std::optional<ViewNow> const view = view_now(heap, this_value, size);
    if (!view) {
        return Value();
    }
    std::optional<Value> const memo_answer = species_memo_answer(agent, this_value);
    ValueTag const kind = this_value.tag();
    if (!memo_answer || *memo_answer != typed_array_default_constructor(agent, kind)) {
        return Value();
    }
    uint64_t const length = view->length;
    uint64_t const start
        = start_argument.is_integer() ? clamp_relative_index(start_argument.inline_integer(), length) : 0;
    uint64_t const final
        = end_argument.is_integer() ? clamp_relative_index(end_argument.inline_integer(), length) : length;
    if (final <= start) {
        return Value();
    }
    uint64_t const count = final - start;
    // OPTIMIZATION: the source's bytes are read before the allocation, which frees or moves no
    // live buffer's block (only kept blocks of dead ones), so the source needs no root.
    uint8_t const* const source_bytes = view->start + start * size;
    auto made = typed_array_allocate(agent, kind, count, std::nullopt, BlockStart::overwritten);
    if (!made.has_value()) {
        return Value();
    }
    copy_slice_bytes(unwritten_bytes(heap, made.value()), source_bytes, count, size, true);
    // The getter's step: the budget stays above 1 for the call's, which the caller takes.
    agent.step_budget -= 1;
    return made.value();
}

}

// OPTIMIZATION: fill, set and copyWithin answered in place when nothing they do can throw or
// run code: a typed array in bounds as the this value, Integer or absent indices and offset
// (which convert without running code), for fill a Number (a BigInt for the BigInt kinds) and
// for set a typed array source that fits. The stores are the methods' own; every other call
// declines to them.
Value typed_array_fast_call(Agent& agent, uint8_t fast_id, Value this_value, ArgumentsList arguments)
{
    Heap& heap = agent.heap;
    ValueTag const kind = this_value.tag();
    if (!is_typed_array_tag(kind)) {
        return Value();
    }
    uint32_t const size = typed_array_element_size(kind);
    auto const integer_or_absent = [](Value value) { return value.is_integer() || value.is_undefined(); };
    std::optional<ViewNow> view;
    switch (fast_id) {
    case fast_ids::typed_array_prototype_fill: {
        Value value = arguments.get(0);
        Value start = arguments.get(1);
        Value end = arguments.get(2);
        bool const plain_value = is_bigint_element_kind(kind) ? value.is_bigint() : value.is_number();
        if (!plain_value || !integer_or_absent(start) || !integer_or_absent(end)
            || !(view = view_now(heap, this_value, size))) {
            return Value();
        }
        uint64_t const length = view->length;
        uint64_t from = start.is_undefined() ? 0 : clamp_relative_index(start.inline_integer(), length);
        uint64_t final = end.is_undefined() ? length : clamp_relative_index(end.inline_integer(), length);
        fill_elements(heap, TypedArrayFillArguments { value, this_value, from, final > from ? final - from : 0 },
            view->bytes(size), size);
        return this_value;
    }
    case fast_ids::typed_array_prototype_set: {
        Value source = arguments.get(0);
        Value offset_argument = arguments.get(1);
        ValueTag const source_kind = source.tag();
        if (!is_typed_array_tag(source_kind) || !integer_or_absent(offset_argument)) {
            return Value();
        }
        int64_t offset = offset_argument.is_undefined() ? 0 : offset_argument.inline_integer();
        if (offset < 0 || is_bigint_element_kind(kind) != is_bigint_element_kind(source_kind)
            || !(view = view_now(heap, this_value, size))) {
            return Value();
        }
        uint32_t const source_size = typed_array_element_size(source_kind);
        std::optional<ViewNow> from = view_now(heap, source, source_size);
        if (!from || from->length > view->length || uint64_t(offset) > view->length - from->length) {
            return Value();
        }
        return set_elements_in_place(
                   kind, view->bytes(size), source_kind, from->bytes(source_size), uint64_t(offset), from->length)
            ? Value::undefined()
            : Value();
    }
    case fast_ids::typed_array_prototype_copy_within: {
        Value target = arguments.get(0);
        Value start = arguments.get(1);
        Value end = arguments.get(2);
        if (!target.is_integer() || !start.is_integer() || !integer_or_absent(end)
            || !(view = view_now(heap, this_value, size))) {
            return Value();
        }
        uint64_t const length = view->length;
        uint64_t to = clamp_relative_index(target.inline_integer(), length);
        uint64_t from = clamp_relative_index(start.inline_integer(), length);
        uint64_t final = end.is_undefined() ? length : clamp_relative_index(end.inline_integer(), length);
        uint64_t count = final > from ? std::min(final - from, length - to) : 0;
        if (count > 0) {
            copy_within_bytes(view->bytes(size), size, to, from, count);
        }
        return this_value;
    }
    case fast_ids::typed_array_prototype_slice:
        return slice_in_place(agent, this_value, arguments, size);
    default:
        return Value();
    }
}
}
