#include "ozmin-safe/ozmin_vm/ecmascript/types/value/handle_epoch.h"

#if defined(OZMIN_VM_CHECK_ROOTING)

#include <cstdio>
#include <cstdlib>
#include <map>

#include <pthread.h>
#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/collection_scope.h"

namespace ozmin::vm {

namespace {

// The deepest part of a thread's stack that the side table covers; handles below it are
// not checked.
constexpr uintptr_t max_covered_stack = uintptr_t(64) << 20;

// The storage of one native container of handles (see `NativeHandleAllocator`): its end, the
// container object that allocated it, and one epoch per 4-byte word.
struct NativeRange {
    uintptr_t end;
    uintptr_t owner;
    uint32_t* epochs;
};
using NativeRanges = std::map<uintptr_t, NativeRange>;

// One epoch per 4-byte stack word (handles are 4-aligned); 0 = never stamped.
struct ThreadState {
    uint32_t epoch { 1 };
    uint32_t open_scopes { 0 };
    uint32_t allocation_depth { 0 };
    uint32_t collection_depth { 0 };
    // The epoch at which the outermost open allocation point began.
    uint32_t allocation_start { 0 };
    uintptr_t outermost_frame { 0 };
    uintptr_t stack_low { 0 };
    uintptr_t stack_high { 0 };
    uint32_t* epochs { nullptr };
    // Allocated on first use and given back with the stack side table.
    NativeRanges* natives { nullptr };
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
    if (state.natives != nullptr) {
        for (auto& [begin, range] : *state.natives) {
            std::free(range.epochs);
        }
        delete state.natives;
        state.natives = nullptr;
    }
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
bool is_stale_epoch(ThreadState const& state, uint32_t epoch)
{
    uint32_t oldest_current = state.allocation_depth != 0 ? state.allocation_start : state.epoch;
    return epoch != 0 && epoch < oldest_current;
}

bool is_stale_at(ThreadState& state, uintptr_t position) { return is_stale_epoch(state, entry(state, position)); }

// Whether the container object at `owner` is a local of engine code beneath the outermost
// open root scope and still holds the storage that starts at `begin`. The check reads the
// container's first word, which is its data pointer in the standard library's vector; a
// container moved from (or into traced storage) holds another, and its old storage is then
// not checked.
// The owner's first word, read even when the owner has gone out of scope (its frame may be
// gone or reused; then the word is another's, and almost never the same pointer).
[[gnu::no_sanitize_address]] uintptr_t first_word(uintptr_t owner)
{
    return *reinterpret_cast<uintptr_t const volatile*>(owner);
}

bool owned_by_checked_local(ThreadState const& state, uintptr_t owner, uintptr_t begin)
{
    return checked_position(state, owner) != 0 && first_word(owner) == begin;
}

// The epoch word of a handle at `address` inside the storage of a native container of
// handles (null elsewhere), and whether a checked local owns that storage now.
struct NativeEntry {
    uint32_t* epoch { nullptr };
    bool owned { false };
};
NativeEntry find_native(ThreadState const& state, uintptr_t address)
{
    if (state.natives == nullptr || state.natives->empty()) {
        return {};
    }
    auto found = state.natives->upper_bound(address);
    if (found == state.natives->begin()) {
        return {};
    }
    --found;
    NativeRange const& range = found->second;
    if (address >= range.end) {
        return {};
    }
    return { &range.epochs[(address - found->first) / 4], owned_by_checked_local(state, range.owner, found->first) };
}

// The epoch word of a handle that a checked local's native container holds, or null.
uint32_t* native_entry(ThreadState const& state, uintptr_t address)
{
    NativeEntry found = find_native(state, address);
    return found.owned ? found.epoch : nullptr;
}

// The stamp of a handle the collector copies to `holder`: current on the thread's stack,
// else nothing to note.
void stamp_in_collection(ThreadState& state, uintptr_t holder)
{
    if (holder >= state.stack_low && holder < state.stack_high) {
        entry(state, holder) = state.epoch;
    }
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

void enter_collection_for_rooting_check() { ++t_state.collection_depth; }

void leave_collection_for_rooting_check() { --t_state.collection_depth; }

void HandleEpoch::stamp(uintptr_t holder)
{
    ThreadState& state = state_with_table();
    if (state.collection_depth != 0) {
        stamp_in_collection(state, holder);
        return;
    }
    if (uintptr_t position = stack_position(state, holder)) {
        entry(state, position) = state.epoch;
    } else if (NativeEntry native = find_native(state, holder); native.epoch != nullptr) {
        *native.epoch = state.epoch;
    }
}

bool HandleEpoch::copy(uintptr_t holder, uintptr_t source)
{
    ThreadState& state = state_with_table();
    if (state.collection_depth != 0) {
        stamp_in_collection(state, holder);
        return false;
    }
    // A handle handed down from traced storage or from unchecked code is current.
    uint32_t epoch = state.epoch;
    bool checked = false;
    if (uintptr_t from = checked_position(state, source)) {
        epoch = entry(state, from);
        checked = true;
    } else if (uint32_t* native = native_entry(state, source)) {
        epoch = *native;
        checked = true;
    }
    if (uintptr_t to = stack_position(state, holder)) {
        entry(state, to) = epoch;
        return false;
    }
    // Storage that no checked local owns yet (a container growing into new storage) keeps the
    // epoch for when it does; storing a stale handle anywhere but a checked local is a use.
    NativeEntry native = find_native(state, holder);
    if (native.epoch != nullptr) {
        *native.epoch = epoch;
        if (native.owned) {
            return false;
        }
    }
    return checked && is_stale_epoch(state, epoch);
}

bool HandleEpoch::is_stale(uintptr_t holder)
{
    ThreadState& state = state_with_table();
    if (state.collection_depth != 0) {
        return false;
    }
    if (uintptr_t position = checked_position(state, holder)) {
        return is_stale_at(state, position);
    }
    uint32_t* native = native_entry(state, holder);
    return native != nullptr && is_stale_epoch(state, *native);
}

void HandleEpoch::native_storage_allocated(void const* begin, size_t bytes, void const* owner)
{
    ThreadState& state = state_with_table();
    if (state.natives == nullptr) {
        state.natives = new NativeRanges;
    }
    auto* epochs = static_cast<uint32_t*>(std::calloc(bytes / 4 + 1, sizeof(uint32_t)));
    if (epochs == nullptr) {
        fail("no memory for a native container's epochs");
    }
    auto [place, inserted] = state.natives->try_emplace(
        uintptr_t(begin), NativeRange { uintptr_t(begin) + bytes, uintptr_t(owner), epochs });
    if (!inserted) {
        std::free(place->second.epochs);
        place->second = NativeRange { uintptr_t(begin) + bytes, uintptr_t(owner), epochs };
    }
}

void HandleEpoch::native_storage_freed(void const* begin)
{
    ThreadState& state = t_state;
    if (state.natives == nullptr) {
        return;
    }
    auto found = state.natives->find(uintptr_t(begin));
    if (found != state.natives->end()) {
        std::free(found->second.epochs);
        state.natives->erase(found);
    }
}

void HandleEpoch::native_storage_owned(void const* begin, void const* owner)
{
    ThreadState& state = t_state;
    if (state.natives == nullptr) {
        return;
    }
    auto found = state.natives->find(uintptr_t(begin));
    if (found != state.natives->end()) {
        found->second.owner = uintptr_t(owner);
    }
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
    uint32_t const* native = position == 0 ? native_entry(state, holder) : nullptr;
    uint32_t epoch = position != 0 ? entry(state, position) : native != nullptr ? *native : 0u;
    std::fprintf(stderr,
        "rooting check: an unrooted %.*s handle of epoch %u was used at epoch %u, after an allocation or a script "
        "call, at %s:%u (%s)\n",
        int(kind.size()), kind.data(), epoch, state.epoch, site.file_name(), unsigned(site.line()),
        site.function_name());
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_print_stack_trace();
#endif
    std::abort();
}

}

#endif
