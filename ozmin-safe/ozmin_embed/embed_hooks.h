#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/execution/host_hooks.h"

namespace ozmin::vm::embedding {

// The host hooks of every engine the embedding layer makes. They hold nothing: each question
// goes to the host of the innermost engine entry on this thread (the host stack), and with no
// entry in progress the answer is the no-host one.
class EmbedHooks final : public HostHooks {
public:
    std::string_view debug_name() const override { return "EmbedHooks"; }
    bool poll_interrupt() const override;
    std::optional<uint64_t> heap_usage() const override;
    double local_time_zone_offset(double time) const override;
    // Appends the job to the back of the current host record's queue; without a host the job
    // is dropped.
    void enqueue_promise_job(Agent& agent, PromiseJobRecord&& job) const override;
    // Cleanup jobs wait with the promise jobs of the host on this thread.
    void enqueue_finalization_registry_cleanup_job(Agent& agent, FinalizationCleanupJob job) const override;
};

// The one shared instance.
EmbedHooks const& embed_hooks();

}
