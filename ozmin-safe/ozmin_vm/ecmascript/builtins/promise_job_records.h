#pragma once

#include <cstdint>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// The root kinds of global roots that are not value tags.
inline constexpr uint8_t global_root_kind_promise = 30;
inline constexpr uint8_t global_root_kind_promise_reaction = 130;
inline constexpr uint8_t global_root_kind_realm = 132;

// A promise job handed to the host's job queue: every handle it holds is a global root,
// which the job runner takes back when it runs the job.
struct PromiseJobRecord {
    enum class Kind : uint32_t { ResolveThenable = 1, Reaction = 2 };
    // 1 when the job has a realm; `realm` is its global root slot (meaningless otherwise).
    uint32_t realm_present { 0 };
    uint32_t realm { 0 };
    Kind kind { Kind::Reaction };
    // ResolveThenable: the slots of the promise, the thenable and the then-function.
    uint32_t promise { 0 };
    uint32_t thenable { 0 };
    uint32_t then_function { 0 };
    // Reaction: the argument's value root and the reaction's slot.
    RootedValue argument { 0 };
    uint32_t reaction { 0 };
};

// Global roots of one record kind: the slot number.
uint32_t global_root_create_promise(Agent& agent, uint32_t promise);
uint32_t global_root_create_realm(Agent& agent, uint32_t realm);
uint32_t global_root_create_object(Agent& agent, Object object);
// The inline form when the value has one, else a slot.
RootedValue global_root_create_value(Agent& agent, Value value);

// NewPromiseResolveThenableJob ( promiseToResolve, thenable, then ): the realm is
// GetFunctionRealm of the then-function (`get_function_realm`).
PromiseJobRecord new_promise_resolve_thenable_job(Agent& agent, uint32_t promise, Object thenable, Value then_function);
// NewPromiseReactionJob ( reaction, argument ).
PromiseJobRecord new_promise_reaction_job(Agent& agent, uint32_t reaction, Value argument);

}
