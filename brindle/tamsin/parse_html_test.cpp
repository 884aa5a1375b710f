#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "brindle/tamsin/parse_html.h"
#include "brindle/tamsin/tokenizer.h"
#include "brindle/tamsin/tree_builder.h"
#include "brindle/tamsin/tree_dump.h"

namespace brindle::tamsin {
namespace {

std::string repeat(std::string_view piece, std::size_t count)
{
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

std::size_t count_tag(ParseOutput const& output, TagId tag)
{
    std::size_t count = 0;
    for (auto const& node : output.nodes) {
        if (node.is_element() && std::get<ElementContent>(node.content).tag == tag) {
            ++count;
        }
    }
    return count;
}

TEST(ParseHtml, stops_past_four_hundred_open_elements)
{
    struct Case {
        std::size_t divs;
        std::uint8_t stopped;
        std::size_t divs_in_tree;
    };
    Case const cases[] = { { 398, 0, 398 }, { 399, 1, 399 }, { 1000, 1, 399 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.divs);
        auto input = repeat("<div>", c.divs);
        auto output = parse_html(input);
        EXPECT_EQ(output.stopped_early, c.stopped);
        EXPECT_EQ(count_tag(output, tag::div), c.divs_in_tree);
        // Every element is closed at the end, with the end-implied bit.
        for (auto const& node : output.nodes) {
            if (node.is_element()) {
                EXPECT_TRUE(node.origin_flags & origin::end_implied);
            }
        }
    }
}

TEST(ParseHtml, a_million_nested_elements_stop_without_deep_recursion)
{
    auto input = repeat("<div>", 1000000);
    auto output = parse_html(input);
    EXPECT_EQ(output.stopped_early, 1);
    EXPECT_EQ(count_tag(output, tag::div), 399u);
    // The dump walks the tree too; it must reach the innermost div.
    auto dump = dump_tree(output, input);
    EXPECT_NE(dump.find("\n| " + std::string(2 * 400, ' ') + "<div>\n"), std::string::npos);
    EXPECT_EQ(dump.find("\n| " + std::string(2 * 401, ' ') + "<"), std::string::npos);

    auto formatting = repeat("<b><i><u>", 400000);
    auto second = parse_html(formatting);
    EXPECT_EQ(second.stopped_early, 1);
}

// A parse stopped by a limit never reads the end of its input: its counts still
// reach the output, those of the tokenizer and of the tree builder.
TEST(ParseHtml, a_parse_stopped_early_keeps_its_counts)
{
    for (bool single_steps : { false, true }) {
        auto input = repeat("<div>", 1000);
        auto output = single_steps ? parse_html_in_single_steps_for_testing(input) : parse_html(input);
        EXPECT_EQ(output.stopped_early, 1);
        auto const& values = output.counters.values;
        auto tokenizer = [&](TokenizerState state) {
            return values[ParseCounters::tokenizer_base + static_cast<std::uint32_t>(state)];
        };
        // Each "<div>" read: "<" in data, "d" in tag open, "iv>" in tag name.
        EXPECT_GE(tokenizer(TokenizerState::TagOpen), 399u);
        EXPECT_EQ(tokenizer(TokenizerState::Data), tokenizer(TokenizerState::TagOpen));
        EXPECT_EQ(tokenizer(TokenizerState::TagName), 3 * tokenizer(TokenizerState::TagOpen));
        // The in-body start tags: all but the first, which the modes before body see first.
        auto in_body_start_tags = values[static_cast<std::size_t>(InsertionMode::InBody) * token_type_count
            + static_cast<std::size_t>(TokenType::StartTag)];
        EXPECT_EQ(in_body_start_tags, tokenizer(TokenizerState::TagOpen));
    }
}

TEST(ParseHtml, copies_of_formatting_elements_are_charged_to_a_budget)
{
    // Ten open formatting elements, closed by their div but kept in the list; every
    // later div reconstructs all ten, and the copies run out of budget.
    std::string formatting;
    for (int i = 0; i < 10; ++i) {
        formatting += "<b class=aaaaaaaaaaaaaaa" + std::to_string(i) + ">";
    }
    std::size_t const charge = formatting.size() / 10 + 128;
    std::string input = "<div>" + formatting + "</div>" + repeat("<div>x</div>", 20000);
    auto output = parse_html(input);
    EXPECT_EQ(output.stopped_early, 1);
    std::size_t copies = 0;
    for (auto const& node : output.nodes) {
        copies += (node.origin_flags & origin::reconstructed) ? 1 : 0;
    }
    auto allowance = input.size() + 1048576;
    EXPECT_GT(copies * charge, allowance);
    EXPECT_LE(copies * charge, allowance + 10 * charge);
}

TEST(ParseHtml, a_text_run_is_never_split_by_the_limits)
{
    auto input = repeat("<div>", 399) + "some text";
    auto output = parse_html(input);
    EXPECT_EQ(output.stopped_early, 1);
    // The check runs only while no text is pending: "some text" is never read.
    for (auto const& node : output.nodes) {
        EXPECT_FALSE(node.type == NodeType::Text);
    }
}

TEST(ParseHtml, errors_under_a_deep_stack_stay_proportional_to_the_input)
{
    auto input = repeat("<div>", 398) + repeat("</x>", 2000);
    auto output = parse_html(input);
    std::size_t stored_tags = 0;
    for (auto const& e : output.errors.entries) {
        if (auto const* detail = std::get_if<TreeConstructionDetail>(&e.detail)) {
            stored_tags += detail->open_tags.size();
        }
    }
    // The first thousand errors are kept (the missing DOCTYPE, then stray end tags),
    // the other 1399 counted (the rest of the end tags, one per div open at the end);
    // the stack lists stop at the input length plus 64 Ki tags.
    EXPECT_EQ(output.errors.entries.size(), 1000u);
    EXPECT_EQ(output.errors.dropped, 1399u);
    EXPECT_LE(stored_tags, input.size() + 65536);
    EXPECT_GT(stored_tags, input.size());
    // The first stray end tag still names html, body and the 398 divs.
    auto const& first = std::get<TreeConstructionDetail>(output.errors.entries[1].detail);
    EXPECT_EQ(first.token_type, 2u);
    EXPECT_EQ(first.open_tags.size(), 400u);
}

// Inputs that raise an error or two per piece: the list keeps the first thousand in
// the order raised and counts the rest, so its size no longer follows the input's.
TEST(ParseHtml, a_million_errors_keep_the_first_thousand_and_count_the_rest)
{
    using namespace std::string_view_literals;
    struct Case {
        std::string_view piece;
        std::size_t count;
        std::uint64_t total;
        ParseErrorKind first;
    };
    Case const cases[] = {
        // A tokenizer error and an in-body error per NUL, and the missing DOCTYPE.
        { "\0"sv, 1000000, 2000001, ParseErrorKind::UnexpectedNul },
        // One per ill-formed byte, the missing DOCTYPE.
        { "\xFF", 1000000, 1000001, ParseErrorKind::InvalidUtf8 },
        // One per stray end tag (after the DOCTYPE error of the first).
        { "</x>", 1000000, 1000001, ParseErrorKind::TreeConstruction },
        // One per bogus comment, after the first one's DOCTYPE error.
        { "<?x>", 1000000, 1000001, ParseErrorKind::QuestionMarkTag },
        { "", 0, 1, ParseErrorKind::TreeConstruction },
        { "</x>", 999, 1000, ParseErrorKind::TreeConstruction },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.piece)) + " x " + std::to_string(c.count));
        auto input = repeat(c.piece, c.count);
        auto output = parse_html(input);
        auto kept = output.errors.entries.size();
        EXPECT_EQ(kept, std::min<std::uint64_t>(c.total, 1000));
        EXPECT_EQ(kept + output.errors.dropped, c.total);
        ASSERT_FALSE(output.errors.entries.empty());
        EXPECT_EQ(output.errors.entries[0].kind, c.first);
        // The kept ones are the first: the last kept error comes from early in the input.
        if (c.count > 1000) {
            EXPECT_LT(output.errors.entries.back().source_offset.value_or(0), 1000 * c.piece.size());
        }
    }
}

// An element takes its start tag's attribute list whole only when the list is of its
// exact size; a list with room to spare (the single steps grow theirs four at a time)
// is copied, and a dropped tag's list serves the next one, so that the arena holds the
// attributes a page keeps and no slack.
TEST(ParseHtml, attribute_lists_take_arena_memory_of_their_exact_size)
{
    struct Case {
        std::string_view piece;
        std::size_t attributes;
    };
    Case const cases[] = {
        { "<span a=\"1\"></span>", 1 },
        { "<span a=1></span>", 1 },
        { "<span a=\"1\" b=2 c='3'></span>", 3 },
        { "<span a=1 b=2 c=3 d=4 e=5></span>", 5 },
        { "<span a=\"1\"><tr b=\"2\" c=\"3\"></span>", 1 },
        { "<span a=1><tr b=2 c=3 d=4 e=5 f=6></span>", 1 },
    };
    constexpr std::size_t count = 20000;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.piece);
        auto input = "<body>" + repeat(c.piece, count);
        auto output = parse_html(input);
        ASSERT_EQ(count_tag(output, tag::span), count);
        for (auto const& node : output.nodes) {
            if (auto const* e = std::get_if<ElementContent>(&node.content); e && e->tag == tag::span) {
                ASSERT_EQ(e->attributes.size(), c.attributes);
                EXPECT_EQ(e->attributes.front().value, "1");
            }
        }
        // The attributes, the body's child list as it doubles, and two blocks' worth of
        // rounding.
        auto bound = count * c.attributes * sizeof(Attribute) + 4 * count * sizeof(NodeIndex) + 2 * 65536;
        EXPECT_LE(output.nodes.arena()->reserved_bytes(), bound);
    }
}

// Everything a reader can see of a parse, as text.
std::string describe_output(ParseOutput const& output, std::string_view input)
{
    std::string out = dump_tree(output, input);
    auto number = [&](std::uint64_t value) {
        out += std::to_string(value);
        out += ' ';
    };
    auto span = [&](OptionalSpan s) {
        if (s) {
            number(s->start);
            number(s->length);
        } else {
            out += "- ";
        }
    };
    auto position = [&](TextPosition p) {
        number(p.line);
        number(p.column);
        number(p.offset);
    };
    for (auto const& node : output.nodes) {
        number(static_cast<std::uint32_t>(node.type));
        number(node.origin_flags);
        number(static_cast<std::uint64_t>(node.sibling_index + 1));
        if (auto const* e = std::get_if<ElementContent>(&node.content)) {
            span(e->start_tag_span);
            span(e->end_tag_span);
            position(e->start_position);
            position(e->end_position);
            for (auto const& a : e->attributes) {
                out += a.name;
                out += ' ';
                out += a.value;
                out += ' ';
                span(a.name_span);
                span(a.value_span);
                position(a.name_begin_pos);
                position(a.name_end_pos);
                position(a.value_begin_pos);
                position(a.value_end_pos);
            }
        } else if (auto const* t = std::get_if<TextContent>(&node.content)) {
            span(t->text_span);
            position(t->start_position);
        }
        out += '\n';
    }
    for (auto const& e : output.errors.entries) {
        number(static_cast<std::uint32_t>(e.kind));
        number(e.source_offset.value_or(0));
        position(e.position);
        out += '\n';
    }
    for (auto value : output.counters.values) {
        number(value);
    }
    return out;
}

// The document build takes attribute names and values as they are, without looking for a
// NUL: every road that makes one writes U+FFFD instead.
TEST(ParseHtml, no_attribute_name_or_value_holds_a_nul)
{
    using namespace std::string_view_literals;
    std::string const replacement = "\xEF\xBF\xBD";
    struct Case {
        std::string_view input;
        std::string_view name;
        std::string value;
    };
    Case const cases[] = {
        { "<p title=\"a\0b\">"sv, "title", "a" + replacement + "b" },
        { "<p title='a\0b'>"sv, "title", "a" + replacement + "b" },
        { "<p title=a\0b>"sv, "title", "a" + replacement + "b" },
        { "<p title=\0b>"sv, "title", replacement + "b" },
        { "<p title=\"x\" lang=\"\0\">"sv, "lang", replacement },
        { "<p ti\0tle=\"x\">"sv, "ti\xEF\xBF\xBDtle", "x" },
        { "<p \0=x>"sv, "\xEF\xBF\xBD", "x" },
        { "<p \0>"sv, "\xEF\xBF\xBD", "" },
        { "<p a \0=x>"sv, "\xEF\xBF\xBD", "x" },
        { "<p title=\"&#0;\">", "title", replacement },
        { "<p title='&#x0000;'>", "title", replacement },
        { "<p title=&#00;x>", "title", replacement + "x" },
        { "<p title=\"&#0\">", "title", replacement },
        { "<svg viewbox=\"0\0\"></svg>"sv, "viewBox", "0" + replacement },
        { "<svg><a xlink:href=\"\0\"></a></svg>"sv, "href", replacement },
        { "<math definitionurl='\0'></math>"sv, "definitionURL", replacement },
        { "<body><html lang=\"\0\">"sv, "lang", replacement },
        { "<body><body class=\"&#0;\">"sv, "class", replacement },
        // The copies the adoption agency and the reconstruction of formatting elements make.
        { "<b title=\"\0\"><p>x</b>y"sv, "title", replacement },
        { "<p><i title=\"&#0;\">x</p>y", "title", replacement },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.input));
        auto output = parse_html(c.input);
        bool found = false;
        for (auto const& node : output.nodes) {
            if (!node.is_element()) {
                continue;
            }
            for (auto const& attribute : std::get<ElementContent>(node.content).attributes) {
                EXPECT_EQ(attribute.name.find('\0'), std::string::npos);
                EXPECT_EQ(attribute.value.find('\0'), std::string::npos);
                found = found || (attribute.name == c.name && attribute.value == c.value);
            }
        }
        EXPECT_TRUE(found);
    }
}

// The document build takes an HTML element's attribute names as they are, without looking
// for an upper-case letter: every road lowers them, and only a foreign element's names are
// adjusted to hold one.
TEST(ParseHtml, an_html_element_holds_only_lower_case_attribute_names)
{
    using namespace std::string_view_literals;
    struct Case {
        std::string_view input;
        std::string_view name;
    };
    Case const cases[] = {
        { "<p TITLE=x>"sv, "title" },
        { "<P Class=\"a\" ID='b'>"sv, "id" },
        { "<p DaTa-X>"sv, "data-x" },
        { "<p tItLe=\"&amp;\">"sv, "title" },
        { "<p A=1 a=2 B>"sv, "b" },
        { "<p\tLANG=en/>"sv, "lang" },
        { "<table><tr><TD COLSPAN=2>"sv, "colspan" },
        { "<select><OPTION VALUE=v>"sv, "value" },
        { "<template><DIV DIR=rtl>"sv, "dir" },
        { "<body><html LANG=x>"sv, "lang" },
        { "<body><BODY CLASS=x>"sv, "class" },
        // The copies the adoption agency and the reconstruction of formatting elements make.
        { "<b TITLE=x><p>x</b>y"sv, "title" },
        { "<p><I TITLE=x>x</p>y"sv, "title" },
        // HTML elements beside, after and inside foreign ones.
        { "<svg viewBox=0></svg><p VIEWBOX=1>"sv, "viewbox" },
        { "<svg><b VIEWBOX=1>"sv, "viewbox" },
        { "<svg><foreignObject><p VIEWBOX=1>"sv, "viewbox" },
        { "<math><annotation-xml encoding=\"text/html\"><p DEFINITIONURL=1>"sv, "definitionurl" },
        { "<math><mi><div XLINK:HREF=1>"sv, "xlink:href" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.input));
        auto output = parse_html(c.input);
        bool found = false;
        for (auto const& node : output.nodes) {
            if (!node.is_element() || std::get<ElementContent>(node.content).ns != ElementNamespace::Html) {
                continue;
            }
            for (auto const& attribute : std::get<ElementContent>(node.content).attributes) {
                EXPECT_EQ(attribute.ns, AttributeNamespace::None);
                EXPECT_TRUE(std::none_of(attribute.name.begin(), attribute.name.end(), [](char byte) {
                    return byte >= 'A' && byte <= 'Z';
                })) << attribute.name;
                found = found || attribute.name == c.name;
            }
        }
        EXPECT_TRUE(found);
    }
}

TEST(ParseHtml, bulk_steps_and_text_runs_change_nothing_a_reader_sees)
{
    std::string_view const inputs[] = {
        "<!DOCTYPE html><p class=\"a b\" id='x' data-v=plain>Hello,\tworld\n  and more &amp; more</p>",
        "<title>a &lt; b</title><style>p { x: y }</style><script>if (a < b) {}</script><textarea>\nx</textarea>",
        "<table> <tr>\n<td>cell text</td> </tr></table><pre>\n\ntext</pre>",
        "<svg><desc>text here</desc><![CDATA[ data ]]></svg><math><mi>x y</mi></math>",
        "<!-- a long comment with - dashes -- inside --><div\ttitle=\"t\ta\nb\">x\r\ny\rz</div>",
        "<b>one<i>two</b>three</i> plain text <a href=\"/x?a=1&b=2\">link text</a><plaintext>a<b>c",
        "<select><option>one two<option>three</select><frameset>",
        "caf\xC3\xA9 \xE2\x82\xAC text\x01more <p>\x00x</p> \xFF end",
        // Found by the fuzz target: a dropped "</>" before a start tag and a text run.
        std::string_view("</><ei></><td></>t1\xFF\xFF\xFF\xFF\xFF\0\0\0 ", 28),
        // And a text run followed by CR LF.
        "PYP>\r\n\r\n",
        // Text in captions, cells and templates, beside formatting elements.
        "<table><caption>cap text &amp; more</caption><tr><td>a <b>b c</b> d\n e</td><th>h\th</th></tr></table>"
        "<template>t text<td>x y</td><caption>c d</caption></template><table><td><i>i j</table>k l",
        // Cell and row end tags, which close the current cell or row in one step,
        // beside the ones that do more: formatting elements and paragraphs left open,
        // the other cell's name, a row or cell not in table scope, nested tables.
        "<table><tr><td>a</td><td><b>b</td><th><p>c</th><td>d</th></td></tr><tr><td>e</tr><tr><th>f</th></tr>"
        "</table><table><tbody><tr><td><table><tr><td>n</td></tr></table></td></tr></tbody></table><tr></tr></td>"
        "<table><tr><td><template><tr><td>t</td></tr></template></td></tr></table>"
        "<p><b>x</p><table><tr><td>y</td><td>z</td></tr></table>w",
        // Tags without attributes taken in one step: letter case, names past the tag
        // table's longest, CR and tabs around them, a tag cut off by the end.
        "<DIV><Span>x</SPAN></Div>\r\n<p>\t<b>y</b><averyveryverylongname>z</averyveryverylongname>\r"
        "<h1>a</h1\r><x-y.z>q</x-y.z><p/><br><p >t</p ><a<b>c</a<b></p\n<em>e</em><i>",
        "<ul><li>1</li>\n\t<li>2</LI></ul></",
        // Start tags with double-quoted attributes taken in one step, and the shapes
        // that go back to single steps: a repeated name, nine attributes, no space,
        // other quotes, references, a line break or a tab in the value.
        "x <div Class=\"a b\" ID=\"\" data-x=\"1 > 2 <= 3 'q'\">t</div><p a=\"1\" A=\"2\">\n<i a=\"1\" b=\"2\" "
        "c=\"3\" d=\"4\" e=\"5\" f=\"6\" g=\"7\" h=\"8\"><i a=\"1\" b=\"2\" c=\"3\" d=\"4\" e=\"5\" f=\"6\" g=\"7\" "
        "h=\"8\" i=\"9\"><b a=\"1\"b=\"2\"><b a='1'><b a=\"&amp;\"><b a=\"x\ny\"><b a=\"x\ty\"><b a=\"1\" >"
        "<b a=\"1\"/><b a=\"1\"\r\n>\r\n<b a=\"1\">\r\n<b a=b><b a><b a =\"1\"><b a=\"1\"",
        "<a href=\"/x?a=1&amp;b=2&amp;c\" title=\"&amp;&amp;\">l</a><a href=\"&amp\">m</a><a href=\"&AMP;\">"
        "<a href=\"&amp;x&lt;\"><a b=\"&amp;\"&amp;>",
        // End tags of the current element, which close it in one step, beside the ones
        // that do more: a formatting element that is not the last entry or no entry at
        // all, markers, implied end tags, unknown names, headings of another level.
        "<b><i>x</i>y</b><b>1<i>2</b>3</i><a>a<b>b</a>c</b><p><b>q</p>r</b><table><td><b>c</b></td></table>"
        "<b><object><b>o</b></object></b><dl><dd>d</dd><dt>t</dt></dl><ruby><rb>r</rb><rp>p</rp></ruby>"
        "<ul><li>l<option>o</li></ul><x-a><x-b>u</x-a></x-b><h1>h<h2>i</h2></h1><div><span>s</span></div>"
        "<em><em><em>e</em></em></em><s>1<s>2</s></s><form><p>f</p></form><nobr>n</nobr><br></br></p>"
        "<b>x<p><i>y</p></b>w",
        // Runs that go on over UTF-8 and the common references, and what ends them:
        // other references, references without ";", refused code points, ill-formed
        // and cut-off sequences, line breaks and tabs around them, CR LF after them.
        "<p>caf\xC3\xA9 &lt;x&gt; &copy; 2026 &mdash; \xE2\x82\xAC\xF0\x9F\x98\x80 &quot;q&quot;&nbsp;end</p>",
        "<p>&amp &AMP; &ampx; &amp;x &notit; &not &#60; &#x3C; &lt &gt;&gt;&lt;&lt;</p>&lt;&gt; t &",
        "<p>a\xC2\x80"
        "b \xEF\xB7\x90"
        "c \xEF\xBF\xBE"
        "d \xC0\xAF"
        "e \xED\xA0\x80"
        "f \xF4\x90\x80\x80"
        "g \xC3(h \xE2\x82</p>"
        "x \xC2\xA0\xDF\xBF\xE0\xA0\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBD y",
        "<div>a\tb\n&lt;\tc\xC3\xA9\td\n\te &gt;\r\ny\xC3\xA9\r\n&copy;\n\t\xC3\xA9</div>\t&mdash;\n",
        "<b>&lt;x</b><i>\xC3\xA9t\xC3\xA9</i><u>&copy;</u>&amp;<s>\xC3\xA9</s>",
        "<table><caption>&lt;c&gt; \xC3\xA9</caption><tr><td>&amp;d \xC3\xA9</td></tr></table><table>a&lt;b "
        "\xC3\xA9</table><template>&lt;t\xC3\xA9</template><title>&lt;t&gt; \xC3\xA9</title>"
        "<textarea>&lt;\xC3\xA9</textarea><svg>&lt;s \xC3\xA9</svg>",
        "<pre>\n&lt;p\xC3\xA9</pre><pre>&lt;\n</pre><frameset>&lt;f\xC3\xA9</frameset>",
        // Texts of one byte in each mode that takes runs, and white space of one byte
        // (each kind) between tags, after a pre's start tag and at the end.
        "<p>a</p> <b>b</b>\n<i>c</i>\t<u>\f</u><table><caption>d</caption><tr><td>e</td><td> </td></tr></table>"
        "<template>f<td>g</td></template><title>h</title><textarea>i</textarea><style>j</style><script>k</script>"
        "<pre>\n</pre><pre>\nl</pre><pre>m</pre><select><option>n</option></select><svg>o<desc>p</desc></svg> ",
        "text at the end &lt;",
        "text at the end &lt",
        "text at the end \xC3\xA9",
        "text at the end \xC3",
    };
    for (auto input : inputs) {
        SCOPED_TRACE(input);
        EXPECT_EQ(describe_output(parse_html(input), input),
            describe_output(parse_html_in_single_steps_for_testing(input), input));
    }
    EXPECT_EQ(dump_tree(parse_html(inputs[8]), inputs[8]),
        "| <html>\n|   <head>\n|   <body>\n|     <ei>\n|       \"t1\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
        "\xEF\xBF\xBD \"\n");
    // A long generated page with every construct of the benchmark.
    std::string page;
    for (int i = 0; i < 200; ++i) {
        page += "<section id=\"s" + std::to_string(i) + "\">\n  <h2>Title &mdash; " + std::to_string(i)
            + "</h2>\n\t<p>Some <em>text</em> with <a href=\"x?i=" + std::to_string(i)
            + "&amp;r=1\">a link</a>.</p>\n<table><tr><td>1</td></tr></table></section>\n";
    }
    EXPECT_EQ(
        describe_output(parse_html(page), page), describe_output(parse_html_in_single_steps_for_testing(page), page));
}

// The in-body loop takes tokens while the parse stays in body with an HTML current node;
// every way out of that state and back (foreign content, a second pass of a token, a
// line feed to drop, other modes, the end of the input, the limits) gives what single
// steps, which never take that loop, give.
TEST(ParseHtml, the_in_body_loop_hands_over_wherever_the_state_changes)
{
    std::string const inputs[] = {
        "<p>a<svg><rect/>b<g>c</g></svg>d<math><mi>e</mi><mo>f</mo></math>g</p>h",
        "<math><mi><p>x</p></mi><annotation-xml encoding=\"text/html\"><div>y</div></annotation-xml></math>z"
        "<svg><foreignObject><b>w</b></foreignObject><desc>v</desc></svg>u",
        "<pre>\nx</pre><listing>\n\ny</listing><pre>z</pre><textarea>\nt</textarea>s<pre>\n</pre>",
        "</p>x<table>y<tr><td>z</td></tr></table>w<select><option>o</select>v<table><td>c<svg>d</svg></td></table>e",
        "<body><div>a</div></body>b</html>c<!--d--> <p>e",
        "<b/><i/>x<br/><div/>y<svg/>z<p/>",
        "<template>a<td>b</td></template>c<title>t</title><style>s</style><script>q</script>d<noscript>n</noscript>",
        "<object><p>x</object>y<a>1<p>2</a>3<b><div>4</b>5</div>",
        "<frameset>",
        "x<frameset><frame>",
        "a<",
        "<p>end",
        repeat("<div>x", 450),
        repeat("<div>", 398) + "<svg><g><g><g>t",
        repeat("<div>", 399) + "<pre>\nx",
        // Text runs between tags: reconstructed formatting elements, references,
        // unacknowledged self-closing flags (one reprocessed), a pop back to foreign content.
        "<p><b><i>x</p>y z<p>w</b>v</i>u",
        "<p>a&amp;b&nosuch;c &lt; d</p>e&#x41;f",
        "<span/>t</span><div/>u</div><button/><button/>x</button>y",
        "<svg><foreignObject><p>x</p>y<div>z</div></foreignObject>w</svg>v",
        "<math><annotation-xml encoding=\"text/html\"><p>a</p>b</annotation-xml>c</math>d",
        // Start tags whose rules keep the loop's state, self-closing or not, at the
        // limits, and beside foreign elements that a pop or a closed p uncovers.
        "<li/>a<a/>b<h2/>c<img/>d<isindex/>e<option/>f<object/>g<form/>h<html/>i<body/>j<image/>k",
        "<svg><foreignObject><option>a<option>b<p>c<hr>d<p>e<h1>f<li>g</foreignObject>h</svg>i",
        "<svg><foreignObject><p>a</p><![CDATA[b]]><p>c<hr><![CDATA[d]]><br><![CDATA[e]]></foreignObject></svg>",
        "<svg><foreignObject><p>a<input>b<a>c<p>d</a>e<nobr>f<nobr>g</foreignObject>h</svg>",
        repeat("<object>x", 450),
        repeat("<div>", 399) + "<option>x<a>y",
        repeat("<div>", 398) + "<svg><foreignObject><li>t",
    };
    for (auto const& input : inputs) {
        SCOPED_TRACE(input.substr(0, 120));
        EXPECT_EQ(describe_output(parse_html(input), input),
            describe_output(parse_html_in_single_steps_for_testing(input), input));
    }
}

// Each element's end, in node order: 'e' for one ended by its own end tag (not
// implied, its end tag's span kept), 'i' for one whose end is implied.
std::string element_ends(ParseOutput const& output, std::string_view input)
{
    std::string ends;
    for (auto const& node : output.nodes) {
        if (!node.is_element()) {
            continue;
        }
        auto const& e = std::get<ElementContent>(node.content);
        if (node.origin_flags & origin::end_implied) {
            ends += 'i';
        } else if (e.end_tag_span && input.substr(e.end_tag_span->start, 2) == "</") {
            ends += 'e';
        } else {
            ends += '?';
        }
    }
    return ends;
}

TEST(ParseHtml, end_tags_of_the_current_element_end_it_as_single_steps_do)
{
    // html, head and body come first; body and html end by their own rules.
    struct Case {
        char const* input;
        char const* ends;
    };
    Case const cases[] = {
        { "<div>a</div>", "iiie" },
        { "<div></div>", "iiie" },
        { "<span>t</span>u<em>v</em>", "iiiee" },
        { "<b><i>x</i></b>y", "iiiee" },
        { "<em>x<em>y</em></em>", "iiiee" },
        { "<a>1<b>2</b>3</a>", "iiiee" },
        { "<div><span>x</div>", "iiiei" },
        { "<i>x<b>y</i>z</b>", "iiieie" },
        { "<p>x</p><li>a</li><custom-tag>c</custom-tag>", "iiieee" },
        { "<body>x</body>", "iie" },
        { "<html><body>x</body></html>", "eie" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        std::string_view input = c.input;
        auto fast = parse_html(input);
        EXPECT_EQ(element_ends(fast, input), c.ends);
        EXPECT_EQ(describe_output(fast, input), describe_output(parse_html_in_single_steps_for_testing(input), input));
    }
}

TEST(ParseHtml, a_text_longer_than_one_run_is_one_node)
{
    // Runs are cut at 1 MiB; the text node, its span and the counts stay as one, also
    // when the cut falls inside a UTF-8 sequence or a reference.
    constexpr std::size_t cut = std::size_t { 1 } << 20;
    struct Case {
        char const* name;
        std::string text;
    };
    Case const cases[] = {
        { "plain", {} },
        { "UTF-8 across the cut", std::string(cut - 1, 'a') + "\xC3\xA9 and \xE2\x82\xAC" },
        { "reference across the cut", std::string(cut - 2, 'b') + "&lt;c&gt;" },
        { "four-byte UTF-8 across the cut", std::string(cut - 3, 'd') + "\xF0\x9F\x98\x80\te" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string page = "<p>" + c.text;
        while (page.size() < cut + 100) {
            page += "words and\tmore caf\xC3\xA9 &amp; \n";
        }
        page += "</p>";
        auto fast = parse_html(page);
        auto slow = parse_html_in_single_steps_for_testing(page);
        auto paragraph = fast.nodes.size() - 2;
        ASSERT_EQ(children_of(fast.nodes, paragraph).size(), 1u);
        auto const& text = text_content(fast.nodes, children_of(fast.nodes, paragraph).front());
        auto const& slow_text = text_content(slow.nodes, children_of(slow.nodes, paragraph).front());
        EXPECT_EQ(std::string_view(text.text), std::string_view(slow_text.text));
        EXPECT_EQ(describe_output(fast, page), describe_output(slow, page));
    }
}

// The white space of a long plain run is counted sixteen bytes a step, each byte lane
// up to 255 steps before the lanes are summed: stretches past that (all spaces, spaces
// in every lane, none) and every kind of byte that stops a step, just before, at and
// after the step and summing bounds, count as single steps count.
TEST(ParseHtml, long_plain_runs_count_their_white_space_as_single_steps_do)
{
    std::string spaced;
    while (spaced.size() < 9000) {
        spaced += "ab c de  f ghi ";
    }
    std::string const stretches[] = { std::string(9000, ' '), spaced, std::string(9000, 'x'),
        std::string(4080, ' ') + "y" + std::string(4080, ' ') };
    std::string_view const stops[]
        = { "", "<b>t</b>", "&amp;", "&copy;", "\x7F", "\x1F", "\x80", "\xC3\xA9", "\n", "\t", "\f", "\r\n" };
    for (std::size_t s = 0; s < std::size(stretches); ++s) {
        for (std::size_t at : { std::size_t { 15 }, std::size_t { 16 }, std::size_t { 17 }, std::size_t { 4079 },
                 std::size_t { 4080 }, std::size_t { 4081 }, std::size_t { 4095 }, std::size_t { 8999 } }) {
            for (auto stop : stops) {
                SCOPED_TRACE(testing::Message()
                    << "stretch " << s << " stop at " << at << " " << testing::PrintToString(std::string(stop)));
                std::string page = "<p>" + stretches[s].substr(0, at) + std::string(stop) + stretches[s] + "</p>";
                EXPECT_EQ(describe_output(parse_html(page), page),
                    describe_output(parse_html_in_single_steps_for_testing(page), page));
            }
        }
    }
}

TEST(ParseHtml, fills_spans_that_index_the_input)
{
    std::string_view input = "<!DOCTYPE html><p class=a>x &amp; y<!--c-->";
    auto output = parse_html(input);
    for (auto const& node : output.nodes) {
        if (auto const* text = std::get_if<TextContent>(&node.content)) {
            ASSERT_TRUE(text->text_span);
            EXPECT_LE(text->text_span->start + text->text_span->length, input.size());
        }
    }
    auto dump = dump_tree(output, input);
    EXPECT_EQ(dump,
        "| <!DOCTYPE html>\n| <html>\n|   <head>\n|   <body>\n|     <p>\n|       class=\"a\"\n|       \"x & y\"\n"
        "|       <!-- c -->\n");
}

}
}
