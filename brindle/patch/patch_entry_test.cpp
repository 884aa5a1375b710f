/*
 * Builds a document from one HTML text, brings it to another with the patch entry and compares the
 * result with a document built directly from the second text. The helper that makes the compared
 * dumps also runs the layout, so calling it before a patch is what gives the patch a document with
 * boxes to keep or drop. Both documents of a comparison come from the same engine and are laid out
 * at the same width. Beside the dumps, the tests check the road taken, the changed flag, the kept
 * record ids, the count of render tree builds and the hole index, which a dump comparison alone
 * might not tell apart.
 */
#include <gtest/gtest.h>

#include "brindle/document/testing/test_engine.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/layout_dump.h"
#include "brindle/layout/testing/fixed_metric_container.h"
#include "brindle/patch/detached_records.h"
#include "brindle/patch/patch_entry.h"
#include "brindle/patch/property_patch.h"
#include "brindle/string_id/builtin_names.h"

namespace brindle::patch {
namespace {

using document::testing::Engine;

// List items are plain blocks here, so a box with display list-item exists only where a case asks
// for one in a style attribute. Table displays are missing as well; the test that needs them
// appends its own rules.
constexpr std::string_view master_sheet = R"(
html, body, div, p, ul, li { display: block }
head, style, script, title { display: none }
span, b { display: inline }
img { display: inline-block }
)";

// Lays the document out and then returns its element dump followed by its layout dump. The layout
// is a lasting side effect on the document: callers that throw the string away call this just to
// have the document laid out before a patch.
std::string dumps(Engine& engine, document::Document& document, float width)
{
    // Made anew for each call, so the two sides of a comparison measure with containers of the
    // same make and no state passes from one layout to the next.
    layout::testing::FixedMetricContainer container;
    layout::LayoutContext context { container };
    layout::layout_document(document, context, width, 600);
    return document::dump_document(document, *engine.context.names) + "\n"
        + layout::dump_layout(document, *engine.context.names, layout::DumpEdges::Yes);
}

// The outcome a case expects. Refused stands for a false return value; the other two are told
// apart by what the document's source holds after the patch, since the test using this passes no
// road pointer.
enum class Road { Literal, Reparse, Refused };

// Two whole HTML texts, the one the document is built from and the one it is patched to, with the
// road expected between them.
struct Case {
    char const* name;
    std::string before;
    std::string after;
    Road road;
};

// Wraps content in a fixed frame, so two texts made with the same style differ only inside the
// body element. A different style argument puts the difference under the head, which the patch
// refuses. The body element takes key 1, so the cases number their own elements from 2.
std::string body(std::string_view style, std::string_view content)
{
    return "<html><head><style>" + std::string(style) + "</style></head><body data-kwid=\"1\">" + std::string(content)
        + "</body></html>";
}

// Every accepted patch ends where a document built from the new text starts, at two
// widths; a refused one leaves the document as it was.
TEST(PatchEntry, PatchedDocumentsMatchRebuilds)
{
    // The rule on g gives its element generated content, so a case that takes the class away, or
    // changes the children of such an element, also has to get the generated part right.
    std::string const style = ".on { color: red } .wide { width: 80px } .g::after { content: 'z' } li { margin: 2px }";
    std::string const list = "<ul data-kwid=\"2\"><li data-kwid=\"3\">one</li><li data-kwid=\"4\">two</li></ul>";
    // The expected road follows from where the texts differ. A difference inside a text or a
    // quoted attribute value is literal: "12 apples" to "34 pears", or class "g" to "on wide". A
    // tag or attribute that comes, goes or moves needs the re-parse, and so does a changed value
    // without quotes. The refused cases touch what styles the whole document or stands before its
    // root: a style element, a counter, the doctype, a leading comment.
    std::vector<Case> const cases = {
        { "same text", body(style, list), body(style, list), Road::Literal },
        { "text hole", body(style, "<p data-kwid=\"5\">12 apples</p>"), body(style, "<p data-kwid=\"5\">34 pears</p>"),
            Road::Literal },
        { "class hole", body(style, "<p data-kwid=\"5\" class=\"g\">x</p>"),
            body(style, "<p data-kwid=\"5\" class=\"on wide\">x</p>"), Road::Literal },
        { "item appended", body(style, list),
            body(style,
                "<ul data-kwid=\"2\"><li data-kwid=\"3\">one</li><li data-kwid=\"4\">two</li>"
                "<li data-kwid=\"6\">three</li></ul>"),
            Road::Reparse },
        { "item inserted first", body(style, list),
            body(style,
                "<ul data-kwid=\"2\"><li data-kwid=\"6\">zero</li><li data-kwid=\"3\">one</li>"
                "<li data-kwid=\"4\">two</li></ul>"),
            Road::Reparse },
        { "items swapped", body(style, list),
            body(style, "<ul data-kwid=\"2\"><li data-kwid=\"4\">two</li><li data-kwid=\"3\">one</li></ul>"),
            Road::Reparse },
        { "item removed", body(style, list), body(style, "<ul data-kwid=\"2\"><li data-kwid=\"4\">two</li></ul>"),
            Road::Reparse },
        { "attribute added", body(style, list),
            body(style,
                "<ul data-kwid=\"2\"><li data-kwid=\"3\" title=\"t\" class=\"on\">one</li>"
                "<li data-kwid=\"4\">two</li></ul>"),
            Road::Reparse },
        { "unquoted class", body(style, "<p data-kwid=5 class=g>x</p>"), body(style, "<p data-kwid=5 class=on>x</p>"),
            Road::Reparse },
        { "text with a tag", body(style, "<p data-kwid=\"5\">a b</p>"),
            body(style, "<p data-kwid=\"5\">a <b>b</b></p>"), Road::Reparse },
        { "text with a tag in a generated parent", body(style, "<p data-kwid=\"5\" class=\"g\">a b</p>"),
            body(style, "<p data-kwid=\"5\" class=\"g\">a <b>b</b> c</p>"), Road::Reparse },
        { "moved between parents",
            body(style, "<div data-kwid=\"7\"><span data-kwid=\"8\">m</span></div><div data-kwid=\"9\"></div>"),
            body(style, "<div data-kwid=\"7\"></div><div data-kwid=\"9\"><span data-kwid=\"8\">m</span></div>"),
            Road::Reparse },
        { "style text and text together", body(style, "<p data-kwid=\"5\" style=\"width:10px\">a b</p>"),
            body(style, "<p data-kwid=\"5\" style=\"width:20px;color:blue\" title=\"x\">a c</p>"), Road::Reparse },
        { "nested list grows", body(style, list),
            body(style,
                "<ul data-kwid=\"2\"><li data-kwid=\"3\">one<ul data-kwid=\"10\"><li data-kwid=\"11\">deep</li>"
                "</ul></li><li data-kwid=\"4\">two</li></ul>"),
            Road::Reparse },
        { "a new style element", body(style, list), body(style, list + "<style>p { color: red }</style>"),
            Road::Refused },
        { "a counter", body(style, list), body(style, list + "<p style=\"counter-reset: x\">c</p>"), Road::Refused },
        { "another quirks mode", body(style, list), "<!DOCTYPE html>" + body(style, list + "<p>q</p>"), Road::Refused },
        { "a comment before html", body(style, list), "<!-- c -->" + body(style, list), Road::Refused },
        { "a change under head", body(style, list), body(style + " p { }", list), Road::Refused },
    };
    for (auto const& c : cases) {
        // A wrong width or line break can go unseen where there is room to spare. At 60 the layout
        // is narrower than the 80px of the wide class, so that case overflows there and fits at
        // 300.
        for (float width : { 300.0f, 60.0f }) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
            Engine engine;
            auto document = engine.build(c.before, master_sheet);
            // Taken before the patch for two reasons: it lays the document out, so the patch works
            // on existing boxes, and it is the reference a refused patch is held to.
            auto const before = dumps(engine, *document, width);
            std::uint8_t changed = 0;
            bool const taken = patch_from_html(*document, engine.context, c.after, changed);
            // An assertion rather than an expectation, because the checks below depend on which
            // way the patch went.
            ASSERT_EQ(taken, c.road != Road::Refused);
            if (!taken) {
                // The dump lays the document out again, so this also shows that a refusal leaves
                // nothing behind that a later layout would pick up.
                EXPECT_EQ(dumps(engine, *document, width), before);
                continue;
            }
            // A re-parse replaces the source by the new text, while literal matching keeps the
            // text the template came from. In the "text hole" case the source still says "12
            // apples" after the patch, so both sides are false; in "same text" the road is literal
            // too, but the two texts are equal and both sides are true.
            EXPECT_EQ(document->source == c.after, c.road == Road::Reparse || c.before == c.after);
            // The flag is set for every accepted difference, and stays 0 for the one case whose
            // two texts are equal.
            EXPECT_EQ(changed != 0, c.before != c.after);
            auto rebuilt = engine.build(c.after, master_sheet);
            EXPECT_EQ(dumps(engine, *document, width), dumps(engine, *rebuilt, width));
            // The document takes the next text as well, from its new template.
            std::uint8_t again = 0;
            // Patching to the text the document already describes must be taken and report no
            // change. After a literal patch this means matching the current hole values, not those
            // in the source.
            EXPECT_TRUE(patch_from_html(*document, engine.context, c.after, again));
            EXPECT_EQ(again, 0);
            // Asking for the index builds it where it is still due, so both documents are compared
            // with an index in place: the patched one must have usable holes exactly when a fresh
            // one has.
            EXPECT_EQ(document->ensure_hole_index().holes_ready, rebuilt->ensure_hole_index().holes_ready);
        }
    }
}

// A patch as the first thing after creation (after a layout and a recycling) builds the
// hole index that creation left due: on each road (literal, re-parse, refused, the
// properties' road) the document ends as one whose index was built at creation, and the
// recyclings before and after the patch take the same records.
TEST(PatchEntry, TheFirstPatchBuildsTheHoleIndexAsCreationWould)
{
    std::string const style = ".on { color: red } li { margin: 2px } .g::after { content: 'z' }";
    // One item carries a class and the other a style attribute, so the list offers both kinds of
    // attribute value as well as texts to patch.
    std::string const list = "<ul data-kwid=\"2\"><li data-kwid=\"3\" class=\"g\">one</li>"
                             "<li data-kwid=\"4\" style=\"width:5px\">two</li></ul>";
    // Hides the Case of the enclosing namespace. A case holds either a new text or a list of
    // property records, and an empty text selects the records.
    struct Case {
        char const* name;
        std::string before;
        // Empty for the properties' road.
        std::string after;
        std::vector<PropertyRecord> properties;
        // Checked for HTML texts alone. The properties' road reports none, so the value in that
        // case is a filler.
        PatchRoad road;
    };
    // The re-parse case cuts the last five characters, the closing ul tag, off the list and
    // appends a third item with the closing tag after it. In the case of neighbouring holes the
    // class value is followed by the style attribute without a space, and the style value starts
    // out empty.
    std::vector<Case> const cases = {
        { "literal text", body(style, list),
            body(style,
                "<ul data-kwid=\"2\"><li data-kwid=\"3\" class=\"g\">uno</li>"
                "<li data-kwid=\"4\" style=\"width:5px\">two</li></ul>"),
            {}, PatchRoad::literal },
        { "literal holes next to each other", body(style, "<p data-kwid=\"5\" class=\"g\"style=\"\">a<b>b</b></p>"),
            body(style, "<p data-kwid=\"5\" class=\"on\"style=\"width:9px\">c<b>d e</b></p>"), {}, PatchRoad::literal },
        { "re-parse", body(style, list),
            body(style, list.substr(0, list.size() - 5) + "<li data-kwid=\"6\" class=\"on\">three</li></ul>"), {},
            PatchRoad::reparse },
        { "refused", body(style, list), body(style, list + "<style>p { color: red }</style>"), {}, PatchRoad::none },
        { "properties", body(style, list), "", { { "", "eins zwei", 3, 1 }, { "style", "width:7px", 4, 0 } },
            PatchRoad::none },
    };
    // What one run leaves behind, copied out of the document because the document and its engine
    // are gone when the two runs are compared.
    struct Outcome {
        bool taken { false };
        std::uint8_t changed { 0 };
        std::string dumps;
        std::size_t recycled_before { 0 };
        std::size_t recycled_after { 0 };
        // Compared as a vector, so the order of the free ids has to agree too, not just the set of
        // them.
        std::vector<element::ElementId> free_ids;
        document::HoleIndex index;
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcomes[2];
        // Slot 0 holds the run whose index is built right after creation, slot 1 the run that
        // leaves it due. The first serves as the reference for the second.
        for (bool at_creation : { true, false }) {
            Engine engine;
            auto document = engine.build(c.before, master_sheet);
            if (at_creation) {
                document->ensure_hole_index();
            }
            Outcome& outcome = outcomes[at_creation ? 0 : 1];
            dumps(engine, *document, 200);
            outcome.recycled_before = recycle_detached_records(*document, {});
            // Guards the premise of the test: neither the layout nor the recycling may have built
            // the index. If one of them did, both runs would be the same and the comparisons below
            // would show nothing.
            EXPECT_EQ(document->hole_index_due(), !at_creation);
            if (c.after.empty()) {
                // The map from node ids is made from the document as it is now, after the layout
                // and the recycling, and is handed straight to the patch.
                outcome.taken = patch_properties(
                    *document, engine.context, index_node_ids(*document), c.properties, outcome.changed);
            } else {
                PatchRoad road = PatchRoad::none;
                outcome.taken = patch_from_html(*document, engine.context, c.after, outcome.changed, &road);
                EXPECT_EQ(road, c.road);
            }
            // Runs before the next layout, so the count reflects what the patch cut off and not
            // something a later layout did.
            outcome.recycled_after = recycle_detached_records(*document, {});
            outcome.dumps = dumps(engine, *document, 200);
            outcome.free_ids = document->free_ids;
            outcome.index = document->ensure_hole_index();
        }
        // The first run is checked against fixed expectations, and the second merely against the
        // first. Of the cases here "refused" is the one that must not be taken.
        EXPECT_TRUE(outcomes[0].taken != (std::string_view(c.name) == "refused"));
        EXPECT_EQ(outcomes[0].changed, outcomes[0].taken ? 1 : 0);
        EXPECT_EQ(outcomes[1].taken, outcomes[0].taken);
        EXPECT_EQ(outcomes[1].changed, outcomes[0].changed);
        EXPECT_EQ(outcomes[1].dumps, outcomes[0].dumps);
        EXPECT_EQ(outcomes[1].recycled_before, outcomes[0].recycled_before);
        EXPECT_EQ(outcomes[1].recycled_after, outcomes[0].recycled_after);
        EXPECT_EQ(outcomes[1].free_ids, outcomes[0].free_ids);
        EXPECT_TRUE(outcomes[1].index == outcomes[0].index);
        // Holds for the refused case as well: a patch that is turned down still ends with a usable
        // index once it is asked for.
        EXPECT_EQ(outcomes[0].index.holes_ready, 1);
    }
}

// Creation gives alike elements one shared declared style; a patch that changes the style
// of one of them (its style attribute, its class, a class given and taken back, its
// removal) changes that element alone, and the document ends where a rebuild starts.
TEST(PatchEntry, PatchesOfOneOfManyAlikeElementsMatchRebuilds)
{
    // The rules reach the items by tag, class, child, sibling and attribute. With the sibling
    // rule, giving item 12 the class "on" also gives item 13 a padding, so the rebuilt document
    // differs in the neighbour too.
    std::string const style = "li { margin: 2px; color: green } .on { color: red } .on + li { padding: 1px }"
                              " ul > li { border: 1px solid } li.wide { width: 80px } li[title] { height: 5px }";
    // Makes a list of six items with keys 10 to 15 and puts the given markup in place of the
    // third, key 12. An empty string leaves that item out, so the list then has five.
    auto items = [](std::string_view third) {
        std::string list = "<ul data-kwid=\"2\">";
        for (int i = 0; i < 6; ++i) {
            std::string const key = std::to_string(10 + i);
            list += i == 2 ? std::string(third) : "<li data-kwid=\"" + key + "\" class=\"x\">item " + key + "</li>";
        }
        return list + "</ul>";
    };
    // The same markup the loop writes for its other items, so a list made with it holds six items
    // alike but for key and text.
    std::string const plain = "<li data-kwid=\"12\" class=\"x\">item 12</li>";
    struct AlikeCase {
        char const* name;
        std::string third;
        // A second patch after the first (back to the plain list when empty).
        std::string then;
    };
    AlikeCase const cases[] = {
        { "a style attribute", "<li data-kwid=\"12\" class=\"x\" style=\"margin: 9px\">item 12</li>", "" },
        { "a style attribute with var()",
            "<li data-kwid=\"12\" class=\"x\" style=\"--m: 4px; margin: var(--m)\">item 12</li>", "" },
        { "another class", "<li data-kwid=\"12\" class=\"on\">item 12</li>", "" },
        { "another class and back", "<li data-kwid=\"12\" class=\"wide\">item 12</li>", plain },
        { "a class added", "<li data-kwid=\"12\" class=\"x on\">item 12</li>",
            "<li data-kwid=\"12\" class=\"x wide\">item 12</li>" },
        { "an attribute a rule tests", "<li data-kwid=\"12\" class=\"x\" title=\"t\">item 12</li>", "" },
        { "the element removed", "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        auto document = engine.build(body(style, items(plain)), master_sheet);
        (void)dumps(engine, *document, 300);
        // The items share one declared style.
        std::vector<element::ElementId> listed;
        for (element::ElementId id = 0; id < document->elements.size(); ++id) {
            if (document->elements[id].tag == string_id::builtin_id("li")) {
                listed.push_back(id);
            }
        }
        ASSERT_EQ(listed.size(), 6u);
        for (element::ElementId id : listed) {
            // A precondition of the test. Were the styles separate from the start, a patch that
            // wrote into a shared record would not be caught here.
            EXPECT_TRUE(document->elements[id].element_fields().style.shares_record_with(
                document->elements[listed[0]].element_fields().style));
        }
        // Both texts are applied in turn to the same document. "Another class and back" goes to
        // "wide" and then to the plain list; "the element removed" goes down to five items and
        // then inserts the sixth again.
        std::vector<std::string> texts { body(style, items(c.third)) };
        texts.push_back(body(style, items(c.then.empty() ? plain : c.then)));
        for (std::string const& text : texts) {
            std::uint8_t changed = 0;
            ASSERT_TRUE(patch_from_html(*document, engine.context, text, changed));
            // Built anew for each text, so the second patch is held to its own text and a leftover
            // of the first one shows as a difference.
            auto rebuilt = engine.build(text, master_sheet);
            EXPECT_EQ(dumps(engine, *document, 300), dumps(engine, *rebuilt, 300));
        }
    }
}

// A child list of blocks that changes keeps the render tree: the new blocks get items
// under their parent's kept item, the others keep theirs; any other change of a child list
// builds the render tree anew. Either way the document ends where a rebuild starts.
TEST(PatchEntry, ChangedBlockListsKeepTheRenderTree)
{
    std::string const rows = "<div data-kwid=\"2\">one</div><div data-kwid=\"3\">two words</div>";
    struct BlockCase {
        char const* name;
        std::string after;
        bool tree_kept;
    };
    // The tree is kept while the blocks that come, go or move are plain ones, whatever inline
    // content they hold inside. The whole new subtree counts, not just its root: an absolutely
    // positioned box one level down is enough to lose the tree. Taking the last block away loses
    // it as well.
    BlockCase const cases[] = {
        { "a block inserted between",
            "<div data-kwid=\"2\">one</div><p data-kwid=\"4\">new</p><div data-kwid=\"3\">two words</div>", true },
        { "a block appended", rows + "<div data-kwid=\"4\">three</div>", true },
        { "a block removed", "<div data-kwid=\"3\">two words</div>", true },
        { "blocks swapped", "<div data-kwid=\"3\">two words</div><div data-kwid=\"2\">one</div>", true },
        { "a subtree inserted", rows + "<div data-kwid=\"4\"><p>a <b>b</b></p><div style=\"padding:3px\">c</div></div>",
            true },
        { "an inline inserted", rows + "<span data-kwid=\"4\">s</span>", false },
        { "a text beside the blocks", rows + "tail", false },
        { "a positioned block inserted", rows + "<div data-kwid=\"4\" style=\"position:relative\">p</div>", false },
        { "a positioned box deep in a new block",
            rows + "<div data-kwid=\"4\"><div style=\"position:absolute\">p</div></div>", false },
        { "a float inserted", rows + "<div data-kwid=\"4\" style=\"float:left\">f</div>", false },
        { "a list item inserted", rows + "<div data-kwid=\"4\" style=\"display:list-item\">i</div>", false },
        { "a table inserted", rows + "<div data-kwid=\"4\" style=\"display:table\">t</div>", false },
        { "every block removed", "", false },
    };
    for (auto const& c : cases) {
        for (float width : { 300.0f, 40.0f }) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
            Engine engine;
            auto document = engine.build(body("", rows), master_sheet);
            (void)dumps(engine, *document, width);
            // Read after the first layout and compared before the next one, so a difference can
            // come only from the patch itself.
            auto const builds = document->render.builds;
            auto const after = body("", c.after);
            std::uint8_t changed = 0;
            PatchRoad road = PatchRoad::none;
            ASSERT_TRUE(patch_from_html(*document, engine.context, after, changed, &road));
            EXPECT_EQ(road, PatchRoad::reparse);
            EXPECT_EQ(document->render.builds == builds, c.tree_kept);
            auto rebuilt = engine.build(after, master_sheet);
            EXPECT_EQ(dumps(engine, *document, width), dumps(engine, *rebuilt, width));
            // And back, with the kept tree of the patch.
            ASSERT_TRUE(patch_from_html(*document, engine.context, body("", rows), changed));
            // The way back removes what was inserted or restores what was taken out. Only its
            // result is checked, not the road or the build count.
            auto first = engine.build(body("", rows), master_sheet);
            EXPECT_EQ(dumps(engine, *document, width), dumps(engine, *first, width));
        }
    }
}

// Kept elements keep their records: a list item that survives an insertion before it is
// the same record, and the new item is a new one.
TEST(PatchEntry, KeptElementsKeepTheirRecords)
{
    Engine engine;
    auto document = engine.build(
        body("", "<ul data-kwid=\"2\"><li data-kwid=\"3\">one</li><li data-kwid=\"4\">two</li></ul>"), master_sheet);
    // Finds the id of the element with the given key, or nothing. Asking for a parent leaves out
    // records that are no longer linked into the tree but still stand in the element list with
    // their attributes.
    auto find_key = [&](std::string_view key) {
        for (element::ElementId id = 0; id < document->elements.size(); ++id) {
            auto const& attributes = document->elements[id].element_fields().attributes;
            auto found = attributes.find("data-kwid");
            if (found != attributes.end() && found->second == key && document->elements[id].parent) {
                return std::optional<element::ElementId>(id);
            }
        }
        return std::optional<element::ElementId>();
    };
    auto const old_three = find_key("3");
    auto const old_four = find_key("4");
    ASSERT_TRUE(old_three && old_four);
    std::uint8_t changed = 0;
    ASSERT_TRUE(patch_from_html(*document, engine.context,
        body("",
            "<ul data-kwid=\"2\"><li data-kwid=\"6\">zero</li><li data-kwid=\"3\">one</li>"
            "<li data-kwid=\"4\">two</li></ul>"),
        changed));
    // An id is an index into the element list, so equal ids before and after mean that the item
    // still uses the same record.
    EXPECT_EQ(find_key("3"), old_three);
    EXPECT_EQ(find_key("4"), old_four);
    ASSERT_TRUE(find_key("6"));
    // The new item stands first in the list and yet has a higher id than the old ones: ids do not
    // follow document order after a patch.
    EXPECT_GT(*find_key("6"), *old_four);
    // Off, the re-parse refuses and only literal matching is left.
    engine.context.reparse_patching = 0;
    EXPECT_FALSE(patch_from_html(*document, engine.context, body("", "<p>x</p>"), changed));
}

// Rows whose text is the same in both versions are linked without comparing them, unless a
// hole took a value since the kept tree was parsed: then the kept text is not what the
// document shows. Each step ends where a fresh build of its text starts.
TEST(PatchEntry, UnchangedRowsAreLinkedWhileTheKeptTextHolds)
{
    // Each row holds an element with a text and a further text beside it, so linking a row carries
    // over a small subtree and not a single record.
    auto rows = [](std::vector<std::pair<int, std::string>> const& items) {
        std::string list = "<ul data-kwid=\"2\">";
        for (auto const& [key, text] : items) {
            list += "<li data-kwid=\"" + std::to_string(key) + "\" class=\"r\"><b>" + text + "</b> row</li>";
        }
        return body(".r b { color: red }", list + "</ul>");
    };
    struct Step {
        char const* name;
        std::string text;
        PatchRoad road;
    };
    // Each step starts from what the one before left. The second puts "uno" in row 3 through a
    // hole, while the kept tree still says "one". The third text says "one" again, equal to the
    // kept text but not to what the document shows: linking row 3 without a comparison would leave
    // "uno" standing. The last step finds the kept text valid again after that re-parse.
    Step const steps[] = {
        { "a row inserted", rows({ { 3, "one" }, { 9, "new" }, { 4, "two" }, { 5, "three" } }), PatchRoad::reparse },
        { "a text hole patched", rows({ { 3, "uno" }, { 9, "new" }, { 4, "two" }, { 5, "three" } }),
            PatchRoad::literal },
        { "the kept text again, beside an insert", rows({ { 3, "one" }, { 8, "more" }, { 4, "two" }, { 5, "three" } }),
            PatchRoad::reparse },
        { "a row removed", rows({ { 3, "one" }, { 4, "two" }, { 5, "three" } }), PatchRoad::reparse },
    };
    // Outside the loop on purpose: the steps need one document that carries its kept tree and its
    // patched holes from one to the next.
    Engine engine;
    auto document = engine.build(rows({ { 3, "one" }, { 4, "two" }, { 5, "three" } }), master_sheet);
    for (auto const& step : steps) {
        SCOPED_TRACE(step.name);
        std::uint8_t changed = 0;
        PatchRoad road = PatchRoad::none;
        ASSERT_TRUE(patch_from_html(*document, engine.context, step.text, changed, &road));
        EXPECT_EQ(road, step.road);
        auto rebuilt = engine.build(step.text, master_sheet);
        // This also lays the patched document out, so the next step again patches a document with
        // boxes.
        EXPECT_EQ(dumps(engine, *document, 200), dumps(engine, *rebuilt, 200));
    }
}

}
}

namespace brindle::patch {
namespace {

// Texts past the comparison's bounds are refused before it starts, however deep or wide,
// and the document stays as it was.
TEST(PatchEntry, MillionLongNestsAndChainsAreRefused)
{
    // The elements are never closed, so each one opens inside the one before, and the text passes
    // the bound on levels long before its end.
    std::string nest;
    for (int i = 0; i < 1000000; ++i) {
        nest += "<div>";
    }
    // The opposite shape: a million closed siblings add no depth and pass the bound on the number
    // of elements instead.
    std::string chain;
    for (int i = 0; i < 1000000; ++i) {
        chain += "<b></b>";
    }
    // Just past the 127 levels allowed, so this one shows where the bound lies, while the
    // million-long texts show that size alone does no harm.
    std::string levels;
    for (int i = 0; i < 128; ++i) {
        levels += "<span>";
    }
    // Refers to the strings above instead of copying megabytes of text, so those strings have to
    // outlive the cases.
    struct Case {
        char const* name;
        std::string const& html;
    };
    Case const cases[] = { { "nest", nest }, { "chain", chain }, { "128 levels", levels } };
    for (auto const& c : cases) {
        Engine engine;
        auto document = engine.build("<p>x</p>", master_sheet);
        auto const before = engine.dump(*document);
        std::uint8_t changed = 0;
        EXPECT_FALSE(patch_from_html(*document, engine.context, c.html, changed)) << c.name;
        // A refused patch must not report a change, or a caller reading the flag alone would take
        // the old tree for a new one.
        EXPECT_EQ(changed, 0) << c.name;
        EXPECT_EQ(engine.dump(*document), before) << c.name;
    }
}

// Text-transform taken out of a style attribute, or set to none, leaves the texts as a
// fresh document has them: neither the element's old value nor its parent's stays.
TEST(PatchEntry, RemovedTextTransformLeavesTheTextsAsRebuilt)
{
    std::string const style = ".on { color: red }";
    // Text-transform is inherited, so removing it can uncover another value. In the case with the
    // outer div, "aB c" shows as "AB C" before the patch and must then follow the parent's
    // lowercase to "ab c". In the case with the span, the text belongs to a child whose own
    // attributes do not change at all.
    std::pair<std::string_view, std::string_view> const cases[] = {
        { "<p data-kwid=\"5\" style=\"text-transform:uppercase;width:10px\">ab c</p>",
            "<p data-kwid=\"5\" style=\"width:10px\">ab c</p>" },
        { "<p data-kwid=\"5\" style=\"text-transform:uppercase\">ab c</p>", "<p data-kwid=\"5\">ab c</p>" },
        { "<div style=\"text-transform:lowercase\"><p data-kwid=\"5\" style=\"text-transform:uppercase\">aB "
          "c</p></div>",
            "<div style=\"text-transform:lowercase\"><p data-kwid=\"5\" style=\"color:red\">aB c</p></div>" },
        { "<p data-kwid=\"5\" style=\"text-transform:uppercase\"><span data-kwid=\"6\">ab c</span></p>",
            "<p data-kwid=\"5\" style=\"width:10px\"><span data-kwid=\"6\">ab c</span></p>" },
        { "<p data-kwid=\"5\" style=\"text-transform:uppercase\">ab c</p>",
            "<p data-kwid=\"5\" style=\"text-transform:none\">ab c</p>" },
    };
    // Every text's measured text and display flag, and every record's transform code.
    auto texts = [](document::Document const& document) {
        // Goes through the records by index, which works because these patches change attributes
        // and leave the set of elements alone: the two documents line up record by record.
        std::string out;
        for (auto const& record : document.elements) {
            if (record.kind == element::kind_text) {
                // The flag is written beside the text, so a display text left over from the old
                // transform is noticed even where it happens to read like the plain one.
                out += std::string(element::text_to_measure(record)) + "|" + std::to_string(record.has_display_text);
            }
            // Records without a computed style add nothing here, but the separator that follows
            // still marks their place.
            if (record.computed_style.get()) {
                out += "|" + std::to_string(record.computed_style->text_transform);
            }
            out += ";";
        }
        return out;
    };
    for (auto const& [before, after] : cases) {
        SCOPED_TRACE(std::string(before));
        Engine engine;
        auto document = engine.build(body(style, before), master_sheet);
        (void)dumps(engine, *document, 300);
        std::uint8_t changed = 0;
        ASSERT_TRUE(patch_from_html(*document, engine.context, body(style, after), changed));
        auto rebuilt = engine.build(body(style, after), master_sheet);
        // Compared before the dumps lay either document out again, so it is the patch, not the
        // layout, that has to have put the texts right.
        EXPECT_EQ(texts(*document), texts(*rebuilt));
        EXPECT_EQ(dumps(engine, *document, 300), dumps(engine, *rebuilt, 300));
    }
}

// Subtrees whose items hold parts out of line (the pieces of words broken inside, the
// lists of positioned descendants, table grids, flex lines, scroll states) are taken out
// of a laid-out document and the rest laid out again: the document ends as a rebuild
// starts, and its release (under the sanitizers) frees everything once.
TEST(PatchEntry, RemovedSubtreesWithItemPartsAreReleased)
{
    // The shared sheet has no table displays; without these rules the table case would not make a
    // table grid.
    std::string const master
        = std::string(master_sheet) + "table { display: table } tr { display: table-row } td { display: table-cell }";
    // The long words of the first case cannot fit in 30px and must break inside, and three
    // paragraphs stand in a scroll box 20px high.
    std::string const style = ".split { overflow-wrap: anywhere; width: 30px } .flex { display: flex }"
                              " .scroll { overflow: scroll; height: 20px }";
    // Stands both before and after the removed subtree, with the same key, so the patch also meets
    // a key that occurs twice.
    std::string const kept = "<p data-kwid=\"9\">kept words</p>";
    std::pair<char const*, std::string> const cases[] = {
        { "words broken inside", "<p data-kwid=\"5\" class=\"split\">abcdefghijklmnop qrstuvwxyzabcdef</p>" },
        { "positioned descendants",
            "<div data-kwid=\"5\" style=\"position: relative\"><div style=\"position: absolute\">a</div>"
            "<p style=\"position: relative\">b <span style=\"position: absolute\">c</span></p></div>" },
        { "a table", "<table data-kwid=\"5\"><tr><td>one</td><td>two words</td></tr><tr><td>3</td></tr></table>" },
        { "a flex container", "<div data-kwid=\"5\" class=\"flex\"><span>a</span> b <p>c</p></div>" },
        { "a scroll container", "<div data-kwid=\"5\" class=\"scroll\"><p>a</p><p>b</p><p>c</p></div>" },
    };
    for (auto const& [name, subtree] : cases) {
        for (float width : { 300.0f, 20.0f }) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(width));
            Engine engine;
            auto document = engine.build(body(style, kept + subtree + kept), master);
            (void)dumps(engine, *document, width);
            std::uint8_t changed = 0;
            // The new text holds just the two kept paragraphs, so the subtree between them is cut
            // out together with the parts its layout made.
            ASSERT_TRUE(patch_from_html(*document, engine.context, body(style, kept + kept), changed));
            EXPECT_NE(changed, 0);
            auto rebuilt = engine.build(body(style, kept + kept), master);
            EXPECT_EQ(dumps(engine, *document, width), dumps(engine, *rebuilt, width));
            // Releases the patched document here, after it was laid out again and while the engine
            // and the rebuilt document still live. Left to the end of the scope, it would go after
            // the rebuilt one.
            document.reset();
        }
    }
}

}
}
