#pragma once

#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_prototypes.h"

namespace ozmin::vm {

// What a constructor asks for as prototype: nothing (keep the default the new object was made
// with), or the object to use.
using ConstructorPrototype = std::optional<Value>;

// The fast step of GetPrototypeFromConstructor: the answer, or none when reading "prototype"
// needs script (a getter or a proxy). Never runs script or collects.
JsResult<std::optional<ConstructorPrototype>> get_prototype_from_constructor_fast(
    Agent& agent, Value constructor, ProtoIntrinsics id);

// ECMA-262 GetPrototypeFromConstructor ( constructor, intrinsicDefaultProto ): may run script.
JsResult<ConstructorPrototype> get_prototype_from_constructor(Agent& agent, Value constructor, ProtoIntrinsics id);

// ECMA-262 OrdinaryCreateFromConstructor for an object already made with the default prototype
// of its kind: its prototype becomes the one `constructor` asks for. May run script; the object
// is unchanged when reading "prototype" throws.
JsResult<Value> ordinary_create_from_constructor(Agent& agent, Value object, Value constructor, ProtoIntrinsics id);

}
