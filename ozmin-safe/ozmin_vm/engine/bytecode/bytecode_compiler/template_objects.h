#pragma once

#include <span>
#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

// The template objects of tagged templates, made while the code is compiled and kept in the
// executable's constants, so that every evaluation of one site passes the same object.
namespace ozmin::vm::bytecode {

// ECMA-262 GetTemplateObject's array: a frozen Array of the cooked strings (undefined where a
// part has no cooked value) whose own "raw" property (not writable, enumerable or configurable)
// is the frozen Array of the raw strings. Both inherit from the running realm's
// %Array.prototype%. A heap too full for the element storage is the engine's out-of-memory stop.
Value create_template_object(Agent& agent, std::span<Value const> cooked, std::span<Value const> raw);

// The raw text of a template part: its source text with every CR LF and lone CR turned into
// LF (ECMA-262 TRV).
std::string template_raw_text(std::string_view source);

}
