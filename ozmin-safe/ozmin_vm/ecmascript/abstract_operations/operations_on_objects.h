#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"

namespace ozmin::vm {

// ECMA-262 Call ( F, V, argumentsList ): takes one step of the budget, calls the function
// value `function` (the caller has checked that it is callable: a function kind or a
// callable proxy) and cuts the scoped-root stack back to its length at entry.
JsResult<Value> call(Agent& agent, Value function, Value this_value, ArgumentsList arguments);

// ECMA-262 Get ( O, P ): the no-collection [[Get]] first, the collection-capable one when it
// gives up.
JsResult<Value> get(Agent& agent, Object object, PropertyKey key);

// ECMA-262 GetV ( V, P ): objects read through [[Get]]; other primitives read their kind's
// prototype in the running realm with `value` as receiver, without making a wrapper.
JsResult<Value> get_v(Agent& agent, Value value, PropertyKey key);

// The TypeError texts of SpeciesConstructor's two refusals.
struct SpeciesConstructorTexts {
    std::string_view constructor_not_object;
    std::string_view species_not_constructor;
};
inline constexpr SpeciesConstructorTexts species_constructor_texts {
    "constructor property value is not an object",
    "species constructor is not a constructor",
};

// ECMA-262 SpeciesConstructor ( O, defaultConstructor ) of the object `object`.
JsResult<Value> species_constructor(Agent& agent, Value object, Value default_constructor,
    SpeciesConstructorTexts const& texts = species_constructor_texts);

// The default prototype of a primitive's kind in the running realm.
Value primitive_prototype(Agent& agent, Value primitive);

}
