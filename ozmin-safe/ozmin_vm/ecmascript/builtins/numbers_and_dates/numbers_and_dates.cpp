#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/numbers_and_dates.h"

#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/date_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/math_object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/number_objects.h"

namespace ozmin::vm {

namespace {

constexpr BuiltinBinding constructor_binding(std::string_view name, ConstructorBehaviour behaviour)
{
    return { "", name, nullptr, behaviour };
}

// clang-format off
constexpr BuiltinBinding number_bindings[] = {
    constructor_binding("Number", number_constructor),
    { "Number", "isFinite", number_is_finite },
    { "Number", "isInteger", number_is_integer },
    { "Number", "isNaN", number_is_nan },
    { "Number", "isSafeInteger", number_is_safe_integer },
    { "", "isNaN", global_is_nan },
    { "", "isFinite", global_is_finite },
    { "Number.prototype", "toExponential", number_prototype_to_exponential },
    { "Number.prototype", "toFixed", number_prototype_to_fixed },
    { "Number.prototype", "toLocaleString", number_prototype_to_locale_string },
    { "Number.prototype", "toPrecision", number_prototype_to_precision },
    { "Number.prototype", "toString", number_prototype_to_string },
    { "Number.prototype", "valueOf", number_prototype_value_of },
    constructor_binding("BigInt", bigint_constructor),
    { "BigInt", "asIntN", bigint_as_int_n },
    { "BigInt", "asUintN", bigint_as_uint_n },
    { "BigInt.prototype", "toLocaleString", bigint_prototype_to_locale_string },
    { "BigInt.prototype", "toString", bigint_prototype_to_string },
    { "BigInt.prototype", "valueOf", bigint_prototype_value_of },
};
// clang-format on

}

std::span<BuiltinBinding const> number_and_date_bindings()
{
    static std::vector<BuiltinBinding> const all = [] {
        std::vector<BuiltinBinding> made(std::begin(number_bindings), std::end(number_bindings));
        for (auto list : { math_bindings(), date_bindings() }) {
            made.insert(made.end(), list.begin(), list.end());
        }
        return made;
    }();
    return all;
}

}
