// The serialisation read back by the layout engine's HTML parser gives the shadow tree:
// seeded random batches build trees of elements that nest freely, texts with markup
// characters and attributes of every byte the filter keeps; the parse of the
// serialisation, walked as start tags (name, node id, attributes), merged texts and end
// tags, equals the same walk of the shadow tree.
#include <random>

#include <gtest/gtest.h>

#include "brindle/tamsin/parse_html.h"
#include "brindle/tamsin/tag_id.h"
#include "shadow/testing/batch_support.h"

namespace shadow {
namespace {

// Joins zero to three pieces, so empty texts occur too. Pieces such as "</div>" and "<!--" would
// change the parsed tree if they were written unescaped, and a literal "&amp;" only comes back as
// five characters if its ampersand is escaped again.
std::string random_text(std::mt19937& random)
{
    static constexpr std::string_view pieces[] = { "a", "b c", "<", ">", "&", "&amp;", "\"", "'", " ", "\n", "</div>",
        "\xc3\xa9", "\xe2\x82\xac", "x=1", "<!--", "]]>" };
    std::string text;
    size_t const count = random() % 4;
    for (size_t i = 0; i < count; ++i) {
        text += pieces[random() % std::size(pieces)];
    }
    return text;
}

// Start tags as "<name id=... attrs>", texts merged into one entry per run, end tags.
void walk_shadow(ShadowDocument const& document, Slot slot, std::vector<std::string>& out)
{
    auto const& node = live_node_at(document.slots, slot);
    if (node.kind == NodeKind::Text) {
        // An empty text leaves nothing in the HTML for the parser to find, so it gets no entry and
        // does not split the run around it.
        if (!node.text.empty()) {
            // Neighbouring texts are written with nothing between them and read back as one run:
            // "a" followed by "b c" becomes "text ab c". Tag entries begin with "<", so the prefix
            // test cannot mistake one for a text.
            if (!out.empty() && out.back().starts_with("text ")) {
                out.back() += node.text;
            } else {
                out.push_back("text " + node.text);
            }
        }
        return;
    }
    if (node.kind != NodeKind::Element) {
        return;
    }
    // The id comes before the other attributes because whole strings are compared, which makes
    // attribute order part of the check.
    std::string start = "<" + node.name + " data-kwid=" + std::to_string(node.id);
    for (auto const& a : node.attributes) {
        start += " " + a.name + "=" + a.value;
    }
    out.push_back(start);
    for (Slot child : node.children) {
        walk_shadow(document, child, out);
    }
    out.push_back("</" + node.name);
}

// Has to build exactly the strings walk_shadow builds. The node id needs no special step here, as
// data-kwid arrives as the first parsed attribute.
void walk_parse(
    brindle::tamsin::ParseOutput const& parse, brindle::tamsin::NodeIndex index, std::vector<std::string>& out)
{
    auto const& node = parse.nodes[index];
    // The parser gives whitespace its own node type; taking both types alike lets a text of " " or
    // "\n" match its shadow entry.
    if (node.type == brindle::tamsin::NodeType::Text || node.type == brindle::tamsin::NodeType::WhitespaceText) {
        auto const& text = std::get<brindle::tamsin::TextContent>(node.content).text;
        // Merging on this side too makes the result independent of how the parser splits a run
        // into nodes.
        if (!out.empty() && out.back().starts_with("text ")) {
            out.back().append(text.data(), text.size());
        } else {
            out.push_back("text " + std::string(text.data(), text.size()));
        }
        return;
    }
    if (!node.is_element()) {
        return;
    }
    auto const& element = std::get<brindle::tamsin::ElementContent>(node.content);
    std::string const name(brindle::tamsin::tag_names.at(element.tag));
    std::string start = "<" + name;
    for (auto const& a : element.attributes) {
        start += " " + a.name + "=" + a.value;
    }
    out.push_back(start);
    for (auto child : element.children) {
        walk_parse(parse, child, out);
    }
    out.push_back("</" + name);
}

TEST(ShadowSerializeRoundTrip, ParsedSerialisationGivesTheShadowTree)
{
    // A tag added here must not be closed implicitly by another: a p, for example, ends when the
    // parser meets a div inside it, and the trees would differ.
    static constexpr std::string_view tags[] = { "div", "span", "b", "em", "section", "article" };
    // Names stay in lower case because an HTML parser folds attribute names. The style attribute
    // is not among them, as walk_shadow reads node.attributes and not the declarations.
    static constexpr std::string_view names[] = { "title", "class", "data-x", "_a", "x:y", "lang" };
    size_t walked = 0;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        std::mt19937 random(seed);
        ShadowDocument document(seed);
        testing::RecordingHost host;
        std::vector<JsonValue> batch = testing::parse_batch(R"([{"op":"el","id":1,"adopt":"body"}])");
        std::vector<NodeId> elements { 1 };
        NodeId next = 2;
        for (int step = 0; step < 60; ++step) {
            JsonValue command = JsonValue::object();
            switch (random() % 5) {
            case 0:
            case 1: {
                command.set_str("op", "el");
                command.set_i64("id", next);
                command.set_str("tag", tags[random() % std::size(tags)]);
                // The new id joins the list before a parent is drawn, so an element can be told to
                // go into itself; like the moves below, it then stays detached.
                elements.push_back(next);
                batch.push_back(command);
                batch.push_back(testing::parse_batch(R"([{"op":"ins","id":)" + std::to_string(next) + R"(,"parent":)"
                    + std::to_string(elements[random() % elements.size()]) + "}]")[0]);
                ++next;
                // Both commands are already in the batch, so the shared push_back after the switch
                // must be skipped.
                continue;
            }
            // Text ids never enter the elements list, so they are not drawn as parents, move
            // targets or attribute targets.
            case 2: {
                command.set_str("op", "text");
                command.set_i64("id", next);
                command.set_str("data", random_text(random));
                batch.push_back(command);
                batch.push_back(testing::parse_batch(R"([{"op":"ins","id":)" + std::to_string(next) + R"(,"parent":)"
                    + std::to_string(elements[random() % elements.size()]) + "}]")[0]);
                ++next;
                continue;
            }
            case 3:
                command.set_str("op", "attr");
                command.set_i64("id", elements[random() % elements.size()]);
                command.set_str("name", names[random() % std::size(names)]);
                command.set_str("value", random_text(random));
                break;
            default:
                // A move, possibly into its own subtree (then it stays detached).
                command.set_str("op", "ins");
                command.set_i64("id", elements[random() % elements.size()]);
                command.set_i64("parent", elements[random() % elements.size()]);
                break;
            }
            batch.push_back(std::move(command));
        }
        std::vector<JsonValue> violations;
        document.apply_batch(batch, host, violations);
        // Inserting an element into itself or its own subtree must therefore pass without a
        // violation, since the batches contain such commands.
        ASSERT_TRUE(violations.empty()) << seed;

        std::string const html = serialize_shadow_html(document, {});
        auto const parse = brindle::tamsin::parse_html(html);
        ASSERT_TRUE(parse.root.has_value());
        // body: the html element's second element child.
        auto const& root = std::get<brindle::tamsin::ElementContent>(parse.nodes[*parse.root].content);
        std::optional<brindle::tamsin::NodeIndex> body;
        for (auto child : root.children) {
            auto const& node = parse.nodes[child];
            if (node.is_element()
                && std::get<brindle::tamsin::ElementContent>(node.content).tag == brindle::tamsin::tag_of("body")) {
                body = child;
            }
        }
        ASSERT_TRUE(body.has_value()) << html;
        std::vector<std::string> expected;
        // Slot 2 holds the body element, which the batch adopted as node 1; slots and node ids are
        // separate numberings.
        walk_shadow(document, 2, expected);
        std::vector<std::string> parsed;
        walk_parse(parse, *body, parsed);
        walked += expected.size();
        EXPECT_EQ(parsed, expected) << "seed " << seed << "\n" << html;
    }
    // Most trees keep content under body (a few lose it all to moves).
    EXPECT_GT(walked, 200u * 10);
}

}
}
