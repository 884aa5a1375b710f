#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/check.h"
#include "base/error.h"

namespace base {

namespace detail {

// Something that converts to the error type but does not build the value type (a text
// constant). Only implicit conversions count, so that an error type built from a value (a
// thrown script value) never takes a value returned by mistake.
template<typename U, typename T, typename E>
concept OnlyErrorSource
    = !std::is_same_v<std::decay_t<U>,
          T> && !std::is_same_v<std::decay_t<U>, E> && std::is_convertible_v<U, E> && !std::is_constructible_v<T, U>;

// Either a `T` or an `E`, in a `std::variant`.
template<typename T, typename E> class VariantStorage {
public:
    template<size_t index, typename U>
    VariantStorage(std::in_place_index_t<index> which, U&& payload)
        : m_variant(which, std::forward<U>(payload))
    {
    }
    bool holds_error() const { return m_variant.index() == 1; }
    T& value() { return std::get<0>(m_variant); }
    T const& value() const { return std::get<0>(m_variant); }
    E& error() { return std::get<1>(m_variant); }
    E const& error() const { return std::get<1>(m_variant); }

private:
    std::variant<T, E> m_variant;
};

// The wider of two sizes.
constexpr size_t wider(size_t a, size_t b) { return a > b ? a : b; }

// Whether a `T` or an `E` fills 8 bytes aligned to 4 or 8 and copies as bytes.
template<typename T, typename E>
concept WordSizedPayloads = std::is_trivially_copyable_v<T> && std::is_trivially_copyable_v<
    E> && std::is_trivially_destructible_v<T> && std::is_trivially_destructible_v<E> && wider(sizeof(T), sizeof(E))
== 8 && (wider(alignof(T), alignof(E)) == 4 || wider(alignof(T), alignof(E)) == 8);

// Either a `T` or an `E` of `WordSizedPayloads`, with a tag as wide as their alignment saying
// which: the variant's size (12 or 16 bytes). OPTIMIZATION: g++ builds a variant's one-byte
// index in memory and reads it back with the padding after it to return the result in two
// registers, a store that cannot forward to the load, on every return of such a result; a
// full-width tag is built in a register.
template<typename T, typename E> class WordTaggedStorage {
public:
    template<typename U>
    WordTaggedStorage(std::in_place_index_t<0>, U&& payload)
        : m_value(std::forward<U>(payload))
        , m_holds_error(0)
    {
    }
    template<typename U>
    WordTaggedStorage(std::in_place_index_t<1>, U&& payload)
        : m_error(std::forward<U>(payload))
        , m_holds_error(1)
    {
    }
    bool holds_error() const { return m_holds_error != 0; }
    T& value() { return m_value; }
    T const& value() const { return m_value; }
    E& error() { return m_error; }
    E const& error() const { return m_error; }

private:
    using Tag = std::conditional_t<wider(alignof(T), alignof(E)) == 8, uint64_t, uint32_t>;
    union {
        T m_value;
        E m_error;
    };
    Tag m_holds_error;
};
static_assert(sizeof(WordTaggedStorage<uint64_t, double>) == sizeof(std::variant<uint64_t, double>));

template<typename T, typename E>
using ResultStorage = std::conditional_t<WordSizedPayloads<T, E>, WordTaggedStorage<T, E>, VariantStorage<T, E>>;

// The error a successful `Result<void, E>` keeps unused.
template<typename E> E unused_error()
{
    if constexpr (std::is_constructible_v<E, std::string_view>) {
        return E(std::string_view {});
    } else {
        return E {};
    }
}

}

// Either a value or the `Error` that says why there is none. Handle every error or
// pass it on; never turn one into a default value.
template<typename T, typename E = Error> class [[nodiscard]] Result {
public:
    // Implicit on purpose: `return value;` and `return error;` both build a result.
    Result(T value)
        : m_storage(std::in_place_index<0>, std::move(value))
    {
    }
    // Implicit on purpose: see above.
    Result(E error)
        : m_storage(std::in_place_index<1>, std::move(error))
    {
    }
    // Implicit on purpose: lets a module's text constants be returned directly.
    template<detail::OnlyErrorSource<T, E> U>
    Result(U&& error)
        : m_storage(std::in_place_index<1>, E(std::forward<U>(error)))
    {
    }

    bool has_value() const { return !m_storage.holds_error(); }
    bool is_error() const { return m_storage.holds_error(); }
    explicit operator bool() const { return has_value(); }

    T& value() &
    {
        BASE_CHECK(has_value());
        return m_storage.value();
    }
    T const& value() const&
    {
        BASE_CHECK(has_value());
        return m_storage.value();
    }
    T&& value() &&
    {
        BASE_CHECK(has_value());
        return std::move(m_storage.value());
    }
    T release_value() { return std::move(*this).value(); }

    T& operator*() & { return value(); }
    T const& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    T const* operator->() const { return &value(); }

    E const& error() const&
    {
        BASE_CHECK(is_error());
        return m_storage.error();
    }
    E release_error()
    {
        BASE_CHECK(is_error());
        return std::move(m_storage.error());
    }

private:
    detail::ResultStorage<T, E> m_storage;
};

// A result with nothing to carry on success.
template<typename E> class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    // Implicit on purpose: `return error;` builds a failed result.
    Result(E error)
        : m_error(std::move(error))
        , m_failed(true)
    {
    }
    template<detail::OnlyErrorSource<void, E> U>
    Result(U&& error)
        : m_error(E(std::forward<U>(error)))
        , m_failed(true)
    {
    }

    bool has_value() const { return !m_failed; }
    bool is_error() const { return m_failed; }
    explicit operator bool() const { return !m_failed; }

    E const& error() const&
    {
        BASE_CHECK(m_failed);
        return m_error;
    }
    E release_error()
    {
        BASE_CHECK(m_failed);
        return std::move(m_error);
    }

private:
    E m_error { detail::unused_error<E>() };
    bool m_failed { false };
};

}

// Evaluates a `Result` expression; on error returns the error from the enclosing
// function, otherwise yields the value. (A GNU statement expression: g++ and clang.)
#define BASE_TRY(expression)                                                                                           \
    ({                                                                                                                 \
        auto _base_try = (expression);                                                                                 \
        if (_base_try.is_error()) [[unlikely]] {                                                                       \
            return _base_try.release_error();                                                                          \
        }                                                                                                              \
        std::move(_base_try).value();                                                                                  \
    })

// For `Result<void>` expressions.
#define BASE_TRY_VOID(expression)                                                                                      \
    do {                                                                                                               \
        auto _base_try = (expression);                                                                                 \
        if (_base_try.is_error()) [[unlikely]] {                                                                       \
            return _base_try.release_error();                                                                          \
        }                                                                                                              \
    } while (0)
