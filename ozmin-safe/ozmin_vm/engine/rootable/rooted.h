#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/kinds.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_descriptor.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/scoped.h"
#include "ozmin-safe/ozmin_vm/heap/indexes.h"

namespace ozmin::vm {

// A value, typed handle or property key held across a call that can allocate or run
// script. It takes a slot on the scoped-root stack (inline values take none) and gives the
// slot back when it goes; `get()` reads the slot again, so it answers what the collector
// left there. Lives on the native stack, nested within any `RootScope` opened before it.
template<typename T> class Rooted;

template<> class Rooted<Value> {
public:
    // The empty value (an absent optional value) is kept as it is and takes no slot.
    Rooted(ScopedRoots& roots, Value value)
        : m_roots(roots)
        , m_handle(value.is_empty() ? empty : roots.push_value(value))
    {
    }
    ~Rooted() { (void)m_roots.take_value(m_handle); }
    Rooted(Rooted const&) = delete;
    Rooted& operator=(Rooted const&) = delete;

    Value get() const { return m_roots.get_value(m_handle); }
    // Roots `value` instead, in the same slot where there is one.
    void set(Value value)
    {
        if (value.is_empty()) {
            (void)m_roots.take_value(m_handle);
            m_handle = empty;
            return;
        }
        m_handle = m_roots.replace_primitive(m_handle, value);
    }

private:
    // The inline handle whose value is the empty value.
    static constexpr RootedValue empty { 0 };

    ScopedRoots& m_roots;
    RootedValue m_handle;
};

template<typename Kind> class Rooted<BaseIndex<Kind>> {
public:
    // A none handle is kept as none and takes no slot.
    Rooted(ScopedRoots& roots, BaseIndex<Kind> handle)
        : m_roots(roots)
        , m_slot(handle.is_none() ? none : roots.push_heap_root(RootTagOf<Kind>::value, handle.value()))
    {
    }
    ~Rooted()
    {
        if (m_slot != none) {
            (void)m_roots.take_typed(m_slot, RootTagOf<Kind>::value);
        }
    }
    Rooted(Rooted const&) = delete;
    Rooted& operator=(Rooted const&) = delete;

    BaseIndex<Kind> get() const
    {
        if (m_slot == none) {
            return BaseIndex<Kind>();
        }
        return BaseIndex<Kind>::from_u32(m_roots.get_typed(m_slot, RootTagOf<Kind>::value));
    }

private:
    static constexpr uint32_t none = UINT32_MAX;
    ScopedRoots& m_roots;
    uint32_t m_slot;
};

template<> class Rooted<PropertyKey> {
public:
    Rooted(ScopedRoots& roots, PropertyKey key)
        : m_roots(roots)
        , m_handle(roots.push_property_key(key))
    {
    }
    ~Rooted() { (void)m_roots.take_property_key(m_handle); }
    Rooted(Rooted const&) = delete;
    Rooted& operator=(Rooted const&) = delete;

    PropertyKey get() const { return m_roots.get_property_key(m_handle); }

private:
    ScopedRoots& m_roots;
    RootedValue m_handle;
};

// A vector of values, typed handles or property keys held across a call that can allocate or
// run script: it links itself into the roots' list while it lives, and the collector marks
// and renumbers its elements in place, so a read after the call answers what the collector
// left there. Lives on the native stack. `data()` and `elements()` stay valid until the next
// `push_back`.
template<typename T> class RootedVector : public RootedVectorBase {
public:
    explicit RootedVector(ScopedRoots& roots)
        : RootedVectorBase(&visit_all)
        , m_roots(roots)
    {
        roots.link_rooted_vector(*this);
    }
    ~RootedVector() { m_roots.unlink_rooted_vector(*this); }
    RootedVector(RootedVector const&) = delete;
    RootedVector& operator=(RootedVector const&) = delete;

    using Storage = std::vector<T, TracedAllocator<T>>;

    void reserve(size_t count) { m_elements.reserve(count); }
    // Takes `storage`, emptied with its capacity kept, as the elements' storage: a caller that
    // reuses storage saves the allocations of growing it again.
    void adopt_storage(Storage&& storage)
    {
        storage.clear();
        m_elements = std::move(storage);
    }
    // Gives the storage up, emptied with its capacity kept; the vector is left empty.
    Storage release_storage()
    {
        Storage storage = std::move(m_elements);
        storage.clear();
        m_elements = Storage();
        return storage;
    }
    void push_back(T element) { m_elements.push_back(element); }
    void pop_back() { m_elements.pop_back(); }
    size_t size() const { return m_elements.size(); }
    bool empty() const { return m_elements.empty(); }
    T get(size_t position) const { return m_elements.at(position); }
    T const* data() const { return m_elements.data(); }
    std::span<T const> elements() const { return { m_elements.data(), m_elements.size() }; }
    // A plain copy of the elements, for storage the collector traces or for a caller that
    // takes over their rooting.
    std::vector<T> to_vector() const { return std::vector<T>(m_elements.begin(), m_elements.end()); }

private:
    static void visit_one(RootedElementVisitor& visitor, Value& value) { visitor.visit(value); }
    static void visit_one(RootedElementVisitor& visitor, PropertyKey& key) { visitor.visit(key); }
    template<typename Kind> static void visit_one(RootedElementVisitor& visitor, BaseIndex<Kind>& handle)
    {
        uint32_t index = handle.value();
        visitor.visit_handle(RootTagOf<Kind>::value, index);
        handle = BaseIndex<Kind>::from_u32(index);
    }
    static void visit_all(RootedVectorBase& self, RootedElementVisitor& visitor)
    {
        for (T& element : static_cast<RootedVector&>(self).m_elements) {
            visit_one(visitor, element);
        }
    }

    ScopedRoots& m_roots;
    Storage m_elements;
};

// A property descriptor whose value and functions stay rooted; absent fields take no slot.
class RootedDescriptor {
public:
    RootedDescriptor(ScopedRoots& roots, PropertyDescriptor const& descriptor)
        : m_flags(descriptor)
    {
        m_flags.value = Value();
        m_flags.get = Value();
        m_flags.set = Value();
        if (descriptor.has_value()) {
            m_value.emplace(roots, descriptor.value);
        }
        if (descriptor.has_get()) {
            m_get.emplace(roots, descriptor.get);
        }
        if (descriptor.has_set()) {
            m_set.emplace(roots, descriptor.set);
        }
    }
    RootedDescriptor(RootedDescriptor const&) = delete;
    RootedDescriptor& operator=(RootedDescriptor const&) = delete;

    // The descriptor with its fields read back from their slots.
    PropertyDescriptor get() const
    {
        PropertyDescriptor descriptor = m_flags;
        if (m_value) {
            descriptor.value = m_value->get();
        }
        if (m_get) {
            descriptor.get = m_get->get();
        }
        if (m_set) {
            descriptor.set = m_set->get();
        }
        return descriptor;
    }

private:
    PropertyDescriptor m_flags; // The three flags; the value fields stay empty here.
    // Declared after the flags so that they are given back first, the last one first.
    std::optional<Rooted<Value>> m_value;
    std::optional<Rooted<Value>> m_get;
    std::optional<Rooted<Value>> m_set;
};

}
