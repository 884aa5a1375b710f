/*
 * Describes a realm's built-in objects and functions as constant tables and writes them into the
 * record runs that realm creation reserved. Entries name other intrinsics by run and slot, so a
 * Creator can turn them into handles before the target is written, and cycles such as a
 * constructor and its prototype need no second pass. For each row it makes the entries' functions
 * and values, takes behaviours from the bindings of the built-ins modules and fast ids from the
 * lists here, and hands the result to the builders. A final sweep checks that no function slot
 * stayed blank. A test view lists the same tables as text.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/intrinsics.h"

#include <algorithm>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/failure_text_builder.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/instanceof.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/species_memo.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/control_abstraction_objects/async_generator_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/control_abstraction_objects/generator_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/control_abstraction_objects/iterator_prototype.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/control_abstraction_objects/promise_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fast_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/fundamental_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/global_object/global_functions.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/array_objects/array_prototype.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/typed_array_objects/typed_array_core.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/keyed_collections/keyed_collections.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/keyed_collections/weak_collections.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/numbers_and_dates.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/property_operation_wrappers.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/proxy.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/array_buffer_objects/array_buffer_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/json_object/json_object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/regexp_objects/regexp_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/string_objects/string_prototype.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_slots.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/intrinsic_builder.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"
#include "ozmin-safe/ozmin_vm/heap/shapes.h"

namespace ozmin::vm {

namespace {

// Which reserved run a reference names.
enum class Run : uint8_t { None, Function, Object, Primitive, Array };

// A reference relative to a realm's bases, so that the tables can be compile-time constants shared
// by all realms. Creator::resolve adds the base: with a function run starting at 1000, slot 11
// becomes function record 1011.
struct Ref {
    // A default reference names nothing and resolves to the empty value, which the object builder
    // takes as a null prototype.
    Run run { Run::None };
    uint32_t slot { 0 };
};

// The slot numbers written out in the tables below are those of IntrinsicFunction for fn and
// IntrinsicObject for obj. The compiler does not compare them with the enums, so a changed enum
// order needs the same change in the tables.
constexpr Ref fn(uint32_t slot) { return { Run::Function, slot }; }
constexpr Ref obj(uint32_t slot) { return { Run::Object, slot }; }
constexpr Ref prim(uint32_t slot) { return { Run::Primitive, slot }; }
// The array run holds a single record, so the slot is not read when this is resolved.
constexpr Ref array_prototype() { return { Run::Array, 0 }; }
constexpr Ref none() { return {}; }

// How an entry makes its property.
enum class Form : uint8_t {
    NewMethod, // A new function named after the key.
    SlotMethod, // The function of a slot, written (named after the key) when still blank.
    NewGetter, // A new getter named "get " and the key.
    PoisonGetSet, // %ThrowTypeError% as getter and setter.
    NewGetSet, // A new getter and setter named "get "/"set " and the key.
    // Stores the handle of another intrinsic and never writes it, so the target has to be written
    // by a row or entry of its own.
    RefValue,
    NumberValue,
    TextValue,
    // Takes the symbol's number from the entry's number field.
    SymbolValue,
    Unscopables, // Array.prototype's null-prototype object of the names a with statement skips.
};

// Behaviours the realm itself gives; every other built-in is not built yet.
enum class Special : uint8_t { None, ReturnThis, ReturnUndefined, ThrowTypeError, HasInstance };

// One property of an intrinsic. The form decides which of the other fields are read, so unused
// ones are left at zero or empty; the helper functions below fill them in consistent combinations.
struct Entry {
    std::string_view name;
    uint8_t symbol; // A well-known symbol's number (1..13) for a symbol key, else 0.
    Form form;
    // Goes unchanged into the property's descriptor, so it has to fit the form: getter codes for
    // accessors, data codes for values and methods.
    uint8_t code;
    // Read for methods alone; a getter is made with length 0 and a setter with length 1.
    uint8_t length;
    // The function slot of a SlotMethod, or the target of a RefValue.
    Ref ref;
    // The value of a NumberValue, or the number of a well-known symbol for a SymbolValue.
    double number;
    // The string of a TextValue. For a SlotMethod it is the function's name when that differs from
    // the key.
    std::string_view text;
    // Picks a behaviour given in this code and bypasses the module bindings; None means that the
    // bindings are asked.
    Special special;
};

// Symbol numbers.
constexpr uint8_t sym_async_iterator = 1;
// These numbers serve three ways: as index into symbol_names, as the number of a symbol property
// key, and as the heap index of the symbol value. Renumbering one therefore changes keys and
// values alike.
constexpr uint8_t sym_has_instance = 2;
constexpr uint8_t sym_is_concat_spreadable = 3;
constexpr uint8_t sym_iterator = 4;
constexpr uint8_t sym_match = 5;
constexpr uint8_t sym_match_all = 6;
constexpr uint8_t sym_replace = 7;
constexpr uint8_t sym_search = 8;
constexpr uint8_t sym_species = 9;
constexpr uint8_t sym_split = 10;
constexpr uint8_t sym_to_primitive = 11;
constexpr uint8_t sym_to_string_tag = 12;
constexpr uint8_t sym_unscopables = 13;

// Position 0 is blank because an entry with symbol 0 has a string key. Number 4 gives "iterator",
// from which key_text makes "[Symbol.iterator]".
constexpr std::string_view symbol_names[] = { "", "asyncIterator", "hasInstance", "isConcatSpreadable", "iterator",
    "match", "matchAll", "replace", "search", "species", "split", "toPrimitive", "toStringTag", "unscopables" };

using namespace builder_codes;

constexpr Entry method_of(std::string_view name, uint8_t length)
{
    return { name, 0, Form::NewMethod, method, length, {}, 0, {}, Special::None };
}
// The name stays empty, so the function is named by key_text from the symbol. With no name to look
// up, such a method also gets no fast id.
constexpr Entry symbol_method(uint8_t symbol, uint8_t length, uint8_t code = method, Special special = Special::None)
{
    return { {}, symbol, Form::NewMethod, code, length, {}, 0, {}, special };
}
// For a function that has a reserved slot because other code or other tables refer to it. The
// first entry that meets the slot blank writes it; later entries for the same slot just reuse the
// function.
constexpr Entry slot_method(std::string_view name, uint32_t slot, uint8_t length)
{
    return { name, 0, Form::SlotMethod, method, length, fn(slot), 0, {}, Special::None };
}
// A key whose function is the one of a later key: the function carries that key's name.
constexpr Entry alias_slot_method(std::string_view name, uint32_t slot, uint8_t length, std::string_view function_name)
{
    // The function's own name travels in the text field, which a SlotMethod uses in place of its
    // key when it is not empty.
    return { name, 0, Form::SlotMethod, method, length, fn(slot), 0, function_name, Special::None };
}
// Meant to follow a named entry for the same slot in its table. The function then exists already,
// so the length of 0 given here is not used; placed first, it would name the function after the
// symbol.
constexpr Entry symbol_slot_method(uint8_t symbol, uint32_t slot)
{
    return { {}, symbol, Form::SlotMethod, method, 0, fn(slot), 0, {}, Special::None };
}
constexpr Entry getter_of(std::string_view name)
{
    return { name, 0, Form::NewGetter, getter, 0, {}, 0, {}, Special::None };
}
// A getter that returns its this value. Its function is named "get [Symbol.species]", and its
// behaviour is the special one, whatever the holder.
constexpr Entry species_getter()
{
    return { {}, sym_species, Form::NewGetter, getter, 0, {}, 0, {}, Special::ReturnThis };
}
constexpr Entry value(std::string_view name, Ref ref, uint8_t code = method)
{
    return { name, 0, Form::RefValue, code, 0, ref, 0, {}, Special::None };
}
// The back link from a prototype to its constructor, writable and configurable like a method.
constexpr Entry constructor(Ref ref) { return value("constructor", ref); }
// The read-only variant, which the prototypes of the generator and async function families use.
constexpr Entry fixed_constructor(Ref ref) { return value("constructor", ref, fixed); }
// A constructor's "prototype" can be neither written nor deleted, so script cannot swap the object
// that the realm's slots refer to.
constexpr Entry prototype(Ref ref) { return value("prototype", ref, constant); }
constexpr Entry fixed_prototype(Ref ref) { return value("prototype", ref, fixed); }
constexpr Entry constant_number(std::string_view name, double number)
{
    return { name, 0, Form::NumberValue, constant, 0, {}, number, {}, Special::None };
}
// The number is kept as a double, which holds 1 to 13 exactly, and is turned back into an index
// when the value is made.
constexpr Entry constant_symbol(std::string_view name, uint8_t symbol)
{
    return { name, 0, Form::SymbolValue, constant, 0, {}, double(symbol), {}, Special::None };
}
constexpr Entry text_value(std::string_view name, std::string_view text)
{
    return { name, 0, Form::TextValue, method, 0, {}, 0, text, Special::None };
}
// The toStringTag property: a read-only but configurable string under the well-known symbol.
constexpr Entry tag(std::string_view text)
{
    return { {}, sym_to_string_tag, Form::TextValue, fixed, 0, {}, 0, text, Special::None };
}
constexpr Entry unscopables() { return { {}, sym_unscopables, Form::Unscopables, fixed, 0, {}, 0, {}, Special::None }; }
// These become properties with the value true on the object made by new_unscopables, in this
// order.
constexpr std::string_view unscopable_names[]
    = { "at", "copyWithin", "entries", "fill", "find", "findIndex", "findLast", "findLastIndex", "flat", "flatMap",
          "includes", "keys", "toReversed", "toSorted", "toSpliced", "values" };

// An intrinsic: an ordinary object (its slot), a primitive object or the array prototype
// (their backing objects), or a function slot with its backing object.
enum class Shape : uint8_t { Object, Function, GlobalFunction };

// One row of the intrinsic list: which record to build, its prototype and its properties. The
// shape decides how Creator::create reads the other fields.
struct Intrinsic {
    // Also the holder under which the bindings and the fast id lists are searched. Changing the
    // text without changing those makes the methods fall back to the not-built TypeError and lose
    // their fast ids.
    std::string_view description;
    Shape shape;
    // The object slot to build (for functions: the function slot).
    uint32_t slot;
    // The value the description names, when it is not the built slot itself.
    Ref self;
    // The object's [[Prototype]] (for functions with a backing object, the function's).
    Ref prototype;
    // The address of this table is the key under which its resolved behaviours are kept, so it
    // must be one of the static arrays and not a temporary copy.
    std::span<Entry const> entries;
    // The function's name, and for a constructor also the key of its binding under the empty
    // holder.
    std::string_view name;
    uint8_t length;
    Special special;
};

// clang-format off
constexpr Entry object_prototype_entries[] = {
    constructor(fn(0)), method_of("hasOwnProperty", 1), method_of("isPrototypeOf", 1), method_of("propertyIsEnumerable", 1),
    method_of("toLocaleString", 0), slot_method("toString", 60, 0), method_of("valueOf", 0),
};
// Entries are stored in the order given, after the "length" and "name" that the function builder
// puts first. Listing either of those two here would repeat a key and stop the engine.
constexpr Entry object_entries[] = {
    method_of("assign", 2), method_of("create", 2), method_of("defineProperties", 2), method_of("defineProperty", 3),
    method_of("entries", 1), method_of("freeze", 1), method_of("fromEntries", 1), method_of("getOwnPropertyDescriptor", 2),
    method_of("getOwnPropertyDescriptors", 1), method_of("getOwnPropertyNames", 1), method_of("getOwnPropertySymbols", 1),
    method_of("getPrototypeOf", 1), method_of("groupBy", 2), method_of("hasOwn", 2), method_of("is", 2), method_of("isExtensible", 1),
    method_of("isFrozen", 1), method_of("isSealed", 1), method_of("keys", 1), method_of("preventExtensions", 1),
    prototype(obj(0)), method_of("seal", 1), method_of("setPrototypeOf", 2), method_of("values", 1),
};
// "caller" and "arguments" are accessors whose getter and setter are both %ThrowTypeError%. The
// hasInstance method is constant, so script can neither replace nor delete it, and its behaviour
// is the special one.
constexpr Entry function_prototype_entries[] = {
    { "caller", 0, Form::PoisonGetSet, getter_and_setter, 0, {}, 0, {}, Special::None },
    { "arguments", 0, Form::PoisonGetSet, getter_and_setter, 0, {}, 0, {}, Special::None },
    method_of("apply", 2), method_of("bind", 1), method_of("call", 1), constructor(fn(1)), method_of("toString", 0),
    symbol_method(sym_has_instance, 1, constant, Special::HasInstance),
};
// Function.prototype is itself a function, so the reference goes to the function run and not to
// the object run.
constexpr Entry function_entries[] = { prototype(fn(2)) };
constexpr Entry boolean_prototype_entries[] = { constructor(fn(3)), method_of("toString", 0), method_of("valueOf", 0) };
// Boolean.prototype is a primitive object: script sees the record in the primitive run, while its
// properties are stored in the backing object at slot 50.
constexpr Entry boolean_entries[] = { prototype(prim(0)) };
constexpr Entry symbol_prototype_entries[] = {
    constructor(fn(4)), getter_of("description"), method_of("toString", 0), method_of("valueOf", 0),
    symbol_method(sym_to_primitive, 1, fixed), tag("Symbol"),
};
constexpr Entry symbol_entries[] = {
    constant_symbol("asyncIterator", sym_async_iterator), method_of("for", 1),
    constant_symbol("hasInstance", sym_has_instance), constant_symbol("isConcatSpreadable", sym_is_concat_spreadable),
    constant_symbol("iterator", sym_iterator), method_of("keyFor", 1), constant_symbol("match", sym_match),
    constant_symbol("matchAll", sym_match_all), prototype(obj(1)), constant_symbol("replace", sym_replace),
    constant_symbol("search", sym_search), constant_symbol("species", sym_species), constant_symbol("split", sym_split),
    constant_symbol("toPrimitive", sym_to_primitive), constant_symbol("toStringTag", sym_to_string_tag),
    constant_symbol("unscopables", sym_unscopables),
};
constexpr Entry error_entries[] = { prototype(obj(2)) };
// The empty message makes an error without a message of its own inherit "" through the prototype
// chain.
constexpr Entry error_prototype_entries[] = {
    constructor(fn(5)), text_value("message", ""), text_value("name", "Error"), method_of("toString", 0),
};
// Makes two tables per error type, one for the prototype and one for the constructor. The slot is
// the constructor's function slot and the object is the prototype's object slot; for EvalError
// they are 39 and 43, so each table points at the other's owner.
#define OZMIN_NATIVE_ERROR(id, slot, object, text)                                                                     \
    constexpr Entry id##_prototype_entries[] = { constructor(fn(slot)), text_value("message", ""),                     \
        text_value("name", text) };                                                                                    \
    constexpr Entry id##_entries[] = { prototype(obj(object)) };
OZMIN_NATIVE_ERROR(eval_error, 39, 43, "EvalError")
OZMIN_NATIVE_ERROR(range_error, 40, 44, "RangeError")
OZMIN_NATIVE_ERROR(reference_error, 41, 45, "ReferenceError")
OZMIN_NATIVE_ERROR(syntax_error, 42, 46, "SyntaxError")
OZMIN_NATIVE_ERROR(type_error, 43, 47, "TypeError")
OZMIN_NATIVE_ERROR(uri_error, 44, 48, "URIError")
OZMIN_NATIVE_ERROR(aggregate_error, 38, 42, "AggregateError")
#undef OZMIN_NATIVE_ERROR
constexpr Entry number_prototype_entries[] = {
    constructor(fn(6)), method_of("toExponential", 1), method_of("toFixed", 1), method_of("toLocaleString", 0),
    method_of("toPrecision", 1), method_of("toString", 1), method_of("valueOf", 0),
};
// parseFloat and parseInt are references to the global functions in slots 61 and 62, so
// Number.parseFloat and the global parseFloat are one function object. The constants are neither
// writable nor configurable.
constexpr Entry number_entries[] = {
    constant_number("EPSILON", 0x1p-52), method_of("isFinite", 1), method_of("isInteger", 1), method_of("isNaN", 1),
    method_of("isSafeInteger", 1), constant_number("MAX_SAFE_INTEGER", 9007199254740991.0),
    constant_number("MAX_VALUE", 1.7976931348623157e308), constant_number("MIN_SAFE_INTEGER", -9007199254740991.0),
    constant_number("MIN_VALUE", 0x1p-1074), constant_number("NaN", __builtin_nan("")),
    constant_number("NEGATIVE_INFINITY", -__builtin_inf()), value("parseFloat", fn(61)), value("parseInt", fn(62)),
    constant_number("POSITIVE_INFINITY", __builtin_inf()), prototype(prim(1)),
};
constexpr Entry bigint_prototype_entries[] = {
    constructor(fn(7)), method_of("toLocaleString", 0), method_of("toString", 0), method_of("valueOf", 0), tag("BigInt"),
};
constexpr Entry bigint_entries[] = { method_of("asIntN", 2), method_of("asUintN", 2), prototype(obj(3)) };
// Math is a plain object and no function, so its table has no "prototype". The numbers here are
// constant properties, while the methods stay replaceable.
constexpr Entry math_entries[] = {
    constant_number("E", 2.718281828459045), constant_number("LN10", 2.302585092994046),
    constant_number("LN2", 0.6931471805599453), constant_number("LOG10E", 0.4342944819032518),
    constant_number("LOG2E", 1.4426950408889634), constant_number("PI", 3.141592653589793),
    constant_number("SQRT1_2", 0.7071067811865476), constant_number("SQRT2", 1.4142135623730951),
    method_of("abs", 1), method_of("acos", 1), method_of("acosh", 1), method_of("asin", 1), method_of("asinh", 1),
    method_of("atan", 1), method_of("atanh", 1), method_of("atan2", 2), method_of("cbrt", 1), method_of("ceil", 1),
    method_of("clz32", 1), method_of("cos", 1), method_of("cosh", 1), method_of("exp", 1), method_of("expm1", 1),
    method_of("floor", 1), method_of("fround", 1), method_of("hypot", 2), method_of("imul", 2), method_of("log", 1),
    method_of("log1p", 1), method_of("log10", 1), method_of("log2", 1), method_of("max", 2), method_of("min", 2),
    method_of("pow", 2), method_of("random", 0), method_of("round", 1), method_of("sign", 1), method_of("sin", 1),
    method_of("sinh", 1), method_of("sqrt", 1), method_of("tan", 1), method_of("tanh", 1), method_of("trunc", 1),
    tag("Math"), method_of("sumPrecise", 1),
};
// toUTCString has a reserved slot, unlike its neighbours, whose functions are appended as new
// records. The toPrimitive method is read-only but configurable.
constexpr Entry date_prototype_entries[] = {
    constructor(fn(8)), method_of("getDate", 0), method_of("getDay", 0), method_of("getFullYear", 0),
    method_of("getHours", 0), method_of("getMilliseconds", 0), method_of("getMinutes", 0), method_of("getMonth", 0),
    method_of("getSeconds", 0), method_of("getTime", 0), method_of("getTimezoneOffset", 0), method_of("getUTCDate", 0),
    method_of("getUTCDay", 0), method_of("getUTCFullYear", 0), method_of("getUTCHours", 0),
    method_of("getUTCMilliseconds", 0), method_of("getUTCMinutes", 0), method_of("getUTCMonth", 0),
    method_of("getUTCSeconds", 0), method_of("setDate", 1), method_of("setFullYear", 3), method_of("setHours", 4),
    method_of("setMilliseconds", 1), method_of("setMinutes", 3), method_of("setMonth", 2), method_of("setSeconds", 2),
    method_of("setTime", 1), method_of("setUTCDate", 1), method_of("setUTCFullYear", 3), method_of("setUTCHours", 4),
    method_of("setUTCMilliseconds", 1), method_of("setUTCMinutes", 3), method_of("setUTCMonth", 2),
    method_of("setUTCSeconds", 2), method_of("toDateString", 0), method_of("toISOString", 0), method_of("toJSON", 1),
    method_of("toLocaleDateString", 0), method_of("toLocaleString", 0), method_of("toLocaleTimeString", 0),
    method_of("toString", 0), method_of("toTimeString", 0), slot_method("toUTCString", 49, 0), method_of("valueOf", 0),
    symbol_method(sym_to_primitive, 1, fixed),
};
constexpr Entry date_entries[] = { method_of("now", 0), method_of("parse", 1), prototype(obj(5)), method_of("UTC", 7) };
// trimLeft and trimRight refer to the functions of slots 66 and 65, which the trimStart and
// trimEnd entries of this same table write. Reading the name of trimLeft therefore gives
// "trimStart".
constexpr Entry string_prototype_entries[] = {
    method_of("at", 1), method_of("charAt", 1), method_of("charCodeAt", 1), method_of("codePointAt", 1),
    method_of("concat", 1), constructor(fn(9)), method_of("endsWith", 1), method_of("includes", 1),
    method_of("indexOf", 1), method_of("isWellFormed", 0), method_of("lastIndexOf", 1), method_of("localeCompare", 1),
    method_of("match", 1), method_of("matchAll", 1), method_of("normalize", 0), method_of("padEnd", 1),
    method_of("padStart", 1), method_of("repeat", 1), method_of("replace", 2), method_of("replaceAll", 2),
    method_of("search", 1), method_of("slice", 2), method_of("split", 2), method_of("startsWith", 1),
    method_of("substring", 2), method_of("toLocaleLowerCase", 0), method_of("toLocaleUpperCase", 0),
    method_of("toLowerCase", 0), method_of("toString", 0), method_of("toUpperCase", 0), method_of("toWellFormed", 0),
    method_of("trim", 0), slot_method("trimEnd", 65, 0), slot_method("trimStart", 66, 0), method_of("valueOf", 0),
    symbol_method(sym_iterator, 0), method_of("substr", 2), method_of("anchor", 1), method_of("big", 0),
    method_of("blink", 0), method_of("bold", 0), method_of("fixed", 0), method_of("fontcolor", 1),
    method_of("fontsize", 1), method_of("italics", 0), method_of("link", 1), method_of("small", 0),
    method_of("strike", 0), method_of("sub", 0), method_of("sup", 0), value("trimLeft", fn(66)),
    value("trimRight", fn(65)),
};
constexpr Entry string_entries[] = {
    method_of("fromCharCode", 1), method_of("fromCodePoint", 1), prototype(prim(2)), method_of("raw", 1),
};
constexpr Entry string_iterator_prototype_entries[] = { method_of("next", 0), tag("String Iterator") };
// The flag properties are getters without a reserved slot, so each is a new function record. exec
// sits in slot 63, which lets other code compare against the intrinsic function by its handle.
constexpr Entry regexp_prototype_entries[] = {
    constructor(fn(10)), slot_method("exec", 63, 1), getter_of("dotAll"), getter_of("flags"), getter_of("global"),
    getter_of("hasIndices"), getter_of("ignoreCase"), getter_of("source"), getter_of("sticky"), method_of("test", 1),
    method_of("toString", 0), getter_of("unicode"), getter_of("unicodeSets"), symbol_method(sym_match, 1),
    symbol_method(sym_match_all, 1), getter_of("multiline"), symbol_method(sym_replace, 2), symbol_method(sym_search, 1),
    symbol_method(sym_split, 2), method_of("compile", 2),
};
constexpr Entry regexp_entries[] = { prototype(obj(6)), method_of("escape", 1), species_getter() };
constexpr Entry regexp_string_iterator_prototype_entries[] = { method_of("next", 0), tag("RegExp String Iterator") };
// The values function of slot 48 is also the Symbol.iterator method. The "values" entry must stay
// before the symbol entry, because the first entry to reach the blank slot gives the function its
// name and behaviour.
constexpr Entry array_prototype_entries[] = {
    method_of("at", 1), method_of("concat", 1), constructor(fn(11)), method_of("copyWithin", 2),
    method_of("entries", 0), method_of("every", 1), method_of("fill", 1), method_of("filter", 1),
    method_of("find", 1), method_of("findIndex", 1), method_of("findLast", 1), method_of("findLastIndex", 1),
    method_of("flat", 0), method_of("flatMap", 1), method_of("forEach", 1), method_of("includes", 1),
    method_of("indexOf", 1), method_of("join", 1), method_of("keys", 0), method_of("lastIndexOf", 1),
    method_of("map", 1), method_of("pop", 0), method_of("push", 1), method_of("reduce", 1),
    method_of("reduceRight", 1), method_of("reverse", 0), method_of("shift", 0), method_of("slice", 2),
    method_of("some", 1), slot_method("sort", 46, 1), method_of("splice", 2), method_of("toLocaleString", 0),
    method_of("toReversed", 0), method_of("toSorted", 1), method_of("toSpliced", 2), slot_method("toString", 47, 0),
    method_of("unshift", 1), slot_method("values", 48, 0), method_of("with", 2), symbol_slot_method(sym_iterator, 48),
    unscopables(),
};
// The prototype reference names the array run, since Array.prototype is itself an array; its
// properties are stored in the object at slot 7.
constexpr Entry array_entries[] = {
    method_of("from", 1), method_of("isArray", 1), method_of("of", 0), prototype(array_prototype()), species_getter(),
};
constexpr Entry array_iterator_prototype_entries[] = { slot_method("next", 45, 0), tag("Array Iterator") };
// toString is the very function of Array.prototype, taken from slot 47, whereas values has a slot
// of its own. The toStringTag entry is spelled out because getter_of takes string keys alone; its
// behaviour is bound under the key "get [Symbol.toStringTag]".
constexpr Entry typed_array_prototype_entries[] = {
    method_of("at", 1), getter_of("buffer"), getter_of("byteLength"), getter_of("byteOffset"), constructor(fn(12)),
    method_of("copyWithin", 2), method_of("entries", 0), method_of("every", 1), method_of("fill", 1),
    method_of("filter", 1), method_of("find", 1), method_of("findIndex", 1), method_of("findLast", 1),
    method_of("findLastIndex", 1), method_of("forEach", 1), method_of("includes", 1), method_of("indexOf", 1),
    method_of("join", 1), method_of("keys", 0), method_of("lastIndexOf", 1), getter_of("length"), method_of("map", 1),
    method_of("reduce", 1), method_of("reduceRight", 1), method_of("reverse", 0), method_of("set", 1),
    method_of("slice", 2), method_of("some", 1), method_of("sort", 1), method_of("subarray", 2),
    method_of("toLocaleString", 0), method_of("toReversed", 0), method_of("toSorted", 1), value("toString", fn(47)),
    slot_method("values", 68, 0), method_of("with", 2), symbol_slot_method(sym_iterator, 68),
    { {}, sym_to_string_tag, Form::NewGetter, getter, 0, {}, 0, {}, Special::None },
};
constexpr Entry typed_array_entries[] = { method_of("from", 1), method_of("of", 0), prototype(obj(8)), species_getter() };
// Makes the prototype's and the constructor's table of one element type. BYTES_PER_ELEMENT appears
// in both, and the slots link the two as in the error tables.
#define OZMIN_TYPED_ARRAY(id, slot, object, bytes)                                                                     \
    constexpr Entry id##_prototype_entries[] = { constant_number("BYTES_PER_ELEMENT", bytes), constructor(fn(slot)) }; \
    constexpr Entry id##_entries[] = { constant_number("BYTES_PER_ELEMENT", bytes), prototype(obj(object)) };
// The arguments are the constructor's function slot, the prototype's object slot and the element
// size in bytes. Int16Array below, for example, has function slot 16, object slot 12 and 2 bytes.
OZMIN_TYPED_ARRAY(int8, 13, 9, 1)
OZMIN_TYPED_ARRAY(uint8, 14, 10, 1)
OZMIN_TYPED_ARRAY(uint8_clamped, 15, 11, 1)
OZMIN_TYPED_ARRAY(int16, 16, 12, 2)
OZMIN_TYPED_ARRAY(uint16, 17, 13, 2)
OZMIN_TYPED_ARRAY(int32, 18, 14, 4)
OZMIN_TYPED_ARRAY(uint32, 19, 15, 4)
OZMIN_TYPED_ARRAY(bigint64, 20, 16, 8)
OZMIN_TYPED_ARRAY(biguint64, 21, 17, 8)
OZMIN_TYPED_ARRAY(float32, 22, 18, 4)
OZMIN_TYPED_ARRAY(float64, 23, 19, 8)
#undef OZMIN_TYPED_ARRAY
constexpr Entry map_prototype_entries[] = {
    method_of("clear", 0), constructor(fn(24)), method_of("delete", 1), slot_method("entries", 59, 0), method_of("forEach", 1),
    method_of("get", 1), method_of("has", 1), method_of("keys", 0), method_of("set", 2), getter_of("size"), method_of("values", 0),
    symbol_slot_method(sym_iterator, 59), tag("Map"),
};
constexpr Entry map_entries[] = { method_of("groupBy", 2), prototype(obj(20)), species_getter() };
constexpr Entry map_iterator_prototype_entries[] = { method_of("next", 0), tag("Map Iterator") };
// keys, values and the iterator method share the function of slot 64. The keys entry comes first
// and so writes it, with the behaviour bound to "keys"; the alias passes "values" as the name, so
// the function does not end up called "keys".
constexpr Entry set_prototype_entries[] = {
    method_of("add", 1), method_of("clear", 0), constructor(fn(25)), method_of("delete", 1), method_of("entries", 0),
    method_of("forEach", 1), method_of("has", 1), alias_slot_method("keys", 64, 0, "values"), getter_of("size"), slot_method("values", 64, 0),
    symbol_slot_method(sym_iterator, 64), tag("Set"),
};
constexpr Entry set_entries[] = { prototype(obj(21)), species_getter() };
constexpr Entry set_iterator_prototype_entries[] = { method_of("next", 0), tag("Set Iterator") };
constexpr Entry weak_map_prototype_entries[] = {
    constructor(fn(26)), method_of("delete", 1), method_of("get", 1), method_of("has", 1), method_of("set", 2), tag("WeakMap"),
};
constexpr Entry weak_map_entries[] = { prototype(obj(22)) };
constexpr Entry weak_set_prototype_entries[] = {
    method_of("add", 1), constructor(fn(27)), method_of("delete", 1), method_of("has", 1), tag("WeakSet"),
};
constexpr Entry weak_set_entries[] = { prototype(obj(23)) };
constexpr Entry array_buffer_prototype_entries[] = {
    getter_of("byteLength"), constructor(fn(28)), getter_of("detached"), getter_of("maxByteLength"), getter_of("resizable"),
    method_of("resize", 1), method_of("slice", 2), method_of("transfer", 0), method_of("transferToFixedLength", 0),
    tag("ArrayBuffer"),
};
constexpr Entry array_buffer_entries[] = { method_of("isView", 1), prototype(obj(24)), species_getter() };
constexpr Entry data_view_prototype_entries[] = {
    getter_of("buffer"), getter_of("byteLength"), getter_of("byteOffset"), constructor(fn(29)),
    method_of("getBigInt64", 1), method_of("getBigUint64", 1), method_of("getFloat32", 1), method_of("getFloat64", 1),
    method_of("getInt8", 1), method_of("getInt16", 1), method_of("getInt32", 1), method_of("getUint8", 1), method_of("getUint16", 1),
    method_of("getUint32", 1), method_of("setBigInt64", 2), method_of("setBigUint64", 2), method_of("setFloat32", 2),
    method_of("setFloat64", 2), method_of("setInt8", 2), method_of("setInt16", 2), method_of("setInt32", 2), method_of("setUint8", 2),
    method_of("setUint16", 2), method_of("setUint32", 2), tag("DataView"),
};
constexpr Entry data_view_entries[] = { prototype(obj(25)) };
constexpr Entry json_entries[] = { method_of("parse", 2), method_of("stringify", 3), tag("JSON") };
constexpr Entry weak_ref_prototype_entries[] = { constructor(fn(30)), method_of("deref", 0), tag("WeakRef") };
constexpr Entry weak_ref_entries[] = { prototype(obj(27)) };
constexpr Entry finalization_registry_prototype_entries[] = {
    constructor(fn(31)), method_of("register", 2), method_of("unregister", 1), tag("FinalizationRegistry"),
};
constexpr Entry finalization_registry_entries[] = { prototype(obj(28)) };
// The iterator method returns its this value. The toStringTag here is an accessor with both a
// getter and a setter, looked up as "get [Symbol.toStringTag]" and "set [Symbol.toStringTag]".
constexpr Entry iterator_prototype_entries[] = {
    symbol_method(sym_iterator, 0, method, Special::ReturnThis), method_of("every", 1), method_of("find", 1),
    method_of("forEach", 1), method_of("some", 1), method_of("reduce", 1), method_of("toArray", 0),
    { {}, sym_to_string_tag, Form::NewGetSet, getter_and_setter, 0, {}, 0, {}, Special::None },
};
constexpr Entry async_iterator_prototype_entries[] = {
    symbol_method(sym_async_iterator, 0, method, Special::ReturnThis),
};
// No function here has a reserved slot, so the four methods and constructors aside are reached by
// property and not by slot number.
constexpr Entry promise_prototype_entries[] = {
    method_of("catch", 1), constructor(fn(33)), method_of("finally", 1), method_of("then", 2), tag("Promise"),
};
constexpr Entry promise_entries[] = {
    method_of("all", 1), method_of("allSettled", 1), method_of("any", 1), prototype(obj(34)), method_of("race", 1),
    method_of("reject", 1), method_of("resolve", 1), method_of("try", 1), method_of("withResolvers", 0), species_getter(),
};
// Links three levels: the constructor in function slot 34, this object in slot 36 and, through
// "prototype", the object in slot 38 that generator objects inherit their methods from.
constexpr Entry generator_function_prototype_entries[] = {
    fixed_constructor(fn(34)), fixed_prototype(obj(38)), tag("GeneratorFunction"),
};
constexpr Entry generator_function_entries[] = { prototype(obj(36)) };
constexpr Entry async_generator_function_prototype_entries[] = {
    fixed_constructor(fn(35)), fixed_prototype(obj(39)), tag("AsyncGeneratorFunction"),
};
constexpr Entry async_generator_function_entries[] = { prototype(obj(37)) };
// The constructor property names an object, slot 36, and not a function. next has a reserved
// function slot, 56, unlike return and throw.
constexpr Entry generator_prototype_entries[] = {
    fixed_constructor(obj(36)), slot_method("next", 56, 1), method_of("return", 1), method_of("throw", 1), tag("Generator"),
};
constexpr Entry async_generator_prototype_entries[] = {
    fixed_constructor(obj(37)), method_of("next", 1), method_of("return", 1), method_of("throw", 1), tag("AsyncGenerator"),
};
constexpr Entry async_function_prototype_entries[] = { fixed_constructor(fn(36)), tag("AsyncFunction") };
constexpr Entry async_function_entries[] = { prototype(obj(40)) };
constexpr Entry reflect_entries[] = {
    method_of("apply", 3), method_of("construct", 2), method_of("defineProperty", 3), method_of("deleteProperty", 2),
    method_of("get", 2), method_of("getOwnPropertyDescriptor", 2), method_of("getPrototypeOf", 1), method_of("has", 2),
    method_of("isExtensible", 1), method_of("ownKeys", 1), method_of("preventExtensions", 1), method_of("set", 3),
    method_of("setPrototypeOf", 2), tag("Reflect"),
};
// The table has no "prototype" entry, since proxies have no prototype object of their own. The
// behaviours of Proxy and revocable are picked by name in code and not from the bindings.
constexpr Entry proxy_entries[] = { method_of("revocable", 2) };
constexpr Entry iterator_entries[] = { prototype(obj(29)) };

constexpr Ref object_proto = obj(0);
constexpr Ref function_proto = fn(2);

// The prototype defaults to Object.prototype. A non-empty self is given for Boolean, Number,
// String and Array, whose script-visible prototype is an exotic record and whose slot is just its
// backing object.
constexpr Intrinsic object(std::string_view description, uint32_t slot, std::span<Entry const> entries,
    Ref proto = object_proto, Ref self = {})
{
    return { description, Shape::Object, slot, self, proto, entries, {}, 0, Special::None };
}
// The name doubles as the description, so the holder of a constructor's static methods is the
// constructor's name. The prototype is that of the function object: Int8Array passes fn(12) to
// inherit the statics of TypedArray.
constexpr Intrinsic function(std::string_view name, uint32_t slot, uint8_t length, std::span<Entry const> entries,
    Ref proto = function_proto)
{
    return { name, Shape::Function, slot, {}, proto, entries, name, length, Special::None };
}
// Has no entries and no prototype, so the function gets no backing object; its length and name
// stay in the record.
constexpr Intrinsic global_function(std::string_view name, uint32_t slot, uint8_t length)
{
    return { name, Shape::GlobalFunction, slot, {}, {}, {}, name, length, Special::None };
}

// The rows run from top to bottom in create_intrinsics. References may point forward, as
// Object.prototype's constructor does, because handles follow from slot numbers. A function slot
// beyond the constructors is written by a global function row, a slot method entry or, for
// %ThrowTypeError%, with the Function.prototype row.
constexpr Intrinsic intrinsics[] = {
    global_function("eval", 55, 1), global_function("isFinite", 57, 1), global_function("isNaN", 58, 1),
    global_function("parseFloat", 61, 1), global_function("parseInt", 62, 2), global_function("decodeURI", 50, 1),
    global_function("decodeURIComponent", 51, 1), global_function("encodeURI", 52, 1),
    global_function("encodeURIComponent", 53, 1), global_function("escape", 54, 1), global_function("unescape", 69, 1),
    object("Object.prototype", 0, object_prototype_entries, none()),
    function("Object", 0, 1, object_entries),
    // Function.prototype is built-in function slot 2; %ThrowTypeError% is made with it.
    { "Function.prototype", Shape::Function, 2, {}, object_proto, function_prototype_entries, "", 0,
        Special::ReturnUndefined },
    function("Function", 1, 1, function_entries),
    object("Boolean.prototype", 50, boolean_prototype_entries, object_proto, prim(0)),
    function("Boolean", 3, 1, boolean_entries),
    object("Symbol.prototype", 1, symbol_prototype_entries),
    function("Symbol", 4, 0, symbol_entries),
    function("Error", 5, 1, error_entries),
    object("Error.prototype", 2, error_prototype_entries),
    object("EvalError.prototype", 43, eval_error_prototype_entries, obj(2)),
    object("RangeError.prototype", 44, range_error_prototype_entries, obj(2)),
    object("ReferenceError.prototype", 45, reference_error_prototype_entries, obj(2)),
    object("SyntaxError.prototype", 46, syntax_error_prototype_entries, obj(2)),
    object("TypeError.prototype", 47, type_error_prototype_entries, obj(2)),
    object("URIError.prototype", 48, uri_error_prototype_entries, obj(2)),
    function("EvalError", 39, 1, eval_error_entries, fn(5)),
    function("RangeError", 40, 1, range_error_entries, fn(5)),
    function("ReferenceError", 41, 1, reference_error_entries, fn(5)),
    function("SyntaxError", 42, 1, syntax_error_entries, fn(5)),
    function("TypeError", 43, 1, type_error_entries, fn(5)),
    function("URIError", 44, 1, uri_error_entries, fn(5)),
    object("AggregateError.prototype", 42, aggregate_error_prototype_entries, obj(2)),
    function("AggregateError", 38, 2, aggregate_error_entries, fn(5)),
    object("Number.prototype", 51, number_prototype_entries, object_proto, prim(1)),
    function("Number", 6, 1, number_entries),
    object("BigInt.prototype", 3, bigint_prototype_entries),
    function("BigInt", 7, 1, bigint_entries),
    object("Math", 4, math_entries),
    object("Date.prototype", 5, date_prototype_entries),
    function("Date", 8, 7, date_entries),
    object("String.prototype", 52, string_prototype_entries, object_proto, prim(2)),
    function("String", 9, 1, string_entries),
    object("%StringIteratorPrototype%", 35, string_iterator_prototype_entries, obj(29)),
    object("RegExp.prototype", 6, regexp_prototype_entries),
    function("RegExp", 10, 2, regexp_entries),
    object("%RegExpStringIteratorPrototype%", 49, regexp_string_iterator_prototype_entries, obj(29)),
    object("Array.prototype", 7, array_prototype_entries, object_proto, array_prototype()),
    function("Array", 11, 1, array_entries),
    object("%ArrayIteratorPrototype%", 30, array_iterator_prototype_entries, obj(29)),
    object("%TypedArray%.prototype", 8, typed_array_prototype_entries),
    function("TypedArray", 12, 0, typed_array_entries),
    object("Int8Array.prototype", 9, int8_prototype_entries, obj(8)),
    object("Uint8Array.prototype", 10, uint8_prototype_entries, obj(8)),
    object("Uint8ClampedArray.prototype", 11, uint8_clamped_prototype_entries, obj(8)),
    object("Int16Array.prototype", 12, int16_prototype_entries, obj(8)),
    object("Uint16Array.prototype", 13, uint16_prototype_entries, obj(8)),
    object("Int32Array.prototype", 14, int32_prototype_entries, obj(8)),
    object("Uint32Array.prototype", 15, uint32_prototype_entries, obj(8)),
    object("BigInt64Array.prototype", 16, bigint64_prototype_entries, obj(8)),
    object("BigUint64Array.prototype", 17, biguint64_prototype_entries, obj(8)),
    object("Float32Array.prototype", 18, float32_prototype_entries, obj(8)),
    object("Float64Array.prototype", 19, float64_prototype_entries, obj(8)),
    function("Int8Array", 13, 3, int8_entries, fn(12)),
    function("Uint8Array", 14, 3, uint8_entries, fn(12)),
    function("Uint8ClampedArray", 15, 3, uint8_clamped_entries, fn(12)),
    function("Int16Array", 16, 3, int16_entries, fn(12)),
    function("Uint16Array", 17, 3, uint16_entries, fn(12)),
    function("Int32Array", 18, 3, int32_entries, fn(12)),
    function("Uint32Array", 19, 3, uint32_entries, fn(12)),
    function("BigInt64Array", 20, 3, bigint64_entries, fn(12)),
    function("BigUint64Array", 21, 3, biguint64_entries, fn(12)),
    function("Float32Array", 22, 3, float32_entries, fn(12)),
    function("Float64Array", 23, 3, float64_entries, fn(12)),
    object("Map.prototype", 20, map_prototype_entries),
    function("Map", 24, 0, map_entries),
    object("%MapIteratorPrototype%", 32, map_iterator_prototype_entries, obj(29)),
    object("Set.prototype", 21, set_prototype_entries),
    function("Set", 25, 0, set_entries),
    object("%SetIteratorPrototype%", 33, set_iterator_prototype_entries, obj(29)),
    object("WeakMap.prototype", 22, weak_map_prototype_entries),
    function("WeakMap", 26, 0, weak_map_entries),
    object("WeakSet.prototype", 23, weak_set_prototype_entries),
    function("WeakSet", 27, 0, weak_set_entries),
    object("ArrayBuffer.prototype", 24, array_buffer_prototype_entries),
    function("ArrayBuffer", 28, 1, array_buffer_entries),
    object("DataView.prototype", 25, data_view_prototype_entries),
    function("DataView", 29, 1, data_view_entries),
    object("JSON", 26, json_entries),
    object("WeakRef.prototype", 27, weak_ref_prototype_entries),
    function("WeakRef", 30, 1, weak_ref_entries),
    object("FinalizationRegistry.prototype", 28, finalization_registry_prototype_entries),
    function("FinalizationRegistry", 31, 1, finalization_registry_entries),
    object("%IteratorPrototype%", 29, iterator_prototype_entries),
    object("%AsyncIteratorPrototype%", 31, async_iterator_prototype_entries),
    object("Promise.prototype", 34, promise_prototype_entries),
    function("Promise", 33, 1, promise_entries),
    object("%GeneratorFunction.prototype%", 36, generator_function_prototype_entries, function_proto),
    function("GeneratorFunction", 34, 1, generator_function_entries, fn(1)),
    object("%AsyncGeneratorFunction.prototype%", 37, async_generator_function_prototype_entries, function_proto),
    function("AsyncGeneratorFunction", 35, 1, async_generator_function_entries, fn(1)),
    object("%GeneratorPrototype%", 38, generator_prototype_entries, obj(29)),
    object("%AsyncGeneratorPrototype%", 39, async_generator_prototype_entries, obj(31)),
    object("%AsyncFunction.prototype%", 40, async_function_prototype_entries, function_proto),
    function("AsyncFunction", 36, 1, async_function_entries, fn(1)),
    object("Reflect", 41, reflect_entries),
    function("Proxy", 37, 2, proxy_entries),
    function("Iterator", 32, 0, iterator_entries),
};
// clang-format on

constexpr uint32_t throw_type_error_slot = uint32_t(IntrinsicFunction::ThrowTypeError);

// The behaviour of Function.prototype, which can be called and gives undefined for whatever
// arguments it gets.
JsResult<Value> return_undefined(Agent&, Value, ArgumentsList) { return Value::undefined(); }
JsResult<Value> throw_type_error(Agent& agent, Value, ArgumentsList)
{
    return agent.throw_exception_with_message(ExceptionType::TypeError, texts::throw_type_error_message);
}

// Gives a behaviour for the special cases named in the tables. None maps to the not-built
// TypeError, which is also what a constructor row starts from before its constructor behaviour is
// set.
RegularBehaviour behaviour_of(Special special)
{
    switch (special) {
    case Special::None:
        return builtin_not_built;
    case Special::ReturnThis:
        // The species memo knows this behaviour by its address.
        return builtin_return_this;
    case Special::ReturnUndefined:
        return return_undefined;
    case Special::ThrowTypeError:
        return throw_type_error;
    case Special::HasInstance:
        return function_prototype_has_instance;
    }
    BASE_UNREACHABLE();
}

// The behaviours the built-ins modules give, sorted by holder and key for the lookup.
class Bindings {
public:
    // Merges the modules' lists once. Two list types occur: complete bindings are copied as they
    // are, and named behaviours are converted field by field into the same record.
    Bindings()
    {
        for (auto list : { fundamental_object_bindings(), global_function_bindings(), generator_object_bindings(),
                 number_and_date_bindings(), promise_object_bindings(), async_generator_object_bindings(),
                 keyed_collection_bindings(), weak_collection_bindings(), iterator_prototype_bindings() }) {
            m_sorted.insert(m_sorted.end(), list.begin(), list.end());
        }
        // Kept in a local because the span in the loop below merely refers to it and must not
        // outlive it.
        auto regexp_behaviours = regexp_object_behaviours();
        for (auto list : { string_object_behaviours(), json_behaviours(), array_object_behaviours(),
                 array_buffer_behaviours(), data_view_behaviours(), typed_array_constructor_behaviours(),
                 typed_array_prototype_behaviours(), std::span<NamedBehaviour const>(regexp_behaviours) }) {
            for (NamedBehaviour const& named : list) {
                m_sorted.push_back({ named.holder, named.key, named.behaviour, named.constructor });
            }
        }
        // find does a binary search with the same comparison, so the table must be sorted before
        // its first use.
        std::sort(m_sorted.begin(), m_sorted.end(), less);
    }
    // Returns a pointer into the table, or null when the pair is not bound. The pointer stays
    // valid because the one table is constant and is never destroyed before program exit.
    BuiltinBinding const* find(std::string_view holder, std::string_view key) const
    {
        BuiltinBinding probe { holder, key };
        auto found = std::lower_bound(m_sorted.begin(), m_sorted.end(), probe, less);
        // lower_bound gives the first binding not less than the probe, which may be a neighbour or
        // the end, so both holder and key are compared once more.
        if (found == m_sorted.end() || found->holder != holder || found->key != key) {
            return nullptr;
        }
        return &*found;
    }

private:
    // Orders by holder and then by key, so ("Map", "groupBy") comes before ("Map.prototype",
    // "clear"). A pair should be bound once: the sort keeps no fixed order between equal pairs, so
    // which of two would be found is not determined.
    static bool less(BuiltinBinding const& a, BuiltinBinding const& b)
    {
        return a.holder != b.holder ? a.holder < b.holder : a.key < b.key;
    }
    std::vector<BuiltinBinding> m_sorted;
};

Bindings const& bindings()
{
    // Built at the first call and shared by all later realms; the language makes this
    // initialisation happen once even with several threads.
    static Bindings const table;
    return table;
}

// The behaviour of a method, getter or global function: the realm's own for a special entry,
// else the one a built-ins module binds to the holder and key, else the not-built TypeError.
RegularBehaviour behaviour_for(Special special, std::string_view holder, std::string_view key)
{
    // A special entry wins over any binding for the same holder and key.
    if (special != Special::None) {
        return behaviour_of(special);
    }
    if (holder == "Proxy" && key == "revocable") {
        return proxy_revocable;
    }
    BuiltinBinding const* binding = bindings().find(holder, key);
    // A binding may exist for a constructor behaviour alone, so its plain behaviour is tested for
    // null as well.
    return binding != nullptr && binding->behaviour != nullptr ? binding->behaviour : builtin_not_built;
}

// The built-ins the interpreter calls directly, with their fast ids, grouped by holder (the
// intrinsic's description, or "" for the global functions and the constructors by name).
struct FastId {
    // The plain key as the tables write it. Getters, setters and symbol methods are not found
    // here, because they are made without an id or looked up with an empty name.
    std::string_view key;
    uint8_t id;
};
struct FastIdGroup {
    // The same text as an intrinsic's description, or the empty string for the functions looked up
    // by name alone.
    std::string_view holder;
    std::span<FastId const> ids;
};
// clang-format off
constexpr FastId math_fast_ids[] = {
    { "abs", 0 }, { "ceil", 1 }, { "floor", 2 }, { "max", 3 }, { "min", 4 }, { "round", 5 }, { "sign", 6 },
    { "sqrt", 7 }, { "trunc", 8 }, { "sin", 9 }, { "cos", 10 }, { "pow", 11 }, { "random", 12 },
};
constexpr FastId date_fast_ids[] = { { "now", 13 } };
// String and Number stand here because create looks up a constructor's id by its name under the
// empty holder. The global isNaN and isFinite have ids of their own, apart from those of Number's
// methods.
constexpr FastId global_fast_ids[] = { { "isNaN", 14 }, { "isFinite", 15 }, { "String", fast_ids::string_constructor }, { "Number", fast_ids::number_constructor } };
constexpr FastId number_fast_ids[] = { { "isFinite", 16 }, { "isInteger", 17 }, { "isNaN", 18 }, { "isSafeInteger", 19 } };
constexpr FastId function_prototype_fast_ids[] = { { "call", fast_ids::function_prototype_call } };
constexpr FastId object_prototype_fast_ids[] = { { "hasOwnProperty", fast_ids::object_prototype_has_own_property } };
constexpr FastId number_prototype_fast_ids[] = { { "toFixed", fast_ids::number_prototype_to_fixed } };
// The ids run without a gap from the first to the last constant, because the fast call table gives
// this whole range to one string entry.
constexpr FastId string_prototype_fast_ids[] = {
    { "repeat", fast_ids::first_string_prototype }, { "padStart", 26 }, { "padEnd", 27 }, { "charCodeAt", 28 }, { "charAt", 29 }, { "slice", 30 },
    { "substring", 31 }, { "startsWith", 32 }, { "endsWith", 33 }, { "indexOf", 34 }, { "includes", fast_ids::last_string_prototype },
};
constexpr FastId array_prototype_fast_ids[] = { { "push", fast_ids::array_prototype_push }, { "pop", fast_ids::array_prototype_pop } };
constexpr FastId array_fast_ids[] = { { "isArray", fast_ids::array_is_array } };
// Follows the order of the keyed list in the fast call table: Map get, has and set, then Set has
// and add. An id moved here alone would reach the wrong member.
constexpr FastId map_prototype_fast_ids[] = { { "get", fast_ids::first_keyed_collection }, { "has", 40 }, { "set", 41 } };
constexpr FastId set_prototype_fast_ids[] = { { "has", 42 }, { "add", 43 } };
// From `data_view_first_fast_id`, in the order its comment gives.
constexpr FastId data_view_prototype_fast_ids[] = {
    { "getInt8", fast_ids::first_data_view }, { "getUint8", 45 }, { "getInt16", 46 }, { "getUint16", 47 }, { "getInt32", 48 },
    { "getUint32", 49 }, { "getFloat32", 50 }, { "getFloat64", 51 }, { "getBigInt64", 52 }, { "getBigUint64", 53 },
    { "setInt8", 54 }, { "setUint8", 55 }, { "setInt16", 56 }, { "setUint16", 57 }, { "setInt32", 58 },
    { "setUint32", 59 }, { "setFloat32", 60 }, { "setFloat64", 61 }, { "setBigInt64", 62 }, { "setBigUint64", 63 },
};
constexpr FastId typed_array_prototype_fast_ids[] = {
    { "fill", fast_ids::typed_array_prototype_fill }, { "set", fast_ids::typed_array_prototype_set },
    { "copyWithin", fast_ids::typed_array_prototype_copy_within }, { "slice", fast_ids::typed_array_prototype_slice },
};
constexpr FastIdGroup fast_id_groups[] = {
    { "Math", math_fast_ids }, { "Date", date_fast_ids }, { "", global_fast_ids }, { "Number", number_fast_ids },
    { "Function.prototype", function_prototype_fast_ids }, { "Object.prototype", object_prototype_fast_ids },
    { "Number.prototype", number_prototype_fast_ids }, { "String.prototype", string_prototype_fast_ids },
    { "Array.prototype", array_prototype_fast_ids }, { "Array", array_fast_ids },
    { "Map.prototype", map_prototype_fast_ids }, { "Set.prototype", set_prototype_fast_ids },
    { "DataView.prototype", data_view_prototype_fast_ids },
    { "%TypedArray%.prototype", typed_array_prototype_fast_ids },
};
// clang-format on

// The fast ids of one holder's methods.
class HolderFastIds {
public:
    // Searches the groups once per holder, so that a long table of methods compares holder names
    // one time. An unknown holder leaves the list empty, and each key then yields no id.
    explicit HolderFastIds(std::string_view holder)
    {
        for (auto const& group : fast_id_groups) {
            if (group.holder == holder) {
                m_ids = group.ids;
                return;
            }
        }
    }
    // A linear search is enough for these short lists; a key that is not listed gets no_fast_id,
    // which means an ordinary call.
    uint8_t of(std::string_view key) const
    {
        for (auto const& entry : m_ids) {
            if (entry.key == key) {
                return entry.id;
            }
        }
        return BuiltinFunctionHeapData::no_fast_id;
    }

private:
    std::span<FastId const> m_ids;
};

// For a single lookup, where keeping the holder's list would gain nothing.
uint8_t fast_id_of(std::string_view holder, std::string_view key) { return HolderFastIds(holder).of(key); }

// The behaviour of an intrinsic constructor whose behaviour is not built yet: the TypeError
// naming it, for a call and a construct alike.
JsResult<Value> builtin_constructor_not_built(Agent& agent, Value this_value, ArgumentsList arguments, Value)
{
    // Drops the last argument, so that a call and a construct end in the same error.
    return builtin_not_built(agent, this_value, arguments);
}

// The behaviour of an intrinsic constructor: the one a built-ins module binds to its name,
// else the not-built TypeError.
ConstructorBehaviour constructor_behaviour_for(std::string_view name)
{
    if (name == "Proxy") {
        return proxy_constructor;
    }
    // Constructors are bound under the empty holder, like the global functions, with the
    // constructor's name as key.
    BuiltinBinding const* binding = bindings().find("", name);
    return binding != nullptr && binding->constructor_behaviour != nullptr ? binding->constructor_behaviour
                                                                           : builtin_constructor_not_built;
}

// Writes the intrinsics of one realm from the tables. It keeps no progress of its own: whether a
// shared function slot is already written is read from the heap record. All its record indices
// come from the bases through slot_index.
class Creator {
public:
    // `realm` stays rooted while the creator lives: its builders allocate.
    Creator(Agent& agent, Rooted<RealmIndex> const& realm, RealmIntrinsicBases const& bases)
        : m_agent(agent)
        , m_realm(realm)
        , m_bases(bases)
    {
    }

    // Computes a handle from base and slot without reading the record, which is why an intrinsic
    // may be referred to before it is written.
    Value resolve(Ref ref) const
    {
        switch (ref.run) {
        case Run::None:
            return Value();
        case Run::Function:
            return Value::heap(ValueTag::BuiltinFunction, slot_index(m_bases.builtin_functions, ref.slot));
        case Run::Object:
            return Value::heap(ValueTag::Object, slot_index(m_bases.objects, ref.slot));
        case Run::Primitive:
            return Value::heap(ValueTag::PrimitiveObject, slot_index(m_bases.primitive_objects, ref.slot));
        case Run::Array:
            // The base is itself the index of the one array record.
            return Value::heap(ValueTag::Array, m_bases.array);
        }
        BASE_UNREACHABLE();
    }

    // The key of an entry and the text functions made for it are named after.
    PropertyKey key_of(Entry const& entry) const
    {
        // A symbol number takes precedence; a symbol entry leaves its name empty.
        if (entry.symbol != 0) {
            return PropertyKey::symbol(entry.symbol);
        }
        return property_key_from_str(m_agent.heap, entry.name);
    }
    // Whether the entry's function is a new one named by its key's text alone (a slot's
    // function may be named after another entry of the same slot).
    static bool method_named_by_key(Entry const& entry) { return entry.symbol == 0 && entry.form == Form::NewMethod; }
    // The key a method's name gives: its string made once for both, not looked up twice.
    PropertyKey key_of_name(Entry const& entry, Value function) const
    {
        Value name = m_agent.heap.builtin_functions[BuiltinFunctionIndex::from_u32(function.index())].name;
        // Falls back to making the key from the entry when the record holds no string as its name.
        return name.is_string() ? property_key_from_value(m_agent.heap, name) : key_of(entry);
    }
    // The text that functions are named after and behaviours are bound under: "[Symbol.iterator]"
    // for symbol 4, the bare name for a string key.
    static std::string key_text(Entry const& entry)
    {
        if (entry.symbol != 0) {
            return "[Symbol." + std::string(symbol_names[entry.symbol]) + "]";
        }
        return std::string(entry.name);
    }

    // Appends a function record rather than filling a reserved one, and gives it no backing
    // object. Without an id from the caller it gets no_fast_id, which as a set value keeps the
    // builder from asking for a default.
    Value new_function(std::string_view name, uint8_t length, RegularBehaviour behaviour,
        uint8_t fast_id = BuiltinFunctionHeapData::no_fast_id) const
    {
        BuiltinFunctionBuilder builder;
        builder.behaviour = behaviour;
        builder.name = name.empty() ? Value() : m_agent.heap.string_from_str(name);
        builder.length = length;
        // Read from the root after the name string was made, so the handle is the current one.
        builder.realm = m_realm.get();
        builder.fast_id = fast_id;
        return builder.build(m_agent);
    }

    // A null-prototype object whose every unscopable name is true.
    Value new_unscopables() const
    {
        RootScope scope(m_agent.scoped_roots);
        // Rooted because the loop makes strings and properties, any of which may allocate, while
        // nothing else refers to the object yet.
        Rooted<OrdinaryObjectIndex> object(m_agent.scoped_roots, ordinary_object_create_empty(m_agent.heap, Value()));
        for (std::string_view name : unscopable_names) {
            (void)ordinary_create_data_property(
                m_agent, object.get(), property_key_from_str(m_agent.heap, name), Value::boolean(true));
        }
        return Value::heap(ValueTag::Object, object.get().value());
    }

    // The function of a plain slot, written when it is still blank.
    Value slot_function(uint32_t slot, std::string_view name, uint8_t length, RegularBehaviour behaviour,
        uint8_t fast_id = BuiltinFunctionHeapData::no_fast_id) const
    {
        // Writes the record if it is still blank and returns its handle in either case. When the
        // slot was written before, the name, length, behaviour and id passed here are ignored, so
        // the first entry for a slot decides them.
        uint32_t index = slot_index(m_bases.builtin_functions, slot);
        // A null behaviour is the sign of a blank record; check_every_slot_written relies on the
        // same sign.
        if (m_agent.heap.builtin_functions[BuiltinFunctionIndex::from_u32(index)].behaviour == nullptr) {
            BuiltinFunctionBuilder builder;
            builder.behaviour = behaviour;
            builder.name = name.empty() ? Value() : m_agent.heap.string_from_str(name);
            builder.length = length;
            builder.realm = m_realm.get();
            builder.slot = index;
            builder.fast_id = fast_id;
            builder.build(m_agent);
        }
        return Value::heap(ValueTag::BuiltinFunction, index);
    }

    // Makes each entry's value and adds it at once, so that no value made here waits across
    // the next allocation; the key comes last, after the function that carries its text.
    // `holder` names the object for the fast ids of its methods.
    // The behaviours of a table's entries (a method's, or an accessor's getter and setter),
    // resolved from the bindings once per process and found by the table's address.
    struct Resolved {
        // The behaviour of a method or of a getter.
        RegularBehaviour first { nullptr };
        // The behaviour of a setter; null for the other forms.
        RegularBehaviour second { nullptr };
    };
    // Translates an entry into binding keys. Methods use the key text, and accessors put "get " or
    // "set " before it, so Map.prototype's size is looked up under the key "get size".
    static Resolved resolve_entry(Entry const& entry, std::string_view holder)
    {
        switch (entry.form) {
        case Form::NewMethod:
        case Form::SlotMethod:
            return { behaviour_for(entry.special, holder, key_text(entry)), nullptr };
        case Form::NewGetter:
            return { behaviour_for(entry.special, holder, "get " + key_text(entry)), nullptr };
        case Form::NewGetSet:
            return { behaviour_for(Special::None, holder, "get " + key_text(entry)),
                behaviour_for(Special::None, holder, "set " + key_text(entry)) };
        default:
            // Entries that make no function still get an empty pair, so that the list keeps the
            // same positions as the table.
            return {};
        }
    }
    // The first call resolves the tables of all intrinsics at once, and later realms reuse the
    // result, so the string lookups are not repeated for each realm.
    static std::vector<Resolved> const& resolved(std::span<Entry const> entries)
    {
        static std::unordered_map<Entry const*, std::vector<Resolved>> const tables = [] {
            std::unordered_map<Entry const*, std::vector<Resolved>> made;
            for (auto const& intrinsic : intrinsics) {
                // A table met a second time is skipped, so two rows sharing one table would both
                // get the behaviours found for the first row's description.
                if (intrinsic.entries.empty() || made.contains(intrinsic.entries.data())) {
                    continue;
                }
                auto& row = made[intrinsic.entries.data()];
                for (auto const& entry : intrinsic.entries) {
                    row.push_back(resolve_entry(entry, intrinsic.description));
                }
            }
            return made;
        }();
        // at throws for a table that is not in the map. Empty tables are left out above, so an
        // object or function row needs at least one entry, and the span must come from the
        // intrinsic list.
        return tables.at(entries.data());
    }

    void add_entries(OrdinaryObjectBuilder& builder, std::span<Entry const> entries, std::string_view holder) const
    {
        // Found once here and then asked for each method of the table.
        HolderFastIds fast_ids_here(holder);
        std::vector<Resolved> const& behaviours = resolved(entries);
        for (size_t i = 0; i < entries.size(); ++i) {
            Entry const& entry = entries[i];
            Resolved const& behaviour = behaviours[i];
            // The integer key 0 is a placeholder until the real key is set after the switch.
            BuilderEntry built { PropertyKey::integer(0), entry.code, {}, {}, {} };
            switch (entry.form) {
            case Form::NewMethod:
                // A symbol method passes its empty name for the id, which matches no list and
                // gives no_fast_id.
                built.value
                    = new_function(key_text(entry), entry.length, behaviour.first, fast_ids_here.of(entry.name));
                break;
            case Form::SlotMethod:
                // The behaviour and id belong to this entry's key even when the text gives the
                // function another name. They count only if this entry is the one that writes the
                // slot.
                built.value
                    = slot_function(entry.ref.slot, entry.text.empty() ? key_text(entry) : std::string(entry.text),
                        entry.length, behaviour.first, fast_ids_here.of(entry.name));
                break;
            case Form::NewGetter:
                built.getter = new_function("get " + key_text(entry), 0, behaviour.first);
                break;
            case Form::PoisonGetSet:
                // One function serves as getter and setter. The handle comes from the slot, so no
                // new function is made.
                built.getter = resolve(fn(throw_type_error_slot));
                built.setter = built.getter;
                break;
            case Form::NewGetSet: {
                // The getter is rooted while the setter is made, since that allocates and the
                // getter is not yet stored in any object.
                Rooted<Value> getter(m_agent.scoped_roots, new_function("get " + key_text(entry), 0, behaviour.first));
                built.setter = new_function("set " + key_text(entry), 1, behaviour.second);
                built.getter = getter.get();
                break;
            }
            case Form::RefValue:
                built.value = resolve(entry.ref);
                break;
            case Form::NumberValue:
                built.value = number_from_f64(m_agent.heap, entry.number);
                break;
            case Form::TextValue:
                // An empty text uses the fixed empty string value, with no string made in the
                // heap.
                built.value = entry.text.empty() ? Value::empty_string() : m_agent.heap.string_from_str(entry.text);
                break;
            case Form::SymbolValue:
                // The well-known symbols' heap indices are the numbers of the table, so no base is
                // added here, unlike for slots.
                built.value = Value::heap(ValueTag::Symbol, uint32_t(entry.number));
                break;
            case Form::Unscopables:
                built.value = new_unscopables();
                break;
            }
            // A new method named by its key already owns the string, so the key is taken from it;
            // other forms make the key from the entry.
            built.key = method_named_by_key(entry) ? key_of_name(entry, built.value) : key_of(entry);
            // From here on the builder keeps the key and the functions rooted until it writes the
            // object.
            builder.add(built);
        }
    }

    // Builds one row. A global function is a bare record, an object is written by an object
    // builder, and a function is a record together with its reserved backing object.
    void create(Intrinsic const& intrinsic) const
    {
        switch (intrinsic.shape) {
        case Shape::GlobalFunction:
            slot_function(intrinsic.slot, intrinsic.name, intrinsic.length,
                behaviour_for(Special::None, "", intrinsic.name), fast_id_of("", intrinsic.name));
            return;
        case Shape::Object: {
            // The prototype is a handle that may still refer to a blank record; the object just
            // stores it.
            OrdinaryObjectBuilder builder(
                m_agent, slot_index(m_bases.objects, intrinsic.slot), resolve(intrinsic.prototype));
            // Makes room for the whole table first, so that the builder's lists do not grow while
            // the entries are made.
            builder.reserve(intrinsic.entries.size());
            add_entries(builder, intrinsic.entries, intrinsic.description);
            builder.finish();
            return;
        }
        case Shape::Function: {
            // Slot 2 is Function.prototype. %ThrowTypeError% has no row of its own and no slot
            // method entry, so it is written here, and without this its slot would fail the final
            // check.
            if (intrinsic.slot == 2) {
                create_throw_type_error();
            }
            BuiltinFunctionBuilder builder;
            // For a constructor row this gives the not-built behaviour, which the builder then
            // replaces with the constructor behaviour. Function.prototype gets its special one.
            builder.behaviour = behaviour_of(intrinsic.special);
            // Every function intrinsic but Function.prototype is a constructor.
            if (intrinsic.slot != 2) {
                // Looked up by name alone, so a new constructor without a binding still works as
                // an object and throws the not-built TypeError when it is called or constructed.
                builder.constructor_behaviour = constructor_behaviour_for(intrinsic.name);
            }
            builder.name = intrinsic.name.empty() ? Value() : m_agent.heap.string_from_str(intrinsic.name);
            builder.length = intrinsic.length;
            builder.realm = m_realm.get();
            builder.slot = slot_index(m_bases.builtin_functions, intrinsic.slot);
            // Backing objects lie in the order of the function slots after the named objects:
            // Array, function slot 11, uses object slot 53 + 11 = 64.
            builder.backing_slot = slot_index(m_bases.objects, intrinsic_function_backing_base + intrinsic.slot);
            builder.with_backing_object = true;
            builder.prototype = resolve(intrinsic.prototype);
            // Gives an id to the constructors listed under the empty holder; the others get
            // no_fast_id.
            builder.fast_id = fast_id_of("", intrinsic.name);
            // The captures are references to locals and to the row, which is enough because build
            // runs the function before this scope ends.
            builder.add_properties
                = [&](OrdinaryObjectBuilder& object) { add_entries(object, intrinsic.entries, intrinsic.description); };
            // Counts the table's entries alone; the builder adds the two places for "length" and
            // "name" itself.
            builder.added_property_count = intrinsic.entries.size();
            builder.build(m_agent);
            return;
        }
        }
    }

    // %ThrowTypeError%: named "", length 0, with a non-extensible backing object of its own.
    void create_throw_type_error() const
    {
        // The name and length stay at their defaults, which give "" and 0. The backing slot stays
        // 0 as well, so the backing object is appended and not taken from the reserved run.
        BuiltinFunctionBuilder builder;
        builder.behaviour = throw_type_error;
        builder.realm = m_realm.get();
        builder.slot = slot_index(m_bases.builtin_functions, throw_type_error_slot);
        // Function.prototype itself is written right after this, so its handle refers to a blank
        // record at this point.
        builder.prototype = resolve(function_proto);
        // Besides closing the object to new properties, this makes the builder write "length" and
        // "name" as constant.
        builder.extensible = false;
        builder.with_backing_object = true;
        builder.build(m_agent);
    }

    // Every reserved function slot must have been written.
    void check_every_slot_written() const
    {
        // Covers the plain slots that no row names directly, such as 46 for sort. A reserved slot
        // whose entry is missing from the tables stops the engine here, before a script could call
        // a function without behaviour.
        for (uint32_t slot = 0; slot < realm_function_slots; ++slot) {
            auto index = BuiltinFunctionIndex::from_u32(slot_index(m_bases.builtin_functions, slot));
            engine_check(m_agent.heap.builtin_functions[index].behaviour != nullptr, vm::texts::unreachable);
        }
    }

private:
    static uint32_t slot_index(uint32_t base, uint32_t offset)
    {
        // Added in 64 bits, so that the sum cannot wrap before it is checked. With base
        // 4294967290, offset 5 gives 4294967295, which the second check rejects as the reserved
        // maximum, and offset 6 fails the first check.
        uint64_t index = uint64_t(base) + offset;
        engine_check(index <= UINT32_MAX, vm::texts::arithmetic_overflow);
        engine_check(index != UINT32_MAX, vm::texts::index_max);
        return uint32_t(index);
    }

    Agent& m_agent;
    // A reference to the caller's root, which must outlive the creator; reading it at each use
    // gives the current handle.
    Rooted<RealmIndex> const& m_realm;
    RealmIntrinsicBases m_bases;
};

// Spells a code in the test view: w for writable, g and s for getter and setter, c for
// configurable, and a dash for each attribute that is absent.
std::string expected_attributes(Entry const& entry)
{
    switch (entry.code) {
    case method:
        return "w-c";
    case fixed:
        return "--c";
    case constant:
        return "---";
    case getter:
        return "g--c";
    case getter_and_setter:
        return "gs-c";
    }
    // An unknown code shows up as a question mark in the view and does not stop the test run.
    return "?";
}

}

// Expects the runs at the given bases to be reserved and still blank; a second call for the same
// bases stops the engine at the first object already written. The realm is rooted for the whole
// run, because nearly every step allocates.
void create_intrinsics(Agent& agent, RealmIndex realm, RealmIntrinsicBases const& bases)
{
    RootScope scope(agent.scoped_roots);
    Rooted<RealmIndex> rooted_realm(agent.scoped_roots, realm);
    Creator creator(agent, rooted_realm, bases);
    // First the root shapes of the prototypes that most new objects start from.
    for (Ref prototype : { object_proto, array_prototype(), prim(1), prim(2) }) {
        // A root shape here consists of its prototype alone. It can be pushed before that
        // prototype is written, because resolve needs just the slot number, and it comes before
        // the shapes that the builders push.
        ObjectShapeRecord root;
        root.prototype = creator.resolve(prototype);
        agent.heap.shapes.shape_push(root, 0, agent.heap.alloc_counter);
    }
    for (auto const& intrinsic : intrinsics) {
        creator.create(intrinsic);
    }
    // Runs after the last row, since a slot may be filled by an entry of any table.
    creator.check_every_slot_written();
}

// Takes the name from the running function's own record, so one behaviour serves all built-ins
// that lack an implementation.
JsResult<Value> builtin_not_built(Agent& agent, Value, ArgumentsList)
{
    std::string name = "anonymous";
    // Without an execution context, or when the running function is not a built-in or has no name,
    // the message says "anonymous".
    if (!agent.execution_context_stack.empty()) {
        Value function = agent.execution_context_stack.back().function;
        if (function.tag() == ValueTag::BuiltinFunction) {
            Value text = agent.heap.builtin_functions[BuiltinFunctionIndex::from_u32(function.index())].name;
            if (!text.is_empty()) {
                name = std::string(string_bytes(agent.heap, text));
            }
        }
    }
    return agent.throw_exception(ExceptionType::TypeError, base::fill_text(texts::builtin_not_built, name));
}

// Lists for each row its handle and its properties as text, in table order. It reads the tables
// and not the heap objects, so a test can compare what a realm contains with what was described.
std::vector<IntrinsicDescription> intrinsic_table_for_testing(Agent& agent, RealmIntrinsicBases const& bases)
{
    RootScope scope(agent.scoped_roots);
    // The creator needs a root to refer to, but resolving references never reads the realm, so a
    // default index is enough.
    Rooted<RealmIndex> no_realm(agent.scoped_roots, RealmIndex());
    Creator creator(agent, no_realm, bases);
    std::vector<IntrinsicDescription> table;
    for (auto const& intrinsic : intrinsics) {
        IntrinsicDescription row;
        row.object = std::string(intrinsic.description);
        switch (intrinsic.shape) {
        case Shape::GlobalFunction:
        case Shape::Function:
            row.value = creator.resolve(fn(intrinsic.slot));
            break;
        case Shape::Object:
            // Gives the value that script sees: the primitive or array record for the exotic
            // prototypes, and not their backing object.
            row.value = intrinsic.self.run == Run::None ? creator.resolve(obj(intrinsic.slot))
                                                        : creator.resolve(intrinsic.self);
            break;
        }
        // Exotic prototypes answer "length" from their records, before their stored keys.
        if (intrinsic.self.run == Run::Array) {
            // An array's length is writable but not configurable, while the String prototype's
            // length, added below, is neither.
            row.properties.push_back("length w--");
        }
        if (intrinsic.self.run == Run::Primitive && intrinsic.self.slot == 2) {
            row.properties.push_back("length ---");
        }
        // The function builder writes these two ahead of the table's entries, so they come first
        // here too. Global functions have no table and get no property lines.
        if (intrinsic.shape == Shape::Function) {
            row.properties.push_back("length --c");
            row.properties.push_back("name --c");
        }
        for (auto const& entry : intrinsic.entries) {
            std::string key
                = entry.symbol != 0 ? "@@" + std::string(symbol_names[entry.symbol]) : std::string(entry.name);
            // One line per entry, such as "@@iterator w-c" for a symbol method or "size g--c" for
            // a getter.
            row.properties.push_back(key + " " + expected_attributes(entry));
        }
        table.push_back(std::move(row));
    }
    return table;
}

}
