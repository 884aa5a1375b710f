/*
 * Carries out the element, length, append, species and callback steps that array built-ins share,
 * over plain Arrays as well as generic objects. Reads try an Array's element storage first and
 * fall back to the object's internal methods for holes, indices past the length and other objects,
 * and that road can run script, so values needed afterwards are held in a RootScope. Appends
 * depend on facts about the prototype chain that are costly to find, so positive findings are kept
 * in the heap together with shape stamps, an epoch and a collection count that tell when they stop
 * holding. The append helper relies on its caller having established the plain chain or the
 * absence of descriptors first.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/array_objects/array_support.h"

#include <vector>

#include "base/failure_text_builder.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/species_memo.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/array_objects/array_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/builtin_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ecmascript_function.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/engine_errors.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/property_operation_wrappers.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/proxy.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_prototypes.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_slots.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"
#include "ozmin-safe/ozmin_vm/heap/shapes.h"
#include "ozmin-safe/ozmin_vm/heap/well_known_keys.h"

namespace ozmin::vm::array_ops {

namespace {

constexpr uint32_t symbol_species = 9;

// Takes the index bits without looking at the tag, so the caller must have seen ValueTag::Array
// before.
ArrayIndex array_of(Value value) { return ArrayIndex::from_u32(value.index()); }

// Whether an ordinary object's own keys include an integer key.
// OPTIMIZATION: the answer is kept per prototype (`Heap::integer_key_answers`; slot 0 for
// Array.prototype's backing object, 1 for Object.prototype), so that each push does not scan
// their keys.
bool has_integer_key(Heap& heap, OrdinaryObjectIndex object, size_t memo)
{
    uint32_t const word = heap.objects[object].shape_word;
    auto const& shape = heap.shapes.shape(word & ~shape_word_flag);
    Heap::IntegerKeyAnswer& kept = heap.integer_key_answers[memo];
    // The shape word alone is not enough, as a shape can gain keys in place: the key count and the
    // key vector handle are compared too. The epoch covers removals, and the collection count
    // covers handles that a collection renumbered.
    if (kept.object == object.value() && kept.shape_word == word && kept.len == shape.len && kept.keys == shape.keys
        && kept.epoch == heap.binding_cache_epoch && kept.collection_count == heap.collection_count) {
        return kept.answer;
    }
    bool answer = false;
    for (PropertyKey key : heap.element_arrays.property_key_vector_get(shape.keys, shape.len)) {
        if (key.is_integer()) {
            answer = true;
            break;
        }
    }
    // A negative answer is kept as well; it is the common one and the one that costs a scan of the
    // whole key list.
    kept = { object.value(), word, shape.len, shape.keys, heap.binding_cache_epoch, heap.collection_count, answer };
    return answer;
}

// The shape word carries a flag besides the shape's number, so the flag is masked off before the
// lookup. An empty Value as the result means that the prototype chain ends here.
Value shape_prototype(Heap& heap, OrdinaryObjectIndex object)
{
    return heap.shapes.shape(heap.objects[object].shape_word & ~shape_word_flag).prototype;
}

// Keeps the word with its flag still in it, because `detail::stamp_holds` compares the raw word;
// masking it here would make the stamps of flagged objects fail.
Heap::PrototypeStamp prototype_stamp(Heap& heap, OrdinaryObjectIndex object)
{
    uint32_t const word = heap.objects[object].shape_word;
    auto const& shape = heap.shapes.shape(word & ~shape_word_flag);
    return { word, shape.len, shape.keys };
}

}

Thrown type_error(Agent& agent, std::string_view text)
{
    return agent.throw_exception_with_message(ExceptionType::TypeError, text);
}

Thrown range_error(Agent& agent, std::string_view text)
{
    return agent.throw_exception_with_message(ExceptionType::RangeError, text);
}

// Only the road for other objects can run script or throw, through a "length" getter, a proxy or
// the conversion to a number.
JsResult<uint64_t> length_of_array_like(Agent& agent, Value object)
{
    if (object.tag() == ValueTag::Array) {
        return uint64_t(agent.heap.arrays.elements(array_of(object)).len);
    }
    Value length = OZMIN_TRY(get(agent, object_of(object), well_known_keys::length));
    // ECMA-262 ToLength: ToIntegerOrInfinity clamped to [0, 2^53 - 1].
    int64_t n = OZMIN_TRY(to_integer(agent, length));
    // The sign is tested before the cast: -3 taken as unsigned would be a huge number and come out
    // as 2^53 - 1 instead of 0. +Infinity arrives as INT64_MAX and is cut to 2^53 - 1 below.
    if (n <= 0) {
        return uint64_t(0);
    }
    return std::min(uint64_t(n), max_safe_length);
}

JsResult<Value> get_index(Agent& agent, Value object, uint64_t k)
{
    if (object.tag() == ValueTag::Array) {
        ElementsVector elements = agent.heap.arrays.elements(array_of(object));
        if (k < elements.len) {
            Value slot = agent.heap.element_arrays.elements_vector_get(elements)[k];
            // An empty slot is a hole, not undefined: the lookup must go on to element descriptors
            // and the prototype chain, which the full Get below does.
            if (!slot.is_empty()) {
                return slot;
            }
        }
    }
    return get(agent, object_of(object), index_key(k));
}

JsResult<bool> has_index(Agent& agent, Value object, uint64_t k)
{
    return object_of(object).internal_has_property(agent, index_key(k));
}

// Callers that skip absent elements use this to tell a hole from a stored undefined. The storage
// read answers both questions at once; otherwise HasProperty and Get run as two separate steps, as
// a proxy can observe.
JsResult<std::optional<Value>> get_if_present(Agent& agent, Value object, uint64_t k)
{
    if (object.tag() == ValueTag::Array) {
        ElementsVector elements = agent.heap.arrays.elements(array_of(object));
        if (k < elements.len) {
            Value slot = agent.heap.element_arrays.elements_vector_get(elements)[k];
            if (!slot.is_empty()) {
                return std::optional<Value>(slot);
            }
        }
    }
    RootScope scope(agent.scoped_roots);
    // HasProperty can run a proxy's trap, and with it a collection, so the object is read back
    // from its root for the Get.
    Rooted<Value> rooted(agent.scoped_roots, object);
    bool present = OZMIN_TRY(object_of(object).internal_has_property(agent, index_key(k)));
    if (!present) {
        return std::optional<Value>();
    }
    Value value = OZMIN_TRY(get(agent, object_of(rooted.get()), index_key(k)));
    return std::optional<Value>(value);
}

JsResult<void> set_or_throw(Agent& agent, Value object, PropertyKey key, Value value)
{
    RootScope scope(agent.scoped_roots);
    // The key is needed again for the error text after the store, which may have run a setter or a
    // proxy trap.
    Rooted<PropertyKey> rooted_key(agent.scoped_roots, key);
    // The object is also passed as the receiver, so a setter found on the prototype chain runs
    // with the object itself as `this`.
    bool stored = OZMIN_TRY(object_of(object).internal_set(agent, key, value, object));
    if (!stored) {
        return agent.throw_exception(ExceptionType::TypeError,
            base::fill_text(vm::texts::could_not_set_property, property_key_display(agent.heap, rooted_key.get())));
    }
    return {};
}

JsResult<void> set_length(Agent& agent, Value object, uint64_t length)
{
    // Lengths past 2^53 - 1 do not fit an inline integer and become a double, which may need a
    // place on the heap.
    Value number = length <= max_safe_length ? index_value(length) : number_from_f64(agent.heap, double(length));
    return set_or_throw(agent, object, well_known_keys::length, number);
}

JsResult<void> create_index(Agent& agent, Value object, uint64_t k, Value value)
{
    return try_create_data_property(agent, object_of(object), index_key(k), value);
}

JsResult<void> delete_index(Agent& agent, Value object, uint64_t k)
{
    return delete_property_or_throw(agent, object_of(object), index_key(k));
}

JsResult<int64_t> to_integer(Agent& agent, Value value)
{
    // An inline integer is its own answer. Other values take the full conversion, which for an
    // object can run script and throw.
    if (value.is_integer()) {
        return value.inline_integer();
    }
    return to_integer_or_infinity(agent, value);
}

uint64_t relative_index(int64_t r, uint64_t length)
{
    if (r < 0) {
        // INT64_MIN stands for -Infinity and has no positive counterpart in 64 bits, so it is
        // answered before the negation.
        if (r == INT64_MIN) {
            return 0;
        }
        uint64_t back = uint64_t(-r);
        // With length 5, r = -2 gives 3 and r = -9 gives 0; on the positive side, r = 7 gives 5.
        return back >= length ? 0 : length - back;
    }
    return std::min(uint64_t(r), length);
}

bool slots_are_dense(Heap& heap, ArrayIndex array)
{
    ElementsVector elements = heap.arrays.elements(array);
    if (elements.len == 0) {
        return true;
    }
    // Storage can have more places than the length, and those past it are empty, so only the first
    // `len` slots are looked at.
    for (Value slot : heap.element_arrays.elements_vector_get(elements).first(elements.len)) {
        if (slot.is_empty()) {
            return false;
        }
    }
    return true;
}

bool is_plain_dense(Heap& heap, ArrayIndex array)
{
    // The descriptor test comes first as it is a cheap lookup, while the slot test walks the
    // elements up to the first hole.
    return !has_element_descriptors(heap, array) && slots_are_dense(heap, array);
}

// Checks the Array itself, then Array.prototype, then Object.prototype, and keeps an answer only
// when all of them pass. A failure leaves the earlier answer in place, which is harmless because
// `has_plain_prototype_chain` compares it with the current state before using it.
bool find_plain_prototype_chain(Agent& agent, ArrayIndex array)
{
    Heap& heap = agent.heap;
    ElementsVector elements = heap.arrays.elements(array);
    if (!elements.len_writable || !heap.arrays.backing_object(array).is_none()
        || vector_has_descriptors(heap, elements)) {
        return false;
    }
    uint32_t const realm = agent.running_realm_index().value();
    RealmIntrinsicBases bases = agent.running_realm_intrinsics();
    ArrayIndex prototype = ArrayIndex::from_u32(bases.array);
    OrdinaryObjectIndex prototype_backing = heap.arrays.backing_object(prototype);
    // The backing object holds the prototype link and the named keys of Array.prototype, so
    // without one there is no shape to check or to stamp.
    if (heap.arrays.elements(prototype).len != 0 || prototype_backing.is_none()) {
        return false;
    }
    Value object_prototype = intrinsic_prototype_for(bases, ProtoIntrinsics::Object);
    // Compared by identity: once script gives Array.prototype another prototype, an index setter
    // could sit there, and the quick append is refused.
    if (shape_prototype(heap, prototype_backing) != object_prototype) {
        return false;
    }
    OrdinaryObjectIndex object_record = OrdinaryObjectIndex::from_u32(object_prototype.index());
    // An empty prototype shows that Object.prototype ends the chain, so the two key scans cover
    // all that is left of it.
    if (!shape_prototype(heap, object_record).is_empty() || has_integer_key(heap, prototype_backing, 0)
        || has_integer_key(heap, object_record, 1)) {
        return false;
    }
    // The stamps are taken after the checks with nothing running in between, so they describe the
    // state that was just checked. The current `shape_changes` lets the next query succeed on a
    // single compare.
    heap.plain_chain_answer = { realm, prototype.value(), prototype_backing.value(), object_record.value(),
        prototype_stamp(heap, prototype_backing), prototype_stamp(heap, object_record), heap.binding_cache_epoch,
        heap.collection_count, heap.shape_changes };
    return true;
}

Reserved<Unit> push_plain(Agent& agent, ArrayIndex array, Value value)
{
    Heap& heap = agent.heap;
    ElementsVector elements = heap.arrays.elements(array);
    // The bound is 2^32 - 2, so the longest Array accepted here has 4294967293 elements and the
    // new length stays below the Array maximum.
    if (elements.len >= max_array_length - 1) {
        return ReservationFailure { ReservationFailure::Reason::CapacityOverflow };
    }
    if (push_in_place(heap, array, value)) {
        return Unit {};
    }
    // Growing allocates: the array and the value stay rooted across it.
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_value(agent.scoped_roots, value);
    Rooted<ArrayIndex> rooted_array(agent.scoped_roots, array);
    // Works on a local copy of the vector. The record still has the old one if growing fails, so
    // the Array is unchanged in that case.
    auto grown = heap.element_arrays.elements_vector_grow_or_move(elements, elements.len + 1);
    if (!grown.has_value()) {
        return grown.error();
    }
    elements.len += 1;
    // The value is written before the record takes over the longer vector, so no reader finds an
    // unfilled last place. The value and the array are read from their roots, as growing may have
    // renumbered them.
    heap.element_arrays.elements_storage_locate(elements).entries[elements.len - 1] = rooted_value.get();
    heap.arrays.elements_for_change(rooted_array.get()) = elements;
    return Unit {};
}

JsResult<void> check_append_growth(Agent& agent, uint64_t old_length, uint64_t new_length)
{
    if (!append_crosses_block(old_length, new_length)) {
        return {};
    }
    // Charges 8 bytes per slot for whole blocks entered: going from 8191 to 8192 enters one block,
    // 32768 bytes, and going from 4000 to 9000 enters two, 65536 bytes.
    uint64_t bytes = 8 * (((new_length >> 12) - (old_length >> 12)) << 12);
    // The limit is checked before the charge, so a refused append is not counted.
    OZMIN_TRY_VOID(check_heap_limit(agent, bytes));
    agent.heap.charge(bytes);
    return {};
}

JsResult<Value> array_create_with_default_prototype(Agent& agent, uint64_t length, uint64_t capacity)
{
    if (length > max_array_length) {
        return range_error(agent, array_texts::invalid_length);
    }
    // `capacity` only adds room: with length 0 and capacity 16 the Array is empty with places for
    // 16, and a capacity below the length is ignored.
    return array_create(agent, length, std::max(length, capacity));
}

Value realm_function(Agent& agent, IntrinsicFunction slot)
{
    return intrinsic_function(agent.running_realm_intrinsics(), slot);
}

JsResult<bool> is_array(Agent& agent, Value value)
{
    // A proxy answers for its target, through any number of proxies.
    for (;;) {
        if (value.tag() == ValueTag::Array) {
            return true;
        }
        if (value.tag() != ValueTag::Proxy) {
            return false;
        }
        // Takes a step of the budget per proxy, so a long chain of proxies is metered like other
        // work.
        OZMIN_TRY_VOID(agent.take_step());
        Proxy::Parts parts = OZMIN_TRY(Proxy::get_target_or_throw(agent, ProxyIndex::from_u32(value.index())));
        value = parts.target.value();
    }
}

// ECMA-262 ArraySpeciesCreate ( originalArray, length )
JsResult<Value> array_species_create(Agent& agent, Value original, uint64_t length)
{
    RootScope scope(agent.scoped_roots);
    // The reads of "constructor" and @@species can run getters, so the original is fetched from
    // this root after the first step.
    Rooted<Value> rooted_original(agent.scoped_roots, original);
    // 1-2.
    bool original_is_array = OZMIN_TRY(is_array(agent, original));
    if (!original_is_array) {
        return array_create_with_default_prototype(agent, length);
    }
    // OPTIMIZATION: an Array without backing object reads neither "constructor" nor @@species
    // (steps 3 to 5) while the memo of Arrays holds: it answers the realm's %Array%.
    if (auto answer = species_memo_answer(agent, rooted_original.get())) {
        OZMIN_TRY_VOID(species_getter_call_checks(agent));
        Value argument = length <= max_safe_length ? index_value(length) : number_from_f64(agent.heap, double(length));
        return construct(agent, *answer, ArgumentsList(&argument, 1));
    }
    // 3.
    Value c = OZMIN_TRY(get(agent, object_of(rooted_original.get()), constructor_property_key(agent.heap)));
    // Keeps the constructor as first read, for the comparison with the @@species result that
    // decides whether the memo may be filled.
    Rooted<Value> found_constructor(agent.scoped_roots, c);
    // 4. The %Array% of another realm stands for undefined.
    if (c.is_function() && is_constructor(agent, c)) {
        RealmIndex this_realm = agent.running_realm_index();
        RealmIndex c_realm = get_function_realm(agent, c);
        if (c_realm != this_realm) {
            // Only the other realm's own %Array% is dropped; a subclass from that realm goes on to
            // its @@species.
            if (c == intrinsic_function(intrinsic_bases_of(agent.heap.realms[c_realm]), IntrinsicFunction::Array)) {
                c = Value::undefined();
            }
        }
    }
    // 5.
    if (c.is_object()) {
        c = OZMIN_TRY(get(agent, object_of(c), PropertyKey::symbol(symbol_species)));
        if (c.is_null()) {
            c = Value::undefined();
        }
    }
    // 6.
    if (c.is_undefined()) {
        return array_create_with_default_prototype(agent, length);
    }
    // 7.
    if (!is_constructor(agent, c)) {
        return type_error(agent, array_texts::not_a_constructor);
    }
    // The memo is filled only for the unmodified outcome, where @@species gave back the
    // constructor it was read from and that is the running realm's %Array%. A subclass or a custom
    // species is looked up anew each time.
    if (c == found_constructor.get() && c == realm_function(agent, IntrinsicFunction::Array)) {
        species_memo_fill(agent, rooted_original.get(), c);
    }
    // 8.
    Value argument = length <= max_safe_length ? index_value(length) : number_from_f64(agent.heap, double(length));
    return construct(agent, c, ArgumentsList(&argument, 1));
}

// `m_prepared` stays null without an interpreter or when the interpreter prepares nothing for this
// callback; `call` then takes the general road.
PreparedCall::PreparedCall(Agent& agent, Value callback, PreparedResultUse use)
    : m_agent(agent)
    , m_callback(agent.scoped_roots, callback)
{
    if (agent.interpreter != nullptr) {
        m_prepared = agent.interpreter->prepare_script_call(agent, callback, use);
    }
}

JsResult<Value> PreparedCall::call(Value this_value, ArgumentsList arguments)
{
    if (m_prepared != nullptr) {
        // The callback is passed from its root on each call, since an earlier call may have
        // triggered a collection.
        return m_prepared->call(m_callback.get(), this_value, arguments);
    }
    return vm::call(m_agent, m_callback.get(), this_value, arguments);
}

}
