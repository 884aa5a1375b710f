/*
 * Implements the DataView constructor, its three accessors and the get and set methods for ten
 * element kinds, and publishes them as one behaviours table. A view's record holds a buffer index,
 * a byte offset and either a fixed byte length or the length_tracking marker, but no address, so
 * bounds are worked out afresh from the buffer on each use. An element access goes through four
 * stages: conversions that may run script, element_place for the bounds, element_bytes for the
 * address, then the copy. Script must not run between the bounds check and the copy, since it
 * could resize or detach the buffer.
 */
#include <bit>
#include <cstring>
#include <optional>
#include <utility>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/creation_from_kind.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_set.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/array_buffer_objects/array_buffer_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/array_buffer_objects/array_buffer_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/array_buffer_objects/buffer_elements.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"

namespace ozmin::vm {

namespace {

// 2^53 - 1, the top of ToIndex's range. The cast makes the shift 64 bits wide.
constexpr int64_t max_index = (int64_t(1) << 53) - 1;

Thrown type_error(Agent& agent, std::string_view text)
{
    return agent.throw_exception_with_message(ExceptionType::TypeError, text);
}
Thrown range_error(Agent& agent, std::string_view text)
{
    return agent.throw_exception_with_message(ExceptionType::RangeError, text);
}

// Takes the index without looking at the tag, so callers check first that the value is a DataView.
DataViewIndex view_index(Value view) { return DataViewIndex::from_u32(view.index()); }

// The bytes a view covers now: where they start in the buffer's block and how many there are.
struct ViewBytes {
    // May equal the buffer's length, in which case length is 0; offset + length never passes the
    // buffer's end.
    uint64_t offset;
    uint64_t length;
};

// ECMA-262 IsViewOutOfBounds and GetViewByteLength together: none when the buffer is detached
// or the view lies past its end.
std::optional<ViewBytes> view_bytes_now(Heap& heap, DataViewIndex view)
{
    DataViewHeapData const& record = heap.data_views[view];
    auto buffer_length = array_buffer_byte_length(heap, record.buffer);
    // Besides rejecting the view, this keeps the unsigned subtractions below from wrapping. A live
    // buffer of zero bytes still yields a length, 0, and so differs from a detached one.
    if (!buffer_length || record.byte_offset > *buffer_length) {
        return std::nullopt;
    }
    if (record.byte_length == DataViewHeapData::length_tracking) {
        return ViewBytes { record.byte_offset, *buffer_length - record.byte_offset };
    }
    // With offset 2 and length 4, a buffer of 5 bytes leaves 3 and the view is out; at 6 bytes it
    // leaves 4 and the view is back, because the record itself never changed.
    if (record.byte_length > *buffer_length - record.byte_offset) {
        return std::nullopt;
    }
    return ViewBytes { record.byte_offset, record.byte_length };
}

// ToIndex with an inline integer taken as it is.
std::optional<uint64_t> inline_index(Value value)
{
    if (!value.is_integer()) {
        return std::nullopt;
    }
    int64_t n = value.inline_integer();
    // None is not an error here: it sends the caller to the full conversion, which raises the
    // RangeError for a negative index.
    if (n < 0 || n > max_index) {
        return std::nullopt;
    }
    return uint64_t(n);
}

// ECMA-262 DataView ( buffer [ , byteOffset [ , byteLength ] ] )
JsResult<Value> data_view_constructor(Agent& agent, Value, ArgumentsList arguments, Value new_target)
{
    // 1.
    if (new_target.is_empty() || new_target.is_undefined()) {
        return type_error(agent, data_view_texts::requires_new);
    }
    // The conversions and the prototype lookup below can run script and so collect, which may
    // renumber heap objects. What is needed after them is held in Rooted and read again with
    // get().
    RootScope scope(agent.scoped_roots);
    Rooted<Value> target(agent.scoped_roots, new_target);
    Rooted<Value> length_argument(agent.scoped_roots, arguments.get(2));
    // 2.
    Value buffer_value = arguments.get(0);
    if (buffer_value.tag() != ValueTag::ArrayBuffer) {
        return type_error(agent, array_buffer_texts::expected_array_buffer);
    }
    Rooted<ArrayBufferIndex> buffer(agent.scoped_roots, ArrayBufferIndex::from_u32(buffer_value.index()));
    // 3.
    uint64_t offset = OZMIN_TRY(to_index(agent, arguments.get(1)));
    // 4. and 5.
    auto buffer_length = array_buffer_byte_length(agent.heap, buffer.get());
    // Tested after the offset's conversion, whose valueOf may have detached the buffer.
    if (!buffer_length) {
        return type_error(agent, data_view_texts::detached);
    }
    // An offset equal to the length is allowed and gives an empty view: offset 8 of 8 bytes.
    if (offset > *buffer_length) {
        return range_error(agent, data_view_texts::outside_buffer);
    }
    // 6. to 8.
    bool tracking = false;
    uint64_t view_length = 0;
    // Without a length, a view of a resizable buffer tracks it, while a view of a fixed buffer
    // stores the remainder as its length.
    if (length_argument.get().is_undefined()) {
        tracking = agent.heap.array_buffers[buffer.get()].resizable();
        view_length = *buffer_length - offset;
    } else {
        // This conversion may also run script, yet the comparison uses the length read before it;
        // the second round of checks catches a change.
        view_length = OZMIN_TRY(to_index(agent, length_argument.get()));
        if (view_length > *buffer_length - offset) {
            return range_error(agent, data_view_texts::outside_buffer);
        }
    }
    // 9. to 12. Making the object may run script through the prototype lookup, which may have
    // detached or shrunk the buffer.
    ConstructorPrototype prototype
        = OZMIN_TRY(get_prototype_from_constructor(agent, target.get(), ProtoIntrinsics::DataView));
    Object object = ordinary_create_from_kind(agent, ProtoIntrinsics::DataView, prototype);
    // The record is reached by index alone below, so the kind has to be certain first.
    if (object.kind() != ValueTag::DataView) [[unlikely]] {
        engine_stop(texts::unreachable);
    }
    buffer_length = array_buffer_byte_length(agent.heap, buffer.get());
    if (!buffer_length) {
        return type_error(agent, data_view_texts::detached);
    }
    // A tracking view has no length of its own to check. If the lookup shrinks 8 bytes to 3, a
    // view at offset 2 with length 2 fails because 2 > 1.
    if (offset > *buffer_length || (!tracking && view_length > *buffer_length - offset)) {
        return range_error(agent, data_view_texts::outside_buffer);
    }
    // Filled only once the second checks have passed, and no call that could allocate comes
    // between taking this reference and the last write through it.
    DataViewHeapData& record = agent.heap.data_views[view_index(object.value())];
    record.buffer = buffer.get();
    record.byte_offset = offset;
    record.byte_length = tracking ? DataViewHeapData::length_tracking : view_length;
    return object.value();
}

// Returns from the enclosing function and expects a local named agent there. It must come before
// view_index is applied to the receiver.
#define OZMIN_VM_EXPECT_DATA_VIEW(value)                                                                               \
    if ((value).tag() != ValueTag::DataView) {                                                                         \
        return type_error(agent, data_view_texts::expected_data_view);                                                 \
    }

JsResult<Value> get_buffer(Agent& agent, Value this_value, ArgumentsList)
{
    OZMIN_VM_EXPECT_DATA_VIEW(this_value);
    // No bounds check, so the buffer can still be had from a view that is out of bounds or whose
    // buffer is detached.
    return Value::heap(ValueTag::ArrayBuffer, agent.heap.data_views[view_index(this_value)].buffer.value());
}

JsResult<Value> get_byte_length(Agent& agent, Value this_value, ArgumentsList)
{
    OZMIN_VM_EXPECT_DATA_VIEW(this_value);
    // Going through view_bytes_now turns the length_tracking marker into a real length, so the
    // marker never reaches script.
    auto bytes = view_bytes_now(agent.heap, view_index(this_value));
    if (!bytes) {
        return type_error(agent, data_view_texts::out_of_bounds);
    }
    return number_from_i64(agent.heap, int64_t(bytes->length));
}

JsResult<Value> get_byte_offset(Agent& agent, Value this_value, ArgumentsList)
{
    OZMIN_VM_EXPECT_DATA_VIEW(this_value);
    // The stored offset does not change, but it is reported only while the view is in bounds.
    auto bytes = view_bytes_now(agent.heap, view_index(this_value));
    if (!bytes) {
        return type_error(agent, data_view_texts::out_of_bounds);
    }
    return number_from_i64(agent.heap, int64_t(bytes->offset));
}

// The byte index of an element of `size` bytes at `index` of the view, after the view's
// bounds were read now; the errors of GetViewValue and SetViewValue steps 5 and 6.
JsResult<uint64_t> element_place(Agent& agent, DataViewIndex view, uint64_t index, uint32_t size)
{
    auto bytes = view_bytes_now(agent.heap, view);
    if (!bytes) {
        return type_error(agent, data_view_texts::out_of_bounds);
    }
    // The first test keeps length - size from wrapping, and no sum is formed that could overflow.
    // For 2 bytes in a view of 8, index 6 passes and 7 fails.
    if (bytes->length < size || index > bytes->length - size) {
        return range_error(agent, data_view_texts::index_out_of_bounds);
    }
    // Counted from the start of the buffer, not of the view.
    return bytes->offset + index;
}

// The `size` bytes at `place` of the buffer's block now; a place past the block stops the
// engine, since the view's bounds were just checked against it.
uint8_t* element_bytes(Heap& heap, DataViewIndex view, uint64_t place, uint32_t size)
{
    std::span<uint8_t> bytes = array_buffer_bytes(heap, heap.data_views[view].buffer);
    if (place > bytes.size() || size > bytes.size() - place) [[unlikely]] {
        engine_stop(texts::data_block_read_out_of_bounds);
    }
    // Good only until the buffer is next resized or detached, so callers copy through it at once.
    return bytes.data() + place;
}

// Reverses the bytes of one element for a big-endian access (the engine runs little-endian).
void swap_bytes(uint8_t* bytes, uint32_t size)
{
    static_assert(std::endian::native == std::endian::little);
    // Swaps pairs from both ends inwards: a b c d becomes d c b a. A single byte takes no turns.
    for (uint32_t i = 0; i < size / 2; ++i) {
        std::swap(bytes[i], bytes[size - 1 - i]);
    }
}

// ECMA-262 GetViewValue ( view, requestIndex, isLittleEndian, type )
template<ValueTag Kind> JsResult<Value> get_view_value(Agent& agent, Value this_value, ArgumentsList arguments)
{
    constexpr uint32_t size = data_view_fast::element_size<Kind>();
    // An absent flag is undefined and so means big-endian. ToBoolean runs no script, so reading
    // the flag this early can't be observed.
    bool little_endian = size > 1 && to_boolean(agent, arguments.get(1));
    OZMIN_VM_EXPECT_DATA_VIEW(this_value);
    Value view = this_value;
    uint64_t index = 0;
    if (auto direct = inline_index(arguments.get(0))) {
        index = *direct;
    } else {
        // The conversion can run script and collect, so it hands back the view along with the
        // index; the earlier value must not be used after it.
        DataViewAndIndex converted = OZMIN_TRY(data_view_to_index(agent, view, arguments.get(0)));
        view = converted.data_view;
        index = converted.index;
    }
    DataViewIndex record = view_index(view);
    uint64_t place = OZMIN_TRY(element_place(agent, record, index, size));
    uint8_t raw[8];
    // Copying bytewise allows any alignment, and swapping the copy leaves the buffer untouched.
    std::memcpy(raw, element_bytes(agent.heap, record, place, size), size);
    if (!little_endian) {
        swap_bytes(raw, size);
    }
    return decode_buffer_element(agent.heap, Kind, raw);
}

// ECMA-262 SetViewValue ( view, requestIndex, isLittleEndian, type, value )
template<ValueTag Kind> JsResult<Value> set_view_value(Agent& agent, Value this_value, ArgumentsList arguments)
{
    constexpr uint32_t size = data_view_fast::element_size<Kind>();
    bool little_endian = size > 1 && to_boolean(agent, arguments.get(2));
    OZMIN_VM_EXPECT_DATA_VIEW(this_value);
    Value value = arguments.get(1);
    uint64_t index = 0;
    // Needed even for an inline index, because converting the value below may run script too.
    RootScope scope(agent.scoped_roots);
    Rooted<Value> view(agent.scoped_roots, this_value);
    if (auto direct = inline_index(arguments.get(0))) {
        index = *direct;
    } else {
        Rooted<Value> rooted_value(agent.scoped_roots, value);
        index = OZMIN_TRY(to_index(agent, arguments.get(0)));
        value = rooted_value.get();
    }
    // Runs after the index conversion and before the bounds check, so an index out of bounds is
    // reported only once both conversions have run.
    Value numeric = OZMIN_TRY(typed_array_convert(agent, Kind, value));
    DataViewIndex record = view_index(view.get());
    uint64_t place = OZMIN_TRY(element_place(agent, record, index, size));
    uint8_t raw[8];
    // The converted value sits in a plain local, so nothing between its conversion and this call
    // may collect.
    encode_buffer_element(agent.heap, Kind, numeric, raw);
    if (!little_endian) {
        swap_bytes(raw, size);
    }
    std::memcpy(element_bytes(agent.heap, record, place, size), raw, size);
    return Value::undefined();
}

#undef OZMIN_VM_EXPECT_DATA_VIEW

// Each row below gives the holder, the function's name, its ordinary behaviour and its constructor
// behaviour, one of the two being null. Typed array tags serve as the element kinds.
constexpr std::string_view prototype = "DataView.prototype";
using T = ValueTag;

// clang-format off
constexpr NamedBehaviour behaviours[] = {
    { "", "DataView", nullptr, data_view_constructor },
    { prototype, "get buffer", get_buffer, nullptr },
    { prototype, "get byteLength", get_byte_length, nullptr },
    { prototype, "get byteOffset", get_byte_offset, nullptr },
    { prototype, "getBigInt64", get_view_value<T::BigInt64Array>, nullptr },
    { prototype, "getBigUint64", get_view_value<T::BigUint64Array>, nullptr },
    { prototype, "getFloat32", get_view_value<T::Float32Array>, nullptr },
    { prototype, "getFloat64", get_view_value<T::Float64Array>, nullptr },
    { prototype, "getInt8", get_view_value<T::Int8Array>, nullptr },
    { prototype, "getInt16", get_view_value<T::Int16Array>, nullptr },
    { prototype, "getInt32", get_view_value<T::Int32Array>, nullptr },
    { prototype, "getUint8", get_view_value<T::Uint8Array>, nullptr },
    { prototype, "getUint16", get_view_value<T::Uint16Array>, nullptr },
    { prototype, "getUint32", get_view_value<T::Uint32Array>, nullptr },
    { prototype, "setBigInt64", set_view_value<T::BigInt64Array>, nullptr },
    { prototype, "setBigUint64", set_view_value<T::BigUint64Array>, nullptr },
    { prototype, "setFloat32", set_view_value<T::Float32Array>, nullptr },
    { prototype, "setFloat64", set_view_value<T::Float64Array>, nullptr },
    { prototype, "setInt8", set_view_value<T::Int8Array>, nullptr },
    { prototype, "setInt16", set_view_value<T::Int16Array>, nullptr },
    { prototype, "setInt32", set_view_value<T::Int32Array>, nullptr },
    { prototype, "setUint8", set_view_value<T::Uint8Array>, nullptr },
    { prototype, "setUint16", set_view_value<T::Uint16Array>, nullptr },
    { prototype, "setUint32", set_view_value<T::Uint32Array>, nullptr },
};
// clang-format on

}

// The span refers to a constant array of static lifetime, so callers may keep it.
std::span<NamedBehaviour const> data_view_behaviours() { return behaviours; }

}
