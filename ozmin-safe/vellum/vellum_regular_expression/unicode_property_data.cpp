/*
 * Answers name and code point queries over constant arrays that are only declared here. A name
 * query binary-searches a sorted table and yields an entry; the set index in that entry leads
 * through a set record to a slice of one shared range array, where a second binary search decides
 * membership. Results are pointers and spans into those arrays, so nothing is copied. Both
 * searches rely on the order of the data, names ascending and ranges ascending and disjoint, and
 * do not verify it.
 */
#include "ozmin-safe/vellum/vellum_regular_expression/unicode_property_data.h"

#include <algorithm>

#include "base/check.h"

namespace vellum::regular_expression::unicode {

namespace detail {

// Defined in generated/unicode_property_data.cpp.
extern char const generated_unicode_version[];
extern CodePointRange const generated_ranges[];
extern std::size_t const generated_range_count;
extern SetRecord const generated_sets[];
extern std::size_t const generated_set_count;
extern PropertyValue const generated_general_categories[];
extern std::size_t const generated_general_category_count;
extern ScriptValue const generated_scripts[];
extern std::size_t const generated_script_count;
extern PropertyValue const generated_binary_properties[];
extern std::size_t const generated_binary_property_count;
extern StringProperty const generated_string_properties[];
extern std::size_t const generated_string_property_count;
extern char32_t const generated_sequences[];
extern std::size_t const generated_sequence_word_count;

std::span<char32_t const> sequence_words() { return { generated_sequences, generated_sequence_word_count }; }

}

namespace {

// The lower bound is the first entry not less than `name`, which may be a greater neighbour or the
// end, so both are ruled out before a match is reported. Null means the name is unknown.
template<typename Entry> Entry const* find_by_name(std::span<Entry const> table, std::string_view name)
{
    auto it = std::lower_bound(
        table.begin(), table.end(), name, [](Entry const& entry, std::string_view key) { return entry.name < key; });
    if (it == table.end() || it->name != name) {
        return nullptr;
    }
    return &*it;
}

// For names the data must contain: a missing one is a failed check here, not a null passed on to
// the caller.
SetIndex binary_set(std::string_view name)
{
    auto const* property = find_binary_property(name);
    BASE_CHECK(property != nullptr);
    return property->set;
}

}

std::string_view unicode_version() { return detail::generated_unicode_version; }

std::span<PropertyValue const> general_category_values()
{
    return { detail::generated_general_categories, detail::generated_general_category_count };
}

std::span<ScriptValue const> script_values() { return { detail::generated_scripts, detail::generated_script_count }; }

std::span<PropertyValue const> binary_properties()
{
    return { detail::generated_binary_properties, detail::generated_binary_property_count };
}

std::span<StringProperty const> string_properties()
{
    return { detail::generated_string_properties, detail::generated_string_property_count };
}

PropertyValue const* find_general_category_value(std::string_view name)
{
    return find_by_name(general_category_values(), name);
}

ScriptValue const* find_script_value(std::string_view name) { return find_by_name(script_values(), name); }

PropertyValue const* find_binary_property(std::string_view name) { return find_by_name(binary_properties(), name); }

StringProperty const* find_string_property(std::string_view name) { return find_by_name(string_properties(), name); }

std::span<CodePointRange const> code_point_set(SetIndex set)
{
    BASE_CHECK(set < detail::generated_set_count);
    auto const& record = detail::generated_sets[set];
    // Widening the count keeps the sum from wrapping at 32 bits where `size_t` is larger. Equality
    // is allowed because a slice may end exactly at the end of the array.
    BASE_CHECK(record.first_range + std::size_t { record.range_count } <= detail::generated_range_count);
    return { detail::generated_ranges + record.first_range, record.range_count };
}

bool set_contains(SetIndex set, char32_t code_point)
{
    auto ranges = code_point_set(set);
    // Finds the first range starting after the code point, so only the range before it can contain
    // the value. With ranges 41..5A and 61..7A, 5B stops at the second, and the test against 5A
    // then rejects it.
    auto it = std::upper_bound(ranges.begin(), ranges.end(), code_point,
        [](char32_t value, CodePointRange const& range) { return value < range.first; });
    // Reached for an empty set or a code point below the first range; there is no previous range
    // to step back to.
    if (it == ranges.begin()) {
        return false;
    }
    return code_point <= std::prev(it)->last;
}

bool is_id_start(char32_t code_point)
{
    // The name search runs only on the first call; later calls go straight to the range search.
    static SetIndex const set = binary_set("ID_Start");
    return set_contains(set, code_point);
}

bool is_id_continue(char32_t code_point)
{
    static SetIndex const set = binary_set("ID_Continue");
    return set_contains(set, code_point);
}

}
