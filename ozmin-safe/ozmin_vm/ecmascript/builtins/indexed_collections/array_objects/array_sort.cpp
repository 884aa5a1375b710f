/*
 * Implements Array.prototype.sort and toSorted in three stages: the receiver's items are collected
 * into rooted storage, an order of positions is computed over that storage, and the items are then
 * written out in that order. Script can run during collection and comparison, so the sort works on
 * the collected copy and the receiver's later state does not affect which items are sorted. Both
 * methods share the first two stages. They differ in how holes are read and in the output: sort
 * writes back through property operations, toSorted fills the storage of a new Array.
 */
#include <string>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/sorting.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/array_objects/array_prototype.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/array_objects/array_support.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/array_objects/array_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"

namespace ozmin::vm {

using namespace array_ops;

namespace {

// The items to sort, rooted, with the undefined ones only counted: SortCompare puts them
// last in their input order and never hands them to the comparator.
struct Collected {
    explicit Collected(Agent& agent)
        : items(agent.scoped_roots)
    {
    }
    // Rooted because comparators and string conversions run between collecting and writing out,
    // and by then the receiver may no longer hold these items.
    RootedVector<Value> items;
    uint64_t undefined_count { 0 };
};

// SortIndexedProperties' collection: holes skipped (sort) or read through (toSorted).
JsResult<void> collect(Agent& agent, Value object, uint64_t length, bool skip_holes, Collected& out)
{
    RootScope scope(agent.scoped_roots);
    Rooted<Value> o(agent.scoped_roots, object);
    // The length comes from the receiver, which can be any object claiming any length. With a
    // length of 2^40 this reserves 65536 places, and the vector grows further only for items
    // really found.
    out.items.reserve(size_t(std::min<uint64_t>(length, 65536)));
    for (uint64_t k = 0; k < length; ++k) {
        // Each index costs a step, holes included, so a huge and nearly empty length can still be
        // stopped by an error.
        OZMIN_TRY_VOID(agent.take_step());
        std::optional<Value> value;
        if (skip_holes) {
            // A hole leaves no trace in the collection. The caller finds the number of holes from
            // the length minus what was collected and counted.
            value = OZMIN_TRY(get_if_present(agent, o.get(), k));
            if (!value) {
                continue;
            }
        } else {
            value = OZMIN_TRY(get_index(agent, o.get(), k));
        }
        if (value->is_undefined()) {
            ++out.undefined_count;
        } else {
            out.items.push_back(*value);
        }
    }
    return {};
}

// Sorts the collected items: by the comparator when there is one, else by their strings in
// UTF-16 code-unit order, converted once each when no conversion can run script.
JsResult<std::vector<uint32_t>> sorted_order(Agent& agent, Collected const& collected, Value comparator)
{
    size_t n = collected.items.size();
    std::vector<uint32_t> order(n);
    // Positions are sorted rather than values, so the rooted items stay put and comparisons look
    // them up by index.
    for (size_t i = 0; i < n; ++i) {
        order[i] = uint32_t(i);
    }
    RootScope scope(agent.scoped_roots);
    RootedVector<Value> const& items = collected.items;
    if (!comparator.is_undefined()) {
        // Only the sign of each comparison is read.
        PreparedCall prepared(agent, comparator, PreparedResultUse::NumberSign);
        // The answer is whether a must go after b. Negative, zero and NaN results all give false,
        // so a tied pair keeps its input order.
        auto sorted = sorting::merge_sort(order, [&](uint32_t a, uint32_t b) -> JsResult<bool> {
            Value result = OZMIN_TRY(prepared.call(Value::undefined(), { items.get(a), items.get(b) }));
            if (result.is_integer()) {
                return result.inline_integer() > 0;
            }
            if (result.is_number()) {
                return number_value(agent.heap, result) > 0;
            }
            // Other results are converted, which can run script or throw: true counts as 1 and
            // puts a after b.
            Value number = OZMIN_TRY(to_number(agent, result));
            return number_value(agent.heap, number) > 0;
        });
        OZMIN_TRY_VOID(sorted);
        return order;
    }
    // Texts of strings, numbers, booleans and null need no conversion call; when every text is
    // ASCII, their byte order is their UTF-16 order.
    std::vector<std::string> texts;
    texts.reserve(n);
    bool ascii = true;
    // Builds one text per item and gives up at the first item of another kind or with a non-ASCII
    // byte. For [10, 9, 1] the texts "10", "9" and "1" order as 1, 10, 9.
    for (size_t i = 0; i < n && ascii; ++i) {
        Value item = items.get(i);
        NumberTextBuffer number;
        if (item.is_string()) {
            texts.emplace_back(string_bytes(agent.heap, item));
        } else if (item.is_number()) {
            format_number_decimal(number, number_value(agent.heap, item));
            texts.emplace_back(number.view());
        } else if (item.is_boolean() || item.is_null()) {
            texts.emplace_back(item.is_null() ? "null" : item.boolean_value() ? "true" : "false");
        } else {
            ascii = false;
            break;
        }
        // Beyond ASCII the two orders can part: U+FF61 comes after U+10000 in UTF-16 code units
        // but before it in UTF-8 bytes.
        for (char c : texts.back()) {
            ascii = ascii && uint8_t(c) < 0x80;
        }
    }
    if (ascii) {
        auto sorted = sorting::merge_sort(
            order, [&](uint32_t a, uint32_t b) -> JsResult<bool> { return texts[a].compare(texts[b]) > 0; });
        OZMIN_TRY_VOID(sorted);
        return order;
    }
    texts = {};
    bool plain = true;
    for (Value item : items.elements()) {
        // Objects are left out because their conversion can run script, and symbols because theirs
        // throws. That error must arise only when a pair is compared, so a lone symbol sorts
        // without one.
        plain = plain && item.is_primitive() && !item.is_symbol();
    }
    if (plain) {
        RootedVector<Value> keys(agent.scoped_roots);
        keys.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            Value key = OZMIN_TRY(to_string(agent, items.get(i)));
            keys.push_back(key);
        }
        auto sorted = sorting::merge_sort(order, [&](uint32_t a, uint32_t b) -> JsResult<bool> {
            return string_compare_utf16(agent.heap, keys.get(a), keys.get(b)) > 0;
        });
        OZMIN_TRY_VOID(sorted);
        return order;
    }
    // Both items are converted anew for every comparison, a before b, since script may observe the
    // calls, return a different text each time or throw.
    auto sorted = sorting::merge_sort(order, [&](uint32_t a, uint32_t b) -> JsResult<bool> {
        // Releases the root of each comparison. Without this scope they would pile up until the
        // sort ended.
        RootScope inner(agent.scoped_roots);
        Value x = OZMIN_TRY(to_string(agent, items.get(a)));
        // The first string has to survive the second conversion, which can allocate and run
        // script.
        Rooted<Value> xs(agent.scoped_roots, x);
        Value ys = OZMIN_TRY(to_string(agent, items.get(b)));
        return string_compare_utf16(agent.heap, xs.get(), ys) > 0;
    });
    OZMIN_TRY_VOID(sorted);
    return order;
}

}

// Array.prototype.sort ( comparefn )
JsResult<Value> array_prototype_sort(Agent& agent, Value this_value, ArgumentsList arguments)
{
    Value comparefn = arguments.get(0);
    // Checked before the receiver is touched, so a bad comparator fails ahead of any getter. Only
    // undefined selects the default order; null is rejected.
    if (!comparefn.is_undefined() && !is_callable(agent.heap, comparefn)) {
        return type_error(agent, "");
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> comparator(agent.scoped_roots, comparefn);
    Value o_value = OZMIN_TRY(to_object(agent, this_value));
    Rooted<Value> o(agent.scoped_roots, o_value);
    uint64_t len = OZMIN_TRY(length_of_array_like(agent, o_value));
    Collected collected(agent);
    OZMIN_TRY_VOID(collect(agent, o.get(), len, true, collected));
    std::vector<uint32_t> order = OZMIN_TRY(sorted_order(agent, collected, comparator.get()));
    // For [3, , undefined, 1] the items are 3 and 1 with one undefined counted: 1 and 3 go to
    // indexes 0 and 1, undefined to 2, and index 3 is deleted.
    uint64_t j = 0;
    for (uint32_t position : order) {
        OZMIN_TRY_VOID(set_index(agent, o.get(), j++, collected.items.get(position)));
    }
    for (uint64_t u = 0; u < collected.undefined_count; ++u) {
        OZMIN_TRY_VOID(set_index(agent, o.get(), j++, Value::undefined()));
    }
    // As many holes as were skipped stay at the end.
    for (; j < len; ++j) {
        OZMIN_TRY_VOID(agent.take_step());
        OZMIN_TRY_VOID(delete_index(agent, o.get(), j));
    }
    return o.get();
}

// Array.prototype.toSorted ( comparefn )
JsResult<Value> array_prototype_to_sorted(Agent& agent, Value this_value, ArgumentsList arguments)
{
    Value comparefn = arguments.get(0);
    if (!comparefn.is_undefined() && !is_callable(agent.heap, comparefn)) {
        return type_error(agent, array_texts::comparison_not_a_function);
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> comparator(agent.scoped_roots, comparefn);
    Value o_value = OZMIN_TRY(to_object(agent, this_value));
    Rooted<Value> o(agent.scoped_roots, o_value);
    uint64_t len = OZMIN_TRY(length_of_array_like(agent, o_value));
    // Created before any item is read, so a length too large for an Array fails before getters or
    // the comparator run.
    Value a_value = OZMIN_TRY(array_create_with_default_prototype(agent, len, len));
    Rooted<Value> a(agent.scoped_roots, a_value);
    Collected collected(agent);
    OZMIN_TRY_VOID(collect(agent, o.get(), len, false, collected));
    std::vector<uint32_t> order = OZMIN_TRY(sorted_order(agent, collected, comparator.get()));
    // A fresh Array of `len` holes takes the sorted items straight into its storage.
    ElementsVector elements = agent.heap.arrays.elements(ArrayIndex::from_u32(a.get().index()));
    // The slots are looked up only now, after all script has run, and nothing between here and the
    // last write calls script.
    auto slots = agent.heap.element_arrays.elements_vector_get_mut(elements);
    engine_check(slots.size() == len, vm::texts::unreachable);
    size_t j = 0;
    for (uint32_t position : order) {
        slots[j++] = collected.items.get(position);
    }
    // Holes were read through, so items and undefined values together make up len, and the slots
    // left over are exactly the undefined ones.
    for (; j < len; ++j) {
        slots[j] = Value::undefined();
    }
    return a.get();
}

}
