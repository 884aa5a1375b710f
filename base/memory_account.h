#pragma once

#include <functional>

namespace base {

// Runs work with its allocations charged to an account (a widget's memory meter), so that
// memory one thread keeps for a widget counts against that widget's limit. An empty account
// runs the work as it is.
using MemoryAccount = std::function<void(std::function<void()> const& work)>;

inline void run_charged(MemoryAccount const& account, std::function<void()> const& work)
{
    if (account) {
        account(work);
    } else {
        work();
    }
}

}
