/*
 * Packs the mark bits of every kind into one byte buffer and reads them back singly or as a word.
 * The constructor fixes each kind's range, and the checked `set` and `is_marked` both find their
 * bit through `bit_of`. Neither the ranges nor the buffer size change after that, so a bit
 * position from `bit_of` stays inside the buffer.
 */
#include "ozmin-safe/ozmin_vm/heap/gc/heap_bits.h"

#include <bit>

#include "base/failure_text_builder.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"
#include "ozmin-safe/ozmin_vm/heap/gc/gc_texts.h"

namespace ozmin::vm::gc {

namespace {

constexpr std::string_view heap_bits_type = "HeapBits";

[[noreturn]] void slice_stop(uint64_t end, uint64_t length)
{
    engine_stop(base::fill_text(vm::texts::slice_range, end, length));
}

}

uint64_t read_mark_bits(std::span<uint8_t const> bits, uint64_t range_start, uint64_t first, uint32_t count)
{
    // Returns before any range check, so an empty run may start past the buffer. It also keeps
    // `count - 1` below from wrapping.
    if (count == 0) {
        return 0;
    }
    engine_check(count <= 64, texts::mark_bit_count);
    uint64_t bit = range_start + first;
    engine_check(bit >= range_start, vm::texts::arithmetic_overflow);
    uint64_t first_byte = bit / 8;
    // The last bit is bit + count - 1, which cannot wrap: the range's own bits end below 2^64.
    uint64_t last_byte = (bit + (count - 1)) / 8;
    if (bit + (count - 1) < bit || last_byte >= bits.size()) [[unlikely]] {
        slice_stop(last_byte + 1, bits.size());
    }
    // At most nine bytes: eight into the word, the ninth only for what the shift leaves room for.
    uint64_t word = 0;
    uint64_t bytes = last_byte - first_byte + 1;
    for (uint64_t i = 0; i < bytes && i < 8; ++i) {
        word |= uint64_t(bits[first_byte + i]) << (8 * i);
    }
    unsigned shift = unsigned(bit % 8);
    word >>= shift;
    if (bytes == 9) {
        // Nine bytes are touched only when the run starts inside a byte, so `shift` is 1 to 7 here
        // and the shift by `64 - shift` is defined.
        word |= uint64_t(bits[first_byte + 8]) << (64 - shift);
    }
    // A full word is returned unmasked because shifting a 64-bit value by 64 is undefined.
    return count == 64 ? word : word & ((uint64_t(1) << count) - 1);
}

HeapBits::HeapBits(std::span<uint64_t const> lengths)
{
    m_ranges.reserve(lengths.size());
    uint64_t total = 0;
    for (uint64_t length : lengths) {
        if (length == 0) {
            m_ranges.push_back(BitRange {});
            continue;
        }
        uint64_t end = total + length;
        engine_check(end >= total, vm::texts::arithmetic_overflow);
        m_ranges.push_back(BitRange { total, end });
        total = end;
    }
    // Rounds up to whole bytes without adding 7 first, which could wrap: 74 bits give 9 + 1 = 10
    // bytes.
    m_bytes.assign(size_t(total / 8 + (total % 8 != 0)), 0);
}

uint64_t HeapBits::bit_of(size_t kind, uint32_t index) const
{
    BitRange range = m_ranges.at(kind);
    if (index == 0 || index > range.length()) [[unlikely]] {
        engine_stop_index_out_of_bounds(heap_bits_type);
    }
    return range.start + index - 1;
}

bool HeapBits::set(size_t kind, uint32_t index)
{
    uint64_t bit = bit_of(kind, index);
    uint8_t mask = uint8_t(1u << (bit % 8));
    uint8_t& byte = m_bytes[size_t(bit / 8)];
    bool was_set = (byte & mask) != 0;
    byte |= mask;
    return was_set;
}

bool HeapBits::is_marked(size_t kind, uint32_t index) const
{
    uint64_t bit = bit_of(kind, index);
    return (m_bytes[size_t(bit / 8)] & (1u << (bit % 8))) != 0;
}

uint64_t HeapBits::marked_count() const
{
    uint64_t count = 0;
    for (uint8_t byte : m_bytes) {
        count += uint64_t(std::popcount(byte));
    }
    return count;
}

}
