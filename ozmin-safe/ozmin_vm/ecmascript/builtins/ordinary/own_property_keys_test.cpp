/*
 * Checks the order in which objects list their own property keys, by turning a key list into one
 * line of text and comparing it with a literal. The short cases go through try_own_property_keys,
 * which may give up; the long string wrapper goes on to internal_own_property_keys, which answers
 * with a list or a throw. GoogleTest builds a new agent and realm for each test, so a lowered heap
 * limit does not reach the next one.
 */
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

namespace {

JsResult<Value> noop(Agent&, Value, ArgumentsList) { return Value::undefined(); }

class OwnPropertyKeys : public ::testing::Test {
protected:
    // The keys as texts joined by spaces (symbols as "@n"), or "(give up)".
    std::string keys_of(Value object)
    {
        // `object` must hold an object, since the optional from Object::try_from is read without a
        // test.
        auto keys = Object::try_from(object)->try_own_property_keys(agent);
        if (!keys) {
            return "(give up)";
        }
        std::string text;
        for (PropertyKey key : *keys) {
            if (!text.empty()) {
                text += ' ';
            }
            if (key.tag() == uint8_t(ValueTag::Symbol)) {
                text += '@';
                text += std::to_string(key.as_value().index());
            } else {
                text += testing::text_of(agent.heap, property_key_to_value(agent.heap, key));
            }
        }
        return text;
    }

    // Declared before `realm`, which is built from it: members are constructed in this order.
    Agent agent;
    testing::TestRealm realm { agent };
};

}

TEST_F(OwnPropertyKeys, order_by_kind)
{
    Value object = realm.new_object();
    SymbolIndex symbol = agent.heap.create_symbol(Value());
    realm.define(object, "b", Value::integer(1));
    realm.define(object, PropertyKey::symbol(symbol.value()), Value::integer(2));
    realm.define(object, PropertyKey::integer(10), Value::integer(3));
    realm.define(object, "a long name", Value::integer(4));
    realm.define(object, PropertyKey::integer(2), Value::integer(5));
    // Private names are stored but not listed, so nothing in the expected text stands for this
    // one.
    realm.define(object, PropertyKey::private_name(1), Value::integer(6));
    realm.define(object, "-1", Value::integer(7));
    realm.define(object, PropertyKey::integer(4294967295), Value::integer(8));
    // 4294967294 is 2^32 - 2, the largest array index, so it sorts with 2 and 10. The key one
    // above it is no index and stays behind "-1", where it was added.
    realm.define(object, PropertyKey::integer(4294967294), Value::integer(9));
    // Integer keys that are no array index keep their insertion place among the strings.
    std::string expected = "2 10 4294967294 b a long name -1 4294967295 @";
    expected += std::to_string(symbol.value());
    EXPECT_EQ(keys_of(object), expected);

    // A function never given extra properties reports exactly "length" and "name".
    EXPECT_EQ(keys_of(realm.function(noop)), "length name");
    // String wrappers: indexes, then integer keys of the backing object, then "length".
    Value wrapper = to_object(agent, Value::small_string("ab")).value();
    EXPECT_EQ(keys_of(wrapper), "0 1 length");
    Value number = to_object(agent, Value::integer(3)).value();
    EXPECT_EQ(keys_of(number), "");
    // Errors without backing object: message, then cause when present.
    Thrown error = agent.throw_exception_with_message(ExceptionType::Error, "m");
    EXPECT_EQ(keys_of(error.value), "message");
    // The cause goes straight into the error's record, so the same error value is listed once
    // without it and once with it.
    agent.heap.errors[ErrorIndex::from_u32(error.value.index())].cause = Value::integer(1);
    EXPECT_EQ(keys_of(error.value), "message cause");
    EXPECT_EQ(keys_of(Value::heap(ValueTag::Proxy, 1)), "(give up)");
}

TEST_F(OwnPropertyKeys, long_string_wrappers_are_checked_against_the_heap_limit)
{
    Value wrapper = to_object(agent, agent.heap.string_from_str(std::string(5000, 'a'))).value();
    Object object = *Object::try_from(wrapper);
    // At 5000 characters the first form gives up, though it listed the wrapper of "ab". The full
    // form gives indexes 0 to 4999 and then "length", 5001 keys.
    EXPECT_FALSE(object.try_own_property_keys(agent).has_value());
    auto keys = object.internal_own_property_keys(agent);
    ASSERT_TRUE(keys.has_value());
    EXPECT_EQ(keys.value().size(), 5001u);
    EXPECT_EQ(keys.value().back().as_value(), Value::small_string("length"));

    // The limit is set 1000 above the present usage estimate, so the request that just succeeded
    // is now refused, as a thrown error.
    agent.heap_limit = agent.heap_usage_estimate() + 1000;
    auto refused = object.internal_own_property_keys(agent);
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(testing::thrown_message(agent, refused.error()), "Out of memory: allocation over the heap limit");
}

}
