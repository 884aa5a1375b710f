#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/collection_scope.h"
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

TEST(RootingCheckDeathTest, an_unrooted_heap_key_read_after_an_allocation_stops_with_its_site)
{
    Agent agent;
    RootScope scope(agent.scoped_roots);
    PropertyKey key = PropertyKey::from_string_value(agent.heap.string_from_str("longer than seven bytes"));
    allocate(agent);
    EXPECT_DEATH((void)key.bits(), stale_use_at("String", __LINE__));
    EXPECT_DEATH((void)key.as_value(), stale_use_at("String", __LINE__));
}

// A local container is not traced: each kind of element it can hold is caught, read in place
// or copied out first.
TEST(RootingCheckDeathTest, an_unrooted_container_element_read_after_an_allocation_stops_with_its_site)
{
    Agent agent;
    RootScope scope(agent.scoped_roots);
    std::vector<Value> values { agent.heap.string_from_str("longer than seven bytes") };
    std::vector<PropertyKey> keys { PropertyKey::from_string_value(values[0]) };
    std::vector<OrdinaryObjectIndex> objects { agent.heap.create_empty_object_record() };
    allocate(agent);
    EXPECT_DEATH((void)values[0].index(), stale_use_at("String", __LINE__));
    EXPECT_DEATH((void)keys[0].bits(), stale_use_at("String", __LINE__));
    EXPECT_DEATH((void)objects.front().value(), stale_use_at("OrdinaryObject", __LINE__));
    auto copy_then_read = [&] {
        Value copied = values.back();
        (void)copied.index();
    };
    EXPECT_DEATH(copy_then_read(), "unrooted String handle .* at .*rooting_check_test.cpp");
}

TEST(RootingCheck, rooted_containers_and_keys_and_containers_filled_after_the_allocation_are_current)
{
    Agent agent;
    RootScope scope(agent.scoped_roots);
    RootedVector<Value> values(agent.scoped_roots);
    values.push_back(agent.heap.string_from_str("longer than seven bytes"));
    RootedVector<OrdinaryObjectIndex> objects(agent.scoped_roots);
    objects.push_back(agent.heap.create_empty_object_record());
    Rooted<PropertyKey> key(agent.scoped_roots, PropertyKey::from_string_value(values.get(0)));
    PropertyKey small = PropertyKey::integer(7); // Inline keys name no record.
    allocate(agent);
    (void)values.get(0).index();
    (void)values.elements()[0].index();
    (void)objects.get(0).value();
    (void)key.get().bits();
    (void)small.bits();
    // A container filled after the allocation holds current values, also once it has grown.
    std::vector<Value> later;
    for (int i = 0; i < 40; ++i) {
        later.push_back(values.get(0));
    }
    (void)later[0].index();
    (void)later.back().index();
    // A container moved into traced storage is no longer checked.
    std::vector<Value> parked { values.get(0) };
    uint32_t collection = agent.scoped_collections.push_values(std::move(parked));
    allocate(agent);
    std::vector<Value> back = agent.scoped_collections.release_values(collection);
    EXPECT_EQ(back.size(), 1u);
    // Taken back out of traced storage, even into the local that first owned the storage (as a
    // pooled argument vector is), the handles are current.
    collection = agent.scoped_collections.push_values(std::move(back));
    allocate(agent);
    back = agent.scoped_collections.release_values(collection);
    (void)back[0].index();
    std::vector<PropertyKey> keys { key.get() };
    collection = agent.scoped_collections.push_keys(std::move(keys));
    allocate(agent);
    keys = agent.scoped_collections.take_keys(collection);
    (void)keys[0].bits();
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

// Inside a collection no read is checked, and a handle stale before it is caught after it.
TEST(RootingCheckDeathTest, a_handle_stale_before_a_collection_is_caught_after_it)
{
    Agent agent;
    RootScope scope(agent.scoped_roots);
    Value stale = agent.heap.string_from_str("longer than seven bytes");
    std::vector<Value> local { agent.heap.string_from_str("another text of more than seven bytes") };
    allocate(agent);
    {
        CollectionScope collection;
        (void)stale.index();
        (void)local[0].index();
    }
    EXPECT_DEATH((void)stale.index(), stale_use_at("String", __LINE__));
    EXPECT_DEATH((void)local[0].index(), stale_use_at("String", __LINE__));
}

// What the collector copies onto the stack is current after it.
TEST(RootingCheck, handles_the_collector_copies_onto_the_stack_are_current_after_it)
{
    Agent agent;
    RootScope scope(agent.scoped_roots);
    Value stale = agent.heap.string_from_str("longer than seven bytes");
    allocate(agent);
    Value copied;
    {
        CollectionScope collection;
        (void)stale.index();
        copied = stale;
    }
    (void)copied.index();
}

#endif

}
