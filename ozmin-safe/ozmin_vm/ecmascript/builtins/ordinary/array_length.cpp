#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_length.h"

#include <algorithm>
#include <cmath>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/engine_errors.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {

namespace {

// ECMA-262 ToUint32 of a Number's value: the integer part modulo 2^32, 0 for NaN and the
// infinities.
uint32_t to_uint32_of(double number)
{
    if (!std::isfinite(number)) {
        return 0;
    }
    double modulo = std::fmod(std::trunc(number), 4294967296.0);
    if (modulo < 0) {
        modulo += 4294967296.0;
    }
    return uint32_t(modulo);
}

// The lengths past the current one by which an array may grow without asking the heap limit.
constexpr uint32_t growth_without_check = 4096;

// The heap-limit check of a length beyond the free growth: every new slot costs 8 bytes.
JsResult<void> check_length_growth(Agent& agent, ArrayIndex array, uint32_t new_length)
{
    uint32_t old_length = agent.heap.arrays.elements(array).len;
    uint64_t limit = old_length >= UINT32_MAX - growth_without_check ? UINT32_MAX : old_length + growth_without_check;
    if (new_length > limit) {
        return check_heap_limit(agent, (uint64_t(new_length) - old_length) * sizeof(Value));
    }
    return {};
}

// The checked part shared by both forms: the heap limit, then the storage.
JsResult<bool> set_checked_length(Agent& agent, ArrayIndex array, uint32_t new_length, PropertyDescriptor const& fields)
{
    // The heap-limit check may ask for a collection: the array stays rooted across it.
    RootScope scope(agent.scoped_roots);
    Rooted<ArrayIndex> rooted_array(agent.scoped_roots, array);
    OZMIN_TRY_VOID(check_length_growth(agent, array, new_length));
    auto set = array_set_length(
        agent, rooted_array.get(), new_length, fields.configurable, fields.enumerable, fields.writable);
    if (!set.has_value()) {
        return Thrown { alloc_error_message(agent, set.error()) };
    }
    return *set;
}

}

Reserved<bool> array_set_length(
    Agent& agent, ArrayIndex array, uint32_t new_length, uint8_t configurable, uint8_t enumerable, uint8_t writable)
{
    Heap& heap = agent.heap;
    ElementsVector elements = heap.arrays.elements(array);
    uint32_t old_length = elements.len;
    // "length" is never configurable or enumerable.
    if (configurable == 1 || enumerable == 1) {
        return false;
    }
    if (new_length >= old_length) {
        // A length that is not writable takes only its own value again, and stays not writable.
        if (!elements.len_writable && (writable == 1 || new_length != old_length)) {
            return false;
        }
        // Growing the storage allocates: the array stays rooted across it.
        RootScope scope(agent.scoped_roots);
        Rooted<ArrayIndex> rooted_array(agent.scoped_roots, array);
        if (new_length > old_length) {
            auto grown = heap.element_arrays.elements_vector_grow_or_move(elements, new_length);
            if (!grown.has_value()) {
                return grown.error();
            }
            elements.len = new_length;
            auto entries = heap.element_arrays.elements_storage_locate(elements).entries;
            std::fill(entries.begin() + old_length, entries.end(), Value());
        }
        if (writable == 0) {
            elements.len_writable = false;
        }
        heap.arrays.elements_for_change(rooted_array.get()) = elements;
        return true;
    }
    if (!elements.len_writable) {
        return false;
    }
    bool new_writable = writable != 0;
    ElementsWrite storage = heap.element_arrays.elements_storage_locate(elements);
    uint32_t kept = new_length;
    bool deleted_all = true;
    if (storage.descriptors != nullptr) {
        // From the end down: an element that is not configurable cannot be deleted, and the
        // length stops just past it. The walk visits holes too and takes no steps.
        for (uint32_t k = old_length; k-- > new_length;) {
            ElementDescriptor const* descriptor = storage.descriptors->find(k);
            if (descriptor == nullptr) {
                continue;
            }
            if (descriptor->kind & ElementDescriptor::not_configurable) {
                kept = k + 1;
                deleted_all = false;
                break;
            }
            storage.descriptors->remove(k);
        }
        if (storage.descriptors->size() == 0) {
            heap.element_arrays.elements(elements.cls).detach_descriptors(elements.index);
        }
    }
    std::fill(storage.entries.begin() + kept, storage.entries.end(), Value());
    elements.len = kept;
    if (!new_writable) {
        elements.len_writable = false;
    }
    heap.arrays.elements_for_change(array) = elements;
    return deleted_all;
}

JsResult<bool> array_define_length(Agent& agent, ArrayIndex array, PropertyDescriptor const& descriptor)
{
    if (!descriptor.has_value()) {
        // OrdinaryDefineOwnProperty against {[[Value]]: length, [[Writable]]: flag,
        // [[Enumerable]]: false, [[Configurable]]: false}.
        bool empty = !descriptor.is_accessor_descriptor() && descriptor.writable == PropertyDescriptor::absent
            && descriptor.enumerable == PropertyDescriptor::absent
            && descriptor.configurable == PropertyDescriptor::absent;
        if (empty) {
            return true;
        }
        if (descriptor.configurable == 1 || descriptor.is_accessor_descriptor() || descriptor.enumerable == 1) {
            return false;
        }
        ElementsVector& elements = agent.heap.arrays.elements_for_change(array);
        if (!elements.len_writable) {
            return descriptor.writable != 1;
        }
        if (descriptor.writable == 0) {
            elements.len_writable = false;
        }
        return true;
    }
    // ECMA-262 ArraySetLength ( A, Desc ), with the descriptor's value.
    // The array and the value stay rooted while the conversions run script.
    RootScope scope(agent.scoped_roots);
    Rooted<ArrayIndex> rooted_array(agent.scoped_roots, array);
    Rooted<Value> rooted_value(agent.scoped_roots, descriptor.value);
    PropertyDescriptor fields = descriptor;
    fields.value = Value();
    // 3. newLen = ToUint32(Desc.[[Value]]); an integer gives its low 32 bits at once.
    uint32_t new_length;
    if (rooted_value.get().is_integer()) {
        new_length = uint32_t(rooted_value.get().inline_integer());
    } else {
        Value number = OZMIN_TRY(to_number(agent, rooted_value.get()));
        new_length = to_uint32_of(number_value(agent.heap, number));
    }
    // 4. numberLen = ToNumber(Desc.[[Value]]), a second conversion that script can observe.
    Value number_length = OZMIN_TRY(to_number(agent, rooted_value.get()));
    // 5. SameValueZero(newLen, numberLen): +0 and -0 are equal, NaN equals no length.
    if (number_value(agent.heap, number_length) != double(new_length)) {
        return agent.throw_exception_with_message(ExceptionType::RangeError, texts::invalid_array_length);
    }
    // 6. to 19. with the attributes checked after both conversions.
    return set_checked_length(agent, rooted_array.get(), new_length, fields);
}

std::optional<JsResult<bool>> array_try_define_length(Agent& agent, ArrayIndex array, Value value)
{
    if (!value.is_number()) {
        return std::nullopt;
    }
    double number = number_value(agent.heap, value);
    uint32_t new_length = to_uint32_of(number);
    if (number != double(new_length)) {
        return std::nullopt; // The full form throws the RangeError.
    }
    return set_checked_length(agent, array, new_length, PropertyDescriptor {});
}

}
