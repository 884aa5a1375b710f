#pragma once

#include <cstdint>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// Realm creation: reserves the realm's runs of intrinsic records, appends its realm record,
// creates every intrinsic, pushes an execution context for it (left for the caller to pop),
// creates the global object and the global environment and defines the default global
// bindings. A failed definition is returned; the realm then exists without them.
struct CreatedRealm {
    RealmIndex realm;
    JsResult<void> bindings;
};
CreatedRealm create_realm(Agent& agent);

// The realm's intrinsic bases, as the rest of the engine reads them.
RealmIntrinsicBases realm_intrinsic_bases(Heap& heap, RealmIndex realm);
// The realm's global object.
Value realm_global_object(Heap& heap, RealmIndex realm);
// The index of the realm's global environment record; reading it before the realm has one
// stops the engine.
GlobalEnvironmentIndex realm_global_environment(Heap& heap, RealmIndex realm);

// Pushes an execution context without code for `realm` and makes it the running realm.
void push_realm_context(Agent& agent, RealmIndex realm);

// ECMA-262 SetDefaultGlobalBindings: the value properties, the functions and constructors and
// the namespace objects on the realm's global object, in their fixed order.
JsResult<void> set_default_global_bindings(Agent& agent, RealmIndex realm);

}
