#pragma once

#include <cstdint>
#include <vector>

#include "ozmin-safe/ozmin_vm/heap/root_slot.h"

namespace ozmin::vm {

// The heap's global-root list and its free list: roots that outlive the engine call that
// made them, until they are taken back. Taken slots are recycled through the free list.
class GlobalRoots {
public:
    // Roots {tag, index} and returns the slot number.
    uint32_t create(uint8_t tag, uint32_t index);
    // The inline form when the value has one, else a slot.
    RootedValue create_value(Value value);
    // Takes a value root back (inline forms return at once).
    Value take_value(RootedValue handle);
    // Takes a typed root back; the slot must hold `tag` with a nonzero index.
    uint32_t take_typed(uint32_t slot, uint8_t tag);
    // Roots a typed handle under its kind's root tag and returns the slot number.
    template<typename Kind> uint32_t create_typed(BaseIndex<Kind> handle)
    {
        return create(RootTagOf<Kind>::value, handle.value());
    }
    // Takes a typed root of `Kind` back.
    template<typename Kind> BaseIndex<Kind> take_typed(uint32_t slot)
    {
        return BaseIndex<Kind>::from_u32(take_typed(slot, RootTagOf<Kind>::value));
    }

    // The root in `slot`, left in place; a slot past the list stops the engine.
    RootSlot read(uint32_t slot) const;

    size_t length() const { return m_slots.size(); }
    size_t free_list_length() const { return m_free.size(); }
    RootSlot slot_for_testing(uint32_t slot) const { return m_slots.at(slot); }
    // Passes every slot, by reference, to `visit` (the collector's walk).
    template<typename Visit> void for_each_slot(Visit&& visit)
    {
        for (RootSlot& slot : m_slots) {
            visit(slot);
        }
    }

private:
    RootSlot take_slot(uint32_t slot);

    BorrowFlag m_slots_flag;
    std::vector<RootSlot> m_slots;
    BorrowFlag m_free_flag;
    std::vector<uint32_t> m_free;
};

}
