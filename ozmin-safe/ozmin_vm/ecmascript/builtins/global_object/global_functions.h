#pragma once

#include <span>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"

namespace ozmin::vm {

// The behaviours of the global functions (parseInt, parseFloat, the URI functions, escape
// and unescape) for the realm's intrinsic tables.
std::span<BuiltinBinding const> global_function_bindings();

// ECMA-262 parseFloat ( string ) and parseInt ( string, radix ): the number at the start of
// the text; digit strings of any length convert to the nearest double.
JsResult<Value> global_parse_float(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> global_parse_int(Agent& agent, Value this_value, ArgumentsList arguments);
// ECMA-262 encodeURI, encodeURIComponent, decodeURI and decodeURIComponent.
JsResult<Value> global_encode_uri(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> global_encode_uri_component(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> global_decode_uri(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> global_decode_uri_component(Agent& agent, Value this_value, ArgumentsList arguments);
// ECMA-262 Annex B escape ( string ) and unescape ( string ).
JsResult<Value> global_escape(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> global_unescape(Agent& agent, Value this_value, ArgumentsList arguments);

}
