#pragma once

#include <memory>

#include "ozmin-safe/ozmin_vm/heap/frame_edges.h"

namespace ozmin::vm {

// The whole state of an interpreter frame while it is parked on the agent's stack of
// suspended VMs, where every value it holds is a root while script or a collection runs.
class SuspendedVm {
public:
    virtual ~SuspendedVm() = default;
    // Passes every edge the state holds, by reference.
    virtual void visit_edges(FrameEdges& edges) = 0;

    // What the interpreter's own states set to tell their two forms apart without a type
    // comparison on every call (a parked `Vm` 1, a borrowed one 2); 0 for any other state.
    uint8_t interpreter_form() const { return m_interpreter_form; }

protected:
    SuspendedVm() = default;
    explicit SuspendedVm(uint8_t interpreter_form)
        : m_interpreter_form(interpreter_form)
    {
    }

private:
    uint8_t m_interpreter_form { 0 };
};

// The interpreter's side of a suspension: the completing halves of the reference operations
// move the running `Vm` state out before they call into script, and move it back afterwards.
class SuspendableVm {
public:
    virtual ~SuspendableVm() = default;
    // Moves the live state out, leaving an empty `Vm` behind.
    virtual std::unique_ptr<SuspendedVm> suspend() = 0;
    // Takes back a state that `suspend` gave.
    virtual void resume(std::unique_ptr<SuspendedVm> state) = 0;
};

}
