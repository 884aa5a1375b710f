#pragma once

#include <cstdint>
#include <optional>

#include "ozmin-safe/ozmin_vm/heap/heap.h"

namespace ozmin::vm::gc {

// The engine's own figure of the bytes its heap holds: every record at its kind's charge (the
// environments and shapes at their record sizes), plus the storage records own: declarative
// records' bindings past the inline one and their name indexes, string texts
// (a shared text slice counts 40, the shared text store once), array buffer blocks, element
// and key storage at 8 bytes a slot, and the typed-array side tables. Saturating.
uint64_t heap_size_estimate(Heap& heap);

// What a collection knows when it sets the next budget.
struct BudgetInputs {
    // The own estimate after the collection.
    uint64_t estimate { 0 };
    // The host's figure, when it gives one.
    std::optional<uint64_t> host_bytes;
    // The heap's minimum allocation budget as the collection left it.
    uint64_t minimum_budget { 0 };
    std::optional<uint64_t> heap_limit;
};

struct Budget {
    // The usage figure: the host's bytes when it answered, else the own estimate.
    uint64_t usage { 0 };
    // Host bytes per own byte in 1/256 units, clamped to 256..4096; none without a host figure.
    std::optional<uint64_t> ratio;
    // The raised minimum budget, stored back.
    uint64_t minimum_budget { 0 };
    // New bytes after which the next collection runs.
    uint64_t allocation_budget { 0 };
    // The usage is past the heap limit: the running script ends out of memory.
    bool over_limit { false };
};

// The next budget: the floor P = max(minimum, min(E / 2, 4 MiB)); without a limit the budget
// is P; under a limit L it is min(A, P), where A is a share of the room L - E (half of it
// scaled back by the ratio, at least 64 MiB / ratio; a quarter without a ratio, at least
// 256 KiB).
Budget next_budget(BudgetInputs const& inputs);

}
