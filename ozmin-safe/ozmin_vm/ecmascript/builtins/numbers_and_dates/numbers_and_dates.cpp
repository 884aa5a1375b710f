/*
 * Lists the bindings of Number and BigInt, joins them with those of Math and Date, and answers a
 * set of built-in calls directly from a small numeric id. The id path either returns a value at
 * once or picks a behaviour, which a single call at the end runs. An empty Value is the signal to
 * decline, and it is distinct from undefined. The joined list is built on first use and shared by
 * all later callers.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/numbers_and_dates.h"

#include <limits>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/date_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/math_object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/number_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string_to_number.h"

namespace ozmin::vm {

namespace {

// Fills the constructor slot and leaves the ordinary behaviour null. The empty first field is the
// same one the global isNaN and isFinite use, so a constructor is listed as a global name.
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

// Ids 0 to 12 go to Math, and each remaining id either returns inside the switch or sets
// `behaviour`. Ids with no case, such as 20 to 22, decline.
Value number_and_date_fast_call(Agent& agent, uint8_t fast_id, ArgumentsList arguments)
{
    if (fast_id <= 12) {
        return math_fast_call(agent, fast_id, arguments);
    }
    // Null only until the switch: a case that breaks out has set it, so the call after the switch
    // never goes through a null pointer.
    RegularBehaviour behaviour = nullptr;
    switch (fast_id) {
    case 13:
        return Value::integer(date_now_ms());
    case 14:
    case 15:
        // Only a Number converts without a conversion that could run code.
        if (arguments.size() == 0 || !arguments.get(0).is_number()) {
            return Value();
        }
        behaviour = fast_id == 14 ? global_is_nan : global_is_finite;
        break;
    case 16:
        // Ids 16 to 19 need no check of the argument first: the Number predicates answer false for
        // a value that is not a Number and convert nothing.
        behaviour = number_is_finite;
        break;
    case 17:
        behaviour = number_is_integer;
        break;
    case 18:
        behaviour = number_is_nan;
        break;
    case 19:
        behaviour = number_is_safe_integer;
        break;
    case 23: {
        // Number called as a function: ToNumber of a primitive whose conversion runs no code.
        // Symbols, BigInts and objects take the ordinary call.
        if (arguments.size() == 0) {
            // Number() is 0 while Number(undefined) is NaN, so the missing argument must be
            // handled before the argument is read.
            return Value::integer(0);
        }
        Value const argument = arguments.get(0);
        if (argument.is_number()) {
            return argument;
        }
        if (argument.is_string()) {
            return string_to_number(agent.heap, argument);
        }
        if (argument.is_undefined()) {
            return number_from_f64(agent.heap, std::numeric_limits<double>::quiet_NaN());
        }
        if (argument.is_null()) {
            return Value::integer(0);
        }
        if (argument.is_boolean()) {
            return Value::integer(argument.boolean_value() ? 1 : 0);
        }
        return Value();
    }
    default:
        return Value();
    }
    auto result = behaviour(agent, Value::undefined(), arguments);
    // An error result becomes the empty value too, so the caller sees a decline and not a thrown
    // completion.
    return result.has_value() ? *result : Value();
}

std::span<BuiltinBinding const> number_and_date_bindings()
{
    // The returned span points into this vector. It is static and never changed after its
    // initialiser, so the span stays valid for the life of the program.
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
