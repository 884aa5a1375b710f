#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// The getter and setter of Iterator.prototype [ %Symbol.toStringTag% ]: the getter gives
// "Iterator"; the setter is SetterThatIgnoresPrototypeProperties with home
// %Iterator.prototype%.
JsResult<Value> iterator_prototype_tag_getter(Agent& agent, Value this_value, ArgumentsList arguments);
JsResult<Value> iterator_prototype_tag_setter(Agent& agent, Value this_value, ArgumentsList arguments);

}
