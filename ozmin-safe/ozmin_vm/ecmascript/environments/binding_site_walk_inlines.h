#pragma once

// The hop walk of a declarative binding site, inline for the interpreter's site instructions.
#include <cstdint>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/binding_sites.h"
#include "ozmin-safe/ozmin_vm/heap/environment_records.h"

namespace ozmin::vm {

// The binding that a hop-count site names: the environment `site.hops()` records out from the
// running lexical environment, through declarative and function environments only, and the
// binding at the site's slot there when it carries `name` (a String value). Null when the
// walk meets another kind of environment or a handle past its array, or the slot holds
// another name. Reads only; allocates nothing.
inline Binding* declarative_binding_at_site(Agent& agent, BindingSite site, Value name)
{
    auto& contexts = agent.execution_context_stack;
    if (contexts.empty() || !contexts.back().code) {
        return nullptr;
    }
    EnvironmentArrays& arrays = agent.heap.environments;
    Environment env = contexts.back().code->lexical_environment;
    for (uint32_t hops = site.hops();; --hops) {
        DeclarativeEnvironmentIndex record;
        if (env.kind == EnvironmentKind::Declarative) {
            record = env.as_declarative();
        } else if (env.kind == EnvironmentKind::Function && arrays.functions.contains(env.as_function())) {
            record = arrays.functions[env.as_function()].declarative;
        } else {
            return nullptr;
        }
        if (!arrays.declaratives.contains(record)) {
            return nullptr;
        }
        DeclarativeEnvironmentRecord& found = arrays.declaratives[record];
        if (hops == 0) {
            uint32_t const slot = site.slot();
            if (slot >= found.bindings.size() || found.bindings[slot].name != binding_name_key(name)) {
                return nullptr;
            }
            return &found.bindings[slot];
        }
        env = found.outer;
    }
}

}
