/*
 * Tests patches of live elements mostly by comparison with fresh builds: a document is built from
 * text, one element gets new attributes, the document is restyled, and its dumps must equal those
 * of a document built from the changed text. New attributes alone leave the computed styles as
 * they were, so a restyle has to come before any dump. Where a fast path and a full one should
 * give equal dumps, the counters in the document's patching state tell which of them ran. The
 * remaining tests set up stamps, serials or content budgets and check them directly.
 */
#include <gtest/gtest.h>

#include "brindle/document/testing/test_engine.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/layout_dump.h"
#include "brindle/layout/testing/fixed_metric_container.h"
#include "brindle/patch/attribute_patch.h"
#include "brindle/patch/style_guards.h"
#include "brindle/string_id/builtin_names.h"

namespace brindle::patch {
namespace {

using document::testing::Engine;

// Shared by the patched and the rebuilt document of a comparison, so a difference between their
// dumps cannot come from different defaults.
constexpr std::string_view master_sheet = R"(
html, body, div, p { display: block }
head, style, script, title { display: none }
span { display: inline }
)";

// Each rule reaches a different part of a patch: .a only repaints, .b sets an inherited property,
// .w and .big change the layout, .g and .h make generated children, and #k matches only once the
// id itself changes.
constexpr std::string_view sheet = "<style>"
                                   ".a { background-color: blue } .b { color: red } .w { width: 100px }"
                                   ".g::before { content: 'hi' } .h::after { content: 'yo' }"
                                   ".big { font-size: 30px } #k { margin-left: 7px }"
                                   "</style>";

// Both dumps of a document laid out at `width` in fixed metrics.
std::string dumps(Engine& engine, document::Document& document, float width)
{
    // Laying out is also a wanted side effect: it makes the document's position stamp current, so
    // some tests call this before their patch and drop the text.
    layout::testing::FixedMetricContainer container;
    layout::LayoutContext context { container };
    layout::layout_document(document, context, width, 600);
    return document::dump_document(document, *engine.context.names) + "\n"
        + layout::dump_layout(document, *engine.context.names, layout::DumpEdges::Yes);
}

// A patched element and its subtree end as a document built from the new text does.
TEST(AttributePatch, PatchedElementsMatchARebuild)
{
    // `attributes` is the whole new set and not a difference: an attribute left out is removed,
    // which is why the id is repeated in it. `after` has to spell the same set.
    struct Case {
        std::string_view before;
        AttributeMap attributes;
        std::string_view after;
    };
    // The cases in turn trade one class for another, gain both generated children, lose them, make
    // ::before anew beside a new width, take away a font size the span inherits, change a
    // presentational hint, change the style attribute, and change the id so that the #k margin
    // starts to apply.
    Case const cases[] = {
        { "<div id=t class=a><p>x y</p></div>", { { "id", "t" }, { "class", "b" } },
            "<div id=t class=b><p>x y</p></div>" },
        { "<div id=t><p>x</p></div>", { { "id", "t" }, { "class", "g h" } }, "<div id=t class='g h'><p>x</p></div>" },
        { "<div id=t class='g h'><p>x</p></div>", { { "id", "t" }, { "class", "a" } },
            "<div id=t class=a><p>x</p></div>" },
        { "<div id=t class=g><p>x</p></div>", { { "id", "t" }, { "class", "g w" } },
            "<div id=t class='g w'><p>x</p></div>" },
        { "<div><div id=t class=big><span>x</span> y</div></div>", { { "id", "t" } },
            "<div><div id=t><span>x</span> y</div></div>" },
        { "<div id=t align=center>x</div>", { { "id", "t" }, { "align", "right" } }, "<div id=t align=right>x</div>" },
        { "<div id=t style='width:50px'>x</div>", { { "id", "t" }, { "style", "width:70px;color:red" } },
            "<div id=t style='width:70px;color:red'>x</div>" },
        { "<div id=t>x</div>", { { "id", "k" } }, "<div id=k>x</div>" },
    };
    for (auto const& c : cases) {
        // Each width starts from its own engine and document, so no layout at the other width has
        // touched the patched document before it is dumped.
        for (float width : { 300.0f, 120.0f }) {
            Engine engine;
            auto patched = engine.build(std::string(sheet) + std::string(c.before), master_sheet);
            // Looked up before the patch, because the last case renames the element to k and "t"
            // would no longer find it.
            auto id = engine.by_id(*patched, "t");
            patch_attributes(*patched, engine.context, id, c.attributes, false);
            element::ElementId const changed[] = { id };
            restyle_patched(*patched, engine.context, changed, {}, false, {});
            // Comes after the restyle has built the render tree again: a live render item also
            // counts as reaching an element, so the old tree could still hold on to a dropped
            // generated child and its budget.
            release_detached_content(*patched);
            auto rebuilt = engine.build(std::string(sheet) + std::string(c.after), master_sheet);
            EXPECT_EQ(dumps(engine, *patched, width), dumps(engine, *rebuilt, width)) << c.before << " -> " << c.after;
        }
    }
}

// The answer comes from the symmetric difference of the rules matched before and after the patch.
// It is refused outright when the element has a generated child on either side or when an
// attribute other than class differs.
TEST(AttributePatch, PaintOnlyCheck)
{
    struct Case {
        std::string_view element;
        AttributeMap attributes;
        bool paint_only;
        // 0 is expected both for a refused patch and for a repaint outside the text and box
        // colours, so it means something only together with `paint_only`.
        std::int32_t level;
    };
    // The level starts at 1, so an unchanged class gives 1. With "bg fg" the values 1 and 3 give
    // the greater, 3. Adding op brings in opacity, whose value 0 sticks whatever order the rules
    // are read in. "bg wide" is refused for its width, and the title, id and style cases because
    // those attributes differ. The two gen cases are refused for a generated child, one made by
    // the patch and one there before it.
    Case const cases[] = {
        { "<div id=t class=x>", { { "id", "t" }, { "class", "x" } }, true, 1 },
        { "<div id=t>", { { "id", "t" }, { "class", "bg" } }, true, 1 },
        { "<div id=t>", { { "id", "t" }, { "class", "bg fg" } }, true, 3 },
        { "<div id=t class=fg>", { { "id", "t" } }, true, 3 },
        { "<div id=t>", { { "id", "t" }, { "class", "bg fg op" } }, true, 0 },
        { "<div id=t>", { { "id", "t" }, { "class", "bg wide" } }, false, 0 },
        { "<div id=t>", { { "id", "t" }, { "class", "bg" }, { "title", "x" } }, false, 0 },
        { "<div id=t>", { { "id", "u" } }, false, 0 },
        { "<div id=t style='color:red'>", { { "id", "t" }, { "style", "color:blue" } }, false, 0 },
        { "<div id=t>", { { "id", "t" }, { "class", "gen" } }, false, 0 },
        { "<div id=t class=gen>", { { "id", "t" } }, false, 0 },
        { "<div id=t>", { { "id", "t" }, { "class", "hov" } }, true, 1 },
    };
    constexpr std::string_view rules = "<style>.bg { background-color: red; border-left-color: blue }"
                                       ".fg { color: red } .op { opacity: 0.5 } .wide { width: 10px }"
                                       ".gen::before { content: 'x' } .hov:hover { background-color: red }</style>";
    for (auto const& c : cases) {
        Engine engine;
        auto document = engine.build(std::string(rules) + std::string(c.element) + "x</div>", master_sheet);
        // Starts at a value the patch does not report, so the test also sees that the level is set
        // to 0 when the patch is refused.
        std::int32_t level = -1;
        EXPECT_EQ(patch_attributes(*document, engine.context, engine.by_id(*document, "t"), c.attributes, true, &level),
            c.paint_only)
            << c.element;
        EXPECT_EQ(level, c.level) << c.element;
    }
    // Scripts, styles and texts are left alone.
    Engine engine;
    auto document = engine.build("<script id=t>x</script>", master_sheet);
    for (element::ElementId id = 0; id < document->elements.size(); ++id) {
        // Goes over the records by kind rather than by id, so that the text inside the script,
        // which has no id to be found by, is tried as well.
        if (document->element(id).kind >= element::kind_script) {
            auto before = document->element(id).element_fields().attributes;
            std::int32_t level = -1;
            EXPECT_FALSE(patch_attributes(*document, engine.context, id, { { "class", "z" } }, true, &level));
            EXPECT_EQ(level, 0);
            EXPECT_EQ(document->element(id).element_fields().attributes, before);
        }
    }
}

// An element that takes back one of its last two attribute sets is offered only the rules
// that matched under it; each patch still ends as a fresh build of its text does.
// The declared styles' lists of a built document's elements come from the document's own
// arena; patches that grow them there and past its largest block, trade them with the
// class-state records and drop them end where a rebuild starts, and a list kept past the
// document still grows and goes (under ASan: no block read after its release, none lost).
TEST(AttributePatch, DeclaredStylesOfTheDocumentArenaFollowPatches)
{
    // What matters is the length: the list of declarations must outgrow the arena's largest block.
    // The size check after the steps fails if this text is cut too far.
    std::string const many = "margin:1px 2px 3px 4px;padding:1px 2px 3px 4px;border:1px solid red;"
                             "border-radius:2px;outline:1px solid blue;background-color:green;color:red;"
                             "font-size:13px;font-weight:bold;font-style:italic;line-height:2;"
                             "text-align:right;text-indent:3px;letter-spacing:1px;word-spacing:2px;"
                             "white-space:pre;width:90px;height:40px;min-width:1px;max-width:500px;"
                             "min-height:1px;max-height:500px;opacity:0.5;vertical-align:top;"
                             "text-decoration:underline;text-transform:uppercase;visibility:visible;"
                             "overflow:hidden;position:relative;top:1px;left:2px;z-index:3";
    struct Step {
        std::string_view classes;
        std::string style;
    };
    struct Case {
        std::string_view name;
        std::vector<Step> steps;
    };
    // Each case needs at least two steps, since the size check below reads the second one. Only
    // the first case has the long style there, so it alone is held to the size.
    std::vector<Case> const cases = {
        { "a style that grows past the arena's largest block and shrinks",
            { { "a", "width:10px" }, { "a", many }, { "a", "color:blue" } } },
        { "classes traded with the class-state records", { { "b", "" }, { "a", "" }, { "b", "" }, { "a", "" } } },
        { "both by turns", { { "b", many }, { "a", "width:5px" }, { "b", many }, { "w", "" } } },
    };
    // Must spell the same three attributes as the patch below. An empty style is still written as
    // style='', because the patch sets the attribute to an empty text instead of leaving it out.
    auto text = [](Step const& step) {
        return std::string(sheet) + "<div><p id=t class='" + std::string(step.classes) + "' style='" + step.style
            + "'>x y</p><p>z</p></div>";
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        auto document = engine.build(text({ "a", "width:1px" }), master_sheet);
        // Checks the starting point the test rests on: before any patch, the declared lists do use
        // the document's arena. Otherwise growing them would not exercise it.
        for (auto const& record : document->elements) {
            if (record.fields) {
                EXPECT_EQ(record.fields->style->properties.get_allocator().arena(),
                    document->element_style_allocator.arena());
            }
        }
        auto id = engine.by_id(*document, "t");
        std::size_t largest = 0;
        for (auto const& step : c.steps) {
            SCOPED_TRACE(step.style);
            patch_attributes(*document, engine.context, id,
                { { "id", "t" }, { "class", std::string(step.classes) }, { "style", step.style } }, false);
            element::ElementId const changed[] = { id };
            restyle_patched(*document, engine.context, changed, {}, false, {});
            release_detached_content(*document);
            // Read after the restyle, because the patch empties the list and the restyle merges
            // the style attribute back in. The greatest value over the steps is kept, since later
            // steps may hold a shorter list.
            largest = std::max(largest, document->element(id).element_fields().style->properties.capacity());
            auto rebuilt = engine.build(text(step), master_sheet);
            EXPECT_EQ(dumps(engine, *document, 300), dumps(engine, *rebuilt, 300));
        }
        if (c.steps[1].style == many) {
            // The capacity counts entries, so it is multiplied by the size of an entry to compare
            // with a block size in bytes.
            EXPECT_GT(largest * sizeof(style::Style::Entry), css::TokenArena::max_block);
        }
        // The style has to outlive its document: it is moved out, the document is destroyed, and
        // the list is then grown twice. Taking front() needs a list that is not empty, and the
        // last step of each case leaves at least one declaration, such as the width from .w.
        style::Style kept = std::move(document->elements[id].edit_element_fields().style.edit());
        document.reset();
        kept.add_property(string_id::builtin_id("color"), kept.properties.front().second);
        kept.add_property(string_id::builtin_id("width"), kept.properties.front().second);
        EXPECT_FALSE(kept.properties.empty());
    }
}

// An entry is found by equal attributes and an equal style generation. A hit matches only the
// recorded rules, so its result must not differ from full matching; the counter is what shows that
// a replay took place.
TEST(AttributePatch, MatchCacheReplaysTheLastTwoAttributeSets)
{
    constexpr std::string_view rules = "<style>.a { background-color: red } .b { color: blue } .c { width: 40px }"
                                       " div .a { border-left-color: green } .g::after { content: 'z' }</style>";
    auto text = [&](std::string_view classes) {
        return std::string(rules) + "<div><p id=t class='" + std::string(classes) + "'>x y</p></div>";
    };
    struct Step {
        std::string_view classes;
        // Whether the patch replays a recorded entry, and how many entries the element then keeps.
        bool hit;
        std::size_t entries;
    };
    struct Case {
        std::string_view name;
        std::vector<Step> steps;
    };
    // Entries leave in the order they were recorded, and a hit records nothing. In the second case
    // c pushes out a, leaving b and c; a then misses and pushes out b, leaving c and a, so the
    // final c hits. With class g the matching makes an ::after child, so nothing is recorded and
    // the second g misses too.
    std::vector<Case> const cases = {
        { "two sets alternate: hits from the third patch on",
            { { "a", false, 1 }, { "b", false, 2 }, { "a", true, 2 }, { "b", true, 2 }, { "a", true, 2 } } },
        { "a third set evicts the oldest",
            { { "a", false, 1 }, { "b", false, 2 }, { "c", false, 2 }, { "a", false, 2 }, { "c", true, 2 } } },
        { "the same set again", { { "a b", false, 1 }, { "a b", true, 1 } } },
        { "a generated child is not recorded", { { "g", false, 0 }, { "g", false, 0 }, { "a", false, 1 } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        auto document = engine.build(text("none"), master_sheet);
        auto id = engine.by_id(*document, "t");
        for (auto const& step : c.steps) {
            SCOPED_TRACE(step.classes);
            // The counter runs on for the document's whole life, so each step compares the
            // difference.
            auto const hits = document->patching.match_cache_hits;
            patch_attributes(
                *document, engine.context, id, { { "id", "t" }, { "class", std::string(step.classes) } }, false);
            element::ElementId const changed[] = { id };
            restyle_patched(*document, engine.context, changed, {}, false, {});
            release_detached_content(*document);
            EXPECT_EQ(document->patching.match_cache_hits - hits, step.hit ? 1u : 0u);
            // An element may have no cold fields until something is recorded, as in the g case, so
            // they are read through the accessor that allows for that.
            EXPECT_EQ(document->element(id).cold_or_initial().patch_entries.size(), step.entries);
            auto rebuilt = engine.build(text(step.classes), master_sheet);
            EXPECT_EQ(dumps(engine, *document, 300), dumps(engine, *rebuilt, 300));
        }
    }
    // A new style generation (a re-parse) makes every older entry miss; with the switch
    // off nothing is looked up or recorded.
    Engine engine;
    auto document = engine.build(text("none"), master_sheet);
    auto id = engine.by_id(*document, "t");
    // No restyle is needed here: the cache is looked up and filled during matching alone.
    for (std::string_view classes : { "a", "b" }) {
        patch_attributes(*document, engine.context, id, { { "id", "t" }, { "class", std::string(classes) } }, false);
    }
    // The element holds entries for a and b. After the raise, a misses although its attributes are
    // equal, and its new entry pushes out the old a, leaving b and the new a.
    ++document->patching.style_generation;
    patch_attributes(*document, engine.context, id, { { "id", "t" }, { "class", "a" } }, false);
    EXPECT_EQ(document->patching.match_cache_hits, 0u);
    engine.context.match_cache = 0;
    patch_attributes(*document, engine.context, id, { { "id", "t" }, { "class", "a" } }, false);
    patch_attributes(*document, engine.context, id, { { "id", "t" }, { "class", "c" } }, false);
    EXPECT_EQ(document->patching.match_cache_hits, 0u);
    ASSERT_EQ(document->element(id).cold_or_initial().patch_entries.size(), 2u);
    // Had the switch not stopped recording, the last patch would have left c at the back.
    EXPECT_EQ(document->element(id).cold->patch_entries.back().attributes.at("class"), "a");
}

TEST(AttributePatch, GeneratedChildrenStandAroundTheRealOnes)
{
    Engine engine;
    auto document = engine.build(
        "<style>.g::before{content:'b'} .g::after{content:'a'}</style><div id=t><p>1</p><p>2</p></div>", master_sheet);
    auto id = engine.by_id(*document, "t");
    // A copy, because the patch takes the element's own list apart and fills it again.
    auto real = document->element(id).children;
    patch_attributes(*document, engine.context, id, { { "id", "t" }, { "class", "g" } }, false);
    auto const& children = document->element(id).children;
    ASSERT_EQ(children.size(), real.size() + 2);
    EXPECT_EQ(document->element(children.front()).kind, element::kind_before);
    EXPECT_EQ(document->element(children.back()).kind, element::kind_after);
    EXPECT_TRUE(std::equal(real.begin(), real.end(), children.begin() + 1));
    // Without the class neither rule matches, so the two generated children go, and the real ones
    // must be left with the same ids in the same order.
    patch_attributes(*document, engine.context, id, { { "id", "t" } }, false);
    EXPECT_EQ(document->element(id).children, real);
}

// The marking walk keeps its own stack: in a chain a million deep, the generated leaf at
// its end keeps its budget and a detached one gives its budget back.
TEST(AttributePatch, DetachedContentOfMillionDeepChains)
{
    constexpr element::ElementId depth = 1000000;
    document::Document document;
    // The records are made directly, without a parser or an engine, since only the links between
    // them and their budgets matter here.
    document.elements.assign(depth, element::ElementRecord::make(element::kind_division));
    for (element::ElementId id = 1; id < depth; ++id) {
        document.elements[id - 1].children.push_back(id);
        document.elements[id].parent = id - 1;
    }
    document.root = 0;
    auto attached = document.create_element(element::kind_before);
    auto detached = document.create_element(element::kind_before);
    document.elements[depth - 1].children.push_back(attached);
    document.elements[attached].edit_element_fields().replaced_state = element::GeneratedContentState { 0, 2, 9 };
    document.elements[detached].edit_element_fields().replaced_state = element::GeneratedContentState { 0, 1, 4 };
    // The totals must be the sums of the elements' own counts: 2 + 1 children and 9 + 4 bytes.
    // Giving back the detached element's 1 and 4 leaves 2 and 9.
    document.content_children_total = 3;
    document.content_bytes_total = 13;
    release_detached_content(document);
    EXPECT_EQ(document.content_children_total, 2u);
    EXPECT_EQ(document.content_bytes_total, 9u);
    // The element's own count is cleared along with the totals, so a second release would not
    // subtract it again.
    EXPECT_EQ(std::get<element::GeneratedContentState>(document.elements[detached].element_fields().replaced_state)
                  .generated_bytes,
        0u);
}

TEST(AttributePatch, RestyleRootsAndGenerations)
{
    Engine engine;
    auto document = engine.build("<div id=a><div id=b><div id=c>x</div></div></div>", master_sheet);
    auto a = engine.by_id(*document, "a");
    auto b = engine.by_id(*document, "b");
    auto c = engine.by_id(*document, "c");
    // The highest value, so that the next raise wraps; it must give 1, as 0 is skipped.
    document->patching.patch_generation = UINT32_MAX;
    auto serial = [&](element::ElementId id) { return document->element(id).computed_style->serial; };
    auto before_c = serial(c);
    element::ElementId const only_b[] = { b };
    restyle_patched(*document, engine.context, only_b, {}, true, {});
    EXPECT_EQ(document->patching.patch_generation, 1u);
    EXPECT_NE(serial(c), before_c);
    // A width-only ancestor is restyled alone, and its listed descendant as a root of its own.
    auto before_a_child = serial(b);
    // The serials are read again because the first restyle has already given b and its subtree new
    // styles.
    auto before_a = serial(a);
    std::set<element::ElementId> width_only { a };
    element::ElementId const a_and_c[] = { a, c };
    auto c_serial = serial(c);
    restyle_patched(*document, engine.context, a_and_c, {}, true, {}, { nullptr, nullptr, &width_only });
    EXPECT_NE(serial(a), before_a);
    // b stands between the two listed elements and is not listed itself. If a covered its subtree,
    // b would get a new style here and c would not be a root of its own.
    EXPECT_EQ(serial(b), before_a_child);
    EXPECT_NE(serial(c), c_serial);
}

// The position stamp that a layout makes current stays current across a restyle that keeps
// the render tree, makes no record and moves no element's position kind; every other
// restyle leaves it behind, and one that makes records drops the box snapshot's byte.
TEST(AttributePatch, PositionStampFollowsPaintOnlyRestyles)
{
    struct Case {
        char const* name;
        // The new style attribute of #b, and whether it goes through the compositor map.
        std::string_view style;
        bool compositor;
        bool paint_only;
        bool with_created;
        // Whether the stamp is current straight after the restyle, before the next layout makes it
        // so again.
        bool current;
    };
    // A colour takes a full restyle, and the tracked positions stay equal. Opacity in place raises
    // the change count, and the stamp is moved up with it. A new position kind raises the count
    // and leaves the stamp behind. Positions are not tracked in the last two cases, one for not
    // being paint-only and one for its created element.
    Case const cases[] = {
        { "a colour", "color:blue", false, true, false, true },
        { "opacity in place", "opacity:0.8", true, true, false, true },
        { "a position kind", "position:relative", false, true, false, false },
        { "not paint-only", "color:blue", false, false, false, false },
        { "a new record", "opacity:0.8", true, true, true, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        auto document
            = engine.build("<div id=a><div id=b style=\"opacity:0.5\"><span id=c>x</span></div></div>", master_sheet);
        (void)dumps(engine, *document, 300);
        ASSERT_TRUE(position_stamp_current(*document));
        auto const b = engine.by_id(*document, "b");
        std::map<element::ElementId, PatchEntryRecord> compositor;
        if (c.compositor) {
            PatchEntryRecord record;
            // The record must come from the same new text that is set as the attribute below,
            // because the in-place path reads its declarations from the record and not from the
            // attribute.
            ASSERT_TRUE(compositor_style_change(true, "opacity:0.5", c.style, record));
            compositor.emplace(b, record);
        }
        // Sets the attribute without matching again. patch_attributes would mark the copy of the
        // rule style as not valid, and the compositor path would then fall back to a full restyle.
        element::Element::set_attribute(
            document->elements, *engine.context.names, b, document->quirks_mode, "style", c.style);
        // Set by hand, so that the restyle clearing it can be seen.
        document->patching.item_boxes_taken = 1;
        element::ElementId const changed[] = { b };
        std::vector<element::ElementId> created;
        if (c.with_created) {
            // An existing text plays the new record. It lies under the listed b and so is no root
            // of its own; it only makes `created` not empty.
            created.push_back(document->element(engine.by_id(*document, "c")).children.front());
        }
        auto const builds = document->render.builds;
        restyle_patched(*document, engine.context, changed, created, c.paint_only, {},
            { nullptr, c.compositor ? &compositor : nullptr, nullptr });
        EXPECT_EQ(position_stamp_current(*document), c.current);
        EXPECT_EQ(document->patching.item_boxes_taken, c.paint_only && !c.with_created ? 1 : 0);
        EXPECT_EQ(document->render.builds, builds + (c.paint_only ? 0 : 1));
        EXPECT_EQ(document->patching.compositor_in_place, c.compositor ? 1u : 0u);
        auto rebuilt = engine.build(
            "<div id=a><div id=b style=\"" + std::string(c.style) + "\"><span id=c>x</span></div></div>", master_sheet);
        EXPECT_EQ(dumps(engine, *document, 300), dumps(engine, *rebuilt, 300));
        EXPECT_TRUE(position_stamp_current(*document));
    }
}

// An element of the compositor map under a listed ancestor is restyled with that ancestor
// from its rule style; listed beside a width-only ancestor it takes its change in place.
TEST(AttributePatch, CompositorChangesUnderListedAncestors)
{
    for (bool width_only_ancestor : { false, true }) {
        SCOPED_TRACE(width_only_ancestor);
        Engine engine;
        auto document = engine.build(
            "<div id=a style=\"width:10px\"><div id=b style=\"opacity:0.5\">x</div></div>", master_sheet);
        (void)dumps(engine, *document, 300);
        auto const a = engine.by_id(*document, "a");
        auto const b = engine.by_id(*document, "b");
        PatchEntryRecord record;
        ASSERT_TRUE(compositor_style_change(true, "opacity:0.5", "opacity:0.7", record));
        std::map<element::ElementId, PatchEntryRecord> compositor { { b, record } };
        std::set<element::ElementId> width_only { a };
        element::Element::set_attribute(
            document->elements, *engine.context.names, b, document->quirks_mode, "style", "opacity:0.7");
        element::ElementId const changed[] = { a, b };
        restyle_patched(*document, engine.context, changed, {}, true, {},
            { nullptr, &compositor, width_only_ancestor ? &width_only : nullptr });
        // The opacity ends at 0.7 by either path, so only this counter tells them apart.
        EXPECT_EQ(document->patching.compositor_in_place, width_only_ancestor ? 1u : 0u);
        EXPECT_FLOAT_EQ(document->element(b).computed_style->opacity, 0.7f);
    }
}

// A lone transform of the form "transform:" value ";" in the small transform grammar is read
// by that grammar; any other text by the general declaration parser. Both give what a full
// restyle gives, and a transform that stays a transform stays in place.
TEST(AttributePatch, LoneTransformsTakeTheTransformGrammar)
{
    struct Case {
        std::string_view declarations;
        bool alone;
    };
    // "transform:" has ten characters, so "transform:x;" just meets the least length of twelve and
    // is turned down by the grammar itself, as is the exponent in 1e3deg. The second text never
    // gets that far, for want of its semicolon. Spaces around the value are accepted.
    Case const cases[] = {
        { "transform:rotate(30deg);", true },
        { "transform:rotate(30deg)", false },
        { "transform:x;", false },
        { "transform:rotate(1e3deg);", false },
        { "transform: scale(2) ;", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.declarations);
        Engine engine;
        auto document = engine.build("<div id=b style=\"transform:rotate(10deg)\">x</div>", master_sheet);
        (void)dumps(engine, *document, 300);
        auto const b = engine.by_id(*document, "b");
        // Filled by hand, so that the exact text, with or without its semicolon, reaches the
        // choice of parser.
        PatchEntryRecord record;
        record.property_ids = { string_id::builtin_id("transform") };
        record.declarations = std::string(c.declarations);
        std::map<element::ElementId, PatchEntryRecord> compositor { { b, record } };
        // The attribute gets the same declaration without its closing semicolon, so the rebuilt
        // document and any full restyle read the same value as the record holds.
        std::string const style(
            c.declarations.substr(0, c.declarations.size() - (c.declarations.ends_with(';') ? 1 : 0)));
        element::Element::set_attribute(
            document->elements, *engine.context.names, b, document->quirks_mode, "style", style);
        element::ElementId const changed[] = { b };
        restyle_patched(*document, engine.context, changed, {}, true, {}, { nullptr, &compositor, nullptr });
        // Counts texts read by the small grammar, before it is known whether the change can stay
        // in place; a later fallback to a full restyle does not take it back.
        EXPECT_EQ(document->patching.transforms_read_alone, c.alone ? 1u : 0u);
        auto rebuilt = engine.build("<div id=b style=\"" + style + "\">x</div>", master_sheet);
        EXPECT_EQ(document->element(b).computed_style->transform.size(),
            rebuilt->element(engine.by_id(*rebuilt, "b")).computed_style->transform.size());
        EXPECT_EQ(dumps(engine, *document, 300), dumps(engine, *rebuilt, 300));
    }
}

}
}
