/*
 * Drives one shared hook table through an agent and checks that its answers come from the host
 * record on top of the thread's host stack, or are fixed defaults when that stack is empty. The
 * hooks are the same `embed_hooks()` object throughout, so pushing a record with `HostStackScope`
 * is what changes an answer. Since the stack belongs to the thread, tests running on it share it,
 * and each must leave it empty for the next.
 */
#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_embed/embed_hooks.h"
#include "ozmin-safe/ozmin_embed/embed_host.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm::embedding {

namespace {

// A host whose answers are fields, counting the jobs it would run.
class FieldHost final : public EmbedHost {
public:
    HostResult call_host_function(uint32_t, std::vector<HostValue>) override { return {}; }
    bool poll_interrupt() override { return interrupt; }
    double local_time_zone_offset(double) override { return offset; }
    std::optional<uint64_t> heap_usage() override { return usage; }
    void run_unmetered(std::function<void()> const& work) override { work(); }

    bool interrupt { false };
    double offset { 0 };
    // Unset by default, so a test can tell a host that answers none from one that gives a figure.
    std::optional<uint64_t> usage;
};

// Only `reaction` is set, as a label to tell queued jobs apart; these records are inspected but
// not run.
PromiseJobRecord job(uint32_t reaction)
{
    PromiseJobRecord record;
    record.reaction = reaction;
    return record;
}

TEST(EmbedHooks, answer_as_no_host_while_no_entry_is_in_progress)
{
    Agent agent;
    agent.host_hooks = &embed_hooks();
    // A record left on the stack would answer in place of the defaults below, so the test ends
    // here if there is one.
    ASSERT_EQ(host_stack_depth_for_testing(), 0u);
    EXPECT_EQ(agent.host_hooks->debug_name(), "EmbedHooks");
    EXPECT_FALSE(agent.host_hooks->poll_interrupt());
    EXPECT_EQ(agent.host_hooks->heap_usage(), std::nullopt);
    EXPECT_EQ(agent.host_hooks->local_time_zone_offset(0), 0);
    EXPECT_FALSE(current_host());
}

// A job that no host on the thread takes is dropped, and its global roots go with it.
TEST(EmbedHooks, drop_a_job_without_a_host_and_release_its_roots)
{
    Agent agent;
    testing::TestRealm realm { agent };
    agent.host_hooks = &embed_hooks();
    PromiseReactionRecord reaction;
    reaction.handler_code = PromiseReactionRecord::no_handler;
    PromiseReactionIndex index = agent.heap.promise_reactions.push(std::move(reaction));
    Value held = realm.new_object();
    agent.host_hooks->enqueue_promise_job(agent, new_promise_reaction_job(agent, index, held));
    // Without this check the comparison below would also hold as 0 == 0, with no root slot ever
    // made.
    EXPECT_GT(agent.heap.global_roots.length(), 0u);
    // Every slot made is on the free list again, so the dropped job holds none.
    EXPECT_EQ(agent.heap.global_roots.free_list_length(), agent.heap.global_roots.length());
}

TEST(EmbedHooks, forward_to_the_innermost_entry_and_back_to_the_outer_after_it)
{
    Agent agent;
    agent.host_hooks = &embed_hooks();
    FieldHost outer_host;
    outer_host.offset = -60;
    outer_host.usage = 100;
    FieldHost inner_host;
    inner_host.interrupt = true;
    inner_host.offset = 120;
    auto outer = HostRecordRef::create(outer_host);
    auto inner = HostRecordRef::create(inner_host);
    {
        HostStackScope outer_entry(outer);
        EXPECT_EQ(agent.host_hooks->local_time_zone_offset(0), -60);
        EXPECT_EQ(agent.host_hooks->heap_usage(), 100u);
        {
            // Hides `outer` until the closing brace: the depth goes from 1 to 2 and back to 1.
            HostStackScope inner_entry(inner);
            EXPECT_TRUE(agent.host_hooks->poll_interrupt());
            EXPECT_EQ(agent.host_hooks->local_time_zone_offset(0), 120);
            // The inner host's missing figure is the answer; the hooks do not fall back to the
            // outer host's 100.
            EXPECT_EQ(agent.host_hooks->heap_usage(), std::nullopt);
            agent.host_hooks->enqueue_promise_job(agent, job(7));
        }
        EXPECT_FALSE(agent.host_hooks->poll_interrupt());
        agent.host_hooks->enqueue_promise_job(agent, job(8));
        agent.host_hooks->enqueue_promise_job(agent, job(9));
    }
    EXPECT_EQ(host_stack_depth_for_testing(), 0u);
    // Jobs are queued on the record, not on the stack entry, so job 7 outlives its scope for as
    // long as `inner` holds a reference.
    ASSERT_EQ(inner->pending_jobs().size(), 1u);
    EXPECT_EQ(inner->pending_jobs().front().reaction, 7u);
    // Jobs wait in the order they came.
    ASSERT_EQ(outer->pending_jobs().size(), 2u);
    EXPECT_EQ(outer->pending_jobs()[0].reaction, 8u);
    EXPECT_EQ(outer->pending_jobs()[1].reaction, 9u);
    // Popping an empty stack leaves it empty.
    embed_host_pop();
    EXPECT_EQ(host_stack_depth_for_testing(), 0u);
}

TEST(EmbedHooks, refuse_every_module_import_and_allow_string_compilation)
{
    Agent agent;
    testing::TestRealm realm(agent);
    agent.host_hooks = &embed_hooks();
    // No entry is in progress here, so the refusal comes from the hooks themselves and arrives as
    // a thrown value, not as an engine stop.
    Thrown error = agent.host_hooks->load_imported_module(agent, Value::undefined(), Value::small_string("./a.js"));
    EXPECT_EQ(testing::thrown_kind(agent, error), ExceptionType::TypeError);
    EXPECT_EQ(testing::thrown_message(agent, error), "modules cannot be imported here");
    EXPECT_FALSE(agent.host_hooks->ensure_can_compile_strings(agent).is_error());
    EXPECT_TRUE(agent.host_hooks->has_source_text_available(Value::undefined()));
    EXPECT_TRUE(agent.host_hooks->supported_import_attributes().empty());
    EXPECT_TRUE(agent.host_hooks->import_meta_properties(agent, Value::undefined()).empty());
    EXPECT_EQ(agent.host_hooks->host_data(), &embed_hooks());
}

TEST(NoHost, answers_nothing_and_runs_unmetered_work_directly)
{
    NoHost host;
    // `NoHost` returns a default-made `HostResult`, so this also pins that default to `Undefined`.
    EXPECT_EQ(host.call_host_function(0, { HostValue::of_number(1) }).kind, HostResult::Kind::Undefined);
    EXPECT_FALSE(host.poll_interrupt());
    EXPECT_EQ(host.local_time_zone_offset(1e12), 0);
    EXPECT_EQ(host.heap_usage(), std::nullopt);
    bool ran = false;
    // The flag is read right after the call, so the work must have run before `run_unmetered`
    // returned.
    host.run_unmetered([&] { ran = true; });
    EXPECT_TRUE(ran);
}

}

}
