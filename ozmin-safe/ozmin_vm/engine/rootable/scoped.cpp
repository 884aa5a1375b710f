#include "ozmin-safe/ozmin_vm/engine/rootable/scoped.h"

namespace ozmin::vm {

uint32_t ScopedRoots::append(uint8_t tag, uint32_t index)
{
    m_flag.take_exclusive();
    if (m_slots.size() > UINT32_MAX) {
        m_flag.release_exclusive();
        engine_stop(texts::heap_references_overflowed);
    }
    if (m_slots.size() == m_slots.capacity()) {
        m_slots.reserve(std::max<size_t>(4, 2 * m_slots.capacity()));
    }
    m_slots.push_back({ tag, index });
    uint32_t slot = uint32_t(m_slots.size() - 1);
    m_flag.release_exclusive();
    return slot;
}

uint32_t ScopedRoots::push_heap_root(uint8_t tag, uint32_t index)
{
    if (tag == uint8_t(ValueTag::BuiltinProxyRevokerFunction)) {
        index = 0;
    }
    return append(tag, index);
}

RootedValue ScopedRoots::push_value(Value value)
{
    if (auto inline_form = value_to_scoped_inline(value)) {
        return *inline_form;
    }
    return RootedValue::for_slot(append(value.raw_tag(), value.index()));
}

RootSlot ScopedRoots::read_slot(uint32_t slot)
{
    m_flag.take_shared();
    if (slot >= m_slots.size()) {
        m_flag.release_shared();
        engine_stop(texts::dropped_scoped);
    }
    RootSlot content = m_slots[slot];
    m_flag.release_shared();
    return content;
}

RootSlot ScopedRoots::take_slot(uint32_t slot)
{
    m_flag.take_exclusive();
    if (slot >= m_slots.size()) {
        m_flag.release_exclusive();
        engine_stop(texts::dropped_scoped);
    }
    RootSlot content = m_slots[slot];
    m_slots[slot] = {};
    if (slot + 1 == m_slots.size()) {
        size_t keep = m_slots.size();
        while (keep > 0 && m_slots[keep - 1].tag == RootSlot::taken) {
            --keep;
        }
        m_slots.resize(keep);
    }
    m_flag.release_exclusive();
    return content;
}

Value ScopedRoots::get_value(RootedValue handle)
{
    if (!handle.is_slot()) {
        return inline_handle_to_value(handle);
    }
    auto value = root_slot_to_value(read_slot(handle.slot()));
    if (!value) {
        engine_stop(texts::mismatched_scoped);
    }
    return *value;
}

Value ScopedRoots::take_value(RootedValue handle)
{
    if (!handle.is_slot()) {
        return inline_handle_to_value(handle);
    }
    auto value = root_slot_to_value(take_slot(handle.slot()));
    if (!value) {
        engine_stop(texts::mismatched_scoped);
    }
    return *value;
}

uint32_t ScopedRoots::get_typed(uint32_t slot, uint8_t tag)
{
    RootSlot content = read_slot(slot);
    if (content.tag != tag || content.index == 0) {
        engine_stop(texts::mismatched_scoped);
    }
    return content.index;
}

uint32_t ScopedRoots::take_typed(uint32_t slot, uint8_t tag)
{
    RootSlot content = take_slot(slot);
    if (content.tag != tag || content.index == 0) {
        engine_stop(texts::mismatched_scoped);
    }
    return content.index;
}

RootedValue ScopedRoots::replace_primitive(RootedValue handle, Value value)
{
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
    return PropertyKey::from_bits(uint64_t(content.tag) | (uint64_t(content.index) << 32));
}

}

PropertyKey ScopedRoots::get_property_key(RootedValue handle)
{
    if (!handle.is_slot()) {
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

void ScopedRoots::truncate(size_t length)
{
    m_flag.take_exclusive();
    if (length <= m_slots.size()) {
        m_slots.resize(length);
    }
    m_flag.release_exclusive();
}

}
