/*
 * Replaces the declarations of one style that contain var() by walking a snapshot of them in
 * ascending order number. Each turn substitutes a copy of the tokens through a source that looks
 * names up in the live style and then in the ancestors, and writes the outcome back before the
 * next turn starts. Later turns therefore see what earlier ones stored. The substitution budget
 * and the exhausted flag also carry over from one turn to the next.
 */
#include "brindle/css_properties/var_declarations.h"

#include <algorithm>
#include <set>

#include "brindle/element/element_property_resolution.h"
#include "brindle/string_id/document_names.h"
#include "brindle/style/shorthands.h"

namespace brindle::css_properties {

using style::PropertyDeclaration;
using style::PropertyValue;

namespace {

// Custom properties of the style being resolved, then of the HTML ancestors' declared
// styles; a CSS-wide keyword hides whatever lies further up.
class DeclaredVarSource final : public element::VarSource {
public:
    // Holds references and a raw pointer only, so the style, the records and the container must
    // outlive it; the resolver makes a new one for each substitution.
    DeclaredVarSource(style::Style const& style, std::optional<element::ElementId> parent,
        std::vector<element::ElementRecord> const& elements, css::DocumentContainer* container)
        : m_style(style)
        , m_parent(parent)
        , m_elements(elements)
        , m_container(container)
    {
    }

    // Has three outcomes: true with a fresh copy of the tokens in `out`; false with `invalid` set
    // when a CSS-wide keyword is met; false with `invalid` clear when nothing is found. A value of
    // any other type does not end the search, which goes on to the parent.
    bool lookup(std::uint32_t name, css::CssTokenList& out, bool& invalid) override
    {
        invalid = false;
        if (auto const* own = m_style.find_property(name)) {
            if (auto const* tokens = own->value.get_if<css::CssTokenList>()) {
                out = css::clone_css_tokens(std::span(tokens->begin(), tokens->end()));
                return true;
            }
            if (own->value.tag() == PropertyValue::Tag::CssWide) {
                invalid = true;
                return false;
            }
        }
        // The parent chain is as long as the tree is deep; it is walked without recursion.
        for (auto current = m_parent; current;) {
            BASE_CHECK(*current < m_elements.size());
            auto const& record = m_elements[*current];
            // The first ancestor that is not of an HTML kind ends the walk, even if HTML elements
            // lie above it.
            if (!element::is_html_kind(record.kind)) {
                break;
            }
            if (auto const* found = record.element_fields().style->find_property(name)) {
                if (auto const* tokens = found->value.get_if<css::CssTokenList>()) {
                    out = css::clone_css_tokens(std::span(tokens->begin(), tokens->end()));
                    return true;
                }
                if (found->value.tag() == PropertyValue::Tag::CssWide) {
                    invalid = true;
                    return false;
                }
            }
            current = record.parent;
        }
        return false;
    }
    css::DocumentContainer* container() override { return m_container; }

private:
    style::Style const& m_style;
    std::optional<element::ElementId> m_parent;
    std::vector<element::ElementRecord> const& m_elements;
    css::DocumentContainer* m_container;
};

// A list of one identifier token, so that a failed value can take the same parse path as a
// substituted one.
css::CssTokenList single_unset()
{
    css::CssTokenList tokens;
    css::CssToken token;
    token.kind = css::kind_ident;
    token.text = css::CssText("unset");
    tokens.push_back(std::move(token));
    return tokens;
}

}

void resolve_var_declarations(style::Style& style, string_id::DocumentNames& names,
    std::optional<element::ElementId> parent, std::vector<element::ElementRecord> const& elements,
    css::DocumentContainer* container)
{
    struct Entry {
        std::uint32_t property;
        PropertyDeclaration declaration;
    };
    // Cloned up front, because the loop below erases from and adds to `style.properties`, which
    // would invalidate iterators and pointers into it.
    std::vector<Entry> entries;
    for (auto const& [property, declaration] : style.properties) {
        if (declaration.has_var) {
            entries.push_back({ property,
                PropertyDeclaration {
                    declaration.value.clone(), declaration.order, declaration.important, declaration.has_var } });
        }
    }
    if (entries.empty()) {
        return;
    }
    style.var_resolved = 1;
    // Stable, so declarations with equal order numbers stay in the sequence the style lists them.
    std::stable_sort(entries.begin(), entries.end(),
        [](Entry const& a, Entry const& b) { return a.declaration.order < b.declaration.order; });

    element::VarBudget budget;
    bool exhausted = false;
    for (auto& entry : entries) {
        auto* tokens = entry.declaration.value.get_if<css::CssTokenList>();
        if (!tokens) {
            continue;
        }
        auto name = names.name_of(entry.property);
        // The bare name "--" counts as custom too; a property without a known name does not.
        bool custom = name && name->size() >= 2 && name->compare(0, 2, "--") == 0;
        // Once the budget has run out, each later entry fails here without trying a substitution.
        bool failed = exhausted;
        css::CssTokenList substituted = css::clone_css_tokens(std::span(tokens->begin(), tokens->end()));
        if (!failed) {
            DeclaredVarSource source(style, parent, elements, container);
            // Seeded with the property's own id, so the substitution starts with this name already
            // marked as visited.
            std::set<std::uint32_t> visited { entry.property };
            // Only the invalid mark is cleared for each entry; what earlier entries spent still
            // counts.
            budget.invalid = 0;
            failed = !element::substitute_var_functions(names.shared(), substituted, source, visited, 0, budget);
            if (budget.over_limit) {
                exhausted = true;
                failed = true;
            }
        }
        // A failed custom property is written in place and skips the parse and the longhand steps
        // below.
        if (failed && custom) {
            auto* stored = const_cast<PropertyDeclaration*>(style.find_property(entry.property));
            PropertyDeclaration initial { PropertyValue(style::CssWideKeyword::Initial), entry.declaration.order,
                entry.declaration.important, 0 };
            if (stored) {
                *stored = std::move(initial);
            } else {
                style.add_property(entry.property, std::move(initial));
            }
            continue;
        }
        if (failed) {
            substituted = single_unset();
        } else if (!custom && container
            && !container->filter_declaration(name ? std::string_view(*name) : std::string_view(),
                std::span(substituted.begin(), substituted.end()))) {
            substituted = single_unset();
        }

        // Longhands declared after this entry keep their own values.
        auto longhands = style::shorthand_longhands(entry.property);
        // Copies, since the erase and the parse below may move or overwrite the stored ones. With
        // a shorthand of order 3, a longhand of order 5 is kept and one of order 2 is not; if the
        // shorthand is important, the longhand of order 5 is kept only when it is important too.
        std::vector<Entry> kept;
        for (auto longhand : longhands) {
            if (auto const* later = style.find_property(longhand);
                later && later->order > entry.declaration.order && (later->important || !entry.declaration.important)) {
                kept.push_back({ longhand,
                    PropertyDeclaration { later->value.clone(), later->order, later->important, later->has_var } });
            }
        }
        // The value with var() goes; the parse stores its typed replacement.
        style.properties.erase(std::remove_if(style.properties.begin(), style.properties.end(),
                                   [&](auto const& stored) { return stored.first == entry.property; }),
            style.properties.end());
        style::parse_css_declarations(
            style, names, entry.property, std::move(substituted), "", entry.declaration.important, container);
        // The longhands take the place of the shorthand they came from, so that comparisons by
        // order still treat them as declared there.
        for (auto longhand : longhands) {
            if (auto* stored = const_cast<PropertyDeclaration*>(style.find_property(longhand))) {
                stored->order = entry.declaration.order;
            }
        }
        // Must come after the order reset above, which would otherwise overwrite the kept
        // longhands' own order numbers. A kept longhand that still holds var() retains its flag
        // and is resolved in its own later turn.
        for (auto& keep : kept) {
            if (auto* stored = const_cast<PropertyDeclaration*>(style.find_property(keep.property))) {
                *stored = std::move(keep.declaration);
            } else {
                style.add_property(keep.property, std::move(keep.declaration));
            }
        }
    }
}

}
