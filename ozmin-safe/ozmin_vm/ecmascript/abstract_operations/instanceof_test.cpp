/*
 * Tests `instanceof` from the plain prototype walk to handlers, bound functions, proxies,
 * interrupts and native stack exhaustion, and the error text of `in`. The fixture supplies an
 * agent with a realm on it, and builds constructors out of a built-in function with a chosen
 * "prototype" value. Cases that expect an error compare the thrown message, which also shows which
 * check refused the input.
 */
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/instanceof.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/bound_function.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/function_host_hooks.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

namespace {

JsResult<Value> answer_one(Agent&, Value, ArgumentsList) { return Value::integer(1); }
// The trap that reads this captures nothing, so the test hands it the answer through a global, set
// before the first use.
Value g_trap_answer;
// Used both as a toString, where the error is swallowed, and as a getPrototypeOf trap, where "no
// text" must reach the caller.
JsResult<Value> throw_from_to_string(Agent& agent, Value, ArgumentsList)
{
    return agent.throw_exception_with_message(ExceptionType::TypeError, "no text");
}

class Instanceof : public ::testing::Test {
protected:
    // A built-in function whose "prototype" is `prototype`.
    Value constructor_with(Value prototype)
    {
        // The behaviour is only a filler here, as `instanceof` reads the constructor's "prototype"
        // and does not call the constructor.
        Value function = realm.function(answer_one);
        (void)get_or_create_backing_object(agent, *Object::try_from(function));
        realm.define(function, "prototype", prototype);
        return function;
    }
    std::string thrown(JsResult<bool> const& result)
    {
        // The fixed text makes a missing throw show up as a readable mismatch.
        return result.is_error() ? testing::thrown_message(agent, result.error()) : "(no throw)";
    }

    // Must be declared before `realm`, which is initialised with it.
    Agent agent;
    testing::TestRealm realm { agent };
};

TEST_F(Instanceof, walks_the_prototype_chain_to_the_constructors_prototype)
{
    Value prototype = realm.new_object();
    Value constructor = constructor_with(prototype);
    Value child = realm.new_object(prototype);
    // The walk from here takes two steps, to `child` and then to `prototype`, where it matches.
    Value grandchild = realm.new_object(child);
    EXPECT_TRUE(*instanceof_operator(agent, grandchild, constructor));
    EXPECT_TRUE(*instanceof_operator(agent, child, constructor));
    // False because the walk starts at the parent of the value, not at the value itself.
    EXPECT_FALSE(*instanceof_operator(agent, prototype, constructor));
    EXPECT_FALSE(*instanceof_operator(agent, realm.new_object(), constructor));
    // A primitive is no instance, before "prototype" is read.
    EXPECT_FALSE(*instanceof_operator(agent, Value::integer(5), constructor_with(Value::integer(3))));
    // With an object on the left, the check for primitives is passed, "prototype" is read as 3,
    // and that is refused.
    EXPECT_EQ(thrown(instanceof_operator(agent, realm.new_object(), constructor_with(Value::integer(3)))),
        "Non-object prototype found");
}

TEST_F(Instanceof, refuses_targets_that_are_no_objects_or_not_callable)
{
    EXPECT_EQ(
        thrown(instanceof_operator(agent, Value::undefined(), Value::integer(5))), "Invalid instanceof target 5.");
    Value plain = realm.new_object();
    realm.define(plain, "toString", realm.function([](Agent& a, Value, ArgumentsList) -> JsResult<Value> {
        return a.heap.string_from_str("[the plain one]");
    }));
    EXPECT_EQ(thrown(instanceof_operator(agent, Value::undefined(), plain)),
        "Invalid instanceof target [the plain one] is not a function.");
    Value silent = realm.new_object();
    realm.define(silent, "toString", realm.function(throw_from_to_string));
    // The message falls back to the kind tag, and the "no text" error leaves no trace in it.
    EXPECT_EQ(thrown(instanceof_operator(agent, Value::undefined(), silent)),
        "Invalid instanceof target [object Object] is not a function.");
    // A handler that is no function.
    Value with_handler = realm.new_object();
    // The value 1 is neither undefined nor null, so it counts as a handler and is refused before
    // the target itself is checked for being callable.
    realm.define(with_handler, PropertyKey::symbol(2), Value::integer(1));
    EXPECT_EQ(thrown(instanceof_operator(agent, Value::undefined(), with_handler)), "not a function");
}

TEST_F(Instanceof, a_has_instance_handler_answers_through_to_boolean)
{
    Value target = realm.new_object();
    // The target is a plain object that cannot be called, yet this is no error, because the
    // handler is asked first. Its answer 1 converts to true.
    realm.define(target, PropertyKey::symbol(2), realm.function(answer_one));
    EXPECT_TRUE(*instanceof_operator(agent, Value::undefined(), target));
    // The built-in handler runs OrdinaryHasInstance with its this.
    Value prototype = realm.new_object();
    Value constructor = constructor_with(prototype);
    Value handler = realm.function(function_prototype_has_instance);
    realm.define(constructor, PropertyKey::symbol(2), handler);
    EXPECT_TRUE(*instanceof_operator(agent, realm.new_object(prototype), constructor));
    EXPECT_FALSE(*instanceof_operator(agent, realm.new_object(), constructor));
}

TEST_F(Instanceof, a_long_chain_takes_a_step_per_link_and_meets_the_interrupt)
{
    Value prototype = realm.new_object();
    Value constructor = constructor_with(prototype);
    Value object = realm.new_object(prototype);
    // The chain ends up with 5001 links to `prototype`: one from the first object and 5000 from
    // this loop.
    for (int i = 0; i < 5000; ++i) {
        object = realm.new_object(object);
    }
    // Smaller than the number of links, so the budget runs out during the walk. That alone does
    // not end it: the first walk still answers true, and only the second, with a hook that asks
    // for an interrupt, throws.
    agent.step_budget = 2048;
    EXPECT_TRUE(*instanceof_operator(agent, object, constructor));
    testing::FunctionHostHooks hooks;
    hooks.interrupt = [] { return true; };
    agent.host_hooks = &hooks;
    EXPECT_EQ(thrown(instanceof_operator(agent, object, constructor)), "Script terminated: interrupted");
}

TEST_F(Instanceof, a_bound_target_answers_for_its_target_and_a_proxy_link_runs_its_trap)
{
    Value prototype = realm.new_object();
    Value constructor = constructor_with(prototype);
    auto bind = [&](Value target) { return bound_function_create(agent, target, Value::undefined(), {}).value(); };
    Value bound = bind(constructor);
    Value twice_bound = bind(bound);
    Value instance = realm.new_object(prototype);
    // A proxy whose getPrototypeOf trap answers `prototype`, over a plain object.
    Value handler = realm.new_object();
    realm.define(handler, "getPrototypeOf",
        realm.function([](Agent&, Value, ArgumentsList) -> JsResult<Value> { return g_trap_answer; }));
    g_trap_answer = prototype;
    // The proxy's target is a plain object without `prototype` on its chain, so a true answer can
    // only come from the trap.
    Value proxy = agent.heap.create_proxy(realm.new_object(), handler);
    // The first step reaches the proxy, which does not match, and the second asks its trap.
    Value behind_proxy = realm.new_object(proxy);
    Value throwing_handler = realm.new_object();
    realm.define(throwing_handler, "getPrototypeOf", realm.function(throw_from_to_string));
    Value throwing_proxy = agent.heap.create_proxy(realm.new_object(), throwing_handler);

    struct Case {
        std::string_view name;
        Value object;
        Value target;
        std::string expected;
    };
    Case const cases[] = {
        { "bound, an instance", instance, bound, "true" },
        { "bound, not an instance", realm.new_object(), bound, "false" },
        { "bound twice, an instance", instance, twice_bound, "true" },
        { "bound, a primitive", Value::integer(1), bound, "false" },
        { "a proxy answered by its trap", proxy, constructor, "true" },
        { "a proxy further up the chain", behind_proxy, constructor, "true" },
        { "a trap that throws", throwing_proxy, constructor, "no text" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = instanceof_operator(agent, c.object, c.target);
        // Answers and thrown messages are turned into one string, so a single column of the table
        // covers both.
        EXPECT_EQ(result.is_error() ? thrown(result) : (*result ? "true" : "false"), c.expected);
    }
}

TEST_F(Instanceof, a_million_bound_links_end_in_the_stack_overflow_error)
{
    Value target = constructor_with(realm.new_object());
    for (int i = 0; i < 1000000; ++i) {
        // Building the chain is a plain loop; the recursion starts only when `instanceof` follows
        // the links.
        target = bound_function_create(agent, target, Value::undefined(), {}).value();
    }
    char base = 0;
    // The limit is set after the chain is built and measured from a local of this frame. At 256
    // KiB it is far too small for a million nested links, so the check must turn the descent into
    // a RangeError.
    agent.stack_base = reinterpret_cast<uintptr_t>(&base);
    agent.stack_limit = 256 * 1024;
    EXPECT_EQ(thrown(instanceof_operator(agent, realm.new_object(), target)), "Maximum call stack size exceeded");
}

TEST_F(Instanceof, the_in_operator_error_names_the_type)
{
    struct Case {
        Value value;
        std::string expected;
    };
    Case const cases[] = {
        { Value::integer(5), "right-hand side of 'in' should be an object, got number." },
        { Value::undefined(), "right-hand side of 'in' should be an object, got undefined." },
        { Value::small_string("s"), "right-hand side of 'in' should be an object, got string." },
        { Value::boolean(true), "right-hand side of 'in' should be an object, got boolean." },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected);
        // The function hands back the thrown error itself, not a JsResult, so there is no success
        // case to test for.
        EXPECT_EQ(testing::thrown_message(agent, throw_in_operator_type_error(agent, c.value)), c.expected);
    }
}

}

}
