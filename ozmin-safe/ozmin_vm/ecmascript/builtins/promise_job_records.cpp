/*
 * Turns the parts of a pending job into a record of global root slots, so that it can wait in the
 * host's queue. The makers of promise and await jobs settle the realm first, from a function or
 * from a heap record, and create the roots after that. A missing await realm therefore stops the
 * engine before the job has made a root. The cleanup job makes no roots and copies the slots it is
 * given.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/promise_job_records.h"

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"

namespace ozmin::vm {

uint32_t global_root_create_promise(Agent& agent, PromiseIndex promise)
{
    return agent.heap.global_roots.create_typed(promise);
}

uint32_t global_root_create_realm(Agent& agent, RealmIndex realm)
{
    return agent.heap.global_roots.create_typed(realm);
}

uint32_t global_root_create_object(Agent& agent, Object object)
{
    // An Object can be one of several kinds, so its kind goes into the slot as the tag, next to
    // the index; the typed helpers above take theirs from the index type.
    return agent.heap.global_roots.create(uint8_t(object.kind()), object.index());
}

RootedValue global_root_create_value(Agent& agent, Value value) { return agent.heap.global_roots.create_value(value); }

PromiseJobRecord finalization_cleanup_host_job(FinalizationCleanupJob job)
{
    // No agent is passed because nothing is rooted here: the job's realm and registry are slot
    // numbers already, and the record takes them over.
    PromiseJobRecord record;
    record.realm_present = 1;
    record.realm = job.realm;
    record.kind = PromiseJobRecord::Kind::FinalizationCleanup;
    record.registry = job.registry;
    return record;
}

PromiseJobRecord new_promise_resolve_thenable_job(
    Agent& agent, PromiseIndex promise, Object thenable, Value then_function)
{
    // The job runs in the realm of the then function.
    RealmIndex realm = get_function_realm(agent, then_function);
    // The roots, in this order.
    PromiseJobRecord job;
    job.realm_present = 1;
    job.realm = global_root_create_realm(agent, realm);
    job.kind = PromiseJobRecord::Kind::ResolveThenable;
    job.promise = global_root_create_promise(agent, promise);
    job.thenable = global_root_create_object(agent, thenable);
    // `then_function` must be an object: the result of the conversion is used without a test.
    job.then_function = global_root_create_object(agent, *Object::try_from(then_function));
    return job;
}

PromiseJobRecord new_promise_reaction_job(Agent& agent, PromiseReactionIndex reaction, Value argument)
{
    // The handler decides the realm.
    auto const& record = agent.heap.promise_reactions[reaction];
    // Stays empty for the other handler codes; the job then has `realm_present` 0 and uses no slot
    // for a realm.
    std::optional<RealmIndex> realm;
    if (record.handler_code == PromiseReactionRecord::function_handler) {
        realm = get_function_realm(agent, record.handler);
    } else if (PromiseReactionRecord::names_await_reaction(record.handler_code)) {
        RealmIndex await_realm = agent.heap.await_reactions[record.await_reaction].realm;
        engine_check(!await_realm.is_none(), texts::unwrap_none);
        realm = await_realm;
    }
    PromiseJobRecord job;
    job.kind = PromiseJobRecord::Kind::Reaction;
    job.reaction = agent.heap.global_roots.create_typed(reaction);
    job.argument = global_root_create_value(agent, argument);
    if (realm) {
        job.realm_present = 1;
        job.realm = global_root_create_realm(agent, *realm);
    }
    return job;
}

PromiseJobRecord new_await_job(Agent& agent, AwaitReactionIndex reaction, bool rejected, Value argument)
{
    RealmIndex const realm = agent.heap.await_reactions[reaction].realm;
    engine_check(!realm.is_none(), texts::unwrap_none);
    PromiseJobRecord job;
    job.kind = PromiseJobRecord::Kind::Await;
    job.reaction = agent.heap.global_roots.create_typed(reaction);
    job.argument = global_root_create_value(agent, argument);
    // An await job carries no handler code, so this flag alone tells the runner how the promise
    // settled.
    job.rejected = rejected ? 1 : 0;
    job.realm_present = 1;
    job.realm = global_root_create_realm(agent, realm);
    return job;
}

}
