/*
 * Checks a freshly created realm through the calls a script's property reads would take: the
 * fixture creates an agent with one realm, and the cases walk from the global object by name or go
 * straight to an intrinsic's slot and compare the two. Attributes are compared as short strings,
 * functions by identity, and thrown errors by their message text. The later cases create a second
 * realm in the same agent; there the order of execution contexts matters, because the context on
 * top of the stack decides which realm new errors and arrays belong to.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_slots.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/intrinsics.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"

namespace ozmin::vm {

namespace {

// Indexed by the symbol value's own index, so the position is the meaning: 4 is iterator, 9 is
// species, 11 is toPrimitive. The numbers passed to read_symbol and PropertyKey::symbol below
// follow the same order. Index 0 is a filler, and a symbol past 13 would read beyond the array, so
// key_text is good for these well-known symbols alone.
constexpr std::string_view symbol_names[] = { "", "asyncIterator", "hasInstance", "isConcatSpreadable", "iterator",
    "match", "matchAll", "replace", "search", "species", "split", "toPrimitive", "toStringTag", "unscopables" };

// GoogleTest makes a new fixture object for each case, so the heap, the realm and the slot
// numbering start afresh and one case cannot disturb another by changing a built-in or pushing a
// context.
class Realm : public ::testing::Test {
protected:
    // The context that create_realm pushes is not popped here, so the first realm is the running
    // one when a case starts. A failed ASSERT leaves SetUp early and GoogleTest then skips the
    // case body, so realm and bases are not used unset.
    void SetUp() override
    {
        auto created = create_realm(agent);
        ASSERT_FALSE(created.bindings.is_error());
        realm = created.realm;
        bases = realm_intrinsic_bases(agent.heap, realm);
    }

    // The optional is dereferenced unchecked: the value must be an object. Passing undefined, for
    // instance from a misspelt name in a nested read, is a mistake in the case and not a reported
    // failure.
    Object object(Value value) { return *Object::try_from(value); }
    Value global() { return realm_global_object(agent.heap, realm); }
    // An ordinary [[Get]]: it follows the prototype chain and runs getters. An inherited property
    // is therefore found too; use own_properties or internal_get_own_property where ownership
    // matters.
    Value read(Value holder, std::string_view name)
    {
        // A throwing read is recorded as a failure but the case goes on with an empty Value, which
        // a nested read would then hand to object().
        auto value = get(agent, object(holder), property_key_from_str(agent.heap, name));
        EXPECT_FALSE(value.is_error());
        return value.is_error() ? Value() : *value;
    }
    // Takes the symbol's index as laid out in symbol_names. Unlike read, it has no fallback: the
    // result is dereferenced at once, so the lookup must not throw.
    Value read_symbol(Value holder, uint32_t symbol)
    {
        return *get(agent, object(holder), PropertyKey::symbol(symbol));
    }
    std::string key_text(PropertyKey key)
    {
        // Converting the key to a value first gives integer and string keys one path to text;
        // symbols branch off because they are printed by table position with the "@@" prefix that
        // the expected rows use.
        Value value = property_key_to_value(agent.heap, key);
        if (value.tag() == ValueTag::Symbol) {
            return "@@" + std::string(symbol_names[value.index()]);
        }
        return testing::text_of(agent.heap, value);
    }
    // Every own key of `value` with its attributes, as the intrinsic table writes them.
    std::vector<std::string> own_properties(Value value)
    {
        // One entry is the key, a space and the flags. A writable, configurable data property
        // "values" gives "values w-c"; an accessor with a getter but no setter has two leading
        // marks instead of one, as in "size g--c".
        std::vector<std::string> out;
        auto keys = *object(value).try_own_property_keys(agent);
        for (PropertyKey key : keys) {
            // The outer dereference takes the result, the inner one the descriptor. The inner one
            // relies on the key having just been listed by the same object, so it is present.
            auto descriptor = **object(value).internal_get_own_property(agent, key);
            std::string text = key_text(key) + " ";
            if (descriptor.is_accessor_descriptor()) {
                text += !descriptor.get.is_undefined() ? "g" : "-";
                text += !descriptor.set.is_undefined() ? "s" : "-";
            } else {
                // Compared with 1 and not tested for truth, so a field that holds some other value
                // than 1 prints as "-".
                text += descriptor.writable == 1 ? "w" : "-";
            }
            text += descriptor.enumerable == 1 ? "e" : "-";
            text += descriptor.configurable == 1 ? "c" : "-";
            out.push_back(text);
        }
        return out;
    }
    // Slots are offsets from the realm's first built-in function record, so no property lookup is
    // involved. Slot 2 is Function.prototype and slot 12 is %TypedArray%, the two blanks at those
    // positions in the globals list further down.
    Value function_slot(uint32_t slot)
    {
        return Value::heap(ValueTag::BuiltinFunction, bases.builtin_functions + slot);
    }
    // The message of what calling `function` throws.
    std::string call_error(Value function, Value this_value = Value::undefined())
    {
        // Calls with no arguments, so a built-in that checks its receiver or first argument fails
        // on that. The function must have the BuiltinFunction tag, since its index is used as a
        // built-in function index without a check.
        auto result = builtin_call(agent, BuiltinFunctionIndex::from_u32(function.index()), this_value, {});
        if (!result.is_error()) {
            return "(no throw)";
        }
        // Reads "message" as a property of the thrown value, which must therefore be an error
        // object and not a thrown primitive.
        return testing::text_of(agent.heap, read(result.error().value, "message"));
    }

    Agent agent;
    RealmIndex realm;
    // First indices of the realm's runs of intrinsic records. They are plain numbers taken once in
    // SetUp and belong to the first realm; a second realm has bases of its own.
    RealmIntrinsicBases bases;
};

TEST_F(Realm, every_intrinsic_has_its_own_keys_in_order_with_their_attributes)
{
    auto table = intrinsic_table_for_testing(agent, bases);
    // Guards the loop below: with an empty or truncated table it would pass without comparing much
    // of anything.
    ASSERT_GT(table.size(), 100u);
    for (auto const& row : table) {
        SCOPED_TRACE(row.object);
        if (row.properties.empty()) {
            // A global function: its record answers "length" and "name".
            EXPECT_EQ(own_properties(row.value), (std::vector<std::string> { "length --c", "name --c" }));
            continue;
        }
        // [[OwnPropertyKeys]] gives the string keys in installation order, then the symbols.
        std::vector<std::string> expected = row.properties;
        // Stable, so the order inside both groups survives: "a", "@@iterator", "b" becomes "a",
        // "b", "@@iterator". A plain partition could reorder the string keys and make the
        // comparison meaningless.
        std::stable_partition(
            expected.begin(), expected.end(), [](std::string const& key) { return !key.starts_with("@@"); });
        EXPECT_EQ(own_properties(row.value), expected);
    }
}

TEST_F(Realm, the_global_object_has_the_default_bindings_in_order)
{
    auto keys = own_properties(global());
    // Asserted and not merely expected, because the iterator arithmetic below needs at least five
    // entries at the front and three at the back. Adding or removing a global binding changes this
    // number.
    ASSERT_EQ(keys.size(), 58u);
    std::vector<std::string> first(keys.begin(), keys.begin() + 5);
    EXPECT_EQ(
        first, (std::vector<std::string> { "globalThis w-c", "Infinity ---", "NaN ---", "undefined ---", "eval w-c" }));
    std::vector<std::string> last(keys.end() - 3, keys.end());
    EXPECT_EQ(last, (std::vector<std::string> { "JSON w-c", "Math w-c", "Reflect w-c" }));
    EXPECT_EQ(read(global(), "globalThis"), global());
    // These globals are deliberately looked up through the prototype chain as well, so a name that
    // leaked onto Object.prototype would also be caught.
    for (std::string_view absent : { "Atomics", "SharedArrayBuffer", "Float16Array", "Intl" }) {
        SCOPED_TRACE(absent);
        EXPECT_TRUE(read(global(), absent).is_undefined());
    }
}

// Equality of two function values here means the same heap record, so these lines prove aliasing
// and not just equal behaviour. Symbol 4 is iterator.
TEST_F(Realm, names_for_one_slot_hold_one_function)
{
    Value array_prototype = read(read(global(), "Array"), "prototype");
    EXPECT_EQ(read(array_prototype, "values"), read_symbol(array_prototype, 4));
    Value set_prototype = read(read(global(), "Set"), "prototype");
    EXPECT_EQ(read(set_prototype, "keys"), read(set_prototype, "values"));
    EXPECT_EQ(read(set_prototype, "values"), read_symbol(set_prototype, 4));
    Value map_prototype = read(read(global(), "Map"), "prototype");
    EXPECT_EQ(read(map_prototype, "entries"), read_symbol(map_prototype, 4));
    Value number = read(global(), "Number");
    EXPECT_EQ(read(number, "parseFloat"), read(global(), "parseFloat"));
    EXPECT_EQ(read(number, "parseInt"), read(global(), "parseInt"));
    // The global isNaN converts its argument to a number first and Number.isNaN does not, so they
    // must be two functions, unlike parseFloat and parseInt above.
    EXPECT_NE(read(number, "isNaN"), read(global(), "isNaN"));
    Value symbol_prototype = read(read(global(), "Symbol"), "prototype");
    // Symbol 11 is toPrimitive. It must be a function apart from valueOf, as the two have
    // different names and attributes in the language.
    EXPECT_NE(read_symbol(symbol_prototype, 11), read(symbol_prototype, "valueOf"));
}

// The named slots hold what their names say: each object slot the intrinsic of that
// description, each function slot the constructor or method reached by its path.
TEST_F(Realm, named_slots_hold_the_intrinsics_they_name)
{
    auto table = intrinsic_table_for_testing(agent, bases);
    // A linear search that returns the first row with this description. A missing row is reported
    // and yields an empty Value, so the comparison that follows fails as well.
    auto described = [&](std::string_view description) {
        for (auto const& row : table) {
            if (row.object == description) {
                return row.value;
            }
        }
        ADD_FAILURE() << "no intrinsic " << description;
        return Value();
    };
    using O = IntrinsicObject;
    struct ObjectCase {
        IntrinsicObject slot;
        std::string_view description;
    };
    // clang-format off
    ObjectCase const objects[] = {
        { O::ObjectPrototype, "Object.prototype" }, { O::SymbolPrototype, "Symbol.prototype" },
        { O::ErrorPrototype, "Error.prototype" }, { O::BigIntPrototype, "BigInt.prototype" }, { O::Math, "Math" },
        { O::DatePrototype, "Date.prototype" }, { O::RegExpPrototype, "RegExp.prototype" },
        { O::TypedArrayPrototype, "%TypedArray%.prototype" }, { O::Int8ArrayPrototype, "Int8Array.prototype" },
        { O::Uint8ArrayPrototype, "Uint8Array.prototype" }, { O::Uint8ClampedArrayPrototype, "Uint8ClampedArray.prototype" },
        { O::Int16ArrayPrototype, "Int16Array.prototype" }, { O::Uint16ArrayPrototype, "Uint16Array.prototype" },
        { O::Int32ArrayPrototype, "Int32Array.prototype" }, { O::Uint32ArrayPrototype, "Uint32Array.prototype" },
        { O::BigInt64ArrayPrototype, "BigInt64Array.prototype" }, { O::BigUint64ArrayPrototype, "BigUint64Array.prototype" },
        { O::Float32ArrayPrototype, "Float32Array.prototype" }, { O::Float64ArrayPrototype, "Float64Array.prototype" },
        { O::MapPrototype, "Map.prototype" }, { O::SetPrototype, "Set.prototype" }, { O::WeakMapPrototype, "WeakMap.prototype" },
        { O::WeakSetPrototype, "WeakSet.prototype" }, { O::ArrayBufferPrototype, "ArrayBuffer.prototype" },
        { O::DataViewPrototype, "DataView.prototype" }, { O::JSON, "JSON" }, { O::WeakRefPrototype, "WeakRef.prototype" },
        { O::FinalizationRegistryPrototype, "FinalizationRegistry.prototype" }, { O::IteratorPrototype, "%IteratorPrototype%" },
        { O::ArrayIteratorPrototype, "%ArrayIteratorPrototype%" }, { O::AsyncIteratorPrototype, "%AsyncIteratorPrototype%" },
        { O::MapIteratorPrototype, "%MapIteratorPrototype%" }, { O::SetIteratorPrototype, "%SetIteratorPrototype%" },
        { O::PromisePrototype, "Promise.prototype" }, { O::StringIteratorPrototype, "%StringIteratorPrototype%" },
        { O::GeneratorFunctionPrototype, "%GeneratorFunction.prototype%" },
        { O::AsyncGeneratorFunctionPrototype, "%AsyncGeneratorFunction.prototype%" },
        { O::GeneratorPrototype, "%GeneratorPrototype%" }, { O::AsyncGeneratorPrototype, "%AsyncGeneratorPrototype%" },
        { O::AsyncFunctionPrototype, "%AsyncFunction.prototype%" }, { O::Reflect, "Reflect" },
        { O::AggregateErrorPrototype, "AggregateError.prototype" }, { O::EvalErrorPrototype, "EvalError.prototype" },
        { O::RangeErrorPrototype, "RangeError.prototype" }, { O::ReferenceErrorPrototype, "ReferenceError.prototype" },
        { O::SyntaxErrorPrototype, "SyntaxError.prototype" }, { O::TypeErrorPrototype, "TypeError.prototype" },
        { O::URIErrorPrototype, "URIError.prototype" }, { O::RegExpStringIteratorPrototype, "%RegExpStringIteratorPrototype%" },
    };
    // clang-format on
    for (auto const& c : objects) {
        SCOPED_TRACE(c.description);
        // The left side is computed from base and slot, the right side comes from the table's
        // description, so a slot enumerator that has moved relative to the builders shows up here.
        EXPECT_EQ(intrinsic_object(bases, c.slot), described(c.description));
    }
    // Every function slot: its holder's description ("" for the global object) and key.
    using F = IntrinsicFunction;
    struct FunctionCase {
        IntrinsicFunction slot;
        std::string_view holder;
        std::string_view key;
    };
    std::vector<FunctionCase> functions;
    // The position is the slot number, so entries must not be removed or sorted. A blank marks a
    // slot that is not reachable as a global constructor: 2, 12, 34, 35 and 36. Of the 45 entries
    // 40 become cases, for example "Array" at 11 and "Proxy" at 37.
    std::string_view const globals[] = { "Object", "Function", "", "Boolean", "Symbol", "Error", "Number", "BigInt",
        "Date", "String", "RegExp", "Array", "", "Int8Array", "Uint8Array", "Uint8ClampedArray", "Int16Array",
        "Uint16Array", "Int32Array", "Uint32Array", "BigInt64Array", "BigUint64Array", "Float32Array", "Float64Array",
        "Map", "Set", "WeakMap", "WeakSet", "ArrayBuffer", "DataView", "WeakRef", "FinalizationRegistry", "Iterator",
        "Promise", "", "", "", "Proxy", "AggregateError", "EvalError", "RangeError", "ReferenceError", "SyntaxError",
        "TypeError", "URIError" };
    for (uint32_t slot = 0; slot < std::size(globals); ++slot) {
        if (!globals[slot].empty()) {
            functions.push_back({ IntrinsicFunction(slot), "", globals[slot] });
        }
    }
    // clang-format off
    FunctionCase const others[] = {
        { F::FunctionPrototype, "Function", "prototype" }, { F::TypedArray, "%TypedArray%.prototype", "constructor" },
        { F::GeneratorFunction, "%GeneratorFunction.prototype%", "constructor" },
        { F::AsyncGeneratorFunction, "%AsyncGeneratorFunction.prototype%", "constructor" },
        { F::AsyncFunction, "%AsyncFunction.prototype%", "constructor" },
        { F::ArrayIteratorPrototypeNext, "%ArrayIteratorPrototype%", "next" }, { F::ArrayPrototypeSort, "Array.prototype", "sort" },
        { F::ArrayPrototypeToString, "Array.prototype", "toString" }, { F::ArrayPrototypeValues, "Array.prototype", "values" },
        { F::DatePrototypeToUTCString, "Date.prototype", "toUTCString" }, { F::DecodeURI, "", "decodeURI" },
        { F::DecodeURIComponent, "", "decodeURIComponent" }, { F::EncodeURI, "", "encodeURI" },
        { F::EncodeURIComponent, "", "encodeURIComponent" }, { F::Escape, "", "escape" }, { F::Eval, "", "eval" },
        { F::GeneratorPrototypeNext, "%GeneratorPrototype%", "next" }, { F::IsFinite, "", "isFinite" }, { F::IsNaN, "", "isNaN" },
        { F::MapPrototypeEntries, "Map.prototype", "entries" }, { F::ObjectPrototypeToString, "Object.prototype", "toString" },
        { F::ParseFloat, "", "parseFloat" }, { F::ParseInt, "", "parseInt" }, { F::RegExpPrototypeExec, "RegExp.prototype", "exec" },
        { F::SetPrototypeValues, "Set.prototype", "values" }, { F::StringPrototypeTrimEnd, "String.prototype", "trimEnd" },
        { F::StringPrototypeTrimStart, "String.prototype", "trimStart" },
        { F::TypedArrayPrototypeValues, "%TypedArray%.prototype", "values" }, { F::Unescape, "", "unescape" },
    };
    // clang-format on
    functions.insert(functions.end(), std::begin(others), std::end(others));
    // One mark per enumerator below Count. It makes the lists complete by force: a new function
    // slot without a case stays false and fails the count at the end.
    std::vector<bool> seen(static_cast<size_t>(F::Count));
    for (auto const& c : functions) {
        SCOPED_TRACE(std::string(c.holder) + " " + std::string(c.key));
        Value holder = c.holder.empty() ? global() : described(c.holder);
        // The slot is resolved by arithmetic and the path by a property read, so agreement shows
        // that the builder wrote the right function into the right record.
        EXPECT_EQ(intrinsic_function(bases, c.slot), read(holder, c.key));
        seen[uint32_t(c.slot)] = true;
    }
    // %ThrowTypeError% is the getter and the setter of Function.prototype's "caller".
    auto caller = **object(read(read(global(), "Function"), "prototype"))
                        .internal_get_own_property(agent, property_key_from_str(agent.heap, "caller"));
    EXPECT_EQ(intrinsic_function(bases, F::ThrowTypeError), caller.get);
    EXPECT_EQ(intrinsic_function(bases, F::ThrowTypeError), caller.set);
    seen[uint32_t(F::ThrowTypeError)] = true;
    // The 40 global constructors, the 29 entries of others and %ThrowTypeError% mark 70 slots, the
    // same number by which the function bases of two realms are at least apart in the case on two
    // realms.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0);
}

TEST_F(Realm, constructors_have_their_prototypes_lengths_and_names)
{
    // Goes through the object's own prototype operation and not through "__proto__", which
    // Object.prototype does not provide here, as the end of this case checks.
    auto prototype_of = [&](Value value) { return *object(value).try_get_prototype_of(agent); };
    Value error = read(global(), "Error");
    EXPECT_EQ(prototype_of(read(global(), "TypeError")), error);
    EXPECT_EQ(prototype_of(read(global(), "AggregateError")), error);
    // The concrete typed array constructors inherit from %TypedArray% at slot 12, while an
    // ordinary constructor such as Object inherits from Function.prototype at slot 2.
    EXPECT_EQ(prototype_of(read(global(), "Int16Array")), function_slot(12));
    EXPECT_EQ(prototype_of(read(global(), "Object")), function_slot(2));
    EXPECT_EQ(prototype_of(read(read(global(), "TypeError"), "prototype")), read(error, "prototype"));
    struct Case {
        std::string_view name;
        int64_t length;
    };
    Case const cases[] = { { "AggregateError", 2 }, { "Iterator", 0 }, { "Date", 7 }, { "Proxy", 2 }, { "Map", 0 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Value constructor = read(global(), c.name);
        EXPECT_EQ(read(constructor, "length").inline_integer(), c.length);
        EXPECT_EQ(testing::text_of(agent.heap, read(constructor, "name")), c.name);
    }
    // A proxy takes its prototype from its target, so the Proxy constructor has no "prototype"
    // property. An inherited one would be found by this read too.
    EXPECT_TRUE(read(read(global(), "Proxy"), "prototype").is_undefined());
    EXPECT_EQ(read(read(global(), "Int16Array"), "BYTES_PER_ELEMENT").inline_integer(), 2);
    Value object_prototype = read(read(global(), "Object"), "prototype");
    EXPECT_EQ(own_properties(object_prototype).size(), 7u);
    EXPECT_TRUE(read(object_prototype, "__proto__").is_undefined());
}

// No built-in method, getter or setter of any intrinsic still answers the not-built TypeError:
// every table, String.prototype's and %TypedArray%.prototype's included, is whole.
TEST_F(Realm, every_built_in_has_its_behaviour)
{
    // Anything but a built-in function answers false, so the loop can pass undefined descriptor
    // fields and plain objects without sorting them first. Constructors are ruled out before the
    // behaviour is compared.
    auto not_built = [&](Value function) {
        if (function.tag() != ValueTag::BuiltinFunction) {
            return false;
        }
        auto const& record = agent.heap.builtin_functions[BuiltinFunctionIndex::from_u32(function.index())];
        return !record.is_constructor() && record.behaviour == builtin_not_built;
    };
    std::vector<std::string> missing;
    for (auto const& row : intrinsic_table_for_testing(agent, bases)) {
        if (not_built(row.value)) {
            missing.push_back(row.object);
        }
        auto keys = *object(row.value).try_own_property_keys(agent);
        for (PropertyKey key : keys) {
            auto descriptor = **object(row.value).internal_get_own_property(agent, key);
            // A data property fills value and an accessor fills get and set; trying all three
            // covers both kinds without asking which one it is.
            for (Value function : { descriptor.value, descriptor.get, descriptor.set }) {
                if (not_built(function)) {
                    missing.push_back(row.object + " " + key_text(key));
                }
            }
        }
    }
    // Comparing with an empty list and not checking a size makes a failure print the names of the
    // built-ins concerned.
    EXPECT_EQ(missing, (std::vector<std::string> {}));
}

TEST_F(Realm, built_ins_without_behaviour_throw_a_type_error_naming_themselves)
{
    // Made by hand, because the intrinsics have none left. The name goes into the fixed text
    // "{name} is not built yet", so "frob" gives the message expected below.
    Value unbuilt = create_builtin_function(agent, builtin_not_built, agent.heap.string_from_str("frob"), 0, realm);
    EXPECT_EQ(call_error(unbuilt), "frob is not built yet");
    // Proxy.revocable is a listed departure with a text of its own.
    EXPECT_EQ(call_error(read(read(global(), "Proxy"), "revocable")), "Proxy.revocable not implemented");
    // A built one gives its own error.
    Value weak_ref_prototype = read(read(global(), "WeakRef"), "prototype");
    // Called with undefined as receiver, so it stops at its receiver check; the message shows that
    // real behaviour is installed.
    EXPECT_EQ(call_error(read(weak_ref_prototype, "deref")), "Receiver of WeakRef.deref call is not a WeakRef");
    // Function.prototype answers undefined; %ThrowTypeError% guards "caller" and "arguments".
    EXPECT_EQ(call_error(function_slot(2)), "(no throw)");
    auto caller
        = **object(function_slot(2)).internal_get_own_property(agent, property_key_from_str(agent.heap, "caller"));
    auto arguments
        = **object(function_slot(2)).internal_get_own_property(agent, property_key_from_str(agent.heap, "arguments"));
    // One shared function serves as getter and setter of "caller" and as getter of "arguments", so
    // identity is compared before the message is checked once.
    EXPECT_EQ(caller.get, caller.set);
    EXPECT_EQ(caller.get, arguments.get);
    EXPECT_EQ(call_error(caller.get),
        "'caller', 'callee', and 'arguments' properties may not be accessed on strict mode functions or the arguments "
        "objects for calls to them");
    EXPECT_FALSE(*object(caller.get).is_extensible(agent));
    // It is frozen: its "length" and "name" cannot be redefined either.
    for (char const* own : { "length", "name" }) {
        auto descriptor = **object(caller.get).internal_get_own_property(agent, property_key_from_str(agent.heap, own));
        EXPECT_EQ(descriptor.configurable, 0) << own;
        EXPECT_EQ(descriptor.writable, 0) << own;
    }
    // A [Symbol.species] getter answers its receiver.
    Value species = (**object(read(global(), "Array")).internal_get_own_property(agent, PropertyKey::symbol(9))).get;
    EXPECT_EQ(testing::text_of(agent.heap, read(species, "name")), "get [Symbol.species]");
    // An integer receiver is used because it cannot be confused with the constructor: a getter
    // that returned Array regardless of its receiver would fail here.
    auto answer = builtin_call(agent, BuiltinFunctionIndex::from_u32(species.index()), Value::integer(3), {});
    EXPECT_EQ(*answer, Value::integer(3));
}

TEST_F(Realm, directly_called_built_ins_carry_their_fast_ids_and_constructors_construct)
{
    // Reads the id straight from the function's heap record; a function that is not directly
    // called holds no_fast_id there.
    auto fast_id = [&](Value function) {
        return agent.heap.builtin_functions[BuiltinFunctionIndex::from_u32(function.index())].fast_id;
    };
    Value number = read(global(), "Number");
    Value map_prototype = read(read(global(), "Map"), "prototype");
    // Its reads find the methods every typed array shares on its [[Prototype]].
    Value typed_array_prototype = read(read(global(), "Int8Array"), "prototype");
    int const none = BuiltinFunctionHeapData::no_fast_id;
    struct Case {
        char const* label;
        Value function;
        int id;
    };
    // The Math and String methods come with their families; these are the ones made today.
    Case const cases[] = {
        { "Date.now", read(read(global(), "Date"), "now"), 13 },
        { "isNaN", read(global(), "isNaN"), 14 },
        { "isFinite", read(global(), "isFinite"), 15 },
        { "Number.isSafeInteger", read(number, "isSafeInteger"), 19 },
        { "Function.prototype.call", read(function_slot(2), "call"), 20 },
        { "Object.prototype.hasOwnProperty", read(read(read(global(), "Object"), "prototype"), "hasOwnProperty"), 21 },
        { "String", read(global(), "String"), 22 },
        { "Number", number, 23 },
        { "Number.prototype.toFixed", read(read(number, "prototype"), "toFixed"), 24 },
        { "Array.isArray", read(read(global(), "Array"), "isArray"), 38 },
        { "Map.prototype.set", read(map_prototype, "set"), 41 },
        { "Set.prototype.add", read(read(read(global(), "Set"), "prototype"), "add"), 43 },
        { "DataView.prototype.getInt8", read(read(read(global(), "DataView"), "prototype"), "getInt8"), 44 },
        { "DataView.prototype.setBigUint64", read(read(read(global(), "DataView"), "prototype"), "setBigUint64"), 63 },
        { "%TypedArray%.prototype.fill", read(typed_array_prototype, "fill"), 64 },
        { "%TypedArray%.prototype.set", read(typed_array_prototype, "set"), 65 },
        { "%TypedArray%.prototype.copyWithin", read(typed_array_prototype, "copyWithin"), 66 },
        { "%TypedArray%.prototype.slice", read(typed_array_prototype, "slice"), 67 },
        { "%TypedArray%.prototype.subarray", read(typed_array_prototype, "subarray"), none },
        { "Map.prototype.delete", read(map_prototype, "delete"), none },
        { "Number.isNaN", read(number, "isNaN"), 18 },
        { "parseFloat", read(number, "parseFloat"), none },
        { "Object", read(global(), "Object"), none },
    };
    // The ids are fixed numbers, so renumbering them needs this table changed too. The DataView
    // entries pin both ends of their run, 44 for getInt8 and 63 for setBigUint64, which leaves
    // room for the ten getters and ten setters.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(fast_id(c.function), c.id);
    }
    // Constructors are constructors; methods and Function.prototype are not.
    EXPECT_TRUE(is_constructor(agent, read(global(), "Object")));
    EXPECT_TRUE(is_constructor(agent, read(global(), "Int8Array")));
    EXPECT_FALSE(is_constructor(agent, read(number, "isNaN")));
    EXPECT_FALSE(is_constructor(agent, function_slot(2)));
    auto constructed = construct(agent, read(global(), "Map"), {});
    ASSERT_TRUE(constructed.has_value());
    EXPECT_EQ(constructed->tag(), ValueTag::Map);
    // The Proxy constructor works with new and refuses a call.
    Value proxy_arguments[2] = { read(global(), "Object"), read(global(), "Math") };
    auto proxy = construct(agent, read(global(), "Proxy"), ArgumentsList(proxy_arguments, 2));
    ASSERT_TRUE(proxy.has_value());
    EXPECT_EQ(proxy->tag(), ValueTag::Proxy);
    EXPECT_TRUE(is_constructor(agent, *proxy));
    EXPECT_EQ(call_error(read(global(), "Proxy")), "calling a builtin Proxy constructor without new is forbidden");
}

TEST_F(Realm, two_realms_share_no_intrinsic)
{
    auto second = create_realm(agent);
    ASSERT_FALSE(second.bindings.is_error());
    auto other = realm_intrinsic_bases(agent.heap, second.realm);
    // The indices of the second realm must start behind the whole run of the first: if the first
    // run began at 10, the second could not begin before 108. Overlapping runs would let one realm
    // overwrite the other's intrinsics.
    EXPECT_GE(other.objects, bases.objects + 98);
    EXPECT_GE(other.builtin_functions, bases.builtin_functions + 70);
    EXPECT_NE(realm_global_object(agent.heap, second.realm), global());
}

}

// An error takes its prototype from the realm that made it, also when another realm asks for
// it later: engine-thrown errors, and errors of a built-in called from another realm.
TEST_F(Realm, errors_keep_the_prototype_of_the_realm_that_made_them)
{
    // From here the second realm's context is on top of the stack, so the second realm is the
    // running one until it is popped.
    auto second = create_realm(agent);
    ASSERT_FALSE(second.bindings.is_error());
    EXPECT_EQ(agent.realm_count_state, 2);
    Value second_global = realm_global_object(agent.heap, second.realm);
    // Made while the second realm runs.
    Value in_second = agent.throw_exception_with_message(ExceptionType::TypeError, "made in the second").value;
    agent.execution_context_stack.pop_back(); // The first realm runs again.
    Value in_first = agent.throw_exception_with_message(ExceptionType::RangeError, "made in the first").value;
    // The function comes from the second realm although the first is running, which is what
    // separates the two candidates for the error's prototype.
    Value define_property = read(read(second_global, "Object"), "defineProperty");
    // With no arguments the target is undefined and defineProperty throws a TypeError. It must
    // come from the realm of the called function and not from that of the caller.
    auto called = builtin_call(agent, BuiltinFunctionIndex::from_u32(define_property.index()), Value(), {});
    ASSERT_TRUE(called.is_error());
    struct Case {
        char const* what;
        Value error;
        Value realm_global;
        char const* constructor;
    };
    Case const cases[] = {
        { "engine error of the second realm", in_second, second_global, "TypeError" },
        { "engine error of the first realm", in_first, global(), "RangeError" },
        { "built-in of the second realm called from the first", called.error().value, second_global, "TypeError" },
    };
    for (auto const& c : cases) {
        // Looked up by name in the global object of the expected realm. As the realms share no
        // intrinsic, a match with the wrong realm's prototype is impossible.
        Value expected = read(read(c.realm_global, c.constructor), "prototype");
        auto prototype = object(c.error).try_get_prototype_of(agent);
        ASSERT_TRUE(prototype.has_value()) << c.what;
        EXPECT_EQ(*prototype, expected) << c.what;
    }
    EXPECT_EQ(testing::text_of(agent.heap, read(in_second, "message")), "made in the second");
}

// An array, too, keeps the Array.prototype of the realm that made it once a second realm
// exists; with one realm an array needs no backing object for it.
TEST_F(Realm, arrays_keep_the_prototype_of_the_realm_that_made_them)
{
    // Must be created before the second realm: it is the array whose prototype was left implicit
    // and has to stay right once there are two candidates.
    Value alone = array_create_or_oom(agent, std::vector<Value> { Value::integer(1) });
    EXPECT_TRUE(agent.heap.arrays.backing_object(ArrayIndex::from_u32(alone.index())).is_none());
    auto second = create_realm(agent);
    ASSERT_FALSE(second.bindings.is_error());
    Value second_global = realm_global_object(agent.heap, second.realm);
    // Made while the second realm's context is on top, so it belongs to that realm; popping the
    // context first would turn it into another array of the first.
    Value in_second = array_create_or_oom(agent, std::vector<Value> { Value::integer(2) });
    agent.execution_context_stack.pop_back(); // The first realm runs again.
    Value in_first = array_create_or_oom(agent, std::vector<Value> { Value::integer(3) });
    struct Case {
        char const* what;
        Value array;
        Value realm_global;
    };
    // The three rows cover an array made before the second realm existed, one made inside it, and
    // one made in the first realm afterwards. They are inspected with the first realm running, so
    // the second row fails if the prototype is taken from the running realm.
    Case const cases[] = {
        { "made while the first realm was alone", alone, global() },
        { "made in the second realm", in_second, second_global },
        { "made in the first realm beside the second", in_first, global() },
    };
    for (auto const& c : cases) {
        Value expected = read(read(c.realm_global, "Array"), "prototype");
        auto prototype = object(c.array).try_get_prototype_of(agent);
        ASSERT_TRUE(prototype.has_value()) << c.what;
        EXPECT_EQ(*prototype, expected) << c.what;
    }
}

}
