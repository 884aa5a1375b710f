/*
 * Builds small element trees in memory and checks what the property resolvers, var() substitution,
 * the SVG number scanner and the gradient resolver return for them. The shared state is a vector
 * of records: helpers append records or change their styles and attributes, and the resolvers read
 * that vector with a context and a redirection list. Token results are compared as text. The
 * gradient fixture adds a shape to fill and a search by id. Later steps in a test build on the
 * tree that earlier ones left, so the order of statements matters.
 */
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "brindle/css/text_utilities.h"
#include "brindle/element/element_property_resolution.h"
#include "brindle/element/svg_gradient_refs.h"
#include "brindle/string_id/string_id_table.h"

namespace brindle::element {
namespace {

using css::CssTokenList;

// The spaced form separates tokens with blanks, which is why a substituted rgb() is expected as
// "rgb(green , 0 , 0)".
std::string text_of(CssTokenList const& tokens) { return css::serialize_css_tokens(tokens, -1, css::Spaced::Yes); }

// A small element tree: records are added under a parent, with attributes and declared
// token values from CSS text.
class ElementTree : public ::testing::Test {
protected:
    ElementId add(std::optional<ElementId> parent, std::string_view tag = "g", std::uint8_t kind = kind_generic)
    {
        // An id is the record's index, so it has to be taken before the push. Ids stay valid as
        // the vector grows; references to records may not, so callers keep ids.
        auto id = static_cast<ElementId>(m_elements.size());
        m_elements.push_back(ElementRecord::make(kind));
        Element::set_tag_name(m_elements, *m_names, id, tag);
        m_elements[id].parent = parent;
        // Tests whether a parent was given, not its value: id 0, usually the root, is a valid
        // parent. The link is kept in both directions, in the child's parent and in the parent's
        // children.
        if (parent) {
            m_elements[*parent].children.push_back(id);
        }
        return id;
    }

    // Sets a declared token value, which wins over an attribute of the same name. Custom
    // properties go in by the same path, under their full name such as "--c".
    void declare(ElementId id, std::string_view property, std::string_view value)
    {
        auto tokens = css::parse_css_text(value, css::parse_component_values | css::parse_without_whitespace);
        style::PropertyDeclaration declaration;
        declaration.value = std::move(tokens);
        m_elements[id].edit_element_fields().style.edit().add_property(
            m_names->intern(property), std::move(declaration));
    }

    // Gives the property a keyword in place of tokens. For a custom property this makes the
    // variable invalid at this element and hides an ancestor's definition.
    void declare_css_wide(ElementId id, std::string_view property)
    {
        style::PropertyDeclaration declaration;
        declaration.value = style::CssWideKeyword::Initial;
        m_elements[id].edit_element_fields().style.edit().add_property(
            m_names->intern(property), std::move(declaration));
    }

    // Writes the map directly and replaces an earlier value, so a test can run many values through
    // one element.
    void attribute(ElementId id, std::string_view name, std::string_view value)
    {
        m_elements[id].edit_element_fields().attributes[std::string(name)] = std::string(value);
    }

    // An empty string stands both for "nothing applies" and for an attribute whose var() failed;
    // tests that must tell them apart put a value on an ancestor that would otherwise show up.
    std::string tokens(ElementId id, std::string_view property, bool inherit = true)
    {
        return text_of(ElementProperties::resolve_property_tokens(
            m_elements, m_context, m_redirections, id, m_names->intern(property), inherit));
    }

    // Must stay declared before the context, which binds a reference to the table when it is
    // initialised.
    std::shared_ptr<string_id::StringIdTable> m_names { string_id::StringIdTable::with_builtin_names() };
    std::vector<ElementRecord> m_elements;
    PropertyResolutionContext m_context { *m_names, nullptr, {} };
    std::vector<UseRedirection> m_redirections;
};

TEST_F(ElementTree, finds_declared_values_attributes_and_ancestors)
{
    auto root = add(std::nullopt, "svg", kind_svg);
    auto group = add(root);
    auto rect = add(group, "rect");
    declare(group, "fill", "blue");
    attribute(rect, "fill", "red");
    EXPECT_EQ(tokens(rect, "fill"), "red");
    declare(rect, "fill", "lime");
    EXPECT_EQ(tokens(rect, "fill"), "lime");
    EXPECT_EQ(tokens(rect, "stroke"), "");
    attribute(root, "stroke", "  black  ");
    EXPECT_EQ(tokens(rect, "stroke"), "black");
    EXPECT_EQ(tokens(rect, "stroke", false), "");
    // A typed value is passed over; records past the HTML kinds hold no properties.
    style::PropertyDeclaration number;
    // With the number on the group, the search goes on to the root's attribute and still finds
    // "black".
    number.value = style::PropertyValue::Number { 2 };
    m_elements[group].edit_element_fields().style.edit().add_property(m_names->intern("stroke"), number);
    EXPECT_EQ(tokens(group, "stroke"), "black");
    // Values are resolved as declarations are: foldable calc() becomes one value.
    attribute(rect, "stroke-width", "calc(1px + 2px)");
    EXPECT_EQ(tokens(rect, "stroke-width"), "3px");
    // The text record is given its own fill, yet "lime" comes back from its parent's declaration.
    auto text = add(rect, "", kind_text);
    attribute(text, "fill", "orange");
    EXPECT_EQ(tokens(text, "fill"), "lime");
}

TEST_F(ElementTree, substitutes_var_in_attributes)
{
    struct Case {
        std::string_view attribute;
        std::string_view expected;
    };
    auto root = add(std::nullopt, "svg", kind_svg);
    auto group = add(root);
    auto rect = add(group, "rect");
    // A marker for failures: if an attribute with an unresolved var() let the search continue, the
    // rect would inherit "yellow" instead of giving an empty list.
    declare(root, "fill", "yellow");
    declare(root, "--c", "green");
    declare(group, "--pair", "var(--c) var(--c)");
    declare(group, "--a", "var(--b)");
    declare(group, "--b", "var(--a)");
    // Defined with no tokens, which differs from missing: "var(--empty) red" resolves to "red",
    // while "var(--missing)" fails.
    declare(group, "--empty", "");
    // The group's keyword is nearer than the root's "red", so var(--wide) fails rather than
    // reaching the root; a fallback still applies.
    declare_css_wide(group, "--wide");
    declare(root, "--wide", "red");
    Case const cases[] = {
        { "var(--c)", "green" },
        { "VAR(--c)", "green" },
        { "rgb(var(--c), 0, 0)", "rgb(green , 0 , 0)" },
        { "var(--pair)", "green green" },
        { "var(--missing)", "" },
        { "var(--missing, blue)", "blue" },
        { "var(--missing,)", "" },
        { "var(--missing, var(--c))", "green" },
        { "var(--missing, a ! b)", "" },
        { "var(--a)", "" },
        { "var(--wide)", "" },
        { "var(--wide, blue)", "blue" },
        { "var(c)", "" },
        { "var(--)", "" },
        { "var(--c red)", "" },
        { "var()", "" },
        { "var(--empty) red", "red" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.attribute);
        attribute(rect, "fill", c.attribute);
        // An attribute that names a variable ends the search, resolved or not.
        EXPECT_EQ(tokens(rect, "fill"), c.expected);
    }
}

TEST_F(ElementTree, var_substitution_stops_at_its_budget_and_depth)
{
    auto root = add(std::nullopt, "svg", kind_svg);
    // --v0 holds 2 tokens, each --vN two copies of --v(N-1): 2^15 tokens at the top.
    declare(root, "--v0", "a b");
    for (int i = 1; i <= 15; ++i) {
        auto previous = "var(--v" + std::to_string(i - 1) + ")";
        declare(root, "--v" + std::to_string(i), previous + " " + previous);
    }
    // Every replacement counts, the var() functions on the way too: --v11 inserts 12284
    // tokens in all, --v12 24572.
    attribute(root, "fill", "var(--v11)");
    // --v11 yields 2 * 2^11 = 4096 one-letter tokens, joined by 4095 blanks: 8191 characters. Its
    // 12284 insertions fit in the budget of 16384, while the 24572 of --v12 do not.
    EXPECT_EQ(tokens(root, "fill").size(), 4096u * 2 - 1);
    attribute(root, "fill", "var(--v12)");
    EXPECT_EQ(tokens(root, "fill"), "");
    // Calls the substitution directly, since the resolver's empty result does not tell why it
    // stopped; the budget's two flags do.
    CssTokenList list = css::parse_css_text("var(--v15)", css::parse_component_values);
    std::set<std::uint32_t> visited;
    VarBudget budget;
    ElementVarSource source(m_elements, m_context, root);
    EXPECT_FALSE(substitute_var_functions(*m_names, list, source, visited, 0, budget));
    EXPECT_EQ(budget.invalid, 1);
    EXPECT_EQ(budget.over_limit, 1);
    // A var() inside 32 functions has its replacement at a depth past 32; inside 31 it does
    // not.
    auto nest = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i) {
            text += "f(";
        }
        text += "var(--v0)";
        for (int i = 0; i < levels; ++i) {
            text += ")";
        }
        return css::parse_css_text(text, css::parse_component_values | css::parse_without_whitespace);
    };
    for (auto [levels, ok] : { std::pair { 31, true }, std::pair { 32, false } }) {
        SCOPED_TRACE(levels);
        auto nested = nest(levels);
        // A new budget for each nest, because the one above is spent and would fail both cases
        // before depth could decide.
        VarBudget fresh;
        EXPECT_EQ(substitute_var_functions(*m_names, nested, source, visited, 0, fresh), ok);
    }
}

TEST_F(ElementTree, counts_tokens_inside_functions_up_to_a_limit)
{
    auto list = css::parse_css_text("a f(b c(d)) [e]", css::parse_component_values | css::parse_without_whitespace);
    // The seven are a, f, b, c, d, the bracket block and e: a function or block counts as one
    // besides its contents.
    EXPECT_EQ(count_tokens_within(list, 100), 7u);
    // Past the limit just "more than the limit" is promised, so no exact count is expected.
    EXPECT_GT(count_tokens_within(list, 3), 3u);
    // A nest a million deep is counted without recursion.
    std::string deep(1000000, '(');
    auto nested = css::parse_css_text(deep, css::parse_component_values);
    EXPECT_GE(count_tokens_within(nested, 1u << 30), 1u);
}

TEST_F(ElementTree, walks_long_ancestor_chains_without_recursion)
{
    auto root = add(std::nullopt, "svg", kind_svg);
    declare(root, "--c", "teal");
    attribute(root, "stroke", "navy");
    ElementId last = root;
    // The last element ends up 100000 parent links below the root. Both the variable lookup and
    // the inherited stroke must walk that whole distance, where a call per ancestor could exhaust
    // the stack.
    for (int i = 0; i < 100000; ++i) {
        last = add(last);
    }
    attribute(last, "fill", "var(--c)");
    EXPECT_EQ(tokens(last, "fill"), "teal");
    EXPECT_EQ(tokens(last, "stroke"), "navy");
}

TEST_F(ElementTree, use_redirections_replace_the_parent)
{
    auto root = add(std::nullopt, "svg", kind_svg);
    auto defs = add(root, "defs");
    auto rect = add(defs, "rect");
    auto use = add(root, "use");
    auto outer_use = add(root, "use");
    attribute(defs, "fill", "red");
    attribute(use, "fill", "green");
    attribute(outer_use, "fill", "blue");
    EXPECT_EQ(tokens(rect, "fill"), "red");
    // Older redirections come first. The rect goes to the use element through the second entry, so
    // its "green" is found before the red of the real parent, defs.
    m_redirections = { { use, outer_use }, { rect, use } };
    EXPECT_EQ(tokens(rect, "fill"), "green");
    m_elements[use].edit_element_fields().attributes.clear();
    // From the use element only older redirections apply.
    EXPECT_EQ(tokens(rect, "fill"), "blue");
    // With the order swapped, the rect's entry is the oldest, so none is left to apply from the
    // use element. The search goes on to that element's real parent, the root, and finds nothing;
    // the two entries cannot send it round in a circle.
    m_redirections = { { rect, use }, { use, rect } };
    EXPECT_EQ(tokens(rect, "fill"), "");
}

TEST_F(ElementTree, reads_colours_numbers_and_identifiers)
{
    auto root = add(std::nullopt, "svg", kind_svg);
    auto rect = add(root, "rect");
    // Puts the element id in the red channel. The fill is set on the root (id 0) but asked for the
    // rect (id 1), so 010000ff shows that "currentcolor" belongs to the element asked about, not
    // to the one holding the attribute.
    m_context.current_color = [&](ElementId id) {
        return web_color::ColorValue { web_color::ColorFlag::Color, { static_cast<std::uint8_t>(id), 0, 0, 255 } };
    };
    struct Case {
        std::string_view value;
        std::uint8_t result;
        std::string_view color;
        bool reference;
    };
    // The default result 7 differs from 0 and 1, so it shows that nothing was declared. An empty
    // colour means the output is not compared.
    Case const cases[] = {
        { "red", 1, "ff0000ff", false },
        { "currentColor", 1, "010000ff", false },
        { "none", 0, "", false },
        { "url(#g) red", 1, "ff0000ff", true },
        { "url(#g)", 0, "", true },
        { "URL(\"#g\") #00f", 1, "0000ffff", true },
        { "bogus", 0, "", false },
        { "", 7, "000000ff", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        m_elements[root].edit_element_fields().attributes.clear();
        if (!c.value.empty()) {
            attribute(root, "fill", c.value);
        }
        // Starts from a value no case expects, so a colour left unwritten would be noticed.
        web_color::ColorValue out { web_color::ColorFlag::NotColor, { 9, 9, 9, 9 } };
        bool reference = false;
        auto result = ElementProperties::resolve_color_property(
            m_elements, m_context, m_redirections, rect, m_names->intern("fill"), 7, out, &reference);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(reference, c.reference);
        if (!c.color.empty()) {
            char hex[9];
            std::snprintf(
                hex, sizeof hex, "%02x%02x%02x%02x", out.color.red, out.color.green, out.color.blue, out.color.alpha);
            EXPECT_EQ(std::string(hex), c.color);
        }
    }
    // Sets the attribute on the root and reads it from the rect, so each number also passes
    // through inheritance.
    auto number = [&](std::string_view value, float fallback) {
        attribute(root, "stroke-width", value);
        return ElementProperties::resolve_number_property(
            m_elements, m_context, m_redirections, rect, m_names->intern("stroke-width"), fallback, true);
    };
    EXPECT_EQ(number("2px", 4), 2);
    EXPECT_EQ(number("50%", 4), 0.5f);
    EXPECT_EQ(number("-3", 4), -3);
    EXPECT_EQ(number("thin", 4), 4);
    attribute(root, "fill-rule", "EvenOdd");
    EXPECT_EQ(ElementProperties::resolve_ident_property(
                  m_elements, m_context, m_redirections, rect, m_names->intern("fill-rule")),
        "evenodd");
    EXPECT_EQ(ElementProperties::resolve_ident_property(
                  m_elements, m_context, m_redirections, rect, m_names->intern("text-anchor")),
        "");
}

}
}

namespace brindle::element {
namespace {

TEST(SvgNumbers, read_one_number_past_separators)
{
    struct Case {
        std::string_view text;
        std::optional<float> number;
        std::size_t end;
    };
    // The end is where scanning stopped. In " ,\t-1.5e2px" three separators and "-1.5e2" take it
    // to 9, leaving the unit; an exponent without digits is left unread too. On failure separators
    // stay consumed but a lone sign does not, and the position may not move at all, so a loop over
    // text must step on by itself. 1e39 exceeds the float range and gives infinity.
    Case const cases[] = {
        { "12", 12, 2 },
        { " ,\t-1.5e2px", -150, 9 },
        { "+.5%", 0.5f, 3 },
        { "5.", 5, 2 },
        { "1e", 1, 1 },
        { "1e+x", 1, 1 },
        { ".", std::nullopt, 0 },
        { "  -", std::nullopt, 2 },
        { "e5", std::nullopt, 0 },
        { "", std::nullopt, 0 },
        { "1e39", HUGE_VALF, 4 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        std::size_t position = 0;
        auto number = svg_next_number(c.text, position);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(position, c.end);
    }
}

TEST(SvgNumbers, finds_the_first_fragment_reference)
{
    struct Case {
        std::string_view text;
        std::string_view fragment;
    };
    // A reference with a file name before the "#" is passed over, so the second case gives "h". A
    // bare "#" gives the same empty text as no reference.
    Case const cases[] = {
        { "url(#g)", "g" },
        { "url(a.svg#g) url(#h)", "h" },
        { "red URL(\"#grad\")", "grad" },
        { "url(#)", "" },
        { "none", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto tokens = css::parse_css_text(c.text, css::parse_component_values | css::parse_without_whitespace);
        EXPECT_EQ(first_url_fragment(tokens), c.fragment);
    }
}

class SvgGradients : public ElementTree {
protected:
    SvgGradients()
    {
        m_root = add(std::nullopt, "svg", kind_svg);
        m_shape = add(m_root, "rect");
    }

    // Each gradient gets the id "g". The search below returns the first match, so a test that adds
    // a second gradient must first take the id from the earlier one.
    ElementId gradient(std::string_view tag)
    {
        auto id = add(m_root, tag);
        attribute(id, "id", "g");
        return id;
    }

    // An empty offset or colour leaves the attribute out, so the resolver's default is tested
    // rather than an empty value.
    ElementId stop(ElementId gradient, std::string_view offset, std::string_view color = {})
    {
        auto id = add(gradient, "stop");
        if (!offset.empty()) {
            attribute(id, "offset", offset);
        }
        if (!color.empty()) {
            attribute(id, "stop-color", color);
        }
        return id;
    }

    std::optional<SvgGradient> resolve(std::string_view fill, float opacity = 1)
    {
        // The outline is x, y pairs; the unpaired 999 at its end must not widen the box.
        attribute(m_shape, "fill", fill);
        // The box (10, 20) to (110, 70).
        float const outline[] = { 10, 20, 110, 20, 110, 70, 10, 70, 999 };
        FragmentLookup lookup = [&](std::string_view id) -> std::optional<ElementId> {
            for (ElementId i = 0; i < m_elements.size(); ++i) {
                auto value = Element::get_attribute(m_elements, i, "id");
                if (value && *value == id) {
                    return i;
                }
            }
            return std::nullopt;
        };
        return resolve_svg_gradient(
            m_elements, m_context, m_redirections, m_shape, m_names->intern("fill"), outline, opacity, lookup, true);
    }

    ElementId m_root { 0 };
    ElementId m_shape { 0 };
};

TEST_F(SvgGradients, places_gradients_in_the_bounding_box_or_user_space)
{
    auto radial = gradient("radialGradient");
    stop(radial, "0", "red");
    auto result = resolve("url(#g)");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, 2);
    EXPECT_EQ(result->x1, 60);
    EXPECT_EQ(result->y1, 45);
    EXPECT_EQ(result->fx, 60);
    EXPECT_EQ(result->fy, 45);
    // The box is 100 by 50, so the default radius of 0.5 is scaled by sqrt((100² + 50²) / 2) =
    // sqrt(6250), giving about 39.5.
    EXPECT_FLOAT_EQ(result->r, 0.5f * std::sqrt(6250.0f));
    // A radial gradient does not place x2 in the box: it keeps the plain 1, where a placed one
    // would be 110.
    EXPECT_EQ(result->x2, 1);
    attribute(radial, "fx", "0");
    attribute(radial, "cx", "1");
    result = resolve("url(#g)");
    // Fractions of the box: cx = 1 gives 10 + 1 * 100 = 110, and fx = 0 gives 10.
    EXPECT_EQ(result->x1, 110);
    EXPECT_EQ(result->fx, 10);
    m_elements[radial].edit_element_fields().attributes.erase("id");
    auto linear = gradient("linearGradient");
    stop(linear, "0", "red");
    attribute(linear, "x2", "200");
    attribute(linear, "gradientunits", "userSpaceOnUse");
    result = resolve("url(#g) blue");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, 1);
    EXPECT_EQ(std::tuple(result->x1, result->y1, result->x2, result->y2), std::tuple(0.0f, 0.0f, 200.0f, 0.0f));
    EXPECT_EQ(std::tuple(result->r, result->fx, result->fy), std::tuple(0.5f, 0.5f, 0.5f));
    // The value is matched by case, so this spelling falls back to box units and x2 becomes 10 +
    // 200 * 100 = 20010.
    attribute(linear, "gradientunits", "userspaceonuse");
    result = resolve("url(#g)");
    EXPECT_EQ(std::tuple(result->x1, result->y1, result->x2, result->y2), std::tuple(10.0f, 20.0f, 20010.0f, 20.0f));
}

TEST_F(SvgGradients, reads_stops_in_order)
{
    auto linear = gradient("linearGradient");
    stop(linear, "0.8", "red");
    stop(linear, "0.2", "#00f");
    stop(linear, "150%");
    add(linear, "rect");
    stop(linear, "50%", "lime");
    stop(linear, "0.5px", "lime");
    auto result = resolve("url(#g)");
    ASSERT_TRUE(result);
    std::string offsets;
    for (auto const& s : result->stops) {
        offsets += std::to_string(s.offset).substr(0, 3) + " ";
    }
    // Offsets are limited to 1 and may not fall below the one before: 0.2 is raised to 0.8, 150%
    // becomes 1, and both later stops are raised to 1. The rect child adds no stop, which leaves
    // five.
    EXPECT_EQ(offsets, "0.8 0.8 1.0 1.0 1.0 ");
    EXPECT_EQ(result->stops[2].color, (web_color::ColorValue { web_color::ColorFlag::Color, { 0, 0, 0, 255 } }));
    EXPECT_EQ(result->stops[1].color.color.blue, 255);
}

TEST_F(SvgGradients, scales_stop_alpha_by_both_opacities)
{
    auto linear = gradient("linearGradient");
    attribute(linear, "stop-color", "red");
    auto s = stop(linear, "0");
    attribute(s, "stop-opacity", "0.5");
    auto result = resolve("url(#g)", 0.5f);
    ASSERT_TRUE(result);
    // The colour is not inherited from the gradient: opaque black, at a quarter.
    EXPECT_EQ(result->stops[0].color, (web_color::ColorValue { web_color::ColorFlag::Color, { 0, 0, 0, 64 } }));
    attribute(s, "stop-opacity", "-1");
    EXPECT_EQ(resolve("url(#g)")->stops[0].color.color.alpha, 0);
    attribute(s, "stop-opacity", "3");
    // The limit applies to the product: 3 * 0.9 = 2.7 is cut to 1 and gives 255. Limiting the
    // stop's opacity first would give about 230.
    EXPECT_EQ(resolve("url(#g)", 0.9f)->stops[0].color.color.alpha, 255);
}

TEST_F(SvgGradients, gives_nothing_for_what_is_no_gradient)
{
    auto rect = add(m_root, "rect");
    attribute(rect, "id", "r");
    EXPECT_FALSE(resolve("url(#r)"));
    auto linear = gradient("linearGradient");
    // A gradient without stops resolves to nothing; adding one makes the same reference work.
    EXPECT_FALSE(resolve("url(#g)"));
    stop(linear, "0");
    EXPECT_TRUE(resolve("url(#g)"));
    // The id search would match this name, so the refusal comes from the dot in the fragment
    // itself. In the same way 129 characters are refused and 128 accepted.
    attribute(linear, "id", "a.b");
    EXPECT_FALSE(resolve("url(#a.b)"));
    attribute(linear, "id", std::string(129, 'x'));
    EXPECT_FALSE(resolve("url(#" + std::string(129, 'x') + ")"));
    attribute(linear, "id", std::string(128, 'x'));
    EXPECT_TRUE(resolve("url(#" + std::string(128, 'x') + ")"));
    EXPECT_FALSE(resolve("url(#missing)"));
    EXPECT_FALSE(resolve("red"));
}

}
}
