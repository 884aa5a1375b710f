#pragma once

#include <span>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// Async generator objects (ECMA-262 27.6): %AsyncGeneratorPrototype% next, return and throw
// queue a request with a promise of its own and return the promise; the body runs while the
// generator is suspended and each yield, return or throw settles the oldest request. Running
// the body is the interpreter's, through `InterpreterEntry::resume_async_generator`.

// The async generator's reaction: the promise its body (or a return request) awaited settled.
void async_generator_await_settled(Agent& agent, AsyncGeneratorIndex generator, bool rejected, Value value);

// The behaviours of %AsyncGeneratorPrototype%'s methods, by holder and key, for the realm's tables.
std::span<BuiltinBinding const> async_generator_object_bindings();

}
