/*
 * Carries out Array.prototype methods for Arrays and for any object with a length. A method
 * usually roots its arguments, lets open_this convert the receiver and read its length, converts
 * the index arguments, and only then touches elements. Plain Arrays often take a direct road on
 * their element storage; other receivers go through property operations that can run script, so
 * live values sit in Rooted holders and are read back after such calls. New elements are written
 * through store_result, which has a direct and a generic road too. walk_elements, reduce,
 * flatten_into_array and search each hold the shared loop of a family of methods.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/array_objects/array_prototype.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/comparison.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/array_objects/array_support.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/array_objects/array_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/engine_errors.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/heap/well_known_keys.h"

namespace ozmin::vm {

using namespace array_ops;

namespace {

constexpr uint32_t symbol_is_concat_spreadable = 3;
// The longest text join and toLocaleString build, in bytes.
constexpr uint64_t max_text_bytes = (uint64_t(1) << 30) - 1;

// Does not check the tag, so it may only be given a value already known to be an Array.
ArrayIndex array_index(Value value) { return ArrayIndex::from_u32(value.index()); }

// A Number of an index or length below 2^53, or a negative result index (-1).
Value number_of(Agent& agent, int64_t n)
{
    // Inside this range the Number is stored in the value itself; outside it goes to the heap as a
    // double.
    if (n >= -(int64_t(1) << 53) && n <= int64_t(max_safe_length)) {
        return Value::integer(n);
    }
    return number_from_f64(agent.heap, double(n));
}

// The === comparison: numbers compare by value, so NaN differs from itself and +0 equals -0;
// strings compare by content; no step runs script.
bool strictly_equal(Agent& agent, Value x, Value y)
{
    if (x.is_number() && y.is_number()) {
        if (x.is_integer() && y.is_integer()) {
            return x == y;
        }
        return number_value(agent.heap, x) == number_value(agent.heap, y);
    }
    if (x.is_string() && y.is_string()) {
        return string_equal(agent.heap, x, y);
    }
    // Two bigints or two objects may carry different tags, so they are matched by class, while
    // other values must share a tag before they are compared.
    bool same_type = (x.is_bigint() && y.is_bigint()) || (x.is_object() && y.is_object()) || x.tag() == y.tag();
    return same_type && same_value_non_number(agent, x, y);
}

// ECMA-262 SameValueZero ( x, y ).
bool same_value_zero(Agent& agent, Value x, Value y)
{
    if (x.is_number() && y.is_number()) {
        double a = number_value(agent.heap, x);
        double b = number_value(agent.heap, y);
        // The one difference from strict equality is that NaN matches NaN, which is why
        // [NaN].includes(NaN) is true and [NaN].indexOf(NaN) is -1.
        return a == b || (std::isnan(a) && std::isnan(b));
    }
    return strictly_equal(agent, x, y);
}

// ToObject ( this value ), rooted in `holder`.
struct ThisObject {
    explicit ThisObject(Agent& agent)
        : holder(agent.scoped_roots, Value())
    {
    }
    Rooted<Value> holder;
    Value get() const { return holder.get(); }
};

// The converted object goes into the caller's root before the length is read, because reading the
// length can run a getter. A null or undefined receiver throws in to_object. Callers use the
// returned length as a fixed bound, even if the object changes size later.
JsResult<uint64_t> open_this(Agent& agent, Value this_value, Rooted<Value>& object)
{
    Value o = OZMIN_TRY(to_object(agent, this_value));
    object.set(o);
    return length_of_array_like(agent, o);
}

// The this value of the direct roads: an Array, or none.
std::optional<ArrayIndex> this_array(Value this_value)
{
    if (this_value.tag() != ValueTag::Array) {
        return std::nullopt;
    }
    return array_index(this_value);
}

bool absent_or_undefined(ArgumentsList arguments, uint32_t index)
{
    // An end argument that is left out and one passed as undefined both mean "up to the length".
    return index >= arguments.size() || arguments.get(index).is_undefined();
}

// Throws when the step budget runs out and the host asks to stop.
inline JsResult<void> step(Agent& agent) { return agent.take_step(); }

// Stores `value` at `k` of a fresh or plain Array without a property walk; false when the
// Array cannot take the store directly.
bool try_store_element(Agent& agent, Value target, uint64_t k, Value value)
{
    if (target.tag() != ValueTag::Array) {
        return false;
    }
    ArrayIndex array = array_index(target);
    Heap& heap = agent.heap;
    ElementsVector elements = heap.arrays.elements(array);
    // A fixed length, a backing object or element descriptors would give the store rules that a
    // raw slot write skips, so any of them sends the caller to the property road.
    if (!elements.len_writable || !heap.arrays.backing_object(array).is_none()
        || has_element_descriptors(heap, array)) {
        return false;
    }
    // An existing slot is overwritten in place, a hole included.
    if (k < elements.len) {
        heap.element_arrays.elements_vector_get_mut(elements)[k] = value;
        return true;
    }
    // Storing right at the end is an append. An index further out would leave a gap, and a failed
    // append is also reported as false, so both end up in create_index.
    if (k == elements.len && has_plain_prototype_chain(agent, array)) {
        return push_plain(agent, array, value).has_value();
    }
    return false;
}

// CreateDataPropertyOrThrow of a result element, directly where the result allows it.
JsResult<void> store_result(Agent& agent, Value target, uint64_t k, Value value)
{
    // Target and value are rooted before the direct attempt, since the fallback reads both again
    // after it.
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_target(agent.scoped_roots, target);
    Rooted<Value> rooted_value(agent.scoped_roots, value);
    if (try_store_element(agent, target, k, value)) {
        return {};
    }
    return create_index(agent, rooted_target.get(), k, rooted_value.get());
}

}

// Array.prototype.at ( index )
JsResult<Value> array_prototype_at(Agent& agent, Value this_value, ArgumentsList arguments)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> o(agent.scoped_roots, Value());
    uint64_t len = OZMIN_TRY(open_this(agent, this_value, o));
    int64_t r = OZMIN_TRY(to_integer(agent, arguments.get(0)));
    // A negative index counts from the end: with length 3, -1 gives 2 and -4 gives -1, which is
    // out of range. INT64_MIN is mapped to -1 directly, so it is out of range for any length.
    int64_t k = r >= 0 ? r : (r == INT64_MIN ? -1 : int64_t(len) + r);
    if (k < 0 || uint64_t(k) >= len) {
        return Value::undefined();
    }
    return get_index(agent, o.get(), uint64_t(k));
}

// IsConcatSpreadable ( O )
static JsResult<bool> is_concat_spreadable(Agent& agent, Value value)
{
    if (!value.is_object()) {
        return false;
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted(agent.scoped_roots, value);
    Value spreadable = OZMIN_TRY(get(agent, object_of(value), PropertyKey::symbol(symbol_is_concat_spreadable)));
    // An explicit setting wins over the type: an array with the symbol property set to false is
    // added as one element, and an ordinary object with it set to true is spread.
    if (!spreadable.is_undefined()) {
        return to_boolean(agent, spreadable);
    }
    return is_array(agent, rooted.get());
}

// Array.prototype.concat ( ...items )
JsResult<Value> array_prototype_concat(Agent& agent, Value this_value, ArgumentsList arguments)
{
    RootScope scope(agent.scoped_roots);
    Value o_value = OZMIN_TRY(to_object(agent, this_value));
    Rooted<Value> o(agent.scoped_roots, o_value);
    Value a_value = OZMIN_TRY(array_species_create(agent, o.get(), 0));
    Rooted<Value> a(agent.scoped_roots, a_value);
    Rooted<Value> e(agent.scoped_roots, Value::undefined());
    uint64_t n = 0;
    // Round 0 handles the receiver and round i handles argument i - 1, so the loop runs once more
    // than there are arguments.
    for (uint32_t item = 0; item <= arguments.size(); ++item) {
        e.set(item == 0 ? o.get() : arguments.get(item - 1));
        bool spreadable = OZMIN_TRY(is_concat_spreadable(agent, e.get()));
        if (!spreadable) {
            if (n >= max_safe_length) {
                return type_error(agent, array_texts::array_overflow);
            }
            OZMIN_TRY_VOID(store_result(agent, a.get(), n, e.get()));
            ++n;
            continue;
        }
        uint64_t len = OZMIN_TRY(length_of_array_like(agent, e.get()));
        // Checked before anything of this item is copied, so that n cannot pass the largest length
        // in the middle of an item.
        if (n + len > max_safe_length) {
            return type_error(agent, array_texts::array_overflow);
        }
        // The direct road: a dense plain Array appended to the plain Array result.
        Value source = e.get();
        Value target = a.get();
        // Appending needs a source without holes and a target that ends exactly at n; otherwise
        // push_plain would put values at the wrong index. Source and target must differ, because
        // the target grows while the source is read.
        if (source.tag() == ValueTag::Array && target.tag() == ValueTag::Array && source != target
            && is_plain_dense(agent.heap, array_index(source))
            && agent.heap.arrays.elements(array_index(target)).len == n && n + len <= max_array_length - 1
            && has_plain_prototype_chain(agent, array_index(target))) {
            OZMIN_TRY_VOID(step(agent));
            bool appended = true;
            for (uint64_t k = 0; k < len && appended; ++k) {
                // The source vector is fetched again for each element, as an append may allocate
                // and earlier views of the storage cannot be kept over it.
                ElementsVector from = agent.heap.arrays.elements(array_index(e.get()));
                Value value = agent.heap.element_arrays.elements_vector_get(from)[k];
                appended = push_plain(agent, array_index(a.get()), value).has_value();
                n += appended ? 1 : 0;
            }
            if (!appended) {
                return range_error(agent, array_texts::invalid_length);
            }
            continue;
        }
        // n advances for holes too, so the result keeps them in place: [1].concat([, 2]) has its
        // hole at index 1 and 2 at index 2.
        for (uint64_t k = 0; k < len; ++k, ++n) {
            OZMIN_TRY_VOID(step(agent));
            auto value = OZMIN_TRY(get_if_present(agent, e.get(), k));
            if (value) {
                OZMIN_TRY_VOID(store_result(agent, a.get(), n, *value));
            }
        }
    }
    // Holes at the end store nothing, so only this write makes the length count them:
    // [1].concat([,]) ends with length 2.
    OZMIN_TRY_VOID(set_length(agent, a.get(), n));
    return a.get();
}

// Array.prototype.copyWithin ( target, start [ , end ] )
JsResult<Value> array_prototype_copy_within(Agent& agent, Value this_value, ArgumentsList arguments)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> o(agent.scoped_roots, Value());
    uint64_t len = OZMIN_TRY(open_this(agent, this_value, o));
    int64_t relative_target = OZMIN_TRY(to_integer(agent, arguments.get(0)));
    uint64_t to = relative_index(relative_target, len);
    int64_t relative_start = OZMIN_TRY(to_integer(agent, arguments.get(1)));
    uint64_t from = relative_index(relative_start, len);
    uint64_t final = len;
    if (!absent_or_undefined(arguments, 2)) {
        int64_t relative_end = OZMIN_TRY(to_integer(agent, arguments.get(2)));
        final = relative_index(relative_end, len);
    }
    // Returns before the subtractions below, where an end at or before the start would wrap around
    // in unsigned arithmetic.
    if (final <= from || to >= len) {
        return o.get();
    }
    uint64_t count = std::min(final - from, len - to);
    // Downwards when the ranges overlap with the target above the source.
    bool downwards = from < to && to < from + count;
    // Direction matters because each write may hit a source slot not yet read. For
    // [1,2,3,4,5].copyWithin(1, 0) the count is 4 and the copies run 3 to 4, 2 to 3, 1 to 2 and 0
    // to 1, giving [1,1,2,3,4]; upwards, the first value would be smeared over the rest.
    for (uint64_t i = 0; i < count; ++i) {
        OZMIN_TRY_VOID(step(agent));
        uint64_t from_key = downwards ? from + count - 1 - i : from + i;
        uint64_t to_key = downwards ? to + count - 1 - i : to + i;
        auto value = OZMIN_TRY(get_if_present(agent, o.get(), from_key));
        if (value) {
            OZMIN_TRY_VOID(set_index(agent, o.get(), to_key, *value));
        } else {
            // A hole is copied as a hole: the target index is deleted, not set to undefined.
            OZMIN_TRY_VOID(delete_index(agent, o.get(), to_key));
        }
    }
    return o.get();
}

// Array.prototype.fill ( value [ , start [ , end ] ] )
JsResult<Value> array_prototype_fill(Agent& agent, Value this_value, ArgumentsList arguments)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> value(agent.scoped_roots, arguments.get(0));
    Rooted<Value> o(agent.scoped_roots, Value());
    uint64_t len = OZMIN_TRY(open_this(agent, this_value, o));
    int64_t relative_start = OZMIN_TRY(to_integer(agent, arguments.get(1)));
    uint64_t k = relative_index(relative_start, len);
    uint64_t final = len;
    if (!absent_or_undefined(arguments, 2)) {
        int64_t relative_end = OZMIN_TRY(to_integer(agent, arguments.get(2)));
        final = relative_index(relative_end, len);
    }
    // The direct road: a plain Array whose holes no prototype can answer for.
    if (auto array = this_array(o.get()); array && has_plain_prototype_chain(agent, *array)) {
        // This road is chosen after the start and end conversions, because those can run script
        // that changes the array. The loop itself runs none, so the slots fetched here can be used
        // throughout.
        ElementsVector elements = agent.heap.arrays.elements(*array);
        auto slots = agent.heap.element_arrays.elements_vector_get_mut(elements);
        for (uint64_t i = k; i < final && i < slots.size(); ++i) {
            slots[i] = value.get();
        }
        return o.get();
    }
    // Each write goes through a property set, so setters and proxies see it and a failure stops
    // the fill with the earlier indices already changed.
    for (; k < final; ++k) {
        OZMIN_TRY_VOID(step(agent));
        OZMIN_TRY_VOID(set_index(agent, o.get(), k, value.get()));
    }
    return o.get();
}

// The callback methods: forEach, map, filter, some, every and the find family.
enum class Walk : uint8_t { ForEach, Map, Filter, Some, Every, Find, FindIndex, FindLast, FindLastIndex };

// The message depends on the method, and the default branch serves the four find methods.
static std::string_view not_callable_text(Walk walk)
{
    switch (walk) {
    case Walk::ForEach:
    case Walk::Map:
        return array_texts::callback_not_a_function;
    case Walk::Filter:
    case Walk::Some:
        return array_texts::callback_not_callable;
    case Walk::Every:
        return array_texts::callback_is_not_a_function;
    default:
        return array_texts::predicate_not_a_function;
    }
}

// The one loop behind the nine callback methods. The length is fixed before the first call, so
// elements appended by the callback are not visited, while changes to elements not yet reached are
// seen because each is read just before its call.
static JsResult<Value> walk_elements(Agent& agent, Value this_value, ArgumentsList arguments, Walk walk)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> callback(agent.scoped_roots, arguments.get(0));
    Rooted<Value> this_arg(agent.scoped_roots, arguments.get(1));
    Rooted<Value> o(agent.scoped_roots, Value());
    uint64_t len = OZMIN_TRY(open_this(agent, this_value, o));
    // Tested after the receiver's length has been read, so a throwing length getter is reported
    // ahead of a bad callback.
    if (!is_callable(agent.heap, callback.get())) {
        return type_error(agent, not_callable_text(walk));
    }
    Rooted<Value> a(agent.scoped_roots, Value());
    // map needs a result as long as the source, since it stores at the source index and leaves
    // holes where the source has them; filter starts empty and grows.
    if (walk == Walk::Map) {
        a.set(OZMIN_TRY(array_species_create(agent, o.get(), len)));
    } else if (walk == Walk::Filter) {
        a.set(OZMIN_TRY(array_species_create(agent, o.get(), 0)));
    }
    PreparedCall prepared(agent, callback.get());
    bool backwards = walk == Walk::FindLast || walk == Walk::FindLastIndex;
    bool finding = walk == Walk::Find || walk == Walk::FindIndex || backwards;
    uint64_t to = 0;
    for (uint64_t i = 0; i < len; ++i) {
        OZMIN_TRY_VOID(step(agent));
        // For the backwards walks i still counts up: with length 3 the indices visited are 2, 1
        // and 0. Counting k itself down would need a guard against wrapping below zero.
        uint64_t k = backwards ? len - 1 - i : i;
        std::optional<Value> element;
        // The find family visits holes as undefined, while the other methods skip them without
        // calling the callback: [,].find(() => true) calls once, [,].forEach(f) never.
        if (finding) {
            element = OZMIN_TRY(get_index(agent, o.get(), k));
        } else {
            element = OZMIN_TRY(get_if_present(agent, o.get(), k));
            if (!element) {
                continue;
            }
        }
        // The callback can run any script and collect, so filter and find take the element from
        // this root afterwards, not from the local.
        Rooted<Value> rooted_element(agent.scoped_roots, *element);
        Value result = OZMIN_TRY(prepared.call(this_arg.get(), { *element, index_value(k), o.get() }));
        switch (walk) {
        case Walk::ForEach:
            break;
        case Walk::Map:
            OZMIN_TRY_VOID(store_result(agent, a.get(), k, result));
            break;
        case Walk::Filter:
            if (to_boolean(agent, result)) {
                // The element is stored, not the callback's result, and `to` moves only for kept
                // elements, so the result has no gaps.
                OZMIN_TRY_VOID(store_result(agent, a.get(), to, rooted_element.get()));
                ++to;
            }
            break;
        case Walk::Some:
            if (to_boolean(agent, result)) {
                return Value::boolean(true);
            }
            break;
        case Walk::Every:
            if (!to_boolean(agent, result)) {
                return Value::boolean(false);
            }
            break;
        case Walk::Find:
        case Walk::FindLast:
            if (to_boolean(agent, result)) {
                return rooted_element.get();
            }
            break;
        case Walk::FindIndex:
        case Walk::FindLastIndex:
            if (to_boolean(agent, result)) {
                return index_value(k);
            }
            break;
        }
    }
    // Reached when no round returned early. some is false and every is true here, also for an
    // empty receiver; the index searches give -1, and forEach, find and findLast give undefined.
    switch (walk) {
    case Walk::Map:
    case Walk::Filter:
        return a.get();
    case Walk::Some:
        return Value::boolean(false);
    case Walk::Every:
        return Value::boolean(true);
    case Walk::FindIndex:
    case Walk::FindLastIndex:
        return Value::integer(-1);
    default:
        return Value::undefined();
    }
}

JsResult<Value> array_prototype_for_each(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return walk_elements(agent, this_value, arguments, Walk::ForEach);
}
JsResult<Value> array_prototype_map(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return walk_elements(agent, this_value, arguments, Walk::Map);
}
JsResult<Value> array_prototype_filter(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return walk_elements(agent, this_value, arguments, Walk::Filter);
}
JsResult<Value> array_prototype_some(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return walk_elements(agent, this_value, arguments, Walk::Some);
}
JsResult<Value> array_prototype_every(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return walk_elements(agent, this_value, arguments, Walk::Every);
}
JsResult<Value> array_prototype_find(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return walk_elements(agent, this_value, arguments, Walk::Find);
}
JsResult<Value> array_prototype_find_index(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return walk_elements(agent, this_value, arguments, Walk::FindIndex);
}
JsResult<Value> array_prototype_find_last(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return walk_elements(agent, this_value, arguments, Walk::FindLast);
}
JsResult<Value> array_prototype_find_last_index(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return walk_elements(agent, this_value, arguments, Walk::FindLastIndex);
}

// Array.prototype.reduce and reduceRight.
static JsResult<Value> reduce(Agent& agent, Value this_value, ArgumentsList arguments, bool right)
{
    // Left and right share one counter i that counts visited positions; k turns it into an index,
    // which for reduceRight with length 3 runs 2, 1, 0.
    RootScope scope(agent.scoped_roots);
    Rooted<Value> callback(agent.scoped_roots, arguments.get(0));
    Rooted<Value> accumulator(agent.scoped_roots, arguments.get(1));
    Rooted<Value> o(agent.scoped_roots, Value());
    uint64_t len = OZMIN_TRY(open_this(agent, this_value, o));
    if (!is_callable(agent.heap, callback.get())) {
        return type_error(agent, array_texts::callback_not_a_function);
    }
    uint64_t i = 0;
    // The argument count decides, not the value: reduce(f, undefined) starts from undefined,
    // whereas reduce(f) takes its start from the first present element.
    if (arguments.size() < 2) {
        bool found = false;
        // The increment still runs after the element is found, so i ends one past it and the main
        // loop does not use it twice. For [, 5, 7] with addition, the hole is passed at 0, 5 is
        // taken at 1, i becomes 2 and the result is 12.
        for (; i < len && !found; ++i) {
            OZMIN_TRY_VOID(step(agent));
            uint64_t k = right ? len - 1 - i : i;
            bool present = OZMIN_TRY(has_index(agent, o.get(), k));
            if (present) {
                accumulator.set(OZMIN_TRY(get(agent, object_of(o.get()), index_key(k))));
                found = true;
            }
        }
        // With no initial value and no present element there is nothing to return, so an empty
        // array or one made only of holes is a TypeError.
        if (!found) {
            return type_error(agent, array_texts::reduce_of_empty);
        }
    }
    PreparedCall prepared(agent, callback.get());
    for (; i < len; ++i) {
        OZMIN_TRY_VOID(step(agent));
        uint64_t k = right ? len - 1 - i : i;
        auto element = OZMIN_TRY(get_if_present(agent, o.get(), k));
        if (!element) {
            continue;
        }
        // The result is rooted at once because it has to survive the next element read and the
        // next call.
        accumulator.set(
            OZMIN_TRY(prepared.call(Value::undefined(), { accumulator.get(), *element, index_value(k), o.get() })));
    }
    return accumulator.get();
}

JsResult<Value> array_prototype_reduce(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return reduce(agent, this_value, arguments, false);
}
JsResult<Value> array_prototype_reduce_right(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return reduce(agent, this_value, arguments, true);
}

// FlattenIntoArray ( target, source, sourceLen, start, depth [ , mapperFunction, thisArg ] )
static JsResult<uint64_t> flatten_into_array(Agent& agent, Value target, Value source, uint64_t source_length,
    uint64_t start, int64_t depth, std::optional<PreparedCall>* mapper = nullptr, Value this_arg = Value())
{
    // Nested arrays recurse on the native stack, and an array that contains itself would do so
    // without end at a large depth, so the depth is bounded here by an error.
    if (agent.native_stack_exceeded()) {
        return agent.throw_stack_overflow();
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_target(agent.scoped_roots, target);
    Rooted<Value> rooted_source(agent.scoped_roots, source);
    Rooted<Value> rooted_this(agent.scoped_roots, this_arg);
    uint64_t target_index = start;
    for (uint64_t source_index = 0; source_index < source_length; ++source_index) {
        OZMIN_TRY_VOID(step(agent));
        auto element = OZMIN_TRY(get_if_present(agent, rooted_source.get(), source_index));
        if (!element) {
            continue;
        }
        Rooted<Value> rooted_element(agent.scoped_roots, *element);
        // The mapper pointer is null for flat, and the recursive call does not pass it on, so
        // flatMap maps the receiver's own elements but not those inside the arrays the mapper
        // returns.
        if (mapper != nullptr && *mapper) {
            rooted_element.set(OZMIN_TRY((*mapper)->call(
                rooted_this.get(), { rooted_element.get(), index_value(source_index), rooted_source.get() })));
        }
        bool flatten = false;
        // is_array is not asked once the depth is used up, so at depth 0 a nested array is stored
        // as it is.
        if (depth > 0) {
            flatten = OZMIN_TRY(is_array(agent, rooted_element.get()));
        }
        if (flatten) {
            uint64_t element_length = OZMIN_TRY(length_of_array_like(agent, rooted_element.get()));
            // The nested call continues at the current target index and returns the next free one.
            // [1,[2,[3]]].flat() puts 1 at 0, then at depth 0 puts 2 at 1 and [3] at 2, and
            // returns 3.
            target_index = OZMIN_TRY(flatten_into_array(
                agent, rooted_target.get(), rooted_element.get(), element_length, target_index, depth - 1));
            continue;
        }
        if (target_index >= max_safe_length) {
            return type_error(agent, array_texts::target_index_overflowed);
        }
        // Holes were skipped above without moving target_index, so flattening closes gaps.
        OZMIN_TRY_VOID(store_result(agent, rooted_target.get(), target_index, rooted_element.get()));
        ++target_index;
    }
    return target_index;
}

// Array.prototype.flat ( [ depth ] )
JsResult<Value> array_prototype_flat(Agent& agent, Value this_value, ArgumentsList arguments)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> depth_argument(agent.scoped_roots, arguments.get(0));
    Rooted<Value> o(agent.scoped_roots, Value());
    uint64_t len = OZMIN_TRY(open_this(agent, this_value, o));
    int64_t depth = 1;
    if (!depth_argument.get().is_undefined()) {
        depth = OZMIN_TRY(to_integer(agent, depth_argument.get()));
        // Negative depths count as 0, which still copies the elements and drops the holes.
        depth = std::max<int64_t>(depth, 0);
    }
    Value a_value = OZMIN_TRY(array_species_create(agent, o.get(), 0));
    Rooted<Value> a(agent.scoped_roots, a_value);
    OZMIN_TRY_VOID(flatten_into_array(agent, a.get(), o.get(), len, 0, depth));
    return a.get();
}

// Array.prototype.flatMap ( mapperFunction [ , thisArg ] )
JsResult<Value> array_prototype_flat_map(Agent& agent, Value this_value, ArgumentsList arguments)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> mapper_function(agent.scoped_roots, arguments.get(0));
    Rooted<Value> this_arg(agent.scoped_roots, arguments.get(1));
    Rooted<Value> o(agent.scoped_roots, Value());
    uint64_t len = OZMIN_TRY(open_this(agent, this_value, o));
    // Checked before the result is created, so a bad mapper does not trigger the species
    // constructor.
    if (!is_callable(agent.heap, mapper_function.get())) {
        return type_error(agent, array_texts::mapper_not_callable);
    }
    Value a_value = OZMIN_TRY(array_species_create(agent, o.get(), 0));
    Rooted<Value> a(agent.scoped_roots, a_value);
    std::optional<PreparedCall> mapper;
    mapper.emplace(agent, mapper_function.get());
    OZMIN_TRY_VOID(flatten_into_array(agent, a.get(), o.get(), len, 0, 1, &mapper, this_arg.get()));
    return a.get();
}

// Search: includes, indexOf and lastIndexOf.
enum class Search : uint8_t { Includes, IndexOf, LastIndexOf };

static JsResult<Value> search(Agent& agent, Value this_value, ArgumentsList arguments, Search kind)
{
    // includes answers with a boolean and the index searches with -1, so the miss value is chosen
    // once for the many exits below.
    Value not_found = kind == Search::Includes ? Value::boolean(false) : Value::integer(-1);
    RootScope scope(agent.scoped_roots);
    Rooted<Value> wanted(agent.scoped_roots, arguments.get(0));
    Rooted<Value> o(agent.scoped_roots, Value());
    uint64_t len = OZMIN_TRY(open_this(agent, this_value, o));
    // An empty receiver answers before the start argument is converted, so that argument's valueOf
    // is not run, and len - 1 below cannot wrap.
    if (len == 0) {
        return not_found;
    }
    bool backwards = kind == Search::LastIndexOf;
    int64_t n = backwards ? int64_t(len) - 1 : 0;
    // lastIndexOf tells a missing start from an explicit undefined: [1,2,1].lastIndexOf(1) starts
    // at index 2 and finds it, while passing undefined converts to 0 and finds index 0.
    if (!backwards || arguments.size() >= 2) {
        n = OZMIN_TRY(to_integer(agent, arguments.get(1)));
    }
    uint64_t k = 0;
    if (!backwards) {
        if (n == INT64_MAX || (n >= 0 && uint64_t(n) >= len)) {
            return not_found;
        }
        k = relative_index(n, len);
    } else {
        // Answered here because negating INT64_MIN below would overflow.
        if (n == INT64_MIN) {
            return not_found;
        }
        if (n >= 0) {
            k = std::min(uint64_t(n), len - 1);
        } else {
            // A start before the first element finds nothing: with length 5, -2 starts at 3, -5
            // starts at 0 and -6 is a miss.
            if (uint64_t(-n) > len) {
                return not_found;
            }
            k = len - uint64_t(-n);
        }
    }
    // The storage scan of a descriptor-free Array stops at its first hole, where a prototype
    // could answer; no comparison runs script, so the generic walk can take over from there.
    if (auto array = this_array(o.get()); array && !has_element_descriptors(agent.heap, *array)) {
        ElementsVector elements = agent.heap.arrays.elements(*array);
        auto slots = agent.heap.element_arrays.elements_vector_get(elements);
        // Converting the start argument can run script that resizes the array, so the scan is
        // limited by the current storage as well as by the length read at the beginning.
        uint64_t stored = std::min<uint64_t>(elements.len, len);
        Value needle = wanted.get();
        if (!backwards) {
            for (; k < stored && !slots[k].is_empty(); ++k) {
                bool match = kind == Search::Includes ? same_value_zero(agent, needle, slots[k])
                                                      : strictly_equal(agent, needle, slots[k]);
                if (match) {
                    return kind == Search::Includes ? Value::boolean(true) : index_value(k);
                }
            }
            // Only a scan that got as far as len has compared everything. One that stopped at a
            // hole or at the end of a shortened storage goes on in the generic loop from the same
            // k.
            if (k >= len) {
                return not_found;
            }
        } else {
            for (; k < stored && !slots[k].is_empty(); --k) {
                if (strictly_equal(agent, needle, slots[k])) {
                    return index_value(k);
                }
                // k is unsigned, so index 0 has to leave the loop before the decrement.
                if (k == 0) {
                    return not_found;
                }
            }
        }
    }
    for (;;) {
        OZMIN_TRY_VOID(step(agent));
        // includes reads a hole as undefined and the index searches skip it:
        // [,].includes(undefined) is true, [,].indexOf(undefined) is -1.
        if (kind == Search::Includes) {
            Value element = OZMIN_TRY(get_index(agent, o.get(), k));
            if (same_value_zero(agent, wanted.get(), element)) {
                return Value::boolean(true);
            }
        } else {
            auto element = OZMIN_TRY(get_if_present(agent, o.get(), k));
            if (element && strictly_equal(agent, wanted.get(), *element)) {
                return index_value(k);
            }
        }
        if (backwards) {
            if (k == 0) {
                return not_found;
            }
            --k;
        } else if (++k >= len) {
            return not_found;
        }
    }
}

JsResult<Value> array_prototype_includes(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return search(agent, this_value, arguments, Search::Includes);
}
JsResult<Value> array_prototype_index_of(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return search(agent, this_value, arguments, Search::IndexOf);
}
JsResult<Value> array_prototype_last_index_of(Agent& agent, Value this_value, ArgumentsList arguments)
{
    return search(agent, this_value, arguments, Search::LastIndexOf);
}

// The text that join and toLocaleString build, under the string length bound and the heap
// limit: both are checked each time the text enters another 4096-byte block.
class JoinText {
public:
    explicit JoinText(Agent& agent)
        : m_agent(agent)
    {
    }
    JsResult<void> append(std::string_view bytes)
    {
        uint64_t before = m_text.bytes().size();
        uint64_t after = before + bytes.size();
        // Shifting by 12 gives the number of the 4096-byte block. Growing from 4000 to 4050 stays
        // in block 0 and skips the checks; growing from 4090 to 4100 enters block 1 and makes
        // them.
        if ((before >> 12) != (after >> 12)) {
            // Testing the bound only on a block change misses nothing: the first length over it is
            // 2^30, itself a block start, so a text within the bound cannot exceed it without
            // entering a new block.
            if (after > max_text_bytes) {
                return range_error(m_agent, array_texts::invalid_string_length);
            }
            OZMIN_TRY_VOID(m_agent.check_heap_allocation(after));
        }
        m_text.push_wtf8(bytes);
        return {};
    }
    JsResult<void> append_string(Value string) { return append(string_bytes(m_agent.heap, string)); }
    Value finish() { return m_agent.heap.string_from_str(m_text.bytes()); }

private:
    Agent& m_agent;
    Wtf8Buf m_text;
};

// The text of a primitive element that needs no conversion call: none for the rest. A small
// string keeps its bytes in the value itself, so `value` must outlive the text.
static std::optional<std::string_view> plain_text(Agent& agent, Value const& value, NumberTextBuffer& number)
{
    if (value.is_undefined() || value.is_null()) {
        // An empty text, which differs from the missing result at the end: undefined and null add
        // nothing to the join, but count as handled.
        return std::string_view();
    }
    if (value.is_boolean()) {
        return value.boolean_value() ? std::string_view("true") : std::string_view("false");
    }
    if (value.is_string()) {
        return string_bytes(agent.heap, value);
    }
    if (value.is_integer()) {
        // The caller's buffer is reused for each number, so a returned view is good only until the
        // next call with the same buffer.
        number.length = 0;
        number.append(format_integer_decimal(value.inline_integer()));
        return number.view();
    }
    if (value.is_number()) {
        number.length = 0;
        format_number_decimal(number, number_value(agent.heap, value));
        return number.view();
    }
    // What remains, such as objects and symbols, needs to_string, which can run script or throw.
    return std::nullopt;
}

// Array.prototype.join ( separator )
JsResult<Value> array_prototype_join(Agent& agent, Value this_value, ArgumentsList arguments)
{
    // Joining an element calls its toString, which may join again: the native stack bounds
    // the depth of such cycles.
    if (agent.native_stack_exceeded()) {
        return agent.throw_stack_overflow();
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> separator_argument(agent.scoped_roots, arguments.get(0));
    Rooted<Value> o(agent.scoped_roots, Value());
    uint64_t len = OZMIN_TRY(open_this(agent, this_value, o));
    // ECMA-262 converts the separator before it looks at the length: [].join(Symbol()) throws.
    Rooted<Value> separator(agent.scoped_roots, Value::small_string(","));
    if (!separator_argument.get().is_undefined()) {
        separator.set(OZMIN_TRY(to_string(agent, separator_argument.get())));
    }
    if (len == 0) {
        return Value::empty_string();
    }
    JoinText text(agent);
    NumberTextBuffer number;
    for (uint64_t k = 0; k < len; ++k) {
        // The separator goes before each element but the first, also around empty ones:
        // [1,null,2].join("-") is "1--2".
        if (k > 0) {
            OZMIN_TRY_VOID(step(agent));
            OZMIN_TRY_VOID(text.append_string(separator.get()));
        }
        Value element = OZMIN_TRY(get_index(agent, o.get(), k));
        // The view may point into `element` or `number`, so it is appended straight away, before
        // either is overwritten.
        if (auto plain = plain_text(agent, element, number)) {
            OZMIN_TRY_VOID(text.append(*plain));
            continue;
        }
        // The joined object itself stands for the empty text.
        if (element == o.get()) {
            continue;
        }
        Value string = OZMIN_TRY(to_string(agent, element));
        OZMIN_TRY_VOID(text.append_string(string));
    }
    return text.finish();
}

// Array.prototype.toString ( )
JsResult<Value> array_prototype_to_string(Agent& agent, Value this_value, ArgumentsList)
{
    RootScope scope(agent.scoped_roots);
    Value array_value = OZMIN_TRY(to_object(agent, this_value));
    Rooted<Value> array(agent.scoped_roots, array_value);
    Value function = OZMIN_TRY(get(agent, object_of(array_value), property_key_from_str(agent.heap, "join")));
    // A receiver without a callable "join" falls back to Object.prototype.toString of the realm,
    // so this method also works on ordinary objects.
    if (!is_callable(agent.heap, function)) {
        function = realm_function(agent, IntrinsicFunction::ObjectPrototypeToString);
    }
    return call(agent, function, array.get(), ArgumentsList());
}

// Array.prototype.toLocaleString ( ): the elements' locale texts, separated by ", ".
JsResult<Value> array_prototype_to_locale_string(Agent& agent, Value this_value, ArgumentsList)
{
    if (agent.native_stack_exceeded()) {
        return agent.throw_stack_overflow();
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> o(agent.scoped_roots, Value());
    uint64_t len = OZMIN_TRY(open_this(agent, this_value, o));
    JoinText text(agent);
    for (uint64_t k = 0; k < len; ++k) {
        OZMIN_TRY_VOID(step(agent));
        // The separator is written before the null test below, so skipped elements still keep
        // their place between separators.
        if (k > 0) {
            OZMIN_TRY_VOID(text.append(", "));
        }
        Value element = OZMIN_TRY(get_index(agent, o.get(), k));
        if (element.is_undefined() || element.is_null()) {
            continue;
        }
        Value result
            = OZMIN_TRY(invoke(agent, element, property_key_from_str(agent.heap, "toLocaleString"), ArgumentsList()));
        Value string = OZMIN_TRY(to_string(agent, result));
        OZMIN_TRY_VOID(text.append_string(string));
    }
    return text.finish();
}

// Array.prototype.pop ( )
JsResult<Value> array_prototype_pop(Agent& agent, Value this_value, ArgumentsList)
{
    // The direct road covers Arrays without element descriptors; holes and other receivers go on
    // to the property steps after it.
    if (auto array = this_array(this_value); array && !has_element_descriptors(agent.heap, *array)) {
        ElementsVector elements = agent.heap.arrays.elements(*array);
        if (elements.len == 0) {
            if (elements.len_writable) {
                return Value::undefined();
            }
            return type_error(agent, array_texts::could_not_set);
        }
        auto slots = agent.heap.element_arrays.elements_vector_get_mut(elements);
        Value last = slots[elements.len - 1];
        // A hole in the last place is left to the generic steps, because a prototype may supply a
        // value for that index.
        if (!last.is_empty()) {
            slots[elements.len - 1] = Value();
            // The slot has been cleared by now, so with a fixed length the element is gone
            // although the call throws. The generic steps act alike: they delete the index before
            // they set the length.
            if (!elements.len_writable) {
                return type_error(agent, array_texts::could_not_set);
            }
            elements.len -= 1;
            // `elements` is a copy, so the shorter length takes effect only when it is written
            // back.
            agent.heap.arrays.elements_for_change(*array) = elements;
            return last;
        }
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> o(agent.scoped_roots, Value());
    uint64_t len = OZMIN_TRY(open_this(agent, this_value, o));
    if (len == 0) {
        // Even an empty receiver gets its length written, which gives an object without a length
        // property one of 0.
        OZMIN_TRY_VOID(set_length(agent, o.get(), 0));
        return Value::undefined();
    }
    uint64_t index = len - 1;
    Value element_value = OZMIN_TRY(get_index(agent, o.get(), index));
    Rooted<Value> element(agent.scoped_roots, element_value);
    // The value is already rooted, since the delete and the length write may run script before it
    // is returned.
    OZMIN_TRY_VOID(delete_index(agent, o.get(), index));
    OZMIN_TRY_VOID(set_length(agent, o.get(), index));
    return element.get();
}

// Array.prototype.push ( ...items )
JsResult<Value> array_prototype_push(Agent& agent, Value this_value, ArgumentsList arguments)
{
    uint32_t count = arguments.size();
    RootScope scope(agent.scoped_roots);
    if (auto array = this_array(this_value); array && has_plain_prototype_chain(agent, *array)) {
        uint64_t length = agent.heap.arrays.elements(*array).len;
        if (length + count < max_array_length) {
            Rooted<Value> self(agent.scoped_roots, this_value);
            // The growth for the whole batch is checked before the first append, so a refusal here
            // leaves the array as it was.
            OZMIN_TRY_VOID(check_append_growth(agent, length, length + count));
            for (uint32_t i = 0; i < count; ++i) {
                // The array is read through its root each time, because an append may allocate.
                auto pushed = push_plain(agent, array_index(self.get()), arguments.get(i));
                if (!pushed.has_value()) {
                    return Thrown { alloc_error_message(agent, pushed.error()) };
                }
            }
            return index_value(length + count);
        }
    }
    Rooted<Value> o(agent.scoped_roots, Value());
    uint64_t len = OZMIN_TRY(open_this(agent, this_value, o));
    // Tested before the first write, so a receiver too close to the largest length is refused
    // unchanged.
    if (len + count > max_safe_length) {
        return type_error(agent, array_texts::length_overflow);
    }
    for (uint32_t i = 0; i < count; ++i) {
        OZMIN_TRY_VOID(set_index(agent, o.get(), len, arguments.get(i)));
        ++len;
    }
    OZMIN_TRY_VOID(set_length(agent, o.get(), len));
    return number_of(agent, int64_t(len));
}

// Shortcuts for push, pop and the array test that neither run script nor throw. An empty Value
// says that the shortcut does not apply; undefined is a real answer, so the two must not be
// confused. The ids in the cases have to agree with those the caller passes.
Value array_fast_call(Agent& agent, uint8_t fast_id, Value this_value, ArgumentsList arguments)
{
    switch (fast_id) {
    case 36: {
        // push of one value onto a plain Array, while the append needs no heap check.
        auto array = this_array(this_value);
        if (!array || arguments.size() != 1 || !has_plain_prototype_chain(agent, *array)) {
            return Value();
        }
        uint64_t length = agent.heap.arrays.elements(*array).len;
        // An append that enters a new block is declined, as that is where the heap check is due;
        // array_prototype_push makes it through check_append_growth.
        if (length + 1 >= max_array_length || append_crosses_block(length, length + 1)) {
            return Value();
        }
        // The push in place is tried first, and push_plain, which can report an allocation
        // failure, only when that declines.
        if (!push_in_place(agent.heap, *array, arguments.get(0))
            && !push_plain(agent, *array, arguments.get(0)).has_value()) {
            return Value();
        }
        return index_value(length + 1);
    }
    case 37: {
        // pop of a present last element with a writable length.
        auto array = this_array(this_value);
        if (!array || has_element_descriptors(agent.heap, *array)) {
            return Value();
        }
        ElementsVector elements = agent.heap.arrays.elements(*array);
        // An empty array and a fixed length are declined, since the second needs a TypeError that
        // this function has no way to return.
        if (elements.len == 0 || !elements.len_writable) {
            return Value();
        }
        auto slots = agent.heap.element_arrays.elements_vector_get_mut(elements);
        Value last = slots[elements.len - 1];
        // The last refusal comes before the slot is cleared, so a declined pop has changed
        // nothing.
        if (last.is_empty()) {
            return Value();
        }
        slots[elements.len - 1] = Value();
        elements.len -= 1;
        agent.heap.arrays.elements_for_change(*array) = elements;
        return last;
    }
    case 38:
        // A proxy answers for its target, which may be revoked.
        if (arguments.get(0).tag() == ValueTag::Proxy) {
            return Value();
        }
        return Value::boolean(arguments.get(0).tag() == ValueTag::Array);
    default:
        return Value();
    }
}

// Array.prototype.reverse ( )
JsResult<Value> array_prototype_reverse(Agent& agent, Value this_value, ArgumentsList)
{
    // Without holes or special elements, reversing the slots gives the same result as the property
    // steps.
    if (auto array = this_array(this_value); array && is_plain_dense(agent.heap, *array)) {
        ElementsVector elements = agent.heap.arrays.elements(*array);
        auto slots = agent.heap.element_arrays.elements_vector_get_mut(elements);
        std::reverse(slots.begin(), slots.begin() + elements.len);
        return this_value;
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> o(agent.scoped_roots, Value());
    uint64_t len = OZMIN_TRY(open_this(agent, this_value, o));
    // Half the length is enough because each round swaps a pair: length 5 handles (0,4) and (1,3),
    // and the middle element stays where it is.
    for (uint64_t lower = 0; lower < len / 2; ++lower) {
        OZMIN_TRY_VOID(step(agent));
        uint64_t upper = len - lower - 1;
        auto lower_value = OZMIN_TRY(get_if_present(agent, o.get(), lower));
        // Reading the upper element can run a getter, so the lower value is rooted first. An empty
        // Value stands in for a hole.
        Rooted<Value> rooted_lower(agent.scoped_roots, lower_value.value_or(Value()));
        auto upper_value = OZMIN_TRY(get_if_present(agent, o.get(), upper));
        Rooted<Value> rooted_upper(agent.scoped_roots, upper_value.value_or(Value()));
        // A hole moves across like a value: the side that receives it is deleted. When both sides
        // are holes, no branch runs and nothing changes.
        if (lower_value && upper_value) {
            OZMIN_TRY_VOID(set_index(agent, o.get(), lower, rooted_upper.get()));
            OZMIN_TRY_VOID(set_index(agent, o.get(), upper, rooted_lower.get()));
        } else if (upper_value) {
            OZMIN_TRY_VOID(set_index(agent, o.get(), lower, rooted_upper.get()));
            OZMIN_TRY_VOID(delete_index(agent, o.get(), upper));
        } else if (lower_value) {
            OZMIN_TRY_VOID(delete_index(agent, o.get(), lower));
            OZMIN_TRY_VOID(set_index(agent, o.get(), upper, rooted_lower.get()));
        }
    }
    return o.get();
}

// Array.prototype.shift ( )
JsResult<Value> array_prototype_shift(Agent& agent, Value this_value, ArgumentsList)
{
    if (auto array = this_array(this_value); array && is_plain_dense(agent.heap, *array)) {
        ElementsVector elements = agent.heap.arrays.elements(*array);
        if (elements.len > 0 && elements.len_writable) {
            auto slots = agent.heap.element_arrays.elements_vector_get_mut(elements);
            // Saved before the move overwrites slot 0.
            Value first = slots[0];
            std::move(slots.begin() + 1, slots.begin() + elements.len, slots.begin());
            // The move leaves a second copy of the last element behind: [1,2,3] becomes [2,3,3],
            // and this slot is emptied before the length drops to 2.
            slots[elements.len - 1] = Value();
            elements.len -= 1;
            agent.heap.arrays.elements_for_change(*array) = elements;
            return first;
        }
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> o(agent.scoped_roots, Value());
    uint64_t len = OZMIN_TRY(open_this(agent, this_value, o));
    if (len == 0) {
        OZMIN_TRY_VOID(set_length(agent, o.get(), 0));
        return Value::undefined();
    }
    Value first_value = OZMIN_TRY(get_index(agent, o.get(), 0));
    Rooted<Value> first(agent.scoped_roots, first_value);
    for (uint64_t k = 1; k < len; ++k) {
        OZMIN_TRY_VOID(step(agent));
        auto value = OZMIN_TRY(get_if_present(agent, o.get(), k));
        // Present elements move down by one and a hole moves as a deletion, so [1,,3] becomes [,3]
        // and not [undefined,3].
        if (value) {
            OZMIN_TRY_VOID(set_index(agent, o.get(), k - 1, *value));
        } else {
            OZMIN_TRY_VOID(delete_index(agent, o.get(), k - 1));
        }
    }
    // The last index still holds its old element after the moves. It is deleted explicitly because
    // an array-like object does not drop elements when its length is set.
    OZMIN_TRY_VOID(delete_index(agent, o.get(), len - 1));
    OZMIN_TRY_VOID(set_length(agent, o.get(), len - 1));
    return first.get();
}

// Array.prototype.unshift ( ...items )
JsResult<Value> array_prototype_unshift(Agent& agent, Value this_value, ArgumentsList arguments)
{
    uint32_t count = arguments.size();
    if (auto array = this_array(this_value);
        array && is_plain_dense(agent.heap, *array) && has_plain_prototype_chain(agent, *array)) {
        uint64_t len = agent.heap.arrays.elements(*array).len;
        if (len + count < max_array_length) {
            RootScope scope(agent.scoped_roots);
            Rooted<Value> self(agent.scoped_roots, this_value);
            OZMIN_TRY_VOID(check_append_growth(agent, len, len + count));
            for (uint32_t i = 0; i < count; ++i) {
                // The placeholders only make room at the end; they are real values, so the array
                // has no holes while it grows.
                auto pushed = push_plain(agent, array_index(self.get()), Value::undefined());
                if (!pushed.has_value()) {
                    return Thrown { alloc_error_message(agent, pushed.error()) };
                }
            }
            // The storage is fetched after the appends, which may have replaced it.
            ElementsVector elements = agent.heap.arrays.elements(array_index(self.get()));
            auto slots = agent.heap.element_arrays.elements_vector_get_mut(elements);
            // Source and destination overlap upwards, so the copy starts from the back. For
            // [3,4].unshift(1,2) the slots go from [3,4,undefined,undefined] to [3,4,3,4], and the
            // items then overwrite the first two.
            std::move_backward(slots.begin(), slots.begin() + len, slots.begin() + len + count);
            for (uint32_t i = 0; i < count; ++i) {
                slots[i] = arguments.get(i);
            }
            return index_value(len + count);
        }
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> o(agent.scoped_roots, Value());
    uint64_t len = OZMIN_TRY(open_this(agent, this_value, o));
    if (count > 0) {
        if (len + count > max_safe_length) {
            return type_error(agent, array_texts::length_overflow);
        }
        // Moves from the top down so that no element is overwritten before it is read: with length
        // 3 and two items, index 2 goes to 4, then 1 to 3, then 0 to 2.
        for (uint64_t k = len; k > 0; --k) {
            OZMIN_TRY_VOID(step(agent));
            auto value = OZMIN_TRY(get_if_present(agent, o.get(), k - 1));
            if (value) {
                OZMIN_TRY_VOID(set_index(agent, o.get(), k + count - 1, *value));
            } else {
                OZMIN_TRY_VOID(delete_index(agent, o.get(), k + count - 1));
            }
        }
        for (uint32_t j = 0; j < count; ++j) {
            OZMIN_TRY_VOID(set_index(agent, o.get(), j, arguments.get(j)));
        }
    }
    // Runs even without items, so unshift() on an object still writes its length.
    OZMIN_TRY_VOID(set_length(agent, o.get(), len + count));
    return number_of(agent, int64_t(len + count));
}

// Array.prototype.slice ( start, end )
JsResult<Value> array_prototype_slice(Agent& agent, Value this_value, ArgumentsList arguments)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> end_argument(agent.scoped_roots, arguments.get(1));
    Rooted<Value> o(agent.scoped_roots, Value());
    uint64_t len = OZMIN_TRY(open_this(agent, this_value, o));
    int64_t relative_start = OZMIN_TRY(to_integer(agent, arguments.get(0)));
    uint64_t k = relative_index(relative_start, len);
    uint64_t final = len;
    if (!end_argument.get().is_undefined()) {
        int64_t relative_end = OZMIN_TRY(to_integer(agent, end_argument.get()));
        final = relative_index(relative_end, len);
    }
    // An end before the start gives an empty result and not a wrapped count: [1,2,3].slice(2, 1)
    // has k 2, final 1 and count 0.
    uint64_t count = final > k ? final - k : 0;
    Value a_value = OZMIN_TRY(array_species_create(agent, o.get(), count));
    Rooted<Value> a(agent.scoped_roots, a_value);
    uint64_t n = 0;
    for (; k < final; ++k, ++n) {
        OZMIN_TRY_VOID(step(agent));
        auto value = OZMIN_TRY(get_if_present(agent, o.get(), k));
        if (value) {
            OZMIN_TRY_VOID(store_result(agent, a.get(), n, *value));
        }
    }
    // n has counted holes as well, so trailing ones are kept in the length; a species result may
    // also have a different length of its own.
    OZMIN_TRY_VOID(set_length(agent, a.get(), n));
    return a.get();
}

// Array.prototype.splice ( start, deleteCount, ...items )
JsResult<Value> array_prototype_splice(Agent& agent, Value this_value, ArgumentsList arguments)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> delete_argument(agent.scoped_roots, arguments.get(1));
    Rooted<Value> o(agent.scoped_roots, Value());
    uint64_t len = OZMIN_TRY(open_this(agent, this_value, o));
    int64_t relative_start = OZMIN_TRY(to_integer(agent, arguments.get(0)));
    uint64_t actual_start = relative_index(relative_start, len);
    uint64_t item_count = arguments.size() > 2 ? arguments.size() - 2 : 0;
    uint64_t delete_count = 0;
    // One argument removes everything from the start on, whereas an explicit undefined count
    // converts to 0 and removes nothing. With no arguments at all, nothing is removed.
    if (arguments.size() == 1) {
        delete_count = len - actual_start;
    } else if (arguments.size() > 1) {
        int64_t dc = OZMIN_TRY(to_integer(agent, delete_argument.get()));
        // The count is limited to what lies after the start, which keeps len - delete_count below
        // from wrapping: for length 5, start 3 and count 10 it is 2.
        delete_count = dc <= 0 ? 0 : std::min(uint64_t(dc), len - actual_start);
    }
    if (len + item_count - delete_count > max_safe_length) {
        return type_error(agent, array_texts::target_index_overflowed);
    }
    Value a_value = OZMIN_TRY(array_species_create(agent, o.get(), delete_count));
    Rooted<Value> a(agent.scoped_roots, a_value);
    // The removed elements are copied out first, because the moves and the new items below
    // overwrite their places.
    for (uint64_t k = 0; k < delete_count; ++k) {
        OZMIN_TRY_VOID(step(agent));
        auto value = OZMIN_TRY(get_if_present(agent, o.get(), actual_start + k));
        if (value) {
            OZMIN_TRY_VOID(store_result(agent, a.get(), k, *value));
        }
    }
    OZMIN_TRY_VOID(set_length(agent, a.get(), delete_count));
    // The tail closes up, lowest index first. For [a,b,c,d,e].splice(1, 2, x), index 3 goes to 2
    // and 4 to 3; index 4 is then deleted, x is written at 1, and the result is [a,x,d,e].
    if (item_count < delete_count) {
        for (uint64_t k = actual_start; k < len - delete_count; ++k) {
            OZMIN_TRY_VOID(step(agent));
            auto value = OZMIN_TRY(get_if_present(agent, o.get(), k + delete_count));
            if (value) {
                OZMIN_TRY_VOID(set_index(agent, o.get(), k + item_count, *value));
            } else {
                OZMIN_TRY_VOID(delete_index(agent, o.get(), k + item_count));
            }
        }
        // Deletes the places left over behind the moved tail, from the end down.
        for (uint64_t k = len; k > len - delete_count + item_count; --k) {
            OZMIN_TRY_VOID(step(agent));
            OZMIN_TRY_VOID(delete_index(agent, o.get(), k - 1));
        }
    } else if (item_count > delete_count) {
        // The tail makes room and moves highest index first to avoid overwriting itself. For
        // [a,b,c].splice(1, 1, x, y), index 2 goes to 3, and x and y fill 1 and 2. With equal
        // counts the tail does not move.
        for (uint64_t k = len - delete_count; k > actual_start; --k) {
            OZMIN_TRY_VOID(step(agent));
            auto value = OZMIN_TRY(get_if_present(agent, o.get(), k + delete_count - 1));
            if (value) {
                OZMIN_TRY_VOID(set_index(agent, o.get(), k + item_count - 1, *value));
            } else {
                OZMIN_TRY_VOID(delete_index(agent, o.get(), k + item_count - 1));
            }
        }
    }
    // Written last, once the tail has left these places; items start at argument 2, after the
    // start and the count.
    for (uint64_t j = 0; j < item_count; ++j) {
        OZMIN_TRY_VOID(set_index(agent, o.get(), actual_start + j, arguments.get(uint32_t(j + 2))));
    }
    OZMIN_TRY_VOID(set_length(agent, o.get(), len - delete_count + item_count));
    return a.get();
}

// Array.prototype.toSpliced ( start, skipCount, ...items )
JsResult<Value> array_prototype_to_spliced(Agent& agent, Value this_value, ArgumentsList arguments)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> skip_argument(agent.scoped_roots, arguments.get(1));
    Rooted<Value> o(agent.scoped_roots, Value());
    uint64_t len = OZMIN_TRY(open_this(agent, this_value, o));
    int64_t relative_start = OZMIN_TRY(to_integer(agent, arguments.get(0)));
    uint64_t actual_start = relative_index(relative_start, len);
    uint64_t item_count = arguments.size() > 2 ? arguments.size() - 2 : 0;
    uint64_t skip_count = 0;
    // The same three cases as in splice: no arguments skip nothing, one skips the rest, and a
    // given count is cut to what is left.
    if (arguments.size() == 1) {
        skip_count = len - actual_start;
    } else if (arguments.size() > 1) {
        int64_t sc = OZMIN_TRY(to_integer(agent, skip_argument.get()));
        skip_count = sc <= 0 ? 0 : std::min(uint64_t(sc), len - actual_start);
    }
    uint64_t new_length = len + item_count - skip_count;
    if (new_length > max_safe_length) {
        return type_error(agent, array_texts::target_index_overflowed);
    }
    // Built as a plain Array without asking the receiver's species constructor, and the receiver
    // itself is not written to.
    Value a_value = OZMIN_TRY(array_create_with_default_prototype(agent, new_length, new_length));
    Rooted<Value> a(agent.scoped_roots, a_value);
    uint64_t i = 0;
    // i is the place written and r the place read after the gap. For [a,b,c,d].toSpliced(1, 2, x)
    // the new length is 3 and r starts at 3: a goes to 0, x to 1, and d is read from 3 into 2.
    uint64_t r = actual_start + skip_count;
    for (; i < actual_start; ++i) {
        OZMIN_TRY_VOID(step(agent));
        // Holes are read as undefined and stored, so the copy has an element at each index.
        Value value = OZMIN_TRY(get_index(agent, o.get(), i));
        OZMIN_TRY_VOID(store_result(agent, a.get(), i, value));
    }
    for (uint64_t j = 0; j < item_count; ++j, ++i) {
        OZMIN_TRY_VOID(store_result(agent, a.get(), i, arguments.get(uint32_t(j + 2))));
    }
    for (; i < new_length; ++i, ++r) {
        OZMIN_TRY_VOID(step(agent));
        Value value = OZMIN_TRY(get_index(agent, o.get(), r));
        OZMIN_TRY_VOID(store_result(agent, a.get(), i, value));
    }
    return a.get();
}

// Array.prototype.toReversed ( )
JsResult<Value> array_prototype_to_reversed(Agent& agent, Value this_value, ArgumentsList)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> o(agent.scoped_roots, Value());
    uint64_t len = OZMIN_TRY(open_this(agent, this_value, o));
    Value a_value = OZMIN_TRY(array_create_with_default_prototype(agent, len, len));
    Rooted<Value> a(agent.scoped_roots, a_value);
    for (uint64_t k = 0; k < len; ++k) {
        OZMIN_TRY_VOID(step(agent));
        // Reads from the end while writing from the start; with length 3, k 0 reads index 2. A
        // hole becomes undefined here, while reverse would move it as a hole.
        Value value = OZMIN_TRY(get_index(agent, o.get(), len - k - 1));
        OZMIN_TRY_VOID(store_result(agent, a.get(), k, value));
    }
    return a.get();
}

// Array.prototype.with ( index, value )
JsResult<Value> array_prototype_with(Agent& agent, Value this_value, ArgumentsList arguments)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> o(agent.scoped_roots, Value());
    Rooted<Value> replacement(agent.scoped_roots, arguments.get(1));
    uint64_t len = OZMIN_TRY(open_this(agent, this_value, o));
    int64_t relative = OZMIN_TRY(to_integer(agent, arguments.get(0)));
    int64_t actual = relative >= 0 ? relative : (relative == INT64_MIN ? -1 : int64_t(len) + relative);
    // An index out of range throws, unlike in at, which returns undefined: with length 3, -3
    // replaces index 0, and -4 and 3 are RangeErrors. The test precedes the creation of the copy.
    if (actual < 0 || uint64_t(actual) >= len) {
        return range_error(agent, array_texts::out_of_range_index);
    }
    Value a_value = OZMIN_TRY(array_create_with_default_prototype(agent, len, len));
    Rooted<Value> a(agent.scoped_roots, a_value);
    for (uint64_t k = 0; k < len; ++k) {
        OZMIN_TRY_VOID(step(agent));
        Value value = replacement.get();
        // The replaced element is not read, so a getter at that index does not run.
        if (k != uint64_t(actual)) {
            value = OZMIN_TRY(get_index(agent, o.get(), k));
        }
        OZMIN_TRY_VOID(store_result(agent, a.get(), k, value));
    }
    return a.get();
}

}
