#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/handle_epoch.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {

#if defined(OZMIN_VM_CHECK_ROOTING)

namespace {

// The death message of a stale use at `line` of this file.
std::string stale_use_at(char const* kind, int line)
{
    return std::string("unrooted ") + kind + " handle .* at .*rooting_check_test.cpp:" + std::to_string(line);
}

// Allocates one record: an allocation point.
void allocate(Agent& agent) { (void)agent.heap.create_number(0.5); }

}

TEST(RootingCheckDeathTest, an_unrooted_value_read_after_an_allocation_stops_with_its_site)
{
    Agent agent;
    RootScope scope(agent.scoped_roots);
    Value text = agent.heap.string_from_str("longer than seven bytes");
    allocate(agent);
    EXPECT_DEATH((void)text.index(), stale_use_at("String", __LINE__));
}

TEST(RootingCheckDeathTest, an_unrooted_typed_handle_read_after_an_allocation_stops_with_its_site)
{
    Agent agent;
    RootScope scope(agent.scoped_roots);
    OrdinaryObjectIndex object = agent.heap.create_empty_object_record();
    allocate(agent);
    EXPECT_DEATH((void)object.value(), stale_use_at("OrdinaryObject", __LINE__));
}

TEST(RootingCheckDeathTest, a_stale_value_stored_into_a_record_is_a_use)
{
    Agent agent;
    RootScope scope(agent.scoped_roots);
    Value text = agent.heap.string_from_str("longer than seven bytes");
    allocate(agent);
    EXPECT_DEATH((void)agent.heap.create_error(ExceptionType::TypeError, text), "unrooted String handle");
}

TEST(RootingCheck, rooted_values_and_handles_read_back_after_allocations_are_current)
{
    Agent agent;
    RootScope scope(agent.scoped_roots);
    Rooted<Value> text(agent.scoped_roots, agent.heap.string_from_str("longer than seven bytes"));
    Rooted<OrdinaryObjectIndex> object(agent.scoped_roots, agent.heap.create_empty_object_record());
    for (int i = 0; i < 3; ++i) {
        allocate(agent);
    }
    EXPECT_EQ(text.get().index(), agent.heap.string_from_str("longer than seven bytes").index());
    EXPECT_FALSE(object.get().is_none());
    (void)object.get().value();
}

TEST(RootingCheck, reads_out_of_records_and_values_without_an_index_are_current)
{
    Agent agent;
    RootScope scope(agent.scoped_roots);
    Value message = agent.heap.string_from_str("longer than seven bytes");
    ErrorIndex error = ErrorIndex::from_u32(agent.heap.create_error(ExceptionType::TypeError, message).index());
    Value small = Value::integer(3);
    allocate(agent);
    Value from_record = agent.heap.errors[ErrorIndex::from_u32(1)].message;
    EXPECT_EQ(from_record.tag(), ValueTag::String);
    (void)from_record.index();
    EXPECT_EQ(small.inline_integer(), 3); // Inline values name no record.
    (void)error; // Stale, but never read.
}

TEST(RootingCheck, code_above_the_outermost_root_scope_is_not_checked)
{
    // Test and embedder code decides itself when collections may run.
    Agent agent;
    Value text = agent.heap.string_from_str("longer than seven bytes");
    allocate(agent);
    EXPECT_EQ(text.index(), agent.heap.string_from_str("longer than seven bytes").index());
}

#endif

}
