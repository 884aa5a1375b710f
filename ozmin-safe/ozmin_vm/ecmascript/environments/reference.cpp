/*
 * Reads and writes what a script reference names: a variable, a property, a super property, a
 * private element or an undeclared name. The work comes in two halves. The try functions give an
 * outcome that is either final, a getter, setter or proxy still to be run, or a GiveUp. The
 * complete functions take that outcome with the same reference and finish the job; they may run
 * script and collect, so they keep values in the agent's scoped roots, and the vm_ functions park
 * the running `Vm` around them. Converting an expression key rewrites the reference to its plain
 * key kind, so later steps do not convert it again.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/environments/reference.h"

#include <initializer_list>
#include <string>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/composed_error.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/environments.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/frame_state.h"
#include "ozmin-safe/ozmin_vm/ecmascript/environments/this_binding.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"
#include "ozmin-safe/ozmin_vm/heap/shapes.h"

namespace ozmin::vm {

namespace {

// Strictness is the lowest bit of the kind, so the sloppy kind goes in and its strict twin comes
// out: 4 becomes 5.
ReferenceKind with_strict(ReferenceKind kind, bool strict) { return ReferenceKind(uint8_t(kind) | (strict ? 1 : 0)); }

// Clears the strict bit so that both forms compare equal: 5 and 4 give 4. The functions below
// compare the result with 0 for unresolvable, 2 for variable, 4 for property, 12 for property with
// an expression key, 20 for super and 28 for super with an expression key.
uint8_t base_kind(Reference const& reference) { return uint8_t(reference.kind) & ~1; }

// For these two kinds the reference's name is still the raw key value, possibly an object, and has
// to be converted before a lookup.
bool is_expression_kind(Reference const& reference) { return base_kind(reference) == 12 || base_kind(reference) == 28; }

// Kinds are built by casting numbers, so a value outside the enumerators is possible in principle.
// Stopping here matters because the switches that follow send whatever they do not list to the
// property paths. A new kind has to be added to this list as well.
void check_kind(Reference const& reference)
{
    switch (reference.kind) {
    case ReferenceKind::Unresolvable:
    case ReferenceKind::UnresolvableStrict:
    case ReferenceKind::Variable:
    case ReferenceKind::VariableStrict:
    case ReferenceKind::Property:
    case ReferenceKind::PropertyStrict:
    case ReferenceKind::PropertyExpression:
    case ReferenceKind::PropertyExpressionStrict:
    case ReferenceKind::Super:
    case ReferenceKind::SuperStrict:
    case ReferenceKind::SuperExpression:
    case ReferenceKind::SuperExpressionStrict:
        return;
    }
    engine_stop(texts::unreachable);
}

// The TypeError of an undefined or null base.
Thrown cannot_read_property(Agent& agent, Value key, Value base)
{
    // Whatever is not undefined is shown as null, so callers must have checked that the base is
    // one of the two.
    return throw_composed_error(agent, ExceptionType::TypeError, texts::cannot_read_property,
        reference_display_text(agent, key), std::string_view(base.is_undefined() ? "undefined" : "null"));
}

// The TypeError of a refused strict store.
Thrown could_not_set_property(Agent& agent, PropertyKey key, Value base)
{
    // Each display text may allocate (an integer key's string, a symbol's descriptive
    // string): the base and the first text are rooted across the second.
    RootScope scope(agent.scoped_roots);
    Rooted<Value> shown_base(agent.scoped_roots, base);
    Rooted<Value> key_text(agent.scoped_roots, reference_display_text(agent, property_key_to_value(agent.heap, key)));
    Value base_text = reference_display_text(agent, shown_base.get());
    // The base text comes from the last display call and is used at once, while the key text was
    // made before that call and is therefore read back from its root.
    return throw_composed_error(
        agent, ExceptionType::TypeError, texts::could_not_set_property_of, key_text.get(), base_text);
}

// The exception travels in the value slot. The receiver and the integer key 0 are fillers that the
// completing half does not read for a Thrown outcome.
GetOutcome thrown_get(Thrown thrown)
{
    return { GetOutcome::Code::Thrown, thrown.value, Value(), PropertyKey::integer(0) };
}
PutOutcome thrown_put(Thrown thrown)
{
    return { PutOutcome::Code::Thrown, thrown.value, Value(), PropertyKey::integer(0) };
}

// A private element read: own storage only, never the prototype chain.
GetOutcome get_private(Agent& agent, Value base, PropertyKey key)
{
    // A primitive is not looked up through its prototype here: it fails with the same error as an
    // object that lacks the element.
    if (!base.is_object()) {
        return thrown_get(agent.throw_exception_with_message(ExceptionType::TypeError, texts::private_wrong_class));
    }
    // The access is not forwarded to the proxy's target or to a trap; it throws at once.
    if (base.tag() == ValueTag::Proxy) {
        return thrown_get(agent.throw_exception_with_message(ExceptionType::Error, texts::private_through_proxy));
    }
    // The base is known to be an object here, so the dereference holds. An object without backing
    // storage has no private elements and ends in the same error as a missing one.
    auto storage = backing_object_or_none(agent.heap, *Object::try_from(base));
    auto element = storage ? ordinary_get_own_property(agent.heap, *storage, key) : std::nullopt;
    if (!element) {
        return thrown_get(agent.throw_exception_with_message(ExceptionType::TypeError, texts::private_wrong_class));
    }
    if (!element->is_accessor_descriptor()) {
        return { GetOutcome::Code::Value, element->value, Value(), key };
    }
    // Unlike an ordinary property, which reads as undefined when its accessor has no getter, a
    // private accessor without one throws.
    if (!element->get.is_function()) {
        return thrown_get(agent.throw_exception_with_message(ExceptionType::TypeError, texts::private_without_getter));
    }
    return { GetOutcome::Code::Getter, element->get, base, key };
}

// The get path of a property reference once its key has converted.
GetOutcome get_with_key(Agent& agent, Reference const& reference, PropertyKey key, uint32_t cache)
{
    Value base = reference.base;
    // Private names leave before the undefined and null check below, so a private read on an
    // undefined base reports the wrong class error and not the one for unreadable properties.
    if (key.tag() == PropertyKey::private_name_tag) {
        return get_private(agent, base, key);
    }
    // The receiver is taken from the reference before a primitive base is swapped for its
    // prototype. A getter found on the prototype of a number therefore gets the number itself, and
    // a super read gets the reference's own this value.
    Value receiver = reference_this_value(agent, reference);
    auto object = Object::try_from(base);
    if (!object) {
        if (base.is_undefined() || base.is_null()) {
            return thrown_get(cannot_read_property(agent, property_key_to_value(agent.heap, key), base));
        }
        if (base.is_string()) {
            // A string's own properties, such as its length, come before those of its prototype.
            // When there is none for this key, the lookup goes on to the prototype like that of
            // other primitives.
            if (auto own = string_own_property_value(agent.heap, base, key)) {
                return { GetOutcome::Code::Value, *own, Value(), key };
            }
        }
        // OPTIMIZATION: no wrapper; the kind's prototype answers.
        object = Object::try_from(primitive_prototype(agent, base));
    }
    TryGetResult read = object->try_get(agent, key, cache);
    switch (read.code) {
    case TryGetResult::Code::Unset:
        return { GetOutcome::Code::Absent, Value(), Value(), key };
    case TryGetResult::Code::Value:
        return { GetOutcome::Code::Value, read.payload, Value(), key };
    case TryGetResult::Code::Get:
        return { GetOutcome::Code::Getter, read.payload, receiver, key };
    case TryGetResult::Code::Proxy:
        return { GetOutcome::Code::Proxy, read.payload, receiver, key };
    case TryGetResult::Code::Break:
        // Break has two meanings: with a payload it carries a thrown exception, without one the
        // quick lookup could not decide and the full read has to be done.
        if (!read.payload.is_empty()) {
            return thrown_get(Thrown { read.payload });
        }
        break;
    }
    return { GetOutcome::Code::GiveUp, Value(), Value(), key };
}

// A private element store: own storage only.
PutOutcome put_private(Agent& agent, Value object, PropertyKey key, Value value)
{
    // There is no check for a primitive as in get_private, because both callers of put_with_key
    // pass the result of ToObject.
    if (object.tag() == ValueTag::Proxy) {
        return thrown_put(agent.throw_exception_with_message(ExceptionType::Error, texts::private_through_proxy));
    }
    auto storage = backing_object_or_none(agent.heap, *Object::try_from(object));
    auto element = storage ? ordinary_get_own_property(agent.heap, *storage, key) : std::nullopt;
    if (!element) {
        return thrown_put(agent.throw_exception_with_message(ExceptionType::TypeError, texts::private_wrong_class));
    }
    if (element->is_accessor_descriptor()) {
        // An accessor with only a getter refuses the store by throwing, in sloppy code too; the
        // strictness of the reference plays no part in private stores.
        if (!element->set.is_function()) {
            return thrown_put(agent.throw_exception_with_message(ExceptionType::TypeError, texts::private_getter_only));
        }
        return { PutOutcome::Code::Setter, element->set, object, key };
    }
    // Private methods are stored as non-writable data properties; fields are writable.
    if (element->writable != 1) {
        return thrown_put(
            agent.throw_exception_with_message(ExceptionType::TypeError, texts::private_method_assignment));
    }
    // The value goes straight into the object's values array, with no [[Set]] involved. A key's
    // position in the shape's key list is also the position of its value, so the search runs over
    // as many keys as there are values. The element was found just above, so a failed search or a
    // failed write means broken heap state and stops the engine.
    Heap& heap = agent.heap;
    ElementsVector values = ordinary_object_values(heap, *storage);
    auto const& shape = heap.shapes.shape(heap.objects[*storage].shape_word);
    auto position = property_key_vector_find(heap, shape.keys, values.len, key);
    if (!position || !heap.element_arrays.elements_vector_try_write_in_place(values, *position, value)) {
        engine_stop(texts::unreachable);
    }
    return { PutOutcome::Code::Done, Value(), Value(), key };
}

// What a quick [[Set]] answered, as the put path's outcome: a setter or proxy still to run
// gets the receiver, a Break with a payload is a thrown exception, one without gives up.
PutOutcome put_outcome_of(TrySetResult const& stored, Value receiver, PropertyKey key)
{
    switch (stored.code) {
    case TrySetResult::Code::Done:
        return { PutOutcome::Code::Done, Value(), Value(), key };
    // A refusal that arrives here is one to be ignored: put_with_key has already turned the strict
    // case into a TypeError, and a store to an undeclared name drops it.
    case TrySetResult::Code::Refused:
        return { PutOutcome::Code::Refused, Value(), Value(), key };
    case TrySetResult::Code::Set:
        return { PutOutcome::Code::Setter, stored.payload, receiver, key };
    case TrySetResult::Code::Proxy:
        return { PutOutcome::Code::Proxy, stored.payload, receiver, key };
    case TrySetResult::Code::Break:
        if (!stored.payload.is_empty()) {
            return thrown_put(Thrown { stored.payload });
        }
        break;
    }
    return { PutOutcome::Code::GiveUp, Value(), Value(), key };
}

// Steps 4 and 6 of the put path: [[Set]] on ToObject(base) with a converted key.
PutOutcome put_with_key(
    Agent& agent, Reference const& reference, Value object, PropertyKey key, Value value, uint32_t cache)
{
    if (key.tag() == PropertyKey::private_name_tag) {
        return put_private(agent, object, key, value);
    }
    // The receiver comes from the reference and not from the converted object. For a store to a
    // property of the number 5, the lookup runs on the wrapper object while a setter gets 5
    // itself.
    Value receiver = reference_this_value(agent, reference);
    TrySetResult stored = Object::try_from(object)->try_set(agent, key, value, receiver, cache);
    // Strict code throws; sloppy code is refused silently.
    if (stored.code == TrySetResult::Code::Refused && reference.is_strict()) {
        // The message shows the base as the script gave it, not the wrapper that ToObject made.
        return thrown_put(could_not_set_property(agent, key, reference.base));
    }
    return put_outcome_of(stored, receiver, key);
}

// The global object of the running execution context's realm.
Value running_global_object(Agent& agent)
{
    GlobalEnvironmentIndex global = running_global_environment(agent);
    return object_environment_binding_object(agent, global_object_record(agent, global));
}

// The get path of a variable reference: it reads its environment.
GetOutcome get_variable(Agent& agent, Reference const& reference)
{
    PropertyKey key = property_key_from_value(agent.heap, reference.name);
    // The cache is the one recorded in the reference when it was made; the cache argument of
    // try_get_value is not used for variables.
    BindingAccess access
        = try_get_binding_value(agent, reference.environment, reference.name, reference.is_strict(), reference.cache);
    switch (access.code) {
    case BindingAccess::Code::Value:
        return { GetOutcome::Code::Value, access.value, Value(), key };
    case BindingAccess::Code::Getter:
        // reference_this_value stops the engine for an environment that is not an object, global
        // or module one, so a getter or proxy answer must come from one of those.
        return { GetOutcome::Code::Getter, access.value, reference_this_value(agent, reference), key };
    case BindingAccess::Code::Proxy:
        return { GetOutcome::Code::Proxy, access.value, reference_this_value(agent, reference), key };
    case BindingAccess::Code::Thrown:
        return thrown_get(Thrown { access.value });
    // A setter is no answer to a read, so it is handled like GiveUp and the completing half reads
    // the binding from the start.
    case BindingAccess::Code::Setter:
    case BindingAccess::Code::GiveUp:
        break;
    }
    return { GetOutcome::Code::GiveUp, Value(), Value(), key };
}

// The put path of a variable reference: it writes its environment.
PutOutcome put_variable(Agent& agent, Reference const& reference, Value value)
{
    PropertyKey key = property_key_from_value(agent.heap, reference.name);
    BindingAccess access = try_set_mutable_binding(
        agent, reference.environment, reference.name, value, reference.is_strict(), reference.cache);
    switch (access.code) {
    case BindingAccess::Code::Value:
        // For a store, the Value code means that the binding was written; the value in the answer
        // is not used.
        return { PutOutcome::Code::Done, Value(), Value(), key };
    case BindingAccess::Code::Setter:
        return { PutOutcome::Code::Setter, access.value, reference_this_value(agent, reference), key };
    case BindingAccess::Code::Proxy:
        return { PutOutcome::Code::Proxy, access.value, reference_this_value(agent, reference), key };
    case BindingAccess::Code::Thrown:
        return thrown_put(Thrown { access.value });
    case BindingAccess::Code::Getter:
    case BindingAccess::Code::GiveUp:
        break;
    }
    return { PutOutcome::Code::GiveUp, Value(), Value(), key };
}

// The put path of an unresolvable sloppy reference: a store to an undeclared name sets a
// property of the global object, whose refusal is ignored.
PutOutcome put_unresolvable(Agent& agent, Reference const& reference, Value value, uint32_t cache)
{
    // The global object is both the object written to and the receiver, so a setter found there
    // runs with the global object as its this value.
    Value global = running_global_object(agent);
    PropertyKey key = property_key_from_value(agent.heap, reference.name);
    TrySetResult stored = Object::try_from(global)->try_set(agent, key, value, global, cache);
    return put_outcome_of(stored, global, key);
}

// A false [[Set]] of a strict reference: the TypeError of its kind.
Thrown refused_store(Agent& agent, Reference const& reference, PropertyKey key)
{
    // A variable reference has no base to show, so its message names the variable only and the key
    // argument goes unused.
    if (base_kind(reference) == 2) {
        return throw_composed_error(agent, ExceptionType::TypeError, texts::could_not_set_property, reference.name);
    }
    return could_not_set_property(agent, key, reference.base);
}

// The expression kind's matching key kind.
ReferenceKind key_kind_of(ReferenceKind kind) { return ReferenceKind(uint8_t(kind) - 8); }

}

// The key has been converted already. It is stored in the name as a plain value, and the key kind
// records that it can be used without another conversion.
Reference Reference::property(Value base, PropertyKey key, bool strict)
{
    Reference reference;
    reference.kind = with_strict(ReferenceKind::Property, strict);
    reference.base = base;
    reference.name = key.as_value();
    return reference;
}

// Keeps the key as the script produced it. Converting an object key can run script, so that is put
// off until the base has been checked for undefined and null.
Reference Reference::property_expression(Value base, Value key, bool strict)
{
    Reference reference;
    reference.kind = with_strict(ReferenceKind::PropertyExpression, strict);
    reference.base = base;
    reference.name = key;
    return reference;
}

// The two values have separate roles: the lookup starts at the base, while getters, setters and
// proxies receive the this value. An ordinary property reference uses its base for both.
Reference Reference::super_property(Value base, PropertyKey key, Value this_value, bool strict)
{
    Reference reference;
    reference.kind = with_strict(ReferenceKind::Super, strict);
    reference.base = base;
    reference.name = key.as_value();
    reference.this_value = this_value;
    return reference;
}

// A variable carries its environment in place of a base value, which is why later code tests for
// an empty base before using it.
Reference Reference::variable(Environment environment, Value name, bool strict, uint32_t cache)
{
    Reference reference;
    reference.kind = with_strict(ReferenceKind::Variable, strict);
    reference.environment = environment;
    reference.name = name;
    reference.cache = cache;
    return reference;
}

// Only the kind and the name are set: a read can do no more than report the name, and a sloppy
// store uses it as a key on the global object.
Reference Reference::unresolvable(Value name, bool strict)
{
    Reference reference;
    reference.kind = with_strict(ReferenceKind::Unresolvable, strict);
    reference.name = name;
    return reference;
}

// Gives the receiver for getters, setters and proxies: the base for property kinds, the stored
// this value for super kinds, and the binding object for variables in object and global
// environments. An unresolvable reference, or a variable in another kind of environment except a
// module, stops the engine, so callers must rule those out first.
Value reference_this_value(Agent& agent, Reference const& reference)
{
    uint8_t kind = base_kind(reference);
    if (kind == 4 || kind == 12) {
        return reference.base;
    }
    if (kind == 20 || kind == 28) {
        return reference.this_value;
    }
    if (kind == 2) {
        Environment env = reference.environment;
        if (env.kind == EnvironmentKind::Object) {
            return object_environment_binding_object(agent, env.as_object());
        }
        if (env.kind == EnvironmentKind::Global) {
            return object_environment_binding_object(agent, global_object_record(agent, env.as_global()));
        }
        if (env.kind == EnvironmentKind::Module) {
            return Value::undefined(); // WithBaseObject ( ) of a module environment.
        }
    }
    engine_stop(texts::unreachable);
}

// Makes a text for error messages without running script. ToString of a symbol would throw and
// that of an object could call its methods, so a symbol shows its descriptive string and an object
// only the tag of its kind.
Value reference_display_text(Agent& agent, Value value)
{
    if (value.is_symbol()) {
        return symbol_descriptive_string(agent, value);
    }
    if (value.is_object()) {
        return object_kind_tag_string(agent, value);
    }
    auto text = to_string_primitive(agent, value);
    // Only the BigInt limit check can fail here; the error is dropped for the kind text.
    return text.is_error() ? object_kind_tag_string(agent, value) : text.value();
}

GetOutcome try_get_value(Agent& agent, Reference const& reference, uint32_t cache)
{
    check_kind(reference);
    switch (base_kind(reference)) {
    // Strict and sloppy reads of an undeclared name both throw, so one case on the base kind
    // serves the two; stores differ and switch on the full kind.
    case 0: {
        return thrown_get(
            throw_composed_error(agent, ExceptionType::ReferenceError, texts::not_defined, reference.name));
    }
    case 2:
        return get_variable(agent, reference);
    case 4:
    case 20:
        return get_with_key(agent, reference, reference.key(), cache);
    default:
        break;
    }
    // Expression kinds: an undefined or null base throws before the key converts.
    if (reference.base.is_undefined() || reference.base.is_null()) {
        return thrown_get(cannot_read_property(agent, reference.name, reference.base));
    }
    auto key = property_key_from_primitive(agent.heap, reference.name);
    // An object key, or a primitive that needs its string made first, cannot be converted here.
    // The key in this outcome is a filler, and complete_get_value starts again from the reference.
    if (!key) {
        return { GetOutcome::Code::GiveUp, Value(), Value(), PropertyKey::integer(0) };
    }
    // The reference is constant here and keeps its expression kind, so if this lookup gives up,
    // complete_get_value converts the key a second time.
    return get_with_key(agent, reference, *key, cache);
}

// Unlike the read half this one may change the reference: once an expression key has converted,
// the reference holds the finished key. The caller must hand the same reference to
// complete_put_value.
PutOutcome try_put_value(Agent& agent, Reference& reference, Value value, uint32_t cache)
{
    check_kind(reference);
    switch (reference.kind) {
    case ReferenceKind::Unresolvable:
        return put_unresolvable(agent, reference, value, cache);
    case ReferenceKind::UnresolvableStrict: {
        return thrown_put(
            throw_composed_error(agent, ExceptionType::ReferenceError, texts::undeclared_assignment, reference.name));
    }
    case ReferenceKind::Variable:
    case ReferenceKind::VariableStrict:
        return put_variable(agent, reference, value);
    default:
        break;
    }
    // ToObject of the base (undefined and null throw its TypeError).
    auto object = to_object(agent, reference.base);
    // This comes before the key is converted, so for an undefined or null base the error is about
    // the base, whatever the key is.
    if (object.is_error()) {
        return thrown_put(object.error());
    }
    PropertyKey key = reference.key();
    if (is_expression_kind(reference)) {
        auto converted = property_key_from_primitive(agent.heap, reference.name);
        if (!converted) {
            // The reference is left as it was, and its expression kind is what tells
            // complete_put_value to convert the key.
            return { PutOutcome::Code::GiveUp, Value(), Value(), PropertyKey::integer(0) };
        }
        key = *converted;
        // Kind and name change together, since the kind says how to read the name. The strict bit
        // survives the subtraction: 13 becomes 5, and 28 becomes 20.
        reference.kind = key_kind_of(reference.kind);
        reference.name = key.as_value();
    }
    return put_with_key(agent, reference, object.value(), key, value, cache);
}

// Converts the key inside the reference itself. When one reference is first read and then written,
// as in a compound assignment, running this beforehand means that an object key's conversion
// methods run once and not once for each access.
JsResult<void> evaluate_property_access_with_expression_key(Agent& agent, Reference& reference)
{
    check_kind(reference);
    if (!is_expression_kind(reference)) {
        return {};
    }
    PropertyKey key = PropertyKey::integer(0);
    if (!reference.name.is_object()) {
        // A primitive key: without heap access first, else the key of its string.
        if (auto direct = property_key_from_primitive(agent.heap, reference.name)) {
            key = *direct;
        } else {
            // This conversion can throw, for a BigInt beyond the limit for instance, and the
            // reference is then still unchanged.
            Value text = OZMIN_TRY(to_string_primitive(agent, reference.name));
            key = property_key_from_value(agent.heap, text);
        }
    } else {
        // An object key: the base is checked before any script runs.
        if (reference.base.is_undefined() || reference.base.is_null()) {
            return cannot_read_property(agent, reference.name, reference.base);
        }
        RootScope scope(agent.scoped_roots);
        Value this_value = reference.this_value.is_empty() ? Value::undefined() : reference.this_value;
        RootedValue this_root = agent.scoped_roots.push_value(this_value);
        // The conversion may run script and collect. The base goes along as the carried value and
        // comes back with the key; it must be taken from there, because the copy held before the
        // call may be stale.
        auto converted = OZMIN_TRY(to_property_key(agent, reference.name, reference.base));
        key = converted.key;
        reference.base = converted.carried;
        if (!reference.this_value.is_empty()) {
            reference.this_value = agent.scoped_roots.get_value(this_root);
        }
    }
    // The steps that can throw are behind us here, so a failed conversion leaves the reference
    // with its old kind and name and a later step does not take a raw key for a converted one.
    reference.kind = key_kind_of(reference.kind);
    reference.name = key.as_value();
    return {};
}

// Finishes a read that try_get_value could not settle. A getter or proxy runs directly from the
// outcome; for GiveUp the outcome is set aside and the read starts over from the reference, this
// time with collection allowed.
JsResult<Value> complete_get_value(Agent& agent, Reference const& reference, GetOutcome const& outcome)
{
    switch (outcome.code) {
    case GetOutcome::Code::Value:
    case GetOutcome::Code::Absent:
        engine_stop(texts::unreachable); // Final answers never reach the completing half.
    case GetOutcome::Code::Getter:
        return call(agent, outcome.value, outcome.receiver, {});
    case GetOutcome::Code::Proxy:
        return Object::try_from(outcome.value)->internal_get(agent, outcome.key, outcome.receiver);
    case GetOutcome::Code::Thrown:
        return Thrown { outcome.value };
    case GetOutcome::Code::GiveUp:
        break;
    }
    // The full GetValue.
    check_kind(reference);
    if (base_kind(reference) == 0) {
        engine_stop(texts::unreachable); // An unresolvable read throws in the try half.
    }
    if (base_kind(reference) == 2) {
        // The environment is searched afresh, since the quick answer left nothing to build on.
        return get_binding_value(agent, reference.environment, reference.name, reference.is_strict());
    }
    // An object key converts (the base kept rooted), then the read runs through [[Get]] or
    // the primitive's prototype.
    Reference converted = reference;
    RootScope scope(agent.scoped_roots);
    if (is_expression_kind(reference)) {
        if (reference.base.is_undefined() || reference.base.is_null()) {
            return cannot_read_property(agent, reference.name, reference.base);
        }
        // The this value of the super kinds (empty for the others) stays rooted as well.
        Value this_value = reference.this_value.is_empty() ? Value::undefined() : reference.this_value;
        RootedValue this_root = agent.scoped_roots.push_value(this_value);
        auto key = OZMIN_TRY(to_property_key(agent, reference.name, reference.base));
        converted.kind = key_kind_of(reference.kind);
        converted.base = key.carried;
        converted.name = key.key.as_value();
        if (!reference.this_value.is_empty()) {
            converted.this_value = agent.scoped_roots.get_value(this_root);
        }
    }
    // With a usable key the quick lookup gets a second chance, which spares the full [[Get]] when
    // only the key was in the way.
    GetOutcome retry = get_with_key(agent, converted, converted.key(), 0);
    if (retry.code == GetOutcome::Code::Value) {
        return retry.value;
    }
    // An absent property reads as undefined. On the first try that translation is left to the
    // caller, since an Absent outcome must not be passed in here.
    if (retry.code == GetOutcome::Code::Absent) {
        return Value::undefined();
    }
    if (retry.code == GetOutcome::Code::GiveUp) {
        // The collection-capable [[Get]] on the base or its primitive's prototype.
        auto object = Object::try_from(converted.base);
        // For a primitive the full lookup starts at its prototype, while the receiver is still the
        // primitive. A string's own properties were already tried by get_with_key.
        if (!object) {
            object = Object::try_from(primitive_prototype(agent, converted.base));
        }
        return object->internal_get(agent, converted.key(), reference_this_value(agent, converted));
    }
    // This goes one level deep at most: only Getter, Proxy and Thrown are left, and each of them
    // returns from the switch at the top.
    return complete_get_value(agent, converted, retry);
}

// Finishes a store that try_put_value began. On success nothing is returned, even where a sloppy
// store was refused. The reference may be rewritten on the way, so that an error raised late can
// still name the right base and key.
JsResult<void> complete_put_value(Agent& agent, Reference& reference, PutOutcome const& outcome, Value value)
{
    switch (outcome.code) {
    case PutOutcome::Code::Done:
    case PutOutcome::Code::Refused:
        return {};
    case PutOutcome::Code::Thrown:
        return Thrown { outcome.value };
    case PutOutcome::Code::Setter: {
        Value argument = value;
        // What the setter returns is dropped; only an exception from it is passed on.
        OZMIN_TRY(call(agent, outcome.value, outcome.receiver, ArgumentsList(&argument, 1)));
        return {};
    }
    case PutOutcome::Code::Proxy: {
        // The proxy's [[Set]] trap; a strict reference throws on false, a sloppy store to an
        // undeclared name ignores it.
        RootScope scope(agent.scoped_roots);
        // Variable and unresolvable references have no base. Undefined is rooted for them, and the
        // flag keeps it from being copied into the reference afterwards.
        bool has_base = !reference.base.is_empty();
        RootedValue base_root = agent.scoped_roots.push_value(has_base ? reference.base : Value::undefined());
        RootedValue name_root = agent.scoped_roots.push_value(reference.name);
        Object proxy = *Object::try_from(outcome.value);
        bool stored = OZMIN_TRY(proxy.internal_set(agent, outcome.key, value, outcome.receiver));
        // The trap may have run script and collected, so base and name are read back from their
        // roots before the message is built. In the other cases a false answer is dropped and the
        // reference is not touched again.
        if (!stored && reference.is_strict() && base_kind(reference) != 0) {
            if (has_base) {
                reference.base = agent.scoped_roots.get_value(base_root);
            }
            reference.name = agent.scoped_roots.get_value(name_root);
            return refused_store(agent, reference, reference.key());
        }
        return {};
    }
    case PutOutcome::Code::GiveUp:
        break;
    }
    // The full PutValue.
    check_kind(reference);
    switch (base_kind(reference)) {
    case 0: {
        // Only the sloppy form gives up: [[Set]] on the global object, result ignored.
        Value global = running_global_object(agent);
        PropertyKey key = property_key_from_value(agent.heap, reference.name);
        // Only the true or false answer is ignored; an exception thrown by a setter or a trap
        // still reaches the caller.
        OZMIN_TRY(Object::try_from(global)->internal_set(agent, key, value, global));
        return {};
    }
    case 2:
        return set_mutable_binding(agent, reference.environment, reference.name, value, reference.is_strict());
    default:
        break;
    }
    RootScope scope(agent.scoped_roots);
    // Converting an object key may run script and collect, so the value, the base and the this
    // value are rooted beforehand and read back once the key is there.
    RootedValue value_root = agent.scoped_roots.push_value(value);
    RootedValue base_root = agent.scoped_roots.push_value(reference.base);
    Value this_value = reference.this_value.is_empty() ? Value::undefined() : reference.this_value;
    RootedValue this_root = agent.scoped_roots.push_value(this_value);
    // ToObject first (as the try half did), then an object key converts with
    // the base and the value rooted.
    Value object = OZMIN_TRY(to_object(agent, reference.base));
    if (is_expression_kind(reference)) {
        // The converted object travels as the carried value, while the reference gets its original
        // base back from the root. The two differ for a primitive base: the lookup needs the
        // wrapper, but the receiver and the error text need the primitive.
        auto key = OZMIN_TRY(to_property_key(agent, reference.name, object));
        reference.kind = key_kind_of(reference.kind);
        reference.base = agent.scoped_roots.get_value(base_root);
        if (!reference.this_value.is_empty()) {
            reference.this_value = agent.scoped_roots.get_value(this_root);
        }
        reference.name = key.key.as_value();
        value = agent.scoped_roots.get_value(value_root);
        PutOutcome retry = put_with_key(agent, reference, key.carried, key.key, value, 0);
        // The nested call does not nest again, because a retry that gave up is excluded here and
        // the other codes return from the switch at the top.
        if (retry.code != PutOutcome::Code::GiveUp) {
            return complete_put_value(agent, reference, retry, value);
        }
        // The object held before the conversion may be stale, so the full [[Set]] below must use
        // the carried one.
        object = key.carried;
    }
    // The collection-capable [[Set]].
    PropertyKey key = reference.key();
    // Object and receiver can differ: for a super reference the search for a setter starts at the
    // base, while the store itself is aimed at the this value.
    bool stored
        = OZMIN_TRY(Object::try_from(object)->internal_set(agent, key, value, reference_this_value(agent, reference)));
    // Sloppy code falls through to success here, in line with the quick path, where a refusal is
    // reported without an error.
    if (!stored && reference.is_strict()) {
        reference.base = agent.scoped_roots.get_value(base_root);
        return could_not_set_property(agent, key, reference.base);
    }
    return {};
}

// Runs the completing half of a read with the `Vm` parked. The interpreter has to use up Value and
// Absent outcomes itself, since handing one over stops the engine. The lambda captures by
// reference, which holds because it runs before this function returns.
JsResult<Value> vm_get_value(Agent& agent, SuspendableVm& vm, Reference const& reference, GetOutcome const& outcome)
{
    if (outcome.code == GetOutcome::Code::Value || outcome.code == GetOutcome::Code::Absent) {
        engine_stop(texts::unreachable);
    }
    return with_suspended_vm(agent, vm, [&] { return complete_get_value(agent, reference, outcome); });
}

// More lenient than vm_get_value: a finished or silently refused store is accepted and returns at
// once. These outcomes and a thrown error need no script, so the cost of parking the `Vm` is paid
// only for setters, proxies and stores that gave up.
JsResult<void> vm_put_value(
    Agent& agent, SuspendableVm& vm, Reference& reference, PutOutcome const& outcome, Value value)
{
    switch (outcome.code) {
    case PutOutcome::Code::Done:
    case PutOutcome::Code::Refused:
        return {};
    case PutOutcome::Code::Thrown:
        return Thrown { outcome.value };
    default:
        break;
    }
    return with_suspended_vm(agent, vm, [&] { return complete_put_value(agent, reference, outcome, value); });
}

// On success the reference has its plain key kind, so the vm_get_value or vm_put_value that
// follows works with the finished key and does not run the key's conversion again.
JsResult<void> vm_evaluate_property_access_with_expression_key(Agent& agent, SuspendableVm& vm, Reference& reference)
{
    check_kind(reference);
    // A primitive key converts without script; an undefined or null base throws before the
    // key is touched. Only an object key's conversion parks the `Vm`.
    if (!is_expression_kind(reference) || !reference.name.is_object() || reference.base.is_undefined()
        || reference.base.is_null()) {
        return evaluate_property_access_with_expression_key(agent, reference);
    }
    return with_suspended_vm(agent, vm, [&] { return evaluate_property_access_with_expression_key(agent, reference); });
}

}
