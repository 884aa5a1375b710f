/*
 * Compares the HTML written from a shadow document with exact expected strings. Tests apply JSON
 * batches to a document, mostly through a fixture that has adopted node 1 as body, and then look
 * at either the body's content or the whole page. The cases cover the filtering and escaping of
 * nodes, style sheet text, canvases, the frozen and failed pages and the depth limit. The last
 * test takes the change record after a second batch and checks that its values are written in the
 * same form as in the page.
 */
#include <gtest/gtest.h>

#include "shadow/shadow_document.h"
#include "shadow/testing/batch_support.h"

namespace shadow {
namespace {

using testing::apply;
using testing::body_html;
using testing::RecordingHost;

// Node 1 is adopted as body on construction, so a test batch attaches its nodes with "parent":1
// and must not create id 1 again.
struct Fixture {
    ShadowDocument document { 21 };
    RecordingHost host;

    Fixture() { apply(document, host, R"([{"op":"el","id":1,"adopt":"body"}])"); }
    // Builds the batch's nodes and puts `id` under body.
    std::string body_after(std::string_view batch)
    {
        // The batch needs its own "ins" commands to reach body; a node that is created but not
        // inserted does not show in the result.
        apply(document, host, batch);
        return body_html(document);
    }
};

// No batch is applied here, so body has no node id, unlike an adopted body, which is written with
// data-kwid="1". The first check is anchored at position 0, which fixes the doctype and the start
// of the theme style.
TEST(ShadowSerialize, DocumentFrame)
{
    ShadowDocument document(20);
    std::string const html = serialize_shadow_html(document, {});
    EXPECT_EQ(html.find("<!DOCTYPE html><html style=\"--kv-theme-bg-color:#ffffff !important;"), 0u);
    EXPECT_NE(html.find("\"><head></head><body></body></html>"), std::string::npos);
}

// Escaping depends on the place: attribute values escape the quote, ampersand and "<" but keep
// ">", while text escapes both angle brackets and keeps the quote. A data-kwid attribute from the
// batch is dropped whatever its case, so the one written always comes from the node's id.
TEST(ShadowSerialize, Elements)
{
    struct Case {
        std::string_view batch;
        std::string_view body;
    };
    // Several rows follow from how HTML is parsed. A textarea loses one newline right after its
    // start tag, so a value of "\nx<" is written with two. Title content is read as plain text, so
    // its b child is left out and only the text "t" stays. The svg img gets an end tag, because
    // only HTML elements such as br go without one. Script is dropped together with its text
    // child.
    Case const cases[] = {
        { R"([{"op":"el","id":2,"tag":"p","attrs":[["DATA-KWID","9"],["Data-Bn-Id","x"],["Style","a:b"],["title","a\"&<>"]]},{"op":"ins","id":2,"parent":1}])",
            R"(<p data-kwid="2" title="a&quot;&amp;&lt;>"></p>)" },
        { R"([{"op":"el","id":2,"tag":"p","attrs":[["1x","a"],["a b","c"]]},{"op":"ins","id":2,"parent":1}])",
            R"(<p data-kwid="2"></p>)" },
        { R"([{"op":"el","id":2,"tag":"script"},{"op":"text","id":3,"data":"x"},{"op":"ins","id":3,"parent":2},{"op":"ins","id":2,"parent":1}])",
            "" },
        { R"([{"op":"el","id":2,"tag":"template"},{"op":"ins","id":2,"parent":1}])", "" },
        { R"([{"op":"el","id":2,"tag":"noscript"},{"op":"el","id":3,"tag":"iframe"},{"op":"ins","id":2,"parent":1},{"op":"ins","id":3,"parent":1}])",
            "" },
        { R"([{"op":"comment","id":2,"data":"c"},{"op":"ins","id":2,"parent":1}])", "" },
        { R"([{"op":"text","id":2,"data":"a<b>&\"c"},{"op":"ins","id":2,"parent":1}])", "a&lt;b&gt;&amp;\"c" },
        { R"([{"op":"el","id":2,"tag":"br"},{"op":"el","id":3,"tag":"img","ns":"svg"},{"op":"ins","id":2,"parent":1},{"op":"ins","id":3,"parent":1}])",
            R"(<br data-kwid="2"><img data-kwid="3"></img>)" },
        { R"([{"op":"el","id":2,"tag":"textarea"},{"op":"prop","id":2,"name":"value","value":"\nx<"},{"op":"ins","id":2,"parent":1}])",
            "<textarea data-kwid=\"2\">\n\nx&lt;</textarea>" },
        { R"([{"op":"el","id":2,"tag":"title"},{"op":"el","id":3,"tag":"b"},{"op":"text","id":4,"data":"t"},{"op":"ins","id":3,"parent":2},{"op":"ins","id":4,"parent":2},{"op":"ins","id":2,"parent":1}])",
            R"(<title data-kwid="2">t</title>)" },
        { R"([{"op":"el","id":-7,"tag":"p","attrs":[["style","x:1"]]},{"op":"ins","id":-7,"parent":1}])",
            R"(<p data-kwid="-7" style="x:1"></p>)" },
        { R"([{"op":"el","id":2,"tag":"p","attrs":[["style","a b:1"]]},{"op":"ins","id":2,"parent":1}])",
            R"(<p data-kwid="2"></p>)" },
        { R"([{"op":"el","id":2,"tag":"p"},{"op":"attr","id":2,"name":"style","value":"x"},{"op":"ins","id":2,"parent":1}])",
            R"(<p data-kwid="2"></p>)" },
    };
    for (auto const& c : cases) {
        // Cases reuse ids from 2 upwards, so each needs a fresh document.
        Fixture f;
        EXPECT_EQ(f.body_after(c.batch), c.body) << c.batch;
    }
    // An element with only rejected declaration names still writes its (empty) style.
    Fixture f;
    apply(f.document, f.host, R"([{"op":"el","id":2,"tag":"p"},{"op":"ins","id":2,"parent":1}])");
    // Puts the declaration straight into the node, because the same name given through a style
    // attribute leaves no style at all, as the "a b:1" case shows. The writer skips the bad name,
    // yet the attribute still appears since the declaration list is not empty.
    f.document.slots[*f.document.slot_of(2)]->declarations.push_back({ "a b", "1" });
    EXPECT_EQ(body_html(f.document), R"(<p data-kwid="2" style=""></p>)");
}

// A "<" that could open or close a tag must not survive in the sheet. Outside strings a space is
// put after it; in a string or after a backslash it becomes the CSS escape \3c with a space. That
// space ends the hex digits: without it, '<b>' would turn into \3cb, a different character. The
// "<" of "<=" cannot start a tag and stays.
TEST(ShadowSerialize, StyleSheetText)
{
    struct Case {
        std::string_view sheet;
        std::string_view written;
    };
    Case const cases[] = {
        { "a{}</style><script>", "a{}< /style>< script>" },
        { "a{content:'<b>'}", "a{content:'\\3c b>'}" },
        { "<!--a{}-->", "a{}-->" },
        { "@media (width <= 5px){}", "@media (width <= 5px){}" },
        { "a{b:\\<}", "a{b:\\3c }" },
        { "a{color:light-dark(red,blue)}", "a{color:red}" },
    };
    for (auto const& c : cases) {
        Fixture f;
        // The command is built as a value and not as JSON text, so quotes and backslashes in the
        // sheet need no second escaping; "\<" is not even a valid JSON escape.
        JsonValue css = JsonValue::object();
        css.set_str("op", "css");
        css.set_i32("id", 2);
        css.set_str("text", c.sheet);
        std::vector<JsonValue> batch
            = testing::parse_batch(R"([{"op":"el","id":2,"tag":"style"},{"op":"ins","id":2,"parent":1}])");
        // Goes last, so that node 2 exists when its sheet is set.
        batch.push_back(std::move(css));
        std::vector<JsonValue> violations;
        f.document.apply_batch(batch, f.host, violations);
        EXPECT_EQ(body_html(f.document), "<style data-kwid=\"2\">" + std::string(c.written) + "</style>") << c.sheet;
    }
}

// A drawn canvas gets a src made from its id and size, here 2/20x10, which replaces its own src,
// width and height. Node 3 has no canvas command and keeps its width; node 4 has one but lies in
// the svg namespace, so it gets no src.
TEST(ShadowSerialize, CanvasesAndFocus)
{
    Fixture f;
    apply(f.document, f.host,
        R"([{"op":"el","id":2,"tag":"canvas","attrs":[["src","x"],["width","20"],["height","10"],["id","c"]]},{"op":"el","id":3,"tag":"canvas","attrs":[["width","5"]]},{"op":"el","id":4,"tag":"canvas","ns":"svg"},
            {"op":"ins","id":2,"parent":1},{"op":"ins","id":3,"parent":1},{"op":"ins","id":4,"parent":1},{"op":"canvas","id":2,"cmds":[]},{"op":"canvas","id":4,"cmds":[]}])");
    EXPECT_EQ(body_html(f.document),
        R"(<canvas data-kwid="2" src="kw-canvas:2/20x10" id="c"></canvas><canvas data-kwid="3" width="5"></canvas><canvas data-kwid="4"></canvas>)");

    Fixture g;
    apply(g.document, g.host,
        R"([{"op":"el","id":2,"tag":"input","attrs":[["placeholder","p"],["Placeholder","q"]]},{"op":"ins","id":2,"parent":1}])");
    // With node 2 as the second option, its placeholder is left out and a transparent text style
    // added. The name is matched by exact case, so "Placeholder" remains.
    std::string const html = serialize_shadow_html(g.document, { nullptr, 2 });
    EXPECT_NE(
        html.find(R"(<input data-kwid="2" Placeholder="q" style="-bn-anim:1;color:transparent">)"), std::string::npos);
}

TEST(ShadowSerialize, FrozenAndFailed)
{
    Fixture f;
    apply(f.document, f.host, R"([{"op":"text","id":2,"data":"x"},{"op":"ins","id":2,"parent":1}])");
    f.document.freeze("a<b", false, f.host);
    // The first freeze wins: neither the new text nor the fatal flag of this second call shows in
    // the page.
    f.document.freeze("other", true, f.host);
    std::string const html = serialize_shadow_html(f.document, {});
    EXPECT_NE(html.find("<html data-kw-frozen=\"paused\" style="), std::string::npos);
    EXPECT_NE(html.find("<head><style>[data-kw-frozen=fatal] body{opacity:.85}"), std::string::npos);
    EXPECT_NE(html.find("border-radius:9px}</style></head>"), std::string::npos);
    EXPECT_NE(html.find("<body data-kwid=\"1\">x<div data-kw-badge=\"paused\">a&lt;b</div></body></html>"),
        std::string::npos);

    // A later failure does turn the state to fatal, but the badge keeps the text of the first
    // freeze. The page then drops the shadow content: body has no id and the text "x" is gone.
    f.document.fail("detail", "later", f.host);
    std::string const failed = serialize_shadow_html(f.document, {});
    // 58 is the length of the expected prefix, so the two must change together.
    EXPECT_EQ(failed.substr(0, 58), "<!DOCTYPE html><html data-kw-frozen=\"fatal\"><head><style>[");
    EXPECT_NE(
        failed.find("</style></head><body><div data-kw-badge=\"fatal\">a&lt;b</div></body></html>"), std::string::npos);
}

TEST(ShadowSerialize, DepthLimit)
{
    // Elements deeper than 128 are left out; a text below depth 128 is still written.
    Fixture f;
    std::string batch = "[";
    NodeId parent = 1;
    // With html at depth 1 and body at 2, the 126 nested elements fill depths 3 to 128, and the
    // last, id 225, sits exactly on the limit. The text and the b added below it are both at depth
    // 129.
    for (NodeId id = 100; id < 100 + 126; ++id) {
        batch += R"({"op":"el","id":)" + std::to_string(id) + R"(,"tag":"i"},{"op":"ins","id":)" + std::to_string(id)
            + R"(,"parent":)" + std::to_string(parent) + "},";
        parent = id;
    }
    batch += R"({"op":"text","id":9000,"data":"deep"},{"op":"ins","id":9000,"parent":)" + std::to_string(parent) + "},";
    batch += R"({"op":"el","id":9001,"tag":"b"},{"op":"ins","id":9001,"parent":)" + std::to_string(parent) + "}]";
    apply(f.document, f.host, batch);
    std::string const body = body_html(f.document);
    EXPECT_NE(body.find("deep"), std::string::npos);
    // The id can only appear through the b element's data-kwid, as no other id or text contains
    // these digits.
    EXPECT_EQ(body.find("9001"), std::string::npos);
    EXPECT_NE(body.find("data-kwid=\"225\""), std::string::npos);
}

}
}

namespace shadow {
namespace {

// The change record's values as the serialisation writes them, or nothing when one change
// cannot be shown by that value alone.
TEST(ShadowSerialize, ChangesAsTheSerialisationWritesThem)
{
    struct Case {
        char const* name;
        std::string_view build;
        std::string_view change;
        // Each change as name=value (texts as #=value), "|" between; "none" for nothing.
        std::string_view expected;
    };
    // A text change stands for the element's whole content, so it cannot be shown once the element
    // has a second child. An attribute that is set and then removed has no value left to write,
    // which also gives nothing.
    Case const cases[] = {
        { "attribute and text",
            R"([{"op":"el","id":2,"tag":"p"},{"op":"text","id":3,"data":"a"},)"
            R"({"op":"ins","id":3,"parent":2},{"op":"ins","id":2,"parent":1}])",
            R"([{"op":"attr","id":2,"name":"class","value":"x\"<&"},{"op":"data","id":3,"data":"b<&"}])",
            "class=x&quot;&lt;&amp;|#=b&lt;&amp;" },
        { "inline style", R"([{"op":"el","id":2,"tag":"p"},{"op":"ins","id":2,"parent":1}])",
            R"([{"op":"style","id":2,"name":"color","value":"red"}])", "style=color:red" },
        { "attribute set, then removed", R"([{"op":"el","id":2,"tag":"p"},{"op":"ins","id":2,"parent":1}])",
            R"([{"op":"attr","id":2,"name":"class","value":"on"},{"op":"rattr","id":2,"name":"class"}])", "none" },
        { "text area value", R"([{"op":"el","id":2,"tag":"textarea"},{"op":"ins","id":2,"parent":1}])",
            R"([{"op":"prop","id":2,"name":"value","value":"\nline"}])", "#=\n\nline" },
        { "text of an element with two children",
            R"([{"op":"el","id":2,"tag":"p"},{"op":"text","id":3,"data":"a"},{"op":"el","id":4,"tag":"b"},)"
            R"({"op":"ins","id":3,"parent":2},{"op":"ins","id":4,"parent":2},{"op":"ins","id":2,"parent":1}])",
            R"([{"op":"data","id":3,"data":"b"}])", "none" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fixture;
        apply(fixture.document, fixture.host, c.build);
        (void)fixture.document.take_change_record();
        apply(fixture.document, fixture.host, c.change);
        auto const record = fixture.document.take_change_record();
        auto const changes = serialized_changes(fixture.document, record, {});
        // Stays "none" only if no list is returned; a list without entries would give an empty
        // string, so the two outcomes remain distinct.
        std::string got = "none";
        if (changes) {
            got.clear();
            for (auto const& change : *changes) {
                got += (got.empty() ? "" : "|") + (change.is_text ? "#" : change.name) + "=" + change.value;
            }
        }
        EXPECT_EQ(got, c.expected);
    }
}

}
}
