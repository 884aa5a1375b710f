/*
 * Checks where script functions and default class constructors keep "length", "name" and
 * "prototype": in the function's heap record while that is enough, in a backing object once
 * something needs one. The tests share a fixture that pushes a running script context, from which
 * function creation takes its environment and script. A test makes a function with the fixture's
 * helper, changes it through the functions under test, and reads it back as properties and, in
 * places, straight from the record. Own keys are compared as ordered lists, so the order in which
 * properties enter the backing object is checked too.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/bound_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ecmascript_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/private_environment.h"
#include "ozmin-safe/ozmin_vm/heap/well_known_keys.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

using testing::stop_text;
using testing::text_of;

namespace {

// The symbol the naming test uses; its description has to read "Symbol.iterator" for the bracketed
// names expected there.
constexpr uint32_t symbol_iterator = 4;

// Holds the agent and realm, and turns the index a creation call returns into a tagged Value and
// back, since the property operations take an Object while the functions under test take an index.
class ScriptFunctions : public ::testing::Test {
protected:
    // Runs after the members are built, so the agent and its test realm exist before the context
    // goes on the stack.
    ScriptFunctions()
    {
        // A running script context with a stand-in for its script record.
        ExecutionContext context;
        // Function creation stops the engine without an active script or module, so this must not
        // be empty.
        context.script_or_module = Value::heap(ValueTag::Module, 1);
        // Creation takes a function's environment from the running code when the parameters name
        // none, as in create() below.
        context.code = CodeState {};
        context.code->lexical_environment = Environment::declarative(DeclarativeEnvironmentIndex::from_u32(1));
        context.code->variable_environment = Environment::declarative(DeclarativeEnvironmentIndex::from_u32(1));
        // The default constructor test expects this index, 1, back from get_function_realm.
        context.realm = RealmIndex::from_u32(1);
        // The stack gets a copy, so the context is filled in first; later changes have to go
        // through execution_context_stack.back().
        agent.execution_context_stack.push_back(context);
    }

    // Makes a function without a name, so that each test can give one afterwards. An empty
    // prototype selects the running realm's Function.prototype; another one forces a backing
    // object.
    Value create(uint32_t parameter_count, Value prototype = Value())
    {
        OrdinaryFunctionParameters parameters;
        parameters.parameter_count = parameter_count;
        parameters.function_prototype = prototype;
        return Value::heap(ValueTag::ECMAScriptFunction, ordinary_function_create(agent, parameters).value());
    }
    // Drops the tag without checking it, so the value must be a script function; another kind
    // would index the wrong heap table.
    ECMAScriptFunctionIndex index(Value function) { return ECMAScriptFunctionIndex::from_u32(function.index()); }
    // Dereferences the result unchecked, so the value must be an object.
    Object object(Value value) { return *Object::try_from(value); }
    PropertyKey key(std::string const& text) { return property_key_from_str(agent.heap, text); }
    // Returns the own keys as text in the order the object reports them, so comparing with a list
    // checks order as well as presence.
    std::vector<std::string> own_keys(Value value)
    {
        std::vector<std::string> keys;
        auto found = object(value).try_own_property_keys(agent);
        for (PropertyKey k : *found) {
            keys.push_back(text_of(agent.heap, property_key_to_value(agent.heap, k)));
        }
        return keys;
    }
    // Gives only the descriptor and drops the result code. A test for a missing property has to
    // look at the code itself, as the one for a given prototype without "constructor" does.
    PropertyDescriptor own(Value value, PropertyKey k)
    {
        return object(value).try_get_own_property(agent, k).descriptor;
    }

    // Declared before the realm, whose initializer takes it: members are built in this order and
    // destroyed in reverse.
    Agent agent;
    testing::TestRealm realm { agent };
};

TEST_F(ScriptFunctions, length_lives_in_the_record_until_the_count_needs_more_than_a_byte)
{
    struct Case {
        uint32_t count;
        bool backing;
    };
    // 255 is the last count that fits the byte and 256 the first that does not, so the two sit on
    // either side of the switch to a backing object.
    Case const cases[] = { { 0, false }, { 255, false }, { 256, true }, { 70000, true } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.count);
        Value function = create(c.count);
        auto const& record = agent.heap.ecmascript_functions[index(function)];
        // For 256 and 70000 the record's byte stays at 255, the same as for a real count of 255.
        // Only the presence of a backing object tells them apart, so the byte must not be read
        // alone.
        EXPECT_EQ(record.length, c.count < 255 ? c.count : 255);
        EXPECT_EQ(!record.backing_object.is_none(), c.backing);
        // The property read gives the full count from either place: 255 comes from the record,
        // 70000 from the backing object.
        EXPECT_EQ(object(function).try_get(agent, well_known_keys::length, 0).payload, Value::integer(c.count));
        PropertyDescriptor length = own(function, well_known_keys::length);
        EXPECT_EQ(length.writable, 0);
        EXPECT_EQ(length.enumerable, 0);
        EXPECT_EQ(length.configurable, 1);
        EXPECT_EQ(object(function).try_get_prototype_of(agent), realm.prototype(ProtoIntrinsics::Function));
        EXPECT_EQ(record.this_mode, ThisMode::Global);
        EXPECT_EQ(record.constructor_status, ConstructorStatus::NotConstructor);
    }
    // Another prototype is kept in a backing object from the start.
    Value other = realm.new_object();
    // A count of 2 would fit the record, so here the prototype alone is what brings the backing
    // object.
    Value function = create(2, other);
    EXPECT_EQ(object(function).try_get_prototype_of(agent), other);
    // No name was given at creation, so the backing object made there starts with "length" only.
    EXPECT_EQ(own_keys(function), (std::vector<std::string> { "length" }));
}

TEST_F(ScriptFunctions, a_first_own_property_moves_length_and_name_into_a_backing_object_before_it)
{
    Value function = create(3);
    set_function_name(agent, index(function), key("f"), FunctionNamePrefix::None);
    EXPECT_EQ(own_keys(function), (std::vector<std::string> { "length", "name" }));
    // Naming a function and listing its keys must not create the backing object; the set below is
    // what does.
    EXPECT_TRUE(backing_object_of(agent.heap, object(function)).is_none());
    EXPECT_EQ(
        object(function).try_set(agent, key("extra"), Value::integer(1), function, 0).code, TrySetResult::Code::Done);
    EXPECT_FALSE(backing_object_of(agent.heap, object(function)).is_none());
    EXPECT_EQ(own_keys(function), (std::vector<std::string> { "length", "name", "extra" }));
    EXPECT_EQ(text_of(agent.heap, own(function, well_known_keys::name).value), "f");
    EXPECT_EQ(own(function, well_known_keys::name).writable, 0);
    // From now on the backing object decides, also after "name" is gone.
    EXPECT_TRUE(*object(function).try_delete(agent, well_known_keys::name));
    // Unset, not the old "f": a deleted name must not come back from the function's record.
    EXPECT_EQ(object(function).try_get(agent, well_known_keys::name, 0).code, TryGetResult::Code::Unset);
    EXPECT_EQ(own_keys(function), (std::vector<std::string> { "length", "extra" }));
}

TEST_F(ScriptFunctions, set_function_name_builds_the_name_from_the_key_and_prefix)
{
    PrivateEnvironmentIndex environment = private_environment::create(agent.heap, PrivateEnvironmentIndex(), 0);
    auto secret = private_environment::add_private_name(agent.heap, environment, agent.heap.string_from_str("#s"));
    // set_function_name looks a private name up in the running context's private environment, so
    // the one holding "#s" has to be installed there before the private cases run.
    agent.execution_context_stack.back().code->private_environment = environment;
    // The empty Value makes a symbol without a description, whose name is the empty string and not
    // "[]". With the Set prefix the separating space remains, which gives "set ".
    SymbolIndex anonymous = agent.heap.create_symbol(Value());
    struct Case {
        char const* label;
        PropertyKey key;
        FunctionNamePrefix prefix;
        std::string name;
    };
    Case const cases[] = {
        { "string", key("method"), FunctionNamePrefix::None, "method" },
        { "long string with prefix", key("longerName"), FunctionNamePrefix::Get, "get longerName" },
        { "symbol", PropertyKey::symbol(symbol_iterator), FunctionNamePrefix::None, "[Symbol.iterator]" },
        { "symbol getter", PropertyKey::symbol(symbol_iterator), FunctionNamePrefix::Get, "get [Symbol.iterator]" },
        { "symbol without description", PropertyKey::symbol(anonymous.value()), FunctionNamePrefix::Set, "set " },
        { "symbol without description or prefix", PropertyKey::symbol(anonymous.value()), FunctionNamePrefix::None,
            "" },
        { "integer", PropertyKey::integer(5), FunctionNamePrefix::Get, "get 5" },
        { "bound", key("f"), FunctionNamePrefix::Bound, "bound f" },
        { "private method", private_environment::key_of(secret.name), FunctionNamePrefix::None, "#s" },
        { "private getter", private_environment::key_of(secret.name), FunctionNamePrefix::Get, "get #s" },
    };
    // Each case needs a new function, because a function that already has a name stops the engine
    // when named again.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        Value function = create(0);
        set_function_name(agent, index(function), c.key, c.prefix);
        EXPECT_EQ(text_of(agent.heap, object(function).try_get(agent, well_known_keys::name, 0).payload), c.name);
    }
    // A string key without prefix is the name itself.
    Value function = create(0);
    PropertyKey long_key = key("aLongMethodName");
    set_function_name(agent, index(function), long_key, FunctionNamePrefix::None);
    // Compares the stored Value with the key's own, not their texts: the key's string is used as
    // it is.
    EXPECT_EQ(agent.heap.ecmascript_functions[index(function)].name, long_key.as_value());
    // A second name and an unknown private name stop the engine.
    EXPECT_EQ(stop_text([&] { set_function_name(agent, index(function), key("g"), FunctionNamePrefix::None); }),
        "assertion failed: function.name.is_none()");
    // The function is made inside the lambda and has no name yet, so what stops the engine is the
    // lookup of a private name the environment does not hold, not the check for a second name.
    EXPECT_EQ(stop_text([&] {
        set_function_name(agent, index(create(0)), private_environment::key_of(77), FunctionNamePrefix::None);
    }),
        "Should always find PrivateName in scope when calling SetFunctionName");
}

TEST_F(ScriptFunctions, a_name_given_after_the_backing_object_is_written_there)
{
    // 300 exceeds the byte, so the backing object exists, with "length" alone, before the name is
    // given; "name" must then be added behind it.
    Value function = create(300);
    set_function_name(agent, index(function), key("wide"), FunctionNamePrefix::None);
    EXPECT_EQ(own_keys(function), (std::vector<std::string> { "length", "name" }));
    PropertyDescriptor name = own(function, well_known_keys::name);
    EXPECT_EQ(text_of(agent.heap, name.value), "wide");
    EXPECT_EQ(name.writable, 0);
    EXPECT_EQ(name.enumerable, 0);
    EXPECT_EQ(name.configurable, 1);
}

TEST_F(ScriptFunctions, make_constructor_gives_a_prototype_whose_constructor_is_the_function)
{
    // A fresh function (its backing object is made with the prototype), one whose backing
    // object exists already, and one too wide for the length byte: the same properties.
    enum class Start { Fresh, Backed, Wide };
    // Three starting states with a writable and a read-only prototype each: six runs that must end
    // with the same properties, however the backing object came about.
    for (Start start : { Start::Fresh, Start::Backed, Start::Wide })
        for (bool writable : { true, false }) {
            SCOPED_TRACE(::testing::Message() << int(start) << " " << writable);
            Value function = create(start == Start::Wide ? 300 : 1);
            set_function_name(agent, index(function), key("made"), FunctionNamePrefix::None);
            // Made after naming, so "length" and "name" are already in the backing object when
            // make_constructor adds "prototype".
            if (start == Start::Backed) {
                (void)get_or_create_backing_object(agent, object(function));
            }
            make_constructor(agent, index(function), writable);
            PropertyDescriptor length = own(function, well_known_keys::length);
            EXPECT_EQ(length.value, Value::integer(start == Start::Wide ? 300 : 1));
            EXPECT_EQ(length.writable, 0);
            EXPECT_EQ(length.enumerable, 0);
            EXPECT_EQ(length.configurable, 1);
            PropertyDescriptor name = own(function, well_known_keys::name);
            EXPECT_EQ(text_of(agent.heap, name.value), "made");
            EXPECT_EQ(name.writable, 0);
            EXPECT_EQ(name.enumerable, 0);
            EXPECT_EQ(name.configurable, 1);
            EXPECT_EQ(own_keys(own(function, key("prototype")).value), (std::vector<std::string> { "constructor" }));
            EXPECT_EQ(own(own(function, key("prototype")).value, key("constructor")).configurable, 1);
            EXPECT_EQ(object(function).try_get_prototype_of(agent), realm.prototype(ProtoIntrinsics::Function));
            // The made properties take later definitions as any other would.
            EXPECT_TRUE(*object(function).internal_define_own_property(
                agent, key("extra"), PropertyDescriptor::data(Value::integer(7), true, true, true)));
            // "prototype" is not configurable, so a new value is accepted only while it is
            // writable; the expected result is therefore the loop's own flag. When accepted, the
            // value becomes the number 1.
            EXPECT_EQ(*object(function).internal_define_own_property(
                          agent, key("prototype"), PropertyDescriptor::data(Value::integer(1), true, false, false)),
                writable);
            // Refused in both runs, since deletion depends on configurable and not on writable.
            EXPECT_FALSE(*object(function).internal_delete(agent, key("prototype")));
            EXPECT_EQ(own_keys(function), (std::vector<std::string> { "length", "name", "prototype", "extra" }));
            // Starts over with a new function, because the definition above may have replaced the
            // prototype object with a number.
            function = create(1);
            make_constructor(agent, index(function), writable);
            EXPECT_EQ(agent.heap.ecmascript_functions[index(function)].constructor_status, ConstructorStatus::Ordinary);
            EXPECT_TRUE(is_constructor(agent, function));
            PropertyDescriptor prototype = own(function, key("prototype"));
            EXPECT_EQ(prototype.writable, writable ? 1 : 0);
            EXPECT_EQ(prototype.enumerable, 0);
            EXPECT_EQ(prototype.configurable, 0);
            EXPECT_EQ(object(prototype.value).try_get_prototype_of(agent), realm.object_prototype());
            PropertyDescriptor constructor = own(prototype.value, key("constructor"));
            EXPECT_EQ(constructor.value, function);
            EXPECT_EQ(constructor.writable, writable ? 1 : 0);
            EXPECT_EQ(constructor.enumerable, 0);
            // This function was never named, yet "name" is listed: a backing object made on demand
            // for a fresh function gets both "length" and "name" before "prototype".
            EXPECT_EQ(own_keys(function), (std::vector<std::string> { "length", "name", "prototype" }));
        }
    // A given prototype gets no "constructor"; a class constructor keeps its status.
    Value function = create(0);
    // Set in the record by hand before the call, to show that make_constructor does not overwrite
    // a class status with Ordinary.
    agent.heap.ecmascript_functions[index(function)].constructor_status = ConstructorStatus::DerivedClass;
    Value given = realm.new_object();
    make_constructor(agent, index(function), false, given);
    EXPECT_EQ(own(function, key("prototype")).value, given);
    EXPECT_EQ(object(given).try_get_own_property(agent, key("constructor")).code, TryOwnProperty::Code::Absent);
    EXPECT_EQ(agent.heap.ecmascript_functions[index(function)].constructor_status, ConstructorStatus::DerivedClass);
}

TEST_F(ScriptFunctions, a_generator_function_prototype_inherits_from_the_generator_prototype)
{
    for (bool async : { false, true }) {
        SCOPED_TRACE(async);
        Value function = create(0);
        default_function_prototype(agent, index(function), async);
        PropertyDescriptor prototype = own(function, key("prototype"));
        EXPECT_EQ(prototype.writable, 1);
        EXPECT_EQ(prototype.enumerable, 0);
        EXPECT_EQ(prototype.configurable, 0);
        EXPECT_EQ(object(prototype.value).try_get_prototype_of(agent),
            realm.prototype(async ? ProtoIntrinsics::AsyncGenerator : ProtoIntrinsics::Generator));
        // Having a "prototype" does not make a function a constructor; that status comes from
        // make_constructor, which generator functions do not go through here.
        EXPECT_FALSE(is_constructor(agent, function));
    }
    // A refused definition is a TypeError with its own wording.
    Value function = create(0);
    default_function_prototype(agent, index(function), false);
    // The existing "prototype" is neither enumerable nor configurable, so a descriptor asking for
    // both is refused, and the refusal arrives as a thrown error instead of a false result.
    auto refused = ecmascript_function_define_prototype_property(
        agent, index(function), PropertyDescriptor::data(Value::integer(1), true, true, true));
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(testing::thrown_message(agent, refused.error()), "Failed to defined property on object");
}

TEST_F(ScriptFunctions, a_default_constructor_is_made_with_its_backing_object)
{
    Value prototype = realm.new_object();
    BuiltinConstructorParameters parameters;
    parameters.class_name = agent.heap.string_from_str("Point");
    // With no parent set, the constructor's own [[Prototype]] is the realm's Function.prototype,
    // which is checked below.
    parameters.prototype = prototype;
    Value constructor = Value::heap(
        ValueTag::BuiltinConstructorFunction, create_builtin_constructor_function(agent, parameters).value());
    EXPECT_EQ(own_keys(constructor), (std::vector<std::string> { "length", "name", "prototype" }));
    EXPECT_EQ(own(constructor, well_known_keys::length).value, Value::integer(0));
    EXPECT_EQ(text_of(agent.heap, object(constructor).try_get(agent, well_known_keys::name, 0).payload), "Point");
    PropertyDescriptor held = own(constructor, key("prototype"));
    EXPECT_EQ(held.value, prototype);
    EXPECT_EQ(held.writable + held.enumerable + held.configurable, 0);
    EXPECT_EQ(object(constructor).try_get_prototype_of(agent), realm.prototype(ProtoIntrinsics::Function));
    EXPECT_TRUE(is_constructor(agent, constructor));
    EXPECT_TRUE(object(constructor).is_extensible(agent).value());
    // Being a constructor does not make it callable: a plain call, without a new target, has to
    // throw.
    auto called = call(agent, constructor, Value::undefined(), {});
    ASSERT_TRUE(called.is_error());
    EXPECT_EQ(testing::thrown_message(agent, called.error()), "class constructors must be invoked with 'new'");
    // Its backing object comes with it; asking for another one is a broken invariant.
    auto const& record
        = agent.heap.builtin_constructor_functions[BuiltinConstructorFunctionIndex::from_u32(constructor.index())];
    EXPECT_FALSE(record.backing_object.is_none());
    EXPECT_EQ(get_function_realm(agent, constructor).value(), 1u);
    // Its realm is the one it was made in, kept in its record, not whichever realm runs later.
    agent.execution_context_stack.back().realm = RealmIndex::from_u32(7);
    EXPECT_EQ(get_function_realm(agent, constructor).value(), 1u);
    agent.execution_context_stack.back().realm = RealmIndex::from_u32(1);
}

TEST_F(ScriptFunctions, is_constructor_by_kind)
{
    // A built-in that can be called but not constructed, also used below as the target of a bound
    // function.
    Value plain = realm.function([](Agent&, Value, ArgumentsList) -> JsResult<Value> { return Value::undefined(); });
    Value script = create(0);
    Value script_constructor = create(0);
    make_constructor(agent, index(script_constructor));
    // Bound functions and proxies have no status of their own in this test: the answer follows the
    // target, so the bound constructor and the proxy give true and the bound built-in false.
    Value bound_constructor
        = bound_function_create(agent, script_constructor, Value::undefined(), ArgumentsList()).value();
    Value bound_plain = bound_function_create(agent, plain, Value::undefined(), ArgumentsList()).value();
    Value proxy = agent.heap.create_proxy(script_constructor, realm.new_object());
    struct Case {
        char const* label;
        Value value;
        bool expected;
    };
    // The last row is not an object at all; is_constructor must answer false for it and not stop.
    Case const cases[] = {
        { "regular built-in", plain, false },
        { "script function", script, false },
        { "script constructor", script_constructor, true },
        { "bound constructor", bound_constructor, true },
        { "bound regular built-in", bound_plain, false },
        { "proxy of a constructor", proxy, true },
        { "ordinary object", realm.new_object(), false },
        { "number", Value::integer(1), false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(is_constructor(agent, c.value), c.expected);
    }
}

}

}
