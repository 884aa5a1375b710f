#pragma once

#include <string>
#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"

namespace ozmin::vm {

// A TypeError with a fixed text.
inline Thrown type_error(Agent& agent, std::string_view text)
{
    return agent.throw_exception_with_message(ExceptionType::TypeError, text);
}

inline PropertyKey key_of(Agent& agent, std::string_view text) { return property_key_from_str(agent.heap, text); }

// The object of an object value; the caller has checked that it is one.
inline Object object_of(Value value) { return *Object::try_from(value); }

// A value's text in messages: ToString for primitives but symbols, SymbolDescriptiveString
// for a symbol, the builtin tag for an object; lone surrogates as U+FFFD. Never runs script.
std::string value_display_text(Agent& agent, Value value);

// ECMA-262 IsArray ( argument ): an Array, or a proxy whose target is one; a revoked proxy
// throws "Proxy target is missing".
JsResult<bool> is_array_value(Agent& agent, Value value);

}
