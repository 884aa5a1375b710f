#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"

namespace ozmin::vm::testing {

// The text of the engine stop that `action` ends in, or "(no stop)".
template<typename Action> std::string stop_text(Action&& action)
{
    try {
        action();
    } catch (EngineStop const& stop) {
        return stop.text();
    }
    return "(no stop)";
}

// The text of a string value.
inline std::string text_of(Heap& heap, Value string) { return std::string(string_bytes(heap, string)); }

// The message text of a thrown Error value.
inline std::string thrown_message(Agent& agent, Thrown thrown)
{
    auto const& error = agent.heap.errors[ErrorIndex::from_u32(thrown.value.index())];
    return text_of(agent.heap, error.message);
}

inline ExceptionType thrown_kind(Agent& agent, Thrown thrown)
{
    return agent.heap.errors[ErrorIndex::from_u32(thrown.value.index())].kind;
}

}
