#pragma once

#include <cstdint>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_key.h"
#include "ozmin-safe/ozmin_vm/heap/root_slot.h"

namespace ozmin::vm {

// What the collector does with each element of a rooted vector: marks it and, as it moves
// records, rewrites it in place. A typed handle comes as its kind's root tag and its index.
class RootedElementVisitor {
public:
    virtual void visit(Value& value) = 0;
    virtual void visit(PropertyKey& key) = 0;
    virtual void visit_handle(uint8_t root_tag, uint32_t& index) = 0;

protected:
    ~RootedElementVisitor() = default;
};

// The part of a `RootedVector` the root list sees: a link and the element visit.
class RootedVectorBase {
public:
    using VisitElements = void (*)(RootedVectorBase& self, RootedElementVisitor& visitor);
    void visit_elements(RootedElementVisitor& visitor) { m_visit(*this, visitor); }

protected:
    explicit RootedVectorBase(VisitElements visit)
        : m_visit(visit)
    {
    }
    ~RootedVectorBase() = default;

private:
    friend class ScopedRoots;
    VisitElements m_visit;
    RootedVectorBase* m_next { nullptr };
};

// The agent's scoped-root stack: values parked across points where the collector may run,
// named by slot number. A scope remembers the length on entry and cuts back to it on exit.
class ScopedRoots {
public:
    // Appends {tag, index} and returns the slot number (a proxy revoker is stored with index 0).
    uint32_t push_heap_root(uint8_t tag, uint32_t index);
    // The inline form when the value has one, else a new slot.
    RootedValue push_value(Value value);
    Value get_value(RootedValue handle);
    Value take_value(RootedValue handle);
    // The index of a typed root whose slot holds `tag` (and a nonzero index); the slot stays.
    uint32_t get_typed(uint32_t slot, uint8_t tag);
    uint32_t take_typed(uint32_t slot, uint8_t tag);
    // Property-key handles: small-string and integer keys, well-known symbols and private
    // names stay inline; heap strings and other symbols take a slot.
    RootedValue push_property_key(PropertyKey key);
    PropertyKey get_property_key(RootedValue handle);
    PropertyKey take_property_key(RootedValue handle);
    // Makes the handle root `value` instead, reusing its slot where it has one.
    RootedValue replace_primitive(RootedValue handle, Value value);
    // The same for a handle that roots a string.
    RootedValue replace_string(RootedValue handle, Value string) { return replace_primitive(handle, string); }
    // An Integer or small float stays inline, a heap number takes a slot.
    RootedValue push_number(Value number) { return push_value(number); }
    // Inline numerics return as they are; a slot must hold a heap number or a heap big
    // integer.
    Value take_numeric(RootedValue handle);

    size_t length() const { return m_slots.size(); }
    size_t capacity() const { return m_slots.capacity(); }
    bool is_exclusively_borrowed() const { return m_flag.is_exclusive(); }
    // Scope end: cuts the stack back to `length` when it is not longer than the stack.
    void truncate(size_t length);
    RootSlot slot_for_testing(uint32_t slot) const { return m_slots.at(slot); }
    // Passes every slot, by reference, to `visit` (the collector's walk).
    template<typename Visit> void for_each_slot(Visit&& visit)
    {
        for (RootSlot& slot : m_slots) {
            visit(slot);
        }
    }

    // The rooted vectors live now, newest first: roots as well, which the collector visits.
    void link_rooted_vector(RootedVectorBase& vector)
    {
        vector.m_next = m_rooted_vectors;
        m_rooted_vectors = &vector;
    }
    void unlink_rooted_vector(RootedVectorBase& vector)
    {
        for (RootedVectorBase** link = &m_rooted_vectors; *link != nullptr; link = &(*link)->m_next) {
            if (*link == &vector) {
                *link = vector.m_next;
                return;
            }
        }
    }
    template<typename Visit> void for_each_rooted_vector(Visit&& visit)
    {
        for (RootedVectorBase* vector = m_rooted_vectors; vector != nullptr; vector = vector->m_next) {
            visit(*vector);
        }
    }

private:
    RootSlot read_slot(uint32_t slot);
    RootSlot take_slot(uint32_t slot);
    uint32_t append(uint8_t tag, uint32_t index);
    [[gnu::noinline]] void grow();
    [[noreturn, gnu::noinline]] static void stop_dropped();
    [[noreturn, gnu::noinline]] static void stop_mismatched();

    BorrowFlag m_flag;
    std::vector<RootSlot> m_slots;
    RootedVectorBase* m_rooted_vectors { nullptr };
};

// OPTIMIZATION: the slot operations every `Rooted` makes are inline: a call of a script function
// roots a handful of handles, and calls into this file cost more than the operations.
inline uint32_t ScopedRoots::append(uint8_t tag, uint32_t index)
{
    m_flag.take_exclusive();
    if (m_slots.size() == m_slots.capacity()) [[unlikely]] {
        grow();
    }
    m_slots.push_back({ tag, index });
    uint32_t slot = uint32_t(m_slots.size() - 1);
    m_flag.release_exclusive();
    return slot;
}

inline uint32_t ScopedRoots::push_heap_root(uint8_t tag, uint32_t index)
{
    if (tag == uint8_t(ValueTag::BuiltinProxyRevokerFunction)) {
        index = 0;
    }
    return append(tag, index);
}

inline RootSlot ScopedRoots::read_slot(uint32_t slot)
{
    m_flag.take_shared();
    if (slot >= m_slots.size()) [[unlikely]] {
        m_flag.release_shared();
        stop_dropped();
    }
    RootSlot content = m_slots[slot];
    m_flag.release_shared();
    return content;
}

inline RootSlot ScopedRoots::take_slot(uint32_t slot)
{
    m_flag.take_exclusive();
    if (slot >= m_slots.size()) [[unlikely]] {
        m_flag.release_exclusive();
        stop_dropped();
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

inline uint32_t ScopedRoots::get_typed(uint32_t slot, uint8_t tag)
{
    RootSlot content = read_slot(slot);
    if (content.tag != tag || content.index == 0) [[unlikely]] {
        stop_mismatched();
    }
    return content.index;
}

inline uint32_t ScopedRoots::take_typed(uint32_t slot, uint8_t tag)
{
    RootSlot content = take_slot(slot);
    if (content.tag != tag || content.index == 0) [[unlikely]] {
        stop_mismatched();
    }
    return content.index;
}

inline RootedValue ScopedRoots::push_value(Value value)
{
    if (auto inline_form = value_to_scoped_inline(value)) {
        return *inline_form;
    }
    return RootedValue::for_slot(append(value.raw_tag(), value.index()));
}

inline Value ScopedRoots::get_value(RootedValue handle)
{
    if (!handle.is_slot()) {
        return inline_handle_to_value(handle);
    }
    auto value = root_slot_to_value(read_slot(handle.slot()));
    if (!value) [[unlikely]] {
        stop_mismatched();
    }
    return *value;
}

inline Value ScopedRoots::take_value(RootedValue handle)
{
    if (!handle.is_slot()) {
        return inline_handle_to_value(handle);
    }
    auto value = root_slot_to_value(take_slot(handle.slot()));
    if (!value) [[unlikely]] {
        stop_mismatched();
    }
    return *value;
}

inline void ScopedRoots::truncate(size_t length)
{
    m_flag.take_exclusive();
    if (length <= m_slots.size()) {
        m_slots.resize(length);
    }
    m_flag.release_exclusive();
}

// Remembers the stack length and cuts back to it when it goes out of scope. In the rooting
// check the outermost open scope marks the frames whose stack handles are checked; its
// constructor is inlined so that the frame it notes is its owner's.
class RootScope {
public:
    [[gnu::always_inline]] explicit RootScope(ScopedRoots& roots)
        : m_roots(roots)
        , m_length(roots.length())
    {
#if defined(OZMIN_VM_CHECK_ROOTING)
        HandleEpoch::enter_root_scope(__builtin_frame_address(0));
#endif
    }
    ~RootScope()
    {
        m_roots.truncate(m_length);
#if defined(OZMIN_VM_CHECK_ROOTING)
        HandleEpoch::leave_root_scope();
#endif
    }
    RootScope(RootScope const&) = delete;
    RootScope& operator=(RootScope const&) = delete;

private:
    ScopedRoots& m_roots;
    size_t m_length;
};

}
