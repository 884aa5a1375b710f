#pragma once

#include <span>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/builtin_tables.h"

namespace ozmin::vm {

// Every behaviour of the RegExp built-ins: the constructor and RegExp.escape, RegExp.prototype's
// members and %RegExpStringIteratorPrototype%.next.
std::vector<NamedBehaviour> regexp_object_behaviours();

}
