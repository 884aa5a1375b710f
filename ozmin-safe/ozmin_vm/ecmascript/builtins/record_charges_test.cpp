/*
 * Pins how much each kind of heap creation adds to `alloc_counter`, one table row per kind. A
 * change to a record's charge must be matched by its row here.
 */
#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/keyed_collections/map_group_by.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

TEST(RecordCharges, each_creation_adds_its_kinds_charge_to_the_allocation_counter)
{
    struct Case {
        char const* name;
        // A plain function pointer, so the lambdas in the table cannot capture and get the agent
        // as their argument.
        void (*create)(Agent&);
        uint64_t charge;
    };
    Case const cases[] = {
        { "heap number", [](Agent& agent) { (void)agent.heap.create_number(0.5); }, 16 },
        { "symbol", [](Agent& agent) { (void)agent.heap.create_symbol(Value::undefined()); }, 8 },
        { "error", [](Agent& agent) { (void)agent.heap.create_error(ExceptionType::TypeError, Value::undefined()); },
            24 },
        { "primitive object", [](Agent& agent) { (void)agent.heap.create_primitive_object(Value::integer(1)); }, 12 },
        { "built-in function",
            [](Agent& agent) {
                (void)create_builtin_function(
                    agent, [](Agent&, Value, ArgumentsList) -> JsResult<Value> { return Value::undefined(); }, Value(),
                    0, RealmIndex());
            },
            40 },
        { "map", [](Agent& agent) { (void)alloc_map(agent); }, 96 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh agent per case keeps earlier cases out of the count, and reading the counter
        // after its construction leaves out what the agent itself allocated.
        Agent agent;
        uint64_t before = agent.heap.alloc_counter;
        c.create(agent);
        EXPECT_EQ(agent.heap.alloc_counter - before, c.charge);
    }
}

}
