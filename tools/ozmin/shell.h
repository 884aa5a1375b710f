#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/promise_job_records.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/module/module.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/heap/gc/stress.h"

// The script shell's engine: one agent with its realms, each with the globals `print` and
// `$262`, and the interpreter; scripts run in the first realm's global scope one after the
// other, and the promise jobs they queue run after each.
namespace ozmin::shell {

inline constexpr uint64_t default_memory_limit = uint64_t(1) << 30;

struct Options {
    bool module { false };
    uint64_t memory_limit { default_memory_limit };
    // With a count, the script is interrupted once about that many steps have run.
    std::optional<uint32_t> steps;
    // Off: calls of well-known built-ins skip their fast entries (for tests and benchmarks).
    bool fast_calls { true };
    // With a count, a full collection with the sweep whenever that many bytes were allocated
    // since the last one, 0 meaning at every point where the interpreter looks for one.
    std::optional<uint64_t> gc_stress;
    // The stress mode: a full collection with the sweep at the points where the interpreter
    // looks for one that the schedule picks, with a dead filler below every new record.
    std::optional<vm::gc::StressSchedule> gc_stress_schedule;
    // With a string, the interpreter writes its instruction trace there, which runs every
    // instruction one at a time through the frame loop's checked path (for tests that compare a
    // run with that one).
    std::string* trace_output { nullptr };
};

// The host of one shell's agent: with a step count, the interrupt poll, which the engine asks
// each time its step budget of 2048 has run out, interrupts the script once the count is
// used; promise jobs wait in its queue, first in first out, until the shell drains it.
class ShellHooks final : public vm::HostHooks {
public:
    explicit ShellHooks(std::optional<uint32_t> steps)
        : m_steps(steps)
    {
    }
    std::string_view debug_name() const override { return "ozmin"; }
    bool poll_interrupt() const override;
    // The offset of the process's time zone (TZ, else the system's) at the instant.
    double local_time_zone_offset(double time) const override;
    void enqueue_promise_job(vm::Agent& agent, vm::PromiseJobRecord&& job) const override;
    // Cleanup jobs wait in the same queue as promise jobs.
    void enqueue_finalization_registry_cleanup_job(vm::Agent& agent, vm::FinalizationCleanupJob job) const override;
    // Keeps the promises rejected with the engine's heap-limit error while no handler takes
    // them: such a rejection ends the run as a failure, as the same error thrown outside a
    // job does. Other unhandled rejections stay silent, as test262 hosts expect.
    void promise_rejection_tracker(vm::Agent& agent, vm::Value promise, bool handled) const override;

    // The oldest waiting job, if any.
    std::optional<vm::PromiseJobRecord> take_job();
    // The reason of the first kept rejection that is still unhandled, if any; every kept
    // promise is released.
    std::optional<vm::Value> take_unhandled_limit_rejection(vm::Agent& agent);

private:
    std::optional<uint32_t> m_steps;
    mutable uint64_t m_used { 0 };
    mutable std::deque<vm::PromiseJobRecord> m_jobs;
    // Global root slots of the kept promises, oldest first.
    mutable std::vector<uint32_t> m_limit_rejections;
};

// The shell's module loader: a relative specifier ("./", "../" or "/") names a file beside the
// importing module's file; each file is read and parsed once per shell, and a module that
// imports its own file gets itself.
class ShellModuleHost final : public vm::ModuleHost {
public:
    vm::JsResult<vm::SourceTextModuleIndex> load_imported_module(
        vm::Agent& agent, vm::SourceTextModuleIndex referrer, vm::ModuleRequestIndex request) override;
    // The module of the file at `path` made from `source`, or the one made before for it.
    vm::JsResult<vm::SourceTextModuleIndex> module_for(
        vm::Agent& agent, std::string const& path, std::optional<std::string_view> source, vm::RealmIndex realm);
    // The file whose folder the specifiers of a script's `import()` are relative to (empty:
    // the working directory).
    void set_script_path(std::string path) { m_script_path = std::move(path); }

private:
    std::string m_script_path;
    struct File {
        std::string path;
        // The global root slot that holds its module.
        uint32_t root_slot { 0 };
    };
    // By file number (the module's host-defined number, counted from 1).
    std::vector<File> m_files;
};

// One shell at a time: `print` writes to the output stream of the shell that lives.
class Shell {
public:
    Shell(Options const& options, std::ostream& out, std::ostream& err);
    ~Shell();
    Shell(Shell const&) = delete;
    Shell& operator=(Shell const&) = delete;

    // Runs one source in the first realm, then the promise jobs it queued: 0 when all
    // completed, 1 for an uncaught exception (its `Name: message` line written to the error
    // stream), 3 for a termination (its text written), 4 when a job cannot run yet.
    int run_source(std::string_view source);
    // Runs one source as a script in the first realm, then the promise jobs, whatever the
    // options say; the statuses of `run_source`.
    int run_script(std::string_view source);
    // Runs `source` as the module of the file `path` (its identity, and the base of its
    // relative specifiers; empty: a file in the working directory), with the modules it
    // imports, then the promise jobs; the statuses of `run_source`.
    int run_module(std::string_view source, std::string const& path);
    // The file a script stands for: its `import()` specifiers are relative to its folder.
    void set_script_path(std::string path) { m_modules.set_script_path(std::move(path)); }
    // Runs `source` as a script (ParseScript, then ScriptEvaluation) in the global scope of
    // `realm`.
    vm::JsResult<vm::Value> evaluate(std::string_view source, vm::RealmIndex realm);
    // Runs the waiting promise jobs until none is left; the statuses of `run_source`.
    int drain_jobs();
    // `$262.gc()`: a collection at the next point where the interpreter looks for one.
    void request_collection()
    {
        m_collection.request();
        agent.request_collection();
    }
    // `$262.createRealm()`: makes a realm with its own `print` and `$262`, beneath the script
    // call that asks, and answers its `$262`.
    vm::JsResult<vm::Value> add_realm();

    std::ostream& out() { return m_out; }
    // The value of the first realm's global `name` as a data property, none for anything else.
    std::optional<vm::Value> global_for_testing(std::string_view name);

    ShellHooks hooks;
    vm::Agent agent;

private:
    // Defines `print` and `$262` on the realm's global object; answers its `$262`.
    vm::Value install_globals(vm::RealmIndex realm);
    void define_global(vm::Rooted<vm::RealmIndex> const& realm, std::string_view name, vm::Value value);
    // The shell's first realm, made fresh for each use: a handle held in a member would go
    // stale at the next allocation.
    vm::RealmIndex realm() const { return vm::RealmIndex::from_u32(m_realm_numbers.front()); }
    // The line and status of a termination, when the agent is terminated.
    std::optional<int> report_termination();

    // Kept by number, as the embedding's realm table keeps its realms; the first is the
    // shell's own, the others are those of `$262.createRealm`. Every realm is a root of the
    // agent and none is ever removed, so a collection never renumbers them.
    std::vector<uint32_t> m_realm_numbers;
    // The shell's collection: the agent's, then the stress mode's budget when it is on.
    class Collection final : public vm::bytecode::FrameCollector {
    public:
        Collection(std::optional<uint64_t> stress, std::optional<vm::gc::StressSchedule> schedule)
            : m_stress(stress)
        {
            if (schedule) {
                m_schedule.emplace(*schedule);
            }
        }
        void collect(vm::Agent& agent) override;
        // `$262.gc()`: the next point collects whatever the schedule says.
        void request()
        {
            if (m_schedule) {
                m_schedule->request();
            }
        }

    private:
        std::optional<uint64_t> m_stress;
        std::optional<vm::bytecode::StressCollection> m_schedule;
    };
    Collection m_collection;
    // Whether new records get the stress mode's fillers.
    bool m_stress_fillers { false };
    std::unique_ptr<vm::bytecode::Interpreter> m_interpreter;
    ShellModuleHost m_modules;
    // Serves `import()` from the files `m_modules` loads.
    vm::ModuleExportReads m_module_reads { &m_modules };
    std::ostream& m_out;
    std::ostream& m_err;
    bool m_module { false };
};

}
