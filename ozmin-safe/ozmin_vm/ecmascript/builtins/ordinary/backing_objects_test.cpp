/*
 * Checks when functions, errors and String wrappers answer from their own record and when their
 * properties move into an ordinary backing object. The tests share one pattern: act on a value
 * through Object's internal methods, then ask backing_object_of whether that act made a backing
 * object. Reads, refused writes and changes the record can hold must leave it none, while a new
 * key or a value the record cannot hold must create one with the record's properties carried over.
 * The last two tests cover property descriptors, both their validation against an existing
 * property and their round trip through the agent's scoped roots.
 */
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

namespace {

JsResult<Value> noop(Agent&, Value, ArgumentsList) { return Value::undefined(); }

// The fixture gives each test a new agent and realm, so no heap object or root carries over.
// `realm` is built from `agent` and must stay declared after it, because members are constructed
// in order and destroyed in reverse.
class BackingObjects : public ::testing::Test {
protected:
    PropertyKey key(std::string_view text) { return property_key_from_str(agent.heap, text); }
    Object object(Value value) { return *Object::try_from(value); }
    // The own keys joined by spaces.
    std::string keys_of(Value value)
    {
        // The order is kept as the object reports it, so the expected strings below check key
        // order as well as presence.
        auto keys = object(value).try_own_property_keys(agent);
        std::string text;
        for (PropertyKey k : *keys) {
            text += text.empty() ? "" : " ";
            text += testing::text_of(agent.heap, property_key_to_value(agent.heap, k));
        }
        return text;
    }
    // An absent property comes back as nullopt. A thrown error is a different outcome and fails
    // the test.
    std::optional<PropertyDescriptor> own(Value value, std::string_view name)
    {
        auto result = object(value).internal_get_own_property(agent, key(name));
        EXPECT_TRUE(result.has_value());
        return result.value();
    }
    // The value is its own receiver here, so a successful set lands on the same object. False
    // means the set was refused without throwing. A test that needs another receiver calls
    // internal_set directly.
    bool set(Value value, PropertyKey k, Value v)
    {
        auto result = object(value).internal_set(agent, k, v, value);
        EXPECT_TRUE(result.has_value());
        return result.value();
    }
    // The error is made straight on the heap with a message and no cause, so it starts without a
    // backing object.
    Value error(std::string_view message)
    {
        return agent.heap.create_error(ExceptionType::TypeError, agent.heap.string_from_str(message));
    }

    Agent agent;
    testing::TestRealm realm { agent };
};

TEST_F(BackingObjects, a_function_keeps_length_and_name_first_with_their_attributes)
{
    Value function = create_builtin_function(agent, noop, agent.heap.string_from_str("f"), 2, RealmIndex::from_u32(1));
    auto length_before = own(function, "length");
    auto name_before = own(function, "name");
    EXPECT_FALSE(set(function, key("length"), Value::integer(5)));
    // Neither the two reads nor the refused write to the read-only "length" may create a backing
    // object.
    EXPECT_TRUE(backing_object_of(agent.heap, object(function)).is_none());

    // A new key has no place in the function's record, so this set creates the backing object.
    // "length" and "name" are copied in before "x" is added, which gives the order "length name
    // x".
    EXPECT_TRUE(set(function, key("x"), Value::integer(1)));
    EXPECT_FALSE(backing_object_of(agent.heap, object(function)).is_none());
    EXPECT_EQ(keys_of(function), "length name x");
    EXPECT_EQ(own(function, "length"), length_before);
    EXPECT_EQ(own(function, "name"), name_before);
    EXPECT_EQ(own(function, "x"), PropertyDescriptor::data(Value::integer(1), true, true, true));
    // The backing object keeps the function's prototype.
    EXPECT_EQ(object(function).try_get_prototype_of(agent), realm.prototype(ProtoIntrinsics::Function));
}

TEST_F(BackingObjects, errors_keep_string_messages_and_causes_in_their_record)
{
    Value e = error("m");
    // A String message replaces the one in the record, so no backing object is needed.
    EXPECT_TRUE(set(e, key("message"), agent.heap.string_from_str("second")));
    EXPECT_TRUE(backing_object_of(agent.heap, object(e)).is_none());
    EXPECT_EQ(testing::text_of(agent.heap, own(e, "message")->value), "second");

    // A non-String message moves the record's properties into a backing object.
    EXPECT_TRUE(set(e, key("message"), Value::integer(5)));
    EXPECT_FALSE(backing_object_of(agent.heap, object(e)).is_none());
    EXPECT_EQ(keys_of(e), "message");
    // The move keeps "message" non-enumerable: only its value changes, to 5.
    EXPECT_EQ(own(e, "message"), PropertyDescriptor::data(Value::integer(5), true, false, true));

    // Without a cause, setting one goes the ordinary way: an enumerable own property.
    Value plain = error("p");
    // Undefined is still a value: after this set "cause" exists as an own key, which differs from
    // an error that never had one.
    EXPECT_TRUE(set(plain, key("cause"), Value::undefined()));
    EXPECT_EQ(keys_of(plain), "message cause");
    EXPECT_EQ(own(plain, "cause"), PropertyDescriptor::data(Value::undefined(), true, true, true));

    // Another receiver gets the property itself.
    Value receiver = realm.new_object();
    Value third = error("t");
    // The set starts at the error but stores on `receiver`, so the error's record stays untouched
    // and only the receiver gains the key.
    auto stored = object(third).internal_set(agent, key("message"), Value::integer(1), receiver);
    ASSERT_TRUE(stored.has_value() && stored.value());
    EXPECT_TRUE(backing_object_of(agent.heap, object(third)).is_none());
    EXPECT_EQ(keys_of(receiver), "message");

    // A backing object made for an error with a message only has that one key.
    Value lone = error("only");
    create_backing_object(agent, object(lone));
    EXPECT_EQ(keys_of(lone), "message");
    // A second creation must stop the engine, since it would replace a backing object that may
    // already hold properties.
    EXPECT_EQ(testing::stop_text([&] { create_backing_object(agent, object(lone)); }),
        "assertion failed: self.get_backing_object(agent).is_none()");
}

TEST_F(BackingObjects, string_wrappers_refuse_their_characters_and_check_definitions)
{
    // For "abc" the indexes 0 to 2 are the characters and cannot be written; index 3 is the first
    // one free for an ordinary property.
    auto wrapper = Value::heap(
        ValueTag::PrimitiveObject, agent.heap.create_primitive_object(Value::small_string("abc")).value());
    EXPECT_FALSE(set(wrapper, PropertyKey::integer(1), Value::integer(0)));
    EXPECT_FALSE(set(wrapper, key("length"), Value::integer(0)));
    EXPECT_TRUE(backing_object_of(agent.heap, object(wrapper)).is_none());
    // Only the value is given in these two descriptors. Defining "a" at index 0 changes nothing
    // and is accepted, while "z" contradicts the character there and is refused. Neither needs a
    // backing object.
    PropertyDescriptor same;
    same.value = Value::small_string("a");
    PropertyDescriptor other;
    other.value = Value::small_string("z");
    auto kept = object(wrapper).internal_define_own_property(agent, PropertyKey::integer(0), same);
    auto refused = object(wrapper).internal_define_own_property(agent, PropertyKey::integer(0), other);
    ASSERT_TRUE(kept.has_value() && refused.has_value());
    EXPECT_TRUE(kept.value());
    EXPECT_FALSE(refused.value());
    EXPECT_TRUE(backing_object_of(agent.heap, object(wrapper)).is_none());
    EXPECT_TRUE(set(wrapper, PropertyKey::integer(3), Value::integer(9)));
    // The stored key 3 is listed after the characters 0 to 2 and before "length", although it
    // lives in the backing object and they do not.
    EXPECT_EQ(keys_of(wrapper), "0 1 2 3 length");
}

TEST_F(BackingObjects, extensibility_reads_the_backing_object)
{
    // Without a backing object the error answers that it is extensible, and asking does not create
    // one.
    Value e = error("m");
    auto fresh = object(e).is_extensible(agent);
    ASSERT_TRUE(fresh.has_value());
    EXPECT_TRUE(fresh.value());
    EXPECT_TRUE(backing_object_of(agent.heap, object(e)).is_none());
    auto backing = create_backing_object(agent, object(e));
    // Setting the flag in the backing object's shape word directly shows that is_extensible reads
    // it from there: the same error now answers false.
    agent.heap.objects[backing].shape_word |= shape_word_flag;
    auto sealed = object(e).is_extensible(agent);
    ASSERT_TRUE(sealed.has_value());
    EXPECT_FALSE(sealed.value());
    // A non-extensible receiver refuses new keys.
    EXPECT_FALSE(set(e, key("x"), Value::integer(1)));
}

TEST_F(BackingObjects, define_own_property_validates_against_the_current_property)
{
    Value target = realm.new_object();
    // "fixed" reads back as 1 with all three attributes false, while "loose" can still be
    // reconfigured. The two give the refusing and the accepting side of validation.
    realm.define(target, key("fixed"), Value::integer(1), ElementDescriptor { 7, Value(), Value() });
    realm.define(target, key("loose"), Value::integer(1));
    PropertyDescriptor same_value;
    same_value.value = Value::integer(1);
    PropertyDescriptor other_value;
    other_value.value = Value::integer(2);
    PropertyDescriptor make_configurable;
    make_configurable.configurable = 1;
    PropertyDescriptor to_accessor;
    to_accessor.get = Value::undefined();
    PropertyDescriptor empty;
    // `answer` is what the definition must return and `after` is the property read back
    // afterwards, so a refused definition is also checked for leaving no partial change.
    struct Case {
        char const* name;
        char const* key;
        PropertyDescriptor descriptor;
        bool answer;
        PropertyDescriptor after;
    };
    PropertyDescriptor frozen_one = PropertyDescriptor::data(Value::integer(1), false, false, false);
    // This is what "loose" becomes when only a getter is given: the missing setter reads as
    // undefined, and enumerable and configurable carry over from the data property.
    PropertyDescriptor accessor;
    accessor.get = Value::undefined();
    accessor.set = Value::undefined();
    accessor.enumerable = 1;
    accessor.configurable = 1;
    Case const cases[] = {
        { "frozen, same value", "fixed", same_value, true, frozen_one },
        { "frozen, other value", "fixed", other_value, false, frozen_one },
        { "frozen, made configurable", "fixed", make_configurable, false, frozen_one },
        { "frozen, to an accessor", "fixed", to_accessor, false, frozen_one },
        { "empty descriptor", "fixed", empty, true, frozen_one },
        { "loose, to an accessor", "loose", to_accessor, true, accessor },
        { "new key takes defaults", "new", other_value, true,
            PropertyDescriptor::data(Value::integer(2), false, false, false) },
    };
    // The rows share one target and run in order, so each "fixed" row relies on the earlier ones
    // having left that property unchanged.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = object(target).internal_define_own_property(agent, key(c.key), c.descriptor);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer.value(), c.answer);
        EXPECT_EQ(own(target, c.key), c.after);
    }
}

TEST_F(BackingObjects, descriptors_wait_in_scoped_roots_and_come_back_whole)
{
    Value getter = create_builtin_function(agent, noop, Value(), 0, RealmIndex::from_u32(1));
    PropertyDescriptor accessor;
    accessor.get = getter;
    accessor.set = Value::undefined();
    // Enumerable is given as false while configurable is not given at all. The round trip must
    // keep a field that is false apart from one that is absent.
    accessor.enumerable = 0;
    PropertyDescriptor data = PropertyDescriptor::data(realm.new_object(), true, false, true);
    PropertyDescriptor cases[] = { accessor, data, PropertyDescriptor {} };
    for (auto const& d : cases) {
        // Unrooting must release exactly what rooting pushed, so the root count returns to this
        // number for the accessor, the data and the empty descriptor alike.
        size_t roots = agent.scoped_roots.length();
        ScopedPropertyDescriptor scoped = root_property_descriptor(agent, d);
        EXPECT_EQ(unroot_property_descriptor(agent, scoped), d);
        EXPECT_EQ(agent.scoped_roots.length(), roots);
    }
    // A getter slot that no longer holds a function is a broken root.
    PropertyDescriptor bad;
    // Rooting accepts a plain object as getter; the kind is checked when the descriptor is taken
    // back, and the mismatch stops the engine there.
    bad.get = realm.new_object();
    ScopedPropertyDescriptor scoped = root_property_descriptor(agent, bad);
    EXPECT_EQ(testing::stop_text([&] { unroot_property_descriptor(agent, scoped); }),
        "Attempted to convert mismatched Scoped");
}

}

}
