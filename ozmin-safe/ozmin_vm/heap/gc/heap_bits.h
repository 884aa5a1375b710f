#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ozmin::vm::gc {

// One kind's bits in the mark-bit buffer: the record with 1-based index i owns bit start + i - 1.
struct BitRange {
    uint64_t start { 0 };
    uint64_t end { 0 };

    uint64_t length() const { return end < start ? 0 : end - start; }
};

// The `count` (0 to 64) bits from bit `range_start + first` of `bits`, bit 0 first, the bits
// above `count` zero. A run reaching past the buffer, or a count over 64, stops the engine.
uint64_t read_mark_bits(std::span<uint8_t const> bits, uint64_t range_start, uint64_t first, uint32_t count);

// The mark bits of one collection: one bit per record of every kind, 1 = kept, the kinds'
// ranges laid one after another in a zero-filled byte buffer (bit k is bit k mod 8 of byte
// k / 8). Kinds are named by their slot in the list of lengths it was built from. Lives for
// one collection, on the engine's thread only.
class HeapBits {
public:
    // One range per entry of `lengths`, in that order; an empty kind gets the range 0 to 0.
    explicit HeapBits(std::span<uint64_t const> lengths);

    size_t kind_count() const { return m_ranges.size(); }
    BitRange range(size_t kind) const { return m_ranges.at(kind); }
    std::span<uint8_t const> bytes() const { return m_bytes; }

    // Sets the bit of record `index` (1-based) of `kind`; gives whether it was set before. An
    // index past the kind's range stops the engine.
    bool set(size_t kind, uint32_t index);
    // Whether record `index` (1-based) of `kind` is marked; an index past the range stops the
    // engine.
    bool is_marked(size_t kind, uint32_t index) const;
    // The number of set bits of every kind.
    uint64_t marked_count() const;

    // `set` and `is_marked` for an `index` the caller has checked to lie in the kind's range
    // (1 to the length it was built with), without checking it again: the marker tests every
    // edge, most of them reaching records already marked.
    bool set_in_range(size_t kind, uint32_t index)
    {
        uint64_t const bit = m_ranges[kind].start + index - 1;
        uint8_t const mask = uint8_t(1u << (bit % 8));
        uint8_t& byte = m_bytes[size_t(bit / 8)];
        bool const was_set = (byte & mask) != 0;
        byte |= mask;
        return was_set;
    }
    bool is_marked_in_range(size_t kind, uint32_t index) const
    {
        uint64_t const bit = m_ranges[kind].start + index - 1;
        return (m_bytes[size_t(bit / 8)] & (1u << (bit % 8))) != 0;
    }

private:
    uint64_t bit_of(size_t kind, uint32_t index) const;

    std::vector<uint8_t> m_bytes;
    std::vector<BitRange> m_ranges;
};

}
