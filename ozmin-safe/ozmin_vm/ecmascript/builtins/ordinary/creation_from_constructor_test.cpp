/*
 * Checks how a new object gets its prototype from a constructor's "prototype" property, for plain
 * data and for a getter. The fixture makes built-in functions in a test realm, gives them that
 * property or leaves it out, and hands them to ordinary_create_from_constructor with an error or a
 * plain object made beforehand. The getter reports through globals, because its fixed signature
 * has no place for the fixture.
 */
#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/creation_from_constructor.h"
#include "ozmin-safe/ozmin_vm/heap/lookup_cache.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

namespace {

int g_getter_calls = 0;
Value g_getter_this;
Value g_getter_answer;

// The test stores the answer first; the count and the receiver are read back after the creation.
JsResult<Value> prototype_getter(Agent&, Value this_value, ArgumentsList)
{
    ++g_getter_calls;
    g_getter_this = this_value;
    return g_getter_answer;
}

JsResult<Value> nothing(Agent&, Value, ArgumentsList) { return Value::undefined(); }

class CreationFromConstructor : public ::testing::Test {
protected:
    // The counter is shared by the whole program, so it goes back to zero before each test.
    CreationFromConstructor() { g_getter_calls = 0; }
    Object object(Value value) { return *Object::try_from(value); }
    // A built-in function whose properties live in a backing object already.
    Value constructor()
    {
        Value made = realm.function(nothing);
        (void)get_or_create_backing_object(agent, object(made));
        return made;
    }
    Value constructor_with_prototype(Value prototype)
    {
        Value made = constructor();
        realm.define(made, "prototype", prototype);
        return made;
    }
    Value new_error() { return agent.heap.create_error(ExceptionType::Error, Value()); }
    Value prototype_of(Value value) { return *object(value).try_get_prototype_of(agent); }

    // The realm is built on the agent, so the agent has to be declared first.
    Agent agent;
    testing::TestRealm realm { agent };
};

TEST_F(CreationFromConstructor, the_constructor_prototype_replaces_the_default_when_it_is_another_object)
{
    Value error_prototype = realm.prototype(ProtoIntrinsics::Error);
    Value subclass_prototype = realm.new_object(error_prototype);
    struct Case {
        char const* name;
        Value constructor;
        Value expected;
    };
    // Only the first row changes anything. A number and null are no objects, and the last two rows
    // lead back to the default, so the answer is none and the error keeps what it was made with.
    Case const cases[] = {
        { "another object", constructor_with_prototype(subclass_prototype), subclass_prototype },
        { "a number", constructor_with_prototype(Value::integer(3)), error_prototype },
        { "null", constructor_with_prototype(Value::null()), error_prototype },
        { "the default itself", constructor_with_prototype(error_prototype), error_prototype },
        { "no prototype property", constructor(), error_prototype },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh error per row: a backing object left by an earlier row would spoil the check
        // below.
        Value error = new_error();
        auto made = ordinary_create_from_constructor(agent, error, c.constructor, ProtoIntrinsics::Error);
        ASSERT_TRUE(made.has_value());
        EXPECT_EQ(made.value(), error);
        EXPECT_EQ(prototype_of(error), c.expected);
        // Only a changed prototype needs the backing object.
        EXPECT_EQ(agent.heap.errors[ErrorIndex::from_u32(error.index())].backing_object.is_none(),
            c.expected == error_prototype);
    }
    // Serving as a prototype in the first row gave this object a private shape.
    EXPECT_TRUE(shape_is_private(
        agent.heap, agent.heap.objects[OrdinaryObjectIndex::from_u32(subclass_prototype.index())].shape_word));
    // The roots taken during creation must be released on return.
    EXPECT_EQ(agent.scoped_roots.length(), 0u);
}

TEST_F(CreationFromConstructor, a_prototype_getter_runs_once_with_the_constructor_as_receiver)
{
    Value constructor = this->constructor();
    realm.define_getter(constructor, "prototype", realm.function(prototype_getter));
    g_getter_answer = realm.new_object();
    // Two levels are unwrapped here: the outer one tells a throw from success, the inner one
    // whether the fast step had an answer at all.
    auto fast = get_prototype_from_constructor_fast(agent, constructor, ProtoIntrinsics::Object);
    ASSERT_TRUE(fast.has_value());
    EXPECT_FALSE(fast.value().has_value()); // The getter needs the general step.
    EXPECT_EQ(g_getter_calls, 0);
    Value made = realm.new_object();
    ASSERT_TRUE(ordinary_create_from_constructor(agent, made, constructor, ProtoIntrinsics::Object).has_value());
    // Creation tries the fast step again before the general read, so a count of one shows that
    // only the general read called the getter.
    EXPECT_EQ(g_getter_calls, 1);
    EXPECT_EQ(g_getter_this, constructor);
    EXPECT_EQ(prototype_of(made), g_getter_answer);
}

TEST_F(CreationFromConstructor, a_throwing_getter_leaves_the_object_unchanged)
{
    Value constructor = this->constructor();
    realm.define_getter(
        constructor, "prototype", realm.function([](Agent& agent, Value, ArgumentsList) -> JsResult<Value> {
            return agent.throw_exception_with_message(ExceptionType::Error, "no prototype");
        }));
    Value made = realm.new_object();
    auto result = ordinary_create_from_constructor(agent, made, constructor, ProtoIntrinsics::Object);
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(testing::thrown_message(agent, result.error()), "no prototype");
    // The throw comes out of reading "prototype", before the step that sets it, so the realm's
    // default is still in place.
    EXPECT_EQ(prototype_of(made), realm.object_prototype());
}

}

}
