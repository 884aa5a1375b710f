/*
 * Builds, at compile time, the table that maps a fast id to the entry that computes a built-in's
 * result without a call frame. A first pass gives whole id ranges to one shared entry per family,
 * which receives the id and tells its members apart by it, and fills the remaining ids with an
 * entry that declines. A second pass overwrites the Map, Set and DataView ids with one function
 * per member. The static assertions tie the lengths of the member lists to the id constants, so
 * the ranges meet without gap or overlap.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/builtin_fast_calls.h"

#include <array>
#include <iterator>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fast_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/array_objects/array_prototype.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/typed_array_objects/typed_array_core.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/keyed_collections/keyed_collections.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/numbers_and_dates.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/array_buffer_objects/array_buffer_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/string_objects/string_prototype.h"

namespace ozmin::vm {

// The table below places the DataView entries by the first name, while the realm's id lists start
// from the second; both must give one number.
static_assert(data_view_first_fast_id == fast_ids::first_data_view);

namespace {

// The entries of `builtin_fast_call_table` that serve a range of ids.
Value declining_entry(Agent&, uint8_t, Value, ArgumentsList) { return Value(); }
// Adapts the number and date road to the common entry signature; the this value is dropped because
// that road takes none.
Value number_and_date_entry(Agent& agent, uint8_t fast_id, Value, ArgumentsList arguments)
{
    return number_and_date_fast_call(agent, fast_id, arguments);
}
// Each id's entry: the number and date, String.prototype, Array and typed-array roads by range,
// the Map, Set and DataView members one by one in their ids' order.
constexpr std::array<BuiltinFastCall, fast_call_table_size> fast_call_table = [] {
    std::array<BuiltinFastCall, fast_call_table_size> table {};
    for (uint32_t id = 0; id < fast_call_table_size; ++id) {
        // The Number constructor's id lies apart from the number and date range but is served by
        // the same road.
        if (id <= fast_ids::last_number_and_date || id == fast_ids::number_constructor) {
            table[id] = number_and_date_entry;
        } else if (id >= fast_ids::first_string_prototype && id <= fast_ids::last_string_prototype) {
            table[id] = string_fast_call;
        } else if (id >= fast_ids::array_prototype_push && id <= fast_ids::array_is_array) {
            table[id] = array_fast_call;
        } else if (id >= fast_ids::typed_array_prototype_fill && id <= fast_ids::typed_array_prototype_slice) {
            table[id] = typed_array_fast_call;
        } else {
            // Also covers the keyed and DataView ids for now; the loops below replace those.
            table[id] = declining_entry;
        }
    }
    using T = ValueTag;
    // The position decides the id: entry 10, the Int8Array setter, lands on
    // data_view_first_fast_id + 10. Reordering this list without the realm's id list would make
    // one DataView method run another.
    BuiltinFastCall const members[] = {
        data_view_fast::get<T::Int8Array>,
        data_view_fast::get<T::Uint8Array>,
        data_view_fast::get<T::Int16Array>,
        data_view_fast::get<T::Uint16Array>,
        data_view_fast::get<T::Int32Array>,
        data_view_fast::get<T::Uint32Array>,
        data_view_fast::get<T::Float32Array>,
        data_view_fast::get<T::Float64Array>,
        data_view_fast::get<T::BigInt64Array>,
        data_view_fast::get<T::BigUint64Array>,
        data_view_fast::set<T::Int8Array>,
        data_view_fast::set<T::Uint8Array>,
        data_view_fast::set<T::Int16Array>,
        data_view_fast::set<T::Uint16Array>,
        data_view_fast::set<T::Int32Array>,
        data_view_fast::set<T::Uint32Array>,
        data_view_fast::set<T::Float32Array>,
        data_view_fast::set<T::Float64Array>,
        data_view_fast::set<T::BigInt64Array>,
        data_view_fast::set<T::BigUint64Array>,
    };
    // The Map and Set members in their ids' order.
    BuiltinFastCall const keyed[] = {
        map_get_fast_call,
        map_has_fast_call,
        map_set_fast_call,
        set_has_fast_call,
        set_add_fast_call,
    };
    // Adding a keyed member without moving the DataView ids stops the build here, before it could
    // overwrite the first DataView entry.
    static_assert(fast_ids::first_keyed_collection + std::size(keyed) == data_view_first_fast_id);
    for (uint32_t k = 0; k < std::size(keyed); ++k) {
        table[fast_ids::first_keyed_collection + k] = keyed[k];
    }
    static_assert(data_view_first_fast_id + std::size(members) == fast_ids::typed_array_prototype_fill);
    // The typed-array range is the last one, so the table ends right after its slice id.
    static_assert(fast_ids::typed_array_prototype_slice + 1 == fast_call_table_size);
    for (uint32_t k = 0; k < std::size(members); ++k) {
        table[data_view_first_fast_id + k] = members[k];
    }
    return table;
}();

}

// The table has static storage, so the pointer stays valid for the whole program and the caller
// frees nothing.
BuiltinFastCallTable builtin_fast_call_table() { return fast_call_table.data(); }

}
