#pragma once

#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// The behaviour of the built-ins that give their this value back unchanged (the realm's
// `get [Symbol.species]` accessors): a getter with it answers its receiver without running.
JsResult<Value> builtin_return_this(Agent& agent, Value this_value, ArgumentsList arguments);

// OPTIMIZATION: the species look-up of a typed array or an Array without backing object (so
// without an own "constructor", its prototype the running realm's intrinsic one of its kind)
// when its kind's memo (`Heap::species_memos`) holds: the constructor C whose value still
// lies at the place the memo kept, the prototype's own data property "constructor", where
// Get(C, @@species) reached a `builtin_return_this` getter and so answered C. None when the
// memo does not hold: the ordinary look-up answers, and `species_memo_fill` keeps what it
// found. The caller still takes what the skipped getter call would have taken first
// (`species_getter_call_checks`).
std::optional<Value> species_memo_answer(Agent& agent, Value object);

// The step and the call-depth check of the getter call that a memo answer skips, so that the
// step count and a stack overflow stay where the ordinary look-up has them.
inline JsResult<void> species_getter_call_checks(Agent& agent)
{
    OZMIN_TRY_VOID(agent.take_step());
    return agent.check_call_depth();
}

// Keeps in the memo of `object`'s kind that its species look-up answers `constructor`, when
// `object` is a typed array or an Array without backing object, `constructor` is the value of
// a data property "constructor" of the object's prototype itself, and the walk for @@species
// from `constructor` (ordinary records only) ends at an accessor whose getter is
// `builtin_return_this`; else leaves the memo as it is. The caller has found that answer on
// the ordinary road just now, without running script since.
void species_memo_fill(Agent& agent, Value object, Value constructor);

}
