#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"
#include "ozmin-safe/ozmin_vm/heap/records.h"

namespace ozmin::vm {

class Agent;

// A new Error of `kind` made in the running realm. While the agent has one realm its
// prototype is found from the running realm when asked; once a second realm exists the error
// gets its realm's prototype at once.
Value create_error_in_running_realm(Agent& agent, ExceptionType kind, Value message);

}
