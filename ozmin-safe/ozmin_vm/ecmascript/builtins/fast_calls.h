#pragma once

#include <cstdint>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// The fast entries of the well-known built-ins (a built-in function record's fast id below
// `fast_call_table_size`): the result of a call computed from the this value and the arguments in place, or the
// empty value to decline, after which the caller makes the ordinary call. An entry never
// throws, never runs script code and never collects; its answer is the built-in's own. Only
// slice's allocates (records and a block, never a collection), and only called in its own
// realm (`fast_id_needs_own_realm`).
using BuiltinFastCall = Value (*)(Agent& agent, uint8_t fast_id, Value this_value, ArgumentsList arguments);

// The fast ids the interpreter and the entry's dispatch name, as the realm's fast-id table
// assigns them: 0 to 19 are the Math, Date.now, global and Number functions; the String
// constructor and the String.prototype methods, Map and Set methods, DataView methods and the
// typed arrays' bulk methods each take a run of ids.
namespace fast_ids {
inline constexpr uint8_t last_number_and_date = 19;
// Redirected by its caller to the entry of the function it calls.
inline constexpr uint8_t function_prototype_call = 20;
inline constexpr uint8_t object_prototype_has_own_property = 21;
inline constexpr uint8_t string_constructor = 22;
inline constexpr uint8_t number_constructor = 23;
inline constexpr uint8_t number_prototype_to_fixed = 24;
inline constexpr uint8_t first_string_prototype = 25;
inline constexpr uint8_t last_string_prototype = 35;
inline constexpr uint8_t array_prototype_push = 36;
inline constexpr uint8_t array_prototype_pop = 37;
inline constexpr uint8_t array_is_array = 38;
// Map.prototype get, has and set, then Set.prototype has and add.
inline constexpr uint8_t first_keyed_collection = 39;
// The DataView.prototype getters, then its setters (`data_view_first_fast_id`).
inline constexpr uint8_t first_data_view = 44;
// %TypedArray%.prototype fill, set, copyWithin and slice.
inline constexpr uint8_t typed_array_prototype_fill = 64;
inline constexpr uint8_t typed_array_prototype_set = 65;
inline constexpr uint8_t typed_array_prototype_copy_within = 66;
inline constexpr uint8_t typed_array_prototype_slice = 67;
}

// The ids whose entries answer only when the running realm is the function's own: push (its
// prototype checks) and slice (its species memo and default constructor are the running
// realm's, as they are inside the ordinary call, which runs in the function's realm).
inline constexpr bool fast_id_needs_own_realm(uint8_t id)
{
    return id == fast_ids::array_prototype_push || id == fast_ids::typed_array_prototype_slice;
}

// The entries by fast id, `fast_call_table_size` of them, each answering its id (a caller that
// knows the id calls its entry at once). They are installed by the realm layer, which holds
// every built-in, whenever it makes a realm; until then there are none, and every fast call
// declines.
inline constexpr uint32_t fast_call_table_size = 68;
using BuiltinFastCallTable = BuiltinFastCall const*;
void install_builtin_fast_call_table(BuiltinFastCallTable table);
BuiltinFastCallTable installed_builtin_fast_call_table();

}
