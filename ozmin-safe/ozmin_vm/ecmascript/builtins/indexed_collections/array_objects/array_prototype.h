/*
 * Declares the entry points of the Array built-ins: a table of named behaviours, a fast dispatcher
 * chosen by id, and one function per prototype method. The methods share one signature, taking the
 * agent, the receiver and the argument list, and hand back a value or an error in a JsResult.
 * array_fast_call returns a bare Value instead, so its empty value reports no error: it means the
 * fast path declined and the ordinary call is still to be made.
 */
#pragma once

#include <span>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/builtin_tables.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// The behaviours of the Array constructor and its statics, of Array.prototype's methods (a
// symbol key as "[Symbol.iterator]") and of %ArrayIteratorPrototype%.next.
std::span<NamedBehaviour const> array_object_behaviours();

// The fast entries of Array.prototype.push (fast id 36: one value onto a plain Array),
// Array.prototype.pop (37) and Array.isArray (38): the built-in's result, or the empty value
// to decline. Other ids decline.
Value array_fast_call(Agent& agent, uint8_t fast_id, Value this_value, ArgumentsList arguments);

// Array.prototype's methods, each ECMA-262's function of the same name.
JsResult<Value> array_prototype_at(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_prototype_concat(Agent& agent, Value this_value, ArgumentsList arguments);
// Source and target may overlap, so the copy runs backwards when the source starts before the
// target: copyWithin(1, 0) on [1, 2, 3] gives [1, 1, 2], where a forward copy would smear the
// first item.
JsResult<Value> array_prototype_copy_within(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_prototype_fill(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_prototype_filter(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_prototype_find(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_prototype_find_index(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_prototype_find_last(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_prototype_find_last_index(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_prototype_flat(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_prototype_flat_map(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_prototype_for_each(Agent& agent, Value this_value, ArgumentsList arguments);
// Unlike indexOf, this finds NaN and reads holes as undefined: [NaN].includes(NaN) is true while
// [NaN].indexOf(NaN) is -1.
JsResult<Value> array_prototype_includes(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_prototype_index_of(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_prototype_join(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_prototype_last_index_of(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_prototype_map(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_prototype_pop(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_prototype_push(Agent& agent, Value this_value, ArgumentsList arguments);
// Whether an initial value was given depends on the argument count, so an explicit undefined
// counts as one. Without it, a receiver with no items is a TypeError.
JsResult<Value> array_prototype_reduce(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_prototype_reduce_right(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_prototype_reverse(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_prototype_shift(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_prototype_slice(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_prototype_some(Agent& agent, Value this_value, ArgumentsList arguments);
// Works in place and returns the receiver as an object. Nothing is written until the whole order
// is known, so an error from the comparator comes before the first write.
JsResult<Value> array_prototype_sort(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_prototype_splice(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_prototype_to_locale_string(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_prototype_to_reversed(Agent& agent, Value this_value, ArgumentsList arguments);
// Leaves the receiver unwritten and reads holes as undefined: [3, , 1] gives [1, 3, undefined],
// where sort would end with a hole.
JsResult<Value> array_prototype_to_sorted(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_prototype_to_spliced(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_prototype_to_string(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_prototype_unshift(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_prototype_with(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> array_prototype_every(Agent& agent, Value this_value, ArgumentsList arguments);

}
