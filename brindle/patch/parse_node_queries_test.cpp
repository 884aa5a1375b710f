/*
 * Checks the node queries on small parsed snippets and on hand-built trees a million levels deep.
 * Parsed keeps a source text together with its parse and finds elements by tag name, so the tests
 * can name nodes instead of counting indices. The deep trees come from nest, and they show that
 * the subtree walks get by without recursion.
 */
#include <gtest/gtest.h>

#include "brindle/patch/parse_node_queries.h"
#include "brindle/tamsin/parse_html.h"
#include "brindle/tamsin/tag_id.h"

namespace brindle::patch {
namespace {

using tamsin::NodeIndex;

// The source must stay declared before the output: members are initialised in declaration order,
// and the parse reads the stored source, not the argument.
struct Parsed {
    std::string source;
    tamsin::ParseOutput output;

    explicit Parsed(std::string text)
        : source(std::move(text))
        , output(tamsin::parse_html(source))
    {
    }
    // The result refers to this object's nodes and source, so it must not outlive the object.
    ParseNodes nodes() const { return { output.nodes, source }; }
    // The first element whose written or known tag name is `name`.
    NodeIndex find(std::string_view name, size_t skip = 0) const
    {
        for (NodeIndex i = 0; i < output.nodes.size(); ++i) {
            // skip counts down only on a match, since && stops earlier otherwise: find("x-y", 1)
            // passes over the first x-y and returns the second.
            if (output.nodes[i].is_element() && element_node_tag_name(nodes(), i) == name && skip-- == 0) {
                return i;
            }
        }
        // ADD_FAILURE marks the test as failed without stopping it, so an index is still needed.
        ADD_FAILURE() << "no " << name;
        return 0;
    }
};

TEST(ParseNodeQueries, Keys)
{
    Parsed const p(R"(<div DATA-KWID="12" data-kwid="13">a<!--c--></div><p data-kwid="7"></p><b></b>)");
    EXPECT_EQ(element_node_key(p.output.nodes, p.find("div")), "12");
    EXPECT_EQ(element_node_key(p.output.nodes, p.find("p")), "7");
    EXPECT_EQ(element_node_key(p.output.nodes, p.find("b")), "");
    EXPECT_EQ(element_node_key(p.output.nodes, 0), "");
    for (NodeIndex i = 0; i < p.output.nodes.size(); ++i) {
        if (!p.output.nodes[i].is_element()) {
            EXPECT_EQ(element_node_key(p.output.nodes, i), "") << i;
        }
    }
}

TEST(ParseNodeQueries, UnknownTagNames)
{
    Parsed const p("<foo-bar></foo-bar><Foo-Bar></Foo-Bar><x-y a=1></x-y><x-y/>");
    EXPECT_EQ(element_node_tag_name(p.nodes(), p.find("foo-bar")), "foo-bar");
    EXPECT_FALSE(same_element_identity(p.nodes(), p.find("foo-bar"), p.nodes(), p.find("Foo-Bar")));
    // The first x-y has an attribute and the second has none, which identity ignores.
    EXPECT_TRUE(same_element_identity(p.nodes(), p.find("x-y"), p.nodes(), p.find("x-y", 1)));
    std::string_view const source = "</x-y><x-y a=1><x-y/>";
    struct Case {
        size_t start, length;
    };
    // The three spans lie end to end in the source: a closing tag at 0, an opening tag with an
    // attribute at 6 and a self-closing one at 15. Each has to narrow to the same name.
    for (auto c : { Case { 0, 6 }, Case { 6, 9 }, Case { 15, 6 } }) {
        auto const trimmed = trim_tag_source(source, tamsin::SourceSpan { c.start, c.length });
        EXPECT_EQ(source.substr(trimmed->start, trimmed->length), "x-y") << c.start;
    }
    EXPECT_FALSE(trim_tag_source(source, std::nullopt));
}

TEST(ParseNodeQueries, SubtreesAndBarriers)
{
    Parsed const a(
        R"(<div><p a="1" b="2">t</p></div><section><select><option>x</option></select></section><noscript></noscript><template></template>)");
    // The same two attributes in reverse order, which is enough to make the subtrees differ.
    Parsed const b(R"(<div><p b="2" a="1">t</p></div>)");
    Parsed const c(R"(<div><p a="1" b="2">t</p></div>)");
    EXPECT_FALSE(subtrees_equal(a.nodes(), a.find("div"), b.nodes(), b.find("div")));
    EXPECT_TRUE(subtrees_equal(a.nodes(), a.find("div"), c.nodes(), c.find("div")));
    // The barrier lies below the section, so the walk has to go down to find it.
    EXPECT_TRUE(subtree_has_barrier_tag(a.output.nodes, a.find("section")));
    EXPECT_FALSE(subtree_has_barrier_tag(a.output.nodes, a.find("div")));
    EXPECT_FALSE(subtree_has_barrier_tag(a.output.nodes, a.find("template")));
}

// A node array of `depth` nested divs (with a text at the bottom), built by hand: the
// parser stops nesting far sooner.
tamsin::NodeArray nest(size_t depth, std::string_view leaf_text, tamsin::TagId leaf_tag)
{
    tamsin::NodeArray nodes;
    // Room for the document, the elements and the closing text.
    nodes.reserve(depth + 2);
    nodes.emplace_back(tamsin::NodeType::Document, 0, std::in_place_type<tamsin::DocumentRecord>);
    for (size_t i = 0; i < depth; ++i) {
        // Only the innermost element takes leaf_tag.
        tamsin::TagId const tag = i + 1 == depth ? leaf_tag : tamsin::tag_of("div");
        nodes.emplace_back(tamsin::NodeType::Element, 0, std::in_place_type<tamsin::ElementContent>, nodes.arena(), tag,
            tamsin::ElementNamespace::Html, std::nullopt, tamsin::TextPosition {});
        NodeIndex const index = nodes.size() - 1;
        // Each element hangs under the node added just before it, and the first one under the
        // document at index 0.
        if (i == 0) {
            std::get<tamsin::DocumentRecord>(nodes[0].content).get().children.push_back(index, nodes.arena());
        } else {
            std::get<tamsin::ElementContent>(nodes[index - 1].content).children.push_back(index, nodes.arena());
        }
    }
    nodes.emplace_back(tamsin::NodeType::Text, 0, std::in_place_type<tamsin::TextContent>, nodes.arena(), leaf_text);
    // The text is last and its parent just before it. This needs a depth of at least 1: with 0
    // that parent would be the document, and std::get would throw.
    std::get<tamsin::ElementContent>(nodes[nodes.size() - 2].content)
        .children.push_back(nodes.size() - 1, nodes.arena());
    return nodes;
}

TEST(ParseNodeQueries, MillionDeepNests)
{
    constexpr size_t depth = 1000000;
    auto a = nest(depth, "x", tamsin::tag_of("span"));
    auto b = nest(depth, "x", tamsin::tag_of("span"));
    // An empty source will do, because known tags are compared by id and their written names are
    // never looked up.
    EXPECT_TRUE(subtrees_equal({ a, "" }, 0, { b, "" }, 0));
    EXPECT_FALSE(subtree_has_barrier_tag(a, 0));
    // The trees now differ only in the deepest node, so the comparison must go all the way down to
    // see it.
    std::get<tamsin::TextContent>(b.back().content).text.assign("y");
    EXPECT_FALSE(subtrees_equal({ a, "" }, 0, { b, "" }, 0));
    // Retags the innermost element, which sits just before the text at the end of the array.
    std::get<tamsin::ElementContent>(a[a.size() - 2].content).tag = tamsin::tag_of("option");
    EXPECT_TRUE(subtree_has_barrier_tag(a, 0));
}

}
}
