/*
 * Builds small objects in a test realm, converts them to property descriptors with the quick and
 * the collection-capable form, and compares the answers, the error texts and the getters that ran.
 * The quick form is called first on the same object, so whatever it wrongly ran would show up
 * before the full form starts. The opposite conversion is checked by the order of the keys it
 * makes and by reading its object back. The logging getters share one global list, which has to be
 * cleared before a read whose order matters.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/property_descriptor_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

using testing::text_of;
using testing::thrown_message;

namespace {

// Global because the getters are plain functions without captured state; the fixture does not
// reset it, so a test that reads it clears it first.
std::vector<std::string> g_reads;

// Its result is not looked at: the descriptors only need some callable value in their getter
// field.
JsResult<Value> noop(Agent&, Value, ArgumentsList) { return Value::undefined(); }
JsResult<Value> throws_error(Agent& agent, Value, ArgumentsList)
{
    return agent.throw_exception_with_message(ExceptionType::Error, "getter threw");
}
// Getters that log their field name and answer true.
#define OZMIN_VM_LOGGING_GETTER(name)                                                                                  \
    JsResult<Value> reads_##name(Agent&, Value, ArgumentsList)                                                         \
    {                                                                                                                  \
        g_reads.push_back(#name);                                                                                      \
        return Value::boolean(true);                                                                                   \
    }
// The macro turns its argument into both the function's name and the logged text, so
// reads_enumerable logs "enumerable" and a log entry cannot drift from the field it stands for.
OZMIN_VM_LOGGING_GETTER(enumerable)
OZMIN_VM_LOGGING_GETTER(configurable)
OZMIN_VM_LOGGING_GETTER(value)
OZMIN_VM_LOGGING_GETTER(writable)
#undef OZMIN_VM_LOGGING_GETTER

class Descriptors : public ::testing::Test {
protected:
    // A template because the two forms give different result types. The fixed text for success
    // makes a missing error fail as an ordinary string mismatch.
    template<typename T> std::string message_of(JsResult<T> const& result)
    {
        return result.is_error() ? thrown_message(agent, result.error()) : "(no throw)";
    }
    // The names of an object's own properties in storage order.
    std::string keys_of(Value object)
    {
        // The object has to be an ordinary one, since its index is used without a look at its tag.
        // The count of keys comes from the value storage and the keys themselves from the shape,
        // so both must describe the same properties.
        auto values = ordinary_object_values(agent.heap, OrdinaryObjectIndex::from_u32(object.index()));
        auto const& shape
            = agent.heap.shapes.shape(agent.heap.objects[OrdinaryObjectIndex::from_u32(object.index())].shape_word);
        std::string names;
        auto keys = agent.heap.element_arrays.property_key_vector_get(shape.keys, values.len);
        for (PropertyKey key : keys) {
            if (!names.empty()) {
                names += ' ';
            }
            names += text_of(agent.heap, property_key_to_value(agent.heap, key));
        }
        return names;
    }

    // Declared before the realm, which is built from it: members are constructed in this order and
    // destroyed in the reverse one.
    Agent agent;
    testing::TestRealm realm { agent };
};

}

TEST_F(Descriptors, both_forms_read_the_fields_and_reject_bad_ones)
{
    Value function = realm.function(noop);
    struct Field {
        char const* name;
        Value value;
    };
    struct Case {
        char const* name;
        std::vector<Field> fields;
        char const* error; // nullptr when the descriptor is accepted.
    };
    // Presence decides, not the value: a get of undefined beside a writable of false is still
    // over-defined, while a get of undefined alone is accepted although it cannot be called.
    std::vector<Case> const cases = {
        { "get and value", { { "get", function }, { "value", Value::integer(1) } },
            "Over-defined property descriptor" },
        { "get undefined and writable", { { "get", Value::undefined() }, { "writable", Value::boolean(false) } },
            "Over-defined property descriptor" },
        { "getter 42", { { "get", Value::integer(42) } }, "getter is not callable" },
        { "setter object", { { "set", realm.new_object() } }, "setter is not callable" },
        { "getter undefined", { { "get", Value::undefined() } }, nullptr },
        { "data",
            { { "value", Value::integer(7) }, { "writable", Value::integer(0) },
                { "enumerable", Value::small_string("x") } },
            nullptr },
        { "empty", {}, nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Value object = realm.new_object();
        for (auto const& field : c.fields) {
            realm.define(object, field.name, field.value);
        }
        // All fields here are data properties on an ordinary object, so the quick form has no
        // reason to give up and must reach the same verdict as the full one.
        auto quick = try_to_property_descriptor(agent, object);
        auto full = to_property_descriptor(agent, object);
        if (c.error) {
            EXPECT_EQ(message_of(quick), c.error);
            EXPECT_EQ(message_of(full), c.error);
            // A failed result holds no descriptor, so the comparison below would have nothing to
            // read.
            continue;
        }
        // Two levels are checked: the outer one says that nothing was thrown, the inner one that
        // the quick form did not give up.
        ASSERT_TRUE(quick.has_value() && quick.value().has_value());
        ASSERT_TRUE(full.has_value());
        EXPECT_EQ(*quick.value(), full.value());
    }
    Value object = realm.new_object();
    realm.define(object, "get", Value::undefined());
    auto accessor = to_property_descriptor(agent, object).value();
    // A present get of undefined must stay distinct from a missing field, or redefining a property
    // could not tell "clear the getter" from "leave it".
    EXPECT_TRUE(accessor.has_get());
    EXPECT_EQ(accessor.get, Value::undefined());
    EXPECT_FALSE(accessor.has_set());
    Value data = realm.new_object();
    realm.define(data, "writable", Value::integer(0));
    realm.define(data, "enumerable", Value::small_string("x"));
    auto read = to_property_descriptor(agent, data).value();
    // The boolean fields have three states: integer 0 reads as 0, the non-empty string "x" as 1,
    // and a field the object lacks as absent, not as false.
    EXPECT_EQ(read.writable, 0);
    EXPECT_EQ(read.enumerable, 1);
    EXPECT_EQ(read.configurable, PropertyDescriptor::absent);
    // This asks the descriptor whether it has a value field; it is not the success test of a
    // result.
    EXPECT_FALSE(read.has_value());
    // Fields inherited from the prototype count.
    Value child = realm.new_object(data);
    // The child has no properties of its own, so it equals the earlier descriptor only if the
    // fields are looked up along the prototype chain.
    EXPECT_EQ(to_property_descriptor(agent, child).value(), read);
}

TEST_F(Descriptors, non_objects_are_named_in_the_collection_capable_message)
{
    SymbolIndex symbol = agent.heap.create_symbol(Value::small_string("a"));
    struct Case {
        Value value;
        char const* text;
    };
    Case const cases[] = {
        { Value::integer(5), "Property descriptor must be an object, got '5'." },
        { Value::heap(ValueTag::Symbol, symbol.value()), "Property descriptor must be an object, got 'Symbol(a)'." },
        { Value::undefined(), "Property descriptor must be an object, got 'undefined'." },
        { Value::small_string("s"), "Property descriptor must be an object, got 's'." },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(message_of(to_property_descriptor(agent, c.value)), c.text);
        // The quick form throws here too instead of answering none, but its message does not name
        // the value.
        EXPECT_EQ(message_of(try_to_property_descriptor(agent, c.value)), "Property descriptor must be an object");
    }
}

TEST_F(Descriptors, getters_run_in_field_order_and_only_in_the_collection_capable_form)
{
    // The definition order is writable, value, configurable, enumerable, so a conversion that
    // followed storage order would log a different sequence from the expected one.
    Value object = realm.new_object();
    // Defined in another order than they are read.
    realm.define_getter(object, "writable", realm.function(reads_writable));
    realm.define_getter(object, "value", realm.function(reads_value));
    realm.define_getter(object, "configurable", realm.function(reads_configurable));
    realm.define_getter(object, "enumerable", realm.function(reads_enumerable));
    g_reads.clear();
    auto quick = try_to_property_descriptor(agent, object);
    // Giving up is a success that holds none, not an error, so the outer and inner results are
    // checked apart.
    ASSERT_TRUE(quick.has_value());
    EXPECT_FALSE(quick.value().has_value());
    // Since no getter has run, the caller can start over with the full form without script seeing
    // a field read twice.
    EXPECT_TRUE(g_reads.empty());
    auto full = to_property_descriptor(agent, object);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(g_reads, (std::vector<std::string> { "enumerable", "configurable", "value", "writable" }));
    // Every getter answers true, so the value field holds the boolean true itself while the other
    // three are converted to flags.
    EXPECT_EQ(full.value(), PropertyDescriptor::data(Value::boolean(true), true, true, true));
    // The full form has to release each root it took while getters could run.
    EXPECT_EQ(agent.scoped_roots.length(), 0u);

    // A getter's error passes through unchanged; a proxy makes the quick form give up.
    Value throwing = realm.new_object();
    realm.define_getter(throwing, "value", realm.function(throws_error));
    EXPECT_EQ(message_of(to_property_descriptor(agent, throwing)), "getter threw");
    // No proxy is created here for this handle; the quick form has to answer none from the kind of
    // value.
    auto proxy = try_to_property_descriptor(agent, Value::heap(ValueTag::Proxy, 1));
    ASSERT_TRUE(proxy.has_value());
    EXPECT_FALSE(proxy.value().has_value());
}

TEST_F(Descriptors, from_property_descriptor_orders_the_present_fields)
{
    EXPECT_EQ(from_property_descriptor(agent, std::nullopt), Value::undefined());
    Value getter = realm.function(noop);
    // Starts with all fields absent; value and writable are left so and must not appear as keys.
    PropertyDescriptor accessor;
    accessor.get = getter;
    // An undefined setter is a present field, so "set" is listed, and reading the object back must
    // find it present again.
    accessor.set = Value::undefined();
    accessor.enumerable = 0;
    accessor.configurable = 1;
    Value object = from_property_descriptor(agent, accessor);
    EXPECT_EQ(keys_of(object), "get set enumerable configurable");
    auto back = to_property_descriptor(agent, object);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back.value(), accessor);

    Value data = from_property_descriptor(agent, PropertyDescriptor::data(Value::integer(3), false, true, false));
    EXPECT_EQ(keys_of(data), "value writable enumerable configurable");
    EXPECT_EQ(
        to_property_descriptor(agent, data).value(), PropertyDescriptor::data(Value::integer(3), false, true, false));
    // The new object must inherit from the running realm's object prototype, as a literal written
    // in script would.
    EXPECT_EQ(Object::try_from(data)->try_get_prototype_of(agent), std::optional<Value>(realm.object_prototype()));
}

}
