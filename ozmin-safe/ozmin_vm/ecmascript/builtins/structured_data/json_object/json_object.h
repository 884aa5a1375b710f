#pragma once

#include <span>
#include <string>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/builtin_tables.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// The behaviours of %JSON%: parse and stringify.
std::span<NamedBehaviour const> json_behaviours();

// JSON.parse ( text, reviver ) and JSON.stringify ( value, replacer, space ).
JsResult<Value> json_parse(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> json_stringify(Agent& agent, Value this_value, ArgumentsList arguments);

// Parses JSON text (WTF-8) into a value without a reviver; the nesting limit is 5000
// non-empty containers.
JsResult<Value> json_parse_text(Agent& agent, std::string_view text);

// ECMA-262 IsArray ( argument ): arrays, and proxies whose final target is one.
JsResult<bool> is_array(Agent& agent, Value value);

// QuoteJSONString: appends the JSON string literal of a WTF-8 text (lone surrogates as
// lowercase \u escapes).
void json_quote(std::string& out, std::string_view text);

}
