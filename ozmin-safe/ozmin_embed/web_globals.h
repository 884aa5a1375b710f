#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm::embedding {

// HTML's atob ( data ): forgiving-base64 decode of ToString(data) into a binary string (one
// character U+0000..U+00FF per byte). Charges steps by the input and output sizes.
JsResult<Value> atob(Agent& agent, Value this_value, ArgumentsList arguments);
// HTML's btoa ( data ): the base64 text of a binary string.
JsResult<Value> btoa(Agent& agent, Value this_value, ArgumentsList arguments);

}
