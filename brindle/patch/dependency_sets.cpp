/*
 * Decides whether one element can take new attributes without a change in how selectors match
 * other elements. The selectors of the document's three sheets are walked once to build a mask of
 * structural dependencies and three sets of names, for classes, ids and attributes, kept in the
 * document's patching state. An attribute change is then compared with those sets, and a hit means
 * the change is not local. Since the results are kept, the sheets must be complete before the
 * first query.
 */
#include "brindle/patch/dependency_sets.h"

#include <array>
#include <vector>

#include "brindle/css/css_token.h"
#include "brindle/patch/style_guards.h"
#include "brindle/string_id/builtin_names.h"

namespace brindle::patch {
namespace {

using css::Selector;
using css::SimpleSelectorKind;
using string_id::builtin_id;

constexpr std::uint32_t empty_pseudo = builtin_id("empty");
// Pseudo-classes whose result depends on where an element stands among its siblings. The nth-child
// forms may also carry a selector list, which selector_structure_flags treats as a stronger
// dependency.
constexpr std::array<std::uint32_t, 10> child_position_pseudos = { builtin_id("only-child"), builtin_id("only-of-type"),
    builtin_id("first-child"), builtin_id("first-of-type"), builtin_id("last-child"), builtin_id("last-of-type"),
    builtin_id("nth-child"), builtin_id("nth-of-type"), builtin_id("nth-last-child"), builtin_id("nth-last-of-type") };

bool is_child_position(std::uint32_t name)
{
    return std::find(child_position_pseudos.begin(), child_position_pseudos.end(), name)
        != child_position_pseudos.end();
}

// The id of a text the document's names already hold. A text they lack cannot be in a
// name set, which holds only names the selectors interned.
std::optional<std::uint32_t> known_id(string_id::DocumentNames& names, std::string_view text)
{
    std::uint32_t id = 0;
    if (!names.find(text, id)) {
        return std::nullopt;
    }
    return id;
}

// A chain to visit and whether its subject is skipped. Argument lists nest selectors in
// selectors, so the walks keep their own stack.
struct PendingChain {
    // Points at the subject, the rightmost compound; the walks reach the rest of the chain through
    // left.
    Selector const* selector;
    bool skip_subject;
};

// Every selector of every stylesheet of the document, in sheet order.
template<typename Visit> void for_each_selector(document::Document& document, Visit const& visit)
{
    // A visitor that returns true ends the whole walk, not just the current sheet; one that
    // returns false goes on to the next selector.
    for (auto const* sheet : { &document.master_sheet, &document.document_sheet, &document.extra_sheet }) {
        for (Selector const* selector : sheet->selectors) {
            if (visit(*selector)) {
                return;
            }
        }
    }
}

bool declares_custom_property(string_id::DocumentNames& names, Selector const& selector)
{
    // A selector without a style block declares nothing, so its subject can still be skipped.
    if (!selector.style) {
        return false;
    }
    for (auto const& entry : selector.style->style.properties) {
        auto name = names.name_of(entry.first);
        // Two dashes alone do not count: a name needs at least one more character, so "--a" passes
        // and "--" does not.
        if (name->size() >= 3 && name->starts_with("--")) {
            return true;
        }
    }
    return false;
}

}

// Only raises flags and never clears them, so one StructureFlags can gather the result of many
// selectors. Nested argument selectors go on the stack and are walked like top-level ones.
void selector_structure_flags(Selector const& selector, StructureFlags& flags)
{
    std::vector<Selector const*> stack { &selector };
    while (!stack.empty()) {
        Selector const* node = stack.back();
        stack.pop_back();
        for (; node; node = node->left) {
            // The combinator links a compound to the one on its left, so it means something only
            // when left is set. In ".a + .b" the node for .b carries NextSibling and has .a as
            // left.
            if (node->left
                && (node->combinator == css::Combinator::NextSibling
                    || node->combinator == css::Combinator::SubsequentSibling)) {
                flags.sibling = true;
                flags.structure = true;
            }
            for (auto const& simple : node->compound.conditions) {
                if (simple.kind == SimpleSelectorKind::PseudoClass) {
                    if (is_child_position(simple.name)) {
                        flags.structure = true;
                        // A position test such as :nth-child(2n) needs only structure. With a
                        // selector list, as in :nth-child(2 of .a), the result also depends on
                        // which siblings match .a, so sibling is raised too.
                        flags.sibling = flags.sibling || !simple.arguments().empty();
                    } else if (simple.name == empty_pseudo) {
                        flags.sibling = true;
                        flags.content = true;
                    }
                }
                for (Selector const* argument : simple.arguments()) {
                    stack.push_back(argument);
                }
            }
        }
    }
}

// Records the names whose change on one element can alter the match of another. With skip_subject
// set, ".a .b" records a but not b, because a change of b affects only the element that carries
// it.
void collect_selector_names(
    string_id::DocumentNames& names, Selector const& selector, bool skip_subject, DependencyNames sets)
{
    std::vector<PendingChain> stack { { &selector, skip_subject } };
    while (!stack.empty()) {
        auto [node, skip] = stack.back();
        stack.pop_back();
        // The skip covers the first compound alone; each step to the left clears it. For ".x:is(.c
        // .d)" with the skip on, x and d are left out, while c is recorded because it names an
        // ancestor.
        for (; node; node = node->left, skip = false) {
            for (auto const& simple : node->compound.conditions) {
                if (!skip) {
                    switch (simple.kind) {
                    case SimpleSelectorKind::Class:
                        sets.classes.insert(simple.name);
                        break;
                    case SimpleSelectorKind::Id:
                        sets.ids.insert(simple.name);
                        break;
                    case SimpleSelectorKind::Attribute:
                        sets.attributes.insert(simple.name);
                        break;
                    case SimpleSelectorKind::PseudoClass:
                        // No attribute is named in these pseudo-classes, yet their state follows
                        // from attributes: checked on inputs and selected on options. Both are
                        // recorded so that a change of either counts as a hit.
                        if (simple.name == builtin_id("checked")) {
                            sets.attributes.insert(names.intern("checked"));
                            sets.attributes.insert(names.intern("selected"));
                        } else if (simple.name == builtin_id("disabled") || simple.name == builtin_id("enabled")) {
                            sets.attributes.insert(names.intern("disabled"));
                        }
                        break;
                    case SimpleSelectorKind::PseudoElement:
                        break;
                    }
                }
                // A skipped subject's arguments are skipped subjects too.
                for (Selector const* argument : simple.arguments()) {
                    stack.push_back({ argument, skip });
                }
            }
        }
    }
}

bool selector_mentions_style_attribute(string_id::DocumentNames& names, Selector const& selector)
{
    std::vector<Selector const*> stack { &selector };
    while (!stack.empty()) {
        Selector const* node = stack.back();
        stack.pop_back();
        for (; node; node = node->left) {
            for (auto const& simple : node->compound.conditions) {
                // The interned name may be in any letter case, so it is lowered before the
                // comparison. Argument lists are searched too, which finds :not([style]).
                if (simple.kind == SimpleSelectorKind::Attribute
                    && css::ascii_lowercase(*names.name_of(simple.name)) == "style") {
                    return true;
                }
                for (Selector const* argument : simple.arguments()) {
                    stack.push_back(argument);
                }
            }
        }
    }
    return false;
}

std::int32_t selector_dependency_mask(document::Document& document, document::EngineContext& context)
{
    auto& state = document.patching;
    // A negative mask means not computed yet. Zero is a valid result for sheets without such
    // dependencies, so it must not trigger another walk.
    if (state.dependency_mask >= 0) {
        return state.dependency_mask;
    }
    auto& names = document.document_names(context);
    DependencyNames sets { state.dependency_classes, state.dependency_ids, state.dependency_attributes };
    StructureFlags flags;
    for_each_selector(document, [&](Selector const& selector) {
        selector_structure_flags(selector, flags);
        // Custom properties inherit, so a subject that declares one can change the style of its
        // descendants. Its names are therefore recorded, while those of other subjects are
        // skipped.
        collect_selector_names(names, selector, !declares_custom_property(names, selector), sets);
        return false;
    });
    // Counter references are looked for in the sheet texts, not in the parsed selectors. The scan
    // is needed only if :empty has not already raised the content flag, and it stops at the first
    // text that has one.
    if (!flags.content) {
        flags.content = has_counter_reference(state.master_sheet_text);
        for (auto const& source : document.style_sources) {
            if (flags.content) {
                break;
            }
            flags.content = has_counter_reference(source.text);
        }
    }
    state.dependency_mask = (flags.sibling ? depends_on_siblings : 0) + (flags.structure ? depends_on_structure : 0)
        + (flags.content ? depends_on_contents : 0);
    return state.dependency_mask;
}

bool document_tests_style_attribute(document::Document& document, document::EngineContext& context)
{
    auto& state = document.patching;
    // Three states: negative is unknown, 0 is no such selector and 1 is at least one. The 0 is
    // stored before the walk, so it stands when no visitor call replaces it.
    if (state.style_attr_selectors < 0) {
        auto& names = document.document_names(context);
        state.style_attr_selectors = 0;
        for_each_selector(document, [&](Selector const& selector) {
            if (selector_mentions_style_attribute(names, selector)) {
                state.style_attr_selectors = 1;
                return true;
            }
            return false;
        });
    }
    return state.style_attr_selectors == 1;
}

std::string value_for_matching(bool quirks, std::optional<std::string_view> value)
{
    if (!value) {
        return {};
    }
    // In quirks mode classes and ids match without regard to ASCII case, so the value is lowered
    // before it is looked up.
    return quirks ? css::ascii_lowercase(*value) : std::string(*value);
}

bool attribute_change_hits_dependencies(string_id::DocumentNames& names, DependencyNames sets, bool quirks,
    std::string_view name, std::optional<std::string_view> old_value, std::optional<std::string_view> new_value)
{
    auto name_id = known_id(names, name);
    // Runs for every attribute name, class and id included, so a selector like [class] is hit by
    // any change of that attribute, whatever its words are.
    if (name_id && sets.attributes.contains(*name_id)) {
        return true;
    }
    if (name == "id") {
        // Both values matter: the old id may stop a match and the new one may start one. The
        // values are not compared here, as the caller passes only changed attributes.
        for (auto const& value : { old_value, new_value }) {
            auto id = known_id(names, value_for_matching(quirks, value));
            if (id && sets.ids.contains(*id)) {
                return true;
            }
        }
        return false;
    }
    if (name != "class") {
        return false;
    }
    auto class_words = [&](std::optional<std::string_view> value) {
        std::set<std::string> words;
        auto text = value_for_matching(quirks, value);
        std::size_t start = 0;
        while (start < text.size()) {
            auto end = text.find_first_of(" \n\r\t\f", start);
            if (end == std::string::npos) {
                end = text.size();
            }
            // Runs of whitespace give empty pieces, which are dropped. For "a  b" with two spaces,
            // start goes 0, 2, 3 and then 5, past the end, and the words are a and b.
            if (end > start) {
                words.insert(text.substr(start, end - start));
            }
            start = end + 1;
        }
        return words;
    };
    auto old_words = class_words(old_value);
    auto new_words = class_words(new_value);
    auto hits = [&](std::set<std::string> const& words, std::set<std::string> const& others) {
        for (auto const& word : words) {
            // Words on both sides did not change and cannot alter a match. From "a b" to "b c"
            // only a and c are looked up, and a mere reordering looks up nothing.
            if (others.contains(word)) {
                continue;
            }
            auto id = known_id(names, word);
            if (id && sets.classes.contains(*id)) {
                return true;
            }
        }
        return false;
    };
    return hits(old_words, new_words) || hits(new_words, old_words);
}

std::optional<std::string_view> style_attribute_of(element::AttributeMap const& attributes)
{
    auto found = attributes.find("style");
    if (found == attributes.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Returns true only if every test passes; any doubt gives false. The id must name an existing
// element even when refuse is set, because the record is fetched first.
bool attribute_set_is_local(document::Document& document, document::EngineContext& context, element::ElementId id,
    std::string_view new_tag, std::uint8_t is_svg, element::AttributeMap new_attributes, bool refuse)
{
    auto const& record = document.element(id);
    if (refuse) {
        return false;
    }
    switch (record.kind) {
    case element::kind_generic:
    case element::kind_body:
    case element::kind_division:
    case element::kind_paragraph:
    case element::kind_table_cell:
    case element::kind_table_row:
        break;
    default:
        return false;
    }
    auto tag_matches = [&] {
        return css::ascii_lowercase(new_tag) == element::Element::tag_name(document.elements, *context.names, id);
    };
    // The tag is compared on both sides of the container call, so a mismatch that arises during
    // the call is refused as well. The old attributes are read only after this point for the same
    // reason.
    if (!tag_matches() || !context.container.accept_attribute_patch(new_tag, is_svg, new_attributes)
        || !tag_matches()) {
        return false;
    }
    auto const& old_attributes = document.element(id).element_fields().attributes;
    auto old_style = style_attribute_of(old_attributes).value_or("");
    auto new_style = style_attribute_of(new_attributes).value_or("");
    // A missing style counts as an empty one. A marker matters only when the text differs, so an
    // unchanged style that contains one does not block the patch.
    if (old_style != new_style && (has_dynamic_value_marker(old_style) || has_dynamic_value_marker(new_style))) {
        return false;
    }
    bool quirks = document.quirks_mode == 1;
    // The name sets are made with the mask, on first need.
    selector_dependency_mask(document, context);
    auto& state = document.patching;
    auto& names = document.document_names(context);
    DependencyNames sets { state.dependency_classes, state.dependency_ids, state.dependency_attributes };
    // This pass covers changed and removed attributes, the next one added ones. From class="a"
    // title="x" to class="a" lang="en", class is skipped, title is tested here without a new
    // value, and lang is tested below without an old one.
    for (auto const& [name, value] : old_attributes) {
        auto now = new_attributes.find(name);
        if (now != new_attributes.end() && now->second == value) {
            continue;
        }
        auto new_value = now == new_attributes.end() ? std::nullopt : std::optional<std::string_view>(now->second);
        if (attribute_change_hits_dependencies(names, sets, quirks, name, value, new_value)) {
            return false;
        }
    }
    for (auto const& [name, value] : new_attributes) {
        if (!old_attributes.contains(name)
            && attribute_change_hits_dependencies(names, sets, quirks, name, std::nullopt, value)) {
            return false;
        }
    }
    return true;
}

}
