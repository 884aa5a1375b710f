#pragma once

#include <cstdint>
#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_key.h"
#include "ozmin-safe/ozmin_vm/heap/heap.h"

namespace ozmin::vm {

// The private environment of a class body: the private names it declares, numbered from
// `first` in order of addition, and the environment of the enclosing class.
namespace private_environment {

// A new empty environment whose names start at `first`, inside `outer` (none = outermost).
PrivateEnvironmentIndex create(Heap& heap, PrivateEnvironmentIndex outer, uint32_t first);

// PrivateEnvironment::add_private_name: the private name of `description` (a String) in
// `environment`, and whether this call added it.
struct Added {
    uint32_t name;
    bool added;
};
Added add_private_name(Heap& heap, PrivateEnvironmentIndex environment, Value description);

// PrivateEnvironment::find_description: the description of private name `name`, looked up in
// `environment` and then outward; none when no environment declares it.
std::optional<Value> find_description(Heap& heap, PrivateEnvironmentIndex environment, uint32_t name);

// ECMA-262 ResolvePrivateIdentifier ( privateEnv, identifier ): the private name of
// `description` (a String) in `environment` or, when it does not declare it, outward; none
// when no environment of the chain declares it.
std::optional<uint32_t> resolve_private_identifier(Heap& heap, PrivateEnvironmentIndex environment, Value description);

// The property key of private name `name`.
constexpr PropertyKey key_of(uint32_t name) { return PropertyKey::private_name(name); }

}

}
