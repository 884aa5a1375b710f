#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include <absl/container/inlined_vector.h>

#include "base/check.h"
#include "brindle/css/token_arena.h"
#include "brindle/string_id/builtin_names.h"

namespace brindle::stylesheet {
class RuleStyle;
}

namespace brindle::css {

// Names stored in selectors are string ids; these three matter everywhere.
constexpr std::uint32_t no_name_id = string_id::empty_id;
constexpr std::uint32_t universal_id = string_id::star_id;
constexpr std::uint32_t where_id = string_id::builtin_id("where");

enum class SimpleSelectorKind : std::uint8_t { Class = 0, Id = 1, Attribute = 2, PseudoClass = 3, PseudoElement = 4 };

enum class AttributeOperator : std::uint8_t {
    Exists = 0,
    Equals = 1,
    Contains = 2,
    Includes = 3,
    BeginsWith = 4,
    DashMatch = 5,
    EndsWith = 6,
};

// The relation between a node's element and its `left` node's element.
enum class Combinator : std::uint8_t { Descendant = 0, Child = 1, NextSibling = 2, SubsequentSibling = 3 };

struct Selector;

// The rightmost nodes of a parsed selector list, in source order, and the arena that holds
// every record they reach (kept alive by the list).
struct SelectorList {
    absl::InlinedVector<Selector*, 2> selectors;
    TokenArenaReference arena;
};

// What a simple selector holds beyond its kind and name; only the selectors that use one
// of these fields have a record of them.
struct SimpleSelectorDetails {
    std::uint32_t namespace_id { no_name_id };
    std::int32_t a { 0 };
    std::int32_t b { 0 };
    std::uint32_t value_size { 0 };
    char const* value_data { nullptr };
    Selector* const* arguments_data { nullptr };
    std::uint32_t argument_count { 0 };
};

// One condition of a compound selector. A `name` of `no_name_id` stands for no simple
// selector at all (what the simple-selector parsers give when nothing matches).
// Trivially copyable: its texts and argument lists are records of the parse's arena.
struct SimpleSelector {
    SimpleSelectorKind kind { SimpleSelectorKind::Class };
    // Attribute selectors only. (`operator` is a C++ keyword.)
    AttributeOperator op { AttributeOperator::Exists };
    std::uint8_t case_insensitive { 0 };
    std::uint32_t name { no_name_id };
    // Null when every field of the record would be its default.
    SimpleSelectorDetails const* details { nullptr };

    bool is_selector() const { return name != no_name_id; }
    // Attribute selectors: the lowercased namespace prefix, `universal_id` for "*",
    // `no_name_id` for none. (`namespace` is a C++ keyword.)
    std::uint32_t namespace_id() const { return details ? details->namespace_id : no_name_id; }
    // An+B of the nth pseudo-classes.
    std::int32_t a() const { return details ? details->a : 0; }
    std::int32_t b() const { return details ? details->b : 0; }
    // Attribute value (lowercased when `case_insensitive`), or the lang argument.
    std::string_view value() const
    {
        return details ? std::string_view(details->value_data, details->value_size) : std::string_view();
    }
    // The selector list argument, as rightmost nodes; empty for none.
    std::span<Selector* const> arguments() const
    {
        return details ? std::span<Selector* const>(details->arguments_data, details->argument_count)
                       : std::span<Selector* const>();
    }
};

static_assert(sizeof(SimpleSelector) == 16);

// The conditions of a compound: a record of the parse's arena.
class ConditionList {
public:
    ConditionList() = default;
    ConditionList(SimpleSelector* data, std::uint32_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    SimpleSelector const* begin() const { return m_data; }
    SimpleSelector const* end() const { return m_data + m_size; }
    SimpleSelector const& operator[](std::size_t i) const { return m_data[i]; }
    SimpleSelector const& at(std::size_t i) const
    {
        BASE_CHECK(i < m_size);
        return m_data[i];
    }

private:
    SimpleSelector* m_data { nullptr };
    std::uint32_t m_size { 0 };
};

struct CompoundSelector {
    ConditionList conditions;
    std::uint32_t namespace_id { no_name_id };
    // Lowercased element name; `universal_id` for "*" and for a compound of conditions only.
    std::uint32_t tag { no_name_id };
};

struct Specificity {
    std::int32_t leading { 0 };
    std::int32_t ids { 0 };
    std::int32_t classes { 0 };
    std::int32_t types { 0 };

    bool operator==(Specificity const&) const = default;
};

// One node of a selector chain, linked from the rightmost compound to the left. Nodes are
// records of the parse's arena, trivially destructible and owned by their chain alone;
// only the style sheet changes the rightmost node after parsing.
struct Selector {
    Selector* left { nullptr };
    // The binding of a rightmost node: its rule (kept alive by the sheet), which also holds
    // the rule's media context and sheet tag.
    stylesheet::RuleStyle const* style { nullptr };
    Specificity specificity;
    CompoundSelector compound;
    std::int32_t order { 0 };
    std::uint8_t in_layer { 0 };
    // Beside `in_layer`, so that the two bytes share one word.
    Combinator combinator { Combinator::Descendant };

    bool has_pseudo_element() const;

    // Fills the specificity of this node and of every node to its left.
    void compute_specificity();
};

// A sheet keeps one node per compound of every selector, its conditions right after it.
static_assert(sizeof(Selector) == 64);

// Sorts rightmost nodes stably by specificity (leading, ids, classes, types), then order.
void sort_selectors(std::span<Selector*> selectors);

}
