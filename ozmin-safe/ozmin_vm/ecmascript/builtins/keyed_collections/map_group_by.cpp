#include "ozmin-safe/ozmin_vm/ecmascript/builtins/keyed_collections/map_group_by.h"

#include <memory>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/comparison.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/group_by.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/iteration.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {

namespace {

// Takes the group table back from the scoped-collection stack on every way out.
class ScopedGroupTable {
public:
    explicit ScopedGroupTable(Agent& agent)
        : m_agent(agent)
        , m_collection(agent.scoped_collections.push_group_table(std::make_unique<KeyedGroupTable>()))
    {
    }
    ~ScopedGroupTable() { (void)m_agent.scoped_collections.take_group_table(m_collection); }
    ScopedGroupTable(ScopedGroupTable const&) = delete;
    ScopedGroupTable& operator=(ScopedGroupTable const&) = delete;
    KeyedGroupTable& table() { return m_agent.scoped_collections.group_table(m_collection); }

private:
    Agent& m_agent;
    uint32_t m_collection;
};

}

Value alloc_map(Agent& agent)
{
    auto index = agent.heap.maps.push(MapHeapData {});
    agent.heap.charge(charges::map);
    return keep_creating_realm_prototype(agent, Value::heap(ValueTag::Map, index.value()));
}

// ECMA-262 Map.groupBy ( items, callback ), with GroupBy ( items, callback, zero )
JsResult<Value> map_group_by(Agent& agent, Value, ArgumentsList arguments)
{
    Value items = arguments.get(0);
    Value callback = arguments.get(1);
    // GroupBy 1. RequireObjectCoercible ( items ).
    if (items.is_undefined() || items.is_null()) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::cannot_convert_to_object);
    }
    // 2. IsCallable ( callback ).
    if (!callback.is_function()) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::callback_not_callable);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_callback(agent.scoped_roots, callback);
    ScopedGroupTable groups(agent);
    // 4. The record stays rooted while script runs for each element; each step updates it
    // in place.
    RootedIteratorRecord iterator(agent.scoped_roots, OZMIN_TRY(fundamental_get_iterator(agent, items)));
    Rooted<Value> element(agent.scoped_roots, Value::undefined());
    // 6.
    int64_t k = 0;
    for (;;) {
        auto next = OZMIN_TRY(fundamental_iterator_step_value(agent, iterator.get()));
        if (!next) {
            break;
        }
        element.set(*next);
        if (k >= max_safe_integer) {
            Thrown error = agent.throw_exception_with_message(ExceptionType::TypeError, texts::maximum_array_size);
            return fundamental_iterator_close(agent, iterator.get(), error);
        }
        Value call_arguments[2] = { element.get(), Value::integer(k) };
        auto key = call(agent, rooted_callback.get(), Value::undefined(), ArgumentsList(call_arguments, 2));
        if (key.is_error()) {
            return fundamental_iterator_close(agent, iterator.get(), key.error());
        }
        add_value_to_keyed_group(agent, groups.table(), key.value(), element.get());
        k += 1;
    }
    // Map.groupBy 2. and 3.: the groups in the order their keys were first seen. The table
    // stays in the scoped collections, and the map rooted, while the member arrays are made.
    Rooted<Value> map(agent.scoped_roots, alloc_map(agent));
    for (KeyedGroup const& group : groups.table().groups()) {
        Value members = array_create_or_oom(agent, group.members);
        map_append_new_entry(agent, MapIndex::from_u32(map.get().index()), group.key, members);
    }
    return map.get();
}

}
