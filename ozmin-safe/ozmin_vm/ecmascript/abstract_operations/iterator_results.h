#pragma once

#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

namespace texts {
inline constexpr std::string_view iterator_result_not_object = "Iterator returned a non-object result";
}

// One step of an iteration as its result object gives it: done, or not done with a value.
struct IteratorStep {
    bool done { true };
    Value value;
};

// ECMA-262 IteratorComplete ( iterResult ) and then IteratorValue ( iterResult ): a TypeError
// for a result that is not an object; a getter or a proxy trap may run and throw. A small
// plain result with own "done" and "value" data properties is read without a property walk
// or a root.
JsResult<IteratorStep> iterator_result_step_value(Agent& agent, Value result);

}
