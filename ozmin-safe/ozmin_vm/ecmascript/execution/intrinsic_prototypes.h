#pragma once

#include <cstdint>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"

namespace ozmin::vm {

// The prototype kinds whose default prototype is an intrinsic of the realm.
enum class ProtoIntrinsics : uint8_t {
    AggregateError = 0,
    Array,
    ArrayBuffer,
    ArrayIterator,
    AsyncFunction,
    AsyncGenerator,
    AsyncGeneratorFunction,
    BigInt,
    BigInt64Array,
    BigUint64Array,
    Boolean,
    DataView,
    Date,
    Error,
    EvalError,
    FinalizationRegistry,
    Float32Array,
    Float64Array,
    Function,
    Generator,
    GeneratorFunction,
    Int16Array,
    Int32Array,
    Int8Array,
    Iterator,
    Map,
    MapIterator,
    Number,
    Object,
    Promise,
    RangeError,
    ReferenceError,
    RegExp,
    Set,
    SetIterator,
    String,
    StringIterator,
    RegExpStringIterator,
    Symbol,
    SyntaxError,
    TypeError,
    Uint16Array,
    Uint32Array,
    Uint8Array,
    Uint8ClampedArray,
    URIError,
    WeakMap,
    WeakRef,
    WeakSet,
};

// The first handles of a realm's reserved runs of intrinsic records (the realm record's
// base fields): ordinary objects, primitive objects, the array and built-in functions.
struct RealmIntrinsicBases {
    uint32_t objects { 0 };
    uint32_t primitive_objects { 0 };
    uint32_t array { 0 };
    uint32_t builtin_functions { 0 };
};

// Realm::intrinsic_prototype_for: the object value of a kind's default prototype.
Value intrinsic_prototype_for(RealmIntrinsicBases const& realm, ProtoIntrinsics kind);

}
