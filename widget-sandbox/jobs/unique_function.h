#pragma once

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

namespace widget_sandbox::jobs {

template<typename Signature> class UniqueFunction;

// A callable that `Self` can wrap: anything but `Self`, invocable with `Args` for `R`.
template<typename F, typename Self, typename R, typename... Args>
concept WrappableCallable = !std::same_as<std::remove_cvref_t<F>, Self> && std::is_invocable_r_v<R, F&, Args...>;

// A move-only, one-owner callable (the standard one arrives with C++23). Empty when
// default-constructed or moved from; calling an empty one is a caller error.
template<typename R, typename... Args> class UniqueFunction<R(Args...)> {
public:
    UniqueFunction() = default;

    // Implicit on purpose: any callable with the right signature is a job.
    template<WrappableCallable<UniqueFunction, R, Args...> F>
    UniqueFunction(F&& callable)
        : m_callable(std::make_unique<Model<std::decay_t<F>>>(std::forward<F>(callable)))
    {
    }

    explicit operator bool() const { return m_callable != nullptr; }

    R operator()(Args... args) { return m_callable->call(std::forward<Args>(args)...); }

private:
    struct Concept {
        virtual ~Concept() = default;
        virtual R call(Args... args) = 0;
    };
    template<typename F> struct Model final : Concept {
        explicit Model(F callable)
            : callable(std::move(callable))
        {
        }
        R call(Args... args) override { return callable(std::forward<Args>(args)...); }
        F callable;
    };

    std::unique_ptr<Concept> m_callable;
};

}
