#pragma once

// The rooting check of the sanitizer build (`OZMIN_VM_CHECK_ROOTING`). Every allocation
// point and every call that may run script advances the thread's heap epoch. Each `Value`
// and typed handle on the native stack has the epoch at which it was last known current
// (kept in a side table by stack address, so the handle types keep their sizes). When engine
// code beneath the outermost open `RootScope` reads the heap index of a stack handle whose
// epoch is not the current one, the check prints the reading site and aborts: under a moving
// collector that index could name another record by then.
//
// A handle copied out of storage off the stack (records, root lists, the agent's fields) is
// current by definition, because the collector traces and renumbers that storage. Storing a
// stale stack handle there is a use as well. The elements of a native container that a local
// of engine code owns (a local `std::vector<Value>`, `std::vector<PropertyKey>` or vector of
// typed handles) are checked like stack handles: the collector does not see them, so they
// need a `RootedVector` across an allocation. Test and embedder code above the outermost
// root scope is not checked, and the handles it hands down count as current.
//
// The release build has none of this: the hooks below compile to nothing.

#include <cstddef>
#include <cstdint>
#include <new>
#include <source_location>
#include <string_view>
#include <type_traits>

#if defined(OZMIN_VM_CHECK_ROOTING)

namespace ozmin::vm {

struct HandleEpoch {
    // The thread's current epoch (a heap belongs to one thread, so one count per thread).
    static uint32_t current();
    // An allocation point or a script call: every unrooted stack handle is stale from here on.
    static void advance();

    // Handles are named by their addresses, as integers: a copy passes its own address
    // before it is initialised.

    // A handle at `holder` was made now.
    static void stamp(uintptr_t holder);
    // A handle at `holder` was copied from `source`. True when that stored a stale stack
    // handle off the stack, which is a use of it.
    static bool copy(uintptr_t holder, uintptr_t source);
    // Whether the handle at `holder` is held by engine code on the stack and is not current.
    static bool is_stale(uintptr_t holder);

    // A heap operation that allocates as a whole (a record and its side tables, an object
    // and its first properties) opened or closed. The outermost one is one allocation point,
    // at its start; inside it nothing advances, as a collection never runs there, and the
    // handles current at its start stay usable. Its result is current when it returns.
    static void enter_allocation();
    static void leave_allocation();

    // A root scope opened or closed; `frame` is the frame address of the function that opened it.
    static void enter_root_scope(void const* frame);
    static void leave_root_scope();

    // The storage of a native container of handles was allocated (`owner` is the container
    // object) or freed.
    static void native_storage_allocated(void const* begin, size_t bytes, void const* owner);
    static void native_storage_freed(void const* begin);
    // The storage that starts at `begin` now belongs to the container object at `owner` (a
    // swap or move handed it over); storage that is not a container of handles is ignored.
    static void native_storage_owned(void const* begin, void const* owner);

    // Prints the stale use with its site and aborts.
    [[noreturn]] static void report_stale(std::string_view kind, uintptr_t holder, std::source_location site);
};

// The epoch bookkeeping of a handle type, as an empty base at the handle's own address.
// `Handle` provides `stamp_names_record()` (whether it names a record now) and `stamp_kind()`.
template<typename Handle> class EpochStamped {
protected:
    constexpr EpochStamped()
    {
        if (!std::is_constant_evaluated()) {
            HandleEpoch::stamp(address());
        }
    }
    constexpr EpochStamped(EpochStamped const& other) { copy_from(other); }
    constexpr EpochStamped& operator=(EpochStamped const& other)
    {
        copy_from(other);
        return *this;
    }

    // Stops when engine code reads a stale handle's index.
    constexpr void check_current(std::source_location site) const
    {
        if (std::is_constant_evaluated()) {
            return;
        }
        auto const& handle = static_cast<Handle const&>(*this);
        if (handle.stamp_names_record() && HandleEpoch::is_stale(address())) {
            HandleEpoch::report_stale(handle.stamp_kind(), address(), site);
        }
    }

private:
    uintptr_t address() const { return reinterpret_cast<uintptr_t>(this); }

    constexpr void copy_from(EpochStamped const& other)
    {
        if (!std::is_constant_evaluated()) {
            auto const& source = static_cast<Handle const&>(other);
            if (HandleEpoch::copy(address(), other.address()) && source.stamp_names_record()) {
                HandleEpoch::report_stale(source.stamp_kind(), other.address(), std::source_location::current());
            }
        }
    }
};

// The allocator of the standard containers of handles in the rooting check: it names each
// storage block and the container object it belongs to (the allocator is an empty base at the
// container's own address), so that the elements a local container holds are checked.
template<typename T> struct NativeHandleAllocator {
    using value_type = T;
    using size_type = size_t;
    using difference_type = ptrdiff_t;
    using propagate_on_container_move_assignment = std::true_type;
    using is_always_equal = std::true_type;

    constexpr NativeHandleAllocator() noexcept = default;
    template<typename U> constexpr NativeHandleAllocator(NativeHandleAllocator<U> const&) noexcept { }

    T* allocate(size_t count)
    {
        T* storage = static_cast<T*>(::operator new(count * sizeof(T)));
        HandleEpoch::native_storage_allocated(storage, count * sizeof(T), this);
        return storage;
    }
    void deallocate(T* storage, size_t)
    {
        HandleEpoch::native_storage_freed(storage);
        ::operator delete(storage);
    }
    friend bool operator==(NativeHandleAllocator const&, NativeHandleAllocator const&) { return true; }
};

// The allocator of containers the collector traces (a `RootedVector`'s elements): a plain
// allocator whose storage is never checked.
template<typename T> struct TracedAllocator {
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using is_always_equal = std::true_type;

    constexpr TracedAllocator() noexcept = default;
    template<typename U> constexpr TracedAllocator(TracedAllocator<U> const&) noexcept { }

    T* allocate(size_t count) { return static_cast<T*>(::operator new(count * sizeof(T))); }
    void deallocate(T* storage, size_t) { ::operator delete(storage); }
    friend bool operator==(TracedAllocator const&, TracedAllocator const&) { return true; }
};

// Marks a heap operation that allocates as a whole (see `HandleEpoch::enter_allocation`).
class AllocationPoint {
public:
    AllocationPoint() { HandleEpoch::enter_allocation(); }
    ~AllocationPoint() { HandleEpoch::leave_allocation(); }
    AllocationPoint(AllocationPoint const&) = delete;
    AllocationPoint& operator=(AllocationPoint const&) = delete;
};

}

// The reading site of a checked accessor, and the check itself.
#define OZMIN_VM_USE_SITE std::source_location site = std::source_location::current()
#define OZMIN_VM_CHECK_CURRENT() this->check_current(site)
#define OZMIN_VM_EPOCH_STAMPED(Handle) : public ::ozmin::vm::EpochStamped<Handle>
// Opens an allocation point for the rest of the enclosing block.
#define OZMIN_VM_ALLOCATION_POINT() ::ozmin::vm::AllocationPoint ozmin_vm_allocation_point
// Gives the standard containers of `Handle` the checking allocator (at namespace scope, right
// after the handle type).
#define OZMIN_VM_CHECKED_CONTAINERS_OF(Handle)                                                                         \
    template<> struct std::allocator<Handle> : ::ozmin::vm::NativeHandleAllocator<Handle> {                            \
        using NativeHandleAllocator::NativeHandleAllocator;                                                            \
    };

#else

#define OZMIN_VM_USE_SITE
#define OZMIN_VM_CHECK_CURRENT()
#define OZMIN_VM_EPOCH_STAMPED(Handle)
#define OZMIN_VM_ALLOCATION_POINT() static_cast<void>(0)
#define OZMIN_VM_CHECKED_CONTAINERS_OF(Handle)

#include <memory>

namespace ozmin::vm {
template<typename T> using TracedAllocator = std::allocator<T>;
}

#endif
