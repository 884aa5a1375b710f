#include "ozmin-safe/ozmin_vm/ecmascript/types/value/handle_epoch.h"

#if defined(OZMIN_VM_CHECK_ROOTING)

#include <cstdio>
#include <cstdlib>

#include <pthread.h>
#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace ozmin::vm {

namespace {

// The deepest part of a thread's stack that the side table covers; handles below it are
// not checked.
constexpr uintptr_t max_covered_stack = uintptr_t(64) << 20;

// One epoch per 4-byte stack word (handles are 4-aligned); 0 = never stamped.
struct ThreadState {
    uint32_t epoch { 1 };
    uint32_t open_scopes { 0 };
    uint32_t allocation_depth { 0 };
    // The epoch at which the outermost open allocation point began.
    uint32_t allocation_start { 0 };
    uintptr_t outermost_frame { 0 };
    uintptr_t stack_low { 0 };
    uintptr_t stack_high { 0 };
    uint32_t* epochs { nullptr };
};

thread_local ThreadState t_state;

pthread_key_t g_release_key;
pthread_once_t g_release_once = PTHREAD_ONCE_INIT;

// Gives a finished thread's side table back (a thread_local may not have a destructor).
void release_table(void* table)
{
    ThreadState& state = t_state;
    munmap(table, state.stack_high - state.stack_low);
    state.epochs = nullptr;
}

[[noreturn]] void fail(char const* what)
{
    std::fprintf(stderr, "rooting check: %s\n", what);
    std::abort();
}

ThreadState& state_with_table()
{
    ThreadState& state = t_state;
    if (state.epochs != nullptr) [[likely]] {
        return state;
    }
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) {
        fail("the thread's stack bounds are unknown");
    }
    void* low = nullptr;
    size_t size = 0;
    pthread_attr_getstack(&attributes, &low, &size);
    pthread_attr_destroy(&attributes);
    state.stack_high = uintptr_t(low) + size;
    state.stack_low = size > max_covered_stack ? state.stack_high - max_covered_stack : uintptr_t(low);
    void* table = mmap(nullptr, state.stack_high - state.stack_low, PROT_READ | PROT_WRITE,
        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (table == MAP_FAILED) {
        fail("no memory for the stack side table");
    }
    state.epochs = static_cast<uint32_t*>(table);
    pthread_once(&g_release_once, [] { pthread_key_create(&g_release_key, release_table); });
    pthread_setspecific(g_release_key, table);
    return state;
}

// The address on the thread's real stack that `address` stands for, or 0 when it is not on
// the covered stack. AddressSanitizer may keep a frame's locals in a fake frame off the
// stack; such a local stands at the matching offset of its real frame.
uintptr_t stack_position(ThreadState const& state, uintptr_t position)
{
    if (position >= state.stack_low && position < state.stack_high) {
        return position;
    }
#if defined(__SANITIZE_ADDRESS__)
    if (void* fake = __asan_get_current_fake_stack()) {
        void* begin = nullptr;
        void* end = nullptr;
        if (void* real = __asan_addr_is_in_fake_stack(fake, reinterpret_cast<void*>(position), &begin, &end)) {
            uintptr_t mapped = uintptr_t(real) + (position - uintptr_t(begin));
            if (mapped >= state.stack_low && mapped < state.stack_high) {
                return mapped;
            }
        }
    }
#endif
    return 0;
}

uint32_t& entry(ThreadState& state, uintptr_t position) { return state.epochs[(position - state.stack_low) / 4]; }

// The stack position of `address` when engine code beneath the outermost open root scope
// holds it, else 0. The stack grows down: the scope's own frame and every frame it called
// lie below its frame address.
uintptr_t checked_position(ThreadState const& state, uintptr_t address)
{
    if (state.open_scopes == 0) {
        return 0;
    }
    uintptr_t position = stack_position(state, address);
    return position < state.outermost_frame ? position : 0;
}

// Epoch 0 is a word no handle was ever stamped in. Inside an allocation point a handle is
// stale when it was stale where the allocation point began.
bool is_stale_at(ThreadState& state, uintptr_t position)
{
    uint32_t epoch = entry(state, position);
    uint32_t oldest_current = state.allocation_depth != 0 ? state.allocation_start : state.epoch;
    return epoch != 0 && epoch < oldest_current;
}

}

uint32_t HandleEpoch::current() { return t_state.epoch; }

void HandleEpoch::advance()
{
    ThreadState& state = t_state;
    if (state.allocation_depth == 0) {
        ++state.epoch;
    }
}

void HandleEpoch::enter_allocation()
{
    ThreadState& state = t_state;
    if (state.allocation_depth++ == 0) {
        state.allocation_start = state.epoch;
        ++state.epoch;
    }
}

void HandleEpoch::leave_allocation() { --t_state.allocation_depth; }

void HandleEpoch::stamp(uintptr_t holder)
{
    ThreadState& state = state_with_table();
    if (uintptr_t position = stack_position(state, holder)) {
        entry(state, position) = state.epoch;
    }
}

bool HandleEpoch::copy(uintptr_t holder, uintptr_t source)
{
    ThreadState& state = state_with_table();
    uintptr_t from = checked_position(state, source);
    uintptr_t to = stack_position(state, holder);
    if (to != 0) {
        // A handle handed down from traced storage or from unchecked code is current.
        entry(state, to) = from != 0 ? entry(state, from) : state.epoch;
        return false;
    }
    return from != 0 && is_stale_at(state, from);
}

bool HandleEpoch::is_stale(uintptr_t holder)
{
    ThreadState& state = state_with_table();
    uintptr_t position = checked_position(state, holder);
    return position != 0 && is_stale_at(state, position);
}

void HandleEpoch::enter_root_scope(void const* frame)
{
    ThreadState& state = state_with_table();
    if (state.open_scopes++ == 0) {
        uintptr_t position = stack_position(state, uintptr_t(frame));
        state.outermost_frame = position != 0 ? position : uintptr_t(frame);
    }
}

void HandleEpoch::leave_root_scope()
{
    ThreadState& state = t_state;
    if (--state.open_scopes == 0) {
        state.outermost_frame = 0;
    }
}

void HandleEpoch::report_stale(std::string_view kind, uintptr_t holder, std::source_location site)
{
    ThreadState& state = state_with_table();
    uintptr_t position = stack_position(state, holder);
    std::fprintf(stderr,
        "rooting check: an unrooted %.*s handle of epoch %u was used at epoch %u, after an allocation or a script "
        "call, at %s:%u (%s)\n",
        int(kind.size()), kind.data(), position != 0 ? entry(state, position) : 0u, state.epoch, site.file_name(),
        unsigned(site.line()), site.function_name());
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_print_stack_trace();
#endif
    std::abort();
}

}

#endif
