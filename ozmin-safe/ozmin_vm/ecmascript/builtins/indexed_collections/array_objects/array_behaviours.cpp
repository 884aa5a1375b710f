/*
 * Binds the JavaScript names of the Array constructor, its static functions, the Array.prototype
 * methods and the array iterator's next to the native functions that carry them out. Each row
 * gives the holder object, the property name, and two function slots of which one is filled: the
 * third column for plain calls, the fourth for array_constructor, which also receives a new
 * target. The rows are constant data, and array_object_behaviours hands them out as one view. A
 * name and its function are tied together only by sharing a row, so a new built-in needs a row
 * here as well as a function.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/array_objects/array_constructor.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/array_objects/array_iterator_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/indexed_collections/array_objects/array_prototype.h"

namespace ozmin::vm {

namespace {

// Holder text shared by the prototype rows, so that one spelling serves them and a typo cannot
// split the methods over two holders.
constexpr std::string_view prototype = "Array.prototype";

// clang-format off
constexpr NamedBehaviour behaviours[] = {
    { "", "Array", nullptr, array_constructor },
    { "Array", "from", array_from, nullptr },
    { "Array", "isArray", array_is_array, nullptr },
    { "Array", "of", array_of, nullptr },
    { prototype, "at", array_prototype_at, nullptr },
    { prototype, "concat", array_prototype_concat, nullptr },
    { prototype, "copyWithin", array_prototype_copy_within, nullptr },
    { prototype, "entries", array_prototype_entries, nullptr },
    { prototype, "every", array_prototype_every, nullptr },
    { prototype, "fill", array_prototype_fill, nullptr },
    { prototype, "filter", array_prototype_filter, nullptr },
    { prototype, "find", array_prototype_find, nullptr },
    { prototype, "findIndex", array_prototype_find_index, nullptr },
    { prototype, "findLast", array_prototype_find_last, nullptr },
    { prototype, "findLastIndex", array_prototype_find_last_index, nullptr },
    { prototype, "flat", array_prototype_flat, nullptr },
    { prototype, "flatMap", array_prototype_flat_map, nullptr },
    { prototype, "forEach", array_prototype_for_each, nullptr },
    { prototype, "includes", array_prototype_includes, nullptr },
    { prototype, "indexOf", array_prototype_index_of, nullptr },
    { prototype, "join", array_prototype_join, nullptr },
    { prototype, "keys", array_prototype_keys, nullptr },
    { prototype, "lastIndexOf", array_prototype_last_index_of, nullptr },
    { prototype, "map", array_prototype_map, nullptr },
    { prototype, "pop", array_prototype_pop, nullptr },
    { prototype, "push", array_prototype_push, nullptr },
    { prototype, "reduce", array_prototype_reduce, nullptr },
    { prototype, "reduceRight", array_prototype_reduce_right, nullptr },
    { prototype, "reverse", array_prototype_reverse, nullptr },
    { prototype, "shift", array_prototype_shift, nullptr },
    { prototype, "slice", array_prototype_slice, nullptr },
    { prototype, "some", array_prototype_some, nullptr },
    { prototype, "sort", array_prototype_sort, nullptr },
    { prototype, "splice", array_prototype_splice, nullptr },
    { prototype, "toLocaleString", array_prototype_to_locale_string, nullptr },
    { prototype, "toReversed", array_prototype_to_reversed, nullptr },
    { prototype, "toSorted", array_prototype_to_sorted, nullptr },
    { prototype, "toSpliced", array_prototype_to_spliced, nullptr },
    { prototype, "toString", array_prototype_to_string, nullptr },
    { prototype, "unshift", array_prototype_unshift, nullptr },
    { prototype, "values", array_prototype_values, nullptr },
    { prototype, "with", array_prototype_with, nullptr },
    { prototype, "[Symbol.iterator]", array_prototype_values, nullptr },
    { "%ArrayIteratorPrototype%", "next", array_iterator_prototype_next, nullptr },
};
// clang-format on

}

// The span points at a constexpr array with static storage, so it stays valid for the whole run
// and nobody has to free it. Two rows, "values" and "[Symbol.iterator]", carry the same function
// pointer, so a lookup by function would not find a unique name.
std::span<NamedBehaviour const> array_object_behaviours() { return behaviours; }

}
