/*
 * Tests the define, create and delete wrappers by the message each refusal throws, and the index
 * conversion by its results at the edges. Refusals come from two sources: a non-extensible object
 * with a fixed property, and a proxy whose traps return a falsy value. Each outcome is reduced to
 * text, with "(no throw)" for success, so that a single table covers wrappers of different result
 * types.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/property_operation_wrappers.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

namespace {

// What `answer_trap` returns. It is a global because the trap is a plain function and captures
// nothing, so a test must set it before the trap runs.
Value g_answer;

JsResult<Value> answer_trap(Agent&, Value, ArgumentsList) { return g_answer; }

class PropertyOperationWrappers : public ::testing::Test {
protected:
    PropertyKey key(std::string_view text) { return property_key_from_str(agent.heap, text); }
    Object object(Value value) { return *Object::try_from(value); }
    // A template, since the wrappers return `JsResult<void>` as well as `JsResult<bool>`. The
    // value of a success is dropped, only the fact that nothing was thrown is kept.
    template<typename T> std::string outcome(JsResult<T> const& result)
    {
        return result.is_error() ? testing::thrown_message(agent, result.error()) : "(no throw)";
    }

    // Must come before `realm`, which is constructed from it.
    Agent agent;
    testing::TestRealm realm { agent };
};

TEST_F(PropertyOperationWrappers, refusals_become_type_errors_naming_the_key)
{
    Value frozen = realm.new_object();
    realm.define(frozen, key("fixed"), Value::integer(1), ElementDescriptor { 7, Value(), Value() });
    // Has to follow the definition of "fixed", which would be refused on an object that is no
    // longer extensible.
    ASSERT_TRUE(object(frozen).internal_prevent_extensions(agent).value());
    Value handler = realm.new_object();
    // Zero converts to false, which a proxy takes as a refusal from either trap.
    g_answer = Value::integer(0);
    realm.define(handler, "defineProperty", realm.function(answer_trap));
    realm.define(handler, "deleteProperty", realm.function(answer_trap));
    Value refusing_proxy = agent.heap.create_proxy(realm.new_object(), handler);
    Value loose = realm.new_object();
    realm.define(loose, "x", Value::integer(1));
    // Asks for value 2 where "fixed" holds 1, so the definition is a real change and not a repeat
    // that would be accepted.
    PropertyDescriptor changed = PropertyDescriptor::data(Value::integer(2), true, true, true);
    struct Case {
        char const* name;
        std::string outcome;
        char const* expected;
    };
    // The wrappers run while this table is built, from top to bottom, and the loop below only
    // compares text. Deleting a missing key succeeds even on the non-extensible object.
    Case const cases[] = {
        { "define on a frozen property",
            outcome(define_property_or_throw(agent, object(frozen), key("fixed"), changed)),
            "Failed to defined property 'fixed' on object" },
        { "define an integer key",
            outcome(define_property_or_throw(agent, object(frozen), PropertyKey::integer(3), changed)),
            "Failed to defined property '3' on object" },
        { "create on a non-extensible object",
            outcome(try_create_data_property(agent, object(frozen), key("fresh"), Value::integer(1))),
            "Could not create property 'fresh'." },
        { "create through a refusing trap",
            outcome(try_create_data_property(agent, object(refusing_proxy), key("p"), Value::integer(1))),
            "Could not create property 'p'." },
        { "ordinary create on a non-extensible object",
            outcome(ordinary_create_data_property(
                agent, OrdinaryObjectIndex::from_u32(frozen.index()), key("fresh"), Value::integer(1))),
            "Could not create property 'fresh'." },
        { "delete a non-configurable property", outcome(delete_property_or_throw(agent, object(frozen), key("fixed"))),
            "Failed to delete property" },
        { "delete through a refusing trap", outcome(delete_property_or_throw(agent, object(refusing_proxy), key("p"))),
            "Failed to delete property" },
        { "delete a configurable property", outcome(delete_property_or_throw(agent, object(loose), key("x"))),
            "(no throw)" },
        { "delete a missing key", outcome(delete_property_or_throw(agent, object(frozen), key("none"))), "(no throw)" },
        { "create on an extensible object",
            outcome(try_create_data_property(agent, object(realm.new_object()), key("x"), Value::integer(1))),
            "(no throw)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.outcome, c.expected);
    }
    // The wrappers must release their key roots on the throwing paths as well as on success.
    EXPECT_EQ(agent.scoped_roots.length(), 0u);
}

TEST_F(PropertyOperationWrappers, value_to_index_clamps_to_the_infinity_stand_ins)
{
    Heap& heap = agent.heap;
    double const infinity = std::numeric_limits<double>::infinity();
    struct Case {
        Value number;
        int64_t expected;
    };
    // 2^53 and -7 are passed as integers and come back unchanged. The finite 1e300 and -1e300 land
    // one inside the extremes, which only the infinities reach, so a caller can still tell the two
    // apart.
    Case const cases[] = {
        { Value::integer(int64_t(1) << 53), 9007199254740992 },
        { Value::integer(-7), -7 },
        { number_from_f64(heap, -0.5), 0 },
        { number_from_f64(heap, 2.75), 2 },
        { number_from_f64(heap, -0.0), 0 },
        { number_from_f64(heap, std::nan("")), 0 },
        { number_from_f64(heap, 1e300), 9223372036854775806 },
        { number_from_f64(heap, -1e300), -9223372036854775807 },
        { number_from_f64(heap, infinity), std::numeric_limits<int64_t>::max() },
        { number_from_f64(heap, -infinity), std::numeric_limits<int64_t>::min() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(value_to_index(heap, c.number), c.expected);
    }
}

}

}
