/*
 * Makes array iterators and advances them. create_array_iterator stores the iterated object and
 * the kind in a heap record, and array_iterator_next works on that record: it finds the current
 * length, moves the next index and returns a key, a value or a pair. A record whose iterated
 * object is empty is finished and stays so. array_iterator_prototype_next wraps each step in a
 * result object for script, and keys, values and entries differ only in the kind they pass.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/array_objects/array_iterator_objects.h"

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/array_objects/array_support.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/array_objects/array_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/iterator_result.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/property_operation_wrappers.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_elements.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_length.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_prototypes.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"

namespace ozmin::vm {

using namespace array_ops;

JsResult<Value> create_array_iterator(Agent& agent, Value object, ArrayIterationKind kind)
{
    if (!object.is_object()) {
        return type_error(agent, array_texts::expected_object);
    }
    ArrayIteratorHeapData record;
    record.iterated = object;
    record.kind = uint8_t(kind);
    auto index = agent.heap.array_iterators.push(std::move(record));
    agent.heap.charge(charges::array_iterator);
    return keep_creating_realm_prototype(agent, Value::heap(ValueTag::ArrayIterator, index.value()));
}

JsResult<std::optional<Value>> array_iterator_next(Agent& agent, ArrayIteratorIndex iterator)
{
    ArrayIteratorHeapData const& record = agent.heap.array_iterators[iterator];
    Value object = record.iterated;
    if (object.is_empty()) {
        return std::optional<Value>();
    }
    uint64_t length = 0;
    RootScope scope(agent.scoped_roots);
    Rooted<ArrayIteratorIndex> rooted_iterator(agent.scoped_roots, iterator);
    if (object.tag() == ValueTag::Array) {
        // The length is read again at each step, so elements pushed during a loop are still
        // visited.
        length = agent.heap.arrays.elements(ArrayIndex::from_u32(object.index())).len;
    } else if (is_typed_array_tag(object.tag())) {
        // A detached or out-of-bounds view ends iteration with a TypeError, not as empty.
        auto view = typed_array_view_compute(
            agent.heap, TypedArrayIndex::from_u32(object.index()), typed_array_element_size(object.tag()));
        if (!view) {
            return agent.throw_exception_with_message(ExceptionType::TypeError, array_texts::typed_array_out_of_bounds);
        }
        length = view->length;
    } else {
        length = OZMIN_TRY(length_of_array_like(agent, object));
        // Reading the length of an ordinary object can run a getter and collect, so the iterator's
        // index is taken back from its root and the record is looked up again below instead of
        // reusing the earlier reference.
        iterator = rooted_iterator.get();
    }
    ArrayIteratorHeapData& current = agent.heap.array_iterators[iterator];
    // That getter may itself have run this iterator to its end, so the finished state is tested a
    // second time.
    if (current.iterated.is_empty()) {
        return std::optional<Value>();
    }
    if (current.next_index >= length) {
        // Dropping the object makes the end permanent: with length 2 the third step finds 2 >= 2
        // and finishes, and a later push does not revive the iterator.
        current.iterated = Value();
        return std::optional<Value>();
    }
    uint64_t k = current.next_index;
    current.next_index = k + 1;
    auto kind = ArrayIterationKind(current.kind);
    if (kind == ArrayIterationKind::Key) {
        // Keys are answered without touching the element, so holes yield their index and no getter
        // runs.
        return std::optional<Value>(index_value(k));
    }
    Value element = OZMIN_TRY(get_index(agent, current.iterated, k));
    if (kind == ArrayIterationKind::Value) {
        return std::optional<Value>(element);
    }
    Value pair[2] = { index_value(k), element };
    return std::optional<Value>(array_create_or_oom(agent, pair));
}

JsResult<Value> array_iterator_prototype_next(Agent& agent, Value this_value, ArgumentsList)
{
    // Any other receiver is refused before its index is used to look up an iterator record.
    if (this_value.tag() != ValueTag::ArrayIterator) {
        return type_error(agent, array_texts::array_iterator_expected);
    }
    auto next = OZMIN_TRY(array_iterator_next(agent, ArrayIteratorIndex::from_u32(this_value.index())));
    if (!next) {
        return create_iterator_result_object(agent, Value::undefined(), true);
    }
    return create_iterator_result_object(agent, *next, false);
}

JsResult<Value> array_prototype_keys(Agent& agent, Value this_value, ArgumentsList)
{
    return create_array_iterator(agent, this_value, ArrayIterationKind::Key);
}

JsResult<Value> array_prototype_values(Agent& agent, Value this_value, ArgumentsList)
{
    return create_array_iterator(agent, this_value, ArrayIterationKind::Value);
}

JsResult<Value> array_prototype_entries(Agent& agent, Value this_value, ArgumentsList)
{
    return create_array_iterator(agent, this_value, ArrayIterationKind::KeyAndValue);
}

}
