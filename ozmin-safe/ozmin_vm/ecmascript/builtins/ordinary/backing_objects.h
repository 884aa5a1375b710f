#pragma once

#include <cstdint>
#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// The backing object of an exotic object's record (none yet: the none handle). Ordinary objects
// hold their properties themselves and proxies never have one: both stop the engine, as do
// kinds whose records do not exist yet.
OrdinaryObjectIndex backing_object_of(Heap& heap, Object object);

// Object::backing_object_or_none: the ordinary record that holds `object`'s own properties
// without making one: the object itself for ordinary and arguments objects, else its
// record's backing object; none while it has none, and always for a module namespace. A
// proxy stops the engine (its properties are its handler's).
std::optional<OrdinaryObjectIndex> backing_object_or_none(Heap& heap, Object object);

// The "length" that a bound or script function (its length byte), a promise resolving
// function (1) or a promise finally function (1 for the then-finally and catch-finally kinds,
// else 0) answers from its record. A default constructor is never asked: it always has its
// backing object.
uint8_t fixed_function_length(Heap& heap, Object function);
// The "name" those function kinds answer from their record: a bound or script function's
// name, a default constructor's class name, else the empty string.
Value fixed_function_name(Heap& heap, Object function);

// <Kind>::create_backing_object: a new ordinary object with the kind's current prototype
// and the properties its record answered itself ("length" and "name" of functions,
// "message" and "cause" of errors), stored in the record. Never runs script; the record
// must not have one yet.
OrdinaryObjectIndex create_backing_object(Agent& agent, Object object);

// The error-realm fix of realm creation: a new error without a backing object gets one whose prototype is
// the running realm's prototype of its kind.
void fix_error_realm(Agent& agent, Value error);

// The ordinary record that holds `object`'s properties: the object itself for ordinary
// objects, else its backing object, created first when it has none.
OrdinaryObjectIndex get_or_create_backing_object(Agent& agent, Object object);

// Whether more than one realm exists while one runs: then an exotic object without backing
// object would answer the default prototype of whichever realm asks, not of its own.
bool several_realms_exist(Agent const& agent);
// An exotic object made while several realms exist gets its backing object at once, holding
// the default prototype of the realm that runs now (ECMA-262 fixes [[Prototype]] at creation).
// Gives the object's value, current after the allocation.
Value keep_creating_realm_prototype(Agent& agent, Value object);

}
