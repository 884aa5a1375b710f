/*
 * Exercises property writes and reads through the quick paths try_set, try_get and
 * try_get_own_property on arrays and on a regexp record. Each test builds a value in a fresh
 * agent, writes through a helper that turns the answer into short text, then compares that answer
 * and the resulting elements with what is expected. Changes of attributes, prototype and
 * extensibility go through the internal_ methods between writes, so later checks depend on the
 * state that earlier lines left behind.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/heap/well_known_keys.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

namespace {

// Holds one agent and realm per test, plus helpers that turn engine answers into strings, so a
// failed expectation prints readable text.
class ElementWrites : public ::testing::Test {
protected:
    PropertyKey key(std::string_view text) { return property_key_from_str(agent.heap, text); }
    Object object(Value value) { return *Object::try_from(value); }
    // The target is also passed as the receiver, so these are plain writes and not writes
    // inherited through another object. An answer that names a setter falls into "(other)" and
    // loses its payload; tests that need the setter call try_set themselves.
    std::string set(Value target, PropertyKey k, Value value)
    {
        TrySetResult quick = object(target).try_set(agent, k, value, target, 0);
        switch (quick.code) {
        case TrySetResult::Code::Done:
            return "true";
        case TrySetResult::Code::Refused:
            return "false";
        case TrySetResult::Code::Break:
            // Break carries two meanings: an empty payload says the quick path gave up, and any
            // other payload is the thrown value, whose message becomes the answer.
            return quick.payload.is_empty() ? "(give up)" : testing::thrown_message(agent, Thrown { quick.payload });
        default:
            return "(other)";
        }
    }
    // Lists the own elements, with "_" for an index that has no own property, so an array of 1, a
    // hole and 3 reads "1,_,3". Found elements must hold inline integers, because inline_integer
    // is taken without a check.
    std::string elements(Value array)
    {
        std::string text;
        // The length comes from the array's heap record and not from a read of the "length"
        // property, so the loop covers exactly the stored elements.
        uint64_t length = agent.heap.arrays.elements(ArrayIndex::from_u32(array.index())).len;
        for (uint64_t i = 0; i < length; ++i) {
            auto own = object(array).try_get_own_property(agent, PropertyKey::integer(int64_t(i)));
            // The first element always adds text, even if it is a hole, so an empty text means
            // that no comma is due yet.
            text += text.empty() ? "" : ",";
            text += own.code == TryOwnProperty::Code::Found ? std::to_string(own.descriptor.value.inline_integer())
                                                            : "_";
        }
        return text;
    }
    Value array(std::vector<Value> values) { return array_create_or_oom(agent, values); }

    Agent agent;
    // Declared after the agent because it is built from it; members are constructed in order of
    // declaration and destroyed in reverse.
    testing::TestRealm realm { agent };
};

TEST_F(ElementWrites, array_elements_are_written_in_place_into_holes_and_past_the_length)
{
    Value a = array({ Value::integer(1), Value::integer(2) });
    struct Case {
        char const* name;
        PropertyKey key;
        Value value;
        char const* answer;
        char const* after;
    };
    // The cases share one array and run in order, so each expected text includes the earlier
    // writes. Writing index 5 at length 3 leaves holes at 3 and 4; the next case fills 3, and 4
    // stays a hole to the end.
    Case const cases[] = {
        { "an element", PropertyKey::integer(0), Value::integer(5), "true", "5,2" },
        { "the next index", PropertyKey::integer(2), Value::integer(6), "true", "5,2,6" },
        { "past the end", PropertyKey::integer(5), Value::integer(7), "true", "5,2,6,_,_,7" },
        { "into a hole", PropertyKey::integer(3), Value::integer(8), "true", "5,2,6,8,_,7" },
        { "a named key", key("x"), Value::integer(9), "true", "5,2,6,8,_,7" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(set(a, c.key, c.value), c.answer);
        EXPECT_EQ(elements(a), c.after);
    }
    // The highest index written is 5, so the length is 6; the named key "x" did not count towards
    // it.
    EXPECT_EQ(object(a).try_get(agent, well_known_keys::length, 0).payload, Value::integer(6));
    EXPECT_EQ(object(a).try_get(agent, key("x"), 0).payload, Value::integer(9));
    // A non-extensible array keeps its elements writable but takes no new ones.
    ASSERT_TRUE(object(a).internal_prevent_extensions(agent).value());
    EXPECT_EQ(set(a, PropertyKey::integer(0), Value::integer(1)), "true");
    // Index 4 lies below the length but is a hole, so writing it would add a property and is
    // refused just like index 6 past the end.
    EXPECT_EQ(set(a, PropertyKey::integer(4), Value::integer(1)), "false");
    EXPECT_EQ(set(a, PropertyKey::integer(6), Value::integer(1)), "false");
    EXPECT_EQ(elements(a), "1,2,6,8,_,7");
}

// Elements with attributes of their own: a read-only element refuses the write and leaves its
// neighbours writable, an accessor element calls its setter, a frozen array refuses every write.
TEST_F(ElementWrites, array_elements_with_descriptors_keep_their_attributes)
{
    Value a = array({ Value::integer(1), Value::integer(2), Value::integer(3) });
    EXPECT_EQ(set(a, PropertyKey::integer(0), Value::integer(4)), "true");
    // The three flags are writable, enumerable and configurable. Only writable is turned off, and
    // the value 4 is the one already stored.
    ASSERT_TRUE(object(a)
                    .internal_define_own_property(
                        agent, PropertyKey::integer(0), PropertyDescriptor::data(Value::integer(4), false, true, true))
                    .value());
    EXPECT_EQ(set(a, PropertyKey::integer(0), Value::integer(5)), "false");
    EXPECT_EQ(set(a, PropertyKey::integer(1), Value::integer(6)), "true");
    EXPECT_EQ(elements(a), "4,6,3");
    PropertyDescriptor accessor;
    // The function's result does not matter, since the test looks at its identity and does not
    // call it.
    accessor.set = realm.function([](Agent&, Value, ArgumentsList) -> JsResult<Value> { return Value::integer(0); });
    ASSERT_TRUE(object(a).internal_define_own_property(agent, PropertyKey::integer(2), accessor).value());
    // The quick path does not run the setter. It answers Set and hands back the function as
    // payload, leaving the call to the caller.
    TrySetResult setter = object(a).try_set(agent, PropertyKey::integer(2), Value::integer(7), a, 0);
    EXPECT_EQ(setter.code, TrySetResult::Code::Set);
    EXPECT_EQ(setter.payload, accessor.set);
    // Read, the accessor element without getter is undefined; the read-only one keeps its value.
    TryGetResult read = object(a).try_get(agent, PropertyKey::integer(2), 0);
    EXPECT_EQ(read.code, TryGetResult::Code::Value);
    EXPECT_TRUE(read.payload.is_undefined());
    EXPECT_EQ(object(a).try_get(agent, PropertyKey::integer(0), 0).payload, Value::integer(4));
    // Element 1 turns from data into an accessor. The same function serves as getter, because the
    // check below only compares which function comes back with Get.
    PropertyDescriptor getter;
    getter.get = accessor.set;
    ASSERT_TRUE(object(a).internal_define_own_property(agent, PropertyKey::integer(1), getter).value());
    read = object(a).try_get(agent, PropertyKey::integer(1), 0);
    EXPECT_EQ(read.code, TryGetResult::Code::Get);
    EXPECT_EQ(read.payload, accessor.set);

    Value frozen = array({ Value::integer(1), Value::integer(2) });
    // This write comes before the attributes change, so the final "1,3" shows both that it took
    // effect and that the later writes of 9 did not.
    EXPECT_EQ(set(frozen, PropertyKey::integer(1), Value::integer(3)), "true");
    for (int64_t i = 0; i < 2; ++i) {
        // The descriptor has no value, so the definition changes attributes and leaves the stored
        // element as it is.
        PropertyDescriptor fixed;
        fixed.writable = 0;
        fixed.configurable = 0;
        ASSERT_TRUE(object(frozen).internal_define_own_property(agent, PropertyKey::integer(i), fixed).value());
    }
    ASSERT_TRUE(object(frozen).internal_prevent_extensions(agent).value());
    EXPECT_EQ(set(frozen, PropertyKey::integer(0), Value::integer(9)), "false");
    EXPECT_EQ(set(frozen, PropertyKey::integer(1), Value::integer(9)), "false");
    EXPECT_EQ(elements(frozen), "1,3");
}

TEST_F(ElementWrites, array_holes_read_through_the_prototype_and_writes_shadow_it)
{
    Value a = array({ Value::integer(1) });
    // Writing index 2 of a one-element array leaves a hole at index 1, which the prototype then
    // answers for.
    ASSERT_EQ(set(a, PropertyKey::integer(2), Value::integer(3)), "true");
    Value prototype = realm.new_object();
    realm.define(prototype, PropertyKey::integer(1), Value::integer(42));
    ASSERT_TRUE(object(a).internal_set_prototype_of(agent, prototype).value());
    EXPECT_EQ(object(a).try_get(agent, PropertyKey::integer(1), 0).payload, Value::integer(42));
    // The write creates an own element on the array, so the next read finds 4 before the lookup
    // can reach 42 on the prototype.
    EXPECT_EQ(set(a, PropertyKey::integer(1), Value::integer(4)), "true");
    EXPECT_EQ(object(a).try_get(agent, PropertyKey::integer(1), 0).payload, Value::integer(4));
    EXPECT_EQ(elements(a), "1,4,3");
}

TEST_F(ElementWrites, regexp_last_index_lives_in_the_record_until_it_cannot)
{
    Heap& heap = agent.heap;
    // The record is pushed straight into the heap with default fields, so no pattern is needed to
    // test "lastIndex".
    Value regexp = Value::heap(ValueTag::RegExp, heap.regexps.push({}).value());
    // Looks the record up again at each call, so no reference into the heap's storage is held
    // across a write.
    auto record = [&]() -> RegExpHeapData& { return heap.regexps[RegExpIndex::from_u32(regexp.index())]; };
    PropertyKey last_index = key("lastIndex");
    auto read = [&] { return object(regexp).try_get(agent, last_index, 0).payload; };
    EXPECT_EQ(set(regexp, last_index, Value::integer(3)), "true");
    EXPECT_EQ(record().last_index, 3u);
    EXPECT_EQ(read(), Value::integer(3));
    // Undefined still fits the record: it reads back as undefined and no backing object appears.
    EXPECT_EQ(set(regexp, last_index, Value::undefined()), "true");
    EXPECT_EQ(read(), Value::undefined());
    EXPECT_TRUE(backing_object_of(heap, object(regexp)).is_none());
    // A value the record cannot hold moves "lastIndex" into the backing object.
    Value text = heap.string_from_str("not an index");
    EXPECT_EQ(set(regexp, last_index, text), "true");
    EXPECT_FALSE(backing_object_of(heap, object(regexp)).is_none());
    EXPECT_EQ(read(), text);
    // After the move, an integer write must show both through a property read and in the record,
    // so the two places have to agree.
    EXPECT_EQ(set(regexp, last_index, Value::integer(7)), "true");
    EXPECT_EQ(read(), Value::integer(7));
    EXPECT_EQ(record().last_index, 7u);
    auto own = object(regexp).try_get_own_property(agent, last_index).descriptor;
    EXPECT_EQ(own.writable, 1);
    EXPECT_EQ(own.enumerable, 0);
    EXPECT_EQ(own.configurable, 0);
    // Made read-only, it refuses writes.
    PropertyDescriptor read_only;
    // Turning writable off is allowed even though the property is not configurable; ECMA-262
    // permits that one step but not the way back.
    read_only.writable = 0;
    ASSERT_TRUE(object(regexp).internal_define_own_property(agent, last_index, read_only).value());
    EXPECT_EQ(set(regexp, last_index, Value::integer(9)), "false");
    EXPECT_EQ(read(), Value::integer(7));
    // A read-only "lastIndex" does not close the object, and other keys can still be added.
    EXPECT_EQ(set(regexp, key("other"), Value::integer(1)), "true");
}

}

}
