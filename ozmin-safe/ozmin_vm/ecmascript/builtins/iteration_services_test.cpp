#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/iteration_services.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/testing/fake_iteration.h"

namespace ozmin::vm {

namespace {

// Adds 100 to the index of every value it is given, as a moving collector renumbers them.
struct Renumber final : RootedElementVisitor {
    void visit(Value& value) override
    {
        ++values;
        value = Value::heap(value.tag(), value.index() + 100);
    }
    void visit(PropertyKey&) override { ADD_FAILURE() << "an iterator record holds no keys"; }
    void visit_handle(uint8_t, uint32_t&) override { ADD_FAILURE() << "an iterator record holds no handles"; }
    int values { 0 };
};

}

// The collector reaches both values of a live record through the root list and renumbers them
// where the steps read them; the record takes no scoped-root slot and leaves the list when it goes.
TEST(RootedIteratorRecord, the_collector_renumbers_the_fields_in_place)
{
    ScopedRoots roots;
    Renumber renumber;
    {
        RootedIteratorRecord record(
            roots, IteratorRecord { Value::heap(ValueTag::Object, 7), Value::heap(ValueTag::Object, 9), false });
        record.get().done = true;
        roots.for_each_rooted_vector([&](RootedVectorBase& vector) { vector.visit_elements(renumber); });
        EXPECT_EQ(renumber.values, 2);
        EXPECT_EQ(record.get().iterator, Value::heap(ValueTag::Object, 107));
        EXPECT_EQ(record.get().next_method, Value::heap(ValueTag::Object, 109));
        EXPECT_TRUE(record.get().done);
        EXPECT_EQ(roots.length(), 0u);
    }
    int live = 0;
    roots.for_each_rooted_vector([&](RootedVectorBase&) { ++live; });
    EXPECT_EQ(live, 0);
}

// An engine-internal iterator keeps its position in the record: steps on the rooted record see
// what the step before left, so a walk ends instead of reading the first element for ever.
TEST(RootedIteratorRecord, steps_keep_what_each_step_changed)
{
    Agent agent;
    testing::FakeIteration iteration;
    Value array
        = array_create_or_oom(agent, std::vector<Value> { Value::integer(4), Value::integer(5), Value::integer(6) });
    RootedIteratorRecord record(agent.scoped_roots, iteration.get_iterator(agent, array).value());
    std::vector<int64_t> seen;
    for (int guard = 0; guard < 10; ++guard) {
        auto next = iteration.step_value(agent, record.get());
        ASSERT_TRUE(next.has_value());
        if (!next.value()) {
            break;
        }
        seen.push_back(next.value()->inline_integer());
    }
    EXPECT_EQ(seen, (std::vector<int64_t> { 4, 5, 6 }));
    EXPECT_TRUE(record.get().done);
}

}
