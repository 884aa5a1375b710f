#pragma once

#include <string_view>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// The time value of a date text (UTF-8), already clipped, or NaN: first ECMA-262's Date Time
// String Format on the whole text, then, on a normalised copy of its first 127 UTF-16 units,
// a lenient form of it, then a free form of words and numbers ("Tue Dec 15 2026 10:00:00
// GMT+0100", "12/15/2026 10:00 PM", "15 December 2026"). Local times use the host's offset.
double parse_date_text(Agent& agent, std::string_view text);

}
