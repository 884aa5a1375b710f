/*
 * Finds the default prototype of a kind from four base handles per realm instead of one stored
 * handle per kind. The kind indexes a constant table whose row names a run of records and an
 * offset, and the realm's base for that run plus the offset is the prototype's handle. A second
 * lookup leads from a heap tag to a kind, so a tagged object can reach its prototype in two steps.
 * Row n of the table belongs to the enumerator with value n, so the two orders must change
 * together.
 */
#pragma once

#include <cstdint>
#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"

namespace ozmin::vm {

// The prototype kinds whose default prototype is an intrinsic of the realm.
enum class ProtoIntrinsics : uint8_t {
    // The values are table indexes, so a new kind needs a row at the same position and a higher
    // count in the static_assert. That assertion sees only the number of rows: two swapped rows
    // still compile and give the wrong prototypes.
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
    // Stands outside the mostly alphabetical order, at value 37; its row { Object, 49 } stands at
    // the same place in the table.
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
    // Value 48, the last one, which is why the table has 49 rows.
    WeakSet,
};

// The first handles of a realm's reserved runs of intrinsic records (the realm record's
// base fields): ordinary objects, primitive objects, the array and built-in functions.
struct RealmIntrinsicBases {
    // Offsets up to 49 are added to this base, so the run has to span at least 50 consecutive
    // records.
    uint32_t objects { 0 };
    // Boolean, Number and String sit at offsets 0, 1 and 2 of this run, because their prototypes
    // are themselves wrapper objects.
    uint32_t primitive_objects { 0 };
    uint32_t array { 0 };
    // Of the prototypes, only Function's is in this run, at offset 2: in ECMAScript it is itself a
    // built-in function.
    uint32_t builtin_functions { 0 };
};

// Where a kind's default prototype sits among the realm's intrinsics: the run of records
// (the realm record's base fields) and its offset in that run.
struct IntrinsicPrototypeSlot {
    // The run settles the value's tag as well as its base, so a prototype filed under the wrong
    // run would get a handle of the wrong type.
    enum class Run : uint8_t { Object, Primitive, Array, Function };
    Run run;
    // Counted in records from the run's base, not in bytes.
    uint32_t offset;
};

// clang-format off
inline constexpr IntrinsicPrototypeSlot intrinsic_prototype_slots[] = {
    { IntrinsicPrototypeSlot::Run::Object, 42 }, { IntrinsicPrototypeSlot::Run::Array, 0 }, { IntrinsicPrototypeSlot::Run::Object, 24 }, { IntrinsicPrototypeSlot::Run::Object, 30 }, { IntrinsicPrototypeSlot::Run::Object, 40 },
    { IntrinsicPrototypeSlot::Run::Object, 39 }, { IntrinsicPrototypeSlot::Run::Object, 37 }, { IntrinsicPrototypeSlot::Run::Object, 3 }, { IntrinsicPrototypeSlot::Run::Object, 16 }, { IntrinsicPrototypeSlot::Run::Object, 17 },
    { IntrinsicPrototypeSlot::Run::Primitive, 0 }, { IntrinsicPrototypeSlot::Run::Object, 25 }, { IntrinsicPrototypeSlot::Run::Object, 5 }, { IntrinsicPrototypeSlot::Run::Object, 2 }, { IntrinsicPrototypeSlot::Run::Object, 43 },
    { IntrinsicPrototypeSlot::Run::Object, 28 }, { IntrinsicPrototypeSlot::Run::Object, 18 }, { IntrinsicPrototypeSlot::Run::Object, 19 }, { IntrinsicPrototypeSlot::Run::Function, 2 }, { IntrinsicPrototypeSlot::Run::Object, 38 },
    { IntrinsicPrototypeSlot::Run::Object, 36 }, { IntrinsicPrototypeSlot::Run::Object, 12 }, { IntrinsicPrototypeSlot::Run::Object, 14 }, { IntrinsicPrototypeSlot::Run::Object, 9 }, { IntrinsicPrototypeSlot::Run::Object, 29 },
    { IntrinsicPrototypeSlot::Run::Object, 20 }, { IntrinsicPrototypeSlot::Run::Object, 32 }, { IntrinsicPrototypeSlot::Run::Primitive, 1 }, { IntrinsicPrototypeSlot::Run::Object, 0 }, { IntrinsicPrototypeSlot::Run::Object, 34 },
    { IntrinsicPrototypeSlot::Run::Object, 44 }, { IntrinsicPrototypeSlot::Run::Object, 45 }, { IntrinsicPrototypeSlot::Run::Object, 6 }, { IntrinsicPrototypeSlot::Run::Object, 21 }, { IntrinsicPrototypeSlot::Run::Object, 33 },
    { IntrinsicPrototypeSlot::Run::Primitive, 2 }, { IntrinsicPrototypeSlot::Run::Object, 35 }, { IntrinsicPrototypeSlot::Run::Object, 49 }, { IntrinsicPrototypeSlot::Run::Object, 1 }, { IntrinsicPrototypeSlot::Run::Object, 46 },
    { IntrinsicPrototypeSlot::Run::Object, 47 }, { IntrinsicPrototypeSlot::Run::Object, 13 }, { IntrinsicPrototypeSlot::Run::Object, 15 }, { IntrinsicPrototypeSlot::Run::Object, 10 }, { IntrinsicPrototypeSlot::Run::Object, 11 },
    { IntrinsicPrototypeSlot::Run::Object, 48 }, { IntrinsicPrototypeSlot::Run::Object, 22 }, { IntrinsicPrototypeSlot::Run::Object, 27 }, { IntrinsicPrototypeSlot::Run::Object, 23 },
};
// clang-format on
static_assert(sizeof(intrinsic_prototype_slots) / sizeof(intrinsic_prototype_slots[0]) == 49);

constexpr IntrinsicPrototypeSlot intrinsic_prototype_slot(ProtoIntrinsics kind)
{
    // There is no range check, so `kind` must be one of the enumerators. Date, for example, has
    // value 12, and row 12 is { Object, 5 }: the sixth record of the realm's object run.
    return intrinsic_prototype_slots[uint8_t(kind)];
}

// The default prototype of the exotic kinds that take theirs from the running realm by tag.
constexpr std::optional<ProtoIntrinsics> default_prototype_kind(ValueTag tag)
{
    // Tags and kinds are separate enums, so each pair is spelled out. Object, Array,
    // PrimitiveObject and BuiltinFunction have no case here and give none, although prototypes
    // themselves carry those tags.
    switch (tag) {
    case ValueTag::ArrayBuffer:
        return ProtoIntrinsics::ArrayBuffer;
    case ValueTag::Date:
        return ProtoIntrinsics::Date;
    case ValueTag::Map:
        return ProtoIntrinsics::Map;
    case ValueTag::Promise:
        return ProtoIntrinsics::Promise;
    case ValueTag::RegExp:
        return ProtoIntrinsics::RegExp;
    case ValueTag::Generator:
        return ProtoIntrinsics::Generator;
    case ValueTag::FinalizationRegistry:
        return ProtoIntrinsics::FinalizationRegistry;
    case ValueTag::Set:
        return ProtoIntrinsics::Set;
    case ValueTag::WeakMap:
        return ProtoIntrinsics::WeakMap;
    case ValueTag::WeakRef:
        return ProtoIntrinsics::WeakRef;
    case ValueTag::WeakSet:
        return ProtoIntrinsics::WeakSet;
    case ValueTag::DataView:
        return ProtoIntrinsics::DataView;
    case ValueTag::AsyncGenerator:
        return ProtoIntrinsics::AsyncGenerator;
    case ValueTag::ArrayIterator:
        return ProtoIntrinsics::ArrayIterator;
    case ValueTag::SetIterator:
        return ProtoIntrinsics::SetIterator;
    case ValueTag::MapIterator:
        return ProtoIntrinsics::MapIterator;
    case ValueTag::StringIterator:
        return ProtoIntrinsics::StringIterator;
    case ValueTag::RegExpStringIterator:
        return ProtoIntrinsics::RegExpStringIterator;
    // The typed arrays from here on follow the order of their records, offsets 9 to 19 in the
    // object run, and not the order of the enum.
    case ValueTag::Int8Array:
        return ProtoIntrinsics::Int8Array;
    case ValueTag::Uint8Array:
        return ProtoIntrinsics::Uint8Array;
    case ValueTag::Uint8ClampedArray:
        return ProtoIntrinsics::Uint8ClampedArray;
    case ValueTag::Int16Array:
        return ProtoIntrinsics::Int16Array;
    case ValueTag::Uint16Array:
        return ProtoIntrinsics::Uint16Array;
    case ValueTag::Int32Array:
        return ProtoIntrinsics::Int32Array;
    case ValueTag::Uint32Array:
        return ProtoIntrinsics::Uint32Array;
    case ValueTag::BigInt64Array:
        return ProtoIntrinsics::BigInt64Array;
    case ValueTag::BigUint64Array:
        return ProtoIntrinsics::BigUint64Array;
    case ValueTag::Float32Array:
        return ProtoIntrinsics::Float32Array;
    case ValueTag::Float64Array:
        return ProtoIntrinsics::Float64Array;
    // None is an ordinary answer, so a caller must test for it before asking for a slot. A newly
    // added tag also lands here until it gets a case.
    default:
        return std::nullopt;
    }
}

// Realm::intrinsic_prototype_for: the object value of a kind's default prototype.
Value intrinsic_prototype_for(RealmIntrinsicBases const& realm, ProtoIntrinsics kind);

}
