#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"
#include "ozmin-safe/ozmin_vm/heap/records.h"

namespace ozmin::vm {

class Agent;

// Gives a new error a backing object whose prototype is the running realm's, so that its
// prototype no longer depends on whichever realm runs when it is asked. Realm creation
// installs the object layer's implementation; every agent shares it.
using ErrorRealmFix = void (*)(Agent& agent, Value error);
void install_error_realm_fix(ErrorRealmFix fix);

// A new Error of `kind` made in the running realm. While the agent has one realm its
// prototype is found from the running realm when asked; once a second realm exists the error
// gets its realm's prototype at once.
Value create_error_in_running_realm(Agent& agent, ExceptionType kind, Value message);

}
