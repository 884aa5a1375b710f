/*
 * Checks the tree comparison on whole documents and reduces each result to an Outcome: accepted or
 * not, three counts and the flags of every rebuilt list. The compare helper builds a live document
 * from one body, parses another body under the same sheet and runs the comparison from the two
 * document nodes. Further tests cover parse_tree_size, including a chain far deeper than the
 * parser would make, and the kinds and attributes that new elements get from their tag names.
 */
#include <gtest/gtest.h>

#include "brindle/document/testing/test_engine.h"
#include "brindle/patch/tree_comparison.h"
#include "brindle/tamsin/parse_html.h"

namespace brindle::patch {
namespace {

using document::testing::Engine;

constexpr std::string_view master_sheet = "html, body, div, p { display: block } head, style { display: none }";

// The constructor is implicit with defaults, so { true } in a table row means accepted with
// nothing recorded. Element and text links are not part of an outcome, so these cases do not check
// them.
struct Outcome {
    Outcome() = default;
    Outcome(bool accepted, std::size_t styles = 0, std::size_t attribute_sets = 0, std::size_t text_updates = 0,
        std::vector<std::string> rebuilds = {})
        : accepted(accepted)
        , styles(styles)
        , attribute_sets(attribute_sets)
        , text_updates(text_updates)
        , rebuilds(std::move(rebuilds))
    {
    }

    bool accepted { false };
    std::size_t styles { 0 };
    std::size_t attribute_sets { 0 };
    std::size_t text_updates { 0 };
    // Per rebuilt list, its flags ('1' built, '0' kept).
    std::vector<std::string> rebuilds;

    bool operator==(Outcome const&) const = default;
};

// Lets a failed EXPECT_EQ print readable values, such as "accepted styles 0 sets 0 texts 0
// rebuilds 10".
std::ostream& operator<<(std::ostream& out, Outcome const& o)
{
    out << (o.accepted ? "accepted" : "refused") << " styles " << o.styles << " sets " << o.attribute_sets << " texts "
        << o.text_updates << " rebuilds";
    for (auto const& r : o.rebuilds) {
        out << " " << r;
    }
    return out;
}

// Both versions get the same head and sheet, so any difference lies in the body.
Outcome compare(std::string_view sheet, std::string_view before, std::string_view after, bool sibling_sensitive,
    bool structure_sensitive)
{
    // Declared before the document, so it is destroyed after it.
    Engine engine;
    auto document = engine.build(
        "<html><head><style>" + std::string(sheet) + "</style></head><body>" + std::string(before) + "</body></html>",
        master_sheet);
    // Must be a named string that outlives the comparison, which holds only a view of it as the
    // new tree's source.
    std::string const text
        = "<html><head><style>" + std::string(sheet) + "</style></head><body>" + std::string(after) + "</body></html>";
    auto tree = tamsin::parse_html(text);
    TreeComparison comparison(*document, engine.context, { document->parse_tree->nodes, document->source },
        { tree.nodes, text }, sibling_sensitive, structure_sensitive);
    Outcome outcome;
    // There is no parent at the document level, so a difference is accepted only if some level
    // further down takes it up.
    outcome.accepted = comparison.compare_children(document->parse_tree->document, tree.document, std::nullopt, false);
    outcome.styles = comparison.style_updates.size();
    outcome.attribute_sets = comparison.attribute_sets.size();
    outcome.text_updates = comparison.text_updates.size();
    for (auto const& rebuild : comparison.child_rebuilds) {
        std::string flags;
        for (auto flag : rebuild.rebuild) {
            flags += flag ? '1' : '0';
        }
        outcome.rebuilds.push_back(flags);
    }
    // Counts are filled in for refusals as well, so a refused row also expects that no update was
    // recorded before the refusal.
    return outcome;
}

TEST(TreeComparison, DifferencesBecomeUpdatesRebuildsOrRefusals)
{
    struct Case {
        char const* name;
        std::string_view sheet;
        std::string_view before;
        std::string_view after;
        bool sibling_sensitive;
        bool structure_sensitive;
        Outcome outcome;
    };
    // The data-kwid values act as the keys that pair children when a list changes its shape.
    std::string_view const three = "<p data-kwid=1>a</p><p data-kwid=2>b</p><p data-kwid=3>c</p>";
    // Flags belong to the list that changed, not to the body. In "a word more" the list is that of
    // the p: its text gains pieces and is built, its b is kept, hence 10. In "a child list below a
    // kept element" the p goes from two children to three without keys, hence 111, while the outer
    // p elements stay.
    Case const cases[] = {
        { "same text", "", three, three, false, false, { true } },
        { "a word changes in place", "", "<p>12 apples</p>", "<p>34 apples</p>", false, false, { true, 0, 0, 1 } },
        { "a word more", "", "<p>12 apples <b>x</b></p>", "<p>12 red apples <b>x</b></p>", false, false,
            { true, 0, 0, 0, { "10" } } },
        { "an option's text", "", "<select><option>a</option></select>", "<select><option>b</option></select>", false,
            false, { false } },
        { "a div inserted", "", three, "<p data-kwid=1>a</p><div>new</div><p data-kwid=2>b</p><p data-kwid=3>c</p>",
            false, false, { true, 0, 0, 0, { "0100" } } },
        { "swapped keys", "", "<p data-kwid=1>a</p><p data-kwid=2>b</p>", "<p data-kwid=2>b</p><p data-kwid=1>a</p>",
            false, false, { true, 0, 0, 0, { "00" } } },
        { "swapped keys, structure-sensitive", "", "<p data-kwid=1>a</p><p data-kwid=2>b</p>",
            "<p data-kwid=2>b</p><p data-kwid=1>a</p>", false, true, { true, 0, 0, 0, { "11" } } },
        { "repeated keys pair nothing", "", "<p data-kwid=1>a</p><p data-kwid=2>b</p>",
            "<p data-kwid=1>a</p><p data-kwid=1>b</p><p data-kwid=2>b</p>", false, false,
            { true, 0, 0, 0, { "110" } } },
        { "a script added", "", three, "<p data-kwid=1>a</p><script>x</script>", false, false, { false } },
        { "a colour", "", "<p style=\"color:red\">a</p>", "<p style=\"color:blue\">a</p>", false, false, { true, 1 } },
        { "a variable", "", "<p style=\"color:red\">a</p><p>b</p>", "<p style=\"color:var(--c)\">a</p><p>b</p>", false,
            false, { true, 0, 0, 0, { "10" } } },
        { "a style-attribute selector", "[style] { color: red }", "<p style=\"color:red\">a</p>",
            "<p style=\"color:blue\">a</p>", false, false, { false } },
        { "a textarea's text", "", "<textarea>a</textarea><p>b</p>", "<textarea>b</textarea><p>b</p>", false, false,
            { true, 0, 0, 0, { "10" } } },
        { "a class", "", "<p class=a>a</p>", "<p class=b>a</p>", false, false, { true, 0, 1 } },
        { "a class another element's selector reads", ".b p { color: red }", "<div class=a><p>a</p></div><p>b</p>",
            "<div class=b><p>a</p></div><p>b</p>", false, false, { true, 0, 0, 0, { "10" } } },
        { "a new attribute set", "", "<p>a</p><p class=x>b</p>", "<p>a</p><p class=y title=t>b</p>", false, false,
            { true, 0, 1 } },
        { "sibling-sensitive: the whole list", "", "<p>a</p><p class=x>b</p>", "<p>a</p><p class=y title=t>b</p>", true,
            false, { true, 0, 0, 0, { "11" } } },
        { "a child list below a kept element", "", "<p>a<b>x</b></p><p>b</p>", "<p>a<b>y</b><i>z</i></p><p>b</p>",
            false, false, { true, 0, 0, 0, { "111" } } },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(compare(c.sheet, c.before, c.after, c.sibling_sensitive, c.structure_sensitive), c.outcome) << c.name;
    }
}

TEST(TreeComparison, TreeSizeCountsElementsAndLevels)
{
    struct Case {
        std::string html;
        std::uint32_t elements;
        std::uint32_t level;
    };
    std::string deep;
    for (int i = 0; i < 200; ++i) {
        deep += "<span>";
    }
    // An empty input still yields html, head and body: 3 elements, with the deepest at level 1.
    // The first of the 200 spans sits at level 2 below body, so the last is at 201, and the count
    // is 200 + 3.
    Case const cases[] = {
        { "", 3, 1 },
        { "<p>a<b>c</b></p>", 5, 3 },
        { deep, 203, 201 },
    };
    for (auto const& c : cases) {
        auto tree = tamsin::parse_html(c.html);
        EXPECT_EQ(parse_tree_size(tree.nodes, tree.document), std::make_pair(c.elements, c.level)) << c.html;
    }
    // A million nodes long chain walks without the call stack (the parser caps open
    // elements, so the chain is built by hand).
    auto tree = tamsin::parse_html("<p></p>");
    auto at = *tree.root;
    for (int i = 0; i < 1000000; ++i) {
        // The size before the append is the index the new node will get.
        auto index = tree.nodes.size();
        tree.nodes.emplace_back(
            tamsin::NodeType::Element, 0, std::in_place_type<tamsin::ElementContent>, tree.nodes.arena());
        tamsin::add_child(tree.nodes, at, index);
        // The next node goes below the one just added, which makes a chain and not a flat list.
        at = index;
    }
    auto const [elements, level] = parse_tree_size(tree.nodes, tree.document);
    // The million added elements plus html, head, body and p. The chain hangs from the root at
    // level 0, so its last element is at level 1000000.
    EXPECT_EQ(elements, 1000004u);
    EXPECT_EQ(level, 1000000u);
}

TEST(ElementCreation, KindsFromTagNames)
{
    struct Case {
        std::string_view tag;
        std::uint8_t kind;
    };
    // "IMG" is generic while "img" is an image: names are matched by exact case, so callers pass
    // them in lower case to get the special kinds. An empty name is accepted and gives a generic
    // element.
    Case const cases[] = {
        { "canvas", element::kind_image },
        { "img", element::kind_image },
        { "progress", element::kind_meter },
        { "meter", element::kind_meter },
        { "IMG", element::kind_generic },
        { "script", element::kind_script },
        { "style", element::kind_style },
        { "section", element::kind_generic },
        { "", element::kind_generic },
        { "blockquote", element::kind_generic },
        { "td", element::kind_table_cell },
        { "th", element::kind_table_cell },
    };
    for (auto const& c : cases) {
        Engine engine;
        document::Document document;
        auto id = document.create_html_element(*engine.context.names, c.tag, { { "b", "2" }, { "a", "1" } });
        EXPECT_EQ(document.element(id).kind, c.kind) << c.tag;
        // Script and style elements are created without the attributes passed in; the other kinds
        // listed here keep both.
        bool const takes_attributes = c.kind != element::kind_script && c.kind != element::kind_style;
        EXPECT_EQ(document.element(id).element_fields().attributes.size(), takes_attributes ? 2u : 0u) << c.tag;
    }
}

}
}
