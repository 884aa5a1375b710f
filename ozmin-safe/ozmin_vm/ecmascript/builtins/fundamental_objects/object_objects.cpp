/*
 * Implements the Object constructor, its static functions such as Object.keys, Object.freeze and
 * Object.groupBy, and the methods of Object.prototype. The exported functions check and convert
 * their arguments, then either act on the object's internal methods or hand over to shared helpers
 * in the unnamed namespace. Since a getter, proxy trap or key conversion can run script and
 * allocate, values needed afterwards are held in Rooted slots or RootedVectors and read back from
 * them. Errors travel as JsResult: OZMIN_TRY passes a failure straight up, while the iterating
 * functions close their iterator before returning one raised while handling an element. Key walks
 * take agent steps where they call into the object for each key.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/object_objects.h"

#include <memory>
#include <vector>

#include "base/failure_text_builder.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/comparison.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/group_by.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/property_descriptor_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/fundamental_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/iteration.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/support.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/creation_from_constructor.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/engine_errors.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/property_operation_wrappers.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/proxy.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/keyed_group_table.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"

namespace ozmin::vm {

namespace {

// Symbol index that object_prototype_to_string wraps in a PropertyKey to look up the tag override.
// It must match the index the agent gives that symbol, or the lookup would read some other
// symbol's property.
constexpr uint32_t symbol_to_string_tag = 12;

// Takes the group table back from the scoped-collection stack on every way out.
class ScopedGroupTable {
public:
    // Pushing the table hands its ownership to the agent; this object keeps just the index
    // returned for it.
    explicit ScopedGroupTable(Agent& agent)
        : m_agent(agent)
        , m_collection(agent.scoped_collections.push_group_table(std::make_unique<KeyedGroupTable>()))
    {
    }
    ~ScopedGroupTable() { (void)m_agent.scoped_collections.take_group_table(m_collection); }
    // Copying is ruled out because two guards holding one index would both take the table back in
    // their destructors.
    ScopedGroupTable(ScopedGroupTable const&) = delete;
    ScopedGroupTable& operator=(ScopedGroupTable const&) = delete;
    // Looks the table up by index on each call instead of storing a reference, so callers should
    // also ask again after work that might touch the scoped collections.
    KeyedGroupTable& table() { return m_agent.scoped_collections.group_table(m_collection); }

private:
    Agent& m_agent;
    uint32_t m_collection;
};

bool is_symbol_key(PropertyKey key) { return key.tag() == uint8_t(ValueTag::Symbol); }
bool is_private_key(PropertyKey key) { return key.tag() == PropertyKey::private_name_tag; }

// A new empty object with the running realm's Object.prototype.
Value new_plain_object(Agent& agent, Value prototype)
{
    return Value::heap(ValueTag::Object, ordinary_object_create_empty(agent, prototype).value());
}

// Uses the intrinsics of the realm that is running now, so objects made by these functions inherit
// from the Object.prototype of that realm.
Value object_prototype_of_realm(Agent& agent)
{
    return intrinsic_prototype_for(agent.running_realm_intrinsics(), ProtoIntrinsics::Object);
}

// The own keys of an object, rooted while the caller runs script for each.
JsResult<void> own_keys_into(Agent& agent, Object object, RootedVector<PropertyKey>& keys)
{
    // The plain vector is not known to the collector, so its keys move into the caller's rooted
    // vector before anything else runs. Keys are appended, which means the caller should pass an
    // empty vector if it wants this object's keys alone.
    std::vector<PropertyKey> list = OZMIN_TRY(object.internal_own_property_keys(agent));
    keys.reserve(list.size());
    for (PropertyKey key : list) {
        keys.push_back(key);
    }
    return {};
}

// Selects what enumerable_own_properties collects. Keys never reads the property, so no getter
// runs for it; Values and Entries do read it.
enum class ListKind : uint8_t { Keys, Values, Entries };

// ECMA-262 EnumerableOwnProperties ( O, kind ) as an Array. Each key takes a step, so that
// the host's interrupt ends a walk whose getters or traps run long.
JsResult<Value> enumerable_own_properties(Agent& agent, Value value, ListKind kind)
{
    // Declared before the roots that use it, so it is destroyed after them on each return path.
    RootScope scope(agent.scoped_roots);
    Value converted = OZMIN_TRY(to_object(agent, value));
    Rooted<Value> object(agent.scoped_roots, converted);
    RootedVector<PropertyKey> keys(agent.scoped_roots);
    OZMIN_TRY_VOID(own_keys_into(agent, object_of(object.get()), keys));
    RootedVector<Value> results(agent.scoped_roots);
    for (size_t i = 0; i < keys.size(); ++i) {
        PropertyKey key = keys.get(i);
        // Symbol and private keys are dropped before the step is taken and before the object is
        // asked about them, so a proxy sees no descriptor trap for a symbol key here.
        if (is_symbol_key(key) || is_private_key(key)) {
            continue;
        }
        OZMIN_TRY_VOID(agent.take_step());
        // Enumerability is checked now and not when the keys were listed, because a getter read
        // earlier in the walk may have changed the object. For { get a() { delete this.b; return
        // 1; }, b: 2 } the list holds a and b, but b has no descriptor by its turn, so the values
        // are [1].
        auto descriptor = OZMIN_TRY(object_of(object.get()).internal_get_own_property(agent, keys.get(i)));
        if (!descriptor || descriptor->enumerable != 1) {
            continue;
        }
        if (kind == ListKind::Keys) {
            results.push_back(property_key_to_value(agent.heap, keys.get(i)));
            continue;
        }
        Value read = OZMIN_TRY(get(agent, object_of(object.get()), keys.get(i)));
        if (kind == ListKind::Values) {
            results.push_back(read);
            continue;
        }
        RootedVector<Value> pair(agent.scoped_roots);
        // The value just read is parked in a rooted vector while the key is turned into a Value,
        // since that conversion works on the heap. It is read back through pair.get(0) when the
        // two-element array is built. For { x: 5 } this yields ["x", 5].
        pair.push_back(read);
        Value key_value = property_key_to_value(agent.heap, keys.get(i));
        Value values[2] = { key_value, pair.get(0) };
        results.push_back(array_create_or_oom(agent, values));
    }
    return array_create_or_oom(agent, results.elements());
}

// The own keys of one type (strings with integers, or symbols) as an Array.
JsResult<Value> own_keys_of_type(Agent& agent, Value value, bool symbols)
{
    RootScope scope(agent.scoped_roots);
    Value converted = OZMIN_TRY(to_object(agent, value));
    Rooted<Value> object(agent.scoped_roots, converted);
    RootedVector<PropertyKey> keys(agent.scoped_roots);
    OZMIN_TRY_VOID(own_keys_into(agent, object_of(object.get()), keys));
    RootedVector<Value> results(agent.scoped_roots);
    for (size_t i = 0; i < keys.size(); ++i) {
        // One comparison serves both callers. With symbols false, a string key gives false !=
        // false and is kept, while a symbol key gives true != false and is skipped; with symbols
        // true the outcome is reversed. No descriptor is fetched, so non-enumerable keys are
        // listed too, such as the length of an array.
        if (is_private_key(keys.get(i)) || is_symbol_key(keys.get(i)) != symbols) {
            continue;
        }
        results.push_back(property_key_to_value(agent.heap, keys.get(i)));
    }
    return array_create_or_oom(agent, results.elements());
}

// The attributes of a descriptor whose key and fields wait in rooted vectors.
struct PendingDescriptor {
    uint8_t writable;
    uint8_t enumerable;
    uint8_t configurable;
};

// ECMA-262 ObjectDefineProperties ( O, Properties ).
JsResult<Value> object_define_properties_of(Agent& agent, Value target, Value properties)
{
    RootScope scope(agent.scoped_roots);
    // The target is rooted before the properties argument is converted, because the whole first
    // pass may run script before the target is used.
    Rooted<Value> rooted_target(agent.scoped_roots, target);
    Value converted = OZMIN_TRY(to_object(agent, properties));
    Rooted<Value> props(agent.scoped_roots, converted);
    RootedVector<PropertyKey> keys(agent.scoped_roots);
    OZMIN_TRY_VOID(own_keys_into(agent, object_of(props.get()), keys));
    // Each descriptor's key and its value, getter and setter (empty when absent), rooted.
    RootedVector<PropertyKey> descriptor_keys(agent.scoped_roots);
    RootedVector<Value> fields(agent.scoped_roots);
    std::vector<PendingDescriptor> flags;
    // First pass: read and check the descriptors without touching the target. If the second of
    // three descriptors is not an object, or one of its getters throws, the function leaves before
    // defining anything, so the target is not left half changed by a bad descriptor.
    for (size_t i = 0; i < keys.size(); ++i) {
        OZMIN_TRY_VOID(agent.take_step());
        auto own = OZMIN_TRY(object_of(props.get()).internal_get_own_property(agent, keys.get(i)));
        // Properties that are non-enumerable, or that vanished since the keys were listed, are
        // ignored. As a result positions in keys and in flags can differ: if the first of keys a,
        // b, c is skipped, b becomes entry 0. That is why descriptor_keys is filled separately.
        if (!own || own->enumerable != 1) {
            continue;
        }
        Value descriptor_object = OZMIN_TRY(get(agent, object_of(props.get()), keys.get(i)));
        if (!descriptor_object.is_object()) {
            return agent.throw_exception(ExceptionType::TypeError,
                base::fill_text(texts::descriptor_not_object_got, value_display_text(agent, descriptor_object)));
        }
        PropertyDescriptor descriptor = OZMIN_TRY(to_property_descriptor(agent, descriptor_object));
        descriptor_keys.push_back(keys.get(i));
        // Three pushes per descriptor, in the order value, getter, setter. The second pass depends
        // on this layout, and absent fields must be pushed too or later entries would shift.
        fields.push_back(descriptor.value);
        fields.push_back(descriptor.get);
        fields.push_back(descriptor.set);
        flags.push_back({ descriptor.writable, descriptor.enumerable, descriptor.configurable });
    }
    // Second pass: rebuild and apply the descriptors in the order they were read. Descriptor i
    // owns fields 3i to 3i + 2, so entry 2 uses fields 6, 7 and 8. A definition that fails here
    // throws with the earlier ones already applied.
    for (size_t i = 0; i < flags.size(); ++i) {
        // The initializer is positional, so its order must follow the member order of
        // PropertyDescriptor: value, get, set, writable, enumerable, configurable.
        PropertyDescriptor descriptor { fields.get(3 * i), fields.get(3 * i + 1), fields.get(3 * i + 2),
            flags[i].writable, flags[i].enumerable, flags[i].configurable };
        OZMIN_TRY_VOID(
            define_property_or_throw(agent, object_of(rooted_target.get()), descriptor_keys.get(i), descriptor));
    }
    return rooted_target.get();
}

// ECMA-262 SetIntegrityLevel ( O, level ).
JsResult<bool> set_integrity_level(Agent& agent, Value value, bool frozen)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> object(agent.scoped_roots, value);
    // Extension is stopped before the keys are listed, so no new property can slip in behind the
    // list. A refusal is returned as false, and the caller turns it into its own TypeError.
    bool status = OZMIN_TRY(object_of(value).internal_prevent_extensions(agent));
    if (!status) {
        return false;
    }
    RootedVector<PropertyKey> keys(agent.scoped_roots);
    OZMIN_TRY_VOID(own_keys_into(agent, object_of(object.get()), keys));
    for (size_t i = 0; i < keys.size(); ++i) {
        OZMIN_TRY_VOID(agent.take_step());
        PropertyDescriptor descriptor;
        // For sealing this is the one field set, so the same descriptor shape is applied to each
        // key without first looking at the property.
        descriptor.configurable = 0;
        if (frozen) {
            auto current = OZMIN_TRY(object_of(object.get()).internal_get_own_property(agent, keys.get(i)));
            // The property disappeared after the keys were listed, so there is nothing to freeze;
            // defining it would ask for a new property on an object that no longer accepts any.
            if (!current) {
                continue;
            }
            // An accessor has no writable attribute. Setting one would make this a data
            // descriptor, and a configurable accessor would be converted to a data property,
            // losing its getter and setter.
            if (!current->is_accessor_descriptor()) {
                descriptor.writable = 0;
            }
        }
        // A refused definition throws, with no rollback: the object stays non-extensible and the
        // keys handled so far keep their new attributes.
        OZMIN_TRY_VOID(define_property_or_throw(agent, object_of(object.get()), keys.get(i), descriptor));
    }
    return true;
}

// ECMA-262 TestIntegrityLevel ( O, level ).
JsResult<bool> test_integrity_level(Agent& agent, Value value, bool frozen)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> object(agent.scoped_roots, value);
    bool extensible = OZMIN_TRY(object_of(value).is_extensible(agent));
    // An extensible object is neither sealed nor frozen, whatever its properties are, so the keys
    // are not even listed. Conversely, a non-extensible object with no own properties passes both
    // tests and gives true.
    if (extensible) {
        return false;
    }
    RootedVector<PropertyKey> keys(agent.scoped_roots);
    OZMIN_TRY_VOID(own_keys_into(agent, object_of(object.get()), keys));
    for (size_t i = 0; i < keys.size(); ++i) {
        OZMIN_TRY_VOID(agent.take_step());
        auto current = OZMIN_TRY(object_of(object.get()).internal_get_own_property(agent, keys.get(i)));
        if (!current) {
            continue;
        }
        if (current->configurable == 1) {
            return false;
        }
        // Writability counts for the frozen test and for data properties alone. An object whose
        // sole property is a non-configurable but writable x is therefore sealed yet not frozen,
        // and a non-configurable accessor satisfies both.
        if (frozen && current->is_data_descriptor() && current->writable == 1) {
            return false;
        }
    }
    return true;
}

// The tag Object.prototype.toString gives before Symbol.toStringTag is read.
JsResult<std::string_view> builtin_tag(Agent& agent, Value value)
{
    switch (value.tag()) {
    case ValueTag::Boolean:
        return std::string_view("Boolean");
    case ValueTag::String:
    case ValueTag::SmallString:
        return std::string_view("String");
    case ValueTag::Arguments:
        return std::string_view("Arguments");
    case ValueTag::Array:
        return std::string_view("Array");
    case ValueTag::Error:
        return std::string_view("Error");
    case ValueTag::Date:
        return std::string_view("Date");
    case ValueTag::RegExp:
        return std::string_view("RegExp");
    case ValueTag::PrimitiveObject: {
        // A wrapper object is named after the primitive inside it: new String("a") gives String.
        // Wrappers around other kinds, such as symbols, fall through to Object and rely on the tag
        // property for a better name.
        Value inner = agent.heap.primitive_objects[PrimitiveObjectIndex::from_u32(value.index())].value;
        if (inner.is_boolean()) {
            return std::string_view("Boolean");
        }
        if (inner.is_string()) {
            return std::string_view("String");
        }
        if (inner.is_number()) {
            return std::string_view("Number");
        }
        return std::string_view("Object");
    }
    case ValueTag::Proxy: {
        // The array test comes first and can throw, which a revoked proxy causes. A proxy that is
        // not for an array is then named Function or Object according to whether it can be called.
        bool array = OZMIN_TRY(is_array_value(agent, value));
        if (array) {
            return std::string_view("Array");
        }
        return std::string_view(is_callable(agent.heap, value) ? "Function" : "Object");
    }
    default:
        break;
    }
    // Numbers and functions are tested by predicate after the switch, not by a single tag.
    // Whatever is left, including symbol primitives and plain objects, is called Object.
    if (value.is_number()) {
        return std::string_view("Number");
    }
    // Every function kind has [[Call]], promise finally functions included.
    if (value.is_function()) {
        return std::string_view("Function");
    }
    return std::string_view("Object");
}

// The TypeError of a static that needs an object: the value's text and " is not an object".
Thrown not_an_object_error(Agent& agent, Value value)
{
    return agent.throw_exception(
        ExceptionType::TypeError, base::fill_text(texts::is_not_an_object, value_display_text(agent, value)));
}

}

JsResult<Value> object_constructor(Agent& agent, Value, ArgumentsList arguments, Value new_target)
{
    Value value = arguments.get(0);
    // An empty or undefined new target means a plain call, Object(x), which goes on to the
    // conversion below.
    if (!new_target.is_empty() && !new_target.is_undefined()) {
        Value active = agent.execution_context_stack.back().function;
        // Compares the new target with the function now running. For new Object(5) they are equal
        // and 5 is wrapped. For class A extends Object {}, new A(5) has A as new target, so the
        // result is a fresh object created from A and the argument is ignored.
        if (active.is_empty() || active != new_target) {
            RootScope scope(agent.scoped_roots);
            // Rooted before the new object is allocated, as the new target is needed after that.
            Rooted<Value> rooted_new_target(agent.scoped_roots, new_target);
            Value object = new_plain_object(agent, object_prototype_of_realm(agent));
            return ordinary_create_from_constructor(agent, object, rooted_new_target.get(), ProtoIntrinsics::Object);
        }
    }
    if (value.is_undefined() || value.is_null()) {
        return new_plain_object(agent, object_prototype_of_realm(agent));
    }
    return to_object(agent, value);
}

JsResult<Value> object_prototype_has_own_property(Agent& agent, Value this_value, ArgumentsList arguments)
{
    RootScope scope(agent.scoped_roots);
    // The key is converted before the this value, and the order is visible to script: with a null
    // receiver and a key whose toString throws, the caller sees the key's error and not the
    // TypeError from to_object. The receiver travels through the conversion and comes back in
    // key.carried.
    KeyAndCarried key = OZMIN_TRY(to_property_key(agent, arguments.get(0), this_value));
    Rooted<PropertyKey> rooted_key(agent.scoped_roots, key.key);
    Value object = OZMIN_TRY(to_object(agent, key.carried));
    auto descriptor = OZMIN_TRY(object_of(object).internal_get_own_property(agent, rooted_key.get()));
    return Value::boolean(descriptor.has_value());
}

JsResult<Value> object_prototype_is_prototype_of(Agent& agent, Value this_value, ArgumentsList arguments)
{
    Value value = arguments.get(0);
    // Tested before the receiver is converted, so a primitive argument gives false even when the
    // receiver is null or undefined.
    if (!value.is_object()) {
        return Value::boolean(false);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> walked(agent.scoped_roots, value);
    Value converted = OZMIN_TRY(to_object(agent, this_value));
    Rooted<Value> object(agent.scoped_roots, converted);
    for (;;) {
        // The step lets the host interrupt the walk, since a proxy's getPrototypeOf trap can keep
        // answering with another object and make the chain endless.
        OZMIN_TRY_VOID(agent.take_step());
        // The walk begins at the argument's prototype, not at the argument itself, so an object
        // does not count as its own prototype. Both an empty and a null Value mark the end of the
        // chain.
        Value prototype = OZMIN_TRY(object_of(walked.get()).internal_get_prototype_of(agent));
        if (prototype.is_empty() || prototype.is_null()) {
            return Value::boolean(false);
        }
        if (object_identical(object_of(prototype), object_of(object.get()))) {
            return Value::boolean(true);
        }
        walked.set(prototype);
    }
}

JsResult<Value> object_prototype_property_is_enumerable(Agent& agent, Value this_value, ArgumentsList arguments)
{
    RootScope scope(agent.scoped_roots);
    // Same order as in object_prototype_has_own_property: key first, receiver second.
    KeyAndCarried key = OZMIN_TRY(to_property_key(agent, arguments.get(0), this_value));
    Rooted<PropertyKey> rooted_key(agent.scoped_roots, key.key);
    Value object = OZMIN_TRY(to_object(agent, key.carried));
    auto descriptor = OZMIN_TRY(object_of(object).internal_get_own_property(agent, rooted_key.get()));
    // A missing own property gives false, and inherited properties are not consulted.
    return Value::boolean(descriptor.has_value() && descriptor->enumerable == 1);
}

JsResult<Value> object_prototype_to_locale_string(Agent& agent, Value this_value, ArgumentsList)
{
    // The receiver is passed on unconverted, so a toString method that script has replaced sees
    // the original primitive as its this value.
    return invoke(agent, this_value, key_of(agent, "toString"), ArgumentsList());
}

JsResult<Value> object_prototype_to_string(Agent& agent, Value this_value, ArgumentsList)
{
    // Undefined and null get fixed answers here because to_object below would throw for them.
    if (this_value.is_undefined()) {
        return agent.heap.string_from_str("[object Undefined]");
    }
    if (this_value.is_null()) {
        return agent.heap.string_from_str("[object Null]");
    }
    RootScope scope(agent.scoped_roots);
    // Worked out before the tag property is read, because that read may run a getter which could
    // change the object.
    std::string_view builtin = OZMIN_TRY(builtin_tag(agent, this_value));
    Value object = OZMIN_TRY(to_object(agent, this_value));
    Value tag = OZMIN_TRY(get(agent, object_of(object), PropertyKey::symbol(symbol_to_string_tag)));
    std::string text = "[object ";
    // A tag that is not a string is ignored, not converted. An object whose tag is "Foo" gives
    // "[object Foo]"; one whose tag is 5 gives "[object Object]".
    if (tag.is_string()) {
        text += value_display_text(agent, tag);
    } else {
        text += builtin;
    }
    text += "]";
    return agent.heap.string_from_str(text);
}

JsResult<Value> object_prototype_value_of(Agent& agent, Value this_value, ArgumentsList)
{
    return to_object(agent, this_value);
}

JsResult<Value> object_assign(Agent& agent, Value, ArgumentsList arguments)
{
    RootScope scope(agent.scoped_roots);
    RootedVector<Value> sources(agent.scoped_roots);
    // The sources are copied into rooted storage up front, because getters and setters run by an
    // earlier source come before a later one is read. Index 0 is the target, so the sources start
    // at 1.
    for (uint32_t i = 1; i < arguments.size(); ++i) {
        sources.push_back(arguments.get(i));
    }
    Value converted = OZMIN_TRY(to_object(agent, arguments.get(0)));
    Rooted<Value> target(agent.scoped_roots, converted);
    Rooted<Value> from(agent.scoped_roots, Value::undefined());
    for (size_t s = 0; s < sources.size(); ++s) {
        Value source = sources.get(s);
        // Null and undefined sources are skipped, while a null or undefined target has already
        // thrown in to_object.
        if (source.is_undefined() || source.is_null()) {
            continue;
        }
        Value source_object = OZMIN_TRY(to_object(agent, source));
        from.set(source_object);
        RootedVector<PropertyKey> keys(agent.scoped_roots);
        OZMIN_TRY_VOID(own_keys_into(agent, object_of(from.get()), keys));
        for (size_t i = 0; i < keys.size(); ++i) {
            OZMIN_TRY_VOID(agent.take_step());
            auto descriptor = OZMIN_TRY(object_of(from.get()).internal_get_own_property(agent, keys.get(i)));
            // Checked when the key's turn comes, so a property that an earlier getter removed or
            // made non-enumerable is not copied. Symbol keys are not filtered out, unlike in
            // Object.keys.
            if (!descriptor || descriptor->enumerable != 1) {
                continue;
            }
            Value value = OZMIN_TRY(get(agent, object_of(from.get()), keys.get(i)));
            // This is an ordinary assignment with the target as receiver, so setters on the target
            // or its prototypes run instead of new properties being defined.
            bool stored = OZMIN_TRY(object_of(target.get()).internal_set(agent, keys.get(i), value, target.get()));
            // A refused store, for example to a read-only property, becomes a TypeError.
            // Properties copied before it stay on the target.
            if (!stored) {
                return agent.throw_exception(ExceptionType::TypeError,
                    base::fill_text(texts::could_not_set_property, property_key_display(agent.heap, keys.get(i))));
            }
        }
    }
    return target.get();
}

JsResult<Value> object_create(Agent& agent, Value, ArgumentsList arguments)
{
    Value prototype = arguments.get(0);
    if (!prototype.is_object() && !prototype.is_null()) {
        return type_error(agent, texts::prototype_object_or_null);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> properties(agent.scoped_roots, arguments.get(1));
    // A null prototype is passed on as an empty Value, the form used here for having no prototype;
    // object_get_prototype_of maps it back to null. The properties argument is rooted above
    // because this line allocates.
    Value object = new_plain_object(agent, prototype.is_null() ? Value() : prototype);
    // Only undefined means no properties were given. A null second argument goes on to
    // object_define_properties_of, where to_object rejects it.
    if (properties.get().is_undefined()) {
        return object;
    }
    return object_define_properties_of(agent, object, properties.get());
}

JsResult<Value> object_define_properties(Agent& agent, Value, ArgumentsList arguments)
{
    if (!arguments.get(0).is_object()) {
        return not_an_object_error(agent, arguments.get(0));
    }
    return object_define_properties_of(agent, arguments.get(0), arguments.get(1));
}

JsResult<Value> object_define_property(Agent& agent, Value, ArgumentsList arguments)
{
    if (!arguments.get(0).is_object()) {
        return not_an_object_error(agent, arguments.get(0));
    }
    RootScope scope(agent.scoped_roots);
    // The attributes object waits in a root because converting the key may run script.
    Rooted<Value> attributes(agent.scoped_roots, arguments.get(2));
    KeyAndCarried key = OZMIN_TRY(to_property_key(agent, arguments.get(1), arguments.get(0)));
    Rooted<PropertyKey> rooted_key(agent.scoped_roots, key.key);
    Rooted<Value> object(agent.scoped_roots, key.carried);
    // Checked after the key conversion, so a key whose toString throws is reported ahead of a
    // descriptor that is not an object.
    if (!attributes.get().is_object()) {
        return type_error(agent, texts::descriptor_not_object);
    }
    PropertyDescriptor descriptor = OZMIN_TRY(to_property_descriptor(agent, attributes.get()));
    OZMIN_TRY_VOID(define_property_or_throw(agent, object_of(object.get()), rooted_key.get(), descriptor));
    return object.get();
}

JsResult<Value> object_entries(Agent& agent, Value, ArgumentsList arguments)
{
    return enumerable_own_properties(agent, arguments.get(0), ListKind::Entries);
}

JsResult<Value> object_keys(Agent& agent, Value, ArgumentsList arguments)
{
    return enumerable_own_properties(agent, arguments.get(0), ListKind::Keys);
}

JsResult<Value> object_values(Agent& agent, Value, ArgumentsList arguments)
{
    return enumerable_own_properties(agent, arguments.get(0), ListKind::Values);
}

// Object.freeze and Object.seal: a non-object comes back as it is; a refusal throws `refused`.
JsResult<Value> set_integrity_level_of_argument(
    Agent& agent, ArgumentsList arguments, bool frozen, std::string_view refused)
{
    Value object = arguments.get(0);
    if (!object.is_object()) {
        return object;
    }
    RootScope scope(agent.scoped_roots);
    // Rooted so that the same object can be returned after set_integrity_level, which may have run
    // proxy traps.
    Rooted<Value> rooted(agent.scoped_roots, object);
    bool status = OZMIN_TRY(set_integrity_level(agent, object, frozen));
    if (!status) {
        return type_error(agent, refused);
    }
    return rooted.get();
}

JsResult<Value> object_freeze(Agent& agent, Value, ArgumentsList arguments)
{
    return set_integrity_level_of_argument(agent, arguments, true, texts::could_not_freeze);
}

JsResult<Value> object_seal(Agent& agent, Value, ArgumentsList arguments)
{
    return set_integrity_level_of_argument(agent, arguments, false, texts::could_not_seal);
}

JsResult<Value> object_prevent_extensions(Agent& agent, Value, ArgumentsList arguments)
{
    Value object = arguments.get(0);
    // Primitives are returned unchanged and do not cause an error, as in Object.freeze and
    // Object.seal.
    if (!object.is_object()) {
        return object;
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted(agent.scoped_roots, object);
    bool status = OZMIN_TRY(object_of(object).internal_prevent_extensions(agent));
    if (!status) {
        return type_error(agent, texts::could_not_prevent_extensions);
    }
    return rooted.get();
}

JsResult<Value> object_is_frozen(Agent& agent, Value, ArgumentsList arguments)
{
    Value object = arguments.get(0);
    if (!object.is_object()) {
        // A primitive has no properties that could change, so it counts as frozen;
        // object_is_sealed answers likewise.
        return Value::boolean(true);
    }
    bool frozen = OZMIN_TRY(test_integrity_level(agent, object, true));
    return Value::boolean(frozen);
}

JsResult<Value> object_is_sealed(Agent& agent, Value, ArgumentsList arguments)
{
    Value object = arguments.get(0);
    if (!object.is_object()) {
        return Value::boolean(true);
    }
    bool sealed = OZMIN_TRY(test_integrity_level(agent, object, false));
    return Value::boolean(sealed);
}

JsResult<Value> object_is_extensible(Agent& agent, Value, ArgumentsList arguments)
{
    Value object = arguments.get(0);
    if (!object.is_object()) {
        // The opposite default from the frozen and sealed tests: a primitive cannot take new
        // properties, so the answer is false.
        return Value::boolean(false);
    }
    bool extensible = OZMIN_TRY(object_of(object).is_extensible(agent));
    return Value::boolean(extensible);
}

JsResult<Value> object_get_own_property_descriptor(Agent& agent, Value, ArgumentsList arguments)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> key_value(agent.scoped_roots, arguments.get(1));
    // Here the object is converted before the key, the reverse of
    // object_prototype_has_own_property. A null first argument therefore throws before any key
    // conversion runs script.
    Value converted = OZMIN_TRY(to_object(agent, arguments.get(0)));
    KeyAndCarried key = OZMIN_TRY(to_property_key(agent, key_value.get(), converted));
    auto descriptor = OZMIN_TRY(object_of(key.carried).internal_get_own_property(agent, key.key));
    if (!descriptor) {
        return Value::undefined();
    }
    return from_property_descriptor(agent, descriptor);
}

JsResult<Value> object_get_own_property_descriptors(Agent& agent, Value, ArgumentsList arguments)
{
    RootScope scope(agent.scoped_roots);
    Value converted = OZMIN_TRY(to_object(agent, arguments.get(0)));
    Rooted<Value> object(agent.scoped_roots, converted);
    RootedVector<PropertyKey> keys(agent.scoped_roots);
    OZMIN_TRY_VOID(own_keys_into(agent, object_of(object.get()), keys));
    Rooted<Value> result(agent.scoped_roots, new_plain_object(agent, object_prototype_of_realm(agent)));
    for (size_t i = 0; i < keys.size(); ++i) {
        OZMIN_TRY_VOID(agent.take_step());
        auto descriptor = OZMIN_TRY(object_of(object.get()).internal_get_own_property(agent, keys.get(i)));
        // A key with no descriptor any more is left out, so the result never holds an undefined
        // entry for it.
        if (!descriptor) {
            continue;
        }
        Value described = from_property_descriptor(agent, descriptor);
        OZMIN_TRY_VOID(try_create_data_property(agent, object_of(result.get()), keys.get(i), described));
    }
    return result.get();
}

JsResult<Value> object_get_own_property_names(Agent& agent, Value, ArgumentsList arguments)
{
    return own_keys_of_type(agent, arguments.get(0), false);
}

JsResult<Value> object_get_own_property_symbols(Agent& agent, Value, ArgumentsList arguments)
{
    return own_keys_of_type(agent, arguments.get(0), true);
}

JsResult<Value> object_get_prototype_of(Agent& agent, Value, ArgumentsList arguments)
{
    Value object = OZMIN_TRY(to_object(agent, arguments.get(0)));
    Value prototype = OZMIN_TRY(object_of(object).internal_get_prototype_of(agent));
    // An object without a prototype is reported internally as an empty Value, which must not reach
    // script, so it becomes null.
    return prototype.is_empty() ? Value::null() : prototype;
}

JsResult<Value> object_set_prototype_of(Agent& agent, Value, ArgumentsList arguments)
{
    Value object = arguments.get(0);
    Value prototype = arguments.get(1);
    // The checks run in a fixed order: a null or undefined target, then a prototype of the wrong
    // type, then a primitive target. So setPrototypeOf(1, 5) throws, while setPrototypeOf(1, null)
    // returns 1 untouched.
    if (object.is_undefined() || object.is_null()) {
        return type_error(agent, texts::cannot_convert_to_object);
    }
    if (!prototype.is_object() && !prototype.is_null()) {
        return type_error(agent, texts::prototype_object_or_null);
    }
    if (!object.is_object()) {
        return object;
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted(agent.scoped_roots, object);
    bool status
        = OZMIN_TRY(object_of(object).internal_set_prototype_of(agent, prototype.is_null() ? Value() : prototype));
    // The internal method reports refusal as false, for example for a non-extensible object given
    // a different prototype or a change that would form a cycle. That becomes a TypeError here.
    if (!status) {
        return type_error(agent, texts::could_not_set_prototype);
    }
    return rooted.get();
}

JsResult<Value> object_is(Agent& agent, Value, ArgumentsList arguments)
{
    // SameValue differs from === in two cases: NaN is the same as NaN, and +0 is not the same as
    // -0.
    return Value::boolean(same_value(agent, arguments.get(0), arguments.get(1)));
}

JsResult<Value> object_has_own(Agent& agent, Value, ArgumentsList arguments)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> key_value(agent.scoped_roots, arguments.get(1));
    // Object before key, as in object_get_own_property_descriptor and unlike the hasOwnProperty
    // method.
    Value converted = OZMIN_TRY(to_object(agent, arguments.get(0)));
    KeyAndCarried key = OZMIN_TRY(to_property_key(agent, key_value.get(), converted));
    auto descriptor = OZMIN_TRY(object_of(key.carried).internal_get_own_property(agent, key.key));
    return Value::boolean(descriptor.has_value());
}

JsResult<Value> object_from_entries(Agent& agent, Value, ArgumentsList arguments)
{
    Value iterable = arguments.get(0);
    if (iterable.is_undefined() || iterable.is_null()) {
        return type_error(agent, texts::cannot_convert_to_object);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_iterable(agent.scoped_roots, iterable);
    Rooted<Value> result(agent.scoped_roots, new_plain_object(agent, object_prototype_of_realm(agent)));
    IteratorRecord record = OZMIN_TRY(fundamental_get_iterator(agent, rooted_iterable.get()));
    Rooted<Value> iterator(agent.scoped_roots, record.iterator);
    Rooted<Value> next_method(agent.scoped_roots, record.next_method);
    if (!is_callable(agent.heap, next_method.get())) {
        return type_error(agent, texts::not_a_function);
    }
    // Refreshes the plain record from the rooted slots before it is used, so that stepping and
    // closing work on the values the roots hold now. Pass current() and not record to the iterator
    // helpers.
    auto current = [&]() -> IteratorRecord& {
        record.iterator = iterator.get();
        record.next_method = next_method.get();
        return record;
    };
    Rooted<Value> entry(agent.scoped_roots, Value::undefined());
    Rooted<Value> entry_key(agent.scoped_roots, Value::undefined());
    for (;;) {
        // A failure while stepping goes straight up without closing the iterator, since it comes
        // from the iterator itself. Failures below come from handling an entry, and they close the
        // iterator first and pass the error along.
        std::optional<Value> next = OZMIN_TRY(fundamental_iterator_step_value(agent, current()));
        if (!next) {
            return result.get();
        }
        if (!next->is_object()) {
            Thrown error = agent.throw_exception(
                ExceptionType::TypeError, base::fill_text(texts::entry_not_object, value_display_text(agent, *next)));
            return fundamental_iterator_close(agent, current(), error);
        }
        entry.set(*next);
        // The entry is read in a fixed order that script can observe: element 0, element 1, then
        // the conversion of the key. Results are examined by hand instead of through OZMIN_TRY,
        // which would return without closing the iterator.
        auto key = get(agent, object_of(entry.get()), PropertyKey::integer(0));
        if (key.is_error()) {
            return fundamental_iterator_close(agent, current(), key.error());
        }
        entry_key.set(key.value());
        auto value = get(agent, object_of(entry.get()), PropertyKey::integer(1));
        if (value.is_error()) {
            return fundamental_iterator_close(agent, current(), value.error());
        }
        Rooted<Value> entry_value(agent.scoped_roots, value.value());
        auto property_key = to_property_key(agent, entry_key.get(), entry_value.get());
        if (property_key.is_error()) {
            return fundamental_iterator_close(agent, current(), property_key.error());
        }
        // A repeated key overwrites the earlier value: [["a", 1], ["a", 2]] gives { a: 2 }. The
        // value comes from the carried field because the key conversion may have run script.
        auto created = try_create_data_property(
            agent, object_of(result.get()), property_key.value().key, property_key.value().carried);
        if (created.is_error()) {
            return fundamental_iterator_close(agent, current(), created.error());
        }
    }
}

JsResult<Value> object_group_by(Agent& agent, Value, ArgumentsList arguments)
{
    Value items = arguments.get(0);
    Value callback = arguments.get(1);
    if (items.is_undefined() || items.is_null()) {
        return type_error(agent, texts::cannot_convert_to_object);
    }
    // The callback is checked before the iterator is requested, so a bad callback causes no
    // visible iteration.
    if (!is_callable(agent.heap, callback)) {
        return type_error(agent, texts::callback_not_callable);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_callback(agent.scoped_roots, callback);
    IteratorRecord record = OZMIN_TRY(fundamental_get_iterator(agent, items));
    Rooted<Value> iterator(agent.scoped_roots, record.iterator);
    Rooted<Value> next_method(agent.scoped_roots, record.next_method);
    if (!is_callable(agent.heap, next_method.get())) {
        return type_error(agent, texts::not_a_function);
    }
    auto current = [&]() -> IteratorRecord& {
        record.iterator = iterator.get();
        record.next_method = next_method.get();
        return record;
    };
    // The groups in the order their keys were first seen, keyed by the key's value (a String
    // or a Symbol) in the scoped collections, where the collector keeps them.
    ScopedGroupTable groups(agent);
    Rooted<Value> element(agent.scoped_roots, Value::undefined());
    int64_t k = 0;
    for (;;) {
        std::optional<Value> next = OZMIN_TRY(fundamental_iterator_step_value(agent, current()));
        if (!next) {
            break;
        }
        element.set(*next);
        // Guards the index passed to the callback. The last one accepted is 4294967293; an element
        // arriving at 4294967294 closes the iterator with an error. k is 64 bits wide, so neither
        // the comparison nor the increment wraps.
        if (k >= int64_t(UINT32_MAX) - 1) {
            Thrown error = type_error(agent, texts::maximum_array_size);
            return fundamental_iterator_close(agent, current(), error);
        }
        Value call_arguments[2] = { element.get(), Value::integer(k) };
        auto key = call(agent, rooted_callback.get(), Value::undefined(), ArgumentsList(call_arguments, 2));
        if (key.is_error()) {
            return fundamental_iterator_close(agent, current(), key.error());
        }
        // The callback's result becomes a property key before grouping, so 1 and "1" fall into the
        // same group. The element rides along and is stored again from the carried field.
        auto property_key = to_property_key(agent, key.value(), element.get());
        if (property_key.is_error()) {
            return fundamental_iterator_close(agent, current(), property_key.error());
        }
        element.set(property_key.value().carried);
        Value group_key = property_key_to_value(agent.heap, property_key.value().key);
        add_value_to_keyed_group(agent, groups.table(), group_key, element.get());
        k += 1;
    }
    // The result has no prototype, so a group named "toString" or "constructor" cannot be confused
    // with an inherited member.
    Rooted<Value> result(agent.scoped_roots, new_plain_object(agent, Value()));
    for (size_t group = 0; group < groups.table().groups().size(); ++group) {
        KeyedGroup const& entry = groups.table().groups()[group];
        Value array = array_create_or_oom(agent, entry.members);
        // The key is fetched from the table again after the array was allocated, so it is the
        // value the table holds at this point. With items 1, 2, 3 grouped as odd and even, the
        // loop defines odd as [1, 3] and then even as [2].
        Value key_value = groups.table().groups()[group].key;
        // Undoes property_key_to_value: a symbol goes back by its index, and a string is parsed
        // back into whichever key form suits it.
        PropertyKey key = key_value.is_symbol() ? PropertyKey::symbol(key_value.index())
                                                : property_key_from_value(agent.heap, key_value);
        OZMIN_TRY_VOID(try_create_data_property(agent, object_of(result.get()), key, array));
    }
    return result.get();
}

}
