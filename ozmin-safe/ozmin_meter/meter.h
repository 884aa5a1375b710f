#pragma once

// The metered allocator: every block records the meter slot that was current on the
// allocating thread, and that slot's counter holds the bytes charged to it (header
// included), so that releasing or resizing the block on any thread corrects the same
// slot. Slot 0 is the shared, unmetered account. Lock-free: one atomic add per call.
//
// Thread affinity: every function may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace ozmin::meter {

inline constexpr uint64_t slot_count = 1024;
// The largest size that allocation, zeroed allocation and resize accept.
inline constexpr size_t max_block_size = 0x7FFFFFFFFFFFFFE0;

// A fresh block of `size` bytes aligned to `alignment` (a power of two), charged
// `size + max(alignment, 16)` bytes to the current slot. Null when the heap is exhausted
// or the request cannot be laid out; the contents are undefined.
void* metered_alloc(size_t size, size_t alignment) noexcept;
// A fresh zero-filled block of alignment up to 16.
void* metered_alloc_zeroed(size_t size) noexcept;
// Release a block made with `alignment`; the charge goes back to the slot recorded in
// the block, whatever slot is current. A null pointer is ignored. The size is the one
// the block was made (or last resized) with; the block's own record of it is what is
// subtracted.
void metered_free(void* pointer, size_t size, size_t alignment) noexcept;
// The same as `metered_free`, with the arguments in the other order.
void metered_dealloc(void* pointer, size_t alignment, size_t size) noexcept;
// Resizes a block of alignment up to 16, moving it when needed; the block keeps its
// slot and the difference is charged to it. Null on failure, with the old block
// untouched. A null `pointer` allocates.
void* metered_realloc(void* pointer, size_t old_size, size_t new_size) noexcept;
// The size a block was made (or last resized) with.
size_t metered_block_size(void const* pointer, size_t alignment) noexcept;
// Moves a live block's whole charge from the slot recorded in it to `slot` (< `slot_count`)
// and records `slot` in it, so that its release later corrects `slot`. For blocks that
// change hands, such as a cache that keeps blocks between users on the shared slot 0. A null
// `pointer` is ignored.
void metered_move_charge(void* pointer, size_t alignment, uint64_t slot) noexcept;

// Bytes currently charged to `slot` (header bytes included). `slot` < `slot_count`.
int64_t meter_counter(uint64_t slot) noexcept;

// Claims a free slot (never 0); answers 0 after 1024 failed attempts: the caller then
// runs unmetered. Claiming does not reset the slot's counter.
uint64_t claim_meter_slot() noexcept;
// Gives a claimed slot back (slot 0 is ignored).
void release_meter_slot(uint64_t slot) noexcept;

// The slot the calling thread's allocations are charged to; 0 on every new thread.
uint64_t current_meter_slot() noexcept;
// Makes `slot` (< `slot_count`) current on the calling thread.
void set_current_meter_slot(uint64_t slot) noexcept;

// A claimed slot, released when the last reference to it goes. Engines keep one.
class MeterSlot {
public:
    // Claims a slot (0 when every slot is in use).
    static std::shared_ptr<MeterSlot> claim();
    explicit MeterSlot(uint64_t number)
        : m_number(number)
    {
    }
    ~MeterSlot();
    MeterSlot(MeterSlot const&) = delete;
    MeterSlot& operator=(MeterSlot const&) = delete;

    uint64_t number() const { return m_number; }

private:
    uint64_t m_number;
};

// The heap reading of an engine holding `slot`: none for slot 0 or a counter of 0 or
// less, else the counter's bytes.
std::optional<uint64_t> heap_usage(MeterSlot const& slot) noexcept;

// Makes a slot current for its lifetime and restores the previous one on every way out.
class CurrentSlotScope {
public:
    explicit CurrentSlotScope(uint64_t slot) noexcept
        : m_saved(current_meter_slot())
    {
        set_current_meter_slot(slot);
    }
    ~CurrentSlotScope() { set_current_meter_slot(m_saved); }
    CurrentSlotScope(CurrentSlotScope const&) = delete;
    CurrentSlotScope& operator=(CurrentSlotScope const&) = delete;

private:
    uint64_t m_saved;
};

// Runs `callable` with slot 0 current and restores the previous slot afterwards, also
// when it ends in an exception.
template<typename F> decltype(auto) run_unmetered(F&& callable)
{
    CurrentSlotScope scope(0);
    return std::forward<F>(callable)();
}

// Memory functions in the shapes GMP's `mp_set_memory_functions` takes. They charge
// the current slot like every other block and end the process when the heap is
// exhausted (GMP cannot take a null answer).
void* gmp_alloc(size_t size);
void* gmp_realloc(void* pointer, size_t old_size, size_t new_size);
void gmp_free(void* pointer, size_t size);

}
