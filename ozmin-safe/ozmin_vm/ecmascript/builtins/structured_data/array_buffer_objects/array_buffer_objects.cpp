/*
 * Implements the ArrayBuffer constructor, its prototype members and the buffer operations that
 * other engine code calls. A buffer is a heap record that owns a data block, and a record without
 * a block is a detached buffer. Blocks come from the cache of dead blocks or from a fresh
 * allocation, and their sizes are kept in `external_bytes`, which helps decide when to ask for a
 * collection. Allocating, resizing and detaching must keep block, length and that count in step.
 * Argument conversion and species lookup can run script, so the members root their handles and
 * look at the record again afterwards.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/array_buffer_objects/array_buffer_objects.h"

#include <algorithm>
#include <cstring>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/creation_from_kind.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_length.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/array_buffer_objects/array_buffer_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_slots.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"

namespace ozmin::vm {

namespace {

// 2^53 - 1, the largest integer up to which a double holds each integer exactly, and so the
// largest index or length accepted here.
constexpr int64_t max_index = (int64_t(1) << 53) - 1;

using texts_t = std::string_view;

Thrown type_error(Agent& agent, texts_t text)
{
    return agent.throw_exception_with_message(ExceptionType::TypeError, text);
}
Thrown range_error(Agent& agent, texts_t text)
{
    return agent.throw_exception_with_message(ExceptionType::RangeError, text);
}

// Uses just the index of `buffer`, so the caller must have checked its tag first.
ArrayBufferHeapData& record_of(Heap& heap, Value buffer)
{
    return heap.array_buffers[ArrayBufferIndex::from_u32(buffer.index())];
}

// Gives `bytes` back to the external count (it never goes below zero: a collection may have
// reset it since the bytes were counted).
void release_external(Heap& heap, uint64_t bytes) { heap.external_bytes -= std::min(heap.external_bytes, bytes); }

// The block bytes since the last collection that ask for the next one at least.
constexpr uint64_t external_collection_floor = uint64_t(64) << 20;

// The heap check for `size` bytes, then a block of that size counted as external: zeroed,
// or left for the caller to write whole.
JsResult<DataBlock> checked_block(Agent& agent, uint64_t size, BlockStart start = BlockStart::zeroed)
{
    OZMIN_TRY_VOID(agent.check_heap_allocation(size));
    if (size > uint64_t(max_index)) [[unlikely]] {
        return range_error(agent, array_buffer_texts::allocation_failed);
    }
    Heap& heap = agent.heap;
    // OPTIMIZATION: a kept block of a dead buffer is memory already faulted in, and likely still
    // in the processor's caches; it holds old bytes, so it is zeroed like a fresh one unless the
    // caller overwrites it whole.
    DataBlock block = heap.data_blocks.take(size);
    // The cache had no block to give, so a new one is allocated; a null block after that is a
    // failed allocation and becomes a RangeError.
    if (block == nullptr) {
        block = allocate_data_block(size);
        if (block == nullptr) {
            return range_error(agent, array_buffer_texts::allocation_failed);
        }
    }
    if (start == BlockStart::zeroed) {
        std::memset(block.get(), 0, size);
    }
    // Counted once the block is in hand, so the error returns above leave the count as it was.
    // `release_external` is the counterpart on shrinking and detaching.
    heap.add_external(size);
    // Blocks made since the last collection count toward the next one as records do, past a
    // floor that keeps big buffers alone from collecting often: dead blocks are then freed for
    // reuse instead of piling up in fresh memory until the heap limit.
    if (heap.external_bytes >= std::max(external_collection_floor, agent.collection_threshold)) {
        // With a threshold of 10 MiB, 70 MiB of counted blocks pass the 64 MiB floor and ask here.
        // 20 MiB do not, and ask below only if the block cache wants an early collection.
        agent.request_collection();
    } else if (heap.data_blocks.wants_early_collection(size, heap.external_bytes)
        && heap.external_bytes >= agent.collection_threshold) {
        // OPTIMIZATION: buffers that die young give their blocks back to the cache at an
        // earlier collection, before the next ones take fresh pages.
        heap.data_blocks.note_early_collection_asked();
        agent.request_collection();
    }
    return block;
}

// Relative-index clamping of slice: ToIntegerOrInfinity, then from the end when negative.
JsResult<uint64_t> relative_index(Agent& agent, Value value, uint64_t length)
{
    int64_t relative = 0;
    // Inline integers skip the conversion, which may run script for other values.
    if (value.is_integer()) {
        relative = value.inline_integer();
    } else {
        relative = OZMIN_TRY(to_integer_or_infinity(agent, value));
    }
    if (relative < 0) {
        // INT64_MIN has no positive counterpart in int64_t, so negating it would overflow;
        // UINT64_MAX stands for a distance past any length.
        uint64_t back = relative == INT64_MIN ? UINT64_MAX : uint64_t(-relative);
        // For length 10, -3 gives 10 - 3 = 7, and -12 gives 0 since it reaches past the start.
        return back >= length ? 0 : length - back;
    }
    // Positions past the end clamp to it: 15 with length 10 gives 10.
    return std::min(uint64_t(relative), length);
}

// `n` must fit in int64_t, which the lengths made here do, being at most 2^53 - 1.
Value byte_count(Heap& heap, uint64_t n) { return number_from_i64(heap, int64_t(n)); }

JsResult<Value> array_buffer_constructor(Agent& agent, Value, ArgumentsList arguments, Value new_target)
{
    // Called without `new`.
    if (new_target.is_empty() || new_target.is_undefined()) {
        return type_error(agent, array_buffer_texts::constructor_requires_new);
    }
    Value length = arguments.get(0);
    std::optional<uint64_t> max_byte_length;
    uint64_t byte_length = 0;
    RootScope scope(agent.scoped_roots);
    // Rooted because the conversions and the property read below can run script, and a collection
    // with it, before the target is used.
    Rooted<Value> target(agent.scoped_roots, new_target);
    if (arguments.size() <= 1 && length.is_integer()) {
        // The common form converts and roots nothing.
        int64_t n = length.inline_integer();
        if (n < 0 || n > max_index) {
            return range_error(agent, texts::index_out_of_range);
        }
        byte_length = uint64_t(n);
    } else {
        // Rooted ahead of the length's conversion, which may run script. Script can observe the
        // order: the length is converted before maxByteLength is read.
        Rooted<Value> options(agent.scoped_roots, arguments.get(1));
        byte_length = OZMIN_TRY(to_index(agent, length));
        // Options that are not an object are ignored, as is an undefined maximum; both give a
        // fixed-length buffer.
        if (options.get().is_object()) {
            Value max = OZMIN_TRY(
                get(agent, *Object::try_from(options.get()), property_key_from_str(agent.heap, "maxByteLength")));
            if (!max.is_undefined()) {
                max_byte_length = OZMIN_TRY(to_index(agent, max));
            }
        }
    }
    // A length of 16 with a maximum of 8 is refused here, before the prototype lookup can run
    // script; equal values pass.
    if (max_byte_length && byte_length > *max_byte_length) {
        return range_error(agent, array_buffer_texts::over_maximum);
    }
    ConstructorPrototype prototype
        = OZMIN_TRY(get_prototype_from_constructor(agent, target.get(), ProtoIntrinsics::ArrayBuffer));
    return allocate_array_buffer(agent, byte_length, prototype, max_byte_length);
}

JsResult<Value> array_buffer_is_view(Agent&, Value, ArgumentsList arguments)
{
    // Looks at the tag alone, so an ArrayBuffer itself gives false, and so does a missing
    // argument.
    ValueTag tag = arguments.get(0).tag();
    return Value::boolean(tag == ValueTag::DataView || is_typed_array_tag(tag));
}

// The receiver check of every ArrayBuffer.prototype member.
#define OZMIN_VM_EXPECT_ARRAY_BUFFER(value)                                                                            \
    if ((value).tag() != ValueTag::ArrayBuffer) {                                                                      \
        return type_error(agent, array_buffer_texts::expected_array_buffer);                                           \
    }

JsResult<Value> array_buffer_prototype_byte_length(Agent& agent, Value this_value, ArgumentsList)
{
    OZMIN_VM_EXPECT_ARRAY_BUFFER(this_value);
    auto length = array_buffer_byte_length(agent.heap, ArrayBufferIndex::from_u32(this_value.index()));
    // A detached buffer has no length and reports 0.
    return byte_count(agent.heap, length.value_or(0));
}

JsResult<Value> array_buffer_prototype_detached(Agent& agent, Value this_value, ArgumentsList)
{
    OZMIN_VM_EXPECT_ARRAY_BUFFER(this_value);
    // The block pointer is the mark of detachment, not the length: a live buffer of length 0 still
    // has a block, since a null one counts as a failed allocation.
    return Value::boolean(!record_of(agent.heap, this_value).block);
}

JsResult<Value> array_buffer_prototype_max_byte_length(Agent& agent, Value this_value, ArgumentsList)
{
    OZMIN_VM_EXPECT_ARRAY_BUFFER(this_value);
    ArrayBufferHeapData const& record = record_of(agent.heap, this_value);
    if (!record.block) {
        return Value::integer(0);
    }
    return byte_count(agent.heap, record.resizable() ? record.max_byte_length : record.byte_length);
}

JsResult<Value> array_buffer_prototype_resizable(Agent& agent, Value this_value, ArgumentsList)
{
    OZMIN_VM_EXPECT_ARRAY_BUFFER(this_value);
    // The block is not tested, so a detached buffer gets an answer as well.
    return Value::boolean(record_of(agent.heap, this_value).resizable());
}

// ArrayBuffer.prototype.resize ( newLength ): a fixed-length buffer refuses before the
// argument is converted.
JsResult<Value> array_buffer_prototype_resize(Agent& agent, Value this_value, ArgumentsList arguments)
{
    OZMIN_VM_EXPECT_ARRAY_BUFFER(this_value);
    if (!record_of(agent.heap, this_value).resizable()) {
        return type_error(agent, array_buffer_texts::resize_fixed);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<ArrayBufferIndex> buffer(agent.scoped_roots, ArrayBufferIndex::from_u32(this_value.index()));
    // The conversion may run script that detaches or resizes this buffer; `array_buffer_resize`
    // reads the record afresh and checks the block again.
    uint64_t new_length = OZMIN_TRY(to_index(agent, arguments.get(0)));
    OZMIN_TRY_VOID(array_buffer_resize(agent, buffer.get(), new_length));
    return Value::undefined();
}

// ArrayBuffer.prototype.slice ( start, end )
JsResult<Value> array_buffer_prototype_slice(Agent& agent, Value this_value, ArgumentsList arguments)
{
    OZMIN_VM_EXPECT_ARRAY_BUFFER(this_value);
    if (!record_of(agent.heap, this_value).block) {
        return type_error(agent, array_buffer_texts::slice_detached);
    }
    // Both positions are measured against the length at the time of the call, even if converting
    // them changes the buffer.
    uint64_t length = record_of(agent.heap, this_value).byte_length;
    RootScope scope(agent.scoped_roots);
    Rooted<Value> buffer(agent.scoped_roots, this_value);
    Rooted<Value> end(agent.scoped_roots, arguments.get(1));
    uint64_t first = OZMIN_TRY(relative_index(agent, arguments.get(0), length));
    uint64_t final = length;
    if (!end.get().is_undefined()) {
        final = OZMIN_TRY(relative_index(agent, end.get(), length));
    }
    // For length 10, slice(2, -3) gives first 2, final 7 and a new length of 5. For slice(7, 2)
    // the unsigned difference would wrap, so the result is 0.
    uint64_t new_length = final > first ? final - first : 0;
    Value default_constructor = intrinsic_function(agent.running_realm_intrinsics(), IntrinsicFunction::ArrayBuffer);
    Value constructor = OZMIN_TRY(species_constructor(agent, buffer.get(), default_constructor));
    Value argument = byte_count(agent.heap, new_length);
    // The species constructor may be script and return any object, so the result is checked below
    // for its type, a block, being a different buffer and having enough room.
    Value made = OZMIN_TRY(construct(agent, constructor, ArgumentsList(&argument, 1)));
    if (made.tag() != ValueTag::ArrayBuffer) {
        return type_error(agent, array_buffer_texts::expected_array_buffer);
    }
    ArrayBufferHeapData& target = record_of(agent.heap, made);
    if (!target.block) {
        return type_error(agent, array_buffer_texts::species_detached);
    }
    if (made == buffer.get()) {
        return type_error(agent, array_buffer_texts::species_same);
    }
    if (target.byte_length < new_length) {
        return type_error(agent, array_buffer_texts::species_smaller);
    }
    // Read again after `construct`, because script may have detached the source since the first
    // check.
    ArrayBufferHeapData& source = record_of(agent.heap, buffer.get());
    if (!source.block) {
        return type_error(agent, array_buffer_texts::detached_while_slicing);
    }
    // Script may have shrunk the source: copy only what it still holds.
    if (first < source.byte_length) {
        // If slice(2, 8) finds its 10-byte source shrunk to 5, min(6, 5 - 2) = 3 bytes are copied
        // and the rest of the target stays as constructed. The test above also keeps the
        // subtraction from wrapping.
        std::memcpy(target.block.get(), source.block.get() + first, std::min(new_length, source.byte_length - first));
    }
    return made;
}

JsResult<Value> array_buffer_prototype_transfer(Agent& agent, Value, ArgumentsList)
{
    // Thrown before the receiver is looked at, so the error is the same for any `this` value;
    // `transferToFixedLength` does likewise.
    return agent.throw_exception_with_message(ExceptionType::Error, array_buffer_texts::transfer_not_implemented);
}

JsResult<Value> array_buffer_prototype_transfer_to_fixed_length(Agent& agent, Value, ArgumentsList)
{
    return agent.throw_exception_with_message(
        ExceptionType::Error, array_buffer_texts::transfer_to_fixed_not_implemented);
}

#undef OZMIN_VM_EXPECT_ARRAY_BUFFER

// Holder name of the prototype rows below. A row fills one of its two function columns: the last
// for the constructor, the one before it for ordinary calls.
constexpr std::string_view prototype = "ArrayBuffer.prototype";

// clang-format off
constexpr NamedBehaviour behaviours[] = {
    { "", "ArrayBuffer", nullptr, array_buffer_constructor },
    { "ArrayBuffer", "isView", array_buffer_is_view, nullptr },
    { prototype, "get byteLength", array_buffer_prototype_byte_length, nullptr },
    { prototype, "get detached", array_buffer_prototype_detached, nullptr },
    { prototype, "get maxByteLength", array_buffer_prototype_max_byte_length, nullptr },
    { prototype, "get resizable", array_buffer_prototype_resizable, nullptr },
    { prototype, "resize", array_buffer_prototype_resize, nullptr },
    { prototype, "slice", array_buffer_prototype_slice, nullptr },
    { prototype, "transfer", array_buffer_prototype_transfer, nullptr },
    { prototype, "transferToFixedLength", array_buffer_prototype_transfer_to_fixed_length, nullptr },
};
// clang-format on

}

JsResult<uint64_t> to_index(Agent& agent, Value value)
{
    int64_t index = 0;
    if (value.is_integer()) {
        index = value.inline_integer();
    } else {
        Value number = OZMIN_TRY(to_number(agent, value));
        // Fractions are dropped before the range test, so 3.7 gives 3 and -0.5 gives 0, while -1
        // is a RangeError.
        index = OZMIN_TRY(try_to_integer_or_infinity(agent, number)).value();
    }
    if (index < 0 || index > max_index) {
        return range_error(agent, texts::index_out_of_range);
    }
    return uint64_t(index);
}

// The block comes back zeroed and already counted in `external_bytes`.
JsResult<DataBlock> create_byte_data_block(Agent& agent, uint64_t size) { return checked_block(agent, size); }

JsResult<Value> allocate_array_buffer(Agent& agent, uint64_t byte_length, ConstructorPrototype prototype,
    std::optional<uint64_t> max_byte_length, BlockStart start)
{
    if (max_byte_length && *max_byte_length == ArrayBufferHeapData::fixed_length) [[unlikely]] {
        engine_stop(texts::unreachable); // ToIndex keeps every maximum below 2^53.
    }
    RootScope scope(agent.scoped_roots);
    // The object is made before its block and rooted while the block is allocated. If that fails,
    // the error leaves behind a record without a block, which reads as detached.
    Object object = ordinary_create_from_kind(agent, ProtoIntrinsics::ArrayBuffer, prototype);
    Rooted<ArrayBufferIndex> buffer(agent.scoped_roots, ArrayBufferIndex::from_u32(object.value().index()));
    // A resizable buffer is refused up front when its maximum could never be had; only the
    // bytes it holds are allocated and counted, and each growth asks again.
    if (max_byte_length) {
        OZMIN_TRY_VOID(agent.check_heap_allocation(*max_byte_length));
    }
    auto block = OZMIN_TRY(checked_block(agent, byte_length, start));
    ArrayBufferHeapData& record = agent.heap.array_buffers[buffer.get()];
    record.block = std::move(block);
    record.byte_length = byte_length;
    // True while the block was obtained for exactly `byte_length` bytes; only then may it later be
    // offered to the cache under that size.
    record.block_fits_length = true;
    // `fixed_length` marks a buffer without a maximum, which is why it is refused as a real
    // maximum above.
    record.max_byte_length = max_byte_length.value_or(ArrayBufferHeapData::fixed_length);
    return Value::heap(ValueTag::ArrayBuffer, buffer.get().value());
}

JsResult<void> array_buffer_resize(Agent& agent, ArrayBufferIndex buffer, uint64_t new_length)
{
    Heap& heap = agent.heap;
    if (!heap.array_buffers[buffer].block) {
        return type_error(agent, array_buffer_texts::resize_detached);
    }
    if (!heap.array_buffers[buffer].resizable()) [[unlikely]] {
        engine_stop(texts::unreachable); // The callers refuse fixed-length buffers first.
    }
    if (new_length > heap.array_buffers[buffer].max_byte_length) {
        return range_error(agent, array_buffer_texts::resize_beyond_maximum);
    }
    uint64_t old_length = heap.array_buffers[buffer].byte_length;
    // Same length: the block stays where it is, so cached view places remain valid.
    if (new_length == old_length) {
        return {};
    }
    if (new_length > old_length) {
        OZMIN_TRY_VOID(agent.check_heap_allocation(new_length - old_length));
    }
    // The new block is written whole: the bytes both lengths share, then zeros past them.
    DataBlock block = heap.data_blocks.take(new_length);
    // The record is untouched until the new block is in hand, so a failed allocation leaves the
    // buffer with its old bytes and length.
    if (block == nullptr) {
        block = allocate_data_block(new_length);
        if (block == nullptr) {
            return range_error(agent, array_buffer_texts::allocation_failed);
        }
    }
    ArrayBufferHeapData& record = heap.array_buffers[buffer];
    // Growing from 10 to 16 copies 10 bytes, zeros 6 and counts 6 more; shrinking from 16 to 10
    // copies 10 and gives 6 back.
    std::memcpy(block.get(), record.block.get(), std::min(old_length, new_length));
    if (new_length > old_length) {
        std::memset(block.get() + old_length, 0, new_length - old_length);
        heap.add_external(new_length - old_length);
    } else {
        release_external(heap, old_length - new_length);
    }
    // The old block goes to the cache under its own size, `old_length`. If it does not fit that
    // length, the assignment below frees it instead.
    if (record.block_fits_length) {
        heap.data_blocks.offer(std::move(record.block), old_length);
    }
    record.block = std::move(block);
    record.byte_length = new_length;
    record.block_fits_length = true;
    // The bytes moved: no cached view may keep their old place.
    heap.forget_view_places();
    return {};
}

std::optional<uint64_t> array_buffer_byte_length(Heap& heap, ArrayBufferIndex buffer)
{
    ArrayBufferHeapData const& record = heap.array_buffers[buffer];
    // No value means detached, which callers can tell apart from a live buffer of length 0.
    if (!record.block) {
        return std::nullopt;
    }
    if (record.byte_length == UINT64_MAX) [[unlikely]] {
        engine_stop(texts::detached_length_reserved);
    }
    return record.byte_length;
}

// The span points into the current block, so it must not be kept across a resize or a detach. It
// is empty for a detached buffer and for one of length 0.
std::span<uint8_t> array_buffer_bytes(Heap& heap, ArrayBufferIndex buffer)
{
    ArrayBufferHeapData& record = heap.array_buffers[buffer];
    if (!record.block) {
        return {};
    }
    return { record.block.get(), record.byte_length };
}

void detach_array_buffer(Heap& heap, ArrayBufferIndex buffer)
{
    ArrayBufferHeapData& record = heap.array_buffers[buffer];
    // Detaching a second time finds no block, so the bytes are not given back twice.
    if (record.block) {
        // The count and the cache both need the old length, so this must come before `byte_length`
        // is cleared.
        release_external(heap, record.byte_length);
        if (record.block_fits_length) {
            heap.data_blocks.offer(std::move(record.block), record.byte_length);
        }
        record.block.reset();
    }
    record.byte_length = 0;
    record.block_fits_length = false;
    // Cached places would point into a block that has been freed or handed to the cache for
    // another buffer.
    heap.forget_view_places();
}

// The table has static storage, so the span stays valid for the whole run.
std::span<NamedBehaviour const> array_buffer_behaviours() { return behaviours; }

}
