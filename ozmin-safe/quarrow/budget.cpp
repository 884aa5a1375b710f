/*
 * Refills a match's step countdown in chunks, checking the step total, the entry limit and the
 * host's hook in that order, and derives the entry limit from heap room.
 */
#include "ozmin-safe/quarrow/budget.h"

#include <algorithm>

namespace quarrow {

bool RegexBudget::take_steps(std::uint64_t shortfall, std::uint64_t stack_length)
{
    countdown = 0;
    if (state != BudgetState::Running) {
        return false;
    }
    if (remaining <= shortfall) {
        state = BudgetState::StepsExhausted;
        return false;
    }
    remaining -= shortfall;
    std::uint64_t entries = stack_length + base_entries;
    if (entries < stack_length) {
        // The sum wrapped round, so it is pinned to the maximum instead of passing as a small
        // count.
        entries = UINT64_MAX;
    }
    if (entries > entry_limit) {
        state = BudgetState::OverLimit;
        return false;
    }
    if (interrupt != nullptr && interrupt->should_stop()) {
        state = BudgetState::Interrupted;
        return false;
    }
    // The last grant may be short: with 100 steps left and a chunk of 4096, it is 100.
    std::uint64_t granted = std::min(chunk, remaining);
    remaining -= granted;
    countdown = granted;
    return true;
}

std::uint64_t entry_limit_for_room(std::uint64_t const* room)
{
    if (room == nullptr) {
        return max_entry_limit;
    }
    return std::clamp<std::uint64_t>(*room / 80, min_entry_limit, max_entry_limit);
}

}
