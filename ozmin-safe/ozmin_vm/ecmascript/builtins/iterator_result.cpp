/*
 * Allocates an empty object, then defines its two properties one after the other, keeping the
 * object and the incoming value in scoped roots so that both can be read back after a step that
 * moved them.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/iterator_result.h"

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/property_operation_wrappers.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"

namespace ozmin::vm {

JsResult<Value> create_iterator_result_object(Agent& agent, Value value, bool done)
{
    RootScope scope(agent.scoped_roots);
    // Rooted before the object is created, since a collection there could renumber a heap value
    // and leave the plain parameter stale.
    Rooted<Value> rooted_value(agent.scoped_roots, value);
    Value prototype = Value::heap(ValueTag::Object, agent.running_realm_intrinsics().objects);
    OrdinaryObjectIndex object = ordinary_object_create_empty(agent, prototype);
    Rooted<Value> result(agent.scoped_roots, Value::heap(ValueTag::Object, object.value()));
    OrdinaryObjectIndex target = OrdinaryObjectIndex::from_u32(result.get().index());
    OZMIN_TRY_VOID(
        ordinary_create_data_property(agent, target, property_key_from_str(agent.heap, "value"), rooted_value.get()));
    // The index is taken from the root again because defining the first property can allocate, and
    // a collection may have renumbered the object.
    target = OrdinaryObjectIndex::from_u32(result.get().index());
    OZMIN_TRY_VOID(
        ordinary_create_data_property(agent, target, property_key_from_str(agent.heap, "done"), Value::boolean(done)));
    return result.get();
}

}
