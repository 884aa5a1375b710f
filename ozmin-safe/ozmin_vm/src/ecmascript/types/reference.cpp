#include "ozmin-safe/ozmin_vm/src/ecmascript/types/reference.h"

#include <initializer_list>
#include <string>

#include "ozmin-safe/ozmin_vm/src/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/src/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/src/ecmascript/types/object_handle.h"
#include "ozmin-safe/ozmin_vm/src/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/src/heap/ordinary_object.h"
#include "ozmin-safe/ozmin_vm/src/heap/shapes.h"

namespace ozmin::vm {

namespace {

ReferenceKind with_strict(ReferenceKind kind, bool strict) { return ReferenceKind(uint8_t(kind) | (strict ? 1 : 0)); }

uint8_t base_kind(Reference const& reference) { return uint8_t(reference.kind) & ~1; }

bool is_expression_kind(Reference const& reference) { return base_kind(reference) == 12 || base_kind(reference) == 28; }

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

// The text of a string with every unpaired surrogate (a 3-byte ED A0..BF sequence, which
// well-formed WTF-8 uses for nothing else) replaced by U+FFFD.
std::string lossy_text(Agent& agent, Value string)
{
    std::string_view bytes = string_bytes(agent.heap, string);
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (uint8_t(bytes[i]) == 0xED && i + 2 < bytes.size() && uint8_t(bytes[i + 1]) >= 0xA0) {
            text += "\xEF\xBF\xBD";
            i += 2;
            continue;
        }
        text += bytes[i];
    }
    return text;
}

// One piece of a composed message: a fixed text, or a string value shown lossily.
struct MessagePiece {
    // Implicit on purpose: pieces are written as a brace list of texts and values.
    MessagePiece(std::string_view text)
        : fixed(text)
    {
    }
    // Implicit on purpose: see above.
    MessagePiece(Value string)
        : value(string)
    {
    }
    std::string_view fixed;
    Value value;
};

// An error of `kind` whose message joins the pieces. A displayed key can be any string a
// script made, so the message size is checked against the heap limit before it is built;
// a refusal is thrown instead.
Thrown throw_composed(Agent& agent, ExceptionType kind, std::initializer_list<MessagePiece> pieces)
{
    uint64_t size = 0;
    for (auto const& piece : pieces) {
        size += piece.value.is_empty() ? piece.fixed.size() : string_byte_length(agent.heap, piece.value);
    }
    auto check = agent.check_heap_allocation(size);
    if (check.is_throw()) {
        return check.thrown();
    }
    std::string message;
    message.reserve(size);
    for (auto const& piece : pieces) {
        message += piece.value.is_empty() ? std::string(piece.fixed) : lossy_text(agent, piece.value);
    }
    return agent.throw_exception(kind, std::move(message));
}

// "Cannot read property '{}' of {}." for an undefined or null base.
Thrown cannot_read_property(Agent& agent, Value key, Value base)
{
    return throw_composed(agent, ExceptionType::TypeError,
        { texts::cannot_read_property_prefix, reference_display_text(agent, key), texts::cannot_read_property_middle,
            std::string_view(base.is_undefined() ? "undefined" : "null"), texts::property_message_suffix });
}

// "Could not set property '{}' of {}." for a refused strict store.
Thrown could_not_set_property(Agent& agent, PropertyKey key, Value base)
{
    Value key_text = reference_display_text(agent, property_key_to_value(agent.heap, key));
    Value base_text = reference_display_text(agent, base);
    return throw_composed(agent, ExceptionType::TypeError,
        { texts::could_not_set_property_prefix, key_text, texts::cannot_read_property_middle, base_text,
            texts::property_message_suffix });
}

GetOutcome thrown_get(Thrown thrown)
{
    return { GetOutcome::Code::Thrown, thrown.value, Value(), PropertyKey::integer(0) };
}
PutOutcome thrown_put(Thrown thrown)
{
    return { PutOutcome::Code::Thrown, thrown.value, Value(), PropertyKey::integer(0) };
}

// The ordinary object that holds an object's own stored properties (private elements
// included), or none while it has no storage.
std::optional<OrdinaryObjectIndex> own_storage(Agent& agent, Object object)
{
    Heap& heap = agent.heap;
    uint32_t index = 0;
    switch (object.kind()) {
    case ValueTag::Object:
        index = object.index();
        break;
    case ValueTag::BuiltinFunction:
        index = heap.builtin_functions[BaseIndex<kinds::BuiltinFunction>::from_u32(object.index())].object_index;
        break;
    case ValueTag::PrimitiveObject:
        index = heap.primitive_objects[PrimitiveObjectIndex::from_u32(object.index())].backing_object;
        break;
    case ValueTag::Error:
        index = heap.errors[ErrorIndex::from_u32(object.index())].backing_object;
        break;
    default:
        engine_stop(texts::not_yet_implemented);
    }
    if (index == 0) {
        return std::nullopt;
    }
    return OrdinaryObjectIndex::from_u32(index);
}

// A private element read: own storage only, never the prototype chain.
GetOutcome get_private(Agent& agent, Value base, PropertyKey key)
{
    if (!base.is_object()) {
        return thrown_get(agent.throw_exception_with_message(ExceptionType::TypeError, texts::private_wrong_class));
    }
    if (base.tag() == ValueTag::Proxy) {
        return thrown_get(agent.throw_exception_with_message(ExceptionType::Error, texts::private_through_proxy));
    }
    auto storage = own_storage(agent, *Object::try_from(base));
    auto element = storage ? ordinary_get_own_property(agent.heap, *storage, key) : std::nullopt;
    if (!element) {
        return thrown_get(agent.throw_exception_with_message(ExceptionType::TypeError, texts::private_wrong_class));
    }
    if (!element->is_accessor_descriptor()) {
        return { GetOutcome::Code::Value, element->value, Value(), key };
    }
    if (!element->get.is_function()) {
        return thrown_get(agent.throw_exception_with_message(ExceptionType::TypeError, texts::private_without_getter));
    }
    return { GetOutcome::Code::Getter, element->get, base, key };
}

// Step 3 of the get path with a converted key.
GetOutcome get_with_key(Agent& agent, Reference const& reference, PropertyKey key, uint32_t cache)
{
    Value base = reference.base;
    if (key.tag() == PropertyKey::private_name_tag) {
        return get_private(agent, base, key);
    }
    Value receiver = reference_this_value(reference);
    auto object = Object::try_from(base);
    if (!object) {
        if (base.is_undefined() || base.is_null()) {
            return thrown_get(cannot_read_property(agent, property_key_to_value(agent.heap, key), base));
        }
        if (base.is_string()) {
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
    if (object.tag() == ValueTag::Proxy) {
        return thrown_put(agent.throw_exception_with_message(ExceptionType::Error, texts::private_through_proxy));
    }
    auto storage = own_storage(agent, *Object::try_from(object));
    auto element = storage ? ordinary_get_own_property(agent.heap, *storage, key) : std::nullopt;
    if (!element) {
        return thrown_put(agent.throw_exception_with_message(ExceptionType::TypeError, texts::private_wrong_class));
    }
    if (element->is_accessor_descriptor()) {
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
    Heap& heap = agent.heap;
    ElementsVector values = ordinary_object_values(heap, *storage);
    auto const& shape = heap.shapes.shape(heap.objects[*storage].shape_word);
    auto position = property_key_vector_find(heap, shape.keys, values.len, key);
    if (!position || !heap.element_arrays.elements_vector_try_write_in_place(values, *position, value)) {
        engine_stop(texts::unreachable);
    }
    return { PutOutcome::Code::Done, Value(), Value(), key };
}

// Steps 4 and 6 of the put path: [[Set]] on ToObject(base) with a converted key.
PutOutcome put_with_key(
    Agent& agent, Reference const& reference, Value object, PropertyKey key, Value value, uint32_t cache)
{
    if (key.tag() == PropertyKey::private_name_tag) {
        return put_private(agent, object, key, value);
    }
    Value receiver = reference_this_value(reference);
    TrySetResult stored = Object::try_from(object)->try_set(agent, key, value, receiver, cache);
    switch (stored.code) {
    case TrySetResult::Code::Done:
        return { PutOutcome::Code::Done, Value(), Value(), key };
    case TrySetResult::Code::Refused:
        // 6. Strict code throws; sloppy code is refused silently.
        if (reference.is_strict()) {
            return thrown_put(could_not_set_property(agent, key, reference.base));
        }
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

// The expression kind's matching key kind.
ReferenceKind key_kind_of(ReferenceKind kind) { return ReferenceKind(uint8_t(kind) - 8); }

}

Reference Reference::property(Value base, PropertyKey key, bool strict)
{
    Reference reference;
    reference.kind = with_strict(ReferenceKind::Property, strict);
    reference.base = base;
    reference.name = key.as_value();
    return reference;
}

Reference Reference::property_expression(Value base, Value key, bool strict)
{
    Reference reference;
    reference.kind = with_strict(ReferenceKind::PropertyExpression, strict);
    reference.base = base;
    reference.name = key;
    return reference;
}

Reference Reference::super_property(Value base, PropertyKey key, Value this_value, bool strict)
{
    Reference reference;
    reference.kind = with_strict(ReferenceKind::Super, strict);
    reference.base = base;
    reference.name = key.as_value();
    reference.this_value = this_value;
    return reference;
}

Reference Reference::unresolvable(Value name, bool strict)
{
    Reference reference;
    reference.kind = with_strict(ReferenceKind::Unresolvable, strict);
    reference.name = name;
    return reference;
}

Value reference_this_value(Reference const& reference)
{
    uint8_t kind = base_kind(reference);
    if (kind == 4 || kind == 12) {
        return reference.base;
    }
    if (kind == 20 || kind == 28) {
        return reference.this_value;
    }
    // FIXME: a variable reference to an object environment answers its binding object once
    // environments exist.
    engine_stop(texts::unreachable);
}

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
    return text.is_throw() ? object_kind_tag_string(agent, value) : text.value();
}

GetOutcome try_get_value(Agent& agent, Reference const& reference, uint32_t cache)
{
    check_kind(reference);
    switch (base_kind(reference)) {
    case 0: {
        // 1. "{} is not defined".
        return thrown_get(
            throw_composed(agent, ExceptionType::ReferenceError, { reference.name, texts::not_defined_suffix }));
    }
    case 2:
        // FIXME: variable references read their environment once environments exist.
        engine_stop(texts::not_yet_implemented);
    case 4:
    case 20:
        // 3.
        return get_with_key(agent, reference, reference.key(), cache);
    default:
        break;
    }
    // 4. Expression kinds: an undefined or null base throws before the key converts.
    if (reference.base.is_undefined() || reference.base.is_null()) {
        return thrown_get(cannot_read_property(agent, reference.name, reference.base));
    }
    auto key = property_key_from_primitive(agent.heap, reference.name);
    if (!key) {
        return { GetOutcome::Code::GiveUp, Value(), Value(), PropertyKey::integer(0) };
    }
    return get_with_key(agent, reference, *key, cache);
}

PutOutcome try_put_value(Agent& agent, Reference& reference, Value value, uint32_t cache)
{
    check_kind(reference);
    switch (reference.kind) {
    case ReferenceKind::Unresolvable:
        // FIXME: sloppy stores to undeclared names go to the global object once realms have one.
        engine_stop(texts::not_yet_implemented);
    case ReferenceKind::UnresolvableStrict: {
        // 2.
        return thrown_put(throw_composed(agent, ExceptionType::ReferenceError,
            { texts::undeclared_assignment_prefix, reference.name, texts::undeclared_assignment_suffix }));
    }
    case ReferenceKind::Variable:
    case ReferenceKind::VariableStrict:
        // FIXME: variable references write their environment once environments exist.
        engine_stop(texts::not_yet_implemented);
    default:
        break;
    }
    // 4. and 5. ToObject of the base (undefined and null throw its TypeError).
    auto object = to_object(agent, reference.base);
    if (object.is_throw()) {
        return thrown_put(object.thrown());
    }
    PropertyKey key = reference.key();
    if (is_expression_kind(reference)) {
        auto converted = property_key_from_primitive(agent.heap, reference.name);
        if (!converted) {
            return { PutOutcome::Code::GiveUp, Value(), Value(), PropertyKey::integer(0) };
        }
        key = *converted;
        reference.kind = key_kind_of(reference.kind);
        reference.name = key.as_value();
    }
    return put_with_key(agent, reference, object.value(), key, value, cache);
}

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
        auto converted = OZMIN_TRY(to_property_key(agent, reference.name, reference.base));
        key = converted.key;
        reference.base = converted.carried;
        if (!reference.this_value.is_empty()) {
            reference.this_value = agent.scoped_roots.get_value(this_root);
        }
    }
    reference.kind = key_kind_of(reference.kind);
    reference.name = key.as_value();
    return {};
}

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
    // The whole access with collection: an object key converts (the base kept rooted), then
    // the read runs through [[Get]] or the primitive's prototype.
    Reference converted = reference;
    if (is_expression_kind(reference)) {
        if (reference.base.is_undefined() || reference.base.is_null()) {
            return cannot_read_property(agent, reference.name, reference.base);
        }
        RootScope scope(agent.scoped_roots);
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
    GetOutcome retry = get_with_key(agent, converted, converted.key(), 0);
    if (retry.code == GetOutcome::Code::Value) {
        return retry.value;
    }
    if (retry.code == GetOutcome::Code::Absent) {
        return Value::undefined();
    }
    if (retry.code == GetOutcome::Code::GiveUp) {
        // FIXME: the kinds that give up for other reasons arrive with the object layer.
        engine_stop(texts::not_yet_implemented);
    }
    return complete_get_value(agent, converted, retry);
}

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
        OZMIN_TRY(call(agent, outcome.value, outcome.receiver, ArgumentsList(&argument, 1)));
        return {};
    }
    case PutOutcome::Code::Proxy:
        // FIXME: the proxy [[Set]] trap arrives with proxy objects.
        engine_stop(texts::not_yet_implemented);
    case PutOutcome::Code::GiveUp:
        break;
    }
    if (!is_expression_kind(reference)) {
        // FIXME: the kinds that give up for other reasons arrive with the object layer.
        engine_stop(texts::not_yet_implemented);
    }
    // An object key: ToObject first (as the try half did), then the key converts with the
    // base and the value rooted.
    Value object = OZMIN_TRY(to_object(agent, reference.base));
    RootScope scope(agent.scoped_roots);
    RootedValue value_root = agent.scoped_roots.push_value(value);
    RootedValue base_root = agent.scoped_roots.push_value(reference.base);
    Value this_value = reference.this_value.is_empty() ? Value::undefined() : reference.this_value;
    RootedValue this_root = agent.scoped_roots.push_value(this_value);
    auto key = OZMIN_TRY(to_property_key(agent, reference.name, object));
    reference.kind = key_kind_of(reference.kind);
    reference.base = agent.scoped_roots.get_value(base_root);
    if (!reference.this_value.is_empty()) {
        reference.this_value = agent.scoped_roots.get_value(this_root);
    }
    reference.name = key.key.as_value();
    value = agent.scoped_roots.get_value(value_root);
    PutOutcome retry = put_with_key(agent, reference, key.carried, key.key, value, 0);
    if (retry.code == PutOutcome::Code::GiveUp) {
        engine_stop(texts::not_yet_implemented);
    }
    return complete_put_value(agent, reference, retry, value);
}

}
