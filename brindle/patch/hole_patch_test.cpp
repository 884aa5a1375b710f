/*
 * Builds small HTML documents, changes some of their values with apply_hole_patch and compares the
 * result with a fresh build of the text that the change stands for. The common path is that
 * patches_for turns old and new values into hole patches, patched_text gives the expected page,
 * and dumps lays both documents out and prints them. Counters and flags in the document's patching
 * and render state show which shortcut a patch took. Order matters: a test of what a patch keeps
 * lays the document out first, and reads the flags before dumps lays it out again.
 */
#include <algorithm>
#include <array>
#include <iterator>
#include <set>

#include <gtest/gtest.h>

#include "brindle/css_properties/computed_value_text.h"
#include "brindle/document/item_position.h"
#include "brindle/document/testing/test_engine.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/layout_dump.h"
#include "brindle/layout/testing/fixed_metric_container.h"
#include "brindle/patch/attribute_patch.h"
#include "brindle/patch/hole_patch.h"
#include "brindle/patch/patch_entry.h"
#include "brindle/patch/patch_lists.h"

namespace brindle::patch {
namespace {

using document::testing::Engine;

// Gives the test pages their display types, and has to be the same for a patched document and for
// the rebuilt one it is compared with. li is not in it, so a page that wants list items declares
// them in its own style element, as lists_page does.
constexpr std::string_view master_sheet = R"(
html, body, div, p { display: block }
head, style, script, title { display: none }
span, b { display: inline }
img { display: inline-block }
)";

// Lays the document out at `width` and returns its element dump followed by its layout dump with
// edges. The call changes the document's layout, and tests also make it for that alone and drop
// the string, so that the next patch meets a document with a layout to keep.
std::string dumps(Engine& engine, document::Document& document, float width)
{
    // The container and the context last for this one call, so nothing held in them carries over
    // from the patched document to the rebuilt one.
    layout::testing::FixedMetricContainer container;
    layout::LayoutContext context { container };
    layout::layout_document(document, context, width, 600);
    return document::dump_document(document, *engine.context.names) + "\n"
        + layout::dump_layout(document, *engine.context.names, layout::DumpEdges::Yes);
}

// The text the document shows after its holes took `patches`.
std::string patched_text(document::Document const& document, std::span<HolePatch const> patches)
{
    auto const& index = document.ensure_hole_index();
    // literal_pieces holds one entry more than template_holes: piece 0 comes before hole 0, and
    // piece i + 1 follows hole i. With two holes the text is piece 0, hole 0, piece 1, hole 1,
    // piece 2.
    std::string out = index.literal_pieces[0];
    for (std::size_t i = 0; i < index.template_holes.size(); ++i) {
        // The hole's current value stands unless a patch names it, so an empty patch list gives
        // the text the document holds now. Tests use that after a patch to see that the index took
        // the new values.
        std::string value = index.template_holes[i].span_text;
        // A later patch for the same hole wins. A patch whose hole is past the last one is passed
        // over, as no `i` reaches it.
        for (auto const& patch : patches) {
            if (patch.hole == i) {
                value = patch.value;
            }
        }
        out += value + index.literal_pieces[i + 1];
    }
    return out;
}

// One change, naming a hole by the value it holds and not by its index. The old value is a view
// and must outlive the lookup; the new value is owned, so it can carry a zero byte, as
// std::string("a\0b", 3) does.
struct Edit {
    std::string_view old_value;
    std::string value;
};

// Hole patches naming holes by their current values.
std::vector<HolePatch> patches_for(document::Document const& document, std::vector<Edit> const& edits)
{
    std::vector<HolePatch> out;
    for (auto const& edit : edits) {
        // The first hole with an equal value is taken. In `page` both cx and cy hold 5, so an edit
        // of "5" changes cx. Two edits with the same old value in one list would land on the same
        // hole.
        auto const& holes = document.ensure_hole_index().template_holes;
        auto found
            = std::find_if(holes.begin(), holes.end(), [&](auto const& h) { return h.span_text == edit.old_value; });
        // A miss is reported but does not stop the test. The index then comes out as holes.size(),
        // one past the last hole, which apply_hole_patch ignores, so a mistyped old value shows up
        // here and not as a refused patch.
        EXPECT_NE(found, holes.end()) << edit.old_value;
        out.push_back({ static_cast<std::uint64_t>(found - holes.begin()), edit.value });
    }
    // Puts the patches in document order whatever order the edits were written in, since a hole's
    // index is its place in the text.
    std::sort(out.begin(), out.end(), [](auto const& a, auto const& b) { return a.hole < b.hole; });
    return out;
}

// Mixes the places a value can stand in: attributes in double and in single quotes, plain text,
// text inside an inline element, an image source and svg attributes. The single-quoted class s and
// the double-quoted class x serve the quote cases, where one new value fits the first and would
// end the second.
constexpr std::string_view page
    = "<style>.on { color: red } .wide { width: 80px } .g::after { content: 'z' }</style>"
      "<div id=\"a\" class=\"x\" style=\"width:10px\">hello world</div>"
      "<p><span class='s'>12 apples</span> and <b>more</b></p>"
      "<img src=\"a.png\">"
      "<svg width=\"100\" height=\"100\"><circle cx=\"5\" cy=\"5\" r=\"3\" fill=\"red\"/></svg>";

// Accepted patches end where a document built from the patched text starts; refused ones
// leave the document as it was.
TEST(HolePatch, PatchedDocumentsMatchRebuilds)
{
    struct Case {
        std::vector<Edit> edits;
        // What apply_hole_patch returns: 1 when the patch was taken, -1 when it was refused.
        // SelectorsThatReachFurtherRefuse also meets -2.
        std::int32_t result;
        // Stays 0 for a refusal, and also for a patch that gives a hole the value it already has,
        // which is accepted with result 1.
        std::uint8_t changed;
    };
    // Text is refused when it holds & or <, a carriage return, a control byte such as 0x01 or
    // 0x7F, U+0085, broken UTF-8 or nothing but white space; a no-break space, tab and form feed
    // between letters pass. An attribute is refused when it holds < or its own quote: on" fails
    // for the double-quoted x and passes for the single-quoted s. A style that sets a custom
    // property is refused too. The last case pairs a good class with a bad text, and nothing of
    // the patch may be applied.
    std::vector<Case> const cases = {
        { { { "hello world", "hi there friend" } }, 1, 1 },
        { { { "hello world", "hello  world" } }, 1, 1 },
        { { { "x", "x on" } }, 1, 1 },
        { { { "x", "g wide" } }, 1, 1 },
        { { { "width:10px", "width:20px;color:blue" } }, 1, 1 },
        { { { "12 apples", "34 apples" } }, 1, 1 },
        { { { "12 apples", "many" } }, 1, 1 },
        { { { "a.png", "b.png" } }, 1, 1 },
        { { { "5", "7" }, { "red", "blue" } }, 1, 1 },
        { { { "x", "on" }, { "width:10px", "width:30px" }, { "hello world", "bye" }, { "12 apples", "1 pear" } }, 1,
            1 },
        { { { "hello world", "hello world" } }, 1, 0 },
        { { { "hello world", "a & b" } }, -1, 0 },
        { { { "hello world", "a <b> c" } }, -1, 0 },
        { { { "hello world", "a\rb" } }, -1, 0 },
        { { { "hello world",
              "a\x01"
              "b" } },
            -1, 0 },
        { { { "hello world", "a\x7f" } }, -1, 0 },
        { { { "hello world", "a\xC2\x85" } }, -1, 0 },
        { { { "hello world",
              "a\xC2\xA0"
              "b\tc\fd" } },
            1, 1 },
        { { { "hello world", std::string("a\0b", 3) } }, -1, 0 },
        { { { "hello world", "\xC0\x80" } }, -1, 0 },
        { { { "hello world", "\xED\xA0\x80" } }, -1, 0 },
        { { { "hello world", " \t\n " } }, -1, 0 },
        { { { "hello world", "" } }, -1, 0 },
        { { { "width:10px", "width:1px\"" } }, -1, 0 },
        { { { "width:10px", "--k:1" } }, -1, 0 },
        { { { "s", "it's" } }, -1, 0 },
        { { { "x", "a<b" } }, -1, 0 },
        { { { "x", "on\"" } }, -1, 0 },
        { { { "a.png", "<b.png" } }, -1, 0 },
        { { { "s", "on\"" } }, 1, 1 },
        { { { "x", "on" }, { "hello world", "a&b" } }, -1, 0 },
    };
    for (auto const& c : cases) {
        for (float width : { 300.0f, 90.0f }) {
            // A patch changes the document, so each width starts from a new engine and a new
            // document.
            Engine engine;
            auto document = engine.build(page, master_sheet);
            // Without a ready hole index the checks below would say nothing about patches, so the
            // test stops here.
            ASSERT_EQ(document->ensure_hole_index().holes_ready, 1);
            auto patches = patches_for(*document, c.edits);
            // Worked out while the holes still hold their old values, so the expectation does not
            // depend on what the patch does to the index.
            auto expected_text = patched_text(*document, patches);
            // Serves twice: it is the state a refused patch must leave behind, and it lays the
            // document out before the patch.
            auto before = dumps(engine, *document, width);
            std::uint8_t changed = 0;
            EXPECT_EQ(apply_hole_patch(*document, engine.context, patches, changed), c.result) << expected_text;
            EXPECT_EQ(changed, c.changed) << expected_text;
            release_detached_content(*document);
            // After a refusal expected_text describes a page that the patch did not produce, so
            // the document is compared with its own earlier dump and the rebuild is skipped.
            if (c.result != 1) {
                EXPECT_EQ(dumps(engine, *document, width), before) << expected_text;
                continue;
            }
            // Built by the same engine, so both dumps print through the same name table.
            auto rebuilt = engine.build(expected_text, master_sheet);
            EXPECT_EQ(dumps(engine, *document, width), dumps(engine, *rebuilt, width)) << expected_text;
            // The holes now hold the new values.
            EXPECT_EQ(patched_text(*document, {}), expected_text);
        }
    }
}

// An element of words whose class takes back a value it had gets back the style state it
// had under it, without a match or a restyle of its own; each step still ends as a build of
// its text does.
TEST(HolePatch, ClassTogglesPutBackTheSavedStyleState)
{
    // .p, .q and .r change only colours, so moving between them is paint-only. .w sets a width and
    // is there for the case in which the cache is emptied.
    constexpr std::string_view sheet
        = "<style>.p { background-color: red } .q { color: blue } .r { border-left-color: green }"
          " .w { width: 30px }</style>";
    // One patch, applied to the document as the previous step left it, so the order of the steps
    // is part of each case.
    struct Step {
        // The class hole's new value, or a new style text for the element when `style`.
        std::string value;
        bool style;
        // Whether the saved state came back.
        bool restored;
    };
    struct Case {
        std::string_view name;
        std::string_view element;
        std::vector<Step> steps;
        // The class values the element's cache holds at the end, oldest first.
        std::vector<std::string> cached;
    };
    // The cache holds three values: from p, the steps q, r and "p r" bring a fourth, and p drops
    // out. A saved state also depends on the element's other attributes: once the style is
    // width:60px, the p saved under 50px does not come back, but the q left behind under 60px
    // does. For the div with an element child the class values are still recorded, though no state
    // is restored. A step to or from .w leaves the cache empty.
    std::vector<Case> const cases = {
        { "a toggle back and forth", "<span id=t class=\"p\" style=\"width:50px\">ok go</span>",
            { { "p q", false, false }, { "p", false, true }, { "p q", false, true }, { "p", false, true } },
            { "p", "p q" } },
        { "an element child never uses the cache", "<div id=t class=\"p\" style=\"width:50px\"><b>ok</b></div>",
            { { "p q", false, false }, { "p", false, false }, { "p q", false, false } }, { "p q", "p" } },
        { "a fourth value drops the oldest", "<span id=t class=\"p\" style=\"width:50px\">ok</span>",
            { { "q", false, false }, { "r", false, false }, { "p r", false, false }, { "r", false, true } },
            { "q", "r", "p r" } },
        { "a change that is not paint-only empties the cache", "<span id=t class=\"p\" style=\"width:50px\">ok</span>",
            { { "q", false, false }, { "w", false, false }, { "q", false, false } }, {} },
        { "another attribute change misses", "<span id=t class=\"p\" style=\"width:50px\">ok</span>",
            { { "q", false, false }, { "width:60px", true, false }, { "p", false, false }, { "q", false, true } },
            { "p", "q" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        auto document = engine.build(std::string(sheet) + "<div>" + std::string(c.element) + "</div>", master_sheet);
        ASSERT_EQ(document->ensure_hole_index().holes_ready, 1);
        auto id = engine.by_id(*document, "t");
        // Copied before the first step. A later restored p has to be this very record, not merely
        // an equal style.
        auto const first_style = document->element(id).computed_style;
        // These two follow what the holes hold now. patches_for finds a hole by its current value,
        // so without the update after each patch the next step would look for a value that is
        // gone.
        std::string class_value = "p";
        std::string style_value = "width:50px";
        for (auto const& step : c.steps) {
            SCOPED_TRACE(step.value);
            // A reference, so that the assignment after the patch updates the class or the style,
            // whichever this step changed.
            std::string& current = step.style ? style_value : class_value;
            auto patches = patches_for(*document, { { current, step.value } });
            auto expected_text = patched_text(*document, patches);
            // The counter keeps growing from step to step, so a step is judged by the difference:
            // 1 when a state came back, 0 when not.
            auto const restored = document->patching.class_states_restored;
            auto const before = document->element(id).computed_style;
            std::uint8_t changed = 0;
            ASSERT_EQ(apply_hole_patch(*document, engine.context, patches, changed), 1);
            current = step.value;
            EXPECT_EQ(document->patching.class_states_restored - restored, step.restored ? 1u : 0u);
            // A restored state is one saved before: not a style computed now.
            EXPECT_NE(document->element(id).computed_style.same_record(before), true);
            // The first case gets here twice: both of its returns to p must give the record the
            // element started with.
            if (step.restored && step.value == "p") {
                EXPECT_TRUE(document->element(id).computed_style.same_record(first_style));
            }
            release_detached_content(*document);
            auto rebuilt = engine.build(expected_text, master_sheet);
            EXPECT_EQ(dumps(engine, *document, 300), dumps(engine, *rebuilt, 300));
        }
        // The order of the records is compared along with their values, since it decides which one
        // drops out when a fourth value arrives.
        std::vector<std::string> cached;
        for (auto const& record : document->element(id).cold_or_initial().patch_styles) {
            cached.push_back(record.class_text);
        }
        EXPECT_EQ(cached, c.cached);
    }
    // With the cache switched off the transitions are still noted, and nothing comes back.
    Engine engine;
    engine.context.class_state_cache = 0;
    auto document = engine.build(
        std::string(sheet) + "<div><span id=t class=\"p\" style=\"width:5px\">ok</span></div>", master_sheet);
    std::uint8_t changed = 0;
    // Going to q and back to p, two paint-only classes, is a toggle that could restore p with the
    // cache on. Here both patches must succeed without it.
    ASSERT_EQ(apply_hole_patch(*document, engine.context, patches_for(*document, { { "p", "q" } }), changed), 1);
    ASSERT_EQ(apply_hole_patch(*document, engine.context, patches_for(*document, { { "q", "p" } }), changed), 1);
    EXPECT_EQ(document->patching.class_states_restored, 0u);
    auto const& records = document->element(engine.by_id(*document, "t")).cold_or_initial().patch_styles;
    // Two changes leave two records even with the cache off: the first is for q and notes the
    // transition with p, the second is for p and notes the one with q.
    ASSERT_EQ(records.size(), 2u);
    // A text colour comes and goes: paint level 3 both ways.
    EXPECT_EQ(records[0].class_text, "q");
    EXPECT_EQ(records[0].transitions.at("p"), 3);
    EXPECT_EQ(records[1].transitions.at("q"), 3);
    // With class holes switched off a class change refuses.
    engine.context.patch_class_holes = 0;
    // The element is back at class p, so this is the same change that was accepted above. The
    // switch alone makes it a refusal.
    EXPECT_EQ(apply_hole_patch(*document, engine.context, patches_for(*document, { { "p", "q" } }), changed), -1);
}

// Each patching switch turns its fast road off alone; the document still ends as a build of
// its text does.
TEST(HolePatch, SwitchesTurnTheirRoadsOff)
{
    struct Case {
        char const* name;
        // Points at the switch the case sets to 0; null leaves the context as it is. The first
        // four cases form two pairs with the same edit, so a different outcome within a pair comes
        // from the switch.
        std::uint8_t document::EngineContext::*off;
        Edit edit;
        bool layout_kept;
        // The div's text records carry the div's style serial: restyled with it, or neither
        // restyled.
        bool same_serial;
    };
    Case const cases[] = {
        { "all on: digits of one width", nullptr, { "12 apples", "34 apples" }, true, true },
        { "texts_keep_layout", &document::EngineContext::texts_keep_layout, { "12 apples", "34 apples" }, false, true },
        { "all on: a text colour", nullptr, { "x", "x on" }, true, true },
        { "keep_layout", &document::EngineContext::keep_layout, { "x", "x on" }, false, true },
        // The page holds an svg: widths are restyled with their subtrees (see
        // WidthOnlyChangesRestyleTheirElementsAlone for the isolation and its switch).
        { "all on: a width", nullptr, { "width:10px", "width:20px" }, false, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        layout::testing::FixedMetricContainer metrics;
        // The lambda holds `metrics` by reference, so `metrics` must be alive whenever the
        // document is patched or laid out. The digit case needs a measure: with none, the same
        // edit does not keep the layout, as "nothing to measure with" in
        // WordsThatLineUpAreReplacedInPlace shows.
        engine.context.measure_text
            = [&](std::string_view text, std::uint64_t font, css_length::FontMetrics const& font_metrics) {
                  return metrics.text_width(text, font, font_metrics);
              };
        if (c.off) {
            engine.context.*c.off = 0;
        }
        // The switches are set before the build. The dump that follows is made for its layout,
        // since a patch can keep a layout only when there is one.
        auto document = engine.build(page, master_sheet);
        (void)dumps(engine, *document, 300);
        auto const patches = patches_for(*document, { c.edit });
        auto const expected_text = patched_text(*document, patches);
        std::uint8_t changed = 0;
        ASSERT_EQ(apply_hole_patch(*document, engine.context, patches, changed), 1);
        // Read before the next call of dumps, because that lays the document out again.
        EXPECT_EQ(document->patching.layout_kept, c.layout_kept ? 1 : 0);
        auto const div = engine.by_id(*document, "a");
        // The div's first child is the record of a word, which carries a computed style of its own
        // that can be compared with the div's.
        auto const word = document->element(div).children.front();
        EXPECT_EQ(document->element(word).computed_style->serial == document->element(div).computed_style->serial,
            c.same_serial);
        auto rebuilt = engine.build(expected_text, master_sheet);
        EXPECT_EQ(dumps(engine, *document, 300), dumps(engine, *rebuilt, 300));
    }
}

TEST(HolePatch, SelectorsThatReachFurtherRefuse)
{
    struct Case {
        std::string_view sheet;
        std::vector<Edit> edits;
        // 1 means the patch was taken. -2 comes back where the document has to be rebuilt, here
        // for a style attribute that a selector reads and, further down, for a width beside
        // generated content. -1 marks the other refusals.
        std::int32_t result;
    };
    // What counts is whether the new value could alter matching elsewhere. When x becomes y, .y
    // touches the div alone and passes, while .y span reaches its child and is refused. div + p
    // and p:empty name no class, yet a class change is refused with them in the sheet. .q::before
    // passes, as nothing here has class q, and a text that becomes z has nothing to do with .z.
    // The last case has no rules: the text of an option is refused by itself.
    std::vector<Case> const cases = {
        { "[style] { color: red }", { { "width:10px", "width:20px" } }, -2 },
        { ".q::before { content: 'x' }", { { "width:10px", "width:20px" } }, 1 },
        { "div + p { color: red }", { { "x", "y" } }, -1 },
        { "p:empty { color: red }", { { "x", "y" } }, -1 },
        { ".y span { color: red }", { { "x", "y" } }, -1 },
        { ".y { color: red }", { { "x", "y" } }, 1 },
        { ".z { color: red }", { { "hello world", "z" } }, 1 },
        { "", { { "first", "second" } }, -1 },
    };
    for (auto const& c : cases) {
        Engine engine;
        auto document = engine.build("<style>" + std::string(c.sheet)
                + "</style><div class=\"x\" style=\"width:10px\">hello world<span>s</span></div><p>t</p>"
                  "<select><option>first</option></select>",
            master_sheet);
        auto patches = patches_for(*document, c.edits);
        std::uint8_t changed = 0;
        EXPECT_EQ(apply_hole_patch(*document, engine.context, patches, changed), c.result) << c.sheet;
    }
    // A width change meeting a generated child rebuilds.
    Engine engine;
    // Here the element itself matches .g::before, unlike with .q::before above, so the same width
    // change gives -2 and `changed` stays 0.
    auto document = engine.build(
        "<style>.g::before { content: 'x' }</style><div class=\"g\" style=\"width:10px\">a</div>", master_sheet);
    std::uint8_t changed = 0;
    EXPECT_EQ(apply_hole_patch(
                  *document, engine.context, patches_for(*document, { { "width:10px", "width:20px" } }), changed),
        -2);
    EXPECT_EQ(changed, 0);
    // Holes past the last are ignored.
    HolePatch const past[] = { { 1000, "x" } };
    // Ignoring a hole counts as success: the result is 1 and not a refusal.
    EXPECT_EQ(apply_hole_patch(*document, engine.context, past, changed), 1);
}

TEST(HolePatch, Utf8)
{
    struct Case {
        std::string_view text;
        bool valid;
    };
    // The cases sit at the edges of the encoding. F4 8F BF BF is U+10FFFF, the last code point,
    // and F4 90 80 80 would be the one after it. C1 BF and E0 9F BF use more bytes than their
    // values need, and ED BF BF encodes the surrogate U+DFFF. 80 is a continuation byte without a
    // lead, C3 a lead without its continuation, and E2 82 lacks its third byte.
    Case const cases[] = {
        { "plain", true },
        { "\xC3\xA9", true },
        { "\xE2\x82\xAC", true },
        { "\xF0\x9F\x98\x80", true },
        { "\xF4\x8F\xBF\xBF", true },
        { "\x80", false },
        { "\xC3", false },
        { "\xC1\xBF", false },
        { "\xE0\x9F\xBF", false },
        { "\xED\xBF\xBF", false },
        { "\xF4\x90\x80\x80", false },
        { "\xF5\x80\x80\x80", false },
        { "\xE2\x82", false },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
    }
}

}
}

namespace brindle::patch {
namespace {

// Found by fuzzing: texts with control bytes and broken UTF-8 around them.
TEST(HolePatch, FuzzFindings)
{
    struct Case {
        std::string page;
        std::vector<Edit> edits;
    };
    // The literals are split after their escapes because a hex escape takes in the hex digits that
    // follow: in "\x01dth" the d would become part of the escape, and in "\x861 2" the 1. The
    // first page gets three edits in one patch, and the next two pages repeat two of them alone.
    std::vector<Case> const cases = {
        { "<div class=\"a\" sty2le=\"width:1px\">hi there</div><p>c\x86"
          "1 2</p>",
            { { "a", "b" },
                { "hi there",
                    "\x01\x01"
                    "dth:10px;" },
                { "c\x86"
                  "1 2",
                    "yo yo" } } },
        { "<div>hi there</div>",
            { { "hi there",
                "\x01\x01"
                "dth:10px;" } } },
        { "<p>c\x86"
          "1 2</p>",
            { { "c\x86"
                "1 2",
                "yo yo" } } },
        // White space opening the document's first text: a build drops it or puts it in
        // the head or the html element.
        { "\xff<d", { { "\xff", "\fb" } } },
        { "<div>x</div>", { { "x", " y" } } },
    };
    for (auto const& c : cases) {
        Engine engine;
        auto document = engine.build(c.page, master_sheet);
        auto patches = patches_for(*document, c.edits);
        auto expected_text = patched_text(*document, patches);
        std::uint8_t changed = 0;
        // The result is not fixed by the case: a refusal is as good as a patch. What must hold is
        // that an accepted patch leaves the tree that a build of the new text gives.
        auto result = apply_hole_patch(*document, engine.context, patches, changed);
        release_detached_content(*document);
        if (result == 1) {
            auto rebuilt = engine.build(expected_text, master_sheet);
            EXPECT_EQ(engine.dump(*document), engine.dump(*rebuilt)) << expected_text;
        }
    }
}

}
}

namespace brindle::patch {
namespace {

// With a measure to ask, a text whose new words line up with the old ones changes only the
// texts of its word records: the records and the render tree stay, and the layout too when
// the words measure as they did; the document still ends where a fresh build of the new
// text starts. Anything else is split into new records as before.
TEST(HolePatch, WordsThatLineUpAreReplacedInPlace)
{
    // Beside the plain texts stand one with a text-transform and one with a letter-spacing, whose
    // words are not replaced in place. The first paragraph also has a text next to a span, the one
    // case here that needs a new render tree.
    constexpr std::string_view words_page = "<div id=\"a\">hello world</div><p><span>12 apples</span> and more</p>"
                                            "<p style=\"text-transform:uppercase\">ab cd</p>"
                                            "<p style=\"letter-spacing:2px\">ef gh</p>";
    struct Case {
        char const* name;
        Edit edit;
        // Whether the engine gets a measure_text. Without one the patch cannot compare the widths
        // of old and new words, and the text is split anew.
        bool measured;
        // The word records and render items stay; the last layout stays valid too.
        bool in_place;
        // In these cases true only together with `in_place`: a text split into new records is laid
        // out again.
        bool layout_kept;
        // The render tree stays: a text split anew that is its parent's whole content
        // gets new text items under the parent's item.
        bool tree_kept;
    };
    // Two questions separate the cases. First the words have to line up: "34 apples" replaces "12
    // apples" word for word, while a doubled space or a third word splits the text anew. Then the
    // widths decide about the layout: with the fixed metrics 34 measures the same as 12 and the
    // layout stays, whereas 345 is wider and the kept tree is laid out again.
    Case const cases[] = {
        { "digits of the same width", { "12 apples", "34 apples" }, true, true, true, true },
        { "a word of the same width", { "hello world", "hello there" }, true, true, true, true },
        // The kept tree is laid out again: its cached layouts no longer hold.
        { "a wider word", { "12 apples", "345 apples" }, true, true, false, true },
        { "a narrower word", { "hello world", "hello w" }, true, true, false, true },
        { "a space that changed", { "hello world", "hello  world" }, true, false, false, true },
        { "another word count", { "hello world", "hello big world" }, true, false, false, true },
        { "fewer words in an inline box", { "12 apples", "apples" }, true, false, false, true },
        { "a transformed text", { "ab cd", "xy zw cd" }, true, false, false, true },
        { "a spaced text", { "ef gh", "xy gh" }, true, false, false, true },
        { "nothing to measure with", { "12 apples", "34 apples" }, false, false, false, true },
        // Not the parent's whole content: the render tree is built anew.
        { "a text beside an element", { " and more", " and some more" }, true, false, false, false },
    };
    for (auto const& c : cases) {
        // The expected flags are the same for both widths: what a patch keeps must not depend on
        // how much room the words have.
        for (float width : { 300.0f, 40.0f }) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
            Engine engine;
            layout::testing::FixedMetricContainer metrics;
            if (c.measured) {
                engine.context.measure_text
                    = [&](std::string_view text, std::uint64_t font, css_length::FontMetrics const& font_metrics) {
                          return metrics.text_width(text, font, font_metrics);
                      };
            }
            auto document = engine.build(words_page, master_sheet);
            (void)dumps(engine, *document, width);
            // The tree counts as kept when both the root's handle and the number of builds are
            // unchanged. The count also catches a new tree whose root happens to get an equal
            // handle.
            auto const root_item = document->render.root_item;
            auto const builds = document->render.builds;
            auto const patches = patches_for(*document, { c.edit });
            ASSERT_EQ(patches.size(), 1u);
            // A copy of the hole's list of records, taken before the patch because the patch may
            // replace the list in the index.
            auto const records = document->ensure_hole_index().template_holes[patches[0].hole].elements;
            auto const expected_text = patched_text(*document, patches);
            std::uint8_t changed = 0;
            ASSERT_EQ(apply_hole_patch(*document, engine.context, patches, changed), 1);
            EXPECT_EQ(changed, 1);
            // One word differs in each of the in-place cases, so the count is 1 even though the
            // texts have two words.
            EXPECT_EQ(document->patching.words_replaced, c.in_place ? 1u : 0u);
            EXPECT_EQ(document->patching.layout_kept, c.layout_kept ? 1 : 0);
            EXPECT_EQ(document->ensure_hole_index().template_holes[patches[0].hole].elements == records, c.in_place);
            EXPECT_EQ(document->render.root_item == root_item && document->render.builds == builds, c.tree_kept);
            // Items wait for layout just when the tree was kept and the layout was not. A kept
            // layout has nothing to redo, and a new tree starts with the list empty.
            EXPECT_EQ(!document->render.dirty_items.empty(), c.tree_kept && !c.layout_kept);
            auto rebuilt = engine.build(expected_text, master_sheet);
            EXPECT_EQ(dumps(engine, *document, width), dumps(engine, *rebuilt, width));
            // A second change of the spliced words goes the same way.
            if (c.tree_kept && !c.in_place) {
                // The hole now holds the first edit's new value, so that is the value to look up.
                // Four words replace it, a count that none of the first edits left, so the text is
                // split once more.
                auto const again = patches_for(*document, { { c.edit.value, "one two three four" } });
                ASSERT_EQ(apply_hole_patch(*document, engine.context, again, changed), 1);
                // `builds` is still the count from before the first patch, so this checks both
                // patches together: neither may build the tree anew.
                EXPECT_EQ(document->render.builds, builds);
                auto rebuilt_again = engine.build(patched_text(*document, again), master_sheet);
                EXPECT_EQ(dumps(engine, *document, width), dumps(engine, *rebuilt_again, width));
            }
        }
    }
}

// Flex items of words patched between layouts: the layouts that keep a box of words'
// stretch or a single word's line give what full layouts give (which also finish lines of
// words by their item pass), before and after each change, the changed box laid out again
// from its kept tree or from a new one.
TEST(HolePatch, FlexItemsOfWordsPatchedBetweenLayouts)
{
    // The wrapping flex items hold a single word, two words, a word in a box of fixed width and a
    // word in a box with its own text-align, so that the edits below cover changes of text, of
    // width and of alignment.
    constexpr std::string_view flex_page
        = "<div style=\"display:flex;flex-wrap:wrap\"><div id=\"a\">hello</div><div>ab cd</div>"
          "<div style=\"width:10px\">x</div><div style=\"text-align:left\">wide</div></div>";
    // Some edits change the kind of item and not just its size: "ab cd" to "abcd" turns two words
    // into one, and "hello there friend" does the reverse. The last entry changes two items in a
    // single patch.
    std::vector<Edit> const edits[] = {
        { { "hello", "world" } },
        { { "hello", "hi" } },
        { { "hello", "hello there friend" } },
        { { "ab cd", "abcd" } },
        { { "width:10px", "width:30px" } },
        { { "text-align:left", "text-align:right" } },
        { { "wide", "w" }, { "hello", "yes" } },
    };
    for (auto const& edit : edits) {
        // Width 0 is a real input here: layout_document has to succeed with it, and the dumps have
        // to agree there too.
        for (float width : { 300.0f, 40.0f, 0.0f }) {
            SCOPED_TRACE(std::string(edit[0].value) + " at " + std::to_string(width));
            Engine engine;
            layout::testing::FixedMetricContainer metrics;
            engine.context.measure_text
                = [&](std::string_view text, std::uint64_t font, css_length::FontMetrics const& font_metrics) {
                      return metrics.text_width(text, font, font_metrics);
                  };
            // Two documents of the same text get the same patches. `kept` is laid out with the
            // context as it comes, `full` with three of its switches set to 0, so a difference
            // between their dumps points to one of those shortcuts.
            auto kept = engine.build(flex_page, master_sheet);
            auto full = engine.build(flex_page, master_sheet);
            layout::LayoutContext kept_context { metrics };
            layout::LayoutContext full_context { metrics };
            full_context.reuse_unstretched_words = 0;
            full_context.reuse_single_word_layouts = 0;
            full_context.plain_line_sums = 0;
            // An ASSERT inside a lambda returns from the lambda alone, so a failed layout is
            // reported here while the test itself goes on.
            auto lay_out_both = [&] {
                ASSERT_TRUE(layout::layout_document(*kept, kept_context, width, 600));
                ASSERT_TRUE(layout::layout_document(*full, full_context, width, 600));
                EXPECT_EQ(layout::dump_layout(*kept, *engine.context.names, layout::DumpEdges::Yes),
                    layout::dump_layout(*full, *engine.context.names, layout::DumpEdges::Yes));
                // The counts have to agree as well as the boxes: a shortcut must account for its
                // calls, cache hits and cache misses as the full layout does.
                EXPECT_EQ((std::array { kept->render.layout_calls, kept->render.layout_cache_hits,
                              kept->render.layout_cache_misses }),
                    (std::array {
                        full->render.layout_calls, full->render.layout_cache_hits, full->render.layout_cache_misses }));
            };
            lay_out_both();
            // The holes are looked up separately in each document, because each has its own index.
            for (auto* document : { kept.get(), full.get() }) {
                std::uint8_t changed = 0;
                ASSERT_EQ(apply_hole_patch(*document, engine.context, patches_for(*document, edit), changed), 1);
            }
            lay_out_both();
            // The holes already hold the new values, so no patches are passed. The rebuild is a
            // third opinion, for `kept` and `full` could agree and both be wrong.
            auto rebuilt = engine.build(patched_text(*kept, {}), master_sheet);
            layout::LayoutContext rebuilt_context { metrics };
            ASSERT_TRUE(layout::layout_document(*rebuilt, rebuilt_context, width, 600));
            EXPECT_EQ(layout::dump_layout(*kept, *engine.context.names, layout::DumpEdges::Yes),
                layout::dump_layout(*rebuilt, *engine.context.names, layout::DumpEdges::Yes));
        }
    }
}

// A style change keeps the render tree when every property it changes is one the layout
// reads again from the computed style for the element's display, and keeps the layout too
// when every one only repaints; the element whose boxes move is laid out again in the kept
// tree. Every case ends as a build of its text does.
TEST(HolePatch, StyleHolesKeepWhatTheLayoutReadsAgain)
{
    // Hides the `page` of the enclosing namespace. The style values differ from element to element
    // so that each edit finds its own hole: letter-spacing:1px and letter-spacing:2px, for
    // example, keep the plain case apart from the one with a nested element.
    constexpr std::string_view page
        = "<style>.t { display: table-cell } .g::before { content: 'x' }</style>"
          "<div style=\"padding:4px\"><div style=\"margin:2px\">one two three</div>"
          "<p>x <span style=\"padding:1px\">inline words</span> y</p></div>"
          "<div class=\"t\" style=\"padding:3px\">cell</div><div class=\"g\" style=\"height:5px\">g</div>"
          "<div style=\"border:1px solid red;width:50%\">b</div>"
          "<div style=\"text-align:left\">t u v</div><p style=\"visibility:visible\">w</p>"
          "<p style=\"outline:1px solid red\">o</p><p style=\"letter-spacing:1px\">ls</p>"
          "<div style=\"position:relative;left:1px\">r</div><span style=\"width:4px\">iw</span>"
          "<p style=\"box-shadow:1px 1px red\">s</p><p style=\"letter-spacing:2px\">n <b>nested words</b></p>"
          "<div style=\"position:relative;z-index:1\">z</div>";
    struct Case {
        char const* name;
        Edit edit;
        bool tree_kept;
        // No case has this true with `tree_kept` false: the boxes of a layout are held in the
        // items of the render tree, so a new tree needs a new layout.
        bool layout_kept;
    };
    // The property alone does not decide: padding keeps the tree for a block, but not for the
    // inline span or the table cell. One property that needs a new tree settles the whole change,
    // as in "margin:3px;display:inline". That a change only repaints is not enough either: an
    // outline builds the tree anew, while a box shadow keeps both the tree and the layout.
    Case const cases[] = {
        { "a padding", { "padding:4px", "padding:9px 1px" }, true, false },
        { "a margin", { "margin:2px", "margin:0 20px" }, true, false },
        { "a width added", { "margin:2px", "margin:2px;width:30px" }, true, false },
        { "an inline padding", { "padding:1px", "padding:0 12px" }, false, false },
        { "an inline width", { "width:4px", "width:9px" }, true, false },
        { "a percent width", { "border:1px solid red;width:50%", "border:1px solid red;width:20%" }, true, false },
        { "a size beside another change", { "margin:2px", "margin:3px;display:inline" }, false, false },
        { "a border width", { "border:1px solid red;width:50%", "border:4px solid red;width:50%" }, false, false },
        { "a table cell", { "padding:3px", "padding:8px" }, false, false },
        { "a height beside generated content", { "height:5px", "height:9px" }, true, false },
        { "a text alignment", { "text-align:left", "text-align:right" }, true, false },
        { "a letter spacing", { "letter-spacing:1px", "letter-spacing:3px" }, true, false },
        { "a letter spacing the children inherit", { "letter-spacing:2px", "letter-spacing:5px" }, true, false },
        { "a stacking order", { "position:relative;z-index:1", "position:relative;z-index:2" }, true, false },
        { "a relative offset", { "position:relative;left:1px", "position:relative;left:7px" }, true, false },
        // Paint-only, but not read again by the layout: the render tree is built anew.
        { "a visibility", { "visibility:visible", "visibility:hidden" }, false, false },
        { "an outline", { "outline:1px solid red", "outline:3px solid red" }, false, false },
        // Paint-only and read again: the tree and the layout stay.
        { "a box shadow", { "box-shadow:1px 1px red", "box-shadow:2px 2px blue" }, true, true },
    };
    for (auto const& c : cases) {
        for (float width : { 300.0f, 60.0f }) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
            // No measure_text is set, unlike in the tests that replace words, as the edits here
            // change style attributes and leave the texts alone.
            Engine engine;
            auto document = engine.build(page, master_sheet);
            (void)dumps(engine, *document, width);
            auto const root_item = document->render.root_item;
            auto const builds = document->render.builds;
            auto const patches = patches_for(*document, { c.edit });
            ASSERT_EQ(patches.size(), 1u);
            auto const expected_text = patched_text(*document, patches);
            std::uint8_t changed = 0;
            ASSERT_EQ(apply_hole_patch(*document, engine.context, patches, changed), 1);
            EXPECT_EQ(document->render.root_item == root_item && document->render.builds == builds, c.tree_kept);
            EXPECT_EQ(document->patching.layout_kept, c.layout_kept ? 1 : 0);
            auto rebuilt = engine.build(expected_text, master_sheet);
            EXPECT_EQ(dumps(engine, *document, width), dumps(engine, *rebuilt, width));
        }
    }
}

// A width-only style change restyles its element without the subtree when nothing else of
// the patch or the document can reach further (class changes, svg content, table
// fix-ups) and the element and its children pass the isolation test.
TEST(HolePatch, WidthOnlyChangesRestyleTheirElementsAlone)
{
    // The elements after a each bring one reason why a width change is not done alone: b starts
    // from auto, d has a child that inherits the width, e is inline, f gets a custom property from
    // its class, and g changes its colour in the same edit.
    constexpr std::string_view plain = "<style>.k { --w: 3px } .i { width: inherit } .on { color: red }</style>"
                                       "<div id=\"a\" class=\"x\" style=\"width:10px\">hello world</div>"
                                       "<div id=\"b\" style=\"width:auto\">b</div>"
                                       "<div id=\"d\" style=\"width:12px\"><p class=\"i\">d</p></div>"
                                       "<span id=\"e\" style=\"width:13px\">e</span>"
                                       "<div id=\"f\" class=\"k\" style=\"width:14px\">f</div>"
                                       "<div id=\"g\" style=\"width:15px;color:red\">g</div>";
    // These need names of their own, because a Case holds its page as a view and the joined
    // strings must outlive the table.
    std::string const with_svg = std::string(plain) + "<svg width=\"9\" height=\"9\"></svg>";
    std::string const with_table = std::string(plain) + "<div style=\"display:table-cell\">t</div>";
    struct Case {
        char const* name;
        std::string_view page;
        char const* element;
        std::vector<Edit> edits;
        std::uint8_t document::EngineContext::*off;
        bool alone;
    };
    using C = document::EngineContext;
    // The first case is the plain one that passes. The next five repeat its edit with one obstacle
    // each: a switch set to 0 (twice), a class change in the same patch, and an svg or a table
    // cell elsewhere in the document.
    Case const cases[] = {
        { "a width", plain, "a", { { "width:10px", "width:20px" } }, nullptr, true },
        { "width_only_isolation", plain, "a", { { "width:10px", "width:20px" } }, &C::width_only_isolation, false },
        { "keep_render_items", plain, "a", { { "width:10px", "width:20px" } }, &C::keep_render_items, false },
        { "with a class change", plain, "a", { { "x", "x on" }, { "width:10px", "width:20px" } }, nullptr, false },
        { "in a document with an svg", with_svg, "a", { { "width:10px", "width:20px" } }, nullptr, false },
        { "in a document with table fix-ups", with_table, "a", { { "width:10px", "width:20px" } }, nullptr, false },
        { "from an auto width", plain, "b", { { "width:auto", "width:20px" } }, nullptr, false },
        { "a child inheriting the width", plain, "d", { { "width:12px", "width:22px" } }, nullptr, false },
        { "an inline box", plain, "e", { { "width:13px", "width:23px" } }, nullptr, false },
        { "a custom property", plain, "f", { { "width:14px", "width:24px" } }, nullptr, false },
        { "more than the width", plain, "g", { { "width:15px;color:red", "width:25px;color:blue" } }, nullptr, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        if (c.off) {
            engine.context.*c.off = 0;
        }
        auto document = engine.build(c.page, master_sheet);
        (void)dumps(engine, *document, 300);
        auto const id = engine.by_id(*document, c.element);
        auto const child = document->element(id).children.front();
        // The child shows how far the restyle went. A restyle of the subtree gives the child a new
        // serial, so an unchanged serial means that the element was restyled alone.
        auto const serial = document->element(child).computed_style->serial;
        auto const patches = patches_for(*document, c.edits);
        auto const expected_text = patched_text(*document, patches);
        std::uint8_t changed = 0;
        ASSERT_EQ(apply_hole_patch(*document, engine.context, patches, changed), 1);
        EXPECT_EQ(document->element(child).computed_style->serial == serial, c.alone);
        auto rebuilt = engine.build(expected_text, master_sheet);
        EXPECT_EQ(dumps(engine, *document, 300), dumps(engine, *rebuilt, 300));
    }
}

// Resolving var() into a declared style clears its declarations' marks: the width-only road
// reads the style's own mark too, for the element and for its children, on every pass.
TEST(HolePatch, WidthOnlyChangesSeeVarValuesResolvedIntoTheDeclaredStyles)
{
    // v and s use the variable in a child, through a rule and through a style attribute; o and r
    // use it on the element itself, through its style attribute and through a rule. n uses no
    // variable and is the one that is restyled alone. The widths run from 16px to 20px so that
    // each edit finds its own hole.
    constexpr std::string_view page = "<style>body { --w: 5px } .vw { width: var(--w) } .ov { margin-left: var(--w) }"
                                      "</style>"
                                      "<div id=\"v\" style=\"width:16px\"><p class=\"vw\">v</p></div>"
                                      "<div id=\"s\" style=\"width:17px\"><p style=\"margin-left:var(--w)\">s</p></div>"
                                      "<div id=\"o\" style=\"width:18px;margin-left:var(--w)\">o</div>"
                                      "<div id=\"r\" class=\"ov\" style=\"width:19px\">r</div>"
                                      "<div id=\"n\" style=\"width:20px\"><p>n</p></div>";
    struct Case {
        char const* name;
        char const* element;
        Edit edit;
        bool alone;
    };
    Case const cases[] = {
        { "a child's rules", "v", { "width:16px", "width:26px" }, false },
        { "a child's style attribute", "s", { "width:17px", "width:27px" }, false },
        { "another property of the element's style attribute", "o",
            { "width:18px;margin-left:var(--w)", "width:28px;margin-left:var(--w)" }, false },
        { "the element's rules", "r", { "width:19px", "width:29px" }, false },
        { "no var()", "n", { "width:20px", "width:30px" }, true },
    };
    for (auto const& c : cases) {
        for (int passes : { 1, 2 }) {
            SCOPED_TRACE(std::string(c.name) + ", passes " + std::to_string(passes));
            Engine engine;
            auto document = engine.build(page, master_sheet);
            // The build has already computed the styles once, so this runs passes - 1 times: not
            // at all for 1 and once for 2. In the second computation the declared styles may
            // already hold resolved values, where a look at the declarations' marks alone would no
            // longer find a var().
            for (int pass = 1; pass < passes; ++pass) {
                document->compute_styles(engine.context, *document->root, true);
            }
            (void)dumps(engine, *document, 300);
            auto const id = engine.by_id(*document, c.element);
            auto const child = document->element(id).children.front();
            auto const serial = document->element(child).computed_style->serial;
            auto const patches = patches_for(*document, { c.edit });
            auto const expected_text = patched_text(*document, patches);
            std::uint8_t changed = 0;
            ASSERT_EQ(apply_hole_patch(*document, engine.context, patches, changed), 1);
            // The answer has to be the same after one pass and after two, which is why `alone`
            // does not depend on `passes`.
            EXPECT_EQ(document->element(child).computed_style->serial == serial, c.alone);
            auto rebuilt = engine.build(expected_text, master_sheet);
            EXPECT_EQ(dumps(engine, *document, 300), dumps(engine, *rebuilt, 300));
        }
    }
}

// The values that compositor and background changes touch, and some they must not, of
// every element with an id.
std::string painted_values(document::Document const& document)
{
    std::string out;
    for (element::ElementId id = 0; id < document.elements.size(); ++id) {
        auto const& record = document.elements[id];
        auto found = record.element_fields().attributes.find("id");
        // Words and other records that are not HTML elements are skipped, as are elements without
        // an id. Each line starts with the id attribute and not with the record's index, which may
        // differ between a patched document and a rebuilt one.
        if (!element::is_html_kind(record.kind) || found == record.element_fields().attributes.end()) {
            continue;
        }
        out += found->second;
        // The first three are the properties that the compositor and background roads change;
        // color, position and margin-left are the ones they have to leave alone.
        for (auto property : { "opacity", "transform", "background-color", "color", "position", "margin-left" }) {
            // A property that gives no text is printed as "?", so the line keeps its shape and a
            // value missing in just one of the documents shows as a difference.
            out += std::string(" ") + property + "="
                + css_properties::computed_value_text(*record.computed_style, property).value_or("?");
        }
        out += "\n";
    }
    return out;
}

// a moves between two opacities below 1, e starts at 1 and so gains a layer, and d has a
// transform. The child of b does not inherit the background, the child of c does. f gets a var()
// from its class, g has a class that can change in the same patch, i sits below h, whose colour
// can change, and j marks its background !important.
constexpr std::string_view layered_page
    = "<style>.inh { background-color: inherit } .v { margin-left: var(--m, 2px) }</style>"
      "<div id=\"a\" style=\"opacity:0.5\">one two</div>"
      "<div id=\"b\" style=\"background-color:red\"><p id=\"b1\">x</p></div>"
      "<div id=\"c\" style=\"background-color:green\"><p id=\"c1\" class=\"inh\">y</p></div>"
      "<div id=\"d\" style=\"transform:rotate(10deg)\">z</div>"
      "<div id=\"e\" style=\"opacity:1\">w</div>"
      "<div id=\"f\" class=\"v\" style=\"opacity:0.6\">v</div>"
      "<div id=\"g\" class=\"gx\" style=\"opacity:0.4\">u</div>"
      "<div id=\"h\" style=\"color:red\"><div id=\"i\" style=\"opacity:0.3\">t</div></div>"
      "<div id=\"j\" style=\"background-color:navy !important\"><p>s</p></div>"
      "<svg width=\"20\" height=\"20\" style=\"opacity:0.2\"><circle cx=\"5\" cy=\"5\" r=\"3\"/></svg>";

// A change of only opacity, transform or background colour goes into the element's style in
// place, or falls back to a full restyle where a value could reach further or a layer
// comes or goes; only the background colour of an element whose children do not inherit it
// is recomputed alone. Every case ends as a build of its text does.
TEST(HolePatch, CompositorAndBackgroundChangesTakeTheirRoads)
{
    struct Case {
        char const* name;
        std::uint8_t document::EngineContext::*off;
        std::vector<Edit> edits;
        // Elements that took their change by the compositor road, written into the existing style.
        std::uint64_t in_place;
        // Elements that were tried for the compositor road and restyled in full instead. This and
        // `in_place` are both 0 when the road was not tried at all, as with a class change in the
        // same patch.
        std::uint64_t fallbacks;
        // Elements whose background colour was recomputed alone. That is the road for j with its
        // !important colour, and for b when the compositor road is switched off.
        std::uint64_t background;
        // Raised by each element that took its change in place or got as far as computing it.
        std::uint64_t changes;
        bool layout_kept;
    };
    // Short names for the two switches used in the table. Read across its rows, 0.5 to 0.8 counts
    // 1 in place and 1 change. 1 to 0.5 is computed before the new layer is noticed, so it counts
    // 1 fallback and 1 change. The background that c's child inherits falls back before anything
    // is computed: 1 fallback, 0 changes.
    auto const compositor = &document::EngineContext::allow_compositor_styles;
    auto const background = &document::EngineContext::allow_background_styles;
    // clang-format off
    Case const cases[] = {
        { "opacity within a layer", nullptr, { { "opacity:0.5", "opacity:0.8" } }, 1, 0, 0, 1, true },
        { "opacity that makes a layer", nullptr, { { "opacity:1", "opacity:0.5" } }, 0, 1, 0, 1, false },
        { "a background colour", nullptr, { { "background-color:red", "background-color:blue" } }, 1, 0, 0, 1, true },
        { "a background a child inherits", nullptr, { { "background-color:green", "background-color:blue" } }, 0, 1, 0, 0, true },
        { "a transform that stays", nullptr, { { "transform:rotate(10deg)", "transform:rotate(20deg)" } }, 1, 0, 0, 1, true },
        { "a transform that goes", nullptr, { { "transform:rotate(10deg)", "transform:none" } }, 0, 1, 0, 1, false },
        { "a declared var()", nullptr, { { "opacity:0.6", "opacity:0.7" } }, 0, 1, 0, 0, true },
        { "with a class change", nullptr, { { "gx", "gx y" }, { "opacity:0.4", "opacity:0.7" } }, 0, 0, 0, 0, true },
        { "under a changed ancestor", nullptr, { { "color:red", "color:blue" }, { "opacity:0.3", "opacity:0.6" } }, 0, 0, 0, 0, true },
        { "an svg", nullptr, { { "opacity:0.2", "opacity:0.9" } }, 0, 0, 0, 0, true },
        { "above a text split anew", nullptr, { { "opacity:0.5", "opacity:0.8" }, { "one two", "one two three" } }, 0, 0, 0, 0, false },
        { "the background alone", nullptr, { { "background-color:navy !important", "background-color:teal !important" } }, 0, 0, 1, 1, true },
        { "allow_compositor_styles", compositor, { { "opacity:0.5", "opacity:0.8" } }, 0, 0, 0, 0, true },
        { "allow_compositor_styles: the background alone", compositor, { { "background-color:red", "background-color:blue" } }, 0, 0, 1, 1, true },
        { "allow_background_styles", background, { { "background-color:navy !important", "background-color:teal !important" } }, 0, 0, 0, 0, true },
    };
    // clang-format on
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        if (c.off) {
            engine.context.*c.off = 0;
        }
        auto document = engine.build(layered_page, master_sheet);
        ASSERT_EQ(document->ensure_hole_index().holes_ready, 1);
        (void)dumps(engine, *document, 300);
        auto const patches = patches_for(*document, c.edits);
        auto const expected_text = patched_text(*document, patches);
        // A copy of the whole state. The counters keep growing, so they are checked by their
        // differences, while layout_kept describes the latest patch and is read as it is.
        auto const before = document->patching;
        std::uint8_t changed = 0;
        ASSERT_EQ(apply_hole_patch(*document, engine.context, patches, changed), 1);
        EXPECT_EQ(document->patching.compositor_in_place - before.compositor_in_place, c.in_place);
        EXPECT_EQ(document->patching.compositor_fallbacks - before.compositor_fallbacks, c.fallbacks);
        EXPECT_EQ(document->patching.background_in_place - before.background_in_place, c.background);
        EXPECT_EQ(document->patching.layout_kept, c.layout_kept ? 1 : 0);
        EXPECT_EQ(document->patching.change_count - before.change_count, c.changes);
        auto rebuilt = engine.build(expected_text, master_sheet);
        EXPECT_EQ(dumps(engine, *document, 300), dumps(engine, *rebuilt, 300));
        // The computed values are compared by id as well, to see that a change in place left the
        // element's other properties and its children's values as a build would have them.
        EXPECT_EQ(painted_values(*document), painted_values(*rebuilt));
    }
}

// A compositor change in place gives the element a new style serial and leaves its
// children's styles as they were.
TEST(HolePatch, CompositorChangesInPlaceKeepTheChildrensStyles)
{
    Engine engine;
    auto document = engine.build(layered_page, master_sheet);
    (void)dumps(engine, *document, 300);
    auto const a = engine.by_id(*document, "a");
    auto const word = document->element(a).children.front();
    auto const serial = document->element(a).computed_style->serial;
    // A raw pointer to the style object: the word has to keep the very same object, not an equal
    // one.
    auto const* word_style = document->element(word).computed_style.get();
    // Two counts of style work that have to part ways below: the patch adds 1 to the first and
    // leaves the second where it was.
    auto const computations = document->style_state.style_computations;
    auto const shaping = document->style_state.shaping_computations;
    std::uint8_t changed = 0;
    ASSERT_EQ(apply_hole_patch(
                  *document, engine.context, patches_for(*document, { { "opacity:0.5", "opacity:0.8" } }), changed),
        1);
    // The serial must change even though the rest of the style stays, so that whoever compares
    // serials sees that the element is no longer the same.
    EXPECT_NE(document->element(a).computed_style->serial, serial);
    EXPECT_FLOAT_EQ(document->element(a).computed_style->opacity, 0.8f);
    EXPECT_EQ(document->element(word).computed_style.get(), word_style);
    // What paint keeps is keyed on the computations; what shapes boxes is not.
    EXPECT_EQ(document->style_state.style_computations, computations + 1);
    EXPECT_EQ(document->style_state.shaping_computations, shaping);
}

TEST(HolePatch, ChildrenBackgroundCheck)
{
    Engine engine;
    auto document = engine.build("<style>.inh { background-color: inherit } .red { background-color: red }</style>"
                                 "<div id=\"empty\"></div>"
                                 "<div id=\"plain\"><p class=\"red\">a</p>text</div>"
                                 "<div id=\"inherits\"><p>b</p><p class=\"inh\">c</p></div>"
                                 "<div id=\"anonymous\"><p>d</p></div>",
        master_sheet);
    // Set by hand on a div whose child does not inherit its background, so the mark alone is what
    // turns the answer to false. It goes back to 0 at the end, before the document is destroyed.
    document->element(engine.by_id(*document, "anonymous")).refcounted = 1;
    struct Case {
        char const* id;
        bool expected;
    };
    // Without children nothing can inherit, so the answer is true. In "plain" the paragraph has a
    // background of its own and the text beside it does no harm. In "inherits" the second child
    // alone is enough for false.
    Case const cases[] = { { "empty", true }, { "plain", true }, { "inherits", false }, { "anonymous", false } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(document->children_background_check(engine.by_id(*document, c.id)), c.expected);
    }
    // elements.size() is one past the last valid id. It has to be answered with false and not used
    // as an index.
    EXPECT_FALSE(document->children_background_check(static_cast<element::ElementId>(document->elements.size())));
    document->element(engine.by_id(*document, "anonymous")).refcounted = 0;
}

}
}

namespace brindle::patch {
namespace {

// An edit matches the whole value of a hole, so "color:red", "background-color:red" and the
// circle's "red" are three different holes although each contains the word red.
constexpr std::string_view lists_page
    = "<style>.on { color: red } .bg { background-color: blue } .wide { width: 80px } li { display: list-item }"
      "</style>"
      "<div id=\"t\" style=\"color:red\">hello world</div>"
      "<div id=\"b\" style=\"background-color:red\">box</div>"
      "<div id=\"w\" style=\"width:10px\">w</div>"
      "<p><span id=\"s\">12 apples</span> and more</p>"
      "<ul><li id=\"li\" style=\"color:navy\">item</li></ul>"
      "<div id=\"c\" class=\"x\">words here</div>"
      "<img src=\"a.png\">"
      "<svg id=\"v\" width=\"100\" height=\"100\"><g style=\"color:teal\"><circle cx=\"5\" cy=\"5\" r=\"3\" "
      "fill=\"red\"/></g></svg>";

// A list of element ids as the elements' id attributes, or for words their texts.
std::string named(Engine const& engine, document::Document const& document, std::vector<element::ElementId> const& ids)
{
    std::string out;
    for (auto id : ids) {
        auto const& record = document.element(id);
        auto found = record.element_fields().attributes.find("id");
        // A separator goes before an entry unless the string is still empty, so t and its two
        // words print as "t hello world" and an empty list as "". A record for the space between
        // the words would show as extra blanks, so the expected strings also say that none is
        // listed.
        out += (out.empty() ? "" : " ")
            + (record.kind == element::kind_text ? record.text
                    : found != record.element_fields().attributes.end()
                    ? found->second
                    : std::string(element::Element::tag_name(document.elements, *engine.context.names, id)));
    }
    return out;
}

void measure_fixed(Engine& engine, layout::testing::FixedMetricContainer& metrics)
{
    // The lambda keeps a reference to the caller's `metrics`, which has to stay alive as long as
    // the engine may measure with it.
    engine.context.measure_text = [&](std::string_view text, std::uint64_t font, css_length::FontMetrics const& m) {
        return metrics.text_width(text, font, m);
    };
}

// What a patch leaves the renderer: whether its changes need only the listed elements
// repainted, and whether they can be redrawn in place from the listed ones.
TEST(HolePatch, ListsNameWhatToRepaintAndRedraw)
{
    struct Case {
        char const* name;
        Edit edit;
        std::uint8_t document::EngineContext::*off;
        bool layout_kept;
        // 1 means the repaint list is complete, even when it is empty; 0 means it cannot be relied
        // on. It says nothing about boxes that move: a text split anew gives 1 and an empty list
        // while the layout is not kept, so a reader needs layout_kept as well.
        std::uint8_t repaint_only;
        char const* repaint;
        // In this table 1 occurs only where the layout was kept. The redraw list then also names
        // words replaced in place, which the repaint list leaves out: "34 apples" in the one,
        // nothing in the other.
        std::uint8_t redraw_in_place;
        char const* redraw;
        // Records whose text was replaced in place. From "12 apples" to "34 apples" this is 1,
        // although the redraw list names both words. A text split anew counts 0.
        std::size_t texts_changed;
    };
    using C = document::EngineContext;
    // A changed background needs its element alone, but a changed text colour is listed as the
    // element followed by its words. Where no such run is to be had, as for the list item or with
    // collect_text_runs off, the patch gives up on both lists and leaves the flags at 0. A class
    // change ends with the same lists as the style change it amounts to: "x on" names c and its
    // words, "x bg" names c alone.
    Case const cases[] = {
        { "nothing differs", { "color:red", "color:red" }, nullptr, true, 1, "", 1, "", 0 },
        { "a background colour", { "background-color:red", "background-color:green" }, nullptr, true, 1, "b", 1, "b",
            0 },
        { "a text colour: the text run", { "color:red", "color:blue" }, nullptr, true, 1, "t hello world", 1,
            "t hello world", 0 },
        { "a text colour without text runs", { "color:red", "color:blue" }, &C::collect_text_runs, true, 0, "", 0, "",
            0 },
        { "a text colour of a list item", { "color:navy", "color:blue" }, nullptr, true, 0, "", 0, "", 0 },
        { "a text colour inside an svg", { "color:teal", "color:blue" }, nullptr, true, 0, "", 0, "", 0 },
        // SVG content makes no render item: its attributes keep the render tree and the
        // layout, its geometry too; the outermost svg is repainted and redrawn.
        { "an svg attribute: the outermost svg", { "red", "blue" }, nullptr, true, 1, "v", 1, "v", 0 },
        { "an svg radius: the outermost svg", { "3", "9" }, nullptr, true, 1, "v", 1, "v", 0 },
        { "an svg attribute, render items not kept", { "red", "blue" }, &C::keep_render_items, false, 1, "v", 0, "",
            0 },
        { "an svg attribute, layout not kept", { "red", "blue" }, &C::keep_layout, false, 1, "v", 0, "", 0 },
        { "digits in place: their words", { "12 apples", "34 apples" }, nullptr, true, 1, "", 1, "34 apples", 1 },
        { "digits in place, not listed", { "12 apples", "34 apples" }, &C::redraw_in_place_texts, true, 1, "", 0, "",
            1 },
        { "four digits move the words", { "12 apples", "1234 apples" }, nullptr, false, 1, "", 0, "", 1 },
        { "a text split anew", { "12 apples", "12 red apples" }, nullptr, false, 1, "", 0, "", 0 },
        { "a src", { "a.png", "b.png" }, nullptr, false, 1, "", 0, "", 0 },
        { "a class: a text colour", { "x", "x on" }, nullptr, true, 1, "c words here", 1, "c words here", 0 },
        { "a class: a background", { "x", "x bg" }, nullptr, true, 1, "c", 1, "c", 0 },
        { "a class: a width", { "x", "x wide" }, nullptr, false, 0, "", 0, "", 0 },
        { "nothing redrawn in place at first", { "background-color:red", "background-color:green" },
            &C::redraw_in_place_default, true, 1, "b", 0, "", 0 },
        { "a width", { "width:10px", "width:20px" }, nullptr, false, 0, "", 0, "", 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        layout::testing::FixedMetricContainer metrics;
        measure_fixed(engine, metrics);
        if (c.off) {
            engine.context.*c.off = 0;
        }
        auto document = engine.build(lists_page, master_sheet);
        (void)dumps(engine, *document, 300);
        auto const patches = patches_for(*document, { c.edit });
        auto const expected_text = patched_text(*document, patches);
        auto const builds = document->render.builds;
        auto const records = document->ensure_hole_index().template_holes[patches[0].hole].elements;
        // 7 is a marker that must survive when nothing differs, and becomes 1 when something does.
        // The call does not clear the flag first, so a caller has to give it a start value.
        std::uint8_t changed = 7;
        ASSERT_EQ(apply_hole_patch(*document, engine.context, patches, changed), 1);
        EXPECT_EQ(changed, c.edit.old_value == c.edit.value ? 7 : 1);
        auto const& patching = document->patching;
        EXPECT_EQ(patching.layout_kept, c.layout_kept ? 1 : 0);
        EXPECT_EQ(patching.repaint_only, c.repaint_only);
        EXPECT_EQ(named(engine, *document, patching.repaint_list), c.repaint);
        EXPECT_EQ(patching.redraw_in_place, c.redraw_in_place);
        EXPECT_EQ(named(engine, *document, patching.redraw_list), c.redraw);
        EXPECT_EQ(patching.text_changed.size(), c.texts_changed);
        // A restyle that builds the render tree anew or styles new texts lets the snapshot go.
        bool const new_texts = document->ensure_hole_index().template_holes[patches[0].hole].elements != records;
        EXPECT_EQ(patching.item_boxes_taken, document->render.builds == builds && !new_texts ? 1 : 0);
        EXPECT_TRUE(patching.stale_boxes.empty());
        auto rebuilt = engine.build(expected_text, master_sheet);
        EXPECT_EQ(dumps(engine, *document, 300), dumps(engine, *rebuilt, 300));
    }
}

// A compositor change of an element above a text replaced in place is restyled in full,
// as it is above any changed element: a restyle of the text would pass over it.
TEST(HolePatch, CompositorChangesAboveTextsReplacedInPlace)
{
    struct Case {
        char const* name;
        std::vector<Edit> edits;
        std::uint64_t in_place;
        std::size_t texts_changed;
    };
    // Turning "one two" into "two one" changes both word records, hence 2, and still keeps the
    // layout. The text is then the one difference between the cases, and it takes the opacity
    // change from 1 in place to 0.
    Case const cases[] = {
        { "the opacity alone", { { "opacity:0.5", "opacity:0.8" } }, 1, 0 },
        { "with the text in place", { { "opacity:0.5", "opacity:0.8" }, { "one two", "two one" } }, 0, 2 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        layout::testing::FixedMetricContainer metrics;
        measure_fixed(engine, metrics);
        auto document = engine.build(layered_page, master_sheet);
        (void)dumps(engine, *document, 300);
        auto const patches = patches_for(*document, c.edits);
        auto const expected_text = patched_text(*document, patches);
        auto const before = document->patching.compositor_in_place;
        std::uint8_t changed = 0;
        ASSERT_EQ(apply_hole_patch(*document, engine.context, patches, changed), 1);
        EXPECT_EQ(document->patching.compositor_in_place - before, c.in_place);
        EXPECT_EQ(document->patching.text_changed.size(), c.texts_changed);
        EXPECT_EQ(document->patching.layout_kept, 1);
        auto rebuilt = engine.build(expected_text, master_sheet);
        EXPECT_EQ(dumps(engine, *document, 300), dumps(engine, *rebuilt, 300));
        EXPECT_EQ(painted_values(*document), painted_values(*rebuilt));
    }
}

// The boxes noted before a patch, and those a patch that keeps the render tree but not the
// layout clears: only the items it marked for layout, or with `track_item_boxes` off all.
TEST(HolePatch, BoxSnapshotAndClearedBoxes)
{
    // The same steps run with the switch on and off, and `track` doubles as the expected value of
    // item_boxes_taken.
    for (std::uint8_t track : { 1, 0 }) {
        SCOPED_TRACE(track ? "tracked" : "not tracked");
        Engine engine;
        engine.context.track_item_boxes = track;
        auto document = engine.build(lists_page, master_sheet);
        (void)dumps(engine, *document, 300);
        // A reference to the live items, as is `patching` below. Both show whatever the latest
        // patch or layout left, so what is compared later has to be copied out in time.
        auto const& items = document->render.items;
        auto boxes = [&] {
            std::vector<document::PatchingState::ItemBox> out;
            std::vector<render_item::RenderItemHandle> stack { *document->render.root_item };
            while (!stack.empty()) {
                auto handle = stack.back();
                stack.pop_back();
                auto box = document::document_position(*document, handle, { 0, 0 });
                out.push_back({ handle.index, handle.generation, box.x, box.y, box.width, box.height });
                auto const& children = items.item(handle).children;
                // The stack gives back the last entry first, so the children go in reversed and
                // the first child is visited next. That yields tree order, the order in which the
                // snapshots are compared.
                stack.insert(stack.end(), children.rbegin(), children.rend());
            }
            return out;
        };
        auto const& patching = document->patching;
        // What a reader finds: a snapshot still pending is noted from the live tree.
        auto noted = [&] {
            // The patch may leave the snapshot pending, so reading item_boxes without this step
            // could find it not yet filled. The lambda returns a copy, which the following patches
            // do not alter.
            document->settle_item_boxes();
            return patching.item_boxes;
        };
        std::uint8_t changed = 0;
        // Two colour patches with no layout between them, the second noting what the first
        // did; the width patch then notes the boxes as the layout that followed left them.
        auto const before = boxes();
        // Red to green and back again. Colours move no box, so both snapshots must equal the boxes
        // from before the first patch.
        for (auto edit : { Edit { "background-color:red", "background-color:green" },
                 Edit { "background-color:green", "background-color:red" } }) {
            ASSERT_EQ(apply_hole_patch(*document, engine.context, patches_for(*document, { edit }), changed), 1);
            EXPECT_EQ(patching.item_boxes_taken, track);
            if (track) {
                EXPECT_EQ(noted(), before);
            }
        }
        // Going from 10px to 30px is preparation: after the layout that follows, the boxes differ
        // from `before`, so the next snapshot cannot pass by still holding the old ones.
        ASSERT_EQ(apply_hole_patch(
                      *document, engine.context, patches_for(*document, { { "width:10px", "width:30px" } }), changed),
            1);
        (void)dumps(engine, *document, 300);
        auto const laid_out = boxes();
        auto const patches = patches_for(*document, { { "width:30px", "width:20px" } });
        ASSERT_EQ(apply_hole_patch(*document, engine.context, patches, changed), 1);
        EXPECT_EQ(patching.item_boxes_taken, track);
        auto const w = engine.by_id(*document, "w");
        auto const b = engine.by_id(*document, "b");
        if (track) {
            // A patch that clears boxes notes those it clears (w's item and its ancestors)
            // and the subtree of w, where the marking started, in tree order.
            std::set<std::uint32_t> moved;
            // The first loop climbs from w's item through `parent` until the root, which has none;
            // the second adds what lies below. Both meet w's item itself, and the set takes it
            // once.
            auto const w_item = document->element(w).render_items.front();
            for (std::optional<render_item::RenderItemHandle> at = w_item; at; at = items.item(*at).parent) {
                moved.insert(at->index);
            }
            std::vector<render_item::RenderItemHandle> below { w_item };
            while (!below.empty()) {
                auto handle = below.back();
                below.pop_back();
                moved.insert(handle.index);
                auto const& children = items.item(handle).children;
                below.insert(below.end(), children.begin(), children.end());
            }
            std::vector<document::PatchingState::ItemBox> expected;
            // Filtering the full list keeps the tree order and also the positions of the last
            // layout, which the patch has since cleared in the live items.
            std::copy_if(laid_out.begin(), laid_out.end(), std::back_inserter(expected),
                [&](auto const& box) { return moved.contains(box.index); });
            EXPECT_EQ(noted(), expected);
            // The snapshot really is partial: the item of b, for one, is neither above nor below
            // w's and stays out of it.
            EXPECT_LT(expected.size(), laid_out.size());
            EXPECT_NE(laid_out, before);
            // The layout starts again where the marking started, not at the root.
            EXPECT_FALSE(document->render.relayout_roots.empty());
        }
        // A cleared box reads as a content box of four zeros. w's is cleared with tracking and
        // without; b's is cleared only without, when the patch clears the whole tree.
        auto zero = [&](element::ElementId id) {
            auto const& item = items.item(document->element(id).render_items.front());
            return item.content_x == 0 && item.content_y == 0 && item.content_width == 0 && item.content_height == 0;
        };
        EXPECT_TRUE(zero(w));
        EXPECT_EQ(zero(b), track == 0);
        EXPECT_TRUE(patching.stale_boxes.empty());
        // Passing `patches` after they were applied changes nothing, as the holes already hold
        // these values.
        auto rebuilt = engine.build(patched_text(*document, patches), master_sheet);
        EXPECT_EQ(dumps(engine, *document, 300), dumps(engine, *rebuilt, 300));
    }
}

TEST(HolePatch, TextRuns)
{
    Engine engine;
    auto document = engine.build(lists_page, master_sheet);
    auto const t = engine.by_id(*document, "t");
    struct Case {
        char const* name;
        // This and `present` are two gates: with either at 0 there is no run, even for t, which
        // gives one when both are 1.
        std::uint8_t allowed;
        std::uint8_t present;
        element::ElementId id;
        // Null where the call has to return false; otherwise the run as `named` prints it, the
        // element first and its words after it.
        char const* run;
    };
    Case const cases[] = {
        { "words and spaces", 1, 1, t, "t hello world" },
        { "not allowed", 0, 1, t, nullptr },
        { "no element", 1, 0, t, nullptr },
        { "no children", 1, 1, document->element(engine.by_id(*document, "v")).children.front(), nullptr },
        { "a child element", 1, 1, *document->element(engine.by_id(*document, "s")).parent, nullptr },
        { "a list item", 1, 1, engine.by_id(*document, "li"), nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A dummy entry goes in first, so that what follows it is what the call appended. A call
        // that returns false has to leave nothing behind it, because the names are then compared
        // with an empty string.
        std::vector<element::ElementId> run { 0 };
        EXPECT_EQ(collect_text_run(*document, c.allowed, c.present, c.id, run), c.run != nullptr);
        run.erase(run.begin());
        EXPECT_EQ(named(engine, *document, run), c.run ? c.run : "");
    }
}

// Every patch starts its lists anew; a re-parse names nothing to repaint or redraw.
TEST(HolePatch, ThePatchEntryResetsTheLists)
{
    Engine engine;
    auto document = engine.build(lists_page, master_sheet);
    (void)dumps(engine, *document, 300);
    std::uint8_t changed = 0;
    ASSERT_EQ(apply_hole_patch(*document, engine.context,
                  patches_for(*document, { { "background-color:red", "background-color:green" } }), changed),
        1);
    // The list must hold something at this point, or finding it empty after the next patch would
    // prove nothing.
    ASSERT_EQ(document->patching.repaint_list.size(), 1u);
    // The holes hold the new colour by now, so this is the page as the document stands, with the
    // green background.
    std::string html = patched_text(*document, {});
    // The new paragraph lies outside the holes. No change of hole values leads to this text, so
    // patch_from_html has to parse it again.
    html.insert(html.find("<img"), "<p>new</p>");
    ASSERT_TRUE(patch_from_html(*document, engine.context, html, changed));
    auto const& patching = document->patching;
    // 0 with an empty list says that the list is no guide to what needs repainting, unlike 1 with
    // an empty list, which says that nothing does.
    EXPECT_EQ(patching.repaint_only, 0);
    EXPECT_TRUE(patching.repaint_list.empty());
    EXPECT_EQ(patching.redraw_in_place, 0);
    EXPECT_TRUE(patching.redraw_list.empty());
    EXPECT_EQ(patching.layout_kept, 0);
}

}
}
