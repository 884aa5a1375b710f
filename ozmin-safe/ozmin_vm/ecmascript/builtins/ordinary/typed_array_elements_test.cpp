/*
 * Checks element reads, view bounds and the object behaviour of typed arrays against a real heap.
 * The fixture pushes buffer and view records straight into that heap, so a test can pick exact
 * offsets, lengths and markers, and can resize or detach a buffer by changing its record. Reads go
 * through `typed_array_read_element` and so through the view cache, whose entries several tests
 * deliberately make stale or fight over. The later tests work on whole objects instead:
 * properties, keys, the backing object and the heap limit.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/own_property_keys.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_elements.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

namespace {

constexpr uint32_t tracking = TypedArrayRecord::length_tracking;

class TypedArrayElements : public ::testing::Test {
protected:
    // A buffer with room for `capacity` bytes of which `byte_length` are in use.
    uint32_t buffer(uint64_t byte_length, uint64_t capacity = 0)
    {
        ArrayBufferHeapData data;
        // Spare capacity lets a test raise `byte_length` later without a new block. At least one
        // byte is requested, so that an empty buffer is not asked for as a zero-sized block; a
        // missing block would mean detached.
        data.block = zeroed_data_block_for_testing(std::max<uint64_t>({ capacity, byte_length, 1 }));
        data.byte_length = byte_length;
        return agent.heap.array_buffers.push(std::move(data)).value();
    }
    // Gives the record itself, so a test changes the length or drops the block with no engine
    // operation in between.
    ArrayBufferHeapData& buffer_data(uint32_t buffer)
    {
        return agent.heap.array_buffers[BaseIndex<kinds::ArrayBuffer>::from_u32(buffer)];
    }
    // Nothing checks the range: the value may lie past `byte_length`, but it must stay inside the
    // capacity given to `buffer`.
    template<typename T> void store(uint32_t buffer, uint64_t byte_offset, T value)
    {
        std::memcpy(buffer_data(buffer).block.get() + byte_offset, &value, sizeof(T));
    }
    // `offset` is in bytes and `length` in elements. Both go into the record unchanged, so the
    // record's markers, such as `tracking`, can be passed as well.
    uint32_t view(uint32_t buffer, uint32_t offset, uint32_t length)
    {
        return agent.heap.typed_arrays
            .push(TypedArrayRecord { ArrayBufferIndex::from_u32(buffer), OrdinaryObjectIndex(), offset, length })
            .value();
    }
    Object typed_array(ValueTag kind, uint32_t buffer, uint32_t offset, uint32_t length)
    {
        // The conversion is dereferenced unchecked, so `kind` must be the tag of an object.
        return *Object::try_from(Value::heap(kind, view(buffer, offset, length)));
    }
    // The keys as texts joined by spaces, or "(give up)".
    std::string keys_of(Object object)
    {
        auto keys = object.try_own_property_keys(agent);
        if (!keys) {
            return "(give up)";
        }
        std::string text;
        for (PropertyKey key : *keys) {
            text += text.empty() ? "" : " ";
            text += testing::text_of(agent.heap, property_key_to_value(agent.heap, key));
        }
        return text;
    }
    std::optional<Value> element(ValueTag kind, uint32_t typed_array, int64_t index)
    {
        return typed_array_read_element(agent.heap, kind, TypedArrayIndex::from_u32(typed_array), index);
    }

    // Must stay declared before `realm`, which is built from it and has to be destroyed first.
    Agent agent;
    testing::TestRealm realm { agent };
};

}

TEST_F(TypedArrayElements, readers_convert_each_element_type)
{
    struct Case {
        char const* name;
        ValueTag kind;
        uint64_t bits; // The element's bytes, little-endian.
        Value expected;
    };
    auto f32 = [](float x) { return uint64_t(std::bit_cast<uint32_t>(x)); };
    auto f64 = [](double x) { return std::bit_cast<uint64_t>(x); };
    // Results are compared as raw bits, so the signalling, payload-carrying and negative NaN
    // inputs below must all end in this single encoding.
    Value const canonical_nan = Value::from_bits(0x7FF8000000000000 | 9);
    // The rows sit where a conversion changes its answer: sign against no sign for the same bytes,
    // -0 that must not become the integer 0, 2^60 that is whole but too large for an integer, and
    // the two ends of the inline BigInt range.
    Case const cases[] = {
        { "Int8 -1", ValueTag::Int8Array, 0xFF, Value::integer(-1) },
        { "Uint8 255", ValueTag::Uint8Array, 0xFF, Value::integer(255) },
        { "Uint8Clamped 200", ValueTag::Uint8ClampedArray, 200, Value::integer(200) },
        { "Int16 -2", ValueTag::Int16Array, 0xFFFE, Value::integer(-2) },
        { "Uint16 65535", ValueTag::Uint16Array, 0xFFFF, Value::integer(65535) },
        { "Int32 min", ValueTag::Int32Array, 0x80000000, Value::integer(INT32_MIN) },
        { "Uint32 max", ValueTag::Uint32Array, 0xFFFFFFFF, Value::integer(UINT32_MAX) },
        { "Float32 3.0", ValueTag::Float32Array, f32(3.0f), Value::integer(3) },
        { "Float32 -0", ValueTag::Float32Array, f32(-0.0f), Value::small_f64_unchecked(-0.0) },
        { "Float32 0.5", ValueTag::Float32Array, f32(0.5f), Value::small_f64_unchecked(0.5) },
        { "Float32 2^60", ValueTag::Float32Array, f32(0x1p60f), Value::small_f64_unchecked(0x1p60) },
        { "Float32 infinity", ValueTag::Float32Array, f32(std::numeric_limits<float>::infinity()),
            Value::small_f64_unchecked(std::numeric_limits<double>::infinity()) },
        { "Float32 signalling NaN", ValueTag::Float32Array, 0x7F800001, canonical_nan },
        { "Float64 NaN with payload", ValueTag::Float64Array, 0x7FF8000000000123, canonical_nan },
        { "Float64 negative NaN", ValueTag::Float64Array, 0xFFF8000000000000, canonical_nan },
        { "Float64 7", ValueTag::Float64Array, f64(7.0), Value::integer(7) },
        { "BigUint64 2^55 - 1", ValueTag::BigUint64Array, (uint64_t(1) << 55) - 1,
            Value::small_bigint(small_bigint_max) },
        { "BigInt64 -2^55", ValueTag::BigInt64Array, uint64_t(small_bigint_min),
            Value::small_bigint(small_bigint_min) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t storage = buffer(16);
        // Eight bytes are written for every kind. In little-endian order a narrower element takes
        // the low end of `bits`, so one store serves all sizes. Placing it at offset 8 also shows
        // that the view's own offset is applied.
        store<uint64_t>(storage, 8, c.bits);
        auto read = element(c.kind, view(storage, 8, 1), 0);
        ASSERT_TRUE(read.has_value());
        // Bits rather than numbers, because -0 equals 0 and NaN equals nothing when compared as
        // doubles.
        EXPECT_EQ(read->bits(), c.expected.bits());
    }

    // Past the inline range the 64-bit kinds make heap values.
    uint32_t storage = buffer(16);
    // 2^55 is one past the largest inline BigInt, and 0.1 has no short form either.
    store<uint64_t>(storage, 0, uint64_t(1) << 55);
    store<double>(storage, 8, 0.1);
    uint32_t big = view(storage, 0, 2);
    // The same eight bytes are read as unsigned and then as signed. 2^55 is positive in both, and
    // both must leave the inline form. One view can serve the three kinds because each has 8-byte
    // elements.
    EXPECT_EQ(element(ValueTag::BigUint64Array, big, 0)->tag(), ValueTag::BigInt);
    EXPECT_EQ(element(ValueTag::BigInt64Array, big, 0)->tag(), ValueTag::BigInt);
    auto number = element(ValueTag::Float64Array, big, 1);
    // Must hold before the next line, which uses the value's index to look into the heap numbers.
    ASSERT_EQ(number->tag(), ValueTag::Number);
    EXPECT_EQ(agent.heap.numbers[HeapNumberIndex::from_u32(number->index())], 0.1);
}

TEST_F(TypedArrayElements, views_follow_their_buffer_through_the_cache)
{
    uint32_t storage = buffer(16, 64);
    // Every byte of the capacity holds its own offset, including those past the 16 in use, so a
    // correct read at `index` returns the view's offset plus `index`.
    for (uint8_t i = 0; i < 64; ++i) {
        store<uint8_t>(storage, i, i);
    }
    // Covers bytes 4 to 11, so it needs a buffer of at least 12 bytes.
    uint32_t fixed = view(storage, 4, 8);
    uint32_t follows = view(storage, 8, tracking);
    struct Step {
        char const* name;
        uint64_t byte_length; // Set before the reads; 0 with `detach` detaches.
        bool detach;
        int64_t fixed_last; // The last valid index of each view, -1 for none.
        int64_t follows_last;
    };
    // The fixed view is present only while the buffer has 12 bytes or more. The tracking view's
    // length is the buffer's length less 8: 16 gives 8 elements (last index 7), 11 gives 3 (last
    // 2), 6 is below the offset and gives none, and 64 gives 56 (last 55). Detaching comes last,
    // since it drops the block the other steps read.
    Step const steps[] = {
        { "initial", 16, false, 7, 7 },
        { "shrunk below the fixed view's end", 11, false, -1, 2 },
        { "shrunk below the tracking view's offset", 6, false, -1, -1 },
        { "grown again", 64, false, 7, 55 },
        { "detached", 0, true, -1, -1 },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.name);
        // Each view is read before the change as well, so its cache entry is stale after it.
        (void)element(ValueTag::Uint8Array, fixed, 0);
        (void)element(ValueTag::Uint8Array, follows, 0);
        if (step.detach) {
            // `byte_length` keeps its 64 from the step before, so the missing block alone has to
            // make both views absent.
            buffer_data(storage).block.reset();
        } else {
            // The field is written directly, so the reader has to notice the change by comparing
            // lengths with its cache entry.
            buffer_data(storage).byte_length = step.byte_length;
        }
        for (auto [typed_array, offset, last] :
            { std::tuple { fixed, 4, step.fixed_last }, std::tuple { follows, 8, step.follows_last } }) {
            // The first index, the last valid one and the one just past it. For an absent view
            // these are 0, -1 and 0.
            for (int64_t i : { int64_t(0), last, last + 1 }) {
                auto read = element(ValueTag::Uint8Array, typed_array, i);
                // The second test is for absent views: there `last` is -1, and the index -1 would
                // otherwise count as valid.
                if (i <= last && last >= 0) {
                    ASSERT_TRUE(read.has_value()) << i;
                    // For the tracking view at 64 bytes the last read is 8 + 55 = 63, the final
                    // byte filled above.
                    EXPECT_EQ(read->inline_integer(), offset + i);
                } else {
                    EXPECT_FALSE(read.has_value()) << i;
                }
            }
        }
    }
}

TEST_F(TypedArrayElements, shared_cache_entries_and_bad_indexes)
{
    // Five arrays whose indexes differ by 4 share one entry; alternate reads stay right.
    uint32_t arrays[5];
    for (int32_t n = 0; n < 5; ++n) {
        uint32_t storage = buffer(8);
        // The value sits in the second element and differs per array, so an answer taken from
        // another array's view shows up as a wrong multiple of 10.
        store<int32_t>(storage, 4, n * 10);
        arrays[n] = view(storage, 0, 2);
        // Three unused views after each array put the next one four indexes on, and so in the same
        // entry.
        for (int filler = 0; filler < 3; ++filler) {
            view(storage, 0, 1);
        }
    }
    for (int round = 0; round < 3; ++round) {
        // Neighbours in the list differ, so each read within a round displaces the previous array.
        // Array 0 both ends a round and begins the next, which adds a repeated read that can hit.
        for (int32_t n : { 0, 4, 1, 3, 2, 0 }) {
            EXPECT_EQ(element(ValueTag::Int32Array, arrays[n], 1)->inline_integer(), n * 10);
        }
    }
    // Array 0 was read last and so owns the entry. The numeric index counts from 1 and the table
    // position from 0, hence the subtraction.
    EXPECT_EQ(agent.heap.typed_array_views[(arrays[0] - 1) % 4].typed_array.value(), arrays[0]);
    // A collection invalidates every entry; the reads recompute.
    ++agent.heap.collection_count;
    EXPECT_EQ(element(ValueTag::Int32Array, arrays[3], 1)->inline_integer(), 30);

    EXPECT_FALSE(element(ValueTag::Int32Array, arrays[0], -1).has_value());
    EXPECT_FALSE(element(ValueTag::Int32Array, arrays[0], INT64_MIN).has_value()); // 2^63 as signed.
    // The two negative indexes above stop at the sign test. This one is positive, passes it, and
    // is refused by the view's length of 2.
    EXPECT_FALSE(element(ValueTag::Int32Array, arrays[0], INT64_MAX).has_value());
    // A huge fixed length from the side table whose byte size overflows stops the engine.
    uint32_t storage = buffer(8);
    uint32_t huge = view(storage, 0, TypedArrayRecord::length_in_side_table);
    // Eight bytes times this length does not fit 64 bits. The multiplication comes before the
    // comparison with the buffer, so the result is a stop and not a plain none.
    agent.heap.typed_array_lengths[huge] = UINT64_MAX / 2;
    EXPECT_EQ(
        testing::stop_text([&] { (void)element(ValueTag::Float64Array, huge, 0); }), "attempt to add with overflow");
    buffer_data(storage).byte_length = UINT64_MAX;
    // The view is created inside the call, so it has no cache entry of its own and the read must
    // reach the refresh, where the reserved length is checked.
    EXPECT_EQ(testing::stop_text([&] { (void)element(ValueTag::Int8Array, view(storage, 0, 1), 0); }),
        "byte length cannot be usize::MAX as it is reserved for detached buffers");
}

TEST_F(TypedArrayElements, own_properties_and_keys)
{
    uint32_t storage = buffer(16, 32);
    store<int16_t>(storage, 2, -7);
    // Three 2-byte elements from byte 2, so the -7 stored there is element 0.
    Object fixed = typed_array(ValueTag::Int16Array, storage, 2, 3);
    // Its length follows the buffer: 16 - 12 = 4 elements, hence four keys.
    Object follows = typed_array(ValueTag::Uint8Array, storage, 12, tracking);
    // Would end at 8 + 2 * 8 = 24, past the 16 bytes in use though inside the capacity, so it
    // shows no keys at all.
    Object outside = typed_array(ValueTag::Float64Array, storage, 8, 2);
    EXPECT_EQ(keys_of(fixed), "0 1 2");
    EXPECT_EQ(keys_of(follows), "0 1 2 3");
    EXPECT_EQ(keys_of(outside), "");

    // Index keys read the element; other numeric strings are never properties; other keys
    // go to the backing object, whose keys follow the indexes.
    auto own = fixed.try_get_own_property(agent, PropertyKey::integer(0));
    ASSERT_EQ(own.code, TryOwnProperty::Code::Found);
    EXPECT_EQ(own.descriptor.value.inline_integer(), -7);
    EXPECT_TRUE(own.descriptor.writable == 1 && own.descriptor.enumerable == 1 && own.descriptor.configurable == 1);
    // Planted so that a lookup wrongly passed on to the prototype would find something: "5" and
    // "1.5" exist there and must still read as unset below.
    realm.define(realm.prototype(ProtoIntrinsics::Int16Array), "5", Value::integer(1));
    realm.define(realm.prototype(ProtoIntrinsics::Int16Array), "1.5", Value::integer(1));
    realm.define(realm.prototype(ProtoIntrinsics::Int16Array), "x", Value::integer(2));
    // "3" is the first index past the end. The others are numeric strings that name no element, in
    // or out of range.
    for (char const* name : { "3", "-0", "1.5", "-1", "Infinity", "NaN", "5" }) {
        SCOPED_TRACE(name);
        PropertyKey key = property_key_from_str(agent.heap, name);
        EXPECT_EQ(fixed.try_get_own_property(agent, key).code, TryOwnProperty::Code::Absent);
        // The prototype is never asked for a numeric key.
        EXPECT_EQ(fixed.try_get(agent, key, 0).code, TryGetResult::Code::Unset);
        EXPECT_EQ(fixed.internal_has_property(agent, key).value(), false);
    }
    PropertyKey x = property_key_from_str(agent.heap, "x");
    // The counterpart of the loop above: a key that is not numeric does reach the prototype.
    EXPECT_EQ(fixed.try_get(agent, x, 0).payload.inline_integer(), 2);
    // An element write converts the value to the element type (-65543 is -7 in 16 bits).
    auto element_written = fixed.internal_set(agent, PropertyKey::integer(0), Value::integer(-65543), fixed.value());
    ASSERT_TRUE(element_written.has_value() && element_written.value());
    EXPECT_EQ(fixed.try_get(agent, PropertyKey::integer(0), 0).payload.inline_integer(), -7);

    // An element definition takes a plain data descriptor and converts its value.
    auto element_defined = fixed.internal_define_own_property(agent, property_key_from_str(agent.heap, "1"),
        PropertyDescriptor::data(Value::integer(65537), true, true, true));
    ASSERT_TRUE(element_defined.has_value() && element_defined.value());
    // 65537 is 65536 + 1, and the 16-bit element keeps only the 1.
    EXPECT_EQ(fixed.try_get(agent, PropertyKey::integer(1), 0).payload.inline_integer(), 1);
    auto refused = fixed.internal_define_own_property(
        agent, property_key_from_str(agent.heap, "1"), PropertyDescriptor::data(Value::integer(2), false, true, true));
    // The refusal is an ordinary false result, not a thrown error, so both parts are checked.
    ASSERT_TRUE(refused.has_value() && !refused.value());

    // Object.entries reads the elements in index order.
    auto entries = enumerable_own_properties_entries(agent, fixed);
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries.value().size(), 3u);
    // Each entry is itself an object holding the key at 0 and the value at 1. The key comes back
    // as the string "0", not as a number.
    Object first = *Object::try_from(entries.value()[0]);
    EXPECT_EQ(first.try_get(agent, PropertyKey::integer(0), 0).payload.bits(), Value::small_string("0").bits());
    EXPECT_EQ(first.try_get(agent, PropertyKey::integer(1), 0).payload.inline_integer(), -7);

    // Other keys are stored in a backing object made on the first write.
    PropertyKey own_key = property_key_from_str(agent.heap, "own");
    auto written = fixed.internal_set(agent, own_key, Value::integer(3), fixed.value());
    ASSERT_TRUE(written.has_value() && written.value());
    EXPECT_FALSE(backing_object_of(agent.heap, fixed).is_none());
    auto defined = fixed.internal_define_own_property(agent, property_key_from_str(agent.heap, "more"),
        PropertyDescriptor::data(Value::integer(4), true, false, true));
    ASSERT_TRUE(defined.has_value() && defined.value());
    // "more" is listed although one of its attributes was defined as false, and the backing keys
    // keep the order in which they were made.
    EXPECT_EQ(keys_of(fixed), "0 1 2 own more");
    EXPECT_EQ(
        fixed.try_get_own_property(agent, property_key_from_str(agent.heap, "own")).code, TryOwnProperty::Code::Found);
    EXPECT_EQ(fixed.is_extensible(agent).value(), true);

    // Detached: no index keys, the backing keys stay.
    buffer_data(storage).block.reset();
    EXPECT_EQ(keys_of(fixed), "own more");
    EXPECT_EQ(fixed.try_get_own_property(agent, PropertyKey::integer(0)).code, TryOwnProperty::Code::Absent);
}

TEST_F(TypedArrayElements, long_key_lists_are_checked_against_the_heap_limit)
{
    Object large = typed_array(ValueTag::Uint8Array, buffer(5000), 0, tracking);
    // The attempt that may give up does so for this many keys, while the full method on the next
    // line returns them all.
    EXPECT_EQ(keys_of(large), "(give up)");
    auto keys = large.internal_own_property_keys(agent);
    ASSERT_TRUE(keys.has_value());
    EXPECT_EQ(keys.value().size(), 5000u);
    EXPECT_EQ(keys.value().back().integer_value(), 4999);

    // Set from the current estimate, so the test does not depend on what the realm already uses.
    // The room left, 1000, is less than one unit for each of the 5000 keys. The successful call
    // has to come before this.
    agent.heap_limit = agent.heap_usage_estimate() + 1000;
    auto refused = large.internal_own_property_keys(agent);
    // Running out of room is reported as a thrown error that a script could catch, with the
    // message checked below.
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(testing::thrown_message(agent, refused.error()), "Out of memory: allocation over the heap limit");
}

}
