/*
 * Does the rarer work behind the inline lookup of interned names: it asks the document's table for
 * a name not found, files the id in an open-addressing slot array and doubles that array when it
 * fills up. The names' bytes sit in one shared string that slots refer to by offset, so growth of
 * either never breaks a slot.
 */
#include "brindle/css/interned_names.h"

#include <atomic>

#include "brindle/string_id/document_names.h"

namespace brindle::css {

namespace {

// Must be a power of two, since searches wrap with size - 1 as a mask; doubling keeps it one.
constexpr std::size_t initial_slots = 64;

// A different seed for every table: the address of a static (placed at random at start)
// and a running count.
std::uint64_t next_seed()
{
    static std::atomic<std::uint64_t> counter { 0 };
    static char const anchor = 0;
    auto seed = reinterpret_cast<std::uintptr_t>(&anchor) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
    seed *= 0xD6E8FEB86659FD93ULL;
    return seed ^ (seed >> 32);
}

}

InternedNames::InternedNames(string_id::DocumentNames& table)
    : m_table(table)
    , m_seed(next_seed())
    , m_slots(initial_slots)
{
}

std::uint32_t InternedNames::intern_new(std::string_view name, std::uint64_t hash)
{
    auto id = m_table.intern(name);
    if (m_count >= max_names || name.size() > max_kept_length) {
        return id;
    }
    // At most half the slots are used, so every search ends at an empty one.
    if ((m_count + 1) * 2 > m_slots.size()) {
        grow();
    }
    auto mask = m_slots.size() - 1;
    auto i = static_cast<std::size_t>(hash) & mask;
    while (m_slots[i].length != empty_slot) {
        i = (i + 1) & mask;
    }
    // The offset is the string's length before the append, so the slot must be filled first.
    m_slots[i] = Slot { static_cast<std::uint32_t>(hash), id, static_cast<std::uint32_t>(m_names.size()),
        static_cast<std::uint32_t>(name.size()) };
    m_names.append(name);
    ++m_count;
    return id;
}

std::uint32_t InternedNames::intern_empty()
{
    m_empty_id = m_table.intern(std::string_view());
    m_has_empty_id = true;
    return m_empty_id;
}

void InternedNames::grow()
{
    std::vector<Slot> slots(m_slots.size() * 2);
    auto mask = slots.size() - 1;
    for (auto const& slot : m_slots) {
        if (slot.length == empty_slot) {
            continue;
        }
        // The 32 stored hash bits suffice: 4096 names need at most 8192 slots, a 13-bit mask.
        auto i = std::size_t { slot.hash } & mask;
        while (slots[i].length != empty_slot) {
            i = (i + 1) & mask;
        }
        slots[i] = slot;
    }
    m_slots = std::move(slots);
}

}
