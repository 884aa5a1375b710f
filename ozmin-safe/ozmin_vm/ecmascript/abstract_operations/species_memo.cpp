#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/species_memo.h"

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/backing_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ecmascript_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/typed_array_length.h"
#include "ozmin-safe/ozmin_vm/heap/lookup_cache.h"
#include "ozmin-safe/ozmin_vm/heap/shapes.h"

namespace ozmin::vm {

namespace {

constexpr uint32_t symbol_species = 9;

// Whether `object` is a receiver the memo serves: a typed array or an Array whose record has
// no backing object, so that no key but its elements and "length" is its own.
bool is_memo_receiver(Heap& heap, Value object)
{
    if (is_typed_array_tag(object.tag())) {
        return heap.typed_arrays[TypedArrayIndex::from_u32(object.index())].backing_object.is_none();
    }
    if (object.tag() == ValueTag::Array) {
        return heap.arrays.backing_object(ArrayIndex::from_u32(object.index())).is_none();
    }
    return false;
}

Heap::SpeciesMemo& memo_of(Heap& heap, ValueTag kind)
{
    return heap.species_memos[uint8_t(kind) % Heap::species_memo_count];
}

// The offset of `key` among the own keys of the ordinary record `record`, or none.
std::optional<uint32_t> own_offset(Heap& heap, OrdinaryObjectIndex record, PropertyKey key)
{
    ObjectShapeRecord const& shape = heap.shapes.shape(heap.objects[record].shape_word);
    if (shape.len == 0) {
        return std::nullopt;
    }
    return property_key_vector_find(heap, shape.keys, shape.len, key);
}

// Whether Get(constructor, @@species) reaches a `builtin_return_this` getter, walking ordinary
// records only: a proxy, a record the caches cannot name, a data property or another getter
// on the way, or no @@species at all, answer false.
bool species_getter_returns_this(Heap& heap, Value constructor)
{
    PropertyKey const species = PropertyKey::symbol(symbol_species);
    Value current = constructor;
    // The intrinsic constructors find it at most two steps up; a longer chain is not kept.
    for (int hops = 0; hops < 4; ++hops) {
        auto object = Object::try_from(current);
        if (!object || object->kind() == ValueTag::Proxy || object->kind() == ValueTag::Module) {
            return false;
        }
        auto record = backing_object_or_none(heap, *object);
        if (!record) {
            return false;
        }
        if (auto offset = own_offset(heap, *record, species)) {
            auto read = ordinary_read_slot(heap, *record, *offset);
            if (!read || !read->is_getter || read->value.tag() != ValueTag::BuiltinFunction) {
                return false;
            }
            return heap.builtin_functions[BuiltinFunctionIndex::from_u32(read->value.index())].behaviour
                == &builtin_return_this;
        }
        current = heap.shapes.shape(heap.objects[*record].shape_word).prototype;
    }
    return false;
}

}

JsResult<Value> builtin_return_this(Agent&, Value this_value, ArgumentsList) { return this_value; }

std::optional<Value> species_memo_answer(Agent& agent, Value object)
{
    Heap& heap = agent.heap;
    Heap::SpeciesMemo const& memo = memo_of(heap, object.tag());
    if (memo.kind != uint8_t(object.tag()) || memo.stamp != heap.method_site_stamp()
        || memo.realm != agent.running_realm_index().value() || !is_memo_receiver(heap, object)) {
        return std::nullopt;
    }
    // The stamp keeps the place the property's; its value may have been written since.
    if (memo.constructor_place->bits() != memo.constructor_bits) {
        return std::nullopt;
    }
    return Value::from_bits(memo.constructor_bits);
}

void species_memo_fill(Agent& agent, Value object, Value constructor)
{
    Heap& heap = agent.heap;
    if (!is_memo_receiver(heap, object) || !constructor.is_object()) {
        return;
    }
    auto prototype = Object::try_from(object)->try_get_prototype_of(agent);
    if (!prototype || !prototype->is_object() || prototype->tag() == ValueTag::Proxy) {
        return;
    }
    auto holder = backing_object_or_none(heap, *Object::try_from(*prototype));
    if (!holder) {
        return;
    }
    auto offset = own_offset(heap, *holder, constructor_property_key(heap));
    if (!offset) {
        return;
    }
    ObjectRecord const& record = heap.objects[*holder];
    CapacityClass const values_class = heap.shapes.shape(record.shape_word).values_class;
    // Null for an accessor's place: only a data property is kept.
    Value const* place = ordinary_values_place(heap, record, values_class, *offset, OwnPlaceUse::Read);
    if (place == nullptr || place->bits() != constructor.bits() || !species_getter_returns_this(heap, constructor)) {
        return;
    }
    memo_of(heap, object.tag()) = { heap.method_site_stamp(), place, constructor.bits(),
        agent.running_realm_index().value(), uint8_t(object.tag()) };
}

}
