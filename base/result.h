#pragma once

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

    bool has_value() const { return m_storage.index() == 0; }
    bool is_error() const { return m_storage.index() == 1; }
    explicit operator bool() const { return has_value(); }

    T& value() &
    {
        BASE_CHECK(has_value());
        return std::get<0>(m_storage);
    }
    T const& value() const&
    {
        BASE_CHECK(has_value());
        return std::get<0>(m_storage);
    }
    T&& value() &&
    {
        BASE_CHECK(has_value());
        return std::get<0>(std::move(m_storage));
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
        return std::get<1>(m_storage);
    }
    E release_error()
    {
        BASE_CHECK(is_error());
        return std::get<1>(std::move(m_storage));
    }

private:
    std::variant<T, E> m_storage;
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
