/*
 * Checks how a function leads back to the realm it belongs to, and how construction picks a
 * default prototype from that realm. Two realms are created on one agent, so an answer from the
 * wrong realm shows up as a different object. The helpers read globals and prototypes from either
 * realm, and the tests compare the results by identity.
 */
#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/bound_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"

namespace ozmin::vm {

namespace {

class FunctionRealm : public ::testing::Test {
protected:
    void SetUp() override
    {
        first = create_realm(agent).realm;
        second = create_realm(agent).realm;
    }

    Value global(RealmIndex realm) { return realm_global_object(agent.heap, realm); }
    Value read(Value holder, std::string_view name)
    {
        // The holder must be an object, as the conversion is dereferenced unchecked. A throwing
        // read marks the test as failed but gives undefined, so the test can carry on.
        auto value = get(agent, *Object::try_from(holder), property_key_from_str(agent.heap, name));
        EXPECT_FALSE(value.is_error());
        return value.is_error() ? Value::undefined() : *value;
    }
    Value prototype_of(Value object) { return *Object::try_from(object)->internal_get_prototype_of(agent); }

    Agent agent;
    RealmIndex first;
    RealmIndex second;
};

// Every kind's intrinsic constructor is the realm's constructor whose "prototype" is the
// kind's default prototype; the kinds without a constructor have none.
TEST_F(FunctionRealm, each_kind_names_the_constructor_of_its_default_prototype)
{
    RealmIntrinsicBases bases = realm_intrinsic_bases(agent.heap, first);
    int with_constructor = 0;
    // Walks the kinds by number from 0 up to and including WeakSet, so it relies on the
    // enumeration having no gaps and on WeakSet being its last kind.
    for (uint8_t kind = 0; kind <= uint8_t(ProtoIntrinsics::WeakSet); ++kind) {
        SCOPED_TRACE(int(kind));
        auto constructor = realm_intrinsic_constructor(agent.heap, first, ProtoIntrinsics(kind));
        if (!constructor) {
            continue;
        }
        ++with_constructor;
        EXPECT_EQ(read(*constructor, "prototype"), intrinsic_prototype_for(bases, ProtoIntrinsics(kind)));
        EXPECT_EQ(get_function_realm(agent, *constructor), first);
    }
    // Keeps the loop from passing by skipping kinds: if a constructor lookup wrongly gave none,
    // the count would fall short. Adding a kind with a constructor changes this number.
    EXPECT_EQ(with_constructor, 42);
}

TEST_F(FunctionRealm, a_chain_of_bound_functions_leads_to_its_target_realm)
{
    Value target = read(global(first), "Error");
    Value function = target;
    // The chain is deep enough that a lookup recursing once per link would risk running out of
    // native stack.
    for (int i = 0; i < 100000; ++i) {
        function = *bound_function_create(agent, function, Value::undefined(), {});
    }
    EXPECT_EQ(get_function_realm(agent, function), first);
    // The second realm must give a different answer, which rules out a lookup that gives the first
    // realm for everything.
    EXPECT_EQ(get_function_realm(agent, read(global(second), "Error")), second);
}

// An error made for a new target of another realm whose "prototype" is no object takes that
// realm's default prototype, not the running realm's.
TEST_F(FunctionRealm, a_new_target_without_prototype_object_gives_its_own_realm_default)
{
    Value error_constructor = read(global(second), "Error");
    // A bound function of the first realm's TypeError is a constructor without "prototype".
    Value new_target = *bound_function_create(agent, read(global(first), "TypeError"), Value::undefined(), {});
    auto made = construct(agent, error_constructor, {}, new_target);
    ASSERT_FALSE(made.is_error());
    // The new target supplies only the realm and the called constructor supplies the kind, so the
    // result is the first realm's Error.prototype, although the new target wraps TypeError.
    EXPECT_EQ(prototype_of(*made), read(read(global(first), "Error"), "prototype"));
    // Without a separate new target, the prototype comes from the called constructor itself.
    auto plain = construct(agent, error_constructor, {});
    ASSERT_FALSE(plain.is_error());
    EXPECT_EQ(prototype_of(*plain), read(read(global(second), "Error"), "prototype"));
    auto other = construct(agent, read(global(first), "RangeError"), {});
    ASSERT_FALSE(other.is_error());
    EXPECT_EQ(prototype_of(*other), read(read(global(first), "RangeError"), "prototype"));
}

}

}
