/*
 * Checks that HTML text turns into the right node tree, and that the open element stack behind it
 * keeps its bookkeeping straight. Most tests send a short input through parse_html and then look
 * at the result in one of two ways. Whole shapes are compared as printed text through the tree
 * helper, while flags, spans, attributes and node boundaries are read from the nodes that
 * find_element locates. The stack test stands apart: it parses nothing and runs a fixed list of
 * edits against a simple model. The tests share no state, so they can run in any order.
 */
#include <string>

#include <gtest/gtest.h>

#include "brindle/tamsin/parse_html.h"
#include "brindle/tamsin/tree_builder.h"
#include "brindle/tamsin/tree_dump.h"

namespace brindle::tamsin {
namespace {

// The dump needs the input as well as the output, because the output refers back to the source
// text by offset and length. Pass the same text that was parsed, or names and spans would be read
// from the wrong place.
std::string tree(std::string_view input)
{
    auto output = parse_html(input);
    return dump_tree(output, input);
}

// The first element in document order with `tag`, skipping `skip` earlier ones.
std::optional<NodeIndex> find_element(ParseOutput const& output, TagId tag, int skip = 0)
{
    // The search goes by node index, so the callers that ask for a second match count on the
    // original element being stored before its copy.
    for (NodeIndex i = 0; i < output.nodes.size(); ++i) {
        auto const& node = output.nodes[i];
        // The order of the three tests matters. std::get throws on a node that holds other
        // content, so is_element comes first, and skip is decremented only once the tag has
        // matched. With skip 1 the first match compares 1 and leaves 0, and the second compares 0
        // and is returned. The namespace is not looked at.
        if (node.is_element() && std::get<ElementContent>(node.content).tag == tag && skip-- == 0) {
            return i;
        }
    }
    // Callers dereference the result without a check, so a test's input has to produce the element
    // it asks for.
    return std::nullopt;
}

// The stack against a plain model doing the same: every edit at the bottom, the top
// and between keeps each key beside its node, the count of HTML p elements, and the key
// read from the top of an empty stack (an HTML key of no tag, so no current node).
TEST(OpenElementStack, keeps_each_key_beside_its_node_through_every_edit)
{
    // Each value stands for one stack call and the matching change to the model in the switch
    // below.
    enum class Op { Push, Pop, Insert, Erase, Replace };
    struct Step {
        Op op;
        // Position counted from the bottom of the stack, which is index 0. Push and Pop ignore it.
        std::size_t at;
        NodeIndex node;
        // Pop and Erase ignore the node, tag and namespace, so their rows fill those fields with
        // placeholders.
        TagId tag;
        ElementNamespace ns;
    };
    auto const html = ElementNamespace::Html;
    auto const svg = ElementNamespace::Svg;
    // clang-format off
    Step const steps[] = {
        { Op::Push, 0, 1, tag::html, html }, { Op::Push, 0, 2, tag::body, html }, { Op::Push, 0, 3, tag::p, html },
        { Op::Insert, 0, 4, tag::div, html }, { Op::Insert, 2, 5, tag::p, html }, { Op::Insert, 5, 6, tag::svg, svg },
        { Op::Replace, 0, 7, tag::p, html }, { Op::Replace, 3, 8, tag::b, html }, { Op::Replace, 5, 9, tag::p, svg },
        { Op::Erase, 0, 0, 0, html }, { Op::Erase, 1, 0, 0, html }, { Op::Erase, 3, 0, 0, html },
        { Op::Push, 0, 10, tag::p, html }, { Op::Pop, 0, 0, 0, html }, { Op::Pop, 0, 0, 0, html },
        { Op::Pop, 0, 0, 0, html }, { Op::Pop, 0, 0, 0, html }, { Op::Push, 0, 11, tag::svg, svg },
        { Op::Pop, 0, 0, 0, html },
    };
    // clang-format on
    OpenElementStack stack;
    // Bottom of the stack first, each node paired with the key it should have. The model keeps no
    // p count and no cached top, so both are worked out afresh after each step.
    std::vector<std::pair<NodeIndex, std::uint32_t>> model;
    // Checked before the first push as well, so that a new stack and one emptied by pops have to
    // agree. 255 is namespace 0 in the upper bits and 255 in the tag byte.
    EXPECT_EQ(stack.back_key(), 255u);
    int step_number = 0;
    for (auto const& step : steps) {
        // A failure names the step, counted from 0 in the order of the table.
        SCOPED_TRACE(step_number++);
        ElementContent e;
        e.tag = step.tag;
        e.ns = step.ns;
        // The tag takes the low eight bits and the namespace the bits above. HTML adds nothing to
        // the upper bits, so the key of an HTML element equals its bare tag, while a p in SVG gets
        // a different key from a p in HTML.
        auto key = (static_cast<std::uint32_t>(step.ns) << 8) | step.tag;
        switch (step.op) {
        case Op::Push:
            stack.push_back(step.node, e);
            model.emplace_back(step.node, key);
            break;
        case Op::Pop:
            stack.pop_back();
            model.pop_back();
            break;
        case Op::Insert:
            stack.insert_at(step.at, step.node, e);
            // The entry at this position and those above it move up by one. A position equal to
            // the size appends: step 5 inserts at 5 into a stack of five entries.
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(step.at), { step.node, key });
            break;
        case Op::Erase:
            stack.erase_at(step.at);
            // Entries above the gap move down, so later positions in the table count from the
            // shortened stack. After step 9 removes the bottom entry, position 1 in step 10 is
            // node 5, which had been at 2.
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(step.at));
            break;
        case Op::Replace:
            stack.replace_at(step.at, step.node, e);
            // Node and key change together and the size stays the same. Step 6 turns a div into a
            // p and so raises the number of open p elements without a push.
            model[step.at] = { step.node, key };
            break;
        }
        // Stops the test on a mismatch, since the loop below indexes the stack by the size of the
        // model.
        ASSERT_EQ(stack.size(), model.size());
        bool p_open = false;
        for (std::size_t i = 0; i < model.size(); ++i) {
            EXPECT_EQ(stack[i], model[i].first);
            EXPECT_EQ(stack.key(i), model[i].second);
            // Comparing with the bare tag accepts HTML elements only. One p is enough: at step 10
            // node 5 goes, but node 3 is still a p, so the answer stays true until step 14 pops
            // node 3.
            p_open = p_open || model[i].second == tag::p;
        }
        EXPECT_EQ(stack.has_html_p(), p_open);
        // The key of the top has to follow edits that are not pushes or pops, such as the replace
        // of the top entry at step 8 and its erase at step 11.
        EXPECT_EQ(stack.back_key(), model.empty() ? 255u : model.back().second);
    }
    // The table adds eight entries (five pushes, three inserts) and removes eight (five pops,
    // three erases). A new step has to keep this balance.
    EXPECT_TRUE(stack.empty());
}

// Expected trees use the dump format: a "| " prefix, two more spaces per level, attributes one
// level below their element and ahead of its children, and text in quotes. Elements outside HTML
// show their namespace first, as in <svg foreignObject>.
TEST(TreeBuilder, builds_the_standard_trees)
{
    struct Case {
        std::string_view name;
        std::string_view input;
        // The whole dump, including the html, head and body elements that are there even when the
        // input never writes them.
        std::string_view expected;
    };
    // In "noah's ark keeps three" four equal b elements are open, but the list of formatting
    // elements holds only three equal entries, so the second p reopens three. With four different
    // values all four come back. In "foster parenting" the text inside the table moves in front of
    // it, giving "ab" before <table>. In "lf after pre is dropped once" the line break inside the
    // quotes is the second one of the input, not part of the dump's layout. No row has a doctype,
    // so all of them run in quirks mode.
    Case const cases[] = {
        { "empty input", "", "| <html>\n|   <head>\n|   <body>\n" },
        { "misnested b and p", "<b>a<p>b</b>c",
            "| <html>\n|   <head>\n|   <body>\n|     <b>\n|       \"a\"\n|     <p>\n|       <b>\n|         \"b\"\n"
            "|       \"c\"\n" },
        { "noah's ark keeps three", "<p><b x=1><b x=1><b x=1><b x=1></p><p>t",
            "| <html>\n|   <head>\n|   <body>\n|     <p>\n|       <b>\n|         x=\"1\"\n|         <b>\n"
            "|           x=\"1\"\n|           <b>\n|             x=\"1\"\n|             <b>\n"
            "|               x=\"1\"\n|     <p>\n|       <b>\n|         x=\"1\"\n|         <b>\n"
            "|           x=\"1\"\n|           <b>\n|             x=\"1\"\n|             \"t\"\n" },
        { "noah's ark with different values", "<p><b x=1><b x=2><b x=3><b x=4></p><p>t",
            "| <html>\n|   <head>\n|   <body>\n|     <p>\n|       <b>\n|         x=\"1\"\n|         <b>\n"
            "|           x=\"2\"\n|           <b>\n|             x=\"3\"\n|             <b>\n"
            "|               x=\"4\"\n|     <p>\n|       <b>\n|         x=\"1\"\n|         <b>\n"
            "|           x=\"2\"\n|           <b>\n|             x=\"3\"\n|             <b>\n"
            "|               x=\"4\"\n|               \"t\"\n" },
        { "a list item closes one above a div", "<ul><li>a<div>b<li>c</ul>",
            "| <html>\n|   <head>\n|   <body>\n|     <ul>\n|       <li>\n|         \"a\"\n|         <div>\n"
            "|           \"b\"\n|       <li>\n|         \"c\"\n" },
        { "a list item stops at a section", "<li>a<section>b<li>c",
            "| <html>\n|   <head>\n|   <body>\n|     <li>\n|       \"a\"\n|       <section>\n|         \"b\"\n"
            "|         <li>\n|           \"c\"\n" },
        { "dd and dt close each other", "<dl><dt>a<dd>b<dt>c</dl>",
            "| <html>\n|   <head>\n|   <body>\n|     <dl>\n|       <dt>\n|         \"a\"\n|       <dd>\n"
            "|         \"b\"\n|       <dt>\n|         \"c\"\n" },
        { "a list item stops at a mathml mi", "<li>a<math><mi><li>b",
            "| <html>\n|   <head>\n|   <body>\n|     <li>\n|       \"a\"\n|       <math math>\n"
            "|         <math mi>\n|           <li>\n|             \"b\"\n" },
        { "foster parenting", "<table>a<tr>b</table>",
            "| <html>\n|   <head>\n|   <body>\n|     \"ab\"\n|     <table>\n|       <tbody>\n|         <tr>\n" },
        { "whitespace stays in the table", "<table> <tr> </tr></table>",
            "| <html>\n|   <head>\n|   <body>\n|     <table>\n|       \" \"\n|       <tbody>\n|         <tr>\n"
            "|           \" \"\n" },
        { "foster parented formatting", "<table><b>x</table>",
            "| <html>\n|   <head>\n|   <body>\n|     <b>\n|       \"x\"\n|     <table>\n" },
        { "template contents", "<template><tr><td>x</template>",
            "| <html>\n|   <head>\n|     <template>\n|       content\n|         <tr>\n|           <td>\n"
            "|             \"x\"\n|   <body>\n" },
        { "svg and foreign object", "<svg viewbox='0 0 1 1'><foreignObject><p>x</svg>y",
            "| <html>\n|   <head>\n|   <body>\n|     <svg svg>\n|       viewBox=\"0 0 1 1\"\n"
            "|       <svg foreignObject>\n|         <p>\n|           \"xy\"\n" },
        { "p breaks out of svg", "<svg><p>x",
            "| <html>\n|   <head>\n|   <body>\n|     <svg svg>\n|     <p>\n|       \"x\"\n" },
        { "foreign end tag ignores case", "<svg><linearGradient></LINEARGRADIENT>x",
            "| <html>\n|   <head>\n|   <body>\n|     <svg svg>\n|       <svg linearGradient>\n|       \"x\"\n" },
        { "xlink attributes", "<math definitionurl=a><mi xlink:href=b>",
            "| <html>\n|   <head>\n|   <body>\n|     <math math>\n|       definitionURL=\"a\"\n|       <math mi>\n"
            "|         xlink href=\"b\"\n" },
        { "comments after body and html", "<body></body><!--a--></html><!--b-->",
            "| <html>\n|   <head>\n|   <body>\n|   <!-- a -->\n| <!-- b -->\n" },
        { "text after html goes to the body", "</html>x", "| <html>\n|   <head>\n|   <body>\n|     \"x\"\n" },
        { "whitespace between head and body", "<head></head> <body>", "| <html>\n|   <head>\n|   \" \"\n|   <body>\n" },
        { "title after head goes into head", "<head></head><title>t</title>",
            "| <html>\n|   <head>\n|     <title>\n|       \"t\"\n|   <body>\n" },
        { "lf after pre is dropped once", "<pre>\n\nx</pre>",
            "| <html>\n|   <head>\n|   <body>\n|     <pre>\n|       \"\nx\"\n" },
        { "select closes on input", "<select><option>a<input>",
            "| <html>\n|   <head>\n|   <body>\n|     <select>\n|       <option>\n|         \"a\"\n|     <input>\n" },
        { "nested select is dropped", "<select><select>x",
            "| <html>\n|   <head>\n|   <body>\n|     <select>\n|     \"x\"\n" },
        { "hr in select", "<select><optgroup><option>a<hr>",
            "| <html>\n|   <head>\n|   <body>\n|     <select>\n|       <optgroup>\n|         <option>\n"
            "|           \"a\"\n|       <hr>\n" },
        { "frameset replaces an empty body", "<frameset><frame></frameset>",
            "| <html>\n|   <head>\n|   <frameset>\n|     <frame>\n" },
        { "frameset after text is ignored", "x<frameset>", "| <html>\n|   <head>\n|   <body>\n|     \"x\"\n" },
        { "button closes button", "<button><p>a<button>b",
            "| <html>\n|   <head>\n|   <body>\n|     <button>\n|       <p>\n|         \"a\"\n|     <button>\n"
            "|       \"b\"\n" },
        { "blocks close the open p", "<p>a<div>b</div><p>c<ul><li>d",
            "| <html>\n|   <head>\n|   <body>\n|     <p>\n|       \"a\"\n|     <div>\n|       \"b\"\n|     <p>\n"
            "|       \"c\"\n|     <ul>\n|       <li>\n|         \"d\"\n" },
        { "a p outside button scope stays open", "<p>a<button><div>b",
            "| <html>\n|   <head>\n|   <body>\n|     <p>\n|       \"a\"\n|       <button>\n|         <div>\n"
            "|           \"b\"\n" },
        { "a inside a", "<a href=1>x<a href=2>y",
            "| <html>\n|   <head>\n|   <body>\n|     <a>\n|       href=\"1\"\n|       \"x\"\n|     <a>\n"
            "|       href=\"2\"\n|       \"y\"\n" },
        { "an a after a closed a and after a marker", "<a>x</a><a>y</a><object><a>z",
            "| <html>\n|   <head>\n|   <body>\n|     <a>\n|       \"x\"\n|     <a>\n|       \"y\"\n"
            "|     <object>\n|       <a>\n|         \"z\"\n" },
        { "a heading closes the open p and an open heading", "<p>a<h2>b<h3>c</h3>d",
            "| <html>\n|   <head>\n|   <body>\n|     <p>\n|       \"a\"\n|     <h2>\n|       \"b\"\n"
            "|     <h3>\n|       \"c\"\n|     \"d\"\n" },
        { "list items in an ordered list", "<ol><li>a</li><li>b<li>c</ol>",
            "| <html>\n|   <head>\n|   <body>\n|     <ol>\n|       <li>\n|         \"a\"\n|       <li>\n"
            "|         \"b\"\n|       <li>\n|         \"c\"\n" },
        { "a list item keeps a later frameset out", "<ul><li><frameset>",
            "| <html>\n|   <head>\n|   <body>\n|     <ul>\n|       <li>\n" },
        { "stray p end tag", "<body></p>", "| <html>\n|   <head>\n|   <body>\n|     <p>\n" },
        { "stray br end tag", "</br>", "| <html>\n|   <head>\n|   <body>\n|     <br>\n" },
    };
    for (auto const& c : cases) {
        // Puts the row's name into a failure message. The check below is not fatal, so the
        // remaining rows still run.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tree(c.input), c.expected);
    }
}

// Every name outside the tag table has the same tag id: end tags of such names must
// still close only elements of their own name.
TEST(TreeBuilder, end_tags_outside_the_tag_table_close_only_their_own_name)
{
    struct Case {
        std::string_view name;
        std::string_view input;
        // Only the lines below body; the loop adds the three lines that come before them.
        std::string_view body;
    };
    using namespace std::string_view_literals;
    // Rows with a NUL need the sv suffix, because a view made from a plain literal would end at
    // the first NUL. The literals with \xFF and \xFE are split before the letter a, which would
    // otherwise be read as another hex digit of the escape. In "<x-a>t</x-b>u" the end tag matches
    // nothing and is dropped, so both letters join as "tu" inside x-a. With </x-a> the "u" lands
    // beside the element instead.
    Case const cases[] = {
        { "custom element, other end tag", "<x-a>t</x-b>u", "|     <x-a>\n|       \"tu\"\n" },
        { "custom element, own end tag", "<x-a>t</x-a>u", "|     <x-a>\n|       \"t\"\n|     \"u\"\n" },
        { "unknown elements", "<foo><bar>x</baz>y", "|     <foo>\n|       <bar>\n|         \"xy\"\n" },
        { "closes through an inner unknown element", "<x-a><x-b>t</x-a>u",
            "|     <x-a>\n|       <x-b>\n|         \"t\"\n|     \"u\"\n" },
        { "names ignore ASCII case", "<x-a><x-b>t</X-A>u",
            "|     <x-a>\n|       <x-b>\n|         \"t\"\n|     \"u\"\n" },
        { "nested same id, different names", "<x-a><x-b><x-a>t</x-a>u</x-b>v</x-a>w",
            "|     <x-a>\n|       <x-b>\n|         <x-a>\n|           \"t\"\n|         \"u\"\n|       \"v\"\n"
            "|     \"w\"\n" },
        { "an end tag's name ends before its attributes", "<x-a>t</x-a foo=bar>u",
            "|     <x-a>\n|       \"t\"\n|     \"u\"\n" },
        { "an end tag's name ends before white space", "<x-a>t</x-a\n>u", "|     <x-a>\n|       \"t\"\n|     \"u\"\n" },
        { "NUL reads as U+FFFD in both", "<x\0a>t</x\0a>u"sv, "|     <x\uFFFDa>\n|       \"t\"\n|     \"u\"\n" },
        { "NUL reads as a written U+FFFD", "<x\0a>t</x\uFFFDa>u"sv, "|     <x\uFFFDa>\n|       \"t\"\n|     \"u\"\n" },
        // The dump shows the name as written.
        { "ill-formed bytes read as U+FFFD in both",
            "<x\xFF"
            "a>t</x\xFE"
            "a>u",
            "|     <x\xFF"
            "a>\n|       \"t\"\n|     \"u\"\n" },
        { "names differ after a NUL", "<x\0a>t</x\0b>u"sv, "|     <x\uFFFDa>\n|       \"tu\"\n" },
        { "only ASCII letters ignore case", "<x-\u00C9>t</x-\u00E9>u", "|     <x-\u00C9>\n|       \"tu\"\n" },
        { "non-ASCII names match as written", "<x-\u00C9>t</X-\u00C9>u",
            "|     <x-\u00C9>\n|       \"t\"\n|     \"u\"\n" },
        { "a known end tag still closes unknown elements", "<div><x-a>t</div>u",
            "|     <div>\n|       <x-a>\n|         \"t\"\n|     \"u\"\n" },
        { "formatting elements are reopened", "<x-a><b>t</x-a>u",
            "|     <x-a>\n|       <b>\n|         \"t\"\n|     <b>\n|       \"u\"\n" },
        { "in a table", "<table><x-a>t</x-b>u</table>", "|     <x-a>\n|       \"tu\"\n|     <table>\n" },
        { "in svg, other name", "<svg><x-a>t</x-b>u", "|     <svg svg>\n|       <svg x-a>\n|         \"tu\"\n" },
        { "in svg, own name before white space", "<svg><g>t</g >u",
            "|     <svg svg>\n|       <svg g>\n|         \"t\"\n|       \"u\"\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The body is made a std::string first, since a literal and a string_view cannot be joined
        // with a plus.
        EXPECT_EQ(tree(c.input), "| <html>\n|   <head>\n|   <body>\n" + std::string(c.body));
    }
    // Only the element that the end tag names is closed by it; the one inside it is
    // closed by implication.
    std::string_view const input = "<x-a><x-b>t</x-a>";
    auto output = parse_html(input);
    auto const& x_a = output.nodes[*find_element(output, tag_unknown)];
    // Both elements have the same tag id, so only their order tells them apart: skipping one match
    // passes x-a and reaches x-b.
    auto const& x_b = output.nodes[*find_element(output, tag_unknown, 1)];
    EXPECT_EQ(x_a.origin_flags & origin::end_implied, 0u);
    EXPECT_EQ(x_b.origin_flags & origin::end_implied, origin::end_implied);
}

// The origin flags are a set of bits. Some checks compare the whole set, which also proves that no
// other bit is on, and others mask out the bits that do not matter to the case.
TEST(TreeBuilder, records_how_each_node_came_into_the_tree)
{
    {
        auto output = parse_html("");
        // Node 0 is the document, followed by html, head and body. The fixed indices below rely on
        // this count, so a mismatch ends the test.
        ASSERT_EQ(output.nodes.size(), 4u);
        EXPECT_EQ(output.root, std::optional<NodeIndex>(1));
        EXPECT_EQ(output.nodes[0].origin_flags, origin::parser_inserted);
        for (NodeIndex i = 1; i < 4; ++i) {
            // None of the three has a tag in the input, so all carry the same bits, among them 2
            // for an end that was implied.
            EXPECT_EQ(output.nodes[i].origin_flags, 1u | 2u | 8u) << i;
        }
        auto const& document = document_content(output.nodes, 0);
        EXPECT_EQ(document.document_mode, DocumentMode::Quirks);
        EXPECT_EQ(document.doctype_name, std::optional<std::string>(""));
        EXPECT_EQ(document.doctype_public_id, std::optional<std::string>(""));
        EXPECT_EQ(document.doctype_system_id, std::optional<std::string>(""));
        // The one error comes from the missing doctype. Leaving out the html, head and body tags
        // is not an error.
        EXPECT_EQ(output.errors.entries.size(), 1u);
    }
    {
        // The p end tag closes b (bit 2); the copy of b that holds "d" has bits 1 and 128.
        auto output = parse_html("<p>a<b>c</p>d");
        auto first_b = *find_element(output, tag::b);
        auto copy_b = *find_element(output, tag::b, 1);
        // An exact match: this b has its own start tag in the input, so the implied end is the
        // only bit it may have.
        EXPECT_EQ(output.nodes[first_b].origin_flags, origin::end_implied);
        // The copy is still open when the input ends, so its own end bit is left out of the
        // comparison.
        EXPECT_EQ(output.nodes[copy_b].origin_flags & ~origin::end_implied, 1u | 128u);
    }
    {
        // Misnested b and p: p moved (512), the copy of b (1 | 256) holds the text, the first b closed (2).
        auto output = parse_html("<b>a<p>b</b>c");
        auto first_b = *find_element(output, tag::b);
        auto copy_b = *find_element(output, tag::b, 1);
        auto p = *find_element(output, tag::p);
        EXPECT_TRUE(output.nodes[p].origin_flags & origin::adoption_moved);
        // Only these two bits are compared, so other bits on the copy do not affect the check.
        EXPECT_EQ(output.nodes[copy_b].origin_flags & (1u | 256u), 1u | 256u);
        EXPECT_TRUE(output.nodes[first_b].origin_flags & origin::end_implied);
        // The p began inside the first b. The misnested end tag lifts it out, so its parent is now
        // body and the copy of b sits inside it.
        EXPECT_EQ(output.nodes[p].parent, std::optional<NodeIndex>(*find_element(output, tag::body)));
    }
    {
        auto output = parse_html("<body></p></br>");
        // An end tag for p with no p open creates an empty p, and </br> creates a br. 17 is 1 |
        // 16, and bit 2 is masked out because this case is not about how the elements end.
        EXPECT_EQ(output.nodes[*find_element(output, tag::p)].origin_flags & ~2u, 17u);
        EXPECT_EQ(output.nodes[*find_element(output, tag::br)].origin_flags & ~2u, 17u);
    }
}

// A text node holds its text whole at each size each side of the fifteen bytes a string
// holds in its own room: read from the input (before a tag, and at the input's end, where
// fewer than fifteen bytes follow the text's start) and from the pending buffer (a text
// with a character reference).
TEST(TreeBuilder, keeps_text_nodes_of_every_short_size_whole)
{
    // The sizes run past fifteen on both sides. The rows with a character reference hold one
    // character more, so they reach sixteen at size 15 and end at eighteen.
    for (std::size_t size = 1; size <= 17; ++size) {
        SCOPED_TRACE(size);
        std::string const word(size, 'w');
        // In order: text before a tag, text at the end of the input, a reference before the word,
        // and a reference after it at the end of the input. The trailing "<p>x" puts more input
        // behind the text.
        std::string const cases[][2] = {
            { "<p>" + word + "</p><p>x", word },
            { "<p>" + word, word },
            { "<p>&lt;" + word + "</p><p>x", "<" + word },
            { "<p>" + word + "&gt;", word + ">" },
        };
        for (auto const& [input, expected] : cases) {
            SCOPED_TRACE(input);
            auto output = parse_html(input);
            // The first p is the one under test; the p that holds "x" comes later.
            auto const& children = children_of(output.nodes, *find_element(output, tag::p));
            // A single child also shows that a character reference does not split the text into
            // two nodes.
            ASSERT_EQ(children.size(), 1u);
            EXPECT_EQ(std::string_view(text_content(output.nodes, children[0]).text), expected);
        }
    }
}

// The dump prints neighbouring text nodes as one string, as the "ab" in the foster parenting row
// shows, so this test has to read the nodes themselves.
TEST(TreeBuilder, keeps_separate_text_nodes_for_separate_flushes)
{
    auto output = parse_html("a<table>b<tr>c");
    auto body = *find_element(output, tag::body);
    auto const& children = children_of(output.nodes, body);
    // "b" and "c" are moved in front of the table, so body holds three texts and then the table.
    // They stay apart although they are neighbours.
    ASSERT_EQ(children.size(), 4u);
    EXPECT_EQ(text_content(output.nodes, children[0]).text, "a");
    EXPECT_EQ(text_content(output.nodes, children[1]).text, "b");
    EXPECT_EQ(text_content(output.nodes, children[2]).text, "c");
    EXPECT_EQ(output.nodes[children[3]].type, NodeType::Element);
    auto spaces = parse_html("<table>\n <tr>");
    auto table = *find_element(spaces, tag::table);
    auto const& first = children_of(spaces.nodes, table)[0];
    // White space directly in a table is not moved out. It stays as the table's first child and
    // has a node type of its own.
    EXPECT_EQ(spaces.nodes[first].type, NodeType::WhitespaceText);
}

// The second body tag makes no new element. Its A is the same name as the a already there, so the
// value 1 stays, and only b is added, after the existing attribute.
TEST(TreeBuilder, merges_only_new_attributes_into_an_open_body)
{
    auto output = parse_html("<body a=1><body A=2 b=3>");
    auto const& body = element_of(output.nodes, *find_element(output, tag::body));
    ASSERT_EQ(body.attributes.size(), 2u);
    EXPECT_EQ(body.attributes[0].name, "a");
    EXPECT_EQ(body.attributes[0].value, "1");
    EXPECT_EQ(body.attributes[1].name, "b");
    EXPECT_EQ(body.attributes[1].value, "3");
}

TEST(TreeBuilder, compares_elements_of_many_attributes_as_elements_of_few)
{
    // Builds count numbered attributes and then Z, so count + 1 in all: a count of 2 with "x"
    // gives " a0=v a1=v Z=x". Only the last value varies, so a comparison has to get to the end to
    // see a difference.
    auto attributes = [](int count, std::string_view last_value) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += " a" + std::to_string(i) + "=v";
        }
        text += " Z=";
        text += last_value;
        return text;
    };
    // Elements with 3 and with 21 attributes have to give the same results.
    for (int count : { 2, 20 }) {
        SCOPED_TRACE(count);
        // Four identical b elements: the list keeps three, so three are rebuilt.
        std::string same = "<p>";
        for (int i = 0; i < 4; ++i) {
            same += "<b" + attributes(count, "x") + ">";
        }
        same += "</p>t";
        auto output = parse_html(same);
        std::size_t copies = 0;
        for (auto const& node : output.nodes) {
            // Counts the elements reopened when the "t" arrives after the p has closed.
            copies += (node.origin_flags & origin::reconstructed) ? 1 : 0;
        }
        EXPECT_EQ(copies, 3u);
        // One value differs only in case: all four stay.
        std::string differ = "<p><b" + attributes(count, "X") + ">";
        for (int i = 0; i < 3; ++i) {
            differ += "<b" + attributes(count, "x") + ">";
        }
        differ += "</p>t";
        auto second = parse_html(differ);
        copies = 0;
        for (auto const& node : second.nodes) {
            copies += (node.origin_flags & origin::reconstructed) ? 1 : 0;
        }
        EXPECT_EQ(copies, 4u);
        // A second body start tag adds only the names that are new, ignoring case.
        std::string bodies = "<body" + attributes(count, "1") + "><body" + attributes(count + 3, "2") + " z=3 NEW=4>";
        auto merged = parse_html(bodies);
        auto const& body = element_of(merged.nodes, *find_element(merged, tag::body));
        // The count and Z from the first tag, then three more numbered names and "new": 7
        // attributes for a count of 2, and 25 for 20.
        ASSERT_EQ(body.attributes.size(), static_cast<std::size_t>(count) + 1 + 3 + 1);
        // Z comes right after the numbered names of the first tag, so its index is the count. It
        // keeps 1 rather than taking 2 or 3 from the second tag.
        EXPECT_EQ(body.attributes[static_cast<std::size_t>(count)].value, "1");
        EXPECT_EQ(body.attributes.back().name, "new");
    }
}

TEST(TreeBuilder, keeps_the_source_of_start_tags)
{
    std::string_view input = "<DiV Class=x>y</div><my-widget a>";
    auto output = parse_html(input);
    auto const& div = element_of(output.nodes, *find_element(output, tag::div));
    // The span is optional, so it is checked before it is dereferenced.
    ASSERT_TRUE(div.start_tag_span);
    // A span is an offset and a length into the input and covers the whole tag with its brackets.
    // Reading it back gives the original case and spacing, although names in the tree are
    // lowercased.
    EXPECT_EQ(input.substr(div.start_tag_span->start, div.start_tag_span->length), "<DiV Class=x>");
    ASSERT_TRUE(div.end_tag_span);
    EXPECT_EQ(input.substr(div.end_tag_span->start, div.end_tag_span->length), "</div>");
    auto const& custom = element_of(output.nodes, *find_element(output, tag_unknown));
    EXPECT_EQ(input.substr(custom.start_tag_span->start, custom.start_tag_span->length), "<my-widget a>");
}

TEST(TreeBuilder, reads_the_document_mode_from_the_doctype)
{
    struct Case {
        std::string_view input;
        DocumentMode mode;
        // All parse errors of the input, not only those about the doctype.
        std::size_t errors;
    };
    // The same HTML 4.01 Transitional public id gives quirks without a system id and limited
    // quirks with one. The lowercase "-//w3o//" row shows that public ids match without regard to
    // case, and the last row that a doctype cut off by the end of the input gives quirks even
    // though its name is html.
    Case const cases[] = {
        { "<!DOCTYPE html>", DocumentMode::NoQuirks, 0 },
        { "<!DOCTYPE html SYSTEM \"about:legacy-compat\">", DocumentMode::NoQuirks, 0 },
        { "<!DOCTYPE html SYSTEM \"\">", DocumentMode::NoQuirks, 1 },
        { "<html>", DocumentMode::Quirks, 1 },
        { "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", DocumentMode::Quirks, 1 },
        { "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"x\">", DocumentMode::LimitedQuirks, 1 },
        { "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" \"x\">", DocumentMode::LimitedQuirks, 1 },
        { "<!DOCTYPE html PUBLIC \"html\">", DocumentMode::Quirks, 1 },
        { "<!DOCTYPE html PUBLIC \"-//w3o//dtd w3 html strict 3.0//en//\">", DocumentMode::Quirks, 1 },
        { "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">", DocumentMode::NoQuirks, 0 },
        { "<!DOCTYPE svg>", DocumentMode::Quirks, 1 },
        { "<!DOCTYPE html", DocumentMode::Quirks, 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        auto output = parse_html(c.input);
        auto const& document = document_content(output.nodes, 0);
        EXPECT_EQ(document.document_mode, c.mode);
        // A doctype counts as seen even when it is wrong or cut short, so only the "<html>" row
        // expects 0.
        EXPECT_EQ(document.doctype_seen, c.input.starts_with("<!DOCTYPE") ? 1 : 0);
        EXPECT_EQ(output.errors.entries.size(), c.errors);
    }
    // A doctype that comes after the html tag is ignored: neither the name nor the mode changes to
    // that of svg.
    auto second = parse_html("<!DOCTYPE html><html><!DOCTYPE svg>");
    EXPECT_EQ(document_content(second.nodes, 0).doctype_name, std::optional<std::string>("html"));
    EXPECT_EQ(document_content(second.nodes, 0).document_mode, DocumentMode::NoQuirks);
}

// The same markup gives two trees. Without a doctype the page is in quirks mode and the table goes
// inside the open p; with one, the table closes the p and becomes its sibling.
TEST(TreeBuilder, quirks_mode_keeps_p_open_before_a_table)
{
    EXPECT_EQ(tree("<p><table>"), "| <html>\n|   <head>\n|   <body>\n|     <p>\n|       <table>\n");
    EXPECT_EQ(tree("<!DOCTYPE html><p><table>"),
        "| <!DOCTYPE html>\n| <html>\n|   <head>\n|   <body>\n|     <p>\n|     <table>\n");
}

TEST(TreeBuilder, records_unacknowledged_self_closing_flags)
{
    // The doctype keeps the missing doctype error out of the list. br and input are void elements,
    // so a slash on them is accepted, and HIDDEN in capitals still counts as a hidden input, which
    // may stay in the table.
    auto output = parse_html("<!DOCTYPE html><div/><br/><table><input type=HIDDEN /></table>");
    std::size_t self_closing = 0;
    std::size_t tree_errors = 0;
    for (auto const& e : output.errors.entries) {
        self_closing += e.kind == ParseErrorKind::NonVoidSelfClosingTag ? 1 : 0;
        tree_errors += e.kind == ParseErrorKind::TreeConstruction ? 1 : 0;
    }
    EXPECT_EQ(self_closing, 1u); // the div only
    EXPECT_EQ(tree_errors, 2u); // the hidden input in a table, the div left open at the end
    // The slash on a div has no effect on the tree: the element stays open and takes the text that
    // follows.
    EXPECT_EQ(tree("<!DOCTYPE html><div/>x"),
        "| <!DOCTYPE html>\n| <html>\n|   <head>\n|   <body>\n|     <div>\n|       \"x\"\n");
}

}
}
