#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "ozmin-safe/ozmin_embed/embed_host.h"
#include "ozmin-safe/ozmin_embed/engine.h"
#include "ozmin-safe/ozmin_meter/meter.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/compiled_script/compiled_script_cache.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm.h"
#include "ozmin-safe/ozmin_vm/heap/gc/stress.h"
#include "widget-sandbox/service_api/platform_services.h"

namespace widget_sandbox::engine {

// What a host function answers the script.
struct HostAnswer {
    enum class Kind : uint8_t {
        Undefined,
        Null,
        Text,
        Number,
        Bytes,
        // A RangeError thrown into the script with `text` as its message.
        Throw,
        // The run is interrupted: as out of memory without a text, as a failed host
        // function with one.
        Fatal,
    };
    Kind kind { Kind::Undefined };
    std::string text;
    double number { 0 };
    bool has_text { false };

    static HostAnswer undefined() { return {}; }
    static HostAnswer null() { return { Kind::Null, {}, 0, false }; }
    static HostAnswer of_text(std::string text) { return { Kind::Text, std::move(text), 0, true }; }
    static HostAnswer of_number(double number) { return { Kind::Number, {}, number, false }; }
    static HostAnswer of_bytes(std::string bytes) { return { Kind::Bytes, std::move(bytes), 0, true }; }
    static HostAnswer thrown(std::string message) { return { Kind::Throw, std::move(message), 0, true }; }
};

// A host function: its arguments as texts (numbers in their decimal form, other values
// empty), its answer.
using HostFunction = std::function<HostAnswer(std::vector<std::string> const& arguments)>;

// Why the running script must stop although no deadline passed.
enum class InterruptKind : uint8_t { None = 0, OutOfMemory = 1, HostFunctionFailed = 2 };

// The task limits and host-call state one context shares with its engine. Used on the
// context's thread only.
struct ContextState {
    std::string host_failure_message;
    std::vector<HostFunction> host_functions;
    InterruptKind interrupt_kind { InterruptKind::None };
    // Steady-clock seconds; the running task must end before it.
    double wall_deadline { std::numeric_limits<double>::infinity() };
    // Thread CPU seconds; minus infinity interrupts at the next poll.
    double cpu_deadline { std::numeric_limits<double>::infinity() };
    // A deadline stopped the script.
    bool tripped { false };
};

// The outcome of running script code through a context.
struct ScriptOutcome {
    enum class Kind : uint8_t { Value, Number, Error };
    Kind kind { Kind::Value };
    // The text of a string value, or the error message.
    std::optional<std::string> text;
    double number { 0 };
    // For errors: an engine failure ("InternalError: …") rather than a script's throw.
    bool internal { false };
    // For errors: the run ended because the engine ran out of memory.
    bool out_of_memory { false };

    bool is_error() const { return kind == Kind::Error; }
    static ScriptOutcome error(std::string message, bool internal, bool out_of_memory = false)
    {
        return { Kind::Error, std::move(message), 0, internal, out_of_memory };
    }
};

// The host functions and the interrupt poll of one script engine: the widget's engine
// with its heap limit, its own meter slot, and the task limits of `ContextState`.
// Thread affinity: the thread that created it.
class ScriptContext final : public ozmin::vm::embedding::EmbedHost {
public:
    // The native stack an engine may use.
    static constexpr uint64_t stack_allowance = 0x480000;

    // A new engine with one realm under `heap_limit` bytes (0: none), charged to `slot`
    // (a meter slot of its own is claimed when none is given); fails with the engine's
    // creation text. With `gc_stress` the engine collects in the collector's stress mode:
    // a full collection with the sweep at the collection points the schedule picks (for
    // tests and diagnosis; far slower).
    static base::Result<std::unique_ptr<ScriptContext>, std::string> create(uint64_t heap_limit,
        std::shared_ptr<service_api::PlatformServices> platform,
        std::shared_ptr<ozmin::meter::MeterSlot> slot = nullptr,
        std::optional<ozmin::vm::gc::StressSchedule> gc_stress = std::nullopt);
    ~ScriptContext() override;

    ContextState& state() { return m_state; }
    uint64_t heap_limit() const { return m_heap_limit; }
    uint64_t meter_slot() const { return m_slot->number(); }
    ozmin::vm::embedding::EngineHandle& handle() { return *m_handle; }

    // Defines the global function `name` whose calls run `function`; the failure text
    // otherwise.
    std::optional<std::string> define_host_function(std::string_view name, HostFunction function);
    // Runs `source` as a classic script in the realm.
    ScriptOutcome run_script(std::string_view source);
    // Runs `source` as a module in the realm: it may import nothing (every load is refused);
    // one that awaits at top level goes on in the promise jobs.
    ScriptOutcome run_module(std::string_view source);
    // Runs a bundle through a compiled-script cache (the process's) under `name` (the cache key):
    // compiled once per process in a throw-away engine, charged to no widget, then imported
    // here; from source when no compiled record can be had. `ran_compiled` tells which.
    struct BundleRun {
        bool ran_compiled { false };
        // None when the script ran to its end.
        std::optional<ScriptOutcome> error;
    };
    BundleRun run_compiled_script(std::string_view source, std::string_view name,
        ozmin::vm::CompiledScriptCache& cache = ozmin::vm::CompiledScriptCache::process());
    // Roots the global function `name` so that `call` reaches it after the global goes.
    // False when the global is no function, its read throws or a host call failed.
    bool keep_global_function(std::string_view name);
    // Calls a kept (or global) function with string arguments.
    ScriptOutcome call(std::string_view name, std::span<std::string const> arguments);
    // Runs the oldest pending promise job; none when there is none, else its outcome
    // when it failed (a value outcome when it ran to its end).
    std::optional<ScriptOutcome> run_next_job();
    bool has_pending_jobs();
    // The bytes the engine's meter slot holds (0 when unmetered).
    uint64_t memory_in_use() const;

    // Turns an entry's result into an outcome, reading and clearing the interrupt kind.
    ScriptOutcome host_error_text(ozmin::vm::embedding::EntryResult const& result);

    // EmbedHost
    ozmin::vm::embedding::HostResult call_host_function(
        uint32_t host_id, std::vector<ozmin::vm::embedding::HostValue> arguments) override;
    bool poll_interrupt() override;
    double local_time_zone_offset(double time) override;
    std::optional<uint64_t> heap_usage() override;
    void run_unmetered(std::function<void()> const& work) override;

private:
    ScriptContext(uint64_t heap_limit, std::shared_ptr<service_api::PlatformServices> platform,
        std::shared_ptr<ozmin::meter::MeterSlot> slot);

    uint64_t const m_heap_limit;
    std::shared_ptr<service_api::PlatformServices> const m_platform;
    std::shared_ptr<ozmin::meter::MeterSlot> const m_slot;
    ContextState m_state;
    // The stress mode's collector, which the interpreter names; outlives it.
    std::unique_ptr<ozmin::vm::bytecode::StressCollection> m_stress;
    // The engine goes before the state its host calls read, and its interpreter before it.
    std::unique_ptr<ozmin::vm::embedding::EngineHandle> m_handle;
    std::unique_ptr<ozmin::vm::bytecode::Interpreter> m_interpreter;
};

// A host-function argument number as its text: integers below 1e15 in plain decimal
// ("-0" as "0"), "nan", "-nan", "inf", "-inf", else 17 significant digits.
std::string host_number_text(double value);

}
