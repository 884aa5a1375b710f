/*
 * Exercises the tag accessor of the iterator prototype by calling its getter and setter directly.
 * The fixture creates a realm, takes both functions from the prototype's own property descriptor,
 * and offers helpers to call them and to read an error's message. The tests then check the results
 * on the prototype, on objects inheriting from it and on primitives.
 */
#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"

namespace ozmin::vm {

namespace {

// Must equal the constant of the same name beside the accessors, or the fixture would look up
// another property.
constexpr uint32_t symbol_to_string_tag = 12;

class IteratorTag : public ::testing::Test {
protected:
    void SetUp() override
    {
        realm = create_realm(agent).realm;
        prototype = intrinsic_prototype_for(realm_intrinsic_bases(agent.heap, realm), ProtoIntrinsics::Iterator);
        // The first dereference takes the result out and the second the optional descriptor, so
        // the prototype must already have the property.
        auto accessor = **Object::try_from(prototype)->internal_get_own_property(agent, tag_key());
        getter = accessor.get;
        setter = accessor.set;
    }
    static PropertyKey tag_key() { return PropertyKey::symbol(symbol_to_string_tag); }
    JsResult<Value> call_builtin(Value function, Value this_value, Value argument = Value::undefined())
    {
        // The arguments are a span of one over the local parameter, which lives until the call
        // returns. A call without an argument still passes one undefined value.
        return builtin_call(agent, BuiltinFunctionIndex::from_u32(function.index()), this_value, { &argument, 1 });
    }
    std::string thrown_message(JsResult<Value> const& result)
    {
        if (!result.is_error()) {
            // A marker in place of a message, so that a comparison fails readably when nothing was
            // thrown.
            return "(no throw)";
        }
        auto message
            = get(agent, *Object::try_from(result.error().value), property_key_from_str(agent.heap, "message"));
        return testing::text_of(agent.heap, *message);
    }
    Value inheriting_object()
    {
        return Value::heap(ValueTag::Object, ordinary_object_create_empty(agent, prototype).value());
    }

    Agent agent;
    RealmIndex realm;
    Value prototype;
    Value getter;
    Value setter;
};

TEST_F(IteratorTag, the_getter_gives_iterator_for_any_this)
{
    for (Value this_value : { prototype, Value::integer(1), Value::undefined() }) {
        auto result = call_builtin(getter, this_value);
        ASSERT_FALSE(result.is_error());
        EXPECT_EQ(testing::text_of(agent.heap, *result), "Iterator");
    }
    // Here the getter is reached by ordinary lookup through the prototype chain instead of a
    // direct call.
    EXPECT_EQ(testing::text_of(agent.heap, *get(agent, *Object::try_from(inheriting_object()), tag_key())), "Iterator");
}

TEST_F(IteratorTag, the_setter_makes_an_own_property_and_refuses_the_home_object)
{
    Value object = inheriting_object();
    ASSERT_FALSE(call_builtin(setter, object, agent.heap.string_from_str("First")).is_error());
    auto own = **Object::try_from(object)->internal_get_own_property(agent, tag_key());
    EXPECT_EQ(testing::text_of(agent.heap, own.value), "First");
    // The new property has all three attributes set, like one made by plain assignment.
    EXPECT_EQ(own.writable, 1);
    EXPECT_EQ(own.enumerable, 1);
    EXPECT_EQ(own.configurable, 1);
    // A second assignment updates the own property through Set.
    ASSERT_FALSE(call_builtin(setter, object, agent.heap.string_from_str("Second")).is_error());
    EXPECT_EQ(testing::text_of(agent.heap, *get(agent, *Object::try_from(object), tag_key())), "Second");

    EXPECT_EQ(thrown_message(call_builtin(setter, prototype, Value::integer(1))), "Could not create property");
    // The refused write must also leave the prototype's accessor in place, not replace it with a
    // data property.
    auto still = **Object::try_from(prototype)->internal_get_own_property(agent, tag_key());
    EXPECT_TRUE(still.is_accessor_descriptor());
    EXPECT_EQ(thrown_message(call_builtin(setter, Value::integer(1))), "this value is not an object");

    // Despite the variable's name the object is only made non-extensible. It has no own tag, so
    // the setter tries to create one and must throw; the wording is left open.
    Value sealed = inheriting_object();
    ASSERT_FALSE(Object::try_from(sealed)->internal_prevent_extensions(agent).is_error());
    EXPECT_NE(thrown_message(call_builtin(setter, sealed)), "(no throw)");
}

}

}
