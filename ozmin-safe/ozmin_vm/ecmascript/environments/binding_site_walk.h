#pragma once

#include <cstdint>
#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/binding_sites.h"

namespace ozmin::vm {

class Agent;
struct Reference;

// Fills the cache from the global object's current shape and answers the generation that
// its sites hold: the same generation while the entry is unchanged, else the next one. A
// values class outside the cacheable classes, or the last generation, leaves it empty.
std::optional<uint32_t> fill_global_site_cache(Agent& agent, RunningGlobals running, OrdinaryObjectIndex global_object);
// The value at a global object site, or none (no match: the caller takes the full path).
// An empty slot (an accessor or a removed property) is no match.
std::optional<Value> get_global_object_at_site(Agent& agent, BindingSite site, RunningGlobals running);
// The global environment a global object site resolves to, or none.
std::optional<GlobalEnvironmentIndex> resolve_global_object_at_site(
    Agent& agent, BindingSite site, RunningGlobals running);
// Stores through a global object site when the slot holds a writable data property;
// false is no match (the full path decides, strictness included).
bool put_global_object_at_site(Agent& agent, BindingSite site, RunningGlobals running, Value value);

// The site operations of the interpreter. Each re-checks that the slot still holds a binding
// of `name` (a String value) and otherwise answers no match, after which the interpreter
// runs the full resolution; nothing here allocates, collects or throws.

// The realm and global environment of the running execution context, or none.
std::optional<RunningGlobals> running_globals(Agent& agent);
// The value of the binding at a site (a global marker goes to `get_global_at_site`); empty
// for an uninitialized binding, which the full path then reports.
std::optional<Value> get_binding_at_site(Agent& agent, BindingSite site, Value name);
// The value at a global site (either marker).
std::optional<Value> get_global_at_site(Agent& agent, BindingSite site, Value name);
// A `Variable` (or `VariableStrict`) reference to the site's environment, without a cache.
std::optional<Reference> resolve_binding_at_site(Agent& agent, BindingSite site, Value name, bool strict);
// Stores into a mutable, initialized binding at a site (a global marker goes to
// `put_global_at_site`); false is no match.
bool put_binding_at_site(Agent& agent, BindingSite site, Value name, Value value);
// Stores at a global site; false is no match.
bool put_global_at_site(Agent& agent, BindingSite site, Value name, Value value);
// Stores through `reference` at `site`: at a global marker the reference must be a variable
// reference to the running realm's global environment; false is no match.
bool put_value_at_site(Agent& agent, BindingSite site, Value name, Reference const& reference, Value value);

// Environment::lookup_binding_cached: the site that later executions of the instruction that
// resolved `reference` can use instead of the full resolution. A declarative binding gives its
// hop count from the running lexical environment and its slot; a global lexical binding the
// declarative marker; a data property of the global object the global object marker with
// the global site cache's generation, which also fills that cache. Anything else gives a
// marker that names no binding. Reads the running context; allocates nothing.
BindingSite lookup_binding_cached(Agent& agent, Reference const& reference, bool allow_global);

}
