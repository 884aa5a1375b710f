/*
 * Holds one constant table that ties names of built-in functions to the C++ functions that carry
 * them out, and hands it out as a span. A method row gives the holder's path, the property name
 * and the function, as in "Object", "keys", object_keys. A constructor row is made by a helper,
 * since it has no holder and uses another kind of behaviour. Accessors appear as separate rows
 * whose names start with "get " or "set ", and symbol-keyed names are written in square brackets.
 * Nothing is installed here; the table is only data for whoever asks for it.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/fundamental_objects.h"

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/error_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/function_constructor.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/function_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/iterator_tag.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/object_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/reflect_object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/symbol_boolean_objects.h"

namespace ozmin::vm {

namespace {

// Builds the row for a constructor, which stands under its own name with an empty holder. For
// "Error" the row becomes an empty path, "Error", no plain function, and error_constructor.
// Keeping this shape in one place means the rows cannot put a constructor where the plain function
// belongs. The helper is constexpr because the table below is a constant built during compilation.
// The name is a view, so it must refer to text that outlives the table, as the string literals
// used there do.
constexpr BuiltinBinding constructor_binding(std::string_view name, ConstructorBehaviour behaviour)
{
    // The third part is null because a constructor is reached through the fourth, its constructor
    // behaviour. Method rows are the reverse: they fill the third and leave the fourth out. Code
    // that reads the table must therefore look at which of the two is present before it calls
    // through a row.
    return { "", name, nullptr, behaviour };
}

// clang-format off
constexpr BuiltinBinding bindings[] = {
    constructor_binding("Object", object_constructor),
    constructor_binding("Function", function_constructor),
    constructor_binding("GeneratorFunction", generator_function_constructor),
    constructor_binding("AsyncFunction", async_function_constructor),
    constructor_binding("AsyncGeneratorFunction", async_generator_function_constructor),
    { "Object.prototype", "hasOwnProperty", object_prototype_has_own_property },
    { "Object.prototype", "isPrototypeOf", object_prototype_is_prototype_of },
    { "Object.prototype", "propertyIsEnumerable", object_prototype_property_is_enumerable },
    { "Object.prototype", "toLocaleString", object_prototype_to_locale_string },
    { "Object.prototype", "toString", object_prototype_to_string },
    { "Object.prototype", "valueOf", object_prototype_value_of },
    { "Object", "assign", object_assign },
    { "Object", "create", object_create },
    { "Object", "defineProperties", object_define_properties },
    { "Object", "defineProperty", object_define_property },
    { "Object", "entries", object_entries },
    { "Object", "freeze", object_freeze },
    { "Object", "fromEntries", object_from_entries },
    { "Object", "getOwnPropertyDescriptor", object_get_own_property_descriptor },
    { "Object", "getOwnPropertyDescriptors", object_get_own_property_descriptors },
    { "Object", "getOwnPropertyNames", object_get_own_property_names },
    { "Object", "getOwnPropertySymbols", object_get_own_property_symbols },
    { "Object", "getPrototypeOf", object_get_prototype_of },
    { "Object", "groupBy", object_group_by },
    { "Object", "hasOwn", object_has_own },
    { "Object", "is", object_is },
    { "Object", "isExtensible", object_is_extensible },
    { "Object", "isFrozen", object_is_frozen },
    { "Object", "isSealed", object_is_sealed },
    { "Object", "keys", object_keys },
    { "Object", "preventExtensions", object_prevent_extensions },
    { "Object", "seal", object_seal },
    { "Object", "setPrototypeOf", object_set_prototype_of },
    { "Object", "values", object_values },
    constructor_binding("Error", error_constructor),
    constructor_binding("EvalError", eval_error_constructor),
    constructor_binding("RangeError", range_error_constructor),
    constructor_binding("ReferenceError", reference_error_constructor),
    constructor_binding("SyntaxError", syntax_error_constructor),
    constructor_binding("TypeError", type_error_constructor),
    constructor_binding("URIError", uri_error_constructor),
    constructor_binding("AggregateError", aggregate_error_constructor),
    { "Error.prototype", "toString", error_prototype_to_string },
    { "Function.prototype", "apply", function_prototype_apply },
    { "Function.prototype", "bind", function_prototype_bind },
    { "Function.prototype", "call", function_prototype_call },
    { "Function.prototype", "toString", function_prototype_to_string },
    constructor_binding("Symbol", symbol_constructor),
    { "Symbol", "for", symbol_for },
    { "Symbol", "keyFor", symbol_key_for },
    { "Symbol.prototype", "get description", symbol_prototype_description },
    { "Symbol.prototype", "toString", symbol_prototype_to_string },
    { "Symbol.prototype", "valueOf", symbol_prototype_value_of },
    { "Symbol.prototype", "[Symbol.toPrimitive]", symbol_prototype_value_of },
    constructor_binding("Boolean", boolean_constructor),
    { "Boolean.prototype", "toString", boolean_prototype_to_string },
    { "Boolean.prototype", "valueOf", boolean_prototype_value_of },
    { "Reflect", "apply", reflect_apply },
    { "Reflect", "construct", reflect_construct },
    { "Reflect", "defineProperty", reflect_define_property },
    { "Reflect", "deleteProperty", reflect_delete_property },
    { "Reflect", "get", reflect_get },
    { "Reflect", "getOwnPropertyDescriptor", reflect_get_own_property_descriptor },
    { "Reflect", "getPrototypeOf", reflect_get_prototype_of },
    { "Reflect", "has", reflect_has },
    { "Reflect", "isExtensible", reflect_is_extensible },
    { "Reflect", "ownKeys", reflect_own_keys },
    { "Reflect", "preventExtensions", reflect_prevent_extensions },
    { "Reflect", "set", reflect_set },
    { "Reflect", "setPrototypeOf", reflect_set_prototype_of },
    { "%IteratorPrototype%", "get [Symbol.toStringTag]", iterator_prototype_tag_getter },
    { "%IteratorPrototype%", "set [Symbol.toStringTag]", iterator_prototype_tag_setter },
};
// clang-format on

}

// The span refers to the constant table itself, so it stays valid for the whole run of the program
// and callers own nothing. Its length follows from the rows, so a new method needs only its row
// and a function with the shared signature of agent, this value and arguments. One function may
// serve several rows: symbol_prototype_value_of stands behind both "valueOf" and
// "[Symbol.toPrimitive]".
std::span<BuiltinBinding const> fundamental_object_bindings() { return bindings; }

}
