/*
 * Checks how iterator_result_step_value reads the result object of an iteration step, both from
 * the object's own storage and through the general property lookup. The fixture builds results in
 * its own agent and realm and turns each step into text, so that done, a value and a thrown
 * message are compared the same way. A table covers conversions, missing and inherited properties,
 * the key limit and a non-object, and a second test counts the calls of a getter.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/iterator_results.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

namespace {

// At namespace scope because the getter's lambda captures nothing; the test sets it to 0 just
// before the step it measures.
int s_getter_calls = 0;

class IteratorResults : public ::testing::Test {
public:
    void define(Value object, std::string_view name, Value value)
    {
        realm.define(object, property_key_from_str(agent.heap, name), value);
    }
    // The step as text: "done", the value's integer, or the thrown message.
    std::string step(Value result)
    {
        auto stepped = iterator_result_step_value(agent, result);
        if (stepped.is_error()) {
            return "throws " + testing::thrown_message(agent, stepped.error());
        }
        // The value is read as an inline integer, so a case that is not done must give an integer.
        return stepped->done ? "done" : std::to_string(stepped->value.inline_integer());
    }

    Agent agent;
    // Built from agent, so it must be declared after it; it is then also destroyed first.
    testing::TestRealm realm { agent };
};

TEST_F(IteratorResults, results_give_done_or_their_value)
{
    struct Case {
        char const* name;
        std::function<Value(IteratorResults&)> make;
        char const* step;
    };
    Case const cases[] = {
        { "done false with a value",
            [](IteratorResults& t) {
                Value r = t.realm.new_object();
                t.define(r, "value", Value::integer(5));
                t.define(r, "done", Value::boolean(false));
                return r;
            },
            "5" },
        { "done 0 converts to false",
            [](IteratorResults& t) {
                Value r = t.realm.new_object();
                t.define(r, "done", Value::integer(0));
                t.define(r, "value", Value::integer(5));
                return r;
            },
            "5" },
        { "done \"yes\" converts to true",
            [](IteratorResults& t) {
                Value r = t.realm.new_object();
                t.define(r, "done", t.agent.heap.string_from_str("yes"));
                return r;
            },
            "done" },
        { "no done reads as not done",
            [](IteratorResults& t) {
                // With no own "done" the general path reads undefined, which converts to false.
                Value r = t.realm.new_object();
                t.define(r, "value", Value::integer(4));
                return r;
            },
            "4" },
        { "a value on the prototype",
            [](IteratorResults& t) {
                // The own "done" is read directly, but "value" is not own, so the general path
                // reads "done" again and then finds 6 on p.
                Value p = t.realm.new_object();
                t.define(p, "value", Value::integer(6));
                Value r = t.realm.new_object(p);
                t.define(r, "done", Value::boolean(false));
                return r;
            },
            "6" },
        { "nine own keys take the general path",
            [](IteratorResults& t) {
                Value r = t.realm.new_object();
                // Seven fillers plus "done" and "value" make nine keys, one above
                // small_result_keys (8).
                for (char const* name : { "a", "b", "c", "d", "e", "f", "g" }) {
                    t.define(r, name, Value::integer(0));
                }
                t.define(r, "done", Value::boolean(false));
                t.define(r, "value", Value::integer(3));
                return r;
            },
            "3" },
        { "a result that is not an object", [](IteratorResults&) { return Value::integer(9); },
            "throws Iterator returned a non-object result" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(step(c.make(*this)), c.step);
    }
}

TEST_F(IteratorResults, a_done_getter_runs_exactly_once)
{
    Value r = realm.new_object();
    Value getter = realm.function([](Agent&, Value, ArgumentsList) -> JsResult<Value> {
        ++s_getter_calls;
        return Value::boolean(false);
    });
    // The direct read refuses an accessor without running it, so the single call comes from the
    // general path.
    realm.define(r, property_key_from_str(agent.heap, "done"), Value(),
        ElementDescriptor { ElementDescriptor::getter_only, getter, Value() });
    define(r, "value", Value::integer(7));
    s_getter_calls = 0;
    EXPECT_EQ(step(r), "7");
    EXPECT_EQ(s_getter_calls, 1);
}

}

}
