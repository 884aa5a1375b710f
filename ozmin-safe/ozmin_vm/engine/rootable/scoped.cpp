/*
 * Grows the scoped-root stack, raises its stops, and converts primitives, numbers and property
 * keys to and from handles. A handle either carries its value inline or names a slot: inline ones
 * have nothing to free, while a slot is cleared when taken.
 */
#include "ozmin-safe/ozmin_vm/engine/rootable/scoped.h"

namespace ozmin::vm {

// Called from append with the exclusive flag held, so the flag is released before the stop.
// Capacities double from 4; once 2^32 slots are in use, every uint32_t slot number is taken.
void ScopedRoots::grow()
{
    if (m_slots.size() > UINT32_MAX) {
        m_flag.release_exclusive();
        engine_stop(texts::heap_references_overflowed);
    }
    m_slots.reserve(std::max<size_t>(4, 2 * m_slots.capacity()));
}

void ScopedRoots::stop_dropped() { engine_stop(texts::dropped_scoped); }

void ScopedRoots::stop_mismatched() { engine_stop(texts::mismatched_scoped); }

RootedValue ScopedRoots::replace_primitive(RootedValue handle, Value value)
{
    // The old root is taken so that its slot is freed; the caller must go on with the returned
    // handle.
    if (auto inline_form = value_to_scoped_inline(value)) {
        (void)take_value(handle);
        return *inline_form;
    }
    if (!handle.is_slot()) {
        return RootedValue::for_slot(append(value.raw_tag(), value.index()));
    }
    m_flag.take_exclusive();
    if (handle.slot() >= m_slots.size()) {
        m_flag.release_exclusive();
        engine_stop(texts::dropped_scoped);
    }
    m_slots[handle.slot()] = { value.raw_tag(), value.index() };
    m_flag.release_exclusive();
    return handle;
}

RootedValue ScopedRoots::push_property_key(PropertyKey key)
{
    if (key.tag() == PropertyKey::private_name_tag) {
        return RootedValue { key.bits() };
    }
    return push_value(key.as_value());
}

namespace {

PropertyKey key_of_slot(RootSlot content)
{
    if ((content.tag != uint8_t(ValueTag::String) && content.tag != uint8_t(ValueTag::Symbol)) || content.index == 0) {
        engine_stop(texts::mismatched_scoped);
    }
    // The tag is the low byte and the index the high half: index 9 contributes 9 << 32.
    return PropertyKey::from_bits(uint64_t(content.tag) | (uint64_t(content.index) << 32));
}

}

PropertyKey ScopedRoots::get_property_key(RootedValue handle)
{
    if (!handle.is_slot()) {
        // A private name was stored as raw key bits, so it has to be recognised before
        // inline_handle_to_value would read the handle as a value.
        if (uint8_t(handle.bits) == PropertyKey::private_name_tag) {
            return PropertyKey::from_bits(handle.bits);
        }
        return PropertyKey::from_bits(inline_handle_to_value(handle).bits());
    }
    return key_of_slot(read_slot(handle.slot()));
}

PropertyKey ScopedRoots::take_property_key(RootedValue handle)
{
    if (!handle.is_slot()) {
        return get_property_key(handle);
    }
    return key_of_slot(take_slot(handle.slot()));
}

Value ScopedRoots::take_numeric(RootedValue handle)
{
    if (!handle.is_slot()) {
        return inline_handle_to_value(handle);
    }
    RootSlot content = take_slot(handle.slot());
    if (content.tag != uint8_t(ValueTag::Number) && content.tag != uint8_t(ValueTag::BigInt)) {
        engine_stop(texts::mismatched_scoped);
    }
    return Value::heap(ValueTag(content.tag), content.index);
}

}
