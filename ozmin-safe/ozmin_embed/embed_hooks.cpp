#include "ozmin-safe/ozmin_embed/embed_hooks.h"

#include "ozmin-safe/ozmin_embed/embed_host.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/control_abstraction_objects/promise_machinery.h"

namespace ozmin::vm::embedding {

bool EmbedHooks::poll_interrupt() const
{
    auto host = current_host();
    return host && host->host().poll_interrupt();
}

std::optional<uint64_t> EmbedHooks::heap_usage() const
{
    auto host = current_host();
    if (!host) {
        return std::nullopt;
    }
    return host->host().heap_usage();
}

double EmbedHooks::local_time_zone_offset(double time) const
{
    auto host = current_host();
    return host ? host->host().local_time_zone_offset(time) : 0;
}

void EmbedHooks::enqueue_promise_job(Agent& agent, PromiseJobRecord&& job) const
{
    if (auto host = current_host()) {
        host->pending_jobs().push_back(std::move(job));
        return;
    }
    // Without a host on this thread the job never runs: its roots go at once.
    drop_promise_job(agent, std::move(job));
}

void EmbedHooks::enqueue_finalization_registry_cleanup_job(Agent& agent, FinalizationCleanupJob job) const
{
    if (auto host = current_host()) {
        host->pending_jobs().push_back(finalization_cleanup_host_job(job));
        return;
    }
    drop_finalization_cleanup_job(agent, job);
}

EmbedHooks const& embed_hooks()
{
    static EmbedHooks const hooks;
    return hooks;
}

}
