/*
 * Creates ordinary objects and gives them properties, for script-visible definitions as well as
 * for internal fast paths. A definition reads the current property, checks the requested change
 * against it, merges the two and writes one complete descriptor through write_descriptor. The fast
 * paths skip that comparison and append a slot, or share a whole shape, directly in the heap. They
 * work on heap records that an allocation may move, so values are rooted, copied out or looked up
 * again around each growth of storage. In the definition path a broken property rule is the answer
 * false, while a failed allocation is a thrown error.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/comparison.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/engine_errors.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/heap/lookup_cache.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"

namespace ozmin::vm {

namespace {

// Two optional function fields of descriptors: the same value (both undefined, or the same
// function).
bool same_function_field(Agent& agent, Value a, Value b) { return same_value(agent, a, b); }

// Turns a heap allocation error into a thrown one. It never answers false itself, so a false from
// the callers means that a rule refused the change.
JsResult<bool> write_descriptor(Agent& agent, OrdinaryObjectIndex object, PropertyKey key, PropertyDescriptor const& d)
{
    auto written = ordinary_set_descriptor(agent.heap, object, key, d);
    if (!written.has_value()) {
        return Thrown { alloc_error_message(agent, written.error()) };
    }
    return true;
}

}

ScopedPropertyDescriptor root_property_descriptor(Agent& agent, PropertyDescriptor const& descriptor)
{
    // An empty Value means the field is absent, which differs from undefined: a descriptor with an
    // explicit undefined getter gets a root holding undefined and still counts as having a getter
    // afterwards.
    auto root = [&](Value value) -> std::optional<RootedValue> {
        if (value.is_empty()) {
            return std::nullopt;
        }
        return agent.scoped_roots.push_value(value);
    };
    // The braces evaluate from left to right, so roots are pushed in the order value, getter,
    // setter. The flags are plain bytes that a collection cannot affect, so they need no root.
    return { root(descriptor.value), root(descriptor.get), root(descriptor.set), descriptor.writable,
        descriptor.enumerable, descriptor.configurable };
}

PropertyDescriptor unroot_property_descriptor(Agent& agent, ScopedPropertyDescriptor const& scoped)
{
    // Only accessor fields pass through here. The value field may hold anything and is taken back
    // below without a type check.
    auto take_function = [&](std::optional<RootedValue> handle) {
        if (!handle) {
            // The empty Value keeps the field absent; undefined here would turn a data descriptor
            // into an accessor one.
            return Value();
        }
        Value function = agent.scoped_roots.take_value(*handle);
        // A handle used with the wrong roots could yield some other value. The engine stops then
        // instead of passing a non-function on as a getter or setter.
        if (!function.is_undefined() && !function.is_function()) {
            engine_stop(texts::mismatched_scoped);
        }
        return function;
    };
    PropertyDescriptor descriptor;
    descriptor.value = scoped.value ? agent.scoped_roots.take_value(*scoped.value) : Value();
    descriptor.get = take_function(scoped.get);
    descriptor.set = take_function(scoped.set);
    descriptor.writable = scoped.writable;
    descriptor.enumerable = scoped.enumerable;
    descriptor.configurable = scoped.configurable;
    return descriptor;
}

OrdinaryObjectIndex ordinary_object_create_empty(Agent& agent, Value prototype)
{
    OZMIN_VM_ALLOCATION_POINT();
    Heap& heap = agent.heap;
    // Outside realm creation (which runs before any context) a new prototype goes private, as
    // in `Agent::shape_for_prototype`.
    bool can_go_private = prototype.is_object() && prototype.tag() != ValueTag::Proxy
        && prototype.tag() != ValueTag::Module && !agent.execution_context_stack.empty();
    // Zero means that no root shape exists for this prototype yet. This has to run before the
    // creation below, which gives the prototype its root shape; on later calls the lookup succeeds
    // and the step is skipped.
    if (can_go_private && root_shape_lookup(heap, prototype) == 0) {
        auto record = get_or_create_backing_object(agent, *Object::try_from(prototype));
        if (!make_shape_private(heap, record).has_value()) {
            engine_stop(texts::should_perform_gc);
        }
    }
    return ordinary_object_create_empty(heap, prototype);
}

// All checks come before the allocation and all writes after it, so each false leaves the target
// as it was.
bool try_copy_data_properties_by_shape(Heap& heap, OrdinaryObjectIndex target, OrdinaryObjectIndex source)
{
    uint32_t const source_word = heap.objects[source].shape_word;
    // Copied by value, because its values class and length are still needed after the allocation.
    // The target's shape is only a reference and is not used past the checks.
    ObjectShapeRecord const source_shape = heap.shapes.shape(source_word);
    // This test comes first, so an empty source succeeds whatever the target looks like, even when
    // both are the same object.
    if (source_shape.len == 0) {
        return true; // Nothing to copy.
    }
    if (target == source) {
        return false;
    }
    uint32_t const target_word = heap.objects[target].shape_word;
    ObjectShapeRecord const& target_shape = heap.shapes.shape(target_word);
    // The shape carries the prototype, so taking over the source's shape would silently change the
    // target's prototype if the two differed. A target with the flag bit set or with keys of its
    // own is turned down too.
    if ((target_word & shape_word_flag) != 0 || target_shape.len != 0
        || target_shape.prototype.bits() != source_shape.prototype.bits()) {
        return false;
    }
    // A private shape belongs to its object alone.
    if (shape_is_private(heap, source_word)) {
        return false;
    }
    ElementsVector const values = ordinary_object_values(heap, source);
    // Entries with descriptors have accessors or non-default attributes. Sharing the storage
    // layout would not give the plain properties that a copy must create.
    if (heap.element_arrays.elements(values.cls).has_descriptors(values.index)) {
        return false;
    }
    for (PropertyKey key : heap.element_arrays.property_key_vector_get(source_shape.keys, source_shape.len)) {
        // A string key has one of two tags, depending on how the string is stored, and both are
        // accepted.
        bool const is_string = key.tag() == uint8_t(ValueTag::String) || key.tag() == uint8_t(ValueTag::SmallString);
        if (!is_string && !key.is_integer()) {
            return false; // Symbols keep their own order; private names are never copied.
        }
    }
    // One allocation as a whole from here: nothing collects before the writes. The copy is made
    // from a snapshot, as the allocation may move the source's storage.
    OZMIN_VM_ALLOCATION_POINT();
    auto const stored = heap.element_arrays.elements_vector_get(values);
    std::vector<Value> const copied(stored.begin(), stored.end());
    // The values class comes from the source's shape, so that the new storage fits the shape the
    // target is about to take.
    auto storage = heap.element_arrays.allocate(source_shape.values_class, copied, std::nullopt);
    if (!storage.has_value()) {
        return false;
    }
    heap.charge(uint64_t(source_shape.len) * sizeof(Value));
    // The flag bit describes the one object and not its shape, so it is masked off: a flagged
    // source still gives an unflagged target. Shape and values are replaced together, as the
    // shape's length must match the stored values.
    heap.set_shape_word(target, source_word & ~shape_word_flag);
    heap.objects[target].values = storage.value();
    return true;
}

Reserved<bool> define_new_data_property_cached(
    Agent& agent, OrdinaryObjectIndex object, PropertyKey key, Value value, uint32_t cache)
{
    Heap& heap = agent.heap;
    // Tested before anything is rooted or appended, so a refusal touches neither the object nor
    // the cache.
    if (!ordinary_is_extensible(heap, object)) {
        return false;
    }
    // The object is read again after the storage has grown.
    RootScope scope(agent.scoped_roots);
    Rooted<OrdinaryObjectIndex> rooted_object(agent.scoped_roots, object);
    auto added = ordinary_object_append_property(heap, object, key, value, std::nullopt);
    if (!added.has_value()) {
        return added.error();
    }
    // A private shape changes in place: its entries are kept by the cache repair rules, and
    // an entry with its values class would go stale.
    uint32_t shape_word = heap.objects[rooted_object.get()].shape_word;
    // Cache numbers start at 1: with 3 records, 1 to 3 are accepted, while 0 and 4 skip the
    // insertion. Requiring a miss keeps a second entry for the same shape out of the chain.
    if (cache != 0 && cache <= heap.lookup_cache_keys.records.size() && !shape_is_private(heap, shape_word)
        && PropertyLookupCache::lookup(heap, cache, shape_word).code == PropertyLookupCache::Hit::Code::Miss) {
        uint32_t length = heap.shapes.shape(shape_word).len;
        // The appended property is the last one of the new shape, so a length of 3 gives slot 2.
        // The length is at least 1 here, and the subtraction cannot wrap.
        PropertyLookupCache::insert_own(heap, cache, shape_word, length - 1);
    }
    return true;
}

JsResult<void> add_private_elements(Agent& agent, Value object, std::span<PrivateElement const> elements)
{
    Heap& heap = agent.heap;
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_object(agent.scoped_roots, object);
    // The names and functions wait in roots: every addition may allocate.
    RootedVector<PropertyKey> names(agent.scoped_roots);
    // Holds two values per element, in order: element 0 uses entries 0 and 1, element 1 uses
    // entries 2 and 3. Both are pushed even when a kind needs one or none, which keeps the index
    // arithmetic below valid.
    RootedVector<Value> functions(agent.scoped_roots);
    names.reserve(elements.size());
    functions.reserve(2 * elements.size());
    for (PrivateElement const& element : elements) {
        names.push_back(element.name);
        functions.push_back(element.first);
        functions.push_back(element.second);
    }
    for (size_t i = 0; i < elements.size(); ++i) {
        // The record is found again for each element, before its values are read: making a
        // backing object or growing the storage may move records.
        OrdinaryObjectIndex record = get_or_create_backing_object(agent, *Object::try_from(rooted_object.get()));
        Value first = functions.get(2 * i);
        Value second = functions.get(2 * i + 1);
        Value stored;
        std::optional<ElementDescriptor> descriptor;
        // The kind is no heap value, so it can be read from the caller's span even after a
        // collection. A field leaves the descriptor unset and gets default attributes; accessors
        // leave the stored value empty and keep their functions in the descriptor.
        switch (elements[i].kind) {
        case PrivateElement::Kind::Field:
            stored = first;
            break;
        case PrivateElement::Kind::Method:
            stored = first;
            descriptor = ElementDescriptor { ElementDescriptor::not_writable | ElementDescriptor::not_enumerable,
                Value(), Value() };
            break;
        case PrivateElement::Kind::Getter:
            descriptor = ElementDescriptor { ElementDescriptor::getter_only | ElementDescriptor::not_enumerable, first,
                Value() };
            break;
        // A lone setter sits in the first function slot, just as a lone getter does. Only the flag
        // tells them apart.
        case PrivateElement::Kind::Setter:
            descriptor = ElementDescriptor { ElementDescriptor::setter_only | ElementDescriptor::not_enumerable, first,
                Value() };
            break;
        case PrivateElement::Kind::GetterAndSetter:
            descriptor = ElementDescriptor { ElementDescriptor::getter_and_setter | ElementDescriptor::not_enumerable,
                first, second };
            break;
        }
        auto added = ordinary_object_append_property(heap, record, names.get(i), stored, descriptor);
        if (!added.has_value()) {
            // Stops at the first failure; elements appended in earlier rounds stay on the object.
            return Thrown { alloc_error_message(agent, added.error()) };
        }
    }
    return {};
}

// ECMA-262 ValidateAndApplyPropertyDescriptor ( O, P, extensible, Desc, current )
JsResult<bool> validate_and_apply_property_descriptor(Agent& agent, std::optional<OrdinaryObjectIndex> object,
    PropertyKey key, bool extensible, PropertyDescriptor const& descriptor,
    std::optional<PropertyDescriptor> const& current)
{
    // 2. No current property.
    if (!current) {
        // 2.a. and 2.b.
        if (!extensible) {
            return false;
        }
        if (!object) {
            // Validation alone ends here: a new property on an extensible object is allowed
            // whatever the descriptor says.
            return true;
        }
        // 2.c. and 2.d. The missing fields take their defaults.
        PropertyDescriptor created;
        if (descriptor.is_accessor_descriptor()) {
            created.get = descriptor.has_get() ? descriptor.get : Value::undefined();
            created.set = descriptor.has_set() ? descriptor.set : Value::undefined();
        } else {
            // A descriptor with neither value nor accessor fields also lands here and creates a
            // data property. For example, only enumerable 1 gives value undefined, writable 0,
            // enumerable 1, configurable 0.
            created.value = descriptor.has_value() ? descriptor.value : Value::undefined();
            created.writable = descriptor.writable == PropertyDescriptor::absent ? 0 : descriptor.writable;
        }
        created.enumerable = descriptor.enumerable == PropertyDescriptor::absent ? 0 : descriptor.enumerable;
        created.configurable = descriptor.configurable == PropertyDescriptor::absent ? 0 : descriptor.configurable;
        return write_descriptor(agent, *object, key, created);
    }
    PropertyDescriptor const& now = *current;
    // 3. An empty descriptor changes nothing.
    bool empty = !descriptor.has_value() && !descriptor.has_get() && !descriptor.has_set()
        && descriptor.writable == PropertyDescriptor::absent && descriptor.enumerable == PropertyDescriptor::absent
        && descriptor.configurable == PropertyDescriptor::absent;
    if (empty) {
        return true;
    }
    // 4. A non-configurable property.
    if (now.configurable == 0) {
        // Flags have three states: 0, 1 and absent. Absent or 0 passes, since neither asks to make
        // the property configurable again.
        if (descriptor.configurable == 1) {
            return false;
        }
        if (descriptor.enumerable != PropertyDescriptor::absent && descriptor.enumerable != now.enumerable) {
            return false;
        }
        // A generic descriptor names neither kind, so it cannot switch between data and accessor
        // and skips the kind test.
        bool generic = !descriptor.is_accessor_descriptor() && !descriptor.is_data_descriptor();
        if (!generic && descriptor.is_accessor_descriptor() != now.is_accessor_descriptor()) {
            return false;
        }
        if (now.is_accessor_descriptor()) {
            if (descriptor.has_get() && !same_function_field(agent, descriptor.get, now.get)) {
                return false;
            }
            if (descriptor.has_set() && !same_function_field(agent, descriptor.set, now.set)) {
                return false;
            }
        } else if (now.writable == 0) {
            // Reached only for a read-only data property. One that is non-configurable but still
            // writable skips this branch, so its value may change and writable may go from 1 to 0.
            if (descriptor.writable == 1) {
                return false;
            }
            // Restating the present value is allowed: with 5 stored, a value of 5 passes and 6 is
            // refused. SameValue treats NaN as equal to itself and tells +0 from -0.
            if (descriptor.has_value() && !same_value(agent, descriptor.value, now.value)) {
                return false;
            }
        }
    }
    // 5. Apply: merge the given fields into the current ones.
    if (!object) {
        return true;
    }
    PropertyDescriptor merged;
    // At most one of the two is expected to hold; when neither does, the property keeps its kind
    // and the last two branches carry its fields over.
    bool to_accessor = descriptor.is_accessor_descriptor();
    bool to_data = descriptor.is_data_descriptor();
    if (now.is_accessor_descriptor() && to_data) {
        // 5.a. Accessor to data: value and writable take their defaults.
        merged.value = descriptor.has_value() ? descriptor.value : Value::undefined();
        merged.writable = descriptor.writable == PropertyDescriptor::absent ? 0 : descriptor.writable;
    } else if (!now.is_accessor_descriptor() && to_accessor) {
        // 5.b. Data to accessor.
        merged.get = descriptor.has_get() ? descriptor.get : Value::undefined();
        // The old value and writable flag are dropped, not merged. A property with value 1 and all
        // flags 1, redefined with only a getter f, ends with getter f, setter undefined,
        // enumerable 1 and configurable 1.
        merged.set = descriptor.has_set() ? descriptor.set : Value::undefined();
    } else if (now.is_accessor_descriptor()) {
        merged.get = descriptor.has_get() ? descriptor.get : now.get;
        merged.set = descriptor.has_set() ? descriptor.set : now.set;
    } else {
        merged.value = descriptor.has_value() ? descriptor.value : now.value;
        merged.writable = descriptor.writable == PropertyDescriptor::absent ? now.writable : descriptor.writable;
    }
    // These two flags survive a change of kind, so absent means keep the current setting here,
    // unlike for a new property, where it means 0.
    merged.enumerable = descriptor.enumerable == PropertyDescriptor::absent ? now.enumerable : descriptor.enumerable;
    merged.configurable
        = descriptor.configurable == PropertyDescriptor::absent ? now.configurable : descriptor.configurable;
    return write_descriptor(agent, *object, key, merged);
}

bool is_compatible_property_descriptor(Agent& agent, bool extensible, PropertyDescriptor const& descriptor,
    std::optional<PropertyDescriptor> const& current)
{
    // Without an object nothing is written, so nothing can fail to allocate.
    auto answer = validate_and_apply_property_descriptor(
        agent, std::nullopt, PropertyKey::from_string_value(Value::empty_string()), extensible, descriptor, current);
    // The key is used only when writing, so it has no influence on this answer.
    return answer.has_value() && answer.value();
}

// ECMA-262 OrdinaryDefineOwnProperty ( O, P, Desc )
JsResult<bool> ordinary_define_own_property(
    Agent& agent, OrdinaryObjectIndex record, PropertyKey key, PropertyDescriptor const& descriptor)
{
    // 1. and 2.
    auto current = ordinary_get_own_property(agent.heap, record, key);
    // Read from the same record as the current property. It decides the outcome only when that
    // property is missing; existing properties can still be redefined on a non-extensible object.
    bool extensible = ordinary_is_extensible(agent.heap, record);
    // 3.
    return validate_and_apply_property_descriptor(agent, record, key, extensible, descriptor, current);
}

}
