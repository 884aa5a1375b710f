#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "brindle/css/selector.h"
#include "brindle/document/document.h"

// What a document's selectors look at, so that a patch can tell whether changing one
// element's attributes may change the style of another element.
namespace brindle::patch {

// Bits of `PatchingState::dependency_mask`.
constexpr std::int32_t depends_on_siblings = 1;
constexpr std::int32_t depends_on_structure = 2;
constexpr std::int32_t depends_on_contents = 4;

struct StructureFlags {
    bool sibling { false };
    bool structure { false };
    bool content { false };
};

// The names whose change on one element can change another element's match.
struct DependencyNames {
    std::set<std::uint32_t>& classes;
    std::set<std::uint32_t>& ids;
    std::set<std::uint32_t>& attributes;
};

// Raises the flags for the sibling combinators and the child-position and :empty
// pseudo-classes of the chain and of every argument list within it.
void selector_structure_flags(css::Selector const& selector, StructureFlags& flags);

// Adds the class, id and attribute names of the chain's compounds to `sets`; with
// `skip_subject` the subject compound itself records nothing (its argument lists are
// visited with their own subjects skipped).
void collect_selector_names(
    string_id::DocumentNames& names, css::Selector const& selector, bool skip_subject, DependencyNames sets);

// Whether the chain or any argument list in it has an attribute test of "style" (ASCII
// case-insensitive).
bool selector_mentions_style_attribute(string_id::DocumentNames& names, css::Selector const& selector);

// The mask, computing it and the name sets on the first call.
std::int32_t selector_dependency_mask(document::Document& document, document::EngineContext& context);

// Whether some selector of the document tests the style attribute, computed on first need.
bool document_tests_style_attribute(document::Document& document, document::EngineContext& context);

// The value an attribute selector compares: lowercased in quirks mode; empty when absent.
std::string value_for_matching(bool quirks, std::optional<std::string_view> value);

// Whether changing attribute `name` from `old_value` to `new_value` can change whether
// another element matches.
bool attribute_change_hits_dependencies(string_id::DocumentNames& names, DependencyNames sets, bool quirks,
    std::string_view name, std::optional<std::string_view> old_value, std::optional<std::string_view> new_value);

// The "style" value of an attribute map.
std::optional<std::string_view> style_attribute_of(element::AttributeMap const& attributes);

// Whether giving element `id` the tag `new_tag` and the attribute set `new_attributes` can
// be carried out by restyling that element alone. `refuse` answers false at once.
bool attribute_set_is_local(document::Document& document, document::EngineContext& context, element::ElementId id,
    std::string_view new_tag, std::uint8_t is_svg, element::AttributeMap new_attributes, bool refuse);

}
