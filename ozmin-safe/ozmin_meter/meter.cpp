#include "ozmin-safe/ozmin_meter/meter.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/check.h"

namespace ozmin::meter {

namespace {

// Counters, in-use flags and the cursor live for the whole process and are never
// reset. Constant-initialised, so allocations made before `main` can use them.
std::atomic<int64_t> s_counters[slot_count];
std::atomic<uint8_t> s_in_use[slot_count];
std::atomic<uint64_t> s_cursor { 1 };

// Trivially destructible, so safe as `thread_local`.
thread_local uint64_t t_current_slot = 0;

constexpr size_t base_header = 16;
constexpr size_t largest_signed = static_cast<size_t>(PTRDIFF_MAX);

struct Layout {
    size_t header; // H = max(alignment, 16)
    size_t charge; // S + H
};

// The checks every entry point shares: H a power of two, S + H without overflow and
// within the largest signed size rounded down to a multiple of H.
bool layout_for(size_t size, size_t alignment, Layout& out)
{
    size_t const header = alignment > base_header ? alignment : base_header;
    if ((header & (header - 1)) != 0) {
        return false;
    }
    size_t charge;
    if (__builtin_add_overflow(size, header, &charge)) {
        return false;
    }
    if (charge > (largest_signed & ~(header - 1))) {
        return false;
    }
    out = { header, charge };
    return true;
}

// The block header: the charged slot at payload - 16, the block's size at payload - 8.
uint64_t* slot_field(void const* payload)
{
    return reinterpret_cast<uint64_t*>(static_cast<unsigned char*>(const_cast<void*>(payload)) - 16);
}
uint64_t* size_field(void const* payload)
{
    return reinterpret_cast<uint64_t*>(static_cast<unsigned char*>(const_cast<void*>(payload)) - 8);
}
// For alignments above 16: where the heap block's start is kept (payload - H - 8).
void** heap_start_field(void* payload, size_t header)
{
    return reinterpret_cast<void**>(static_cast<unsigned char*>(payload) - header - 8);
}

// A corrupted slot number is charged back to slot 0, never used as an index.
uint64_t recorded_slot(void const* payload)
{
    uint64_t const slot = *slot_field(payload);
    return slot < slot_count ? slot : 0;
}

void* place(void* heap_block, size_t size, size_t header)
{
    unsigned char* payload;
    if (header == base_header) {
        payload = static_cast<unsigned char*>(heap_block) + base_header;
    } else {
        // The first multiple of H strictly above the heap block's start, then H more.
        auto const start = reinterpret_cast<uintptr_t>(heap_block);
        uintptr_t const above = (start / header + 1) * header;
        payload = reinterpret_cast<unsigned char*>(above + header);
        *heap_start_field(payload, header) = heap_block;
    }
    uint64_t const slot = t_current_slot;
    BASE_CHECK(slot < slot_count);
    s_counters[slot].fetch_add(static_cast<int64_t>(size + header));
    *slot_field(payload) = slot;
    *size_field(payload) = size;
    return payload;
}

}

void* metered_alloc(size_t size, size_t alignment) noexcept
{
    Layout layout;
    if (!layout_for(size, alignment, layout)) {
        return nullptr;
    }
    // S + H fits in a signed size, so S + 2H cannot overflow.
    size_t const heap_size = layout.header == base_header ? layout.charge : layout.charge + layout.header;
    void* heap_block = std::malloc(heap_size);
    if (heap_block == nullptr) {
        return nullptr;
    }
    return place(heap_block, size, layout.header);
}

void* metered_alloc_zeroed(size_t size) noexcept
{
    if (size > max_block_size) {
        return nullptr;
    }
    void* heap_block = std::calloc(1, size + base_header);
    if (heap_block == nullptr) {
        return nullptr;
    }
    return place(heap_block, size, base_header);
}

void metered_free(void* pointer, size_t size, size_t alignment) noexcept
{
    if (pointer == nullptr) {
        return;
    }
    Layout layout;
    if (!layout_for(size, alignment, layout)) {
        return;
    }
    size_t const recorded = *size_field(pointer);
    s_counters[recorded_slot(pointer)].fetch_sub(static_cast<int64_t>(recorded + layout.header));
    if (layout.header == base_header) {
        std::free(static_cast<unsigned char*>(pointer) - base_header);
    } else {
        std::free(*heap_start_field(pointer, layout.header));
    }
}

void metered_dealloc(void* pointer, size_t alignment, size_t size) noexcept { metered_free(pointer, size, alignment); }

void* metered_realloc(void* pointer, size_t old_size, size_t new_size) noexcept
{
    if (old_size > max_block_size || new_size > max_block_size) {
        return nullptr;
    }
    if (pointer == nullptr) {
        return metered_alloc(new_size, base_header);
    }
    uint64_t const slot = recorded_slot(pointer);
    size_t const recorded = *size_field(pointer);
    void* heap_block = std::realloc(static_cast<unsigned char*>(pointer) - base_header, new_size + base_header);
    if (heap_block == nullptr) {
        return nullptr;
    }
    // The header moved with the contents, so the block keeps its slot.
    auto* payload = static_cast<unsigned char*>(heap_block) + base_header;
    *slot_field(payload) = slot;
    *size_field(payload) = new_size;
    s_counters[slot].fetch_add(static_cast<int64_t>(new_size) - static_cast<int64_t>(recorded));
    return payload;
}

size_t metered_block_size(void const* pointer, size_t) noexcept
{
    return pointer == nullptr ? 0 : *size_field(pointer);
}

void metered_move_charge(void* pointer, size_t alignment, uint64_t slot) noexcept
{
    BASE_CHECK(slot < slot_count);
    if (pointer == nullptr) {
        return;
    }
    size_t const header = alignment > base_header ? alignment : base_header;
    uint64_t const from = recorded_slot(pointer);
    if (from == slot) {
        return;
    }
    int64_t const charge = static_cast<int64_t>(*size_field(pointer) + header);
    s_counters[from].fetch_sub(charge);
    s_counters[slot].fetch_add(charge);
    *slot_field(pointer) = slot;
}

int64_t meter_counter(uint64_t slot) noexcept
{
    BASE_CHECK(slot < slot_count);
    return s_counters[slot].load();
}

uint64_t claim_meter_slot() noexcept
{
    for (uint64_t attempt = 0; attempt < slot_count; ++attempt) {
        uint64_t const candidate = s_cursor.fetch_add(1) % slot_count;
        if (candidate == 0) {
            continue; // Slot 0 is never claimed; the attempt is still used up.
        }
        uint8_t expected = 0;
        if (s_in_use[candidate].compare_exchange_strong(expected, 1)) {
            return candidate;
        }
    }
    return 0;
}

void release_meter_slot(uint64_t slot) noexcept
{
    BASE_CHECK(slot < slot_count);
    if (slot != 0) {
        // Release, to pair with the claim's compare-exchange (sequentially consistent, so it
        // acquires): whatever the releasing engine did with the slot happens before the next
        // claimer's use of it. The counter itself is not reset, so nothing else needs ordering.
        s_in_use[slot].store(0, std::memory_order_release);
    }
}

uint64_t current_meter_slot() noexcept { return t_current_slot; }

void set_current_meter_slot(uint64_t slot) noexcept
{
    BASE_CHECK(slot < slot_count);
    t_current_slot = slot;
}

std::shared_ptr<MeterSlot> MeterSlot::claim() { return std::make_shared<MeterSlot>(claim_meter_slot()); }

MeterSlot::~MeterSlot() { release_meter_slot(m_number); }

std::optional<uint64_t> heap_usage(MeterSlot const& slot) noexcept
{
    if (slot.number() == 0) {
        return std::nullopt;
    }
    int64_t const bytes = meter_counter(slot.number());
    if (bytes <= 0) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(bytes);
}

namespace {

[[noreturn]] void out_of_memory()
{
    std::fputs("internal fault: out of memory\n", stderr);
    std::abort();
}

}

void* gmp_alloc(size_t size)
{
    void* block = metered_alloc(size, base_header);
    if (block == nullptr) {
        out_of_memory();
    }
    return block;
}

void* gmp_realloc(void* pointer, size_t old_size, size_t new_size)
{
    void* block = metered_realloc(pointer, old_size, new_size);
    if (block == nullptr) {
        out_of_memory();
    }
    return block;
}

void gmp_free(void* pointer, size_t size) { metered_free(pointer, size, base_header); }

}
