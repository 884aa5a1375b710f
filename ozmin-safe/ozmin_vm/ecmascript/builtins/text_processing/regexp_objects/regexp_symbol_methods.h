#pragma once

#include <span>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/builtin_tables.h"

namespace ozmin::vm {

// The behaviours of RegExp.prototype's symbol-keyed methods and of
// %RegExpStringIteratorPrototype%.next.
std::span<NamedBehaviour const> regexp_symbol_behaviours();

}
