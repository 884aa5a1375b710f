#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm.h"

// The script shell's engine: one agent with its realm, the globals `print` and `$262`, and the
// interpreter; scripts run in the realm's global scope one after the other.
namespace ozmin::shell {

inline constexpr uint64_t default_memory_limit = uint64_t(1) << 30;

struct Options {
    bool module { false };
    uint64_t memory_limit { default_memory_limit };
    // With a count, the script is interrupted once about that many steps have run.
    std::optional<uint32_t> steps;
};

// The host of the shell: with a step count, the interrupt poll, which the engine asks each
// time its step budget of 2048 has run out, interrupts the script once the count is used.
class ShellHooks final : public vm::HostHooks {
public:
    explicit ShellHooks(std::optional<uint32_t> steps)
        : m_steps(steps)
    {
    }
    std::string_view debug_name() const override { return "ozmin"; }
    bool poll_interrupt() const override;

private:
    std::optional<uint32_t> m_steps;
    mutable uint64_t m_used { 0 };
};

// One shell at a time: `print` writes to the output stream of the shell that lives.
class Shell {
public:
    Shell(Options const& options, std::ostream& out, std::ostream& err);
    ~Shell();
    Shell(Shell const&) = delete;
    Shell& operator=(Shell const&) = delete;

    // Runs one source: 0 when it completed, 1 for an uncaught exception (its `Name: message`
    // line written to the error stream), 3 for a termination (its text written).
    int run_source(std::string_view source);
    // Compiles and runs `source` in the realm's global scope.
    vm::JsResult<vm::Value> evaluate(std::string_view source, bool module);

    std::ostream& out() { return m_out; }

    ShellHooks hooks;
    vm::Agent agent;

private:
    void define_global(std::string_view name, vm::Value value);
    // The shell's one realm, made fresh for each use: a handle held in a member would go stale
    // at the next allocation.
    vm::RealmIndex realm() const { return vm::RealmIndex::from_u32(m_realm_number); }

    // Kept by number, as the embedding's realm table keeps its realms. FIXME(#23): the
    // collector must rewrite it once it compacts realms.
    uint32_t m_realm_number { 0 };
    std::unique_ptr<vm::bytecode::Interpreter> m_interpreter;
    std::ostream& m_out;
    std::ostream& m_err;
    bool m_module { false };
};

}
