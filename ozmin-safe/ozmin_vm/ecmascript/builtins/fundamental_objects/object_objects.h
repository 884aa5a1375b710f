/*
 * Declares the native functions behind the Object constructor, Object.prototype and the static
 * functions of Object. They share one call shape: the agent, the this value and the argument list
 * go in, and a JsResult comes out that holds either a value or a thrown error for the caller to
 * pass on. The constructor alone takes a fourth parameter, new_target, so that a plain call can be
 * told from a construct call. The prototype functions work on this_value, while the static ones
 * are handed their subject as an argument.
 */
#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// ECMA-262 Object ( [ value ] ).
JsResult<Value> object_constructor(Agent& agent, Value this_value, ArgumentsList arguments, Value new_target);

// The properties of Object.prototype.
JsResult<Value> object_prototype_has_own_property(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> object_prototype_is_prototype_of(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> object_prototype_property_is_enumerable(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> object_prototype_to_locale_string(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> object_prototype_to_string(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> object_prototype_value_of(Agent& agent, Value this_value, ArgumentsList arguments);

// The static functions of Object.
JsResult<Value> object_assign(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> object_create(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> object_define_properties(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> object_define_property(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> object_entries(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> object_freeze(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> object_from_entries(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> object_get_own_property_descriptor(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> object_get_own_property_descriptors(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> object_get_own_property_names(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> object_get_own_property_symbols(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> object_get_prototype_of(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> object_group_by(Agent& agent, Value this_value, ArgumentsList arguments);
// Makes the same test as hasOwnProperty but takes the object as its first argument, so it also
// serves an object with no prototype, which can't inherit that method.
JsResult<Value> object_has_own(Agent& agent, Value this_value, ArgumentsList arguments);
// By the standard NaN is the same as NaN here and +0 differs from -0, the two cases where ===
// answers otherwise.
JsResult<Value> object_is(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> object_is_extensible(Agent& agent, Value this_value, ArgumentsList arguments);
// An empty object that is not extensible counts as both frozen and sealed, as there is no property
// that could fail the test.
JsResult<Value> object_is_frozen(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> object_is_sealed(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> object_keys(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> object_prevent_extensions(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> object_seal(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> object_set_prototype_of(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> object_values(Agent& agent, Value this_value, ArgumentsList arguments);

}
