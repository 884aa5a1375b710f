#pragma once

#include <optional>
#include <utility>
#include <variant>

#include "base/check.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"

namespace ozmin::vm {

// A thrown script value: the abrupt half of a completion. A script `throw` is never a C++
// exception; operations that can throw return `JsResult`.
struct Thrown {
    Value value;
};

// Either a result or the thrown script value.
template<typename T> class [[nodiscard]] JsResult {
public:
    // Implicit on purpose: `return value;` and `return thrown;` both build a result.
    JsResult(T value)
        : m_storage(std::in_place_index<0>, std::move(value))
    {
    }
    // Implicit on purpose: see above.
    JsResult(Thrown thrown)
        : m_storage(std::in_place_index<1>, thrown)
    {
    }
    bool is_throw() const { return m_storage.index() == 1; }
    bool has_value() const { return m_storage.index() == 0; }
    T& value()
    {
        BASE_CHECK(has_value());
        return std::get<0>(m_storage);
    }
    T const& value() const
    {
        BASE_CHECK(has_value());
        return std::get<0>(m_storage);
    }
    T release_value() { return std::move(value()); }
    Thrown thrown() const
    {
        BASE_CHECK(is_throw());
        return std::get<1>(m_storage);
    }

private:
    std::variant<T, Thrown> m_storage;
};

template<> class [[nodiscard]] JsResult<void> {
public:
    JsResult() = default;
    // Implicit on purpose: `return thrown;` builds the abrupt result.
    JsResult(Thrown thrown)
        : m_thrown(thrown)
    {
    }
    bool is_throw() const { return m_thrown.has_value(); }
    bool has_value() const { return !m_thrown.has_value(); }
    Thrown thrown() const
    {
        BASE_CHECK(is_throw());
        return *m_thrown;
    }

private:
    std::optional<Thrown> m_thrown;
};

}

// Evaluates a `JsResult` expression; a throw returns from the enclosing function, otherwise
// the expression yields its value.
#define OZMIN_TRY(expression)                                                                                          \
    ({                                                                                                                 \
        auto _ozmin_try = (expression);                                                                                \
        if (_ozmin_try.is_throw()) [[unlikely]] {                                                                      \
            return _ozmin_try.thrown();                                                                                \
        }                                                                                                              \
        std::move(_ozmin_try).release_value();                                                                         \
    })

#define OZMIN_TRY_VOID(expression)                                                                                     \
    do {                                                                                                               \
        auto _ozmin_try = (expression);                                                                                \
        if (_ozmin_try.is_throw()) [[unlikely]] {                                                                      \
            return _ozmin_try.thrown();                                                                                \
        }                                                                                                              \
    } while (0)
