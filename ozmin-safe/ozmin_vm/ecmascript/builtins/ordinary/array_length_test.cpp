/*
 * Drives changes of an Array's "length" through three entrances: array_set_length called directly,
 * [[DefineOwnProperty]] with a descriptor, and [[Set]] in its try and full forms. The fixture
 * fills an array with the integers 0, 1, 2 and so on, so the text of its elements after a call
 * shows which were kept, deleted or added as holes. Checks read the length and its writable flag
 * straight from the heap record, not through a property lookup. A refusal is an answer of false,
 * while a bad length value or a lack of memory is a thrown error, and the tests keep the two
 * apart.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_length.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/heap/well_known_keys.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

namespace {

// The native valueOf below captures nothing, so its count lives at namespace scope; it must be
// zeroed before each use because it outlasts a single row.
int g_value_of_calls = 0;

class ArrayLength : public ::testing::Test {
protected:
    // An Array of the integers 0 .. length - 1; the element at `fixed` (if any) is not
    // configurable.
    Value array_of(uint32_t length, std::optional<uint32_t> fixed = std::nullopt)
    {
        // Creation gives holes only. The capacity equals the length so that the loop below has a
        // slot to write for every index.
        Value array = *array_create(agent, length, length);
        ElementsVector elements = agent.heap.arrays.elements(index(array));
        auto entries = agent.heap.element_arrays.elements_storage_locate(elements).entries;
        for (uint32_t i = 0; i < length; ++i) {
            entries[i] = Value::integer(i);
        }
        if (fixed) {
            // Element 0 gets an entry as well, one that is configurable, so the map also holds a
            // descriptor that must not stop a shrink. The rows use 3 for `fixed`, which keeps the
            // two keys apart.
            DescriptorMap map;
            map.insert(*fixed, ElementDescriptor { ElementDescriptor::not_configurable, Value(), Value() });
            map.insert(0, ElementDescriptor { ElementDescriptor::not_enumerable, Value(), Value() });
            agent.heap.element_arrays.elements(elements.cls).attach_descriptors(elements.index, std::move(map));
        }
        return array;
    }
    static ArrayIndex index(Value array) { return ArrayIndex::from_u32(array.index()); }
    uint32_t length(Value array) { return agent.heap.arrays.elements(index(array)).len; }
    bool length_writable(Value array) { return agent.heap.arrays.elements(index(array)).len_writable; }
    // The elements below the length as text: their integers, "_" for a hole.
    std::string elements_text(Value array)
    {
        // One character per element holds only while the integers stay below 10. The table test
        // compares the size of this text with the length, so its arrays must stay that short.
        std::string text;
        for (Value entry : agent.heap.element_arrays.elements_vector_get(agent.heap.arrays.elements(index(array)))) {
            text += entry.is_empty() ? "_" : std::to_string(entry.inline_integer());
        }
        return text;
    }
    // Three outcomes come back: an error when the conversion or allocation throws, false when the
    // change is refused, true when it is accepted.
    JsResult<bool> define(Value array, PropertyDescriptor const& descriptor)
    {
        return Object::try_from(array)->internal_define_own_property(agent, well_known_keys::length, descriptor);
    }
    static PropertyDescriptor with_value(Value value)
    {
        PropertyDescriptor descriptor;
        descriptor.value = value;
        return descriptor;
    }

    // The realm is built on the agent, so the agent is declared first and destroyed last.
    Agent agent;
    testing::TestRealm realm { agent };
};

// ECMA-262 ArraySetLength: growing adds holes, shrinking deletes from the end and stops above
// an element that is not configurable; "length" is never configurable or enumerable, and a
// length that is not writable takes only its own value again.
TEST_F(ArrayLength, set_length_grows_shrinks_and_refuses_by_the_descriptor)
{
    // Attributes have three states, 0, 1 and absent. Absent means the descriptor does not mention
    // the attribute, which is not the same as asking for false.
    constexpr uint8_t absent = PropertyDescriptor::absent;
    struct Case {
        char const* label;
        uint32_t length;
        std::optional<uint32_t> fixed;
        bool writable_before;
        uint32_t new_length;
        uint8_t configurable;
        uint8_t enumerable;
        uint8_t writable;
        bool answer;
        char const* elements_after;
        bool writable_after;
    };
    // With length 6, element 3 fixed and a new length of 1, elements 5 and 4 go, 3 stays, and the
    // length ends at 4 with the answer false. A false answer can therefore still leave changes
    // behind: the row that also asks for writable 0 ends shortened and frozen. The refused
    // attribute rows, in contrast, leave the elements untouched.
    Case const cases[] = {
        { "shrink", 6, {}, true, 2, absent, absent, absent, true, "01", true },
        { "shrink to zero", 6, {}, true, 0, absent, absent, absent, true, "", true },
        { "grow with holes", 3, {}, true, 5, absent, absent, absent, true, "012__", true },
        { "same length", 3, {}, true, 3, absent, absent, absent, true, "012", true },
        { "configurable refused", 3, {}, true, 1, 1, absent, absent, false, "012", true },
        { "enumerable refused", 3, {}, true, 1, absent, 1, absent, false, "012", true },
        { "configurable false and enumerable false", 3, {}, true, 1, 0, 0, absent, true, "0", true },
        { "shrink stops above a fixed element", 6, 3, true, 1, absent, absent, absent, false, "0123", true },
        { "the fixed element below the new length", 6, 3, true, 4, absent, absent, absent, true, "0123", true },
        { "shrink and freeze", 6, {}, true, 2, absent, absent, 0, true, "01", false },
        { "stopped shrink still freezes", 6, 3, true, 1, absent, absent, 0, false, "0123", false },
        { "grow and freeze", 2, {}, true, 4, absent, absent, 0, true, "01__", false },
        { "frozen: same length", 3, {}, false, 3, absent, absent, absent, true, "012", false },
        { "frozen: same length, writable true", 3, {}, false, 3, absent, absent, 1, false, "012", false },
        { "frozen: longer", 3, {}, false, 4, absent, absent, absent, false, "012", false },
        { "frozen: shorter", 3, {}, false, 1, absent, absent, absent, false, "012", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        Value array = array_of(c.length, c.fixed);
        if (!c.writable_before) {
            // The flag is cleared in the record itself, so the frozen rows do not depend on the
            // freezing that other rows test.
            agent.heap.arrays.elements_for_change(index(array)).len_writable = false;
        }
        auto answer = array_set_length(agent, index(array), c.new_length, c.configurable, c.enumerable, c.writable);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.answer);
        EXPECT_EQ(elements_text(array), c.elements_after);
        EXPECT_EQ(length(array), std::string(c.elements_after).size());
        EXPECT_EQ(length_writable(array), c.writable_after);
    }
}

// The descriptor's value converts with ToUint32 and then ToNumber; they must agree, else the
// RangeError. A descriptor without a value is checked against the "length" property itself.
TEST_F(ArrayLength, define_own_property_converts_the_value_twice_and_checks_it)
{
    Value counting = realm.new_object();
    realm.define(counting, "valueOf", realm.function([](Agent&, Value, ArgumentsList) -> JsResult<Value> {
        ++g_value_of_calls;
        return Value::integer(2);
    }));
    struct Case {
        char const* label;
        Value value;
        char const* thrown;
        char const* elements_after;
    };
    // The two conversions disagree for the throwing rows: 1.5 gives 1 and 1.5, -1 gives 4294967295
    // and -1, 2^32 gives 0 and 4294967296, NaN gives 0 and NaN. Negative zero passes, since 0 and
    // -0 compare equal as numbers, and empties the array.
    Case const cases[] = {
        { "integer", Value::integer(1), nullptr, "0" },
        { "string", agent.heap.string_from_str("2"), nullptr, "01" },
        { "negative zero", number_from_f64(agent.heap, -0.0), nullptr, "" },
        { "object with valueOf", counting, nullptr, "01" },
        { "fraction", number_from_f64(agent.heap, 1.5), "invalid array length", "0123" },
        { "negative", Value::integer(-1), "invalid array length", "0123" },
        { "2^32", number_from_f64(agent.heap, 4294967296.0), "invalid array length", "0123" },
        { "NaN", number_from_f64(agent.heap, std::nan("")), "invalid array length", "0123" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        // A new array of four for each row makes "0123" the proof that a throw came before any
        // element was deleted.
        Value array = array_of(4);
        g_value_of_calls = 0;
        auto defined = define(array, with_value(c.value));
        if (c.thrown) {
            ASSERT_TRUE(defined.is_error());
            EXPECT_EQ(testing::thrown_message(agent, defined.error()), c.thrown);
            EXPECT_EQ(testing::thrown_kind(agent, defined.error()), ExceptionType::RangeError);
        } else {
            ASSERT_FALSE(defined.is_error());
            EXPECT_TRUE(*defined);
        }
        EXPECT_EQ(elements_text(array), c.elements_after);
        // Both conversions call valueOf on an object, and script can observe that, so exactly two
        // calls are expected.
        if (c.value == counting) {
            EXPECT_EQ(g_value_of_calls, 2);
        }
    }
    // Without a value: nothing, then the attributes "length" cannot have, then freezing.
    Value array = array_of(2);
    // These steps share one array and depend on their order: the freeze in the middle is what
    // makes the later thaw and the shorter length fail.
    EXPECT_TRUE(*define(array, PropertyDescriptor {}));
    PropertyDescriptor configurable;
    configurable.configurable = 1;
    EXPECT_FALSE(*define(array, configurable));
    PropertyDescriptor accessor;
    // An undefined getter still counts as a present field, so this is an accessor descriptor and
    // cannot replace the data property "length".
    accessor.get = Value::undefined();
    EXPECT_FALSE(*define(array, accessor));
    PropertyDescriptor freeze;
    freeze.writable = 0;
    EXPECT_TRUE(*define(array, freeze));
    EXPECT_FALSE(length_writable(array));
    PropertyDescriptor thaw;
    thaw.writable = 1;
    EXPECT_FALSE(*define(array, thaw));
    // Asking for the state the property already has is accepted, even when frozen.
    EXPECT_TRUE(*define(array, freeze));
    EXPECT_FALSE(*define(array, with_value(Value::integer(1))));
    EXPECT_EQ(elements_text(array), "01");
}

// [[Set]] of "length" is ArraySetLength of {[[Value]]: V}: the try form takes Numbers and
// leaves a value that must convert to the full form.
TEST_F(ArrayLength, set_of_length_goes_through_array_set_length)
{
    Value array = array_of(5);
    Object object = *Object::try_from(array);
    // A Number needs no call into script to convert, so the try form can finish the whole change.
    TrySetResult tried = object.try_set(agent, well_known_keys::length, Value::integer(3), array, 0);
    EXPECT_EQ(tried.code, TrySetResult::Code::Done);
    EXPECT_EQ(elements_text(array), "012");
    Value text = agent.heap.string_from_str("1");
    tried = object.try_set(agent, well_known_keys::length, text, array, 0);
    // Break with an empty payload hands the work back to the caller. Nothing may have changed by
    // then, because internal_set below starts again with the same value and performs the
    // conversion of "1".
    EXPECT_EQ(tried.code, TrySetResult::Code::Break);
    EXPECT_TRUE(tried.payload.is_empty());
    EXPECT_EQ(elements_text(array), "012");
    auto set = object.internal_set(agent, well_known_keys::length, text, array);
    ASSERT_FALSE(set.is_error());
    EXPECT_TRUE(*set);
    EXPECT_EQ(elements_text(array), "0");
    auto bad = object.internal_set(agent, well_known_keys::length, number_from_f64(agent.heap, 0.5), array);
    ASSERT_TRUE(bad.is_error());
    EXPECT_EQ(testing::thrown_message(agent, bad.error()), "invalid array length");
    // On a frozen length both forms refuse without throwing: the try form says Refused, the full
    // form answers false.
    agent.heap.arrays.elements_for_change(index(array)).len_writable = false;
    EXPECT_EQ(
        object.try_set(agent, well_known_keys::length, Value::integer(0), array, 0).code, TrySetResult::Code::Refused);
    EXPECT_FALSE(*object.internal_set(agent, well_known_keys::length, Value::integer(0), array));
    EXPECT_EQ(elements_text(array), "0");
}

// A length far past the current one asks the heap limit for the slots it would need.
TEST_F(ArrayLength, a_large_growth_asks_the_heap_limit)
{
    Value array = array_of(1);
    agent.heap_limit = 1 << 20;
    // At 8 bytes a slot, 2^20 elements come to 8 MiB against a limit of 1 MiB, so the request
    // fails, and the length must still be 1 afterwards.
    auto defined = define(array, with_value(Value::integer(1 << 20)));
    ASSERT_TRUE(defined.is_error());
    EXPECT_EQ(length(array), 1u);
    agent.heap_limit.reset();
    // With no limit set, check_heap_limit returns at once. 4097 is one more than the 4096 elements
    // that array_create leaves unmeasured.
    EXPECT_TRUE(*define(array, with_value(Value::integer(4097))));
    EXPECT_EQ(length(array), 4097u);
}

}

}
