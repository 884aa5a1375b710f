#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"

namespace ozmin::vm {

// The preferred type of ToPrimitive.
enum class PreferredType : uint8_t {
    None = 0,
    String = 1,
    Number = 2,
};

// The primitive-only forms of the ECMA-262 conversions: they never run script code.
JsResult<Value> to_number_primitive(Agent& agent, Value primitive);

// ECMA-262 ToBigInt ( argument ), and its steps after ToPrimitive for a value that is one.
JsResult<Value> to_bigint(Agent& agent, Value value);
JsResult<Value> to_bigint_primitive(Agent& agent, Value primitive);
JsResult<Value> to_string_primitive(Agent& agent, Value primitive);
bool to_boolean(Agent& agent, Value value);
// ToObject: objects pass; undefined and null throw; other primitives get a new wrapper.
JsResult<Value> to_object(Agent& agent, Value value);
// Proxy::is_callable: whether the innermost target of a proxy chain is a function object,
// or the revoked marker of a callable proxy.
bool proxy_is_callable(Heap& heap, ProxyIndex proxy);
// IsCallable: a function object, or a proxy whose target is callable.
bool is_callable(Heap& heap, Value value);
// The typeof text as a String value ("undefined", "object", "boolean", "string", "symbol",
// "number", "bigint", "function").
Value type_of(Agent& agent, Value value);
// ToIntegerOrInfinity without collection in 64 bits (+Infinity as 2^63 - 1, -Infinity as
// -2^63); none for objects (the caller converts them first).
JsResult<std::optional<int64_t>> try_to_integer_or_infinity(Agent& agent, Value value);

// ECMA-262 ToPrimitive: primitives pass; objects go through `to_primitive_object`. May run
// script (Symbol.toPrimitive, toString, valueOf, getters).
JsResult<Value> to_primitive(Agent& agent, Value value, PreferredType hint);
// ToPrimitive of an object: its Symbol.toPrimitive method, else OrdinaryToPrimitive.
JsResult<Value> to_primitive_object(Agent& agent, Value object, PreferredType hint);
// ECMA-262 OrdinaryToPrimitive (hint None reads as Number).
JsResult<Value> ordinary_to_primitive(Agent& agent, Value object, PreferredType hint);
// ECMA-262 ToNumber and ToString, collection-capable.
JsResult<Value> to_number(Agent& agent, Value value);
JsResult<Value> to_string(Agent& agent, Value value);
// ECMA-262 ToNumeric: BigInts pass; everything else becomes a Number.
JsResult<Value> to_numeric(Agent& agent, Value value);
// ECMA-262 ToIntegerOrInfinity in 64 bits, collection-capable (objects convert first).
JsResult<int64_t> to_integer_or_infinity(Agent& agent, Value value);

// The DataView and the index of `data_view_to_index`.
struct DataViewAndIndex {
    Value data_view;
    uint64_t index;
};
// ToIndex of the DataView get and set methods: the view stays rooted while `value`
// converts; an index below 0 or above 2^53 - 1 is a RangeError.
JsResult<DataViewAndIndex> data_view_to_index(Agent& agent, Value data_view, Value value);

// The key and the carried value of `to_property_key`.
struct KeyAndCarried {
    PropertyKey key;
    Value carried;
};
// ECMA-262 ToPropertyKey. `carried` is a value the caller needs afterwards (typically the
// object being accessed); it is kept rooted while script may run and given back.
JsResult<KeyAndCarried> to_property_key(Agent& agent, Value value, Value carried);

// SymbolDescriptiveString: "Symbol(" + description + ")".
Value symbol_descriptive_string(Agent& agent, Value symbol);
// The fixed display text of an object or a big integer ("[object Array]", "BigInt" ...).
Value object_kind_tag_string(Agent& agent, Value value);

}
