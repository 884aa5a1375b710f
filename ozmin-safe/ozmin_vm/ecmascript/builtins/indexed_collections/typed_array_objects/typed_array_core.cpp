/*
 * Builds typed arrays from a length, another typed array, an ArrayBuffer, an iterable or an
 * array-like, and gives the element, byte and species helpers that work on them. A constructor
 * call picks its path by the first argument, and every path ends in
 * `typed_array_initialize_record`, which ties the new object to a buffer, an offset and a length.
 * Argument conversions, iterators and getters can run script, so values needed afterwards are held
 * in `Rooted` slots, and buffer lengths are read after such calls rather than before. Creation
 * through a script-supplied constructor is checked by `typed_array_create_from_constructor` before
 * the result is used.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/typed_array_objects/typed_array_core.h"

#include <cstring>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/iterator_results.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/creation_from_kind.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_elements.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_length.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_set.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/array_buffer_objects/array_buffer_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/array_buffer_objects/buffer_elements.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"

namespace ozmin::vm {

namespace {

constexpr uint32_t symbol_iterator = 4;
constexpr std::string_view iterator_result_not_object = "The iterator result was not an object";

using P = ProtoIntrinsics;
using F = IntrinsicFunction;

// clang-format off
constexpr TypedArrayKindInfo kind_table[] = {
    { ValueTag::Int8Array, P::Int8Array, F::Int8Array, 1, "Int8Array" },
    { ValueTag::Uint8Array, P::Uint8Array, F::Uint8Array, 1, "Uint8Array" },
    { ValueTag::Uint8ClampedArray, P::Uint8ClampedArray, F::Uint8ClampedArray, 1, "Uint8ClampedArray" },
    { ValueTag::Int16Array, P::Int16Array, F::Int16Array, 2, "Int16Array" },
    { ValueTag::Uint16Array, P::Uint16Array, F::Uint16Array, 2, "Uint16Array" },
    { ValueTag::Int32Array, P::Int32Array, F::Int32Array, 4, "Int32Array" },
    { ValueTag::Uint32Array, P::Uint32Array, F::Uint32Array, 4, "Uint32Array" },
    { ValueTag::BigInt64Array, P::BigInt64Array, F::BigInt64Array, 8, "BigInt64Array" },
    { ValueTag::BigUint64Array, P::BigUint64Array, F::BigUint64Array, 8, "BigUint64Array" },
    { ValueTag::Float32Array, P::Float32Array, F::Float32Array, 4, "Float32Array" },
    { ValueTag::Float64Array, P::Float64Array, F::Float64Array, 8, "Float64Array" },
};
// clang-format on

Thrown type_error(Agent& agent, std::string_view text)
{
    return agent.throw_exception_with_message(ExceptionType::TypeError, text);
}
Thrown range_error(Agent& agent, std::string_view text)
{
    return agent.throw_exception_with_message(ExceptionType::RangeError, text);
}

// Undoes `prototype.value_or(Value())`: a rooted slot holds a plain `Value`, so the empty value
// stands for "no prototype given" while it is rooted.
ConstructorPrototype prototype_of(Rooted<Value> const& rooted)
{
    Value prototype = rooted.get();
    return prototype.is_empty() ? ConstructorPrototype() : ConstructorPrototype(prototype);
}

// GetMethod ( source, @@iterator ): none for undefined or null.
JsResult<std::optional<Value>> iterator_method(Agent& agent, Value source)
{
    // The look-up works on primitives too, so `from("ab")` finds the string's iterator without
    // wrapping the string first. Undefined and null throw here, before either caller gets as far
    // as reading a length.
    Value method = OZMIN_TRY(get_v(agent, source, PropertyKey::symbol(symbol_iterator)));
    if (method.is_undefined() || method.is_null()) {
        return std::optional<Value>();
    }
    if (!is_callable(agent.heap, method)) {
        return type_error(agent, typed_array_texts::not_a_function);
    }
    return std::optional<Value>(method);
}

// IteratorToList ( GetIteratorFromMethod ( source, method ) ) into `values`.
JsResult<void> iterate_to_list(Agent& agent, Value source, Value method, RootedVector<Value>& values)
{
    RootScope scope(agent.scoped_roots);
    Value iterator = OZMIN_TRY(call(agent, method, source, ArgumentsList()));
    if (!iterator.is_object()) {
        return type_error(agent, typed_array_texts::iterator_not_object);
    }
    // Rooted because every later `next` call runs script and the loop still needs the iterator
    // afterwards.
    Rooted<Value> rooted_iterator(agent.scoped_roots, iterator);
    // `next` is read once, before the loop, as ECMA-262 asks; a script that replaces the property
    // during iteration does not change which function is called.
    Value next = OZMIN_TRY(get(agent, *Object::try_from(iterator), property_key_from_str(agent.heap, "next")));
    if (!is_callable(agent.heap, next)) {
        return type_error(agent, typed_array_texts::not_a_function);
    }
    Rooted<Value> next_method(agent.scoped_roots, next);
    for (;;) {
        // The iterator alone decides how long this loop runs, so each round takes a step, and a
        // failure from it ends the loop.
        OZMIN_TRY_VOID(agent.take_step());
        Value result = OZMIN_TRY(call(agent, next_method.get(), rooted_iterator.get(), ArgumentsList()));
        if (!result.is_object()) {
            return type_error(agent, iterator_result_not_object);
        }
        IteratorStep step = OZMIN_TRY(iterator_result_step_value(agent, result));
        if (step.done) {
            return {};
        }
        // The rooted vector keeps earlier values alive while later `next` calls run. Callers size
        // the new array by the final count, which is why nothing is stored into a target here.
        values.push_back(step.value);
    }
}

// ECMA-262 LengthOfArrayLike.
JsResult<uint64_t> length_of(Agent& agent, Value object)
{
    Value length = OZMIN_TRY(get(agent, *Object::try_from(object), property_key_from_str(agent.heap, "length")));
    int64_t n = 0;
    // An inline integer needs no conversion. Anything else goes through ToIntegerOrInfinity, which
    // may call `valueOf` and throw.
    if (length.is_integer()) {
        n = length.inline_integer();
    } else {
        n = OZMIN_TRY(to_integer_or_infinity(agent, length));
    }
    // A missing `length` converts to 0 and a negative one such as -3 is raised to 0, so an object
    // without a usable length gives an empty array, not an error.
    if (n <= 0) {
        return uint64_t(0);
    }
    return uint64_t(std::min<int64_t>(n, max_safe_integer));
}

// Stores `value` at `index` as [[Set]] on the typed array itself does: converted first, then
// written when the view still covers the index.
JsResult<void> set_converted(Agent& agent, Rooted<Value> const& target, uint64_t index, Value value)
{
    // Conversion can run script that detaches or shrinks the buffer, so the target is fetched from
    // its root again for the write. A write that no longer fits is no error here, unlike a refused
    // [[Set]] in `from` and `of`.
    Value numeric = OZMIN_TRY(typed_array_to_numeric(agent, target.get().tag(), value));
    typed_array_set_element(agent.heap, target.get(), index, numeric);
    return {};
}

// InitializeTypedArrayFromTypedArray
JsResult<Value> from_typed_array(Agent& agent, ValueTag kind, Value source, ConstructorPrototype prototype)
{
    TypedArrayKindInfo const& info = typed_array_kind_info(kind);
    // No length means that the source is detached or out of bounds, which throws. A length of 0 is
    // a valid source and gives an empty copy.
    auto length = typed_array_length_now(agent.heap, source);
    if (!length) {
        return type_error(agent, typed_array_texts::out_of_bounds);
    }
    // BigInt and Number elements never convert into each other: `new BigInt64Array(new
    // Int8Array(2))` throws here, before anything is allocated.
    if (is_bigint_element_kind(kind) != is_bigint_element_kind(source.tag())) {
        return type_error(agent, typed_array_texts::content_mismatch);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_source(agent.scoped_roots, source);
    Value made = OZMIN_TRY(typed_array_allocate(agent, kind, *length, prototype));
    Rooted<Value> target(agent.scoped_roots, made);
    // Equal kinds need no conversion, so the bytes are copied as they are, NaN bit patterns
    // included. Both spans are taken after the allocation so that no raw pointer is held across
    // it. The target has a fresh buffer, so the ranges cannot overlap, as `memcpy` requires.
    if (source.tag() == kind) {
        std::span<uint8_t> from = typed_array_bytes(agent.heap, rooted_source.get());
        std::span<uint8_t> to = typed_array_bytes(agent.heap, target.get());
        if (from.size() != to.size() || from.size() != *length * info.element_size) [[unlikely]] {
            engine_stop(texts::data_block_read_out_of_bounds);
        }
        std::memcpy(to.data(), from.data(), from.size());
        return target.get();
    }
    std::span<uint8_t> from = typed_array_bytes(agent.heap, rooted_source.get());
    std::span<uint8_t> to = typed_array_bytes(agent.heap, target.get());
    uint64_t source_size = typed_array_kind_info(source.tag()).element_size;
    // Each side is measured with its own element size: three elements from Int16Array to
    // Float64Array need 6 source bytes and 24 target bytes. Any other size would let the
    // conversion run past a block, so the engine stops.
    if (from.size() != *length * source_size || to.size() != *length * info.element_size) [[unlikely]] {
        engine_stop(texts::data_block_read_out_of_bounds);
    }
    convert_buffer_elements(rooted_source.get().tag(), from.data(), kind, to.data(), *length);
    return target.get();
}

// InitializeTypedArrayFromArrayBuffer
JsResult<Value> from_array_buffer(Agent& agent, ValueTag kind, Value buffer_value, Value offset_argument,
    Value length_argument, ConstructorPrototype prototype)
{
    TypedArrayKindInfo const& info = typed_array_kind_info(kind);
    RootScope scope(agent.scoped_roots);
    Rooted<ArrayBufferIndex> buffer(agent.scoped_roots, ArrayBufferIndex::from_u32(buffer_value.index()));
    Rooted<Value> rooted_length(agent.scoped_roots, length_argument);
    // The prototype is rooted because both `to_index` calls below can run script before the object
    // is created.
    Rooted<Value> rooted_prototype(agent.scoped_roots, prototype.value_or(Value()));
    uint64_t offset = OZMIN_TRY(to_index(agent, offset_argument));
    // An offset must fall on an element boundary: 6 suits Uint16Array but throws for Int32Array,
    // as 6 % 4 is 2. This comes before the length argument is converted, so a bad offset wins over
    // a throwing `valueOf` there.
    if (offset % info.element_size != 0) {
        return range_error(agent, typed_array_texts::offset_not_multiple);
    }
    std::optional<uint64_t> new_length;
    if (!rooted_length.get().is_undefined()) {
        new_length = OZMIN_TRY(to_index(agent, rooted_length.get()));
    }
    // Read only after both conversions, since a `valueOf` in either may have detached or resized
    // the buffer. A length taken earlier could describe memory that is gone.
    auto buffer_length = array_buffer_byte_length(agent.heap, buffer.get());
    if (!buffer_length) {
        return type_error(agent, typed_array_texts::detached);
    }
    bool fixed = !agent.heap.array_buffers[buffer.get()].resizable();
    std::optional<uint64_t> length;
    // A resizable buffer without an explicit length gives a length-tracking view: `length` stays
    // empty, and the byte length need not be a multiple of the element size. An offset equal to
    // the buffer length is allowed and covers no elements yet.
    if (!new_length && !fixed) {
        if (offset > *buffer_length) {
            return range_error(agent, typed_array_texts::outside_buffer);
        }
    } else if (!new_length) {
        // With a fixed buffer the view takes all that is left, so the total must divide evenly.
        // Uint16Array over 10 bytes at offset 4 gets (10 - 4) / 2 = 3 elements; over 9 bytes it
        // throws. The offset is compared before the subtraction, which would otherwise wrap
        // around.
        if (*buffer_length % info.element_size != 0) {
            return range_error(agent, typed_array_texts::length_not_multiple);
        }
        if (offset > *buffer_length) {
            return range_error(agent, typed_array_texts::negative_length);
        }
        length = (*buffer_length - offset) / info.element_size;
    } else {
        uint64_t byte_length = 0;
        uint64_t end = 0;
        // Overflow in either step counts as outside the buffer. Uint32Array with offset 8 and
        // length 3 needs 12 bytes and ends at 20: a 20-byte buffer is accepted, a 16-byte one is
        // refused.
        if (__builtin_mul_overflow(*new_length, uint64_t(info.element_size), &byte_length)
            || __builtin_add_overflow(offset, byte_length, &end) || end > *buffer_length) {
            return range_error(agent, typed_array_texts::outside_buffer);
        }
        length = new_length;
    }
    // Created only once every check has passed, so a refused argument leaves no typed array
    // without a record behind.
    Object object = ordinary_create_from_kind(agent, info.prototype, prototype_of(rooted_prototype));
    typed_array_initialize_record(agent.heap, object.value(), buffer.get(), offset, length);
    return object.value();
}

// InitializeTypedArrayFromList and InitializeTypedArrayFromArrayLike.
JsResult<Value> from_object(Agent& agent, ValueTag kind, Value source, ConstructorPrototype prototype)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_source(agent.scoped_roots, source);
    Rooted<Value> rooted_prototype(agent.scoped_roots, prototype.value_or(Value()));
    auto method = OZMIN_TRY(iterator_method(agent, rooted_source.get()));
    if (method) {
        RootedVector<Value> values(agent.scoped_roots);
        // The iterator is drained completely before the array is allocated, because the element
        // count is not known until it ends. Conversion starts after that, so a value that fails to
        // convert throws only once iteration is over.
        OZMIN_TRY_VOID(iterate_to_list(agent, rooted_source.get(), *method, values));
        Value made = OZMIN_TRY(typed_array_allocate(agent, kind, values.size(), prototype_of(rooted_prototype)));
        Rooted<Value> target(agent.scoped_roots, made);
        for (size_t k = 0; k < values.size(); ++k) {
            OZMIN_TRY_VOID(agent.take_step());
            OZMIN_TRY_VOID(set_converted(agent, target, k, values.get(k)));
        }
        return target.get();
    }
    // The length is read once and fixes the array's size. Elements are then read and stored in
    // turn, so a getter at index 1 runs after element 0 has been converted; a getter that changes
    // `length` has no effect on the loop.
    uint64_t length = OZMIN_TRY(length_of(agent, rooted_source.get()));
    Value made = OZMIN_TRY(typed_array_allocate(agent, kind, length, prototype_of(rooted_prototype)));
    Rooted<Value> target(agent.scoped_roots, made);
    for (uint64_t k = 0; k < length; ++k) {
        OZMIN_TRY_VOID(agent.take_step());
        Value element = OZMIN_TRY(get(agent, *Object::try_from(rooted_source.get()), PropertyKey::integer(int64_t(k))));
        OZMIN_TRY_VOID(set_converted(agent, target, k, element));
    }
    return target.get();
}

// The constructor of one kind: ECMA-262 TypedArray ( ...args ).
template<ValueTag kind>
JsResult<Value> typed_array_constructor(Agent& agent, Value, ArgumentsList arguments, Value new_target)
{
    // A plain call without `new` arrives with an empty or undefined `new_target` and throws before
    // any argument is looked at.
    if (new_target.is_empty() || new_target.is_undefined()) {
        return type_error(agent, typed_array_texts::requires_new);
    }
    TypedArrayKindInfo const& info = typed_array_kind_info(kind);
    Value first = arguments.get(0);
    RootScope scope(agent.scoped_roots);
    Rooted<Value> target(agent.scoped_roots, new_target);
    if (!first.is_object()) {
        // A first argument that is no object is a length: none at all gives 0, "3" gives 3, and -1
        // throws a RangeError. It is converted before the prototype is read, an order that scripts
        // can observe through getters.
        uint64_t length = OZMIN_TRY(to_index(agent, first));
        ConstructorPrototype prototype = OZMIN_TRY(get_prototype_from_constructor(agent, target.get(), info.prototype));
        return typed_array_allocate(agent, kind, length, prototype);
    }
    Rooted<Value> source(agent.scoped_roots, first);
    Rooted<Value> offset(agent.scoped_roots, arguments.get(1));
    Rooted<Value> length(agent.scoped_roots, arguments.get(2));
    // Reading `prototype` from `new_target` can run a getter or a proxy trap, so the source,
    // offset and length are rooted first and fetched again below.
    ConstructorPrototype prototype = OZMIN_TRY(get_prototype_from_constructor(agent, target.get(), info.prototype));
    if (is_typed_array_tag(source.get().tag())) {
        return from_typed_array(agent, kind, source.get(), prototype);
    }
    if (source.get().tag() == ValueTag::ArrayBuffer) {
        return from_array_buffer(agent, kind, source.get(), offset.get(), length.get(), prototype);
    }
    return from_object(agent, kind, source.get(), prototype);
}

JsResult<Value> abstract_typed_array_constructor(Agent& agent, Value, ArgumentsList, Value)
{
    return type_error(agent, typed_array_texts::abstract_class);
}

// %TypedArray%.from ( source [ , mapper [ , thisArg ] ] )
JsResult<Value> typed_array_from(Agent& agent, Value this_value, ArgumentsList arguments)
{
    if (!is_constructor(agent, this_value)) {
        return type_error(agent, typed_array_texts::not_a_constructor);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> c(agent.scoped_roots, this_value);
    Rooted<Value> source(agent.scoped_roots, arguments.get(0));
    Rooted<Value> mapper(agent.scoped_roots, arguments.get(1));
    Rooted<Value> this_arg(agent.scoped_roots, arguments.get(2));
    bool mapping = !mapper.get().is_undefined();
    if (mapping && !is_callable(agent.heap, mapper.get())) {
        return type_error(agent, typed_array_texts::map_not_callable);
    }
    // Each element: mapped when asked, then stored through [[Set]].
    auto store = [&](Rooted<Value> const& target, uint64_t k, Value value) -> JsResult<void> {
        // The mapper receives the value and its index, and its result replaces the value before
        // the store. It runs once per element, between stores, so it can already see the elements
        // stored so far when it can reach the target.
        if (mapping) {
            Value arguments_of_call[2] = { value, number_from_i64(agent.heap, int64_t(k)) };
            value = OZMIN_TRY(call(agent, mapper.get(), this_arg.get(), ArgumentsList(arguments_of_call, 2)));
        }
        // The target came from a script-supplied constructor, so the store goes through the
        // object's own [[Set]] and turns a false answer into a TypeError.
        Object object = *Object::try_from(target.get());
        bool done = OZMIN_TRY(object.internal_set(agent, PropertyKey::integer(int64_t(k)), value, target.get()));
        if (!done) {
            return type_error(agent, texts::index_out_of_range);
        }
        return {};
    };
    auto method = OZMIN_TRY(iterator_method(agent, source.get()));
    if (method) {
        RootedVector<Value> values(agent.scoped_roots);
        // All values are collected before the constructor runs, since it is called with their
        // count. The mapper is not called until the target exists.
        OZMIN_TRY_VOID(iterate_to_list(agent, source.get(), *method, values));
        Value length = number_from_i64(agent.heap, int64_t(values.size()));
        Value made = OZMIN_TRY(
            typed_array_create_from_constructor(agent, c.get(), ArgumentsList(&length, 1), uint64_t(values.size())));
        Rooted<Value> target(agent.scoped_roots, made);
        for (size_t k = 0; k < values.size(); ++k) {
            OZMIN_TRY_VOID(agent.take_step());
            OZMIN_TRY_VOID(store(target, k, values.get(k)));
        }
        return target.get();
    }
    // Reached when the source has no iterator. Primitives are wrapped, so `from(5)` finds no
    // `length` on the Number object and gives an empty array.
    Value array_like = OZMIN_TRY(to_object(agent, source.get()));
    Rooted<Value> rooted_array_like(agent.scoped_roots, array_like);
    uint64_t length = OZMIN_TRY(length_of(agent, array_like));
    Value length_value = number_from_i64(agent.heap, int64_t(length));
    Value made
        = OZMIN_TRY(typed_array_create_from_constructor(agent, c.get(), ArgumentsList(&length_value, 1), length));
    Rooted<Value> target(agent.scoped_roots, made);
    for (uint64_t k = 0; k < length; ++k) {
        OZMIN_TRY_VOID(agent.take_step());
        Value element
            = OZMIN_TRY(get(agent, *Object::try_from(rooted_array_like.get()), PropertyKey::integer(int64_t(k))));
        OZMIN_TRY_VOID(store(target, k, element));
    }
    return target.get();
}

// %TypedArray%.of ( ...items )
JsResult<Value> typed_array_of(Agent& agent, Value this_value, ArgumentsList arguments)
{
    if (!is_constructor(agent, this_value)) {
        return type_error(agent, typed_array_texts::not_a_constructor);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> c(agent.scoped_roots, this_value);
    RootedVector<Value> items(agent.scoped_roots);
    // Items are copied into rooted storage because the constructor and each [[Set]] below can run
    // script while later items are still waiting.
    for (uint32_t k = 0; k < arguments.size(); ++k) {
        items.push_back(arguments.get(k));
    }
    Value length = Value::integer(int64_t(items.size()));
    Value made
        = OZMIN_TRY(typed_array_create_from_constructor(agent, c.get(), ArgumentsList(&length, 1), items.size()));
    Rooted<Value> target(agent.scoped_roots, made);
    for (size_t k = 0; k < items.size(); ++k) {
        Object object = *Object::try_from(target.get());
        bool done = OZMIN_TRY(object.internal_set(agent, PropertyKey::integer(int64_t(k)), items.get(k), target.get()));
        if (!done) {
            return type_error(agent, texts::index_out_of_range);
        }
    }
    return target.get();
}

// clang-format off
constexpr NamedBehaviour constructor_behaviours[] = {
    { "", "TypedArray", nullptr, abstract_typed_array_constructor },
    { "TypedArray", "from", typed_array_from, nullptr },
    { "TypedArray", "of", typed_array_of, nullptr },
    { "", "Int8Array", nullptr, typed_array_constructor<ValueTag::Int8Array> },
    { "", "Uint8Array", nullptr, typed_array_constructor<ValueTag::Uint8Array> },
    { "", "Uint8ClampedArray", nullptr, typed_array_constructor<ValueTag::Uint8ClampedArray> },
    { "", "Int16Array", nullptr, typed_array_constructor<ValueTag::Int16Array> },
    { "", "Uint16Array", nullptr, typed_array_constructor<ValueTag::Uint16Array> },
    { "", "Int32Array", nullptr, typed_array_constructor<ValueTag::Int32Array> },
    { "", "Uint32Array", nullptr, typed_array_constructor<ValueTag::Uint32Array> },
    { "", "BigInt64Array", nullptr, typed_array_constructor<ValueTag::BigInt64Array> },
    { "", "BigUint64Array", nullptr, typed_array_constructor<ValueTag::BigUint64Array> },
    { "", "Float32Array", nullptr, typed_array_constructor<ValueTag::Float32Array> },
    { "", "Float64Array", nullptr, typed_array_constructor<ValueTag::Float64Array> },
};
// clang-format on

}

// Searches the table in order and stops the engine on a tag that is not listed, so callers must
// check for a typed array first. The reference points into a constant table and stays valid.
TypedArrayKindInfo const& typed_array_kind_info(ValueTag tag)
{
    for (TypedArrayKindInfo const& info : kind_table) {
        if (info.tag == tag) {
            return info;
        }
    }
    engine_stop(texts::unreachable);
}

std::span<TypedArrayKindInfo const> typed_array_kinds() { return kind_table; }

// Computes the length afresh on each call, because a resizable buffer can change it. An empty
// result means no valid view, which is different from a length of 0.
std::optional<uint64_t> typed_array_length_now(Heap& heap, Value typed_array)
{
    auto view = typed_array_view_compute(
        heap, typed_array_index_of(typed_array), typed_array_element_size(typed_array.tag()));
    if (!view) {
        return std::nullopt;
    }
    return view->length;
}

// The returned length holds only until script runs again; a caller that converts arguments
// afterwards must be ready for a shorter or detached array.
JsResult<uint64_t> validate_typed_array(Agent& agent, Value value)
{
    if (!is_typed_array_tag(value.tag())) {
        return type_error(agent, typed_array_texts::expected_typed_array);
    }
    auto length = typed_array_length_now(agent.heap, value);
    if (!length) {
        return type_error(agent, typed_array_texts::out_of_bounds);
    }
    return *length;
}

Value typed_array_buffer_value(Heap& heap, Value typed_array)
{
    return Value::heap(ValueTag::ArrayBuffer, heap.typed_arrays[typed_array_index_of(typed_array)].buffer.value());
}

// An invalid view and a view of length 0 both give an empty span, so a caller that must tell them
// apart asks `typed_array_length_now`. The span is a raw view into the buffer's block and must not
// be kept across anything that may resize or detach it.
std::span<uint8_t> typed_array_bytes(Heap& heap, Value typed_array)
{
    uint32_t size = typed_array_element_size(typed_array.tag());
    auto view = typed_array_view_compute(heap, typed_array_index_of(typed_array), size);
    if (!view) {
        return {};
    }
    std::span<uint8_t> block = array_buffer_bytes(heap, view->buffer);
    uint64_t bytes = 0;
    uint64_t end = 0;
    if (__builtin_mul_overflow(view->length, uint64_t(size), &bytes)
        || __builtin_add_overflow(view->byte_offset, bytes, &end) || end > block.size()) [[unlikely]] {
        engine_stop(texts::data_block_read_out_of_bounds); // A computed view lies inside its block.
    }
    return block.subspan(view->byte_offset, bytes);
}

// An index outside the view reads as undefined rather than failing. Indices above
// `max_safe_integer` are answered before the cast to a signed integer, which could otherwise turn
// a huge index negative.
Value typed_array_get_element(Heap& heap, Value typed_array, uint64_t index)
{
    if (index > uint64_t(max_safe_integer)) {
        return Value::undefined();
    }
    auto element = typed_array_read_element(heap, typed_array.tag(), typed_array_index_of(typed_array), int64_t(index));
    return element.value_or(Value::undefined());
}

// Expects `numeric` to be converted already by `typed_array_to_numeric` for the same kind, and
// reports nothing back when the index is too large.
void typed_array_set_element(Heap& heap, Value typed_array, uint64_t index, Value numeric)
{
    if (index > uint64_t(max_safe_integer)) {
        return;
    }
    typed_array_write_element(heap, typed_array.tag(), typed_array_index_of(typed_array), int64_t(index), numeric);
}

JsResult<Value> typed_array_to_numeric(Agent& agent, ValueTag kind, Value value)
{
    return typed_array_convert(agent, kind, value);
}

void typed_array_initialize_record(
    Heap& heap, Value typed_array, ArrayBufferIndex buffer, uint64_t byte_offset, std::optional<uint64_t> length)
{
    TypedArrayIndex index = typed_array_index_of(typed_array);
    TypedArrayRecord& record = heap.typed_arrays[index];
    record.buffer = buffer;
    // Offsets normally fit the record's 32-bit field. Larger ones go to a side table keyed by the
    // array's index, with a marker left in the field; `>=` also sends an offset equal to the
    // marker there, so the marker is never mistaken for a real offset.
    if (byte_offset >= TypedArrayRecord::offset_in_side_table) {
        record.byte_offset = TypedArrayRecord::offset_in_side_table;
        heap.typed_array_byte_offsets[index.value()] = byte_offset;
    } else {
        record.byte_offset = uint32_t(byte_offset);
    }
    // No length means the view follows its buffer, which has a marker of its own. Explicit lengths
    // use the same split between field and side table as the offset.
    if (!length) {
        record.array_length = TypedArrayRecord::length_tracking;
    } else if (*length >= TypedArrayRecord::length_in_side_table) {
        record.array_length = TypedArrayRecord::length_in_side_table;
        heap.typed_array_lengths[index.value()] = *length;
    } else {
        record.array_length = uint32_t(*length);
    }
    // Clears the view slot this index maps to, so that nothing kept there from before survives the
    // new fields. The remainder lets several arrays share a slot, so this may also drop another
    // array's entry.
    heap.typed_array_views[(index.value() - 1) % heap.typed_array_views.size()] = {};
}

JsResult<Value> typed_array_allocate(
    Agent& agent, ValueTag kind, uint64_t length, ConstructorPrototype prototype, BlockStart start)
{
    TypedArrayKindInfo const& info = typed_array_kind_info(kind);
    uint64_t byte_length = 0;
    if (__builtin_mul_overflow(length, uint64_t(info.element_size), &byte_length)) {
        byte_length = UINT64_MAX; // Refused by the heap check as too large.
    }
    RootScope scope(agent.scoped_roots);
    // The object is made before its buffer and rooted, because allocating the buffer can fail or
    // collect garbage. The record is filled in only when the buffer exists.
    Object object = ordinary_create_from_kind(agent, info.prototype, prototype);
    Rooted<Value> typed_array(agent.scoped_roots, object.value());
    Value buffer = OZMIN_TRY(allocate_array_buffer(agent, byte_length, std::nullopt, std::nullopt, start));
    typed_array_initialize_record(agent.heap, typed_array.get(), ArrayBufferIndex::from_u32(buffer.index()), 0, length);
    return typed_array.get();
}

JsResult<Value> typed_array_create_from_constructor(
    Agent& agent, Value constructor, ArgumentsList arguments, std::optional<uint64_t> length_check)
{
    Value made = OZMIN_TRY(construct(agent, constructor, arguments));
    uint64_t length = OZMIN_TRY(validate_typed_array(agent, made));
    // Only a result that is too short is refused: with a check of 4, a length of 3 throws and a
    // length of 10 passes, so callers must not assume an exact match. Without a check any valid
    // typed array will do.
    if (length_check && length < *length_check) {
        return type_error(agent, typed_array_texts::out_of_bounds);
    }
    return made;
}

Value typed_array_default_constructor(Agent& agent, ValueTag kind)
{
    // Uses the running realm, not the one the exemplar was made in, so a method of another realm
    // falls back to its own realm's constructor.
    return intrinsic_function(agent.running_realm_intrinsics(), typed_array_kind_info(kind).constructor_slot);
}

JsResult<Value> typed_array_species_constructor(Agent& agent, Value exemplar)
{
    return species_constructor(agent, exemplar, typed_array_default_constructor(agent, exemplar.tag()));
}

JsResult<Value> typed_array_species_create(
    Agent& agent, Value exemplar, ArgumentsList arguments, std::optional<uint64_t> length_check)
{
    // Noted before any script runs, so the exemplar is not needed once its species constructor has
    // been called.
    bool bigint = is_bigint_element_kind(exemplar.tag());
    Value constructor = OZMIN_TRY(typed_array_species_constructor(agent, exemplar));
    Value made = OZMIN_TRY(typed_array_create_from_constructor(agent, constructor, arguments, length_check));
    // The species may change the element kind but not between Number and BigInt: an Int8Array may
    // yield a Float64Array, while a BigInt64Array throws. Callers can then copy elements without
    // checking for that mix.
    if (is_bigint_element_kind(made.tag()) != bigint) {
        return type_error(agent, typed_array_texts::species_mismatch);
    }
    return made;
}

JsResult<Value> typed_array_species_create_with_length(Agent& agent, Value exemplar, uint64_t length)
{
    // The length serves twice, as the constructor's argument and as the minimum the result must
    // have, so a constructor that ignores its argument and returns a shorter array is refused.
    Value argument = number_from_i64(agent.heap, int64_t(length));
    return typed_array_species_create(agent, exemplar, ArgumentsList(&argument, 1), length);
}

std::span<NamedBehaviour const> typed_array_constructor_behaviours() { return constructor_behaviours; }

}
