/*
 * Finds the value of a property for an element as CSS tokens and reads it as a colour, a number or
 * an identifier. The typed readers all go through one search, which asks an element's declared
 * style, then its attribute of the same name, and then moves on to a parent or to the substitute
 * parent of a redirection. An attribute's text is parsed on the way and its var() functions are
 * replaced by custom properties found up the parent chain. That replacement is recursive, and its
 * calls share the names being expanded and a token budget. An empty token list means that there is
 * no value.
 */
#include "brindle/element/element_property_resolution.h"

#include <utility>

#include "base/check.h"
#include "brindle/css/text_utilities.h"
#include "brindle/string_id/document_names.h"
#include "brindle/string_id/string_id_table.h"
#include "brindle/style/style.h"
#include "brindle/style/value_resolution.h"

namespace brindle::element {

using css::CssToken;
using css::CssTokenList;

namespace {

// Nested functions and variables that name variables both add one level. A call starting at depth
// 0 thus works down to depth 32 and fails at 33.
constexpr int max_var_depth = 32;

ElementRecord const& record_of(std::vector<ElementRecord> const& elements, ElementId id)
{
    BASE_CHECK(id < elements.size());
    return elements[id];
}

bool is_function_named(CssToken const& token, std::string_view lowered)
{
    return token.kind == css::kind_function && css::equals_ignoring_ascii_case(token.text, lowered);
}

}

// Counts the tokens of all levels but gives up once the count passes the limit, so a result above
// the limit is not the total. With a limit of 3 and two tokens, one of which has four children, it
// returns 6 without looking at anything deeper.
std::uint64_t count_tokens_within(std::span<CssToken const> tokens, std::uint64_t limit)
{
    // Iterative: a replacement may nest as deep as its text allows.
    std::uint64_t count = 0;
    std::vector<std::span<CssToken const>> pending { tokens };
    while (!pending.empty()) {
        // The span is copied out before the pop, so adding children to the pending list below
        // cannot disturb the walk over it.
        auto list = pending.back();
        pending.pop_back();
        count += list.size();
        if (count > limit) {
            return count;
        }
        for (auto const& token : list) {
            if (token.has_children() && !token.children.empty()) {
                pending.emplace_back(token.children.data(), token.children.size());
            }
        }
    }
    return count;
}

namespace {

// The tokens that stand for one var() function `token`, substituted in turn.
bool substitute_one_var(string_id::StringIdTable& names, CssToken const& token, VarSource& source,
    std::set<std::uint32_t>& visited, int depth, VarBudget& budget, CssTokenList& replacement)
{
    // The arguments of var(--a, 4px) are the name at 0, the comma at 1 and the fallback from 2 on.
    auto const& arguments = token.children;
    if (arguments.empty()) {
        return false;
    }
    auto name = arguments[0].ident_lower();
    if (name.size() < 3 || !name.starts_with("--")) {
        return false;
    }
    if (arguments.size() > 1 && !arguments[1].is_delim(',')) {
        return false;
    }
    std::span<CssToken const> fallback;
    if (arguments.size() > 2) {
        fallback = std::span<CssToken const>(arguments.data() + 2, arguments.size() - 2);
        // The fallback is checked before the variable is looked up, so an invalid one fails the
        // var() even when the variable exists.
        if (!style::is_valid_custom_value(fallback)) {
            return false;
        }
    }
    auto id = names.intern(name);
    // The set holds the names whose values are being expanded right now. If --a uses --b and --b
    // uses --a, the second --a is refused here.
    if (visited.contains(id)) {
        return false;
    }
    bool invalid = false;
    if (!source.lookup(id, replacement, invalid)) {
        // A missing variable fails only when there is no comma. With var(--a,) there are two
        // arguments and an empty fallback, so the function is replaced by nothing and counts as
        // substituted.
        if (arguments.size() == 1) {
            if (invalid) {
                budget.invalid = 1;
            }
            return false;
        }
        replacement = CssTokenList(fallback.begin(), fallback.end());
    }
    // The budget is shared by the whole expansion, which stops variables that each repeat another
    // from growing without bound. With 10 left, a replacement of 4 tokens leaves 6 for all that
    // follow, and one of 11 fails before the subtraction.
    auto n = count_tokens_within(replacement, budget.remaining);
    if (n > budget.remaining) {
        budget.invalid = 1;
        budget.over_limit = 1;
        return false;
    }
    budget.remaining -= n;
    visited.insert(id);
    bool substituted = substitute_var_functions(names, replacement, source, visited, depth + 1, budget);
    // Taken out again whether or not the expansion worked, so the same variable may be used twice
    // side by side; only use within its own value is barred.
    visited.erase(id);
    return substituted;
}

}

bool substitute_var_functions(string_id::StringIdTable& names, CssTokenList& tokens, VarSource& source,
    std::set<std::uint32_t>& visited, int depth, VarBudget& budget)
{
    if (depth > max_var_depth) {
        return false;
    }
    // The list is rebuilt in one pass, so that many var() functions cost one copy.
    CssTokenList output;
    output.reserve(tokens.size());
    // Lives outside the loop because the loop that moves the rest resumes at the token where this
    // one stopped.
    std::size_t h = 0;
    bool ok = true;
    for (; h < tokens.size(); ++h) {
        auto& token = tokens[h];
        if (!is_function_named(token, "var")) {
            // Children are substituted in place before their token is moved. If that fails, the
            // token goes to the output with its children partly substituted.
            if (token.has_children()
                && !substitute_var_functions(names, token.children, source, visited, depth + 1, budget)) {
                ok = false;
                break;
            }
            output.push_back(std::move(token));
            continue;
        }
        CssTokenList replacement;
        if (!substitute_one_var(names, token, source, visited, depth, budget, replacement)) {
            ok = false;
            break;
        }
        // The replacement is substituted already and is not scanned again.
        for (auto& inserted : replacement) {
            output.push_back(std::move(inserted));
        }
    }
    // A failure keeps what was substituted before it, and the var() that failed.
    for (; h < tokens.size(); ++h) {
        output.push_back(std::move(tokens[h]));
    }
    tokens = std::move(output);
    return ok;
}

// Follows parent links only, not redirections. The outputs are written only when something is
// found, so the caller must set them beforehand.
bool ElementVarSource::lookup(std::uint32_t name, CssTokenList& out, bool& invalid)
{
    auto current = m_start;
    while (current) {
        auto const& record = record_of(m_elements, *current);
        if (!is_html_kind(record.kind)) {
            return false;
        }
        if (auto const* declaration = record.element_fields().style->find_property(name)) {
            if (auto const* tokens = declaration->value.get_if<CssTokenList>()) {
                out = *tokens;
                return true;
            }
            // A CSS-wide keyword ends the search, and no ancestor's value is used in its place.
            // Other values that are not token lists are passed over and the parent is asked.
            if (declaration->value.tag() == style::PropertyValue::Tag::CssWide) {
                invalid = true;
                return false;
            }
        }
        current = record.parent;
    }
    return false;
}

// On each element a declared token list wins over the attribute, and both win over anything
// further up. An attribute that parses to no tokens still ends the search, so the caller sees no
// value and the parent is not asked.
CssTokenList ElementProperties::resolve_property_tokens(std::vector<ElementRecord> const& elements,
    PropertyResolutionContext const& context, std::span<UseRedirection const> redirections, ElementId id,
    std::uint32_t property, bool inherit)
{
    auto limit = redirections.size();
    ElementId current = id;
    std::shared_ptr<std::string const> property_name;
    while (true) {
        auto const& record = record_of(elements, current);
        if (is_html_kind(record.kind)) {
            if (auto const* declaration = record.element_fields().style->find_property(property)) {
                if (auto const* tokens = declaration->value.get_if<CssTokenList>()) {
                    return *tokens;
                }
            }
            // The name is fetched when an attribute is first needed and kept for the ancestors
            // that follow.
            if (!property_name) {
                property_name = context.names.name_of(property);
            }
            if (auto attribute = record.element_fields().attributes.find(*property_name);
                attribute != record.element_fields().attributes.end()) {
                auto tokens = css::parse_css_text(
                    attribute->second, css::parse_component_values | css::parse_without_whitespace);
                if (css::tokens_contain_var(tokens)) {
                    std::set<std::uint32_t> visited { property };
                    VarBudget budget;
                    // Variables are sought from the element that holds the attribute, which may be
                    // an ancestor of the one asked about.
                    ElementVarSource source(elements, context, current);
                    (void)substitute_var_functions(context.names, tokens, source, visited, 0, budget);
                    // The search stops at an attribute that names a variable, resolved or not.
                    if (budget.invalid || css::tokens_contain_var(tokens)) {
                        return {};
                    }
                }
                if (style::tokens_need_resolution(tokens)) {
                    string_id::DocumentNames names(context.names);
                    (void)style::resolve_dynamic_tokens(names, tokens, context.container, 0);
                }
                return tokens;
            }
        }
        if (!inherit) {
            return {};
        }
        // The newest redirection of this element wins; only older ones stay eligible, so
        // that chains of uses cannot loop.
        bool redirected = false;
        // Given two redirections of A, to U1 and then to U2, the first visit to A goes to U2 and
        // lowers the limit to 1. A second visit can only take U1, and a third goes on to the real
        // parent.
        for (auto i = limit; i > 0; --i) {
            if (redirections[i - 1].element == current) {
                current = redirections[i - 1].substitute_parent;
                limit = i - 1;
                redirected = true;
                break;
            }
        }
        if (redirected) {
            continue;
        }
        if (!record.parent) {
            return {};
        }
        current = *record.parent;
    }
}

// Returns 1 with a colour in the output, 0 for "none" or when no token gives a colour, and the
// caller's default when the property has no value. The output is left alone on 0 but is opaque
// black along with the default.
std::uint8_t ElementProperties::resolve_color_property(std::vector<ElementRecord> const& elements,
    PropertyResolutionContext const& context, std::span<UseRedirection const> redirections, ElementId id,
    std::uint32_t property, std::uint8_t default_result, web_color::ColorValue& out, bool* is_reference)
{
    if (is_reference) {
        *is_reference = false;
    }
    auto tokens = resolve_property_tokens(elements, context, redirections, id, property, true);
    if (tokens.empty()) {
        out = { web_color::ColorFlag::Color, { 0, 0, 0, 255 } };
        return default_result;
    }
    // Tokens are tried in order and unknown ones skipped. For a url followed by red the reference
    // flag is set, and the result is still 1 with red.
    for (auto const& token : tokens) {
        auto ident = token.kind == css::kind_ident ? token.ident_lower() : std::string();
        if (ident == "currentcolor") {
            // Asked for the element the caller named, even when the keyword was inherited from an
            // ancestor.
            out = context.current_color ? context.current_color(id)
                                        : web_color::ColorValue { web_color::ColorFlag::Color, { 0, 0, 0, 255 } };
            return 1;
        }
        if (ident == "none") {
            return 0;
        }
        if (token.kind == css::kind_url || is_function_named(token, "url")) {
            if (is_reference) {
                *is_reference = true;
            }
            continue;
        }
        auto color = web_color::parse_color_chain(token, context.container);
        if (color.is_color()) {
            out = color;
            return 1;
        }
    }
    return 0;
}

// Only the first token counts and a dimension's unit is ignored: "12px" gives 12 and "50%" gives
// 0.5. Other kinds of token give the fallback, as a missing value does.
float ElementProperties::resolve_number_property(std::vector<ElementRecord> const& elements,
    PropertyResolutionContext const& context, std::span<UseRedirection const> redirections, ElementId id,
    std::uint32_t property, float fallback, bool inherit)
{
    auto tokens = resolve_property_tokens(elements, context, redirections, id, property, inherit);
    if (tokens.empty()) {
        return fallback;
    }
    auto const& first = tokens[0];
    if (first.kind == css::kind_number || first.kind == css::kind_dimension) {
        return first.number;
    }
    if (first.kind == css::kind_percentage) {
        return first.number / 100;
    }
    return fallback;
}

std::string ElementProperties::resolve_ident_property(std::vector<ElementRecord> const& elements,
    PropertyResolutionContext const& context, std::span<UseRedirection const> redirections, ElementId id,
    std::uint32_t property)
{
    auto tokens = resolve_property_tokens(elements, context, redirections, id, property, true);
    // Tokens after the first are ignored, and a missing value gives an empty string.
    return tokens.empty() ? std::string() : tokens[0].ident_lower();
}

}
