/*
 * Turns the calling thread's stack low end into a recursion floor, passing 0 through.
 */
#include "ozmin-safe/vellum/vellum_parser/nesting.h"

#include "platform/thread.h"

namespace vellum {

std::uintptr_t nesting_stack_floor()
{
    auto const low = platform::current_thread_stack_low();
    return low == 0 ? 0 : low + nesting_stack_reserve;
}

}
