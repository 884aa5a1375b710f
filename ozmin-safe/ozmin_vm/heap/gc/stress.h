#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ozmin-safe/ozmin_vm/heap/heap.h"

namespace ozmin::vm::gc {

// The collector's stress mode: which of the points where the engine may collect run a full
// collection with the sweep. `always` collects at every such point, `every:N` at every Nth
// (N from 1), `random:SEED` at the points a generator seeded with SEED picks (about one in
// eight), so that a failing run is repeated by its seed.
class StressSchedule {
public:
    enum class Mode : uint8_t { Always, Every, Random };

    // The schedule that `text` names ("always", "every:N", "random:SEED"), or none.
    static std::optional<StressSchedule> parse(std::string_view text);

    // Whether the point reached now collects.
    bool due();
    // The schedule's own text, as `parse` takes it (the seed of a random schedule among it).
    std::string text() const;
    Mode mode() const { return m_mode; }

private:
    StressSchedule(Mode mode, uint64_t number);

    Mode m_mode;
    uint64_t m_number;
    uint64_t m_count { 0 };
    uint64_t m_state { 0 };
};

// Puts a dead filler record below every new record of the kinds the sweep removes (while
// `on`), so that every collection moves the records it keeps that were made since the last
// one and a stale handle names another record at once. Off while records must be made next to
// each other (a realm's intrinsic blocks).
void set_stress_fillers(Heap& heap, bool on);

}
