#pragma once

#include <cstdint>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_prototypes.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"

namespace ozmin::vm {

class Agent;

// The slots of a realm's run of built-in function records: the constructors first, then the
// other functions that ECMA-262 names as intrinsics, in alphabetical order of their names.
// Realm creation fills them in this order; the numbers never change.
enum class IntrinsicFunction : uint32_t {
    Object = 0,
    Function,
    FunctionPrototype,
    Boolean,
    Symbol,
    Error,
    Number,
    BigInt,
    Date,
    String,
    RegExp,
    Array,
    TypedArray,
    Int8Array,
    Uint8Array,
    Uint8ClampedArray,
    Int16Array,
    Uint16Array,
    Int32Array,
    Uint32Array,
    BigInt64Array,
    BigUint64Array,
    Float32Array,
    Float64Array,
    Map,
    Set,
    WeakMap,
    WeakSet,
    ArrayBuffer,
    DataView,
    WeakRef,
    FinalizationRegistry,
    Iterator,
    Promise,
    GeneratorFunction,
    AsyncGeneratorFunction,
    AsyncFunction,
    Proxy,
    AggregateError,
    EvalError,
    RangeError,
    ReferenceError,
    SyntaxError,
    TypeError,
    URIError,
    ArrayIteratorPrototypeNext,
    ArrayPrototypeSort,
    ArrayPrototypeToString,
    ArrayPrototypeValues,
    DatePrototypeToUTCString,
    DecodeURI,
    DecodeURIComponent,
    EncodeURI,
    EncodeURIComponent,
    Escape,
    Eval,
    GeneratorPrototypeNext,
    IsFinite,
    IsNaN,
    MapPrototypeEntries,
    ObjectPrototypeToString,
    ParseFloat,
    ParseInt,
    RegExpPrototypeExec,
    SetPrototypeValues,
    StringPrototypeTrimEnd,
    StringPrototypeTrimStart,
    ThrowTypeError,
    TypedArrayPrototypeValues,
    Unescape,
    Count,
};
static_assert(uint32_t(IntrinsicFunction::Count) == 70);

// The named slots of a realm's run of ordinary-object records. Slots 53 to 97 are the backing
// objects of built-in function slots 0 to 44 (`intrinsic_function_backing_base` + k).
enum class IntrinsicObject : uint32_t {
    ObjectPrototype = 0,
    SymbolPrototype,
    ErrorPrototype,
    BigIntPrototype,
    Math,
    DatePrototype,
    RegExpPrototype,
    ArrayPrototypeBacking,
    TypedArrayPrototype,
    Int8ArrayPrototype,
    Uint8ArrayPrototype,
    Uint8ClampedArrayPrototype,
    Int16ArrayPrototype,
    Uint16ArrayPrototype,
    Int32ArrayPrototype,
    Uint32ArrayPrototype,
    BigInt64ArrayPrototype,
    BigUint64ArrayPrototype,
    Float32ArrayPrototype,
    Float64ArrayPrototype,
    MapPrototype,
    SetPrototype,
    WeakMapPrototype,
    WeakSetPrototype,
    ArrayBufferPrototype,
    DataViewPrototype,
    JSON,
    WeakRefPrototype,
    FinalizationRegistryPrototype,
    IteratorPrototype,
    ArrayIteratorPrototype,
    AsyncIteratorPrototype,
    MapIteratorPrototype,
    SetIteratorPrototype,
    PromisePrototype,
    StringIteratorPrototype,
    GeneratorFunctionPrototype,
    AsyncGeneratorFunctionPrototype,
    GeneratorPrototype,
    AsyncGeneratorPrototype,
    AsyncFunctionPrototype,
    Reflect,
    AggregateErrorPrototype,
    EvalErrorPrototype,
    RangeErrorPrototype,
    ReferenceErrorPrototype,
    SyntaxErrorPrototype,
    TypeErrorPrototype,
    URIErrorPrototype,
    RegExpStringIteratorPrototype,
    BooleanPrototypeBacking,
    NumberPrototypeBacking,
    StringPrototypeBacking,
    FirstFunctionBacking,
};
inline constexpr uint32_t intrinsic_function_backing_base = uint32_t(IntrinsicObject::FirstFunctionBacking);
static_assert(intrinsic_function_backing_base == 53);

// The handle of a built-in function intrinsic of the realm whose bases are `bases`. Realm
// creation reserved the whole run inside the 32-bit index range, so base + slot cannot wrap.
inline Value intrinsic_function(RealmIntrinsicBases const& bases, IntrinsicFunction slot)
{
    return Value::heap(ValueTag::BuiltinFunction, bases.builtin_functions + uint32_t(slot));
}

// The handle of a built-in function intrinsic of the running execution context's realm.
Value intrinsic_function(Agent& agent, IntrinsicFunction slot);

// The handle of an ordinary-object intrinsic of the realm whose bases are `bases`.
inline Value intrinsic_object(RealmIntrinsicBases const& bases, IntrinsicObject slot)
{
    return Value::heap(ValueTag::Object, bases.objects + uint32_t(slot));
}

}
