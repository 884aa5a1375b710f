/*
 * Checks which global roots each kind of promise job creates, in what order, and which realm it
 * picks. The fixture gives the running context realm 7 and the tests use other small numbers for
 * functions and awaits, so a slot's index shows where the realm came from. Slots are read directly
 * for tag and index, and the growth of the root table shows how many a job used. The last test
 * covers the reuse of slots that were taken back.
 */
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/promise_job_records.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

namespace {

JsResult<Value> noop(Agent&, Value, ArgumentsList) { return Value::undefined(); }

class PromiseJobs : public ::testing::Test {
protected:
    PromiseJobs()
    {
        promise = agent.heap.promises.push(PromiseHeapData {});
        // A realm number that no function here is given: finding 7 in a slot means the lookup fell
        // back to the running realm.
        agent.execution_context_stack.back().realm = RealmIndex::from_u32(7);
    }
    RootSlot slot(uint32_t number) { return agent.heap.global_roots.slot_for_testing(number); }
    // Pushes a reaction with just the fields that choose the realm: `handler` counts for code 0,
    // and `await_reaction` for codes that name an await.
    PromiseReactionIndex reaction(uint8_t code, Value handler = Value(), uint32_t await_reaction = 0)
    {
        PromiseReactionRecord record;
        record.handler_code = code;
        record.handler = handler;
        record.await_reaction = AwaitReactionIndex::from_u32(await_reaction);
        return agent.heap.promise_reactions.push(std::move(record));
    }

    Agent agent;
    testing::TestRealm realm { agent };
    PromiseIndex promise;
};

TEST_F(PromiseJobs, a_thenable_job_roots_realm_promise_thenable_and_then_in_order)
{
    Value then_function = create_builtin_function(agent, noop, Value(), 0, RealmIndex::from_u32(3));
    Value thenable = realm.new_object();
    // No slot has been taken back in this test, so new roots are appended and the table's length
    // is the number of the next one.
    size_t first = agent.heap.global_roots.length();
    PromiseJobRecord job = new_promise_resolve_thenable_job(agent, promise, *Object::try_from(thenable), then_function);
    EXPECT_EQ(job.kind, PromiseJobRecord::Kind::ResolveThenable);
    EXPECT_EQ(job.realm_present, 1u);
    EXPECT_EQ(job.realm, first);
    EXPECT_EQ(job.promise, first + 1);
    EXPECT_EQ(job.thenable, first + 2);
    EXPECT_EQ(job.then_function, first + 3);
    EXPECT_EQ(slot(job.realm).tag, uint8_t(RootKind::Realm));
    EXPECT_EQ(slot(job.realm).index, 3u); // The then-function's own realm.
    EXPECT_EQ(slot(job.promise).tag, uint8_t(ValueTag::Promise));
    EXPECT_EQ(slot(job.thenable).tag, uint8_t(ValueTag::Object));
    EXPECT_EQ(slot(job.then_function).tag, uint8_t(ValueTag::BuiltinFunction));

    // A proxy then-function gives its target's realm (ECMA-262 GetFunctionRealm); one over a
    // target without a realm of its own gives the running realm.
    Value proxy = agent.heap.create_proxy(then_function, realm.new_object());
    job = new_promise_resolve_thenable_job(agent, promise, *Object::try_from(thenable), proxy);
    EXPECT_EQ(slot(job.realm).index, 3u);
    Value over_object = agent.heap.create_proxy(realm.new_object(), realm.new_object());
    job = new_promise_resolve_thenable_job(agent, promise, *Object::try_from(thenable), over_object);
    EXPECT_EQ(slot(job.realm).index, 7u);
}

TEST_F(PromiseJobs, a_reaction_job_takes_its_realm_from_the_handler)
{
    uint32_t await_with_realm
        = agent.heap.await_reactions.push(AwaitReactionRecord { RealmIndex::from_u32(5), PromiseIndex(), nullptr })
              .value();
    // A default record has no realm; it is kept for the stop check at the end of the test.
    uint32_t await_without = agent.heap.await_reactions.push(AwaitReactionRecord {}).value();
    Value handler = create_builtin_function(agent, noop, Value(), 0, RealmIndex::from_u32(4));
    struct Case {
        char const* name;
        PromiseReactionIndex reaction;
        Value argument;
        uint32_t realm; // 0 = no realm
        // One slot for the reaction, one more for a realm and one more for an argument without an
        // inline form. The heap argument case has no realm and makes 1 + 1 = 2; the undefined
        // argument is held inline, which leaves 1.
        size_t slots;
    };
    Case const cases[] = {
        { "handler function", reaction(0, handler), Value::integer(1), 4, 2 },
        { "built-in handler, inline argument", reaction(3), Value::undefined(), 0, 1 },
        { "built-in handler, heap argument", reaction(9), realm.new_object(), 0, 2 },
        { "await reaction", reaction(12, Value(), await_with_realm), Value::null(), 5, 2 },
    };
    std::vector<PromiseJobRecord> jobs;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        size_t before = agent.heap.global_roots.length();
        PromiseJobRecord job = new_promise_reaction_job(agent, c.reaction, c.argument);
        EXPECT_EQ(job.kind, PromiseJobRecord::Kind::Reaction);
        EXPECT_EQ(agent.heap.global_roots.length() - before, c.slots);
        EXPECT_EQ(slot(job.reaction).tag, uint8_t(RootKind::PromiseReaction));
        EXPECT_EQ(slot(job.reaction).index, c.reaction.value());
        EXPECT_EQ(job.realm_present, c.realm != 0 ? 1u : 0u);
        if (c.realm != 0) {
            EXPECT_EQ(slot(job.realm).index, c.realm);
        }
        // The jobs are kept in the order of `cases`, so that index i below pairs each job with the
        // argument it was made from.
        jobs.push_back(job);
    }
    // The job runner takes the arguments back.
    for (size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_EQ(agent.heap.global_roots.take_value(jobs[i].argument), cases[i].argument);
    }
    // An await reaction whose record has no realm must stop the engine, not give a job without a
    // realm.
    EXPECT_EQ(testing::stop_text(
                  [&] { (void)new_promise_reaction_job(agent, reaction(1, Value(), await_without), Value::null()); }),
        "called `Option::unwrap()` on a `None` value");
}

TEST_F(PromiseJobs, taken_slots_are_reused)
{
    uint32_t first = global_root_create_promise(agent, promise);
    EXPECT_EQ(agent.heap.global_roots.take_typed<kinds::Promise>(first), promise);
    // The freed number comes back for a root of another kind, so slots are shared between kinds
    // and a number alone does not tell what it holds.
    EXPECT_EQ(global_root_create_realm(agent, RealmIndex::from_u32(2)), first);
    // A number on the free list whose slot was filled again is dropped.
    uint32_t second = global_root_create_promise(agent, promise);
    EXPECT_EQ(agent.heap.global_roots.take_typed<kinds::Promise>(second), promise);
    uint32_t refilled = global_root_create_promise(agent, promise);
    EXPECT_EQ(refilled, second);
    // Each reuse has to take its number off the free list; one left behind could hand out a slot
    // that is in use.
    EXPECT_EQ(agent.heap.global_roots.free_list_length(), 0u);
}

}

}
