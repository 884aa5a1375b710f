/*
 * Decides at each possible collection point whether a stress collection runs, and switches the
 * heap's filler records on or off. `parse` makes a schedule from its text, and `due` then advances
 * the count or the generator state, so it must be called exactly once per point reached.
 */
#include "ozmin-safe/ozmin_vm/heap/gc/stress.h"

#include <charconv>

#include "ozmin-safe/ozmin_vm/heap/gc/sweep.h"

namespace ozmin::vm::gc {

namespace {

std::optional<uint64_t> number_after(std::string_view text, std::string_view prefix)
{
    if (!text.starts_with(prefix) || text.size() == prefix.size()) {
        return std::nullopt;
    }
    text.remove_prefix(prefix.size());
    uint64_t number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // An overflowing number sets `error`, and a partial read such as `2x` leaves `end` at the `x`;
    // both are refused.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return number;
}

// SplitMix64: every seed, 0 among them, gives a full-period sequence.
uint64_t next_random(uint64_t& state)
{
    state += 0x9E3779B97F4A7C15u;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

}

// A seed is stored twice: `m_state` changes with each draw, while `m_number` stays as given for
// `text`.
StressSchedule::StressSchedule(Mode mode, uint64_t number)
    : m_mode(mode)
    , m_number(number)
    , m_state(number)
{
}

std::optional<StressSchedule> StressSchedule::parse(std::string_view text)
{
    if (text == "always") {
        return StressSchedule(Mode::Always, 0);
    }
    // Zero is refused because `due` raises the count before comparing it, so a count of 0 would
    // match only after wrapping.
    if (auto every = number_after(text, "every:"); every && *every != 0) {
        return StressSchedule(Mode::Every, *every);
    }
    if (auto seed = number_after(text, "random:")) {
        return StressSchedule(Mode::Random, *seed);
    }
    return std::nullopt;
}

bool StressSchedule::due()
{
    switch (m_mode) {
    case Mode::Always:
        return true;
    case Mode::Every:
        m_count += 1;
        // With `every:3` the count goes 1, 2, 3: the third point collects and the count starts
        // again from 0.
        if (m_count == m_number) {
            m_count = 0;
            return true;
        }
        return false;
    case Mode::Random:
        // The low three bits are zero for one in eight of their values.
        return (next_random(m_state) & 7) == 0;
    }
    return true;
}

std::string StressSchedule::text() const
{
    switch (m_mode) {
    case Mode::Always:
        return "always";
    case Mode::Every:
        return "every:" + std::to_string(m_number);
    case Mode::Random:
        return "random:" + std::to_string(m_number);
    }
    return {};
}

void set_stress_fillers(Heap& heap, bool on)
{
    // Every realm is a root of every collection: a filler realm would never die.
    std::array<bool, gc_kind_count> const swept = swept_kind_flags();
// A kind the sweep does not remove gets no filler even while `on`, since its fillers would pile
// up.
#define OZMIN_VM_GC_STRESS_FILLER(suffix, Kind, printed, TagName, tag, storage, member, ...)                           \
    OZMIN_VM_STORAGE_##storage(                                                                                        \
        heap.member.set_filler(on&& swept[size_t(GcKind::Kind)] && GcKind::Kind != GcKind::Realm);)
    OZMIN_VM_HEAP_KINDS(OZMIN_VM_GC_STRESS_FILLER)
#undef OZMIN_VM_GC_STRESS_FILLER
    heap.shapes.set_filler(on);
}

}
