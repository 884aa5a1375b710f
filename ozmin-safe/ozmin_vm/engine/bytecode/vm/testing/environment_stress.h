#pragma once

#include <cstdlib>
#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/vm.h"
#include "ozmin-safe/ozmin_vm/heap/gc/stress.h"

namespace ozmin::vm::testing {

// The collector's stress schedule that a test program's second run names in the environment
// (`OZMIN_TEST_GC_STRESS`, as `--gc-stress` takes it), if any.
inline std::optional<gc::StressSchedule> stress_schedule_from_environment()
{
    char const* text = std::getenv("OZMIN_TEST_GC_STRESS");
    return text == nullptr ? std::nullopt : gc::StressSchedule::parse(text);
}

// The collector of an engine a test builds itself: the stress collection the environment
// names, else none (the interpreter then never collects, as before). `options` hands it to an
// interpreter whose options name no collector of their own; `start` turns it on, after the engine's realms are made (a
// realm's intrinsics are made next to each other, with no fillers between them).
class EnvironmentStress {
public:
    EnvironmentStress()
    {
        if (auto schedule = stress_schedule_from_environment()) {
            m_collection.emplace(*schedule);
        }
    }
    EnvironmentStress(EnvironmentStress const&) = delete;
    EnvironmentStress& operator=(EnvironmentStress const&) = delete;

    bytecode::InterpreterOptions options(bytecode::InterpreterOptions options = {})
    {
        if (m_collection && options.collector == nullptr) {
            options.collector = &*m_collection;
        }
        return options;
    }
    void start(Agent& agent)
    {
        if (m_collection) {
            bytecode::StressCollection::start(agent);
        }
    }
    bool is_on() const { return m_collection.has_value(); }

private:
    std::optional<bytecode::StressCollection> m_collection;
};

}
