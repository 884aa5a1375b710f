/*
 * Keeps a list of constants free of duplicates by finding the index of an equal entry before a new
 * one is added. Tables of up to `linear_limit` entries are searched in order. Larger ones use two
 * indexes: open-addressed slots keyed by a value's bits, and a map keyed by the number for heap
 * numbers. Both indexes describe the heap as of one collection count and are rebuilt from the list
 * when that count has changed.
 */
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/constant_table.h"

#include <bit>
#include <cstdint>
#include <utility>

#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/probe_slots.h"
#include "ozmin-safe/ozmin_vm/heap/heap.h"

namespace ozmin::vm::bytecode {

namespace {

// Comparing bit patterns keeps 0 and -0 apart and lets a NaN match one of the same pattern;
// comparing doubles with == would do neither.
uint64_t number_key(Heap& heap, Value value) { return std::bit_cast<uint64_t>(number_value(heap, value)); }

}

std::optional<uint32_t> ConstantTable::find(Heap& heap, Value value) const
{
    Value const* values = m_values.data();
    uint32_t const count = uint32_t(m_values.size());
    bool const heap_number = value.tag() == ValueTag::Number;
    if (count <= linear_limit) {
        for (uint32_t index = 0; index < count; ++index) {
            if (values[index] == value) {
                return index;
            }
        }
        // Equal heap numbers can be separate heap entries whose Values differ, so a miss by Value
        // isn't final for them and a second pass compares the numbers.
        if (heap_number) {
            uint64_t const key = number_key(heap, value);
            for (uint32_t index = 0; index < count; ++index) {
                if (values[index].tag() == ValueTag::Number && number_key(heap, values[index]) == key) {
                    return index;
                }
            }
        }
        return std::nullopt;
    }
    // Entries are filed by their bits, which are only relied on within one collection count.
    // Passing half the slot count keeps the size as it is: 128 slots give 64, which asks for 128
    // again.
    if (heap.collection_count != m_indexed_at_collection) {
        rebuild_index(heap, m_slots.size() / 2);
    }
    if (heap_number) {
        auto const found = m_numbers.find(number_key(heap, value));
        if (found == m_numbers.end()) {
            return std::nullopt;
        }
        return found->second;
    }
    uint32_t const mask = uint32_t(m_slots.size() - 1);
    // The loop needs no bound, because growth keeps at least half the slots free and a probe must
    // meet one. The size is a power of two, so the mask wraps the position around.
    for (uint32_t at = probe_slot(value.bits()) & mask;; at = (at + 1) & mask) {
        // A slot stores the index plus one, which leaves 0 to mark a free slot.
        uint32_t const slot = m_slots[at];
        if (slot == 0) {
            return std::nullopt;
        }
        if (values[slot - 1] == value) {
            return slot - 1;
        }
    }
}

std::optional<uint32_t> ConstantTable::find_text(Heap& heap, std::string_view text) const
{
    // Above the limit the text isn't looked for at all, so an empty result doesn't prove that it
    // is absent.
    if (m_values.size() > text_search_limit) {
        return std::nullopt;
    }
    Value const* values = m_values.data();
    // Text that fits a small string is only ever one; longer text is a heap string.
    if (text.size() <= 7) {
        Value const small = Value::small_string(text);
        for (uint32_t index = 0; index < m_values.size(); ++index) {
            if (values[index] == small) {
                return index;
            }
        }
        return std::nullopt;
    }
    for (uint32_t index = 0; index < m_values.size(); ++index) {
        if (values[index].is_heap_string() && string_bytes(heap, values[index]) == text) {
            return index;
        }
    }
    return std::nullopt;
}

void ConstantTable::adopt_storage(Storage&& storage)
{
    m_values.adopt_storage(std::move(storage.values));
    // Clearing keeps the capacity for reuse but leaves the size at 0, the state in which
    // `add_to_larger_table` builds the index anew.
    storage.slots.clear();
    m_slots = std::move(storage.slots);
    m_numbers.clear();
}

ConstantTable::Storage ConstantTable::release_storage()
{
    Storage storage { m_values.release_storage(), std::move(m_slots) };
    storage.slots.clear();
    // A moved-from vector has unspecified contents, while an empty one is what marks the index as
    // not built.
    m_slots = {};
    m_numbers.clear();
    return storage;
}

// Expects a free slot and an entry not yet filed: other values are placed without a comparison.
// For heap numbers with the same bits the first index stays.
void ConstantTable::index_entry(Heap& heap, uint32_t index) const
{
    Value const value = m_values.data()[index];
    if (value.tag() == ValueTag::Number) {
        m_numbers.try_emplace(number_key(heap, value), index);
        return;
    }
    uint32_t const mask = uint32_t(m_slots.size() - 1);
    uint32_t at = probe_slot(value.bits()) & mask;
    while (m_slots[at] != 0) {
        at = (at + 1) & mask;
    }
    m_slots[at] = index + 1;
}

// `count` only sets the size, the smallest power of two from 64 up that is at least twice it: 40
// needs 80 and gets 128. The entries filed are always all those in the list.
void ConstantTable::rebuild_index(Heap& heap, size_t count) const
{
    size_t size = 64;
    while (size < 2 * count) {
        size *= 2;
    }
    m_slots.assign(size, 0);
    m_numbers.clear();
    m_indexed_at_collection = heap.collection_count;
    for (uint32_t i = 0; i < m_values.size(); ++i) {
        index_entry(heap, i);
    }
}

uint32_t ConstantTable::add_to_larger_table(Heap& heap, Value value, bool* added)
{
    size_t const count = m_values.size();
    uint32_t const index = uint32_t(count);
    if (value.tag() == ValueTag::Number) {
        // A heap number is matched by its number: in order while the table is small, else in
        // the table of numbers, which one lookup both searches and fills.
        std::optional<uint32_t> found;
        if (count > linear_limit) {
            if (heap.collection_count != m_indexed_at_collection) {
                rebuild_index(heap, m_slots.size() / 2);
            }
            // A new number is filed before it is appended, so `index` has to be the position that
            // the push below gives it.
            auto const [entry, inserted] = m_numbers.try_emplace(number_key(heap, value), index);
            if (!inserted) {
                found = entry->second;
            }
        } else {
            found = find(heap, value);
        }
        if (added) {
            *added = !found;
        }
        if (found) {
            return *found;
        }
        m_values.push_back(value);
        size_t const grown = count + 1;
        if (grown == linear_limit + 1 || (grown > linear_limit && 2 * grown > m_slots.size())) {
            // The table outgrew its linear search or its index: every entry is filed again.
            rebuild_index(heap, 2 * grown);
        }
        return index;
    }
    // Any other value comes here from a table of `linear_limit` entries or more, which is
    // indexed from its first such search on.
    if (m_slots.empty()) {
        rebuild_index(heap, 2 * (count + 1));
    } else if (heap.collection_count != m_indexed_at_collection) {
        rebuild_index(heap, m_slots.size() / 2);
    }
    // OPTIMIZATION: one probe finds the entry, or the free slot that a new entry takes (the one
    // `index_entry` would find).
    Value const* values = m_values.data();
    uint32_t const mask = uint32_t(m_slots.size() - 1);
    uint32_t at = probe_slot(value.bits()) & mask;
    for (; m_slots[at] != 0; at = (at + 1) & mask) {
        if (values[m_slots[at] - 1] == value) {
            if (added) {
                *added = false;
            }
            return m_slots[at] - 1;
        }
    }
    if (added) {
        *added = true;
    }
    // The push may move the list's storage, so `values` must not be read after it. `at` still
    // names the free slot where the probe ended.
    m_values.push_back(value);
    // With 64 slots the 33rd entry makes 66, more than 64, and the rebuild for a count of 66 takes
    // 256 slots. It files the new entry too, so only the other branch writes the slot.
    if (2 * (count + 1) > m_slots.size()) {
        rebuild_index(heap, 2 * (count + 1));
    } else {
        m_slots[at] = index + 1;
    }
    return index;
}

}
