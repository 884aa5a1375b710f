/*
 * Checks how property keys and element values are stored in capacity classes, both through
 * ElementArrays calls and by looking straight at the stores' buffers, flags and caches. A test
 * that needs storage builds its own ElementArrays, so indexes start at 1 and later expectations
 * count on the pushes made before them. Flat classes are expected to hand out full vectors padded
 * with fillers or holes, boxed ones buffers with a length of their own. Broken preconditions are
 * checked by running the call inside stop_text and comparing the text of the engine stop.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/heap/element_array.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"

namespace ozmin::vm {

using testing::stop_text;

namespace {

PropertyKey key(int n) { return PropertyKey::integer(n); }

Value value(int n) { return Value::integer(n); }

// Builds a map whose descriptors carry only a kind; both value slots stay empty, so tests can tell
// entries apart by kind alone. Entries go in one at a time in the given order, and an offset given
// twice keeps the later kind, since insert replaces.
DescriptorMap map_with(std::initializer_list<std::pair<uint32_t, uint8_t>> entries)
{
    DescriptorMap map;
    for (auto [offset, kind] : entries) {
        map.insert(offset, ElementDescriptor { kind, Value(), Value() });
    }
    return map;
}

}

TEST(CapacityClasses, choose_the_smallest_class_that_fits)
{
    struct Case {
        uint64_t length;
        CapacityClass cls;
    };
    // The lengths sit on both sides of class limits: 2 still fits E1 and 3 needs E2, 16 fits E4
    // and 17 goes straight to E6, 65536 fits E16 and 65537 needs E24.
    Case const cases[] = { { 0, CapacityClass::Empty }, { 1, CapacityClass::E1 }, { 2, CapacityClass::E1 },
        { 3, CapacityClass::E2 }, { 16, CapacityClass::E4 }, { 17, CapacityClass::E6 }, { 65536, CapacityClass::E16 },
        { 65537, CapacityClass::E24 }, { 16777216, CapacityClass::E24 }, { 16777217, CapacityClass::E32 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(class_for_length(c.length), c.cls);
    }
    // The table tops out at the largest 32-bit number, one short of 2^32, while class_vector_size
    // answers in 64 bits with the full 4294967296.
    EXPECT_EQ(class_capacity_table[uint8_t(CapacityClass::E32)], 4294967295u);
    EXPECT_EQ(class_vector_size(CapacityClass::E32), uint64_t(1) << 32);
    EXPECT_EQ(class_name(CapacityClass::E24), "E24");
}

TEST(KeyVectors, push_copy_and_slice_by_class)
{
    ElementArrays arrays;
    PropertyKey two[] = { key(1), key(2) };
    // A push answers with a 1-based index, so the first vector of a class is 1.
    EXPECT_EQ(arrays.property_key_vector_push(CapacityClass::E1, two).value(), 1u);
    // Two keys fill one E1 vector, yet the flat store makes room for four, which leaves space for
    // a second vector without a move.
    EXPECT_EQ(arrays.keys(CapacityClass::E1).flat.capacity(), 4u);
    // An empty source: N fillers in a flat class, no buffer in a boxed one.
    EXPECT_EQ(arrays.property_key_vector_push(CapacityClass::E3, {}).value(), 1u);
    auto fillers = arrays.property_key_vector_get_any({ CapacityClass::E3, 1 });
    EXPECT_EQ(fillers.size(), 8u);
    EXPECT_EQ(fillers[7], PropertyKey::filler());
    EXPECT_EQ(arrays.property_key_vector_push(CapacityClass::E24, {}).value(), 1u);
    EXPECT_EQ(arrays.keys(CapacityClass::E24).buffers[0].size(), 0u);
    PropertyKey five[] = { key(1), key(2), key(3), key(4), key(5) };
    EXPECT_EQ(arrays.property_key_vector_push(CapacityClass::E32, five).value(), 1u);
    // A boxed buffer keeps room and length apart: five keys get room for eight but a length of 5.
    EXPECT_EQ(arrays.keys(CapacityClass::E32).buffers[0].capacity(), 8u);
    EXPECT_EQ(arrays.keys(CapacityClass::E32).buffers[0].size(), 5u);
    // Prefix copies: a boxed copy keeps the stored length, fillers past the prefix.
    auto copy = arrays.property_key_vector_copy_prefix(CapacityClass::E32, 0, 3).value();
    EXPECT_EQ(copy, 1u);
    auto copied = arrays.keys(CapacityClass::E32).buffers[1];
    EXPECT_EQ(copied.size(), 5u);
    EXPECT_EQ(copied[2], key(3));
    EXPECT_EQ(copied[3], PropertyKey::filler());
    // Index 1 with length 0 is a valid empty read, but index 0 stops even when no key is asked
    // for, because the index is checked whatever the length.
    EXPECT_TRUE(arrays.property_key_vector_get({ CapacityClass::E1, 1 }, 0).empty());
    EXPECT_EQ(stop_text([&] {
        arrays.property_key_vector_get({ CapacityClass::E1, 0 }, 0);
    }),
        "Invalid PropertyKeyIndex: No item at index");
    // In a boxed class the limit is the buffer's own length of 5, not the size of the class, so
    // asking for 6 keys stops.
    EXPECT_EQ(stop_text([&] {
        arrays.property_key_vector_get({ CapacityClass::E32, 1 }, 6);
    }),
        "range end index 6 out of range for slice of length 5");
    PropertyKey three[] = { key(1), key(2), key(3) };
    // E1 holds two keys, so a source of three stops rather than being cut short.
    EXPECT_EQ(stop_text([&] { (void)arrays.property_key_vector_push(CapacityClass::E1, three); }),
        "assertion failed: source.len() <= N");
    // Lengthening a boxed buffer is capped at 2^24 in E24.
    ASSERT_TRUE(arrays.property_key_vector_reserve_boxed(CapacityClass::E24, 0, 10).has_value());
    // The buffer was pushed empty earlier in this test; the position is 0-based here as well, and
    // the places gained are fillers.
    EXPECT_EQ(arrays.keys(CapacityClass::E24).buffers[0].size(), 10u);
    EXPECT_EQ(arrays.keys(CapacityClass::E24).buffers[0][9], PropertyKey::filler());
}

TEST(KeyVectors, realloc_picks_the_class_for_the_wanted_length)
{
    ElementArrays arrays;
    PropertyKey keys5[] = { key(0), key(1), key(2), key(3), key(4) };
    uint32_t e3 = arrays.property_key_vector_push(CapacityClass::E3, keys5).value();
    // The arguments are the wanted length, the vector and the number of keys in use. A wanted
    // length of 0 gives the Empty class with index 1, whatever the source holds. The parentheses
    // keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(arrays.property_key_vector_realloc(0, { CapacityClass::E3, e3 }, 5).value(),
        (KeyVector { CapacityClass::Empty, 1 }));
    // Five keys still call for E3, so the class stays, but the result is a new vector, index 2.
    // Only the first three keys are in use, so places 3 and up become fillers although the source
    // has keys there.
    auto same = arrays.property_key_vector_realloc(5, { CapacityClass::E3, e3 }, 3).value();
    EXPECT_EQ(same, (KeyVector { CapacityClass::E3, 2 }));
    auto same_keys = arrays.property_key_vector_get_any(same);
    EXPECT_EQ(same_keys[2], key(2));
    EXPECT_EQ(same_keys[3], PropertyKey::filler());
    EXPECT_EQ(arrays.property_key_vector_get_any({ CapacityClass::E3, e3 })[3], key(3)); // Untouched.
    PropertyKey keys3[] = { key(7), key(8), key(9) };
    uint32_t e8 = arrays.property_key_vector_push(CapacityClass::E8, keys3).value();
    // The class follows the wanted length alone: four keys fit E2, so a vector from the much
    // larger E8 moves down, taking its three used keys along.
    auto down = arrays.property_key_vector_realloc(4, { CapacityClass::E8, e8 }, 3).value();
    EXPECT_EQ(down.cls, CapacityClass::E2);
    EXPECT_EQ(arrays.property_key_vector_get(down, 3)[2], key(9));
    // Twenty is past the 16 of E4, and the next class chosen is E6.
    auto up = arrays.property_key_vector_realloc(20, { CapacityClass::E3, e3 }, 5).value();
    EXPECT_EQ(up.cls, CapacityClass::E6);
    EXPECT_EQ(arrays.property_key_vector_get(up, 5)[4], key(4));
}

TEST(ElementVectors, push_fills_holes_and_attaches_descriptors)
{
    ElementArrays arrays;
    Value three[] = { value(1), value(2), value(3) };
    uint32_t index = arrays.elements_vector_push(CapacityClass::E2, three, std::nullopt).value();
    auto places = arrays.elements_vector_get({ 4, index, CapacityClass::E2, true });
    // E2 has four places and the source three values, so place 3 must read as a hole.
    EXPECT_TRUE(places[3].is_empty());
    // A tag-0 entry with other bytes set is stored as eight zero bytes.
    Value dirty[] = { Value::from_bits(0x1234567800) };
    uint32_t cleaned = arrays.elements_vector_push(CapacityClass::E1, dirty, std::nullopt).value();
    EXPECT_EQ(arrays.elements_vector_get({ 1, cleaned, CapacityClass::E1, true })[0].bits(), 0u);
    // A vector may have descriptors without having values: offset 0 is a hole here and still gets
    // its entry in the side table.
    uint32_t with = arrays.elements_vector_push(CapacityClass::E3, {}, map_with({ { 0, 5 } })).value();
    auto& store = arrays.elements(CapacityClass::E3);
    EXPECT_TRUE(store.has_descriptors(with));
    EXPECT_EQ(store.side_table.size(), 1u);
    // A second vector in the same class checks that the descriptor flag belongs to one vector; its
    // neighbour's map must not show through.
    uint32_t plain = arrays.elements_vector_push(CapacityClass::E3, three, std::nullopt).value();
    EXPECT_FALSE(store.has_descriptors(plain));
    EXPECT_EQ(arrays.elements_vector_get_with_descriptors({ 3, plain, CapacityClass::E3, true }).descriptors, nullptr);
    EXPECT_EQ(stop_text([&] { (void)arrays.allocate(CapacityClass::Empty, three, std::nullopt); }),
        "assertion failed: source.is_empty() && descriptors.is_none()");
    // With neither values nor descriptors the Empty class answers index 1 without storing
    // anything.
    EXPECT_EQ(arrays.allocate(CapacityClass::Empty, {}, std::nullopt).value(), 1u);
}

TEST(ElementVectors, descriptor_maps_turn_hashed_at_the_ninth_offset)
{
    DescriptorMap map;
    for (uint32_t offset = 0; offset < 8; ++offset) {
        map.insert(offset, { uint8_t(offset % 8), Value(), Value() });
    }
    EXPECT_FALSE(map.is_hashed());
    // Offset 3 is already present, so this replaces its kind and the map stays at eight entries.
    // Only a ninth distinct offset turns it hashed.
    map.insert(3, { 7, Value(), Value() });
    EXPECT_FALSE(map.is_hashed());
    EXPECT_EQ(map.find(3)->kind, 7);
    map.insert(8, { 1, Value(), Value() });
    EXPECT_TRUE(map.is_hashed());
    EXPECT_EQ(map.size(), 9u);
    // The replaced kind, 7 and not the first 3, has to survive the change of form.
    EXPECT_EQ(map.find(3)->kind, 7);

    DescriptorMap list = map_with({ { 1, 1 }, { 2, 2 }, { 3, 3 } });
    // Removing from the middle of the list form keeps the order of the remaining entries.
    list.remove(2);
    auto entries = list.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, 1u);
    EXPECT_EQ(entries[1].first, 3u);
    DescriptorMap above = map_with({ { 1, 1 }, { 5, 2 }, { 7, 3 } });
    // Offsets 5 and 7 are moved out to the returned map and offset 1 stays behind, so the two
    // sizes add up to the original three.
    auto taken = above.extract_above(4);
    EXPECT_EQ(taken.size(), 2u);
    EXPECT_EQ(above.size(), 1u);
    EXPECT_TRUE(above.extract_above(9).empty());

    Value g = Value::heap(ValueTag::BuiltinFunction, 1), s1 = Value::heap(ValueTag::BuiltinFunction, 2);
    Value s2 = Value::heap(ValueTag::BuiltinFunction, 3),
          revoker = Value::heap(ValueTag::BuiltinProxyRevokerFunction, 0);
    // Two descriptors of kind 20 that differ only in their second value are unequal, while two of
    // kind 3 with different first values are equal: for kind 3 the values do not count.
    EXPECT_FALSE(element_descriptor_equals({ 20, g, s1 }, { 20, g, s2 }));
    EXPECT_TRUE(element_descriptor_equals({ 12, revoker, Value() }, { 12, revoker, Value() }));
    EXPECT_TRUE(element_descriptor_equals({ 3, g, Value() }, { 3, s1, Value() }));
}

TEST(ElementVectors, shared_kept_map_is_copied_on_write)
{
    ElementArrays arrays;
    Value two[] = { value(1), value(2) };
    uint32_t index = arrays.elements_vector_push(CapacityClass::E1, two, std::nullopt).value();
    auto& store = arrays.elements(CapacityClass::E1);
    store.shared_kept = map_with({ { 0, 7 } });
    // The flag bits are set by hand to reach states one at a time. In each pair, word 0 says that
    // the vector has descriptors and word 1 that they are the kept map.
    auto [word, bit] = store.descriptor_flag_word(index);
    (*word)[1] |= bit; // Shares the kept map but has no descriptors: reads as none.
    ElementsVector vector { 2, index, CapacityClass::E1, true };
    EXPECT_EQ(arrays.elements_vector_get_with_descriptors(vector).descriptors, nullptr);
    (*word)[0] |= bit;
    // Compares addresses, not contents: a read hands out the kept map itself.
    EXPECT_EQ(arrays.elements_vector_get_with_descriptors(vector).descriptors, &*store.shared_kept);
    EXPECT_TRUE(store.shares_kept(index)); // Reading does not un-share.
    // Any number but 0 would do; it makes the reset by elements_storage_locate visible.
    store.writable_cache_index = 5;
    // Asking for write access gives the vector its own copy of the kept map. The sharing flag is
    // cleared, the descriptor flag stays.
    auto write = arrays.elements_storage_locate(vector);
    EXPECT_EQ(store.writable_cache_index, 0u);
    EXPECT_FALSE(store.shares_kept(index));
    EXPECT_TRUE(store.has_descriptors(index));
    ASSERT_NE(write.descriptors, nullptr);
    EXPECT_NE(write.descriptors, &*store.shared_kept);
    write.descriptors->insert(1, { 5, Value(), Value() });
    // The entry added through the write access went to the private copy; the kept map still has
    // only the one it started with.
    EXPECT_EQ(store.shared_kept->size(), 1u);
    // A shared-kept flag without a kept map is a broken store.
    store.shared_kept.reset();
    // The flag word is asked for again because a pointer from an earlier call may be stale once
    // the words have grown. The descriptor flag is still set from before, so the locate call below
    // does reach the unsharing step.
    auto [word2, bit2] = store.descriptor_flag_word(index);
    (*word2)[1] |= bit2;
    EXPECT_EQ(
        stop_text([&] { arrays.elements_storage_locate(vector); }), "a storage shares the descriptors that are kept");
}

TEST(ElementVectors, in_place_writes_respect_descriptors_and_the_cache)
{
    ElementArrays arrays;
    Value values[] = { value(1), Value(), value(3), value(4) };
    // Each offset stands for one outcome: 0 and 3 are plain values, 1 is a hole, and 2 has a
    // descriptor of kind 4, the lowest kind that refuses a write.
    uint32_t index = arrays.elements_vector_push(CapacityClass::E2, values, map_with({ { 2, 4 } })).value();
    ElementsVector vector { 4, index, CapacityClass::E2, true };
    auto& store = arrays.elements(CapacityClass::E2);
    EXPECT_TRUE(arrays.elements_vector_try_write_in_place(vector, 3, value(40)));
    // Because the vector has descriptors, the accepted write is remembered as a pair of index and
    // offset.
    EXPECT_EQ(store.writable_cache_index, index);
    EXPECT_EQ(store.writable_cache_offset, 3u);
    EXPECT_FALSE(arrays.elements_vector_try_write_in_place(vector, 4, value(9))); // Past the length.
    EXPECT_FALSE(arrays.elements_vector_try_write_in_place(vector, 1, value(9))); // A hole stays.
    EXPECT_TRUE(arrays.elements_vector_get(vector)[1].is_empty());
    EXPECT_FALSE(arrays.elements_vector_try_write_in_place(vector, 2, value(9))); // Not writable.
    EXPECT_EQ(arrays.elements_vector_get(vector)[2], value(3));
    EXPECT_EQ(store.writable_cache_offset, 3u); // A refusal leaves the cache.
    EXPECT_EQ(arrays.elements_vector_get(vector)[3], value(40));
}

TEST(ElementVectors, grow_or_move_relocates_with_descriptors)
{
    ElementArrays arrays;
    ElementsVector empty;
    // A default vector is of the Empty class; a wanted length of 0 fits it and changes nothing,
    // while 3 moves it to E2.
    ASSERT_TRUE(arrays.elements_vector_grow_or_move(empty, 0).has_value());
    EXPECT_EQ(empty.cls, CapacityClass::Empty);
    ASSERT_TRUE(arrays.elements_vector_grow_or_move(empty, 3).has_value());
    EXPECT_EQ(empty.cls, CapacityClass::E2);

    Value two[] = { value(1), value(2) };
    ElementsVector vector { 2, arrays.elements_vector_push(CapacityClass::E1, two, map_with({ { 1, 7 } })).value(),
        CapacityClass::E1, true };
    ASSERT_TRUE(arrays.elements_vector_grow_or_move(vector, 3).has_value());
    EXPECT_EQ(vector.cls, CapacityClass::E2);
    // E2 already holds the vector grown above, so this one becomes the second, and the newest
    // index equals the store's count.
    EXPECT_EQ(vector.index, uint32_t(arrays.elements(CapacityClass::E2).vector_count()));
    auto read = arrays.elements_vector_get_with_descriptors(vector);
    EXPECT_EQ(read.entries[1], value(2));
    ASSERT_NE(read.descriptors, nullptr);
    // The descriptor moved along under the same offset, since growing does not shift positions.
    EXPECT_EQ(read.descriptors->find(1)->kind, 7);

    std::vector<Value> many(65537, value(5));
    ElementsVector big { 65537, arrays.elements_vector_push(CapacityClass::E24, many, std::nullopt).value(),
        CapacityClass::E24, true };
    // E24 already covers 70000, so the class stays and only the buffer gets longer.
    ASSERT_TRUE(arrays.elements_vector_grow_or_move(big, 70000).has_value());
    EXPECT_EQ(big.cls, CapacityClass::E24);
    EXPECT_EQ(arrays.elements(CapacityClass::E24).buffers[big.index - 1].size(), 70000u);
    // The length asked for is five past the class size and is cut back to 2^24.
    ASSERT_TRUE(
        arrays.elements_vector_reserve_boxed(CapacityClass::E24, big.index, (uint64_t(1) << 24) + 5).has_value());
    EXPECT_EQ(arrays.elements(CapacityClass::E24).buffers[big.index - 1].size(), uint64_t(1) << 24);

    // The clone is asked for with length 1 but copies the whole class vector, so place 1 still
    // reads as value(2) when looked at with length 2.
    ElementsVector clone = arrays.elements_vector_clone({ 1, vector.index, CapacityClass::E2, true });
    EXPECT_EQ(clone.index, vector.index + 1);
    EXPECT_EQ(arrays.elements_vector_get({ 2, clone.index, CapacityClass::E2, true })[1], value(2));
    // A vector of an empty class has nothing to copy, so cloning EmptyIntrinsic gives index 1
    // again.
    EXPECT_EQ(arrays.elements_vector_clone({ 0, 1, CapacityClass::EmptyIntrinsic, true }).index, 1u);
}

// A boxed buffer lengthened within its room stays where it is; past its room it moves to
// larger storage with every place it held, and either way the new places are holes.
TEST(ElementVectors, boxed_buffers_lengthened_keep_their_places_and_add_holes)
{
    struct Case {
        uint64_t length;
        uint64_t wanted;
        bool moves;
    };
    // Room is at least four and otherwise doubles or jumps to the wanted length. One value has
    // room for 4, so 4 stays put and going from 4 to 5 moves. 65537 values have room for 131072,
    // so 131072 still fits and 131073 does not.
    Case const cases[] = {
        { 0, 3, true },
        { 1, 4, false },
        { 4, 5, true },
        { 5, 8, false },
        { 5, 100, true },
        { 65537, 131072, false },
        { 65537, 131073, true },
        { 65537, 300000, true },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.length << " to " << c.wanted);
        ElementArrays arrays;
        std::vector<Value> source;
        for (uint64_t k = 0; k < c.length; ++k) {
            // Starting at -7 sends negative numbers through the move as well.
            source.push_back(value(int(k) - 7));
        }
        uint32_t index = arrays.elements_vector_push(CapacityClass::E24, source, std::nullopt).value();
        // Taken after the push, so that only the lengthening can account for a change.
        uint64_t const epoch = arrays.place_epoch();
        ASSERT_TRUE(arrays.elements_vector_reserve_boxed(CapacityClass::E24, index, c.wanted).has_value());
        EXPECT_EQ(arrays.place_epoch() != epoch, c.moves);
        std::vector<Value> const& buffer = arrays.elements(CapacityClass::E24).buffers[index - 1];
        ASSERT_EQ(buffer.size(), c.wanted);
        EXPECT_GE(buffer.capacity(), c.wanted);
        // Mismatches are counted and checked once, because an expectation for each of up to 300000
        // places would flood the output on failure.
        uint64_t wrong = 0;
        for (uint64_t k = 0; k < c.wanted; ++k) {
            wrong += k < c.length ? buffer[k] != value(int(k) - 7) : !buffer[k].is_empty();
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// A flat class store holds its vectors back to back and moves as a whole when it grows: after
// nine vectors of each class (the store moving four times), every vector reads back its own
// values and holes, and the place epoch says that places moved.
TEST(ElementVectors, flat_stores_moved_by_growth_keep_every_vector)
{
    for (CapacityClass cls : { CapacityClass::E1, CapacityClass::E6, CapacityClass::E10, CapacityClass::E12 }) {
        SCOPED_TRACE(std::string(class_name(cls)));
        ElementArrays arrays;
        uint64_t const n = class_vector_size(cls);
        uint64_t const epoch = arrays.place_epoch();
        std::vector<uint32_t> indexes;
        for (int v = 0; v < 9; ++v) {
            // Vector v holds v + 1 values (at most the class size), the rest holes.
            std::vector<Value> source;
            // E1 has two places, so from v = 1 on its vectors are full, while the larger classes
            // keep some holes to check.
            for (uint64_t k = 0; k < std::min<uint64_t>(v + 1, n); ++k) {
                // The number names its vector and place, for example 3002 for place 2 of vector 3,
                // so a vector read from the wrong position shows up as a mismatch.
                source.push_back(value(v * 1000 + int(k)));
            }
            // Indexes are kept rather than spans: an index stays valid when the store moves, a
            // span does not.
            indexes.push_back(arrays.elements_vector_push(cls, source, std::nullopt).value());
        }
        EXPECT_NE(arrays.place_epoch(), epoch);
        uint64_t wrong = 0;
        for (int v = 0; v < 9; ++v) {
            auto places = arrays.elements_vector_get({ uint32_t(n), indexes[v], cls, true });
            for (uint64_t k = 0; k < n; ++k) {
                wrong
                    += k < std::min<uint64_t>(v + 1, n) ? places[k] != value(v * 1000 + int(k)) : !places[k].is_empty();
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(PropertyRemoval, shortens_key_vectors)
{
    ElementArrays arrays;
    PropertyKey one[] = { key(1) };
    uint32_t lone = arrays.property_key_vector_push(CapacityClass::E1, one).value();
    // The arguments after the vector are the number of keys in use and the position to drop. One
    // key less one leaves none, which gives the Empty class.
    EXPECT_EQ(arrays.property_key_vector_copy_without({ CapacityClass::E1, lone }, 1, 0).value(),
        (KeyVector { CapacityClass::Empty, 1 }));
    PropertyKey three[] = { key(0), key(1), key(2) };
    uint32_t e2 = arrays.property_key_vector_push(CapacityClass::E2, three).value();
    // Two keys remain after the removal and fit E1, so the copy goes to the smaller class.
    auto smaller = arrays.property_key_vector_copy_without({ CapacityClass::E2, e2 }, 3, 1).value();
    EXPECT_EQ(smaller.cls, CapacityClass::E1);
    auto kept = arrays.property_key_vector_get(smaller, 2);
    EXPECT_EQ(kept[0], key(0));
    EXPECT_EQ(kept[1], key(2));
    // A 6-key shape reading a 7-key E3 vector loses position 2.
    PropertyKey seven[] = { key(0), key(1), key(2), key(3), key(4), key(5), key(6) };
    uint32_t e3 = arrays.property_key_vector_push(CapacityClass::E3, seven).value();
    // Five keys still need E3. Positions 3 to 5 shift down by one, position 5 becomes a filler,
    // and key(6), which lies past the six keys in use, stays where it was.
    auto same = arrays.property_key_vector_copy_without({ CapacityClass::E3, e3 }, 6, 2).value();
    EXPECT_EQ(same.cls, CapacityClass::E3);
    auto all = arrays.property_key_vector_get_any(same);
    std::vector<PropertyKey> expected
        = { key(0), key(1), key(3), key(4), key(5), PropertyKey::filler(), key(6), PropertyKey::filler() };
    EXPECT_EQ(std::vector<PropertyKey>(all.begin(), all.end()), expected);
    EXPECT_EQ(arrays.property_key_vector_get_any({ CapacityClass::E3, e3 })[2], key(2)); // Old vector kept.
}

TEST(PropertyRemoval, shortens_element_vectors_and_their_descriptors)
{
    ElementArrays arrays;
    Value two[] = { value(1), value(2) };
    uint32_t index = arrays.elements_vector_push(CapacityClass::E1, two, std::nullopt).value();
    // Only the removed place shrinks the data; the target may be larger than the source. [1, 2]
    // without place 0 leaves 2 in front and 63 holes behind it.
    uint32_t larger = arrays.elements_vector_realloc_without(CapacityClass::E1, index, CapacityClass::E6, 2, 0).value();
    auto places = arrays.elements_vector_get({ 64, larger, CapacityClass::E6, true });
    EXPECT_EQ(places[0], value(2));
    EXPECT_TRUE(places[1].is_empty());
    EXPECT_TRUE(places[63].is_empty());

    Value six[] = { value(0), value(1), value(2), value(3), value(4), value(5) };
    uint32_t with
        = arrays.elements_vector_push(CapacityClass::E3, six, map_with({ { 0, 1 }, { 2, 2 }, { 5, 3 } })).value();
    // Removing place 2 drops its descriptor, leaves offset 0 alone and shifts offset 5 down to 4.
    uint32_t shorter = arrays.elements_vector_realloc_without(CapacityClass::E3, with, CapacityClass::E4, 6, 2).value();
    auto read = arrays.elements_vector_get_with_descriptors({ 5, shorter, CapacityClass::E4, true });
    ASSERT_NE(read.descriptors, nullptr);
    EXPECT_EQ(read.descriptors->size(), 2u);
    EXPECT_EQ(read.descriptors->find(0)->kind, 1);
    EXPECT_EQ(read.descriptors->find(4)->kind, 3);
    EXPECT_EQ(read.entries[2], value(3));
    // An Empty target is answered with index 1 before the source is read.
    EXPECT_EQ(arrays.elements_vector_realloc_without(CapacityClass::E3, with, CapacityClass::Empty, 6, 2).value(), 1u);
    EXPECT_EQ(stop_text([&] {
        (void)arrays.elements_vector_realloc_without(CapacityClass::E3, with, CapacityClass::E3, 6, 2);
    }),
        "Should not request realloc with same capacity");
}

}
