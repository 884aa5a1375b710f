#pragma once

#include <string_view>

#include "ozmin-safe/ozmin_vm/heap/records.h"

namespace ozmin::vm {

// One behaviour of a built-in family, found by the realm's intrinsic creation under the
// intrinsic's description (`holder`: "String.prototype", "JSON", "" for a global function or
// a constructor named by `key`) and the property key's text (a symbol key as
// "[Symbol.iterator]"). A constructor gives `constructor` and leaves `behaviour` empty.
struct NamedBehaviour {
    std::string_view holder;
    std::string_view key;
    RegularBehaviour behaviour { nullptr };
    ConstructorBehaviour constructor { nullptr };
};

}
