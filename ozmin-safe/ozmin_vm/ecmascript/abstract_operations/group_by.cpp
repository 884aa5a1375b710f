/*
 * Puts members into groups by key, with keys compared by SameValue and found by hash, so a table
 * that needs repair is rehashed before a key is looked up or added.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/group_by.h"

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/comparison.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"

namespace ozmin::vm {

Value group_key_zero(Agent& agent, Value key)
{
    // SameValue tells -0 from +0, so without this the two would form separate groups.
    if (key.is_number() && !key.is_integer() && number_value(agent.heap, key) == 0) {
        return Value::integer(0);
    }
    return key;
}

// ECMA-262 AddValueToKeyedGroup ( groups, key, value )
void add_value_to_keyed_group(Agent& agent, KeyedGroupTable& table, Value key, Value member)
{
    key = group_key_zero(agent, key);
    if (table.needs_repair()) {
        repair_keyed_groups(agent, table);
    }
    table.add(
        value_sip_hash(agent, key), key, member, [&](Value existing) { return same_value(agent, existing, key); });
}

void repair_keyed_groups(Agent& agent, KeyedGroupTable& table)
{
    table.repair([&](Value key) { return value_sip_hash(agent, key); });
}

}
