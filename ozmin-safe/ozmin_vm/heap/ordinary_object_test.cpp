/*
 * Builds one object property by property, covering plain data, restricted data and a getter, then
 * reads each back and checks the attribute encoding in both directions.
 */
#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"

namespace ozmin::vm {

TEST(OrdinaryOwnProperties, read_values_and_attributes_from_shape_and_storage)
{
    Heap heap;
    Value prototype = Value::heap(ValueTag::Object, heap.create_empty_object_record().value());
    auto object = ordinary_object_create_empty(heap, prototype);
    auto other = ordinary_object_create_empty(heap, prototype);
    // Equal shape words show that the second object reused the root shape made for the first.
    EXPECT_EQ(heap.objects[object].shape_word, heap.objects[other].shape_word);
    EXPECT_FALSE(ordinary_get_own_property(heap, object, PropertyKey::integer(0)).has_value());

    PropertyKey a = property_key_from_str(heap, "a"), b = property_key_from_str(heap, "b");
    PropertyKey c = property_key_from_str(heap, "c"), d = property_key_from_str(heap, "d");
    ASSERT_TRUE(ordinary_object_append_property(heap, object, a, Value::integer(1), std::nullopt).has_value());
    // Kind 5 is 4 + 1, neither writable nor configurable; kind 7 below adds 2, not enumerable.
    ASSERT_TRUE(
        ordinary_object_append_property(heap, object, b, Value::integer(2), ElementDescriptor { 5, Value(), Value() })
            .has_value());
    ASSERT_TRUE(
        ordinary_object_append_property(heap, object, c, Value::integer(3), ElementDescriptor { 7, Value(), Value() })
            .has_value());
    Value getter = Value::heap(ValueTag::BuiltinFunction, 4);
    // Kind 12 is a getter alone, so the slot is given the empty value and the setter must read
    // back as undefined.
    ASSERT_TRUE(ordinary_object_append_property(heap, object, d, Value(), ElementDescriptor { 12, getter, Value() })
                    .has_value());

    EXPECT_EQ(
        ordinary_get_own_property(heap, object, a), PropertyDescriptor::data(Value::integer(1), true, true, true));
    EXPECT_EQ(
        ordinary_get_own_property(heap, object, b), PropertyDescriptor::data(Value::integer(2), false, true, false));
    EXPECT_EQ(
        ordinary_get_own_property(heap, object, c), PropertyDescriptor::data(Value::integer(3), false, false, false));
    auto accessor = ordinary_get_own_property(heap, object, d);
    ASSERT_TRUE(accessor.has_value());
    EXPECT_EQ(accessor->get, getter);
    EXPECT_EQ(accessor->set, Value::undefined());
    EXPECT_EQ(accessor->writable, PropertyDescriptor::absent);
    EXPECT_EQ(accessor->enumerable, 1);
    // A miss on an object that has keys, unlike the earlier lookup, which returned at the empty
    // shape.
    EXPECT_FALSE(ordinary_get_own_property(heap, object, property_key_from_str(heap, "e")).has_value());
    EXPECT_EQ(ordinary_object_values(heap, object).cls, CapacityClass::E2);

    // Attribute encoding round-trips.
    for (uint8_t kind : { 0, 5, 7, 8, 13, 17, 22 }) {
        ElementDescriptor descriptor { kind, getter, Value::heap(ValueTag::BuiltinFunction, 5) };
        // Clears the functions a kind does not use, so the way back derives the kind from what is
        // present. 13 is a getter with 1 added and keeps only `first`; 22 is a getter and setter
        // with 2 added and keeps both.
        if (kind < 12) {
            descriptor.first = Value();
        }
        if (kind < 20) {
            descriptor.second = Value();
        }
        // The value passed here matters only for the data kinds; accessor kinds ignore it.
        auto property = element_descriptor_to_property(Value::integer(1), &descriptor);
        EXPECT_EQ(element_descriptor_from_property(property).kind, kind) << int(kind);
    }
}

}
