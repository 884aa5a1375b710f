#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/builtin_fast_calls.h"

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fast_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/array_objects/array_prototype.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/keyed_collections/keyed_collections.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/numbers_and_dates.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/array_buffer_objects/array_buffer_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/string_objects/string_prototype.h"

namespace ozmin::vm {

static_assert(data_view_first_fast_id == fast_ids::first_data_view);

namespace {

// Every entry but the Map and Set ones.
[[gnu::noinline]] Value other_fast_call(Agent& agent, uint8_t fast_id, Value this_value, ArgumentsList arguments)
{
    // The DataView members first: a loop calls them per element, and their entries are inline.
    if (fast_id >= data_view_first_fast_id) {
        return data_view_fast_call(agent, fast_id, this_value, arguments);
    }
    if (fast_id <= fast_ids::last_number_and_date || fast_id == fast_ids::number_constructor) {
        return number_and_date_fast_call(agent, fast_id, arguments);
    }
    if (fast_id >= fast_ids::first_string_prototype && fast_id <= fast_ids::last_string_prototype) {
        return string_fast_call(agent, fast_id, this_value, arguments);
    }
    if (fast_id >= fast_ids::array_prototype_push && fast_id <= fast_ids::array_is_array) {
        return array_fast_call(agent, fast_id, this_value, arguments);
    }
    return Value();
}

}

Value builtin_fast_call(Agent& agent, uint8_t fast_id, Value this_value, ArgumentsList arguments)
{
    // The Map and Set members, which a loop calls per element, pass straight on to their entry
    // (each road is a tail call, so this dispatch keeps no frame of its own).
    if (fast_id >= fast_ids::first_keyed_collection && fast_id < data_view_first_fast_id) [[likely]] {
        return keyed_collection_fast_call(agent, fast_id, this_value, arguments);
    }
    return other_fast_call(agent, fast_id, this_value, arguments);
}

}
