/*
 * Converts between script objects and PropertyDescriptor, in both directions.
 * try_to_property_descriptor reads the fields through the try side of the object operations and
 * gives an empty optional when that side cannot answer; to_property_descriptor can run getters and
 * proxy traps, and so keeps its object and the fields read so far rooted. Both walk read_order,
 * store each present field through record_field and end in finish, which refuses a mix of accessor
 * and data fields. from_property_descriptor goes the other way and builds a plain object from the
 * fields that are present.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/property_descriptor_conversion.h"

#include <string>

#include "base/failure_text_builder.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"

namespace ozmin::vm {

namespace {

// One entry for each descriptor property; field_key gives its property name, so reading and
// building share the same spelling.
enum class Field : uint8_t { Enumerable, Configurable, Value, Writable, Get, Set };

// The fields in the order their properties are read.
constexpr Field read_order[]
    = { Field::Enumerable, Field::Configurable, Field::Value, Field::Writable, Field::Get, Field::Set };

PropertyKey field_key(Heap& heap, Field field)
{
    switch (field) {
    case Field::Enumerable:
        return property_key_from_str(heap, "enumerable");
    case Field::Configurable:
        return property_key_from_str(heap, "configurable");
    case Field::Value:
        return property_key_from_str(heap, "value");
    case Field::Writable:
        return property_key_from_str(heap, "writable");
    case Field::Get:
        return property_key_from_str(heap, "get");
    case Field::Set:
        return property_key_from_str(heap, "set");
    }
    engine_stop(texts::unreachable);
}

// Records one field's value; a getter or setter that is neither undefined nor a function
// value throws.
JsResult<void> record_field(Agent& agent, PropertyDescriptor& descriptor, Field field, Value value)
{
    // Called only for a property that exists, so a field not set here stays absent, which is
    // different from a field present with the value undefined.
    switch (field) {
    case Field::Enumerable:
        descriptor.enumerable = to_boolean(agent, value);
        break;
    case Field::Configurable:
        descriptor.configurable = to_boolean(agent, value);
        break;
    case Field::Value:
        descriptor.value = value;
        break;
    case Field::Writable:
        descriptor.writable = to_boolean(agent, value);
        break;
    case Field::Get:
        if (!value.is_undefined() && !value.is_function()) {
            return agent.throw_exception_with_message(ExceptionType::TypeError, texts::getter_not_callable);
        }
        descriptor.get = value;
        break;
    case Field::Set:
        if (!value.is_undefined() && !value.is_function()) {
            return agent.throw_exception_with_message(ExceptionType::TypeError, texts::setter_not_callable);
        }
        descriptor.set = value;
        break;
    }
    return {};
}

// The check after the six fields: an accessor field with a data field is over-defined.
JsResult<PropertyDescriptor> finish(Agent& agent, PropertyDescriptor descriptor)
{
    // For example { get: f, value: 1 } is refused. The check waits until the last field, so every
    // property has been read before this error is thrown.
    if (descriptor.is_accessor_descriptor() && descriptor.is_data_descriptor()) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::over_defined_descriptor);
    }
    return descriptor;
}

// The text of a non-object in the collection-capable form's message.
Value text_of_non_object(Agent& agent, Value value)
{
    // Symbols are handled first because ToString of a symbol is an error; they show their
    // descriptive string instead. If the conversion of another value fails, the tag string of its
    // kind stands in, so the message can still be made.
    if (value.is_symbol()) {
        return symbol_descriptive_string(agent, value);
    }
    auto converted = to_string_primitive(agent, value);
    return converted.is_error() ? object_kind_tag_string(agent, value) : converted.value();
}

}

// There are three outcomes: a thrown error, a descriptor, or an empty optional that means the try
// side could not finish. The fields read up to then are dropped with it, so a caller that goes on
// with to_property_descriptor starts again at the first field.
JsResult<std::optional<PropertyDescriptor>> try_to_property_descriptor(Agent& agent, Value value)
{
    // 1.
    auto object = Object::try_from(value);
    if (!object) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::descriptor_not_object);
    }
    PropertyDescriptor descriptor;
    for (Field field : read_order) {
        PropertyKey key = field_key(agent.heap, field);
        auto has = OZMIN_TRY(object->try_has_property(agent, key, 0));
        // The outer optional is empty when the try side cannot tell whether the property exists;
        // the bool inside is the answer itself.
        if (!has) {
            return std::optional<PropertyDescriptor>();
        }
        if (!*has) {
            continue;
        }
        TryGetResult read = object->try_get(agent, key, 0);
        // Stays undefined when the property was reported present but the read finds it unset; the
        // field is then recorded as present with undefined.
        Value field_value = Value::undefined();
        switch (read.code) {
        case TryGetResult::Code::Unset:
            break;
        case TryGetResult::Code::Value:
            field_value = read.payload;
            break;
        case TryGetResult::Code::Break:
            // A payload on Break is a thrown value and must reach the caller as an error; a Break
            // without one only means giving up.
            if (!read.payload.is_empty()) {
                return Thrown { read.payload };
            }
            return std::optional<PropertyDescriptor>();
        // The value would have to come from a getter or a proxy, which this form does not run.
        case TryGetResult::Code::Get:
        case TryGetResult::Code::Proxy:
            return std::optional<PropertyDescriptor>();
        }
        OZMIN_TRY_VOID(record_field(agent, descriptor, field, field_value));
    }
    return std::optional<PropertyDescriptor>(OZMIN_TRY(finish(agent, descriptor)));
}

JsResult<PropertyDescriptor> to_property_descriptor(Agent& agent, Value value)
{
    // 1.
    if (!value.is_object()) {
        // A string a script made can be long: the message size is checked against the heap
        // limit before it is built.
        Value text = text_of_non_object(agent, value);
        // Counts the fixed part of the message plus the bytes of the inserted text, so a refusal
        // returns before fill_text makes the string.
        uint64_t size = base::fixed_text_size(texts::descriptor_not_object_got) + string_byte_length(agent.heap, text);
        OZMIN_TRY_VOID(agent.check_heap_allocation(size));
        return agent.throw_exception(ExceptionType::TypeError,
            base::fill_text(texts::descriptor_not_object_got, string_bytes(agent.heap, text)));
    }
    // 2. The object stays rooted and is read back before every step; so do the fields read
    //    so far, while the getters of the later ones run.
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted(agent.scoped_roots, value);
    PropertyDescriptor descriptor;
    // Empty until the first field is recorded, then holds the rooted copy of the descriptor across
    // the next reads.
    std::optional<RootedDescriptor> rooted_descriptor;
    // Call this again for each use: an Object kept from before a getter or trap ran may be stale.
    auto object = [&] { return *Object::try_from(rooted.get()); };
    for (Field field : read_order) {
        PropertyKey key = field_key(agent.heap, field);
        // 3.
        bool has = OZMIN_TRY(object().internal_has_property(agent, key));
        if (!has) {
            continue;
        }
        Value field_value = OZMIN_TRY(get(agent, object(), key));
        // The get may have run script, so the local copy of earlier fields is refreshed before the
        // new one is added. With { value: o, writable: true }, the o read first is taken back from
        // its root here, after "writable" has been read.
        if (rooted_descriptor) {
            descriptor = rooted_descriptor->get();
        }
        OZMIN_TRY_VOID(record_field(agent, descriptor, field, field_value));
        // The old rooted copy is released before the new one is pushed, so the scoped roots hold
        // one descriptor at a time.
        rooted_descriptor.reset();
        rooted_descriptor.emplace(agent.scoped_roots, descriptor);
    }
    // Needed again after the loop: a missing field skips the refresh above, though the check for
    // it may have run a trap since the last field was recorded.
    if (rooted_descriptor) {
        descriptor = rooted_descriptor->get();
    }
    return finish(agent, descriptor);
}

// Takes an empty optional as "no such property" and answers undefined for it.
Value from_property_descriptor(Agent& agent, std::optional<PropertyDescriptor> const& descriptor)
{
    OZMIN_VM_ALLOCATION_POINT();
    // 1.
    if (!descriptor) {
        return Value::undefined();
    }
    // 2. The present fields in their order.
    struct Entry {
        Field field;
        Value value;
    };
    // Each field is added at most once, so six places are enough. The order of the blocks below is
    // the key order of the new object, and it differs from read_order.
    Entry entries[6];
    size_t count = 0;
    if (descriptor->has_value()) {
        entries[count++] = { Field::Value, descriptor->value };
    }
    // A flag has three states: absent adds no property, 1 gives true, and another present state
    // gives false.
    if (descriptor->writable != PropertyDescriptor::absent) {
        entries[count++] = { Field::Writable, Value::boolean(descriptor->writable == 1) };
    }
    if (descriptor->has_get()) {
        entries[count++] = { Field::Get, descriptor->get };
    }
    if (descriptor->has_set()) {
        entries[count++] = { Field::Set, descriptor->set };
    }
    if (descriptor->enumerable != PropertyDescriptor::absent) {
        entries[count++] = { Field::Enumerable, Value::boolean(descriptor->enumerable == 1) };
    }
    if (descriptor->configurable != PropertyDescriptor::absent) {
        entries[count++] = { Field::Configurable, Value::boolean(descriptor->configurable == 1) };
    }
    // 3. and 4. A plain object inheriting from %Object.prototype%, every entry a default data
    //    property.
    Value prototype = intrinsic_prototype_for(agent.running_realm_intrinsics(), ProtoIntrinsics::Object);
    auto object = ordinary_object_create_empty(agent.heap, prototype);
    // The keys are distinct because each field has at most one entry, so each append adds a new
    // property.
    for (size_t i = 0; i < count; ++i) {
        auto added = ordinary_object_append_property(
            agent.heap, object, field_key(agent.heap, entries[i].field), entries[i].value, std::nullopt);
        // This function returns a plain Value and has no way to report a failure, so a failed
        // append stops the engine instead of handing out a partly filled object.
        if (!added.has_value()) {
            engine_stop(texts::should_perform_gc);
        }
    }
    return Value::heap(ValueTag::Object, object.value());
}

}
