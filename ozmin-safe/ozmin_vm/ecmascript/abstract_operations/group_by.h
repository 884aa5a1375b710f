#pragma once

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/keyed_group_table.h"

namespace ozmin::vm {

// The "zero" key coercion of GroupBy: -0 becomes +0, every other value stays.
Value group_key_zero(Agent& agent, Value key);
// AddValueToKeyedGroup by value: the key (after the zero coercion) is compared by SameValue
// and hashed with the engine's value hash.
void add_value_to_keyed_group(Agent& agent, KeyedGroupTable& table, Value key, Value member);
// Rehashes the groups after a collection renumbered their keys.
void repair_keyed_groups(Agent& agent, KeyedGroupTable& table);

}
