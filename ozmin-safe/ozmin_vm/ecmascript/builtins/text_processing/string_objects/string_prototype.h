#pragma once

#include <span>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/builtin_tables.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// The behaviours of String.prototype's members, by key ("[Symbol.iterator]" for the
// iterator factory), of the String constructor and its statics, and of
// %StringIteratorPrototype%.next.
std::span<NamedBehaviour const> string_object_behaviours();

// The fast entries of String.prototype's repeat, padStart, padEnd, charCodeAt, charAt, slice,
// substring, startsWith, endsWith, indexOf and includes (fast ids 25 to 35): the method's
// result on a String this value with Integer positions and String search values, or the
// empty value to decline. Other ids decline.
Value string_fast_call(Agent& agent, uint8_t fast_id, Value this_value, ArgumentsList arguments);

// ECMA-262 IsRegExp ( argument ).
JsResult<bool> is_regexp(Agent& agent, Value argument);

// The expansion of a replacement template for one match of `matched` at UTF-16 position
// `position` of `string` (ECMA-262 GetSubstitution without captures, as the string forms of
// replace and replaceAll use it).
JsResult<Value> get_substitution(Agent& agent, Value matched, Value string, uint64_t position, Value replacement);

}
