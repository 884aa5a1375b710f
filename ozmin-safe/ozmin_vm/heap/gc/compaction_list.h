#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ozmin-safe/ozmin_vm/heap/indexes.h"

namespace ozmin::vm::gc {

// The renumbering of one kind after its vector is compacted: the kind's mark bits 64 records
// to a word, and per word the number of kept records before it. A shift costs one word read,
// one count read and one population count. A kind from which nothing was removed holds no
// words and maps every index to itself. Lives for one sweep; read-only once built.
//
// Every shift checks its result and stops the engine on a value that no consistent heap
// gives (an index of a removed count beyond the last word, a count that overflows).
class CompactionList {
public:
    CompactionList() = default;

    // The list of the kind whose bits are [start, end) of `bits` (an `end` below `start` is an
    // empty range). A range of 2^32 records or more, or one reaching past the buffer, stops the
    // engine.
    static CompactionList from_mark_bits(std::span<uint8_t const> bits, uint64_t start, uint64_t end);
    // A list of the given parts, for testing the shifts' checks on lists no heap gives.
    static CompactionList from_parts_for_testing(
        std::vector<uint64_t> words, std::vector<uint32_t> kept_before, uint32_t removed);

    uint32_t removed() const { return m_removed; }
    std::span<uint64_t const> words() const { return m_words; }
    std::span<uint32_t const> kept_before() const { return m_kept_before; }
    bool is_identity() const { return m_removed == 0; }

    // The 1-based index, after compaction, of the record stored as non-zero `index`. It does not
    // look at the record's own bit: a removed record's index gives the next kept record's, so
    // it serves references that marking has kept alive.
    uint32_t shifted_index(uint32_t index) const;
    // Rewrites a stored non-zero 1-based index in place (callers skip a stored 0).
    void shift_index(uint32_t& slot) const { slot = shifted_index(slot); }
    // The new 1-based index of non-zero `index`, or 0 when its record was removed: for
    // references that do not keep their target alive, and tables keyed by an index. Always
    // inline: the string table's rebuild asks it of every entry.
    [[gnu::always_inline]] uint32_t shift_weak_index(uint32_t index) const
    {
        if (m_removed == 0) {
            return index;
        }
        // OPTIMIZATION: a removed record answers from its bit alone, without counting the kept
        // ones before it (the string table's sweep asks this of every dead string).
        uint32_t position = index - 1;
        if (size_t w = position / 64; w < m_words.size() && (m_words[w] & (uint64_t(1) << (position % 64))) == 0) {
            return 0;
        }
        return shift_weak_index_of_kept(index);
    }
    // A 0-based position (module records): the same shift with no 1 taken off or added back.
    void shift_zero_based_index(uint32_t& slot) const;
    // A shape word: bits 0-30 a 1-based shape index (0 stops the engine), bit 31 a flag of the
    // referring object that is kept.
    void shift_shape_index(uint32_t& slot) const;
    // The shifted shape word, or 0 when the shape was removed.
    uint32_t shift_weak_shape_index(uint32_t word) const;
    // A lookup-cache index (1-based, callers skip 0): a new index past 2^32 - 1 stays 2^32 - 1.
    void shift_cache_index(uint32_t& slot) const;

    // The typed-handle forms of `shift_index` and `shift_weak_index`; a none handle is left.
    template<typename Kind> void shift(BaseIndex<Kind>& handle) const
    {
        if (!handle.is_none() && m_removed != 0) {
            handle = BaseIndex<Kind>::from_u32(shifted_index(handle.value()));
        }
    }
    template<typename Kind> BaseIndex<Kind> shift_weak(BaseIndex<Kind> handle) const
    {
        if (handle.is_none() || m_removed == 0) {
            return handle;
        }
        return BaseIndex<Kind>::from_u32(shift_weak_index(handle.value()));
    }

    // Frees both vectors; the list becomes the identity.
    void release();

private:
    // The number of kept records before the 0-based position `position`, or nothing when the
    // position lies beyond the last word.
    struct Lookup {
        bool in_words;
        bool kept;
        uint64_t kept_before;
    };
    Lookup look_up(uint32_t position) const;
    // `shift_weak_index` past its removed-bit test.
    uint32_t shift_weak_index_of_kept(uint32_t index) const;
    // The 0-based new position of a 0-based `position` by the strong rule.
    uint64_t new_position(uint32_t position) const;

    std::vector<uint64_t> m_words;
    std::vector<uint32_t> m_kept_before;
    uint32_t m_removed { 0 };
};

}
