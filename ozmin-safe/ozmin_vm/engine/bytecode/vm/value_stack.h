#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <utility>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"

namespace ozmin::vm::bytecode {

// The value stack of a frame loop: one buffer holds the values of the frame the loop was
// entered with and of every inline frame above it. Each frame sees its own part, from its base
// to the top: sizes, indexes, iterators and `data` are the running frame's, so that a slot
// operand is an index from the frame's base and an inline call's arguments are its callee's
// first slots where they lie. The collector traces the whole buffer (`all`) while its `Vm` is
// parked. A move takes the base along and leaves an empty stack at base 0. Pointers into the
// buffer last until the next push that grows it.
class ValueStack {
public:
    using iterator = Value*;

    ValueStack() = default;
    ValueStack(ValueStack const&) = delete;
    ValueStack& operator=(ValueStack const&) = delete;
    ValueStack(ValueStack&& other) noexcept { take(other); }
    ValueStack& operator=(ValueStack&& other) noexcept
    {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~ValueStack() { release(); }

    size_t size() const { return size_t(m_top - m_frame); }
    bool empty() const { return m_top == m_frame; }
    Value& operator[](size_t index) { return m_frame[index]; }
    Value const& operator[](size_t index) const { return m_frame[index]; }
    Value& back() { return m_top[-1]; }
    Value const& back() const { return m_top[-1]; }
    void push_back(Value value)
    {
        if (m_top == m_end) [[unlikely]] {
            grow(1);
        }
        new (m_top) Value(value);
        ++m_top;
    }
    void pop_back()
    {
        --m_top;
        std::destroy_at(m_top);
    }
    Value* data() { return m_frame; }
    iterator begin() { return m_frame; }
    iterator end() { return m_top; }
    void resize(size_t count) { resize(count, Value()); }
    void resize(size_t count, Value value)
    {
        if (count <= size()) {
            cut_to(m_frame + count);
            return;
        }
        reserve(count);
        while (size() < count) {
            new (m_top) Value(value);
            ++m_top;
        }
    }
    // The top `count` values popped; the caller guarantees `count <= size()`.
    void drop(size_t count) { cut_to(m_top - count); }
    void erase(iterator first, iterator last) { cut_to(std::move(last, m_top, first)); }
    // The frame's part emptied (the parts below it stay).
    void clear() { cut_to(m_frame); }
    void reserve(size_t count)
    {
        if (capacity() < count) {
            grow(count - size());
        }
    }
    size_t capacity() const { return size_t(m_end - m_frame); }
    void swap(ValueStack& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_frame, other.m_frame);
        std::swap(m_top, other.m_top);
        std::swap(m_end, other.m_end);
    }

    // Every value of every frame, from the bottom.
    std::span<Value> all() { return { m_data, m_top }; }
    // Where the running frame's part starts, and the height of the whole buffer.
    size_t base() const { return size_t(m_frame - m_data); }
    size_t height() const { return size_t(m_top - m_data); }
    // The caller guarantees `base <= height()`.
    void set_base(size_t base) { m_frame = m_data + base; }
    // The whole buffer cut down to `height` values when it is higher; the base is cut with it.
    void truncate(size_t height)
    {
        if (height < this->height()) {
            cut_to(m_data + height);
            if (m_frame > m_top) {
                m_frame = m_top;
            }
        }
    }
    // Empty, at base 0, its buffer kept.
    void reset()
    {
        m_frame = m_data;
        cut_to(m_data);
    }

private:
    void cut_to(Value* top)
    {
        std::destroy(top, m_top);
        m_top = top;
    }
    void grow(size_t more)
    {
        size_t const height = this->height();
        size_t const wanted = height + more;
        size_t const doubled = 2 * size_t(m_end - m_data);
        size_t const room = std::max<size_t>({ 8, wanted, doubled });
        auto* fresh = static_cast<Value*>(::operator new(room * sizeof(Value)));
        std::uninitialized_move(m_data, m_top, fresh);
        size_t const base = this->base();
        release();
        m_data = fresh;
        m_frame = fresh + base;
        m_top = fresh + height;
        m_end = fresh + room;
    }
    void take(ValueStack& other)
    {
        m_data = std::exchange(other.m_data, nullptr);
        m_frame = std::exchange(other.m_frame, nullptr);
        m_top = std::exchange(other.m_top, nullptr);
        m_end = std::exchange(other.m_end, nullptr);
    }
    void release()
    {
        std::destroy(m_data, m_top);
        ::operator delete(m_data);
        m_data = m_frame = m_top = m_end = nullptr;
    }

    Value* m_data { nullptr };
    Value* m_frame { nullptr };
    Value* m_top { nullptr };
    Value* m_end { nullptr };
};

}
