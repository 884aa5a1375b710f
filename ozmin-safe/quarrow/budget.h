#pragma once

#include <cstddef>
#include <cstdint>

// The budget of one match: it meters executed instructions in steps, limits the backtrack
// entries held at once, and asks the host at every refill whether to stop.
namespace quarrow {

enum class BudgetState : std::uint8_t { StepsExhausted, OverLimit, Interrupted, Running };

// Asked once per refill of the countdown; true stops the match.
class InterruptHook {
public:
    virtual ~InterruptHook() = default;
    virtual bool should_stop() = 0;
};

inline constexpr std::uint64_t steps_per_match = 200'000'000;
inline constexpr std::uint64_t steps_per_refill = 4096;
inline constexpr std::uint64_t max_entry_limit = 4'194'304;
inline constexpr std::uint64_t min_entry_limit = 4096;

struct RegexBudget {
    std::uint64_t countdown { steps_per_refill };
    std::uint64_t remaining { steps_per_match - steps_per_refill };
    std::uint64_t chunk { steps_per_refill };
    std::uint64_t entry_limit { max_entry_limit };
    std::uint64_t base_entries { 0 };
    InterruptHook* interrupt { nullptr };
    BudgetState state { BudgetState::Running };

    // Grants `shortfall` steps beyond what the countdown covered and refills it; false (with
    // `state` telling why) when the steps are used up, the entries `stack_length` plus those
    // of enclosing runs exceed `entry_limit`, or the hook says stop. Zeroes the countdown
    // first, so that every run calls again at its next step and is refused at once.
    bool take_steps(std::uint64_t shortfall, std::uint64_t stack_length);

    // One instruction's step.
    bool take_step(std::uint64_t stack_length)
    {
        if (countdown > 1) [[likely]] {
            --countdown;
            return true;
        }
        return take_steps(1 - countdown, stack_length);
    }
    // A bulk charge of `steps` at once.
    bool charge(std::uint64_t steps, std::uint64_t stack_length)
    {
        if (steps < countdown) {
            countdown -= steps;
            return true;
        }
        return take_steps(steps - countdown, stack_length);
    }
};

// The entry limit for a heap with `room` bytes left (none: no heap limit): room / 80, within
// 4096 and 4,194,304.
std::uint64_t entry_limit_for_room(std::uint64_t const* room);

}
