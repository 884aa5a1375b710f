#pragma once

#include <memory>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/vm_suspension.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"

namespace ozmin::vm::testing {

// A stand-in for the interpreter's `Vm`: one register value that moves out on suspension and
// back on resumption, with counts of both.
class FakeVm final : public SuspendableVm {
public:
    class State final : public SuspendedVm {
    public:
        explicit State(Value value)
            : register_value(value)
        {
        }
        void visit_edges(FrameEdges& edges) override { edges.value(register_value); }
        Value register_value;
    };

    std::unique_ptr<SuspendedVm> suspend() override
    {
        ++suspensions;
        auto state = std::make_unique<State>(register_value);
        register_value = Value();
        return state;
    }
    void resume(std::unique_ptr<SuspendedVm> state) override
    {
        ++resumptions;
        register_value = static_cast<State&>(*state).register_value;
    }

    Value register_value;
    int suspensions { 0 };
    int resumptions { 0 };
};

}
