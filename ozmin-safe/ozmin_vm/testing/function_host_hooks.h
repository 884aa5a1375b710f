#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/host_hooks.h"

namespace ozmin::vm::testing {

// Host hooks whose interrupt poll and heap usage are test closures; either may be empty.
class FunctionHostHooks final : public HostHooks {
public:
    bool poll_interrupt() const override { return interrupt && interrupt(); }
    std::optional<uint64_t> heap_usage() const override { return usage ? usage() : std::nullopt; }

    std::function<bool()> interrupt;
    std::function<std::optional<uint64_t>()> usage;
};

}
