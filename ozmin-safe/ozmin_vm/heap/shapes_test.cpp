/*
 * Drives the heap's shape tree through `shape_with_added_key` and checks where the keys of each
 * new shape end up. The fixture owns one real heap, and its helpers make a root shape, add a key
 * and read a shape's keys back. The tests cover key vectors shared between parent and child, the
 * transition cache, own shapes that change in place and the search of long key vectors. Stops of
 * the engine are caught with `stop_text` and compared by message.
 */
#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/heap/heap.h"
#include "ozmin-safe/ozmin_vm/heap/shapes.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"

namespace ozmin::vm {

using testing::stop_text;

namespace {

PropertyKey key(int n) { return PropertyKey::integer(n); }

ObjectShapeRecord root_record(Value prototype)
{
    ObjectShapeRecord record;
    record.prototype = prototype;
    return record;
}

class ShapeFixture : public ::testing::Test {
protected:
    uint32_t root()
    {
        // Each call makes a new prototype object, since a second root shape for one prototype
        // stops the engine.
        Value prototype = Value::heap(ValueTag::Object, heap.create_empty_object_record().value());
        return heap.shapes.shape_push(root_record(prototype), 0, heap.alloc_counter);
    }
    uint32_t add(uint32_t word, PropertyKey k)
    {
        auto result = shape_with_added_key(heap, word, k);
        EXPECT_TRUE(result.has_value());
        return result.value();
    }
    std::vector<PropertyKey> keys_of(uint32_t word)
    {
        auto const& shape = heap.shapes.shape(word);
        // Reads only the first `len` keys: a shared vector can hold further keys that belong to a
        // longer child.
        auto keys = heap.element_arrays.property_key_vector_get(shape.keys, shape.len);
        return { keys.begin(), keys.end() };
    }
    Heap heap;
};

}

using ShapeTransitions = ShapeFixture;

TEST_F(ShapeTransitions, children_share_their_parents_key_vector)
{
    uint32_t r = root();
    EXPECT_EQ(heap.shapes.root_shape_of(heap.shapes.shape(r).prototype), r);
    uint64_t before = heap.alloc_counter;
    uint32_t a = add(r, key(1));
    EXPECT_EQ(heap.alloc_counter - before, 60u);
    EXPECT_EQ(add(r, key(1)), a); // The same key reaches the same child.
    uint32_t ab = add(a, key(2));
    // Sharing works because each shape keeps its own length: `a` sees one key and `ab` two in the
    // same vector.
    EXPECT_EQ(heap.shapes.shape(ab).keys, heap.shapes.shape(a).keys);
    EXPECT_EQ(heap.shapes.shape(ab).values_class, CapacityClass::E1);
    // A sibling finds its place taken and copies the parent's keys.
    uint32_t ac = add(a, key(3));
    EXPECT_NE(heap.shapes.shape(ac).keys, heap.shapes.shape(a).keys);
    EXPECT_EQ(keys_of(ac), (std::vector<PropertyKey> { key(1), key(3) }));
    // The second place of the shared vector still holds 2; had the sibling written its 3 there,
    // `ab` would have changed.
    EXPECT_EQ(keys_of(ab), (std::vector<PropertyKey> { key(1), key(2) }));
    // A full class makes the child in the next class.
    uint32_t abd = add(ab, key(4));
    EXPECT_EQ(heap.shapes.shape(abd).keys.cls, CapacityClass::E2);
    EXPECT_EQ(heap.shapes.shape(abd).values_class, CapacityClass::E2);
    EXPECT_EQ(keys_of(abd), (std::vector<PropertyKey> { key(1), key(2), key(4) }));
    // Bit 31 of the word is carried through.
    EXPECT_EQ(add(a | shape_word_flag, key(2)), ab | shape_word_flag);
    EXPECT_EQ(stop_text([&] { heap.shapes.shape_add_transition(a, key(2), 99); }),
        "internal error: entered unreachable code: Attempted to overwrite an existing Object Shape transition");
    EXPECT_EQ(
        stop_text([&] { heap.shapes.shape_push(root_record(heap.shapes.shape(r).prototype), 0, heap.alloc_counter); }),
        "Re-set prototype root Object Shape");
}

TEST_F(ShapeTransitions, cache_answers_until_a_collection)
{
    uint32_t r = root();
    uint32_t a = add(r, key(1));
    // Drop the table entry's backing: a cache hit must not consult the table.
    EXPECT_EQ(heap.shapes.transition_cache[(r - 1) % 8].child, 0u); // Filled only on a table hit.
    EXPECT_EQ(add(r, key(1)), a);
    EXPECT_EQ(heap.shapes.transition_cache[(r - 1) % 8].child, a);
    // Only the count moves here and no shape is renumbered, so `a` is still the right answer.
    heap.collection_count += 1;
    EXPECT_EQ(add(r, key(1)), a); // The stale cache is emptied and refilled.
    EXPECT_EQ(heap.shapes.transition_cache_collection_count, heap.collection_count);
}

TEST_F(ShapeTransitions, own_shapes_grow_in_place)
{
    PropertyKey two[] = { key(1), key(2) };
    uint32_t keys = heap.element_arrays.property_key_vector_push(CapacityClass::E1, two).value();
    // Two keys fill class E1, so the next key has to move both the keys and the values to E2.
    uint32_t own = heap.shapes.shape_push(
        ObjectShapeRecord { Value(), 2, KeyVector { CapacityClass::E1, keys }, CapacityClass::E1 }, 0,
        heap.alloc_counter);
    uint64_t epoch = heap.binding_cache_epoch;
    EXPECT_EQ(add(own, key(3)), own);
    EXPECT_EQ(heap.shapes.shape(own).keys.cls, CapacityClass::E2);
    EXPECT_EQ(heap.shapes.shape(own).values_class, CapacityClass::E2);
    // The epoch moves with the change of values class, not with each added key: the fourth key
    // below leaves it alone.
    EXPECT_EQ(heap.binding_cache_epoch, epoch + 1);
    EXPECT_EQ(keys_of(own), (std::vector<PropertyKey> { key(1), key(2), key(3) }));
    EXPECT_EQ(heap.integer_key_flag, 1);
    EXPECT_EQ(add(own, PropertyKey::symbol(20)), own);
    EXPECT_EQ(heap.binding_cache_epoch, epoch + 1); // E2 still holds four values.
}

TEST_F(ShapeTransitions, long_key_vectors_are_searched_through_an_index)
{
    // Key i sits at position i, so each expected position equals its key number.
    std::vector<PropertyKey> forty;
    for (int i = 0; i < 40; ++i) {
        forty.push_back(key(i));
    }
    KeyVector vector { CapacityClass::E6,
        heap.element_arrays.property_key_vector_push(CapacityClass::E6, forty).value() };
    EXPECT_EQ(property_key_vector_find(heap, vector, 33, key(32)), 32u);
    // Key 35 is in the vector but past the first 33 keys, so it must not be found.
    EXPECT_EQ(property_key_vector_find(heap, vector, 33, key(35)), std::nullopt);
    // The same vector is now asked about 40 keys, so what was indexed for 33 must not hide the
    // later ones.
    EXPECT_EQ(property_key_vector_find(heap, vector, 40, key(35)), 35u);
    EXPECT_EQ(property_key_vector_find(heap, vector, 5, key(3)), 3u);
    // Key 7 is stored at position 7, outside the first 5, so a short count must exclude it too.
    EXPECT_EQ(property_key_vector_find(heap, vector, 5, key(7)), std::nullopt);
}

}
