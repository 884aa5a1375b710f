/*
 * Roots live in a vector of slots, and a slot's number stays valid until the root is taken. Taking
 * empties the slot and pushes its number on a free list, from which the next create pops the
 * newest first. Values with an inline form touch neither list. A held flag is released before the
 * engine is stopped.
 */
#include "ozmin-safe/ozmin_vm/heap/global_roots.h"

namespace ozmin::vm {

uint32_t GlobalRoots::create(uint8_t tag, uint32_t index)
{
    m_slots_flag.take_exclusive();
    m_free_flag.take_exclusive();
    if (tag == uint8_t(ValueTag::BuiltinProxyRevokerFunction)) {
        index = 0;
    }
    // Reuse a freed slot only while it is inside the list and still free; stale numbers
    // are dropped, not trusted.
    std::optional<uint32_t> reused;
    // With 4 slots and m_free holding 2 then 5, 5 is popped first and dropped as out of range,
    // then 2 is tested.
    while (!m_free.empty()) {
        uint32_t candidate = m_free.back();
        m_free.pop_back();
        if (candidate < m_slots.size() && m_slots[candidate].tag == RootSlot::taken) {
            reused = candidate;
            break;
        }
    }
    uint32_t slot;
    if (reused) {
        slot = *reused;
    } else {
        // At size 4294967295 the new slot number still fits; at 2^32 the cast below would wrap to
        // slot 0.
        if (m_slots.size() > UINT32_MAX) {
            m_free_flag.release_exclusive();
            m_slots_flag.release_exclusive();
            engine_stop(texts::heap_references_overflowed);
        }
        slot = uint32_t(m_slots.size());
        m_slots.push_back({});
    }
    m_slots[slot] = { tag, index };
    m_free_flag.release_exclusive();
    m_slots_flag.release_exclusive();
    return slot;
}

RootedValue GlobalRoots::create_value(Value value)
{
    if (auto inline_form = value_to_scoped_inline(value)) {
        return *inline_form;
    }
    return RootedValue::for_slot(create(value.raw_tag(), value.index()));
}

RootSlot GlobalRoots::take_slot(uint32_t slot)
{
    m_slots_flag.take_exclusive();
    if (slot >= m_slots.size()) {
        m_slots_flag.release_exclusive();
        engine_stop(texts::unwrap_none);
    }
    // Copied out first, since the next line overwrites the slot.
    RootSlot content = m_slots[slot];
    m_slots[slot] = {};
    m_slots_flag.release_exclusive();
    m_free_flag.take_exclusive();
    m_free.push_back(slot);
    m_free_flag.release_exclusive();
    return content;
}

Value GlobalRoots::take_value(RootedValue handle)
{
    if (!handle.is_slot()) {
        return inline_handle_to_value(handle);
    }
    auto value = root_slot_to_value(take_slot(handle.slot()));
    if (!value) {
        engine_stop(texts::invalid_global);
    }
    return *value;
}

uint32_t GlobalRoots::take_typed(uint32_t slot, uint8_t tag)
{
    RootSlot content = take_slot(slot);
    // The slot is already emptied and on the free list when this check fails.
    if (content.tag != tag || content.index == 0) {
        engine_stop(texts::invalid_global);
    }
    return content.index;
}

RootSlot GlobalRoots::read(uint32_t slot) const
{
    // An emptied slot within the list is returned as it is, without a stop.
    if (slot >= m_slots.size()) {
        engine_stop(texts::invalid_global);
    }
    return m_slots[slot];
}

}
