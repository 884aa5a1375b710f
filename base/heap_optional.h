#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/check.h"

namespace base {

// An optional value kept out of line: the size of one pointer while empty, one allocation
// while set. For records that exist by the hundred thousand and hold a large value only
// now and then. Copies are deep; the operations are those of `std::optional` that such
// records use, with the same meaning (`x = {}` empties it).
template<typename T> class HeapOptional {
public:
    HeapOptional() = default;
    // Implicit on purpose: as `std::optional`, an empty one may be written `std::nullopt`.
    HeapOptional(std::nullopt_t) { }
    HeapOptional(HeapOptional const& other)
        : m_value(other.m_value ? std::make_unique<T>(*other.m_value) : nullptr)
    {
    }
    HeapOptional(HeapOptional&&) noexcept = default;
    HeapOptional& operator=(HeapOptional const& other)
    {
        if (this != &other) {
            if (!other.m_value) {
                m_value.reset();
            } else if (m_value) {
                *m_value = *other.m_value;
            } else {
                m_value = std::make_unique<T>(*other.m_value);
            }
        }
        return *this;
    }
    HeapOptional& operator=(HeapOptional&&) noexcept = default;
    HeapOptional& operator=(std::nullopt_t)
    {
        m_value.reset();
        return *this;
    }
    // Stores `value`, in place when one is held already.
    template<typename U = T>
    requires(
        !std::same_as<std::remove_cvref_t<U>,
            HeapOptional> && !std::same_as<std::remove_cvref_t<U>, std::nullopt_t> && std::assignable_from<T&, U> && std::constructible_from<T, U>)
        HeapOptional&
        operator=(U&& value)
    {
        if (m_value) {
            *m_value = std::forward<U>(value);
        } else {
            m_value = std::make_unique<T>(std::forward<U>(value));
        }
        return *this;
    }

    bool has_value() const { return m_value != nullptr; }
    explicit operator bool() const { return m_value != nullptr; }

    // The held value; an empty one is a broken invariant, as for `value()`.
    T& operator*() { return checked(); }
    T const& operator*() const { return checked(); }
    T* operator->() { return &checked(); }
    T const* operator->() const { return &checked(); }
    T& value() { return checked(); }
    T const& value() const { return checked(); }

    template<typename U> T value_or(U&& fallback) const&
    {
        return m_value ? *m_value : static_cast<T>(std::forward<U>(fallback));
    }
    // Moves the held value out; the holder stays set, as `std::optional`'s does.
    template<typename U> T value_or(U&& fallback) &&
    {
        return m_value ? std::move(*m_value) : static_cast<T>(std::forward<U>(fallback));
    }

    template<typename... Arguments> T& emplace(Arguments&&... arguments)
    {
        m_value = std::make_unique<T>(std::forward<Arguments>(arguments)...);
        return *m_value;
    }
    void reset() { m_value.reset(); }

    bool operator==(std::nullopt_t) const { return m_value == nullptr; }

private:
    T& checked() const
    {
        BASE_CHECK(m_value != nullptr);
        return *m_value;
    }

    std::unique_ptr<T> m_value;
};

}
