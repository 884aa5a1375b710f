#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// String ( value ) for a call and a construct (`new_target` empty for a call).
JsResult<Value> string_constructor(Agent& agent, Value this_value, ArgumentsList arguments, Value new_target);
// String.fromCharCode ( ...codeUnits ).
JsResult<Value> string_from_char_code(Agent& agent, Value this_value, ArgumentsList arguments);
// String.fromCodePoint ( ...codePoints ).
JsResult<Value> string_from_code_point(Agent& agent, Value this_value, ArgumentsList arguments);
// String.raw ( template, ...substitutions ).
JsResult<Value> string_raw(Agent& agent, Value this_value, ArgumentsList arguments);

}
