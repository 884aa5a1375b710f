/*
 * Fills a newly built collection by calling its own adder method from the engine. The outer
 * function reads the adder once, opens the iterator and then loops: entries go through the helper,
 * which splits them into key and value, while plain values go to the adder whole. Property reads,
 * iterator steps and adder calls can all run script, so values needed afterwards are held in roots
 * and read back from them.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/keyed_collections/collection_fill.h"

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/iteration.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/keyed_collections/keyed_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {

namespace {

// One entry's key and value given to the adder (the body of AddEntriesFromIterable's loop).
JsResult<void> add_entry(Agent& agent, Value collection, Value adder, Value item)
{
    // `new Map([1])` ends here. The error goes back to the loop, which closes the iterator. Past
    // this test the unchecked `Object::try_from` dereferences below hold.
    if (!item.is_object()) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::map_entry_not_object);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_collection(agent.scoped_roots, collection);
    Rooted<Value> rooted_adder(agent.scoped_roots, adder);
    Rooted<Value> entry(agent.scoped_roots, item);
    Value key = OZMIN_TRY(get(agent, *Object::try_from(entry.get()), PropertyKey::integer(0)));
    // Reading element 1 can run a getter, so the key waits in a root. The value needs none:
    // nothing runs between its read and the call.
    Rooted<Value> rooted_key(agent.scoped_roots, key);
    Value value = OZMIN_TRY(get(agent, *Object::try_from(entry.get()), PropertyKey::integer(1)));
    Value pair[2] = { rooted_key.get(), value };
    OZMIN_TRY(call(agent, rooted_adder.get(), rooted_collection.get(), ArgumentsList(pair, 2)));
    return {};
}

}

JsResult<void> fill_collection_from_iterable(
    Agent& agent, Value collection, Value iterable, CollectionFill fill, std::string_view adder_not_callable)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_collection(agent.scoped_roots, collection);
    Rooted<Value> rooted_iterable(agent.scoped_roots, iterable);
    std::string_view adder_name = fill == CollectionFill::entries ? "set" : "add";
    // Read before the iterator is opened, so a failure here has nothing to close, and script that
    // replaces the method during the loop does not change which adder is called.
    Value adder = OZMIN_TRY(
        get(agent, *Object::try_from(rooted_collection.get()), property_key_from_str(agent.heap, adder_name)));
    if (!is_callable(agent.heap, adder)) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, adder_not_callable);
    }
    Rooted<Value> rooted_adder(agent.scoped_roots, adder);
    RootedIteratorRecord iterator(
        agent.scoped_roots, OZMIN_TRY(fundamental_get_iterator(agent, rooted_iterable.get())));
    for (;;) {
        // An error from the step itself returns without a close: the iterator has failed, not its
        // consumer.
        auto next = OZMIN_TRY(fundamental_iterator_step_value(agent, iterator.get()));
        if (!next) {
            return {};
        }
        if (fill == CollectionFill::entries) {
            JsResult<void> status = add_entry(agent, rooted_collection.get(), rooted_adder.get(), *next);
            if (status.is_error()) {
                return fundamental_iterator_close(agent, iterator.get(), status.error());
            }
            continue;
        }
        Value item = *next;
        auto status = call(agent, rooted_adder.get(), rooted_collection.get(), ArgumentsList(&item, 1));
        if (status.is_error()) {
            return fundamental_iterator_close(agent, iterator.get(), status.error());
        }
    }
}

}
