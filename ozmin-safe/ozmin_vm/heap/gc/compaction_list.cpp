/*
 * Turns mark bits into a renumbering and tells where an index moves once the removed records are
 * gone. `from_mark_bits` builds the words and running counts in one pass; `look_up` reads them,
 * and the shift methods put its answer into the encoding of their own index form. Strong shifts go
 * through `new_position`, which ignores the record's own bit, while weak ones give 0 when that bit
 * is clear. A position past the last word moves down by the whole removed count.
 */
#include "ozmin-safe/ozmin_vm/heap/gc/compaction_list.h"

#include <bit>

#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"
#include "ozmin-safe/ozmin_vm/heap/gc/gc_texts.h"
#include "ozmin-safe/ozmin_vm/heap/gc/heap_bits.h"

namespace ozmin::vm::gc {

namespace {

constexpr uint32_t shape_flag = uint32_t(1) << 31;
constexpr uint32_t shape_index_mask = shape_flag - 1;

}

CompactionList CompactionList::from_mark_bits(std::span<uint8_t const> bits, uint64_t start, uint64_t end)
{
    // Unsigned subtraction would wrap to a huge count for an `end` below `start`, so that case
    // becomes zero first.
    uint64_t count = end < start ? 0 : end - start;
    // Checked before any word is read: the count decides how much is allocated.
    engine_check(count <= UINT32_MAX, texts::vector_too_long);
    CompactionList list;
    // Rounds up: 200 records need (200 + 63) / 64 = 4 words, and the last of them covers 200 - 192
    // = 8 records.
    uint64_t word_count = (count + 63) / 64;
    list.m_words.reserve(size_t(word_count));
    list.m_kept_before.reserve(size_t(word_count));
    uint32_t kept = 0;
    for (uint64_t w = 0; w < word_count; ++w) {
        uint64_t first = 64 * w;
        uint32_t n = uint32_t(count - first < 64 ? count - first : 64);
        uint64_t word = read_mark_bits(bits, start, first, n);
        // Pushed before this word's bits are added, because entry w counts the kept records of
        // earlier words alone; `look_up` adds those within the word.
        list.m_kept_before.push_back(kept);
        // No overflow: kept counts bits of at most `count` < 2^32 records.
        kept += uint32_t(std::popcount(word));
        list.m_words.push_back(word);
    }
    list.m_removed = uint32_t(count) - kept;
    if (list.m_removed == 0) {
        list.release();
    }
    return list;
}

CompactionList CompactionList::from_parts_for_testing(
    std::vector<uint64_t> words, std::vector<uint32_t> kept_before, uint32_t removed)
{
    CompactionList list;
    list.m_words = std::move(words);
    list.m_kept_before = std::move(kept_before);
    list.m_removed = removed;
    return list;
}

void CompactionList::release()
{
    m_words = {};
    m_kept_before = {};
    m_removed = 0;
}

CompactionList::Lookup CompactionList::look_up(uint32_t position) const
{
    size_t w = position / 64;
    if (w >= m_words.size()) {
        return Lookup { false, false, 0 };
    }
    if (w >= m_kept_before.size()) [[unlikely]] {
        engine_stop_index_out_of_bounds("CompactionList");
    }
    uint64_t word = m_words[w];
    uint64_t bit = uint64_t(1) << (position % 64);
    // `bit - 1` selects the bits below the position. With record 2 removed, index 3 is position 2:
    // the mask is 0b11, one of those bits is set, so one kept record precedes it and the new index
    // is 2.
    return Lookup { true, (word & bit) != 0, uint64_t(m_kept_before[w]) + uint64_t(std::popcount(word & (bit - 1))) };
}

uint64_t CompactionList::new_position(uint32_t position) const
{
    Lookup found = look_up(position);
    if (found.in_words) {
        return found.kept_before;
    }
    // Past the kind's range: what lies there moves down by everything removed.
    engine_check(position >= m_removed, vm::texts::subtract_overflow);
    return position - m_removed;
}

uint32_t CompactionList::shifted_index(uint32_t index) const
{
    if (m_removed == 0) {
        return index;
    }
    // Needs a non-zero index: 0 - 1 would wrap to the largest position.
    uint64_t position = new_position(index - 1);
    engine_check(position <= UINT32_MAX, vm::texts::arithmetic_overflow);
    // Adding 1 to this value would wrap to 0, the value of a none handle.
    engine_check(position != UINT32_MAX, vm::texts::index_max);
    return uint32_t(position) + 1;
}

uint32_t CompactionList::shift_weak_index_of_kept(uint32_t index) const
{
    uint32_t position = index - 1;
    Lookup found = look_up(position);
    if (!found.in_words) {
        engine_check(index - 1 >= m_removed, vm::texts::subtract_overflow);
        // The check above also keeps this result at 1 or more, so a live index never turns into 0.
        return index - m_removed;
    }
    if (!found.kept) {
        return 0;
    }
    engine_check(found.kept_before <= UINT32_MAX, vm::texts::arithmetic_overflow);
    engine_check(found.kept_before != UINT32_MAX, vm::texts::index_max);
    return uint32_t(found.kept_before) + 1;
}

void CompactionList::shift_zero_based_index(uint32_t& slot) const
{
    if (m_removed == 0) {
        return;
    }
    uint64_t position = new_position(slot);
    // No 1 is added back, so UINT32_MAX itself is an allowed result here.
    engine_check(position <= UINT32_MAX, vm::texts::arithmetic_overflow);
    slot = uint32_t(position);
}

void CompactionList::shift_shape_index(uint32_t& slot) const
{
    uint32_t index = slot & shape_index_mask;
    // Tested before the identity shortcut, so a word without an index stops the engine even when
    // nothing was removed.
    engine_check(index != 0, vm::texts::shape_index_non_zero_u31);
    if (m_removed == 0) {
        return;
    }
    // The new index is never above the old one, so it keeps within 31 bits.
    uint64_t position = new_position(index - 1);
    slot = (slot & shape_flag) | uint32_t(position + 1);
}

uint32_t CompactionList::shift_weak_shape_index(uint32_t word) const
{
    uint32_t index = word & shape_index_mask;
    engine_check(index != 0, vm::texts::shape_index_non_zero_u31);
    if (m_removed == 0) {
        return word;
    }
    Lookup found = look_up(index - 1);
    if (found.in_words && !found.kept) {
        // The flag is dropped too, so callers can compare the result with plain 0.
        return 0;
    }
    uint64_t position = new_position(index - 1);
    return (word & shape_flag) | uint32_t(position + 1);
}

void CompactionList::shift_cache_index(uint32_t& slot) const
{
    if (m_removed == 0) {
        return;
    }
    uint64_t position = new_position(slot - 1);
    slot = position >= UINT32_MAX ? UINT32_MAX : uint32_t(position) + 1;
}

}
