#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "brindle/css/css_token.h"
#include "brindle/css/document_container.h"
#include "brindle/element/element_record.h"
#include "brindle/web_color/web_color.h"

namespace brindle::string_id {
class StringIdTable;
}

namespace brindle::element {

// While the content of an SVG use element is drawn, the referenced element takes the use
// element as its parent for inheritance.
struct UseRedirection {
    ElementId element { 0 };
    ElementId substitute_parent { 0 };
};

// What every resolver reads besides the element records: the interned names, the document
// container (may be null) for colour names and value resolution, and the colour each
// element keeps for "currentcolor" (opaque black when not given), which the computed
// style holds.
struct PropertyResolutionContext {
    string_id::StringIdTable& names;
    css::DocumentContainer* container { nullptr };
    std::function<web_color::ColorValue(ElementId)> current_color;
};

// The tokens var() substitutions may still insert in one run, and why a run stopped.
struct VarBudget {
    static constexpr std::uint64_t initial_tokens = 16384;
    std::uint64_t remaining { initial_tokens };
    // A var() was left unresolved: its variable is invalid, or the budget ran out.
    std::uint8_t invalid { 0 };
    std::uint8_t over_limit { 0 };
};

// Where var() substitution finds custom properties.
class VarSource {
public:
    virtual ~VarSource() = default;
    // True with the variable's tokens in `out` when `name` is defined; otherwise false, with
    // `invalid` set when the nearest entry of the variable is a CSS-wide keyword.
    virtual bool lookup(std::uint32_t name, css::CssTokenList& out, bool& invalid) = 0;
    virtual css::DocumentContainer* container() = 0;
};

// The element tree as a `VarSource`: custom properties of an element's declared style, then
// of its ancestors (by parent links only). Holds references; belongs to the painting thread.
class ElementVarSource final : public VarSource {
public:
    ElementVarSource(std::vector<ElementRecord> const& elements, PropertyResolutionContext const& context,
        std::optional<ElementId> start)
        : m_elements(elements)
        , m_context(context)
        , m_start(start)
    {
    }
    bool lookup(std::uint32_t name, css::CssTokenList& out, bool& invalid) override;
    css::DocumentContainer* container() override { return m_context.container; }

private:
    std::vector<ElementRecord> const& m_elements;
    PropertyResolutionContext const& m_context;
    std::optional<ElementId> m_start;
};

// Replaces every var() in `tokens` (at any depth) by its variable's tokens, or its
// fallback, substituted in turn. False, with the substitutions made so far kept and the
// failing var() still in the list, for an invalid var(), a missing variable without
// fallback, a reference cycle (`visited` holds the names being substituted), more than 32
// levels of `depth`, or more tokens than `budget` allows.
bool substitute_var_functions(string_id::StringIdTable& names, css::CssTokenList& tokens, VarSource& source,
    std::set<std::uint32_t>& visited, int depth, VarBudget& budget);

// The tokens of the list with, at any depth, those inside functions and blocks; counting
// stops once it passes `limit` (the result is then above it).
std::uint64_t count_tokens_within(std::span<css::CssToken const> tokens, std::uint64_t limit);

// What SVG painting asks of the element tree: the value of a property for an element, or
// failing that for its nearest ancestor that gives one. Element ids past the end of
// `elements` are a broken invariant.
struct ElementProperties {
    // The property's tokens: the element's declared token value, else a presentation
    // attribute of the same name (var() substituted, values resolved), else (with
    // `inherit`) the same from the parent, a use redirection taking the parent's place.
    // Empty when nothing applies, or when the attribute's var() does not resolve.
    static css::CssTokenList resolve_property_tokens(std::vector<ElementRecord> const& elements,
        PropertyResolutionContext const& context, std::span<UseRedirection const> redirections, ElementId id,
        std::uint32_t property, bool inherit);

    // The colour of a fill or stroke: 1 with `out` set when a colour applies ("currentcolor"
    // is the element's own colour), 0 for "none" or no colour, `default_result` (with opaque
    // black) when nothing is declared. A url() reference sets `is_reference`; a colour after
    // it is its fallback.
    static std::uint8_t resolve_color_property(std::vector<ElementRecord> const& elements,
        PropertyResolutionContext const& context, std::span<UseRedirection const> redirections, ElementId id,
        std::uint32_t property, std::uint8_t default_result, web_color::ColorValue& out, bool* is_reference = nullptr);

    // The first token's number (a dimension's unit ignored, a percentage divided by 100), else
    // `fallback`.
    static float resolve_number_property(std::vector<ElementRecord> const& elements,
        PropertyResolutionContext const& context, std::span<UseRedirection const> redirections, ElementId id,
        std::uint32_t property, float fallback, bool inherit);

    // The first token as a lower-cased identifier, or the empty text; always inherited.
    static std::string resolve_ident_property(std::vector<ElementRecord> const& elements,
        PropertyResolutionContext const& context, std::span<UseRedirection const> redirections, ElementId id,
        std::uint32_t property);
};
}
