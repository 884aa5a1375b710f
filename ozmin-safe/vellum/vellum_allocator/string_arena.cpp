/*
 * Copies each non-empty text into a metered buffer of its own and records that buffer in a slot,
 * so the views handed out stay valid while buckets are added. `store` makes the copy and `push`
 * finds its slot from the running string count. The destructor walks the same slots to free the
 * buffers, then the slot arrays.
 */
#include "ozmin-safe/vellum/vellum_allocator/string_arena.h"

#include <bit>
#include <cstring>

#include "base/check.h"
#include "ozmin-safe/ozmin_meter/meter.h"
#include "ozmin-safe/vellum/vellum_allocator/stop_texts.h"

namespace vellum {

StringArena::~StringArena()
{
    for (std::size_t k = 0; k < bucket_count; ++k) {
        auto& bucket = m_buckets[k];
        if (!bucket.slots) {
            continue;
        }
        for (std::uint64_t i = 0; i < bucket.slot_count; ++i) {
            // Slot arrays start zeroed, so a null pointer marks a slot not yet filled, as in the
            // tail of the newest bucket.
            if (bucket.slots[i].pointer) {
                ozmin::meter::metered_free(bucket.slots[i].pointer, bucket.slots[i].length, 1);
            }
        }
        ozmin::meter::metered_free(bucket.slots, bucket.slot_count * sizeof(Slot), alignof(Slot));
    }
}

std::string_view StringArena::store(std::string_view text)
{
    if (text.empty()) {
        return {};
    }
    auto* buffer = static_cast<char*>(ozmin::meter::metered_alloc(text.size(), 1));
    if (!buffer) {
        base::check_failed(allocation_failed_text);
    }
    std::memcpy(buffer, text.data(), text.size());
    return push(buffer, text.size());
}

std::string_view StringArena::push(char* pointer, std::uint64_t length)
{
    // Slot i lives in bucket floor(log2(i + 64)) - 6.
    std::uint64_t const b = m_strings_stored + 64;
    // 40 buckets hold 2^46 - 64 strings.
    if (b >= (std::uint64_t { 1 } << 46)) {
        ozmin::meter::metered_free(pointer, length, 1);
        base::check_failed(arena_exhausted_text);
    }
    // p is the position of the highest set bit. String i = 63 gives b = 127, p = 6: bucket 0,
    // index 63. String i = 64 gives b = 128, p = 7: bucket 1, index 0. Adding 64 keeps p at 6 or
    // more, and the limit above keeps it at 45 or less, so the bucket stays within 0 to 39.
    unsigned const p = 63 - static_cast<unsigned>(std::countl_zero(b));
    auto& bucket = m_buckets[p - 6];
    std::uint64_t const index = b - (std::uint64_t { 1 } << p);
    // Lazily allocate the bucket's zeroed slot array.
    if (!bucket.slots) {
        std::uint64_t const count = std::uint64_t { 64 } << (p - 6);
        auto* slots = static_cast<Slot*>(ozmin::meter::metered_alloc(count * sizeof(Slot), alignof(Slot)));
        if (!slots) {
            base::check_failed(allocation_failed_text);
        }
        std::memset(slots, 0, count * sizeof(Slot));
        bucket.slots = slots;
        bucket.slot_count = count;
    }
    m_strings_stored += 1;
    m_bytes_stored += length;
    auto& slot = bucket.slots[index];
    if (slot.pointer) {
        ozmin::meter::metered_free(pointer, length, 1);
        base::check_failed(slot_written_twice_text);
    }
    slot = Slot { pointer, length };
    return { pointer, static_cast<std::size_t>(length) };
}

}
