#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// The Unicode property tables of the pattern checker: the names that `\p{...}` accepts
// and, for the matcher, the code points and strings behind each name. The data is
// generated from one pinned version of the Unicode Character Database by
// tools/unicode/generate_regexp_property_data.py.
namespace vellum::regular_expression::unicode {

// An inclusive range of code points.
struct CodePointRange {
    char32_t first;
    char32_t last;
};

// Index of one code point set in the generated data.
using SetIndex = std::uint16_t;

// A General_Category value or a binary property: its name and its code points.
struct PropertyValue {
    std::string_view name;
    SetIndex set;
};

// A Script value: its name and the code points of Script and of Script_Extensions.
struct ScriptValue {
    std::string_view name;
    SetIndex script;
    SetIndex script_extensions;
};

// A property of strings (`v` flag only): its single code points as a set, and its
// longer strings as sequences.
struct StringProperty {
    std::string_view name;
    SetIndex single_code_points;
    std::uint32_t first_sequence_word;
    std::uint32_t sequence_count;
};

// The version of the Unicode Character Database the tables come from.
std::string_view unicode_version();

// Name tables, each sorted by exact byte comparison of the names.
std::span<PropertyValue const> general_category_values();
std::span<ScriptValue const> script_values();
std::span<PropertyValue const> binary_properties();
std::span<StringProperty const> string_properties();

// Exact, case-sensitive lookups by binary search; no allocation.
PropertyValue const* find_general_category_value(std::string_view name);
ScriptValue const* find_script_value(std::string_view name);
PropertyValue const* find_binary_property(std::string_view name);
StringProperty const* find_string_property(std::string_view name);

// The ranges of one set, sorted and disjoint.
std::span<CodePointRange const> code_point_set(SetIndex set);
bool set_contains(SetIndex set, char32_t code_point);

// Calls `visit` with each longer string of a property of strings.
template<typename Visit> void for_each_sequence(StringProperty const& property, Visit&& visit);

// Identifier characters of group names (ID_Start and ID_Continue).
bool is_id_start(char32_t code_point);
bool is_id_continue(char32_t code_point);

namespace detail {

struct SetRecord {
    std::uint32_t first_range;
    std::uint32_t range_count;
};

std::span<char32_t const> sequence_words();

}

template<typename Visit> void for_each_sequence(StringProperty const& property, Visit&& visit)
{
    auto words = detail::sequence_words();
    std::size_t at = property.first_sequence_word;
    for (std::uint32_t i = 0; i < property.sequence_count; ++i) {
        std::size_t length = words[at];
        visit(words.subspan(at + 1, length));
        at += 1 + length;
    }
}

}
