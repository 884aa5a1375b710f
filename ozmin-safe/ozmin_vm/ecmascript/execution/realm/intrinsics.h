#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// The reserved runs of a realm's intrinsic records.
inline constexpr uint32_t realm_object_slots = RealmRecord::object_run;
inline constexpr uint32_t realm_function_slots = RealmRecord::builtin_function_run;
inline constexpr uint32_t realm_primitive_object_slots = RealmRecord::primitive_object_run;
inline constexpr uint32_t realm_root_shapes = 4;

// create_intrinsics: fills every reserved slot of the realm whose bases are `bases` (index
// `realm`) with its intrinsic, in the fixed order, each with its properties in order.
void create_intrinsics(Agent& agent, RealmIndex realm, RealmIntrinsicBases const& bases);

// The behaviour of every built-in whose behaviour is not built yet: a TypeError naming the
// called function.
JsResult<Value> builtin_not_built(Agent& agent, Value this_value, ArgumentsList arguments);

// One row of the intrinsic tables, for tests that check a realm against them: the object
// (its description, e.g. "Object.prototype"), its value, and each own key's text with its
// attributes as "wec" letters ("-" for a false one; accessors as "get"/"set"/"get set" and
// "ec").
struct IntrinsicDescription {
    std::string object;
    Value value;
    std::vector<std::string> properties;
};
// Every intrinsic of the tables, in creation order, with the properties the tables give it.
std::vector<IntrinsicDescription> intrinsic_table_for_testing(Agent& agent, RealmIntrinsicBases const& bases);

}
