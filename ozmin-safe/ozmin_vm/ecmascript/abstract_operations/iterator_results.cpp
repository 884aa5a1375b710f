#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/iterator_results.h"

#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"
#include "ozmin-safe/ozmin_vm/heap/shapes.h"

namespace ozmin::vm {

namespace {

// The results the engine's own iterators make have two keys; a few more still count as small.
constexpr uint32_t small_result_keys = 8;

// An own data property of a small ordinary object, read without running anything.
std::optional<Value> small_own_data_value(Heap& heap, Value object, PropertyKey key)
{
    if (object.tag() != ValueTag::Object) {
        return std::nullopt;
    }
    auto record = OrdinaryObjectIndex::from_u32(object.index());
    if (heap.shapes.shape(heap.objects[record].shape_word).len > small_result_keys) {
        return std::nullopt;
    }
    auto own = ordinary_get_own_property(heap, record, key);
    if (!own || own->is_accessor_descriptor()) {
        return std::nullopt;
    }
    return own->value;
}

}

JsResult<IteratorStep> iterator_result_step_value(Agent& agent, Value result)
{
    if (!result.is_object()) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::iterator_result_not_object);
    }
    Heap& heap = agent.heap;
    PropertyKey done_key = property_key_from_str(heap, "done");
    PropertyKey value_key = property_key_from_str(heap, "value");
    // OPTIMIZATION: the plain result objects of iterators answer from their own storage.
    if (auto done = small_own_data_value(heap, result, done_key)) {
        if (to_boolean(agent, *done)) {
            return IteratorStep { true, Value() };
        }
        if (auto value = small_own_data_value(heap, result, value_key)) {
            return IteratorStep { false, *value };
        }
    }
    // ECMA-262 IteratorComplete: ToBoolean ( ? Get ( iterResult, "done" ) ).
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted(agent.scoped_roots, result);
    Value done = OZMIN_TRY(get(agent, *Object::try_from(rooted.get()), done_key));
    if (to_boolean(agent, done)) {
        return IteratorStep { true, Value() };
    }
    // ECMA-262 IteratorValue: ? Get ( iterResult, "value" ).
    Value value = OZMIN_TRY(get(agent, *Object::try_from(rooted.get()), value_key));
    return IteratorStep { false, value };
}

}
