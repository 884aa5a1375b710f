#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/document/testing/built_words.h"
#include "brindle/document/testing/test_engine.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/string_id/string_id_table.h"
#include "brindle/tamsin/parse_html.h"
#include "brindle/tamsin/tag_id.h"

namespace brindle::document {
namespace {

using namespace element;
using testing::built_words;
using testing::Engine;
using testing::unstyled_fields;

std::string repeat(std::string_view text, std::size_t count)
{
    std::string out;
    out.reserve(text.size() * count);
    for (std::size_t i = 0; i < count; ++i) {
        out += text;
    }
    return out;
}

// The most element ancestors any record of the tree has.
std::size_t deepest(Document const& document)
{
    std::size_t most = 0;
    for (ElementId id = 0; id < document.elements.size(); ++id) {
        if (!is_html_kind(document.elements[id].kind)) {
            continue;
        }
        std::size_t depth = 0;
        for (auto up = document.elements[id].parent; up; up = document.elements[*up].parent) {
            ++depth;
        }
        most = std::max(most, depth);
    }
    return most;
}

TEST(TreeBuilder, limits_cut_deep_chains_and_wide_sibling_lists)
{
    {
        // html, body and 200 nested divs: nothing with 128 or more element ancestors.
        Engine engine;
        auto document = engine.build("<!doctype html><html><body>" + repeat("<div>", 200));
        EXPECT_EQ(deepest(*document), 127u);
        EXPECT_EQ(engine.container.reports, std::vector<std::string> { "depth" });
        EXPECT_EQ(document->limit_reached, 1);
    }
    {
        // 25000 siblings: the first 20000 elements in document order (html, head and body
        // among them) are built, and every further element node reached is refused.
        Engine engine;
        auto document = engine.build("<!doctype html><html><body>" + repeat("<p></p>", 25000));
        std::size_t made = std::count_if(document->elements.begin(), document->elements.end(),
            [](ElementRecord const& record) { return is_html_kind(record.kind); });
        EXPECT_EQ(made, 20000u);
        EXPECT_EQ(engine.container.reports.size(), 25003u - 20000u);
        EXPECT_EQ(engine.container.reports.front(), "elements");
        EXPECT_EQ(document->built_elements, 20000);
    }
    {
        // A million-deep nest: the parser stops at its own limit, the tree at 128 levels, and
        // every later pass (sheets, hints, refresh, the dump) walks it without trouble.
        Engine engine;
        std::string html
            = "<style>div { color: red } div:hover::before { content: 'x' }</style>" + repeat("<div>", 1000000);
        auto document = engine.build(html, "div { display: block }");
        EXPECT_EQ(document->limit_reached, 1);
        EXPECT_LE(deepest(*document), 127u);
        ASSERT_FALSE(engine.container.reports.empty());
        EXPECT_EQ(engine.container.reports.front(), "elements");
        EXPECT_FALSE(engine.dump(*document).empty());
        EXPECT_FALSE(document->refresh_styles(engine.context, *document->root, [](RedrawBox const&) {}));
    }
}

TEST(TreeBuilder, attributes_are_kept_under_their_names_with_a_namespace_prefix)
{
    Engine engine;
    auto document = engine.build("<!doctype html><html><body><div B=2 a=1 a=3 title=t>d</div>"
                                 "<svg viewBox='0 0 1 1' xmlns:xlink=L xml:lang=en xmlns=N>"
                                 "<use xlink:href=#a href=#b></use></svg></body></html>");
    auto& names = *engine.context.names;
    std::map<std::string, AttributeMap> const expected {
        { "div", { { "a", "1" }, { "b", "2" }, { "title", "t" } } },
        // Names the parser gives in mixed case are stored lower-cased.
        { "svg", { { "viewbox", "0 0 1 1" }, { "xml:lang", "en" }, { "xmlns", "N" }, { "xmlns:xlink", "L" } } },
        { "use", { { "href", "#b" }, { "xlink:href", "#a" } } },
    };
    std::size_t seen = 0;
    for (ElementId id = 0; id < document->elements.size(); ++id) {
        auto const& record = document->elements[id];
        if (!is_html_kind(record.kind)) {
            continue;
        }
        auto const found = expected.find(std::string(*names.name_of(record.tag)));
        if (found == expected.end()) {
            continue;
        }
        SCOPED_TRACE(found->first);
        ++seen;
        EXPECT_EQ(std::vector(record.element_fields().attributes.begin(), record.element_fields().attributes.end()),
            std::vector(found->second.begin(), found->second.end()));
    }
    EXPECT_EQ(seen, expected.size());
}

// Refuses every element with a "data-drop" attribute, and notes the maps it was asked about.
class RefusingContainer : public testing::RecordingContainer {
public:
    std::uint8_t accept_element(std::string_view tag_name, bool, AttributeMap const& attributes) override
    {
        asked.emplace_back(tag_name, attributes);
        return attributes.contains("data-drop") ? 0 : 1;
    }
    std::vector<std::pair<std::string, AttributeMap>> asked;
};

TEST(TreeBuilder, a_refused_element_is_not_made_and_leaves_the_records_as_if_it_were_not_written)
{
    auto const shared = make_shared_engine_context();
    RefusingContainer container;
    EngineContext context(*shared, container);
    std::string const kept = "<div class='a b' id=k1>x<p title=t>y</p></div><svg viewBox='0 0 1 1'><rect/></svg>";
    auto const document = Document::from_html("<!doctype html><html><body>" + kept
            + "<div data-drop class='c d' id=gone><p class=e>never</p></div><span class=a>z</span>"
              "<p data-drop=1 style='color: red'>never</p></body></html>",
        {}, context);
    auto const plain = Document::from_html(
        "<!doctype html><html><body>" + kept + "<span class=a>z</span></body></html>", {}, context);
    // The container saw each element's map as the record would take it, the refused ones too.
    std::map<std::string, AttributeMap> asked;
    for (auto const& [tag, attributes] : container.asked) {
        asked.emplace(tag + (attributes.contains("data-drop") ? "-dropped" : ""), attributes);
    }
    EXPECT_EQ(asked["div-dropped"], AttributeMap({ { "class", "c d" }, { "data-drop", "" }, { "id", "gone" } }));
    EXPECT_EQ(asked["p-dropped"], AttributeMap({ { "data-drop", "1" }, { "style", "color: red" } }));
    EXPECT_EQ(asked["svg"], AttributeMap({ { "viewBox", "0 0 1 1" } }));
    ASSERT_EQ(document->elements.size(), plain->elements.size());
    for (ElementId id = 0; id < document->elements.size(); ++id) {
        SCOPED_TRACE(id);
        ElementRecord const& got = document->elements[id];
        ElementRecord const& expected = plain->elements[id];
        EXPECT_EQ(got.kind, expected.kind);
        EXPECT_EQ(got.tag, expected.tag);
        EXPECT_EQ(got.element_fields().id, expected.element_fields().id);
        EXPECT_EQ(got.text, expected.text);
        EXPECT_EQ(got.children, expected.children);
        EXPECT_EQ(got.element_fields().attributes, expected.element_fields().attributes);
        EXPECT_EQ(got.element_fields().class_ids, expected.element_fields().class_ids);
    }
    // The refused elements' fields went back to the arena: each block in use is a record's.
    std::size_t with_fields = 0;
    for (ElementRecord const& record : document->elements) {
        with_fields += record.fields.in_arena() ? 1 : 0;
    }
    EXPECT_EQ(document->element_fields_arena.live(), with_fields);
}

TEST(TreeBuilder, a_built_element_is_the_one_create_html_element_makes_of_its_name_and_attributes)
{
    // The name and map the container is asked about, made into an element by
    // `create_html_element`, give the record the build made: its kind, tag, attributes, id
    // and classes, in quirks mode and out of it.
    class AskedContainer : public testing::RecordingContainer {
    public:
        std::uint8_t accept_element(std::string_view tag_name, bool, AttributeMap const& attributes) override
        {
            asked.emplace_back(tag_name, attributes);
            return 1;
        }
        std::vector<std::pair<std::string, AttributeMap>> asked;
    };
    std::string const bodies[] = {
        "<div id=A class='b  C\tb'><p CLASS=x ID=y title=T>t</p><x-Y data-a=1 data-a=2></x-Y><Span id=s></Span></div>",
        "<svg viewBox='0 0 1 1' id=S><foreignObject class=F><div class=g>u</div></foreignObject><clipPath id=c/>"
        "<a xlink:href=#h xml:lang=en xmlns:xlink=x class=k></a><text ID=t>v</text></svg>",
        "<math definitionURL=u><mi class=M></mi><annotation-xml encoding=text/html><p "
        "id=Q></p></annotation-xml></math>",
        "<table class=t><tr id=r><td class='c d'>v</td></tr></table><img src=a class=i><input id=n><br class=b>"
        "<select><option class=o>w</option></select><textarea id=ta></textarea><button class=bu></button>"
        "<style id=st>p{}</style><script id=sc>x</script><template id=tp><p></p></template><canvas id=cv></canvas>",
        "<a href=#x class=' lead trail '>l</a><my-widget id=W class=W></my-widget><b id='' class=''></b>"
        "<font class=f1 class=f2></font><meter id=m></meter><progress></progress><fieldset></fieldset><title>x</title>",
    };
    for (std::string const& body : bodies) {
        SCOPED_TRACE(body);
        for (std::uint8_t const quirks : { 0, 1 }) {
            SCOPED_TRACE(int(quirks));
            Engine engine;
            AskedContainer container;
            EngineContext context(*engine.shared, container);
            Document document;
            document.quirks_mode = quirks;
            document.source = "<!doctype html><html><head></head><body>" + body + "</body></html>";
            auto tree = tamsin::parse_html(document.source);
            ASSERT_TRUE(tree.root);
            std::vector<ElementId> top;
            document.build_elements(context, tree, *tree.root, top, true);
            std::size_t at = 0;
            for (ElementId id = 0; id < document.elements.size(); ++id) {
                ElementRecord const& record = document.elements[id];
                if (is_text_kind(record.kind)) {
                    continue;
                }
                ASSERT_LT(at, container.asked.size());
                auto const& [tag, attributes] = container.asked[at++];
                SCOPED_TRACE(tag);
                Document plain;
                plain.quirks_mode = quirks;
                ElementRecord const& expected
                    = plain.element(plain.create_html_element(*engine.context.names, tag, AttributeMap(attributes)));
                EXPECT_EQ(record.kind, expected.kind);
                EXPECT_EQ(record.tag, expected.tag);
                EXPECT_EQ(record.element_fields().attributes, expected.element_fields().attributes);
                EXPECT_EQ(record.element_fields().id, expected.element_fields().id);
                EXPECT_EQ(record.element_fields().class_names, expected.element_fields().class_names);
                EXPECT_EQ(record.element_fields().class_ids, expected.element_fields().class_ids);
            }
            EXPECT_EQ(at, container.asked.size());
            EXPECT_GT(at, 4u);
        }
    }
}

TEST(TreeBuilder, records_follow_the_parser_nodes)
{
    Engine engine;
    auto document = engine.build("<!doctype html><html><head><script>a < b && c</script></head>"
                                 "<body><template><p>never</p></template><MyTag Data-X=1>two words</MyTag>"
                                 "<!--note--><p>x</p></body></html>");
    auto& names = *engine.context.names;
    std::size_t templates = 0;
    ElementId script = 0;
    ElementId generic = 0;
    for (ElementId id = 0; id < document->elements.size(); ++id) {
        auto const& record = document->elements[id];
        if (record.kind == kind_script) {
            script = id;
        }
        if (record.kind == kind_generic && record.tag == names.intern("mytag")) {
            generic = id;
        }
        if (is_html_kind(record.kind) && record.tag == string_id::builtin_id("template")) {
            ++templates;
        }
    }
    // A script keeps its text whole; the text record stays in the arena unattached.
    EXPECT_EQ(document->elements[script].text, "a < b && c");
    EXPECT_EQ(templates, 0u);
    // An unknown tag takes its lower-cased name from the source, without its attribute.
    ASSERT_NE(generic, 0u);
    EXPECT_EQ(document->elements[generic].element_fields().attributes.at("data-x"), "1");
    std::vector<std::pair<std::uint8_t, std::string>> pieces;
    for (ElementId child : document->elements[generic].children) {
        pieces.emplace_back(document->elements[child].kind, document->elements[child].text);
    }
    std::vector<std::pair<std::uint8_t, std::string>> expected { { kind_text, "two" }, { kind_space, " " },
        { kind_text, "words" } };
    EXPECT_EQ(pieces, expected);
    // Comments are records of their own; white space between elements becomes one space
    // record per byte.
    EXPECT_NE(engine.dump(*document).find("comment \"note\""), std::string::npos);
    auto space = engine.build("<!doctype html><html><head></head>   <body></body></html>");
    std::size_t spaces = std::count_if(space->elements.begin(), space->elements.end(),
        [](ElementRecord const& record) { return record.kind == kind_space; });
    EXPECT_EQ(spaces, 3u);
}

TEST(TreeBuilder, words_join_their_element_as_any_child_does)
{
    // Each element's children as kind and text, and every record listed by the parent it
    // names, exactly once.
    auto listing = [](Document const& document) {
        std::string text;
        for (ElementId id = 0; id < document.elements.size(); ++id) {
            auto const& record = document.elements[id];
            if (record.children.empty() && (!is_html_kind(record.kind) || record.kind == kind_generic)) {
                continue;
            }
            text += std::to_string(id) + "/" + std::to_string(record.kind) + ":";
            for (ElementId child : record.children) {
                auto const& held = document.elements[child];
                text += " " + std::to_string(held.kind) + "'" + held.text + "'";
                EXPECT_EQ(held.parent, std::optional<ElementId>(id)) << child;
                EXPECT_EQ(std::count(record.children.begin(), record.children.end(), child), 1) << child;
            }
            text += "\n";
        }
        return text;
    };
    struct Case {
        char const* html;
        char const* expected;
    };
    Case const cases[] = {
        // Words and spaces of a paragraph, of a link inside it and of an unknown element.
        { "<p>one two<a href=x>three</a> <x-y>four</x-y></p>",
            "0/0: 0'' 3''\n2/3: 9''\n3/9: 25'one' 26' ' 25'two' 1'' 26' ' 0''\n7/1: 25'three'\n10/0: 25'four'\n" },
        // A table takes the white space around its rows as it decides, a style none of its
        // text, a script its text whole.
        { "<table> <tr> <td>a b</td> </tr> </table><style>p { }</style><script>c d</script>",
            "0/0: 0'' 3''\n2/3: 10'' 24'' 23'c d'\n3/10: 0''\n5/0: 13'' 26' '\n6/13: 26' ' 11'' 26' '\n"
            "8/11: 25'a' 26' ' 25'b'\n" },
        // Comments and CDATA between words, and white space in a select.
        { "<div>a<!--b-->c <select> <option>d e</option> </select></div>",
            "0/0: 0'' 3''\n2/3: 5''\n3/5: 25'a' 27'b' 25'c' 26' ' 16''\n8/16: 26' ' 0'' 26' ' 0''\n"
            "10/0: 25'd' 26' ' 25'e'\n15/0: 25'd e'\n" },
        // Elements of elements, one below the other and side by side, an svg's among them,
        // and a word after them.
        { "<div><span><i>a</i></span><svg><g><rect></rect></g></svg><b></b>c</div>",
            "0/0: 0'' 3''\n2/3: 5''\n3/5: 0'' 14'' 0'' 25'c'\n4/0: 0''\n5/0: 25'a'\n7/14: 0''\n8/0: 0''\n" },
        // Elements nested in a table's caption and cells, in math and in a paragraph: a table
        // takes its children by `append_child`, every other element as they are made.
        { "<table><caption><b>x</b></caption><tr><td><i><u>y</u></i></td></tr></table>"
          "<math><mi><b>z</b></mi><mo></mo></math><p><q></q><s><a></a></s></p>",
            "0/0: 0'' 3''\n2/3: 10'' 0'' 9''\n3/10: 0'' 0''\n4/0: 0''\n5/0: 25'x'\n7/0: 13''\n8/13: 11''\n"
            "9/11: 0''\n10/0: 0''\n11/0: 25'y'\n13/0: 0'' 0''\n14/0: 0''\n15/0: 25'z'\n18/9: 0'' 0''\n20/0: 1''\n"
            "21/1:\n" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.html);
        Engine engine;
        auto document
            = engine.build(std::string("<!doctype html><html><head></head><body>") + c.html + "</body></html>");
        EXPECT_EQ(listing(*document), c.expected);
    }
}

TEST(TreeBuilder, a_container_that_splits_texts_its_own_way_gives_the_words)
{
    // Every text one word of its bytes upper-cased, held in the pieces' own buffer with a
    // NUL byte and more after it, which the record does not keep; the list given is not
    // empty, so what the last text left must be replaced.
    class ShoutingContainer : public testing::RecordingContainer {
    public:
        void split_text(std::string_view text, TextPieces& out) override
        {
            out.decoded.assign(text);
            for (char& c : out.decoded) {
                c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            }
            out.decoded += std::string_view("\0tail", 5);
            out.pieces.assign({ { out.decoded, false } });
        }
    };
    Engine engine;
    ShoutingContainer container;
    EngineContext context(*engine.shared, container);
    auto document = Document::from_html(
        "<!doctype html><html><head></head><body><p>one two<b>three</b></p><pre>x y</pre></body></html>", {}, context);
    std::vector<std::string> words;
    for (auto const& record : document->elements) {
        if (record.kind == kind_text || record.kind == kind_space) {
            words.push_back(std::to_string(record.kind) + record.text);
        }
    }
    EXPECT_EQ(words, (std::vector<std::string> { "25ONE TWO", "25THREE", "25X Y" }));
}

// The tree below `top` as its records' kinds and texts, in document order, each child
// listed after its parent with its depth; a child that does not name its parent is marked.
std::string tree_shape(Document const& document, ElementId top)
{
    std::string text;
    std::vector<std::pair<ElementId, std::size_t>> stack { { top, 0 } };
    while (!stack.empty()) {
        auto const [id, depth] = stack.back();
        stack.pop_back();
        ElementRecord const& record = document.elements[id];
        text += std::string(depth, ' ') + std::to_string(record.kind) + "'" + record.text + "'\n";
        for (auto child = record.children.rbegin(); child != record.children.rend(); ++child) {
            if (document.elements[*child].parent != std::optional<ElementId>(id)) {
                text += "(stray parent)\n";
            }
            stack.emplace_back(*child, depth + 1);
        }
    }
    return text;
}

// Makes `count` records and releases them all, so that a build takes its ids from the
// released ones.
void release_records(Document& document, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        document.create_element(kind_generic);
    }
    for (std::size_t i = 0; i < count; ++i) {
        document.free_ids.push_back(static_cast<ElementId>(i));
    }
}

TEST(TreeBuilder, text_records_are_made_as_create_element_record_makes_them)
{
    struct Case {
        char const* name;
        std::string body;
    };
    Case const cases[] = {
        { "white space forms", "<p>a\tb\nc\rd\fe  f \t\r\n g</p> \t\n<p> </p>" },
        { "entities", "<p>x &amp; y&nbsp;z &lt;&#x4E00;&#0;w &#9;v</p>" },
        { "long words",
            "<p>" + std::string(15, 'a') + " " + std::string(16, 'b') + " " + std::string(5000, 'c') + "</p>" },
        { "empty texts and texts split by comments", "<p></p><p>a<!--c-->b<!---->c <!--d--> </p>" },
        { "pre", "<pre>\n  two\n\n  lines </pre>" },
        { "raw text", "<style>p { color: red }  </style><script>if (a < b) { c(); }</script><title> t u </title>" },
        { "templates", "<template><p>never built</p></template><p>after <template>x</template>it</p>" },
        { "non-ASCII",
            "<p>caf\xC3\xA9 \xE4\xB8\x80\xE4\xB8\x81 well-known why?not a-\xE2\x80\x90"
            "b</p>" },
        { "nested", "<div>a <b>b <i>c</i> d</b> e<table> <tr><td>f g</td></tr> </table> h</div>x" },
        // White space alone between tags: below the body, block and inline elements, lists,
        // a select, a table and an svg, of one and more bytes.
        { "white space between tags",
            "\n<div> <p>a</p>\n\n<p>b</p> </div> <b>c</b> <i> </i>\t<ul>\t<li>x</li>\r\n</ul> <select> <option>o"
            "</option> </select> <table> <tr> <td> </td> </tr> </table> <svg> <g> </g> </svg> <p>d <b>e</b> f</p>\n" },
        // Words of 2 to 16 bytes with fewer and more than 15 bytes of their text left after
        // their start, and texts of one such word.
        { "short words near a text's end",
            "<p>ab abc abcd abcde abcdef abcdefg abcdefgh abcdefghi abcdefghij abcdefghijk abcdefghijkl abcdefghijklm "
            "abcdefghijklmn abcdefghijklmno abcdefghijklmnop</p><p>abcdefghijklmno</p><p>abcdefghijklmn</p><p>ab</p>"
            "<p>abcdefghijklmno p</p><p>x abcdefghijklm</p><b>a-b c?d</b>"
            "<a>x</a><a>abcdefghijklm</a><li>abcdefghijklmnop</li><i>q</i>" },
        // The same in texts past ASCII, which the container's splitter cuts.
        { "short words near the end of a text past ASCII",
            "<p>\xC3\xA9 abcdefghijklm abcdefghijklmn abcdefghijklmno abcdefghijklmnop abcdefghijklmn</p>"
            "<p>\xC3\xA9 abcdefghijklmno</p><p>\xC3\xA9 abcdefghijklmn</p><p>abcdefghijklmno \xC3\xA9</p>" },
    };
    constexpr tamsin::TagId script = tamsin::tag_of("script");
    constexpr tamsin::TagId style = tamsin::tag_of("style");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Built without and with released ids waiting, which creation takes first (the last
        // first), for elements and texts alike, a few or one for every record: the same tree
        // every way.
        std::vector<std::string> shapes;
        std::size_t records = 0;
        for (std::size_t const road : { 0, 1, 2 }) {
            std::size_t const released = road == 0 ? 0 : road == 1 ? 6 : records;
            SCOPED_TRACE(released);
            Engine engine;
            Document document;
            release_records(document, released);
            document.source = "<!doctype html><html><head></head><body>" + c.body + "</body></html>";
            auto tree = tamsin::parse_html(document.source);
            ASSERT_TRUE(tree.root);
            document.building = 1;
            std::vector<ElementId> top;
            document.build_elements(engine.context, tree, *tree.root, top, true);
            EXPECT_TRUE(document.free_ids.empty());
            ASSERT_EQ(top.size(), 1u);
            shapes.push_back(tree_shape(document, top[0]));
            if (road == 0) {
                records = document.elements.size();
            } else {
                EXPECT_EQ(document.elements.size(), std::max(records, released));
            }
            if (road == 1) {
                EXPECT_TRUE(is_html_kind(document.elements[released - 1].kind));
                EXPECT_TRUE(std::any_of(document.elements.begin(), document.elements.begin() + 2,
                    [](ElementRecord const& record) { return is_text_kind(record.kind); }));
            }
            // Each record as `create_element_record` makes one of its text.
            Document reference;
            for (ElementId id = 0; id < document.elements.size(); ++id) {
                ElementRecord const& record = document.elements[id];
                if (record.kind != kind_text && record.kind != kind_space) {
                    continue;
                }
                ElementRecord const& made
                    = reference.element(reference.create_element_record(record.text, record.kind == kind_space));
                EXPECT_EQ(unstyled_fields(record), unstyled_fields(made)) << id;
                EXPECT_TRUE(record.computed_style.same_record(made.computed_style)) << id;
            }
            // Each text node gives the splitter's pieces (a script's or style's text whole), in
            // order.
            std::vector<tamsin::NodeIndex> whole;
            for (auto const& [node, ids] : document.node_elements) {
                if (tamsin::node_at(tree.nodes, node).is_element()) {
                    auto const& content = tamsin::element_content(tree.nodes, node);
                    if (content.tag == script || content.tag == style) {
                        whole.insert(whole.end(), content.children.begin(), content.children.end());
                    }
                }
            }
            std::size_t texts = 0;
            for (auto const& [node, ids] : document.node_elements) {
                if (tamsin::node_at(tree.nodes, node).type != tamsin::NodeType::Text) {
                    continue;
                }
                ++texts;
                std::string_view text = tamsin::text_content(tree.nodes, node).text;
                std::vector<std::pair<std::string, bool>> expected;
                if (std::find(whole.begin(), whole.end(), node) != whole.end()) {
                    expected.emplace_back(text.substr(0, text.find('\0')), false);
                } else {
                    split_text_words(
                        text, [&](std::string_view piece, bool is_space) { expected.emplace_back(piece, is_space); });
                }
                std::vector<std::pair<std::string, bool>> made;
                for (ElementId id : ids) {
                    made.emplace_back(document.elements[id].text, document.elements[id].kind == kind_space);
                }
                EXPECT_EQ(made, expected) << node;
            }
            EXPECT_GT(texts, 0u);
        }
        EXPECT_EQ(shapes[0], shapes[1]);
        EXPECT_EQ(shapes[0], shapes[2]);
        EXPECT_EQ(shapes[0].find("(stray parent)"), std::string::npos);
    }
}

TEST(TreeBuilder, white_space_between_tags_makes_the_records_of_the_general_road)
{
    // A page's white space between tags is made into a record a byte, attached to its
    // element as it is made, where the parent takes such records as they come; with released
    // ids waiting, every record goes through creation and `append_child`. The bodies hold no
    // word, whose records the two roads measure apart (`ascii_text`).
    std::string const bodies[] = {
        "\n",
        "<div> <p></p>\n\n<p></p> </div> <b></b> <i> </i>\t<ul>\t<li></li>\r\n</ul>\f",
        "<select> <option></option> </select> <table> <tr> <td> </td> </tr> </table> <svg> <g> </g> </svg>",
        "<p>  \t <br> <img> <input> <textarea> </textarea> <button> </button></p><pre>\n\n </pre>",
        "<div><!-- c --> <span> </span><![CDATA[x]]> </div><template> <p> </p> </template> <x-y> </x-y>",
    };
    // Each record of the tree below `top` in tree order, as the build leaves it.
    auto listing = [](Document const& document, ElementId top) {
        std::string text;
        std::vector<std::pair<ElementId, std::size_t>> stack { { top, 0 } };
        while (!stack.empty()) {
            auto const [id, depth] = stack.back();
            stack.pop_back();
            ElementRecord const& record = document.elements[id];
            text += std::string(depth, ' ') + unstyled_fields(record) + " ascii " + std::to_string(record.ascii_text)
                + " style " + std::to_string(record.computed_style->display) + "\n";
            for (auto child = record.children.rbegin(); child != record.children.rend(); ++child) {
                EXPECT_EQ(document.elements[*child].parent, std::optional<ElementId>(id)) << *child;
                stack.emplace_back(*child, depth + 1);
            }
        }
        return text;
    };
    for (std::string const& body : bodies) {
        SCOPED_TRACE(body);
        std::vector<std::string> listings;
        std::size_t records = 0;
        for (bool const released : { false, true }) {
            Engine engine;
            Document document;
            release_records(document, records);
            document.source = "<!doctype html><html><head></head><body>" + body + "</body></html>";
            auto tree = tamsin::parse_html(document.source);
            ASSERT_TRUE(tree.root);
            std::vector<ElementId> top;
            document.build_elements(engine.context, tree, *tree.root, top, true);
            ASSERT_EQ(top.size(), 1u);
            EXPECT_TRUE(document.free_ids.empty());
            EXPECT_EQ(document.elements.size(), released ? records : document.elements.size());
            records = document.elements.size();
            listings.push_back(listing(document, top[0]));
        }
        EXPECT_EQ(listings[0], listings[1]);
        EXPECT_NE(listings[0].find("26 tag"), std::string::npos);
    }
}

TEST(TreeBuilder, where_the_record_made_after_a_marked_child_is_marked_it_is_the_next_child)
{
    // What `FreshTextMarks::past_marked_children` reads the marks by: texts next to elements
    // the parser moves or leaves out (misnested and foster-parented markup, a template, the
    // elements past the depth and element limits, whose cut leaves texts side by side),
    // comments, foreign content and a text that ends its parent with another parent's text
    // made right after it.
    std::string const bodies[] = {
        "<p>a b</p>c d<div>e<p>f g</p></div>h",
        "<table>a b<tr><td>c d</td></tr>e f</table>g h<table><caption>i</caption>j<tbody>k</tbody></table>l",
        "<p>a<b>b c<i>d</b>e f</i>g</p><b>h<p>i j</b>k</p><a href=x>l<div>m n</a>o</div>",
        "a<template>t u</template>b c<!-- d -->e f<![CDATA[g]]>h<svg><text>i j</text>k</svg>l<math>m</math>n",
        "<select><option>a b<option>c</select>d<textarea>e f</textarea>g<pre>\nh i</pre>j<ul><li>k<li>l m</ul>",
        repeat("<div>a b ", 200) + "c",
        repeat("<b>w</b> x ", std::size_t(tree_element_limit) + 50),
    };
    std::size_t ending_lists = 0;
    for (std::string const& body : bodies) {
        SCOPED_TRACE(body.substr(0, 100));
        Engine engine;
        Document document;
        document.source = "<!doctype html><html><head></head><body>" + body + "</body></html>";
        auto tree = tamsin::parse_html(document.source);
        ASSERT_TRUE(tree.root);
        document.fresh_text_marks.start(64);
        document.building = 1;
        std::vector<ElementId> top;
        document.build_elements(engine.context, tree, *tree.root, top, true);
        document.building = 0;
        document.fresh_text_marks.stop_marking();
        FreshTextMarks const& marks = document.fresh_text_marks;
        std::size_t runs = 0;
        for (ElementId id = 0; id < document.elements.size(); ++id) {
            std::span<ElementId const> const children(document.elements[id].children);
            for (std::size_t k = 0; k < children.size(); ++k) {
                if (!marks.marked(children[k])) {
                    continue;
                }
                if (k + 1 == children.size() && marks.marked(children[k] + 1)) {
                    ++ending_lists;
                }
                if (k + 1 < children.size() && marks.marked(children[k] + 1)) {
                    ASSERT_EQ(children[k + 1], children[k] + 1) << "child " << k << " of " << id;
                }
                // The run's end by the marks alone, and by reading every child.
                std::size_t reached = k;
                while (reached < children.size() && marks.marked(children[reached])) {
                    reached = marks.skip_marked_children(children, reached);
                }
                ASSERT_EQ(marks.past_marked_children(children, k), reached) << "child " << k << " of " << id;
                // As the offering walks pass them: again while the child reached is marked.
                std::size_t as_built = k;
                while (as_built < children.size() && marks.marked(children[as_built])) {
                    as_built = marks.skip_marked_children_as_built(children, as_built);
                }
                ASSERT_EQ(as_built, reached) << "child " << k << " of " << id;
                runs += k == 0 || !marks.marked(children[k - 1]) ? 1 : 0;
            }
            // The list with a record made since at its end, as generated content is added:
            // a run that ended the list no longer does, and its end is read from the ids.
            std::vector<ElementId> grown(children.begin(), children.end());
            grown.push_back(static_cast<ElementId>(document.elements.size()));
            for (std::size_t k = 0; k < grown.size(); ++k) {
                std::size_t reached = k;
                while (reached < grown.size() && marks.marked(grown[reached])) {
                    reached = marks.skip_marked_children(grown, reached);
                }
                std::size_t as_built = k;
                while (as_built < grown.size() && marks.marked(grown[as_built])) {
                    as_built = marks.skip_marked_children_as_built(grown, as_built);
                }
                ASSERT_EQ(as_built, reached) << "child " << k << " of grown " << id;
            }
        }
        EXPECT_GT(runs, 3u);
    }
    EXPECT_GT(ending_lists, 3u);
}

TEST(TreeBuilder, records_made_as_a_text_is_cut_are_those_made_from_its_pieces)
{
    // The plain container's texts of ASCII bytes only are cut and made into records in one
    // pass; a derived container (which may split its own way) hands its pieces over in a
    // list, from which the records are made.
    class ListsPieces final : public DocumentContainer { };
    // Recycle candidates below, at and above the bound at which the list gives way to walking
    // every record (half the records and 4096), so that it gives way within a text's records,
    // after each of them in turn.
    std::size_t gave_way = 0;
    std::size_t held = 0;
    for (std::string const& body : testing::word_road_bodies()) {
        SCOPED_TRACE(body.substr(0, 60));
        for (std::size_t candidates = 4090; candidates <= 4130; ++candidates) {
            SCOPED_TRACE(candidates);
            DocumentContainer plain;
            ListsPieces listing;
            ASSERT_TRUE(plain.splits_words_by_default());
            ASSERT_FALSE(listing.splits_words_by_default());
            std::string const cut = built_words(plain, body, candidates);
            EXPECT_EQ(cut, built_words(listing, body, candidates));
            (cut.find("walks all 1") != std::string::npos ? gave_way : held) += 1;
        }
    }
    EXPECT_GT(gave_way, 0u);
    EXPECT_GT(held, 0u);
}

std::size_t plain_record_bound(tamsin::ParseTree const& tree);

// Room for a record a byte of every text of `tree`, and one for each other node.
std::size_t room_for_every_byte(tamsin::ParseTree const& tree)
{
    std::size_t room = 0;
    for (tamsin::NodeIndex i = 0; i < tree.nodes.size(); ++i) {
        tamsin::NodeType const type = tamsin::node_at(tree.nodes, i).type;
        room += type == tamsin::NodeType::Text || type == tamsin::NodeType::WhitespaceText
            ? tamsin::text_content(tree.nodes, i).text.size() + 1
            : 1;
    }
    return room;
}

TEST(TreeBuilder, records_made_as_a_text_is_cut_are_alike_whatever_room_the_list_has)
{
    // The one-pass road tests the list's room for each record, but not where the list has
    // room for a record a byte of the text. Each body is built with room for all of that
    // (no text's room is tested then), with the room `from_html` takes (the last texts of
    // a body find less), and with a list grown as the build goes.
    class ListsPieces final : public DocumentContainer { };
    using Room = std::size_t (*)(tamsin::ParseTree const&);
    for (std::string const& body : testing::word_road_bodies()) {
        SCOPED_TRACE(body.substr(0, 60));
        for (Room room : { Room(room_for_every_byte), Room(plain_record_bound), Room(nullptr) }) {
            SCOPED_TRACE(room == nullptr ? "grown" : room == plain_record_bound ? "bound" : "every byte");
            for (std::size_t candidates : { 0u, 4101u }) {
                DocumentContainer plain;
                ListsPieces listing;
                EXPECT_EQ(built_words(plain, body, candidates, room), built_words(listing, body, candidates, room));
            }
        }
    }
}

// The room `from_html` takes for the records, worked out plainly: one per node, but a
// white-space node's record per byte and a text's two per byte that can end a word, and
// one more. The bytes counted are those below '@' (white space, a hyphen and a question
// mark among them) and those from 0xE4 on (the lead bytes of ideographs among them).
std::size_t plain_record_bound(tamsin::ParseTree const& tree)
{
    std::size_t bound = 0;
    for (tamsin::NodeIndex i = 0; i < tree.nodes.size(); ++i) {
        tamsin::NodeType const type = tamsin::node_at(tree.nodes, i).type;
        if (type != tamsin::NodeType::Text && type != tamsin::NodeType::WhitespaceText) {
            ++bound;
            continue;
        }
        std::string_view const text = tamsin::text_content(tree.nodes, i).text;
        if (type == tamsin::NodeType::WhitespaceText) {
            bound += text.size();
            continue;
        }
        std::size_t breaks = 0;
        for (char c : text) {
            auto const byte = static_cast<unsigned char>(c);
            breaks += byte < '@' || byte >= 0xE4;
        }
        bound += 2 * breaks + 1;
    }
    return bound;
}

TEST(TreeBuilder, the_record_room_is_two_records_a_byte_that_can_end_a_word)
{
    // Texts longer than a counting block (255 bytes) made only of such bytes, bytes beside
    // them (0xE3, 0xEA, 0x80, 0xFF, a vertical tab), the edges of the bytes counted ('?',
    // '@', 0xE3, 0xE4), and a NUL byte.
    std::string breaking;
    for (int i = 0; i < 300; ++i) {
        breaking += " \n\t\f-?\xE4\xE5\xE6\xE7\xE8\xE9"[i % 12];
    }
    std::string const texts[] = {
        "a",
        "",
        std::string(255, '-'),
        std::string(256, '?'),
        std::string(600, ' ') + "x",
        "x" + breaking + "x",
        repeat("a-b?c d\xE3\xEA\x80\xFF\v\xE4\xB8\x80", 70),
        std::string("p\0q r", 5),
        // Around the 16-byte steps and the 255 steps a count is summed after.
        repeat("a-b?c d\t\xE4\x80", 600).substr(0, 15),
        repeat("a-b?c d\t\xE4\x80", 600).substr(0, 16),
        repeat("a-b?c d\t\xE4\x80", 600).substr(0, 17),
        repeat("a-b?c d\t\xE4\x80", 600).substr(0, 31),
        repeat("a-b?c d\t\xE4\x80", 600).substr(0, 33),
        std::string(4080, ' ') + "x",
        std::string(4095, '?'),
        std::string(4081, '-') + repeat("\xE9\xE3", 9),
        // Valid UTF-8 (the parser replaces a broken sequence): lead bytes 0xE3, 0xE4 and
        // 0xF0 beside continuation bytes.
        repeat("?@\xE3\x81\x82\xE4\xB8\x80\x7F"
               "09AZ\x01 \xF0\x9F\x98\x80",
            40),
        repeat("?@\xE3\x81\x82\xE4\xB8\x80\x7F"
               "09AZ\x01 \xF0\x9F\x98\x80",
            40)
            .substr(1, 29),
        // ASCII texts of as many records as the room gives them, and fewer: the last text
        // of the page fills the room to its last record.
        repeat("ab ", 40) + "ab",
        repeat("a\tb\nc\rd\fe ", 30) + "f",
        repeat("word-", 30) + "end?x y?",
    };
    for (std::string const& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        Engine engine;
        auto document
            = engine.build("<!doctype html><html><body><p>" + text + "</p><pre>" + text + "</pre></body></html>");
        ASSERT_TRUE(document->parse_tree);
        // The room is taken once before the records are made and never grows.
        EXPECT_EQ(document->elements.capacity(), plain_record_bound(*document->parse_tree));
    }
}

TEST(TreeBuilder, elements_of_every_known_tag_take_the_id_of_their_lower_cased_name)
{
    std::size_t checked = 0;
    for (std::string_view name : tamsin::html_tag_names) {
        // The parser makes an img of an image start tag.
        if (name.empty() || name == "image") {
            continue;
        }
        SCOPED_TRACE(name);
        std::string const tag(name);
        for (std::string const& html : { "<body><" + tag + " id=t></" + tag + ">",
                 "<body><svg><" + tag + " id=t></" + tag + "></svg>", "<head><" + tag + " id=t></" + tag + ">" }) {
            Engine engine;
            auto document = engine.build("<!doctype html><html>" + html + "</body></html>");
            for (ElementRecord const& record : document->elements) {
                auto found = record.element_fields().attributes.find("id");
                if (!is_html_kind(record.kind) || found == record.element_fields().attributes.end()
                    || found->second != "t") {
                    continue;
                }
                std::string lowered = tag;
                std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                    [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
                EXPECT_EQ(record.tag, engine.context.names->intern(lowered)) << html;
                // The kind a record of the name as written takes when no id is given.
                Document plain;
                EXPECT_EQ(record.kind, plain.element(plain.create_html_element(*engine.context.names, tag, {})).kind)
                    << html;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 200u);
}

TEST(TreeBuilder, the_hole_index_maps_attribute_values_and_text_runs)
{
    struct Case {
        std::string html;
        bool ready;
        std::vector<std::string> holes;
    };
    std::vector<Case> cases {
        { "<!doctype html><html><body><img src=\"a.png\"><p>x</p></body></html>", true, { "a.png", "x" } },
        // An unquoted src cannot be mapped: the whole index is off.
        { "<!doctype html><html><body><img src=a.png><p>x</p></body></html>", false, {} },
        // An unquoted class only loses its own hole.
        { "<!doctype html><html><body><p class=a style='color:red'>x</p></body></html>", true, { "color:red", "x" } },
        // An SVG attribute named in an attribute selector is no hole.
        { "<!doctype html><html><head><style>[width] {}</style></head><body><svg><rect width='5' x='1'/></svg>"
          "</body></html>",
            true, { "1" } },
        // A text run at the end of the source has no "<" after it.
        { "<!doctype html><html><body><p>x</p>tail", false, {} },
        // Misnested and foster-parented markup: the parser makes nodes out of source order.
        { "<!doctype html><html><body><table><tr><td>4</td></tr>5<tr><td>6</td></tr></table></body></html>", true,
            { "4", "5", "6" } },
        { "<!doctype html><html><body><i>7<div>8</i>9</div></body></html>", true, { "7", "8", "9" } },
        // A foster-parented text comes before its table's attribute in the walk, after it in
        // the source.
        { "<!doctype html><html><body><table class=\"t\">5<tr><td class=\"u\">6</td></tr></table></body></html>", true,
            { "t", "5", "u", "6" } },
        { "<!doctype html><html><body><p>1<b>2<p>3</b>4</p></body></html>", true, { "1", "2", "3", "4" } },
        // Foster-parented texts met a step and many steps away from their nodes' places.
        { "<!doctype html><html><body><table class=\"t\">5<tr><td>1</td><td>2</td><td>3</td><td>4</td><td>6</td>"
          "</tr>7</table></body></html>",
            true, { "t", "5", "1", "2", "3", "4", "6", "7" } },
        // More holes on one node and more records from one text than the lists keep inline.
        { "<!doctype html><html><body><img class=\"k\" style=\"color:red\" src=\"a.png\"><p>one two three four "
          "five</p></body></html>",
            true, { "k", "color:red", "a.png", "one two three four five" } },
    };
    for (Case const& c : cases) {
        Engine engine;
        auto document = engine.build(c.html);
        HoleIndex const& index = document->ensure_hole_index();
        EXPECT_EQ(index.holes_ready, c.ready ? 1 : 0) << c.html;
        if (!c.ready) {
            continue;
        }
        std::vector<std::string> holes;
        for (TemplateHole const& hole : index.template_holes) {
            holes.push_back(hole.span_text);
        }
        EXPECT_EQ(holes, c.holes) << c.html;
        ASSERT_EQ(index.literal_pieces.size(), index.template_holes.size() + 1);
        // Pieces and holes put together give the source back.
        std::string joined = index.literal_pieces[0];
        for (std::size_t i = 0; i < index.template_holes.size(); ++i) {
            joined += index.template_holes[i].span_text + index.literal_pieces[i + 1];
        }
        EXPECT_EQ(joined, c.html);
        // Each hole names the records its node gave, and each node lists its holes in order.
        std::map<std::uint64_t, std::vector<std::uint64_t>> node_holes;
        for (std::uint64_t i = 0; i < index.template_holes.size(); ++i) {
            TemplateHole const& hole = index.template_holes[i];
            ASSERT_TRUE(hole.node);
            node_holes[*hole.node].push_back(i);
            auto const found = document->node_elements.find(*hole.node);
            ASSERT_TRUE(found) << i;
            NodeElementIds const built(found->begin(), found->end());
            if (hole.is_text) {
                EXPECT_EQ(hole.elements, built) << i;
            } else {
                EXPECT_EQ(hole.element, std::optional<ElementId>(built.front())) << i;
            }
        }
        EXPECT_TRUE(std::equal(node_holes.begin(), node_holes.end(), index.node_holes.begin(), index.node_holes.end(),
            [](auto const& x, auto const& y) { return x.first == y.first && std::ranges::equal(x.second, y.second); }));
    }
    Engine engine;
    auto document = engine.build("<!doctype html><html><body><img src=\"a.png\"></body></html>");
    HoleIndex const& index = document->ensure_hole_index();
    ASSERT_EQ(index.template_holes.size(), 1u);
    TemplateHole const& hole = index.template_holes[0];
    EXPECT_EQ(hole.is_src, 1);
    EXPECT_EQ(hole.quote, '"');
    ASSERT_TRUE(hole.element);
    EXPECT_EQ(document->elements[*hole.element].kind, kind_image);
    EXPECT_EQ(index.node_holes.size(), 1u);
}

// The index `from_html` leaves due is built on the first ask from what the document held at
// creation: asked at once, or only after a media change, a hover and a second render build,
// it is the same whole index; a due index reads as empty without being built.
TEST(TreeBuilder, the_hole_index_built_on_first_ask_is_the_one_creation_would_build)
{
    std::string_view const cases[] = {
        "<!doctype html><html><body><p class=\"a\" style=\"color:red\">one two</p><img src=\"a.png\"></body></html>",
        // Holes next to each other: two attributes, texts split only by tags.
        "<!doctype html><html><body><p class='a'style='b'><b>x</b><i>y</i>z</p></body></html>",
        // Empty attribute holes.
        "<!doctype html><html><body><p class=\"\" style=''>e</p><img src=\"\"></body></html>",
        // Templates, one inside another: their contents are never built.
        "<!doctype html><html><body><template><p class=\"t\">in<template><b>deep</b></template></p></template>"
        "<p>out</p></body></html>",
        // SVG attributes, one named by an attribute selector.
        "<!doctype html><html><head><style>[y] {}</style></head><body><svg><rect x=\"1\" y=\"2\" fill=\"red\"/></svg>"
        "</body></html>",
        // Parser nodes out of source order, near their places and far from them.
        "<!doctype html><html><body><table class=\"t\">5<tr><td>1</td><td>2</td><td>3</td><td>4</td><td>6</td>"
        "</tr>7</table><i>a<div>b</i>c</div></body></html>",
        // A text before a title's and a style's, which the walk passes over.
        "<!doctype html><html><head><title>t</title><style>p {}</style></head><body>w<p>v</p></body></html>",
        // The index off: an unquoted src, a text at the very end.
        "<!doctype html><html><body><img src=a.png><p>x</p></body></html>",
        "<!doctype html><html><body><p>x</p>tail",
    };
    for (std::string_view html : cases) {
        SCOPED_TRACE(html);
        Engine engine;
        auto at_once = engine.build(html);
        EXPECT_TRUE(at_once->hole_index_due());
        HoleIndex const& creation = at_once->ensure_hole_index();
        EXPECT_FALSE(at_once->hole_index_due());
        auto later = engine.build(html);
        ASSERT_TRUE(later->hole_index_due());
        engine.container.viewport_width = 300;
        later->media_changed(engine.context);
        if (later->root) {
            later->hold_hover_element(later->element(*later->root).children.back());
            later->rebuild_render_tree(engine.context);
        }
        EXPECT_EQ(later->hole_index_as_built(), HoleIndex {});
        ASSERT_TRUE(later->hole_index_due());
        EXPECT_EQ(later->ensure_hole_index(), creation);
        EXPECT_FALSE(later->hole_index_due());
        // Never asked: released as it is.
        auto never = engine.build(html);
        EXPECT_TRUE(never->hole_index_due());
    }
}

}
}
