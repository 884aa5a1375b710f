#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "brindle/css/token_arena.h"
#include "brindle/string_id/builtin_names.h"

namespace brindle::media_query {
struct MediaQueryListList;
}
namespace brindle::stylesheet {
struct RuleStyle;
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

// One complex selector per entry, in source order; each points at its rightmost node.
// Those a style-sheet parse builds live in its arena.
struct SelectorList {
    std::vector<std::shared_ptr<Selector>, TokenAllocator<std::shared_ptr<Selector>>> selectors;
};

// One condition of a compound selector. A `name` of `no_name_id` stands for no simple
// selector at all (what the simple-selector parsers give when nothing matches).
struct SimpleSelector {
    SimpleSelectorKind kind { SimpleSelectorKind::Class };
    std::uint32_t name { no_name_id };
    // Attribute selectors: the lowercased namespace prefix, `universal_id` for "*",
    // `no_name_id` for none. (`namespace` is a C++ keyword.)
    std::uint32_t namespace_id { no_name_id };
    // Attribute selectors only. (`operator` is a C++ keyword.)
    AttributeOperator op { AttributeOperator::Exists };
    std::uint8_t case_insensitive { 0 };
    // Attribute value (lowercased when `case_insensitive`), or the lang argument.
    std::string value;
    // An+B of the nth pseudo-classes.
    std::int32_t a { 0 };
    std::int32_t b { 0 };
    // Never null; copies share one list.
    std::shared_ptr<SelectorList const> arguments;

    bool is_selector() const { return name != no_name_id; }
};

// The conditions of a compound; those a style-sheet parse builds live in its arena.
using SimpleSelectorList = std::vector<SimpleSelector, TokenAllocator<SimpleSelector>>;

struct CompoundSelector {
    SimpleSelectorList conditions;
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

// One node of a selector chain, linked from the rightmost compound to the left. Nodes
// are shared; only the style sheet changes the rightmost node after parsing.
struct Selector {
    CompoundSelector compound;
    Specificity specificity;
    std::shared_ptr<Selector> left;
    std::shared_ptr<media_query::MediaQueryListList const> media;
    std::shared_ptr<stylesheet::RuleStyle const> style;
    std::int32_t order { 0 };
    std::uint32_t sheet_tag { 0 };
    std::uint8_t in_layer { 0 };
    // Beside `in_layer`, so that the two bytes share one word.
    Combinator combinator { Combinator::Descendant };

    bool has_pseudo_element() const;

    // Fills the specificity of this node and of every node to its left; a shared left
    // node is replaced by a copy before it is written.
    void compute_specificity();
};

// A sheet keeps one node per compound of every selector.
static_assert(sizeof(Selector) == 120);

// A fresh empty argument list (shared: nothing ever changes it).
inline std::shared_ptr<SelectorList const> empty_selector_list()
{
    // OPTIMIZATION: one immutable empty list serves every simple selector without
    // arguments; it is never written, so sharing it equals a fresh one. The reference
    // owns nothing (it aliases an empty owner), so copying and dropping it touch no
    // reference count. The list is never freed, so no reference outlives it.
    static SelectorList const* const list = new SelectorList const();
    return std::shared_ptr<SelectorList const>(std::shared_ptr<void const>(), list);
}

// Sorts rightmost nodes stably by specificity (leading, ids, classes, types), then order.
void sort_selectors(std::vector<std::shared_ptr<Selector>>& selectors);

}
