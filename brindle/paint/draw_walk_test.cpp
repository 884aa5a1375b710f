/*
 * Turns small HTML pages into display lists and checks the text of those lists, the order in which
 * boxes are visited and the balance of clips and groups. A page goes through four steps in a fixed
 * order: the engine builds a document with the sheet below, layout gives it geometry from fixed
 * font metrics, a Painter walks it, and a DisplayListRecorder writes one line per drawing command.
 * The helper paint() runs these steps in one call; tests that must change the document, the
 * container or the recorder between two steps spell them out. A few tests call draw_z_level or
 * clip_in_layer directly, without a walk. Element ids and render item handles have meaning only
 * together with a document, so the document has to outlive whatever looks them up.
 */
#include <array>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/document/testing/small_stack.h"
#include "brindle/document/testing/test_engine.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/layout_dump.h"
#include "brindle/layout/testing/fixed_metric_container.h"
#include "brindle/paint/display_list.h"
#include "brindle/paint/draw_walk.h"

namespace brindle::paint {
namespace {

using document::testing::Engine;

// Gives a display value to a handful of elements and nothing else. Lists, tables, images, meters,
// fieldsets and form controls are absent, so the tests that use them set display in their own
// style element. Changing a rule here moves boxes in nearly every expected list below.
constexpr std::string_view master_sheet = R"(
html, body, div, p { display: block }
head, style, script, title { display: none }
span { display: inline }
)";

// What one call of paint() leaves behind. The members are copies or owned values, so they stay
// usable after the recorder, the painter and the container of that call are gone.
struct Painted {
    // Kept because the handles in `painted` index this document's render items. The test with many
    // z levels looks up each handle's element and computed style through it after paint() has
    // returned.
    std::unique_ptr<document::Document> document;
    // The recorder's text, one command per line, with the content of a clip, a group or a filter
    // indented by two spaces per depth.
    std::string list;
    // The labels of the recorded boxes, one per line, in the order the painter noted them. Text
    // fragments appear under their quoted text and an anonymous box as "anonymous".
    std::string record;
    // The same boxes as `record`, but as handles, for tests that need the style of a box and not
    // its name.
    std::vector<RenderItemHandle> painted;
    int open_pairs { 0 };
    bool unbalanced { false };
};

// Lays the document out at 100 x 100 and paints it whole; `settings` may ask for culling
// and skips (its record is asked for here).
Painted paint(Engine& engine, std::string_view html, PaintSettings settings = {}, std::optional<BoxRect> clip = {},
    bool record = true)
{
    // Declared first since the label function below captures it by reference and reads its
    // document whenever the recorder asks for a name.
    Painted out;
    // A fresh document is built on each call, even for the same HTML. Tests that pass element ids
    // in `settings` take them from another build of the same string and so need both builds to
    // number the elements alike.
    out.document = engine.build(html, master_sheet);
    layout::testing::FixedMetricContainer container;
    layout::LayoutContext context { container };
    // The 100 x 100 viewport explains the widths in the expected lists: a block without a width
    // under a body without margins is 100 px wide, and one with a 3 px border and 1 px padding has
    // 92 px left for its content.
    layout::layout_document(*out.document, context, 100, 100);
    auto label = [&](ElementId id) { return layout::element_label(*out.document, *engine.context.names, id); };
    DisplayListRecorder recorder(label);
    // An engaged paint_record is what asks the painter for the record. `settings` is a parameter
    // by value, so filling it here does not touch the caller's object, and one settings object can
    // serve several calls.
    if (record) {
        settings.paint_record.emplace();
    }
    // The painter must fill the record in this very `settings`, because it is read back below once
    // the drawing is done. Handing over a copy would leave the record empty.
    Painter painter(*out.document, recorder, settings);
    painter.draw_document(0, clip);
    // The results are taken out here because the recorder ends with this function.
    out.list = recorder.text();
    out.open_pairs = recorder.open_pairs();
    out.unbalanced = recorder.unbalanced();
    // Not engaged when the caller passed false for `record` and set no record itself; then both
    // `painted` and `record` stay empty.
    if (settings.paint_record) {
        out.painted = *settings.paint_record;
        for (auto handle : *settings.paint_record) {
            // A handle leads to its render item, the item to its element, and the label is that
            // element's. Boxes of the same element would therefore give the same line.
            out.record += label(out.document->render.items.item(handle).element) + "\n";
        }
    }
    return out;
}

// Display lists worked from the paint order of CSS 2 Appendix E with the fixed-metric font.
TEST(DrawWalk, paints_in_stacking_order)
{
    // The clip fixture in numbers: 20 px of height, 1 px padding and 3 px border on both sides
    // make a border box 28 high. The padding box starts at 3,3 and measures 94 x 22, and its radii
    // are 10 - 3 = 7. The clip is pushed three times, once for each of the passes for blocks,
    // floats and inline content, and the red child is drawn in the first.
    struct Fixture {
        char const* name;
        char const* html;
        // Compared as one whole string, so an extra command, a missing one or two in the wrong
        // order fails the fixture. A group's rect is part of it: the layer with opacity 0.5 is 20
        // x 20 and its rect is -2 -2 24 24, two pixels wider on each side, while the translated
        // layer has exactly its 50 x 50 box.
        char const* list;
        // Tells apart a box that was visited and one that drew something: body has no background
        // here, so it gives no command in `list` but still has its line in the record.
        char const* record;
    };
    // In the first fixture five divs of 5 px are stacked in the order t, m, b, z, o, so their y
    // values are 0, 5, 10, 15 and 20. They are drawn as m (-1), b (not positioned), z (auto), o
    // (1) and t (2), which puts the topmost box in the document last in the list. The record has
    // div#m before body, as a negative level comes before the blocks in the flow.
    Fixture const fixtures[] = {
        { "z levels: -1 before the blocks, 0 and auto after the inline content, 2 after 1",
            "<style>body { margin: 0 } div { height: 5px } #m { position: relative; z-index: -1; background: red }"
            " #b { background: green } #z { position: relative; background: blue } #t { position: relative;"
            " z-index: 2; background: black } #o { position: relative; z-index: 1; background: gray }</style>"
            "<body><div id=t></div><div id=m></div><div id=b></div><div id=z></div><div id=o></div>",
            "draw_background_color div#m box 0 5 100 5 clip 0 5 100 5 rgba(255,0,0,1)\n"
            "draw_background_color div#b box 0 10 100 5 clip 0 10 100 5 rgba(0,128,0,1)\n"
            "draw_background_color div#z box 0 15 100 5 clip 0 15 100 5 rgba(0,0,255,1)\n"
            "draw_background_color div#o box 0 20 100 5 clip 0 20 100 5 rgba(128,128,128,1)\n"
            "draw_background_color div#t box 0 0 100 5 clip 0 0 100 5 rgba(0,0,0,1)\n",
            "div#m\nbody\ndiv#b\ndiv#z\ndiv#o\ndiv#t\n" },
        { "blocks, then floats, then inline-level boxes",
            "<style>body { margin: 0 } #b { height: 5px; background: green } .f { float: left; width: 10px;"
            " height: 10px; background: red } .i { display: inline-block; width: 7px; height: 7px; background: blue }"
            "</style><body><span class=i id=i></span><div class=f id=f></div><div id=b></div>",
            "draw_background_color div#b box 0 7 100 5 clip 0 7 100 5 rgba(0,128,0,1)\n"
            "draw_background_color div#f.f box 0 7 10 10 clip 0 7 10 10 rgba(255,0,0,1)\n"
            "draw_background_color span#i.i box 0 0 7 7 clip 0 0 7 7 rgba(0,0,255,1)\n",
            "body\nanonymous\ndiv#b\ndiv#f.f\nspan#i.i\n" },
        { "an overflow clip is the padding box with the inner radii",
            "<style>body { margin: 0 } #o { overflow: hidden; height: 20px; border: 3px solid; border-radius: 10px;"
            " padding: 1px } #c { height: 50px; background: red }</style><body><div id=o><div id=c></div></div>",
            "draw_borders div#o box 0 0 100 28 radii 10 10 10 10 10 10 10 10 3 4 rgba(0,0,0,1) 3 4 rgba(0,0,0,1) 3 4"
            " rgba(0,0,0,1) 3 4 rgba(0,0,0,1)\n"
            "push_clip div#o 3 3 94 22 radii 7 7 7 7 7 7 7 7\n"
            "  draw_background_color div#c box 4 4 92 50 clip 4 4 92 50 rgba(255,0,0,1)\n"
            "pop_clip\n"
            "push_clip div#o 3 3 94 22 radii 7 7 7 7 7 7 7 7\n"
            "pop_clip\n"
            "push_clip div#o 3 3 94 22 radii 7 7 7 7 7 7 7 7\n"
            "pop_clip\n",
            "body\ndiv#o\ndiv#c\n" },
        { "a layer groups its content with its opacity; its positioned content stays inside",
            "<style>body { margin: 0 } #l { opacity: 0.5; width: 20px; height: 20px; background: red }"
            " #l div { position: relative; z-index: 3; background: blue; height: 5px } #a { position: relative;"
            " z-index: 1; height: 2px; background: black }</style><body><div id=l><div></div></div><div id=a></div>",
            "begin_group div#l opacity 0.5 transform 1 0 0 1 0 0 rect -2 -2 24 24 widened\n"
            "  draw_background_color div#l box 0 0 20 20 clip 0 0 20 20 rgba(255,0,0,1)\n"
            "  draw_background_color div box 0 0 20 5 clip 0 0 20 5 rgba(0,0,255,1)\n"
            "end_group\n"
            "draw_background_color div#a box 0 20 100 2 clip 0 20 100 2 rgba(0,0,0,1)\n",
            "body\ndiv#l\ndiv\ndiv#a\n" },
        { "a fixed box escapes its ancestors' clips unless a layer holds it",
            "<style>body { margin: 0 } #t { transform: translate(10px, 0); width: 50px; height: 50px }"
            " #f { position: fixed; left: 1px; top: 2px; width: 3px; height: 4px; background: red }"
            " #g { position: fixed; left: 5px; top: 6px; width: 7px; height: 8px; background: blue }"
            " #o { overflow: hidden; height: 30px }</style><body><div id=t><div id=f></div></div><div id=o>"
            "<div id=g></div></div>",
            "begin_group div#t opacity 1 transform 1 0 0 1 10 0 rect 0 0 50 50\n"
            "  draw_background_color div#f box 1 2 3 4 clip 1 2 3 4 rgba(255,0,0,1)\n"
            "end_group\n"
            "push_clip div#o 0 50 100 30\n"
            "pop_clip\n"
            "push_clip div#o 0 50 100 30\n"
            "pop_clip\n"
            "push_clip div#o 0 50 100 30\n"
            "pop_clip\n"
            "push_clip div#o 0 50 100 30\n"
            "  suspend_clips\n"
            "  draw_background_color div#g box 5 6 7 8 clip 5 6 7 8 rgba(0,0,255,1)\n"
            "  resume_clips\n"
            "pop_clip\n",
            "body\ndiv#t\ndiv#f\ndiv#o\ndiv#g\n" },
        { "a float's positioned content comes with the enclosing context's positioned pass",
            "<style>body { margin: 0 } .f { float: left; width: 10px; height: 10px; background: red }"
            " .f div { position: relative; height: 3px; background: blue }</style><body><div class=f><div></div>"
            "</div>",
            "draw_background_color div.f box 0 0 10 10 clip 0 0 10 10 rgba(255,0,0,1)\n"
            "draw_background_color div box 0 0 10 3 clip 0 0 10 3 rgba(0,0,255,1)\n",
            "body\ndiv.f\ndiv\n" },
        { "text draws in its parent's colour, line by line",
            "<style>body { margin: 0; color: rgb(1, 2, 3) } #s { overflow: auto; height: 16px; width: 40px }"
            "</style><body><div id=s>ab cd</div>",
            "push_clip div#s 0 0 40 16\n"
            "pop_clip\n"
            "push_clip div#s 0 0 40 16\n"
            "pop_clip\n"
            "push_clip div#s 0 0 40 16\n"
            "  draw_text \"ab\" \"ab\" 0 0 32 16 rgba(1,2,3,1)\n"
            "  draw_text \"cd\" \"cd\" 0 16 32 16 rgba(1,2,3,1)\n"
            "pop_clip\n",
            "body\ndiv#s\n\"ab\"\n\"cd\"\n" },
    };
    // Serves all the fixtures; each paint() call gets its own document from it.
    Engine engine;
    // The last fixture shows how lines break: a character is 16 px wide, so "ab cd" would need 80
    // px in a box of 40. It becomes two lines of 32 px at y 0 and 16. The second lies wholly below
    // the 16 px clip and is still in the list, since without culling the clip alone keeps it from
    // showing.
    for (Fixture const& f : fixtures) {
        SCOPED_TRACE(f.name);
        // The fixtures with a fixed box rest on where its clips come from. Inside the translated
        // div the fixed box is drawn within the group, with coordinates relative to it. Inside the
        // div with hidden overflow it is reached under that div's fourth clip, in the positioned
        // pass, and drawn between suspend_clips and resume_clips.
        Painted const painted = paint(engine, f.html);
        EXPECT_EQ(painted.list, f.list);
        EXPECT_EQ(painted.record, f.record);
        // Zero open pairs means that each push_clip or begin_group found its end by the time the
        // walk was over. The flag below is checked apart from it, since the two are separate
        // answers of the recorder.
        EXPECT_EQ(painted.open_pairs, 0);
        EXPECT_FALSE(painted.unbalanced);
    }
}

// Sets a scroll offset by hand and checks that it shifts the children's coordinates while the
// scroller's clip keeps its place. It does not use paint(), because the offset has to be written
// after layout and before the drawing.
TEST(DrawWalk, scroll_offsets_move_the_children_and_the_clip_stays)
{
    Engine engine;
    // Two children of 10 px in a scroller 10 px high: at offset 0 just the first would show, so an
    // offset of 7 leaves 3 px of the first and brings in 7 px of the second.
    std::string const html = "<style>body { margin: 0 } #s { overflow: auto; height: 10px; width: 40px }"
                             " #s div { height: 10px; background: red }</style><body><div id=s><div id=a></div>"
                             "<div id=b></div></div>";
    auto document = engine.build(html, master_sheet);
    layout::testing::FixedMetricContainer container;
    layout::LayoutContext context { container };
    layout::layout_document(*document, context, 100, 100);
    auto& items = document->render.items;
    // An element may own several render items, and a handle kept on the element need not be live,
    // so liveness is asked before the item is touched.
    for (auto handle : document->element(engine.by_id(*document, "s")).render_items) {
        if (items.is_live(handle)) {
            // The scroll data is dereferenced without a test. That holds because #s has overflow
            // auto; an element that does not scroll could not be used here in the same way.
            items.item(handle).edit_owners().scroll->offset_y = 7;
        }
    }
    auto label = [&](ElementId id) { return layout::element_label(*document, *engine.context.names, id); };
    DisplayListRecorder recorder(label);
    PaintSettings settings;
    Painter painter(*document, recorder, settings);
    painter.draw_document(0, std::nullopt);
    // The clip is searched with its newline, so the line must end after the height and carry no
    // radii.
    EXPECT_NE(recorder.text().find("push_clip div#s 0 0 40 10\n"), std::string::npos) << recorder.text();
    // The first child sits at 0 - 7 = -7 and the second, on the next line, at 10 - 7 = 3. A walk
    // that moved the clip too or ignored the offset would miss one of the three strings.
    EXPECT_NE(recorder.text().find("draw_background_color div#a box 0 -7 40 10"), std::string::npos) << recorder.text();
    EXPECT_NE(recorder.text().find("draw_background_color div#b box 0 3 40 10"), std::string::npos) << recorder.text();
}

// Checks by the record alone which boxes the walk visits: hidden and undisplayed ones, ones the
// settings skip, and ones a clip rules out.
TEST(DrawWalk, skips_hidden_skipped_and_culled_children)
{
    // The resulting y ranges are a 0 to 10, h 10 to 20, s 20 to 30, c 30 to 40 and e 40 to 50. The
    // hidden #h keeps its room though it is not painted, whereas #n has no box and takes none. #t
    // fills #s and #d fills #c, so a parent and its child are culled together.
    std::string const html = "<style>body { margin: 0 } div { height: 10px; background: red }"
                             " #h { visibility: hidden } #n { display: none }</style><body><div id=a></div><div id=h>"
                             "</div><div id=n></div><div id=s><div id=t></div></div><div id=c><div id=d></div></div>"
                             "<div id=e></div>";
    Engine engine;
    {
        // The baseline for the blocks below: with default settings just #h and #n are missing.
        Painted const plain = paint(engine, html);
        EXPECT_EQ(plain.record, "body\ndiv#a\ndiv#s\ndiv#t\ndiv#c\ndiv#d\ndiv#e\n");
    }
    {
        PaintSettings settings;
        // Built merely to look up the ids of #s and #c. paint() makes another document from the
        // same string, in which these ids must name the same elements.
        auto document = engine.build(html, master_sheet);
        // Skipping an element takes its subtree with it: both div#s and div#t leave the record.
        // Skipping the children, as set on the next line, keeps div#c itself and drops div#d.
        settings.skipped_elements.insert(engine.by_id(*document, "s"));
        settings.children_skipped_elements.insert(engine.by_id(*document, "c"));
        Painted const skipping = paint(engine, html, settings);
        EXPECT_EQ(skipping.record, "body\ndiv#a\ndiv#c\ndiv#e\n");
    }
    {
        // The elements are 10 px high from y 0: a clip from y 30 to 40 meets #c (30 to 40) and
        // the bounds' 2 px halo lets #s (20 to 30) and #e (40 to 50) touch it.
        PaintSettings settings;
        // Without this switch a clip passed to draw_document does not shorten the record, as the
        // last case of this block shows.
        settings.cull_by_clip = 1;
        // The clip runs from y 33 to 37. With 2 px added to the boxes, #s reaches down to 32 and
        // #e up to 38, so both stay outside by one pixel and #c with its child is left.
        Painted const culled = paint(engine, html, settings, BoxRect { 0, 33, 100, 4 });
        EXPECT_EQ(culled.record, "body\ndiv#c\ndiv#d\n");
        // Now the clip starts at y 32, exactly where the widened #s ends. The two share an edge
        // and no area, and #s is still painted, so culling treats touching as meeting.
        Painted const touching = paint(engine, html, settings, BoxRect { 0, 32, 100, 1 });
        EXPECT_EQ(touching.record, "body\ndiv#s\ndiv#t\ndiv#c\ndiv#d\n");
        settings.cull_by_clip = 0;
        Painted const unculled = paint(engine, html, settings, BoxRect { 0, 33, 100, 4 });
        EXPECT_EQ(unculled.record, "body\ndiv#a\ndiv#s\ndiv#t\ndiv#c\ndiv#d\ndiv#e\n");
    }
    // The fifth argument turns the record off. The page is painted as before, but no handles are
    // collected and the string stays empty.
    Painted const unrecorded = paint(engine, html, {}, std::nullopt, false);
    EXPECT_EQ(unrecorded.record, "");
}

// CSS Display: a hidden box draws nothing of its own (background, borders, text, marker)
// while a descendant made visible again draws as usual.
TEST(DrawWalk, draws_visible_descendants_of_hidden_boxes)
{
    // The two expectations differ on purpose in what they show of a hidden box: it is missing from
    // `record`, yet `list` can still name it when it opens a group for visible content.
    struct Fixture {
        char const* name;
        char const* html;
        char const* list;
        char const* record;
    };
    // Hidden boxes keep their geometry. In the first fixture the invisible 1 px border still moves
    // the visible child to 1,1 and narrows it to 98. In the second the hidden "ab " takes three
    // characters of 16 px, so "cd" starts at x 48. In the list fixture the marker stands one font
    // size left of the item, at 20 - 16 = 4, and its side is 16 / 3 in whole 64ths, 341 / 64 =
    // 5.328125.
    Fixture const fixtures[] = {
        { "a visible block in a hidden one",
            "<div id=h style='visibility: hidden; background: red; height: 10px; border: 1px solid blue'>"
            "<div id=v style='visibility: visible; background: green; height: 4px'></div>"
            "<div id=g style='background: blue; height: 4px'></div></div>",
            "draw_background_color div#v box 1 1 98 4 clip 1 1 98 4 rgba(0,128,0,1)\n", "body\ndiv#v\n" },
        { "a visible span among hidden text",
            "<div id=h style='visibility: hidden'>ab <span id=s style='visibility: visible'>cd</span> ef</div>",
            "draw_text \"cd\" \"cd\" 48 0 32 16 rgba(0,0,0,1)\n", "body\nspan#s\n\"cd\"\n" },
        { "a hidden layer keeps its group for a visible child",
            "<div id=h style='visibility: hidden; opacity: 0.5; background: red; height: 10px'>"
            "<div id=v style='visibility: visible; background: green; height: 4px'></div></div>",
            "begin_group div#h opacity 0.5 transform 1 0 0 1 0 0 rect -2 -2 104 14 widened\n"
            "  draw_background_color div#v box 0 0 100 4 clip 0 0 100 4 rgba(0,128,0,1)\n"
            "end_group\n",
            "body\ndiv#v\n" },
        { "a visible list item in a hidden list draws its marker",
            "<div id=h style='visibility: hidden'><div id=l style='display: list-item; visibility: visible;"
            " margin-left: 20px'>x</div><div id=m style='display: list-item; margin-left: 20px'>y</div></div>",
            "draw_list_marker div#l 4 5.328125 5.328125 5.328125 style 2 index -1 rgba(0,0,0,1)\n"
            "draw_text \"x\" \"x\" 20 0 16 16 rgba(0,0,0,1)\n",
            "body\ndiv#l\n\"x\"\n" },
    };
    Engine engine;
    for (Fixture const& fixture : fixtures) {
        // The zero body margin is put in front of each fixture, so the coordinates in the lists
        // can be counted from the corner of the page.
        Painted const painted = paint(engine, std::string("<style>body { margin: 0 }</style><body>") + fixture.html);
        EXPECT_EQ(painted.list, fixture.list) << fixture.name;
        EXPECT_EQ(painted.record, fixture.record) << fixture.name;
        EXPECT_EQ(painted.open_pairs, 0) << fixture.name;
    }
}

// One element may be freed from its clip and one from its effects through the settings. The page
// is painted twice, without and with the exemptions, so that a missing command can be traced to
// the setting and not to the page.
TEST(DrawWalk, exempt_elements_push_no_clip_and_get_no_filters)
{
    std::string const html = "<style>body { margin: 0 } #o { overflow: hidden; height: 10px } #f { filter: blur(1px);"
                             " height: 5px; background: red }</style><body><div id=o><p>x</p></div><div id=f></div>";
    Engine engine;
    Painted const plain = paint(engine, html);
    // Proves that the page does produce the clip and the filter. Without these two checks the
    // searches for their absence further down would also pass on a page that never had them.
    EXPECT_NE(plain.list.find("push_clip div#o"), std::string::npos);
    EXPECT_NE(plain.list.find("draw_filtered div#f"), std::string::npos);
    auto document = engine.build(html, master_sheet);
    PaintSettings settings;
    // Just the clip of #o goes; its paragraph is still there to be drawn. The ids come from a
    // separate build of the same HTML, as in the test of skipped elements.
    settings.clip_exempt_element = engine.by_id(*document, "o");
    settings.effects_exempt_element = engine.by_id(*document, "f");
    Painted const exempt = paint(engine, html, settings);
    EXPECT_EQ(exempt.list.find("push_clip div#o"), std::string::npos) << exempt.list;
    EXPECT_EQ(exempt.list.find("draw_filtered"), std::string::npos) << exempt.list;
    // The exemption removes the filter from #f but not the layer: its group is still opened, so
    // the order of painting does not change with the setting.
    EXPECT_NE(exempt.list.find("begin_group div#f"), std::string::npos) << exempt.list;
}

// The positioned child would normally wait for a later pass of its stacking context. As the
// filtered element is itself a layer, the child is drawn within it, after the red box and before
// the group ends.
TEST(DrawWalk, filters_draw_the_layer_content_inside_their_painter)
{
    Engine engine;
    Painted const painted = paint(engine,
        "<style>body { margin: 0 } #f { filter: blur(2px); width: 10px; height: 10px; background: red }"
        " #f div { position: relative; height: 2px; background: blue }</style><body><div id=f><div></div></div>");
    // The blur radius of 2 px widens the 10 x 10 box by three times itself, 6 px on each side,
    // which gives the group rect -6 -6 22 22. The content area handed to the filter has 2 px more
    // on each side, -8 -8 26 26, while the border box stays 0 0 10 10. The filter shows in the
    // list by indentation and has no closing line of its own.
    EXPECT_EQ(painted.list,
        "begin_group div#f opacity 1 transform 1 0 0 1 0 0 rect -6 -6 22 22\n"
        "  draw_filtered div#f content -8 -8 26 26 border-box 0 0 10 10 filters 1\n"
        "    draw_background_color div#f box 0 0 10 10 clip 0 0 10 10 rgba(255,0,0,1)\n"
        "    draw_background_color div box 0 0 10 2 clip 0 0 10 2 rgba(0,0,255,1)\n"
        "end_group\n");
}

// Many positioned siblings, each of its own level: a level's pass visits only what reaches
// that level, and only there are clips pushed.
TEST(DrawWalk, many_z_levels_keep_their_order_and_empty_levels_push_no_clip)
{
    // Puts an overflow clip around plain inline text, next to a div that holds the positioned
    // boxes. The clip thus has nothing to contribute to any z level.
    std::string html = "<style>body { margin: 0 } .p { position: absolute; width: 1px; height: 1px }"
                       " #o { overflow: hidden; height: 5px }</style><body><div id=o><p>x</p></div><div>";
    // Mixes the levels so that document order and z order have little in common. 7919 and 20011
    // share no factor and k stays below 20011, so no level occurs twice. The values lie between
    // -10000 and 10010: k = 0 gives -10000, k = 1 gives -2081, k = 2 gives 5838 and k = 3 wraps
    // round to -6254. The product stays below 160 million and fits an int.
    for (int k = 0; k < 20000; ++k) {
        html += "<div class=p style='z-index: " + std::to_string((k * 7919) % 20011 - 10000) + "'></div>";
    }
    html += "</div>";
    Engine engine;
    Painted const painted = paint(engine, html);
    EXPECT_EQ(painted.open_pairs, 0);
    // #o holds no positioned box: only the three passes without levels push its clip.
    std::size_t clips = 0;
    // Counts the lines that push this clip. Continuing at at + 1 is enough to leave the match just
    // found.
    for (std::size_t at = painted.list.find("push_clip div#o"); at != std::string::npos;
         at = painted.list.find("push_clip div#o", at + 1)) {
        ++clips;
    }
    // A walk that entered #o again for each level in use would push its clip thousands of times,
    // so this number guards the cost of the walk as well as its output.
    EXPECT_EQ(clips, 3u);
    // Every box once (a build makes at most 20000 elements), in ascending z order.
    std::size_t count = 0;
    for (std::size_t at = painted.record.find("div.p\n"); at != std::string::npos;
         at = painted.record.find("div.p\n", at + 1)) {
        ++count;
    }
    // Makes sure the order check below has a large number of boxes to compare; on an empty record
    // it would pass without looking at anything.
    EXPECT_GT(count, 10000u);
    auto const& items = painted.document->render.items;
    // Starting from the smallest value lets the first box pass the comparison whatever its level
    // is.
    std::int32_t last = std::numeric_limits<std::int32_t>::min();
    for (std::size_t k = 0; k < painted.painted.size(); ++k) {
        auto const& style = *painted.document->element(items.item(painted.painted[k]).element).computed_style;
        // Leaves out the body, the two plain divs and the paragraph, which have no level of their
        // own and stand between the negative and the positive ones.
        if (style.position == element::position_absolute) {
            std::int32_t const level = draw_z_level(style);
            // Levels may repeat but not fall. An assertion that stops is used, so that one
            // misplaced box reports its index in the record and does not set off a long run of
            // failures.
            ASSERT_LE(last, level) << k;
            last = level;
        }
    }
}

// Deep nests and long chains of layers, clips, positioned and fixed boxes: the walk keeps to
// the render tree's depth cap within a small stack, and clips and groups stay balanced.
TEST(DrawWalk, deep_nests_and_long_chains_stay_balanced)
{
    // A page is `open` followed by `close`, repeated `count` times. With an empty `close` each
    // element lands inside the one before; with a closing tag the elements become siblings.
    struct Case {
        char const* name;
        std::string open;
        std::string close;
        std::size_t count;
    };
    // Four cases go deep and the last goes wide. The deep ones differ in what a level of nesting
    // adds to the walk: a clip, a group with a filter, a positioned level, or a fixed box that has
    // to step out of the scrollers around it. The wide one uses scale(0), a transform that has no
    // inverse.
    std::vector<Case> const cases = {
        { "a million nested clips", "<div style='overflow: hidden; padding: 1px'>", "", 1000000 },
        { "a million nested layers", "<div style='opacity: 0.9; filter: blur(1px)'>", "", 1000000 },
        { "a million nested positioned levels", "<div style='position: relative; z-index: 1'>", "", 1000000 },
        { "a million nested fixed boxes in scrollers", "<div style='position: fixed; overflow: auto'>", "", 1000000 },
        { "a million sibling layers", "<div style='transform: scale(0); width: 1px; height: 1px'>", "</div>", 1000000 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string html = "<body>";
        // Sets aside the full length at once, since the text grows to many megabytes; the extra 16
        // covers the opening body tag.
        html.reserve(c.count * (c.open.size() + c.close.size()) + 16);
        for (std::size_t k = 0; k < c.count; ++k) {
            html += c.open;
            html += c.close;
        }
        // Built, laid out and painted on the small stack the depth cap is made for.
        Engine engine;
        // Declared outside the lambda so that the result survives it. The lambda assigns through a
        // reference, and the checks run back on the normal stack.
        Painted painted;
        document::testing::on_small_stack([&] { painted = paint(engine, html); });
        // No display list is compared here. What counts is that the walk returns at all and that
        // its pushes and pops match, also where the depth cap ends the nesting.
        EXPECT_EQ(painted.open_pairs, 0);
        EXPECT_FALSE(painted.unbalanced);
    }
}

TEST(DrawWalk, a_kept_paint_view_serves_until_the_layout_changes)
{
    // Draws the same document several times through one PaintViewCache and changes the layout in
    // between. What the cache holds must not show in the output once the geometry is different.
    Engine engine;
    // A layer's group reaches over its content, which follows the viewport while its box
    // stays: what is kept of the layer follows the layout too.
    auto document = engine.build("<style>body { margin: 0 } #a { height: 10px; background: red }"
                                 " #o { width: 10px; height: 10px; opacity: 0.5 } #w { position: absolute; left: 0; "
                                 "top: 20px; width: 50%; height: 5px }"
                                 "</style><body><div id=a></div><div id=o><div id=w></div></div>",
        master_sheet);
    layout::testing::FixedMetricContainer container;
    layout::LayoutContext context { container };
    layout::layout_document(*document, context, 100, 100);
    auto label = [&](ElementId id) { return layout::element_label(*document, *engine.context.names, id); };
    // Lives longer than the painters, each of which gets a pointer to it. It is the one thing
    // carried from one drawing to the next, as the lambdas below make a new recorder, new settings
    // and a new painter on each call.
    PaintViewCache views;
    // Draws the whole page without culling and returns the text, so two calls can be compared as
    // strings.
    auto painted = [&] {
        DisplayListRecorder recorder(label);
        PaintSettings settings;
        Painter painter(*document, recorder, settings, &views);
        painter.draw_document(0, std::nullopt);
        return recorder.text();
    };
    // Culled to the right edge: the kept paint bounds follow the layout as the view does.
    auto culled = [&] {
        DisplayListRecorder recorder(label);
        PaintSettings settings;
        settings.cull_by_clip = 1;
        Painter painter(*document, recorder, settings, &views);
        painter.draw_document(0, BoxRect { 80, 0, 20, 20 });
        return recorder.text();
    };
    // The first drawing finds the cache empty. Its text is kept as the reference for the second
    // one and for the check of the group's rect at the end.
    std::string const first = painted();
    EXPECT_NE(first.find("div#a box 0 0 100 10"), std::string::npos) << first;
    EXPECT_NE(culled().find("div#a"), std::string::npos);
    // An unchanged layout keeps the view; a layout at another width makes it anew.
    layout::layout_document(*document, context, 100, 100);
    // The layout was run again at the same size, so the output has to be the same to the last
    // character, whether the view is kept or made again.
    EXPECT_EQ(painted(), first);
    // The epoch is raised by hand ahead of the layout at width 60, so both this number and the
    // geometry differ from those of the earlier drawings.
    document->render.layout_epoch += 1;
    layout::layout_document(*document, context, 60, 100);
    std::string const narrow = painted();
    EXPECT_NE(narrow.find("div#a box 0 0 60 10"), std::string::npos);
    // Had the bounds of the first layout been used, #a would still seem to reach x 100 and would
    // be painted here.
    EXPECT_EQ(culled().find("div#a"), std::string::npos);
    // The group covers #o at y 10 to 20 and its absolute child at y 20 to 25, which is half the
    // viewport wide. With 2 px on each side this gives y 8 and height 19, and a width of 50 + 4 =
    // 54. At viewport width 60 the child is 30 px wide and the group 34, although the box of #o
    // has not changed.
    EXPECT_NE(first.find("begin_group div#o opacity 0.5 transform 1 0 0 1 0 0 rect -2 8 54 19"), std::string::npos)
        << first;
    EXPECT_NE(narrow.find("begin_group div#o opacity 0.5 transform 1 0 0 1 0 0 rect -2 8 34 19"), std::string::npos)
        << narrow;
}

// List markers with a 16 px font and a 24 px line: bullets are a third of the font size,
// counted styles draw their text right-aligned against the marker box, the others go to
// the container; outside markers move left by the font size or two spaces.
TEST(DrawWalk, list_markers)
{
    // A fixture supplies two pieces of a page and the marker lines expected from it; the loop
    // below wraps the pieces in a common sheet and a list.
    struct Fixture {
        char const* name;
        // Goes inside the common style element after the shared rules, so with equal specificity
        // it wins over them.
        char const* style;
        // Placed between <ul> and </ul>. The counter fixture closes that list itself and opens
        // ordered lists with start values of its own.
        char const* items;
        // Holds just the lines the filter at the end of the loop lets through, not the whole
        // display list.
        char const* lines;
    };
    // List items start at x 40. An outside bullet stands at 40 - 16 = 24 and an inside one at 40,
    // with y (24 - 5.33) / 2 = 9.33. Outside counter text ends at x 24: "1." is 32 px wide and
    // starts at -8. Inside text ends at the bullet's right edge, 45.33, and is rounded down:
    // "MMXXIV." with 112 px starts at -67. The image, 40 px wide, ends where the outside bullet
    // would, at 29.33, so it starts at -10.67.
    Fixture const fixtures[] = {
        { "a disc inside and outside", "", "<li id=i style='list-style-position: inside'>a</li><li id=o>b</li>",
            "draw_list_marker li#i 40 9.328125 5.328125 5.328125 style 2 index -1 rgba(0,0,0,1)\n"
            "draw_list_marker li#o 24 33.328125 5.328125 5.328125 style 2 index -1 rgba(0,0,0,1)\n" },
        { "decimal: outside ends a space left of the box, inside at the bullet's right edge",
            "li { list-style-type: decimal }",
            "<li>a</li><li>b</li><li id=d>c</li><li id=i style='list-style-position: inside'>d</li>",
            "draw_text li \"1.\" -8 4 32 16 rgba(0,0,0,1)\n"
            "draw_text li \"2.\" -8 28 32 16 rgba(0,0,0,1)\n"
            "draw_text li#d \"3.\" -8 52 32 16 rgba(0,0,0,1)\n"
            "draw_text li#i \"4.\" 13 76 32 16 rgba(0,0,0,1)\n" },
        { "counters: leading zero, roman from a start, decimal fallbacks, none",
            "li { list-style-position: inside } #z { list-style-type: decimal-leading-zero }"
            " #r { list-style-type: upper-roman } #a { list-style-type: lower-alpha } #n { list-style-type: none }",
            "</ul><ol start=2024><li id=r>a</li><li id=z>b</li></ol><ol start=0><li id=a>c</li><li id=n>d</li></ol>"
            "<ol start=12><li id=z>e</li></ol><ol start=4000><li id=r>f</li>",
            "draw_text li#r \"MMXXIV.\" -67 4 112 16 rgba(0,0,0,1)\n"
            "draw_text li#z \"2025.\" -35 28 80 16 rgba(0,0,0,1)\n"
            "draw_text li#a \"0.\" 13 52 32 16 rgba(0,0,0,1)\n"
            "draw_text li#z \"12.\" -3 100 48 16 rgba(0,0,0,1)\n"
            "draw_text li#r \"4000.\" -35 124 80 16 rgba(0,0,0,1)\n" },
        { "styles without a text form go to the container with their ordinal",
            "#h { list-style-type: hebrew } #k { list-style-type: katakana }",
            "<li>a</li><li id=h>b</li><li id=k style='list-style-position: inside'>c</li>",
            "draw_list_marker li 24 9.328125 5.328125 5.328125 style 2 index -1 rgba(0,0,0,1)\n"
            "draw_list_marker li#h 8 28 16 16 style 11 index 2 rgba(0,0,0,1)\n"
            "draw_list_marker li#k 40 52 5.328125 16 style 14 index 3 rgba(0,0,0,1)\n" },
        { "an overflow clip is the content box with radii less the borders and paddings",
            "li { overflow: hidden; border: 2px solid; padding: 3px; border-radius: 10px }", "<li id=o>a</li>",
            "push_clip li#o 45 5 750 24 radii 5 5 5 5 5 5 5 5\n"
            "  draw_list_marker li#o 29 14.328125 5.328125 5.328125 style 2 index -1 rgba(0,0,0,1)\n"
            "pop_clip\n"
            // The overflow clips of the item's three passes, as for any box.
            "push_clip li#o 42 2 756 30 radii 8 8 8 8 8 8 8 8\npop_clip\n"
            "push_clip li#o 42 2 756 30 radii 8 8 8 8 8 8 8 8\npop_clip\n"
            "push_clip li#o 42 2 756 30 radii 8 8 8 8 8 8 8 8\npop_clip\n" },
        { "an image wider than the bullet reaches left and moves up into the content box",
            "li { list-style-image: url(m.png); color: red }", "<li id=m>a</li>",
            "draw_list_marker li#m -10.671875 0 40 40 style 2 index -1 rgba(255,0,0,1) image \"m.png\"\n" },
    };
    // Two counter styles fall back to decimal in the fixtures: lower-alpha at 0 and upper-roman at
    // 4000. The item with list-style-type none draws no marker but still takes its 24 px, which is
    // why the next marker is at y 100 and not 76.
    for (Fixture const& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        Engine engine;
        // The 40 px left padding makes the room that outside markers reach into. The fixed font
        // size and line height keep the marker coordinates independent of the defaults of the
        // engine.
        std::string const html = std::string("<style>body { margin: 0 } ul, ol { display: block; margin: 0;"
                                             " padding-left: 40px } li { display: list-item; font-size: 16px;"
                                             " line-height: 24px } ")
            + fixture.style + "</style><body><ul>" + fixture.items + "</ul>";
        auto document = engine.build(html, master_sheet);
        layout::testing::FixedMetricContainer container;
        // The image size is needed twice: layout asks this container for it and the painter asks
        // the recorder, which gets the same value below.
        container.image_sizes["m.png"] = { 40, 40 };
        layout::LayoutContext context { container };
        // Wider than in paint(), which shows in the clip fixture: 800 less the 40 px padding of
        // the list and 2 x 5 px of border and padding leaves a content box 750 px wide.
        layout::layout_document(*document, context, 800, 600);
        DisplayListRecorder recorder(
            [&](ElementId id) { return layout::element_label(*document, *engine.context.names, id); });
        recorder.image_sizes["m.png"] = { 40, 40 };
        PaintSettings settings;
        Painter painter(*document, recorder, settings);
        painter.draw_document(0, std::nullopt);
        // The lines of the markers: everything but the boxes' backgrounds and borders and the
        // items' own text.
        std::string lines;
        std::size_t start = 0;
        std::string const& text = recorder.text();
        // Walks the text line by line and keeps the newline with each line, so the pieces can be
        // joined as they are. It counts on each command ending in a newline, since end + 1 is
        // where the next line starts.
        while (start < text.size()) {
            std::size_t const end = text.find('\n', start);
            std::string const line = text.substr(start, end - start + 1);
            // Counter text ends in a period just before its closing quote, as in "4.", and the
            // text of the items does not. That is how the two kinds of draw_text are told apart,
            // so an item text ending in a period would be taken for a marker.
            bool const own_text = line.find("draw_text") != std::string::npos && line.find(".\"") == std::string::npos;
            // A line belongs to an item when a label starting with li follows a space. The closing
            // line of a clip names no element and is let through by its full text, which matches
            // it just when it is not indented.
            if ((line.find(" li") != std::string::npos && !own_text && line.find("draw_background") == std::string::npos
                    && line.find("draw_borders") == std::string::npos)
                || line == "pop_clip\n") {
                lines += line;
            }
            start = end + 1;
        }
        // On failure the full display list is printed, as the filtered lines may not show why one
        // is missing.
        EXPECT_EQ(lines, fixture.lines) << text;
        EXPECT_EQ(recorder.open_pairs(), 0);
    }
}

// Checks how a z-index turns into an integer level. A declaration too large for 32 bits ends at
// the nearest limit, and auto counts as 0 like a missing declaration.
TEST(DrawWalk, z_levels_truncate_and_saturate)
{
    struct Case {
        char const* declaration;
        std::int32_t level;
    };
    // The lowest level is written as -2147483647 - 1 because 2147483648 does not fit an int, so
    // its negation would not be an int constant.
    Case const cases[] = { { "", 0 }, { "z-index: auto", 0 }, { "z-index: 4", 4 }, { "z-index: -4", -4 },
        { "z-index: 10000000000", 2147483647 }, { "z-index: -10000000000", -2147483647 - 1 } };
    Engine engine;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.declaration);
        auto document = engine.build(std::string("<body><div id=a style='") + c.declaration + "'></div>", master_sheet);
        EXPECT_EQ(draw_z_level(*document->element(engine.by_id(*document, "a")).computed_style), c.level);
    }
    // The next cases set the value directly on a style that belongs to no document, since a
    // declaration in a page is not a handy way to reach a NaN or a fraction.
    element::ComputedStyle style;
    css_length::CssLength::set_value(style.z_index, std::nanf(""), css_length::unit_px);
    // A NaN ends at the lowest level and not at 0, so it has a defined place in the order.
    EXPECT_EQ(draw_z_level(style), -2147483647 - 1);
    css_length::CssLength::set_value(style.z_index, -2.9f, css_length::unit_px);
    // The fraction is cut off toward zero: -2.9 gives -2, where rounding down would give -3.
    EXPECT_EQ(draw_z_level(style), -2);
}

// Tables paint their captions, rows and cells in grid order, collapsed borders last.
TEST(DrawWalk, tables_paint_through_their_grid)
{
    // The style element is left open: each fixture begins with its own rules, if it has any, and
    // closes it. A fixture that forgot the closing tag would have its table read as style text.
    constexpr std::string_view sheet
        = "<style>body { margin: 0 } table { display: table; border: 4px solid red }"
          " caption { display: table-caption; height: 5px; background: gray }"
          " tbody { display: table-row-group } tr { display: table-row; background: green } td { display: table-cell;"
          " border: 2px solid blue; background: yellow; width: 10px; height: 10px;"
          " padding: 0 }";
    // A row can appear in `list` with its background but has no line in `record`, where just the
    // table, its caption, its cells and the boxes in them are named.
    struct Fixture {
        char const* name;
        char const* html;
        char const* list;
        char const* record;
    };
    // Cells are 14 px wide and high: 10 of content and 2 px of border on each side. With separate
    // borders and 1 px spacing they stand at 4 + 1 = 5 and 5 + 14 + 1 = 20, and the table is 39
    // wide. With collapsed borders the neighbours share 2 px, so they stand at 2 and 14 and the
    // table is 30 wide. A row's background comes in one piece per cell, with the size of that
    // cell's box.
    Fixture const fixtures[] = {
        { "collapsed: caption, row backgrounds and cells without borders, then the table's and the cells' borders",
            " table { border-collapse: collapse }</style><body><table id=t><caption id=c></caption><tr id=r><td id=a>"
            "</td><td id=b></td></tr></table>",
            "draw_background_color caption#c box 0 0 30 5 clip 0 0 30 5 rgba(128,128,128,1)\n"
            "draw_background_color tr#r box 2 7 14 14 clip 2 7 14 14 rgba(0,128,0,1)\n"
            "draw_background_color tr#r box 14 7 14 14 clip 14 7 14 14 rgba(0,128,0,1)\n"
            "draw_background_color td#a box 2 7 14 14 clip 2 7 14 14 rgba(255,255,0,1)\n"
            "draw_background_color td#b box 14 7 14 14 clip 14 7 14 14 rgba(255,255,0,1)\n"
            "draw_borders table#t box 0 5 30 18 4 4 rgba(255,0,0,1) 4 4 rgba(255,0,0,1) 4 4 rgba(255,0,0,1) 4 4 "
            "rgba(255,0,0,1)\n"
            "draw_borders td#a box 2 7 14 14 2 0 rgba(0,0,255,1) 2 0 rgba(0,0,255,1) 2 4 rgba(0,0,255,1) 2 0 "
            "rgba(0,0,255,1)\n"
            "draw_borders td#b box 14 7 14 14 2 0 rgba(0,0,255,1) 2 0 rgba(0,0,255,1) 2 0 rgba(0,0,255,1) 2 0 "
            "rgba(0,0,255,1)\n",
            "body\ntable#t\ncaption#c\ntd#a\ntd#b\n" },
        { "separated: each cell draws its borders with its box",
            " table { border-spacing: 1px }</style><body><table id=t><tr id=r><td id=a></td><td id=b></td></tr>"
            "</table>",
            "draw_borders table#t box 0 0 39 24 4 4 rgba(255,0,0,1) 4 4 rgba(255,0,0,1) 4 4 rgba(255,0,0,1) 4 4 "
            "rgba(255,0,0,1)\n"
            "draw_background_color tr#r box 5 5 14 14 clip 5 5 14 14 rgba(0,128,0,1)\n"
            "draw_background_color tr#r box 20 5 14 14 clip 20 5 14 14 rgba(0,128,0,1)\n"
            "draw_background_color td#a box 5 5 14 14 clip 5 5 14 14 rgba(255,255,0,1)\n"
            "draw_borders td#a box 5 5 14 14 2 4 rgba(0,0,255,1) 2 4 rgba(0,0,255,1) 2 4 rgba(0,0,255,1) 2 4 "
            "rgba(0,0,255,1)\n"
            "draw_background_color td#b box 20 5 14 14 clip 20 5 14 14 rgba(255,255,0,1)\n"
            "draw_borders td#b box 20 5 14 14 2 4 rgba(0,0,255,1) 2 4 rgba(0,0,255,1) 2 4 rgba(0,0,255,1) 2 4 "
            "rgba(0,0,255,1)\n",
            "body\ntable#t\ntd#a\ntd#b\n" },
        { "a hidden row draws neither its background nor its hidden cells; a visible cell draws",
            " #r { visibility: hidden } #b { visibility: visible }</style><body><table id=t><tr id=r><td id=a></td>"
            "<td id=b></td></tr><tr id=s><td id=c></td></tr></table>",
            "draw_borders table#t box 0 0 36 36 4 4 rgba(255,0,0,1) 4 4 rgba(255,0,0,1) 4 4 rgba(255,0,0,1) 4 4 "
            "rgba(255,0,0,1)\n"
            "draw_background_color td#b box 18 4 14 14 clip 18 4 14 14 rgba(255,255,0,1)\n"
            "draw_borders td#b box 18 4 14 14 2 4 rgba(0,0,255,1) 2 4 rgba(0,0,255,1) 2 4 rgba(0,0,255,1) 2 4 "
            "rgba(0,0,255,1)\n"
            "draw_background_color tr#s box 4 18 14 14 clip 4 18 14 14 rgba(0,128,0,1)\n"
            "draw_background_color td#c box 4 18 14 14 clip 4 18 14 14 rgba(255,255,0,1)\n"
            "draw_borders td#c box 4 18 14 14 2 4 rgba(0,0,255,1) 2 4 rgba(0,0,255,1) 2 4 rgba(0,0,255,1) 2 4 "
            "rgba(0,0,255,1)\n",
            "body\ntable#t\ntd#b\ntd#c\n" },
        { "positioned content of a cell comes in its level's pass",
            " #p { position: relative; z-index: 1; height: 3px; background: black }</style><body><table id=t>"
            "<tr id=r><td id=a><div id=p></div></td><td id=b></td></tr></table><div id=after style='height: 2px;"
            " background: white'></div>",
            "draw_borders table#t box 0 0 36 22 4 4 rgba(255,0,0,1) 4 4 rgba(255,0,0,1) 4 4 rgba(255,0,0,1) 4 4 "
            "rgba(255,0,0,1)\n"
            "draw_background_color tr#r box 4 4 14 14 clip 4 4 14 14 rgba(0,128,0,1)\n"
            "draw_background_color tr#r box 18 4 14 14 clip 18 4 14 14 rgba(0,128,0,1)\n"
            "draw_background_color td#a box 4 4 14 14 clip 4 4 14 14 rgba(255,255,0,1)\n"
            "draw_borders td#a box 4 4 14 14 2 4 rgba(0,0,255,1) 2 4 rgba(0,0,255,1) 2 4 rgba(0,0,255,1) 2 4 "
            "rgba(0,0,255,1)\n"
            "draw_background_color td#b box 18 4 14 14 clip 18 4 14 14 rgba(255,255,0,1)\n"
            "draw_borders td#b box 18 4 14 14 2 4 rgba(0,0,255,1) 2 4 rgba(0,0,255,1) 2 4 rgba(0,0,255,1) 2 4 "
            "rgba(0,0,255,1)\n"
            "draw_background_color div#after box 0 22 100 2 clip 0 22 100 2 rgba(255,255,255,1)\n"
            "draw_background_color div#p box 6 6 10 3 clip 6 6 10 3 rgba(0,0,0,1)\n",
            "body\ntable#t\ntd#a\ntd#b\ndiv#after\ndiv#p\n" },
    };
    Engine engine;
    for (Fixture const& fixture : fixtures) {
        // In the last fixture the positioned div leaves its cell's turn: it is drawn after
        // div#after, which follows the whole table, yet its place is still taken from the cell, 4
        // + 2 = 6 in both directions.
        Painted const painted = paint(engine, std::string(sheet) + fixture.html);
        EXPECT_EQ(painted.list, fixture.list) << fixture.name;
        EXPECT_EQ(painted.record, fixture.record) << fixture.name;
        EXPECT_EQ(painted.open_pairs, 0) << fixture.name;
        EXPECT_FALSE(painted.unbalanced) << fixture.name;
    }
    // Rows are 14 px high from y 4: a clip within the second row culls the first row's cell;
    // the caption's bounds being far away culls it too.
    std::string const rows = std::string(sheet)
        + "</style><body><table id=t><caption id=c></caption><tr><td id=a></td></tr><tr><td id=b></td></tr></table>";
    PaintSettings settings;
    settings.cull_by_clip = 1;
    // The table meets the clip and is recorded, and its parts are then judged one by one: the
    // caption and the first cell go, the second cell stays.
    EXPECT_EQ(paint(engine, rows, settings, BoxRect { 0, 30, 100, 2 }).record, "body\ntable#t\ntd#b\n");
    settings.cull_by_clip = 0;
    // The same clip with culling off brings back the caption and the first cell, so it was the
    // switch and not the clip that removed them.
    EXPECT_EQ(
        paint(engine, rows, settings, BoxRect { 0, 30, 100, 2 }).record, "body\ntable#t\ncaption#c\ntd#a\ntd#b\n");
}

// Images draw inside their content box after their box; every question and the drawing name
// the address up to its first NUL byte.
TEST(DrawWalk, images_draw_their_content_by_object_fit)
{
    Engine engine;
    auto document = engine.build("<style>body { margin: 0 } img, canvas { display: block; width: 40px; height: 20px;"
                                 " padding: 1px; border: 2px solid red; border-radius: 4px } #i { object-fit: none;"
                                 " object-position: right 25% }</style><body><img id=i src=a.png><img id=j src=a.png>"
                                 "<canvas id=c></canvas>",
        master_sheet);
    // Writes the source straight into the element after the build, to have a NUL byte in it.
    // std::get throws if the element does not hold an image. The explicit length 11 is needed, as
    // a string made from the bare literal would end at the NUL by itself and the test would prove
    // nothing.
    std::get<element::ImageSource>(document->element(engine.by_id(*document, "i")).edit_element_fields().replaced_state)
        .source
        = std::string("a.png\0b.png", 11);
    layout::testing::FixedMetricContainer container;
    layout::LayoutContext context { container };
    layout::layout_document(*document, context, 100, 100);
    // Draws the laid-out document again with another aspect answer or another clip and returns
    // just the image lines. The layout is shared by all calls, so the boxes are the same in each.
    auto draw = [&](std::string hint, std::optional<BoxRect> clip) {
        DisplayListRecorder recorder(
            [&](ElementId id) { return layout::element_label(*document, *engine.context.names, id); });
        // The natural size is known for this name alone, so #i gets its 10 x 40 image just when
        // its source is asked for as "a.png", without the NUL and what follows.
        recorder.image_sizes["a.png"] = { 10, 40 };
        recorder.image_aspect_mode = std::move(hint);
        PaintSettings settings;
        Painter painter(*document, recorder, settings);
        painter.draw_document(0, clip);
        std::string images;
        std::string const& text = recorder.text();
        for (std::size_t at = 0, end = 0; at < text.size(); at = end + 1) {
            end = text.find('\n', at);
            // The prefix is 22 characters long with its space. It is compared at the start of a
            // line, so an indented image command would not be picked up.
            if (text.compare(at, 22, "draw_background_image ") == 0) {
                images += text.substr(at, end - at + 1);
            }
        }
        return images;
    };
    // The border box is 40 + 2 + 4 = 46 by 26 and the content box starts at 3,3. For #i the image
    // keeps its size of 10 x 40: right puts it at 3 + 40 - 10 = 33, and 25% of the free height, 20
    // - 40 = -20, moves it up by 5 to -2. #j has the default fill and is stretched to 40 x 20. The
    // canvas draws its content with an empty address.
    EXPECT_EQ(draw("", std::nullopt),
        "draw_background_image img#i box 0 0 46 26 radii 4 4 4 4 4 4 4 4 clip 3 3 40 20 image 33 -2 10 40 repeat 3"
        " url \"a.png\"\n"
        "draw_background_image img#j box 0 26 46 26 radii 4 4 4 4 4 4 4 4 clip 3 29 40 20 image 3 29 40 20 repeat 3"
        " url \"a.png\"\n"
        "draw_background_image canvas#c box 0 52 46 26 radii 4 4 4 4 4 4 4 4 clip 3 55 40 20 image 3 55 40 20"
        " repeat 3 url \"\"\n");
    // A container that answers an aspect mode turns the default fill into its fit.
    EXPECT_EQ(draw("xminymax meet", BoxRect { 0, 30, 100, 5 }),
        "draw_background_image img#j box 0 26 46 26 radii 4 4 4 4 4 4 4 4 clip 3 29 40 20 image 3 29 5 20 repeat 3"
        " url \"a.png\"\n");
    // The border meets the clip but the content box does not: the box is drawn, not the image.
    EXPECT_EQ(draw("", BoxRect { 0, 24, 100, 1 }), "");
}

// A layer's clip-path clips inside its group; under a transform the clip is mapped into the
// layer for culling when no filter can pull content in.
TEST(DrawWalk, layers_clip_to_their_clip_path_and_cull_through_transforms)
{
    Engine engine;
    // The inset names top, right, bottom and left. On a box of 100 x 20 the path therefore runs
    // from x 5 to 97 and from y 2 to 16. Its square corners come out as curves whose points
    // coincide. The clip is pushed after the group begins and popped before it ends, so the pairs
    // are nested and not crossed.
    Painted const clipped = paint(engine,
        "<style>body { margin: 0 } #l { clip-path: inset(2px 3px 4px 5px); height: 20px; background: red }</style>"
        "<body><div id=l></div>");
    EXPECT_EQ(clipped.list,
        "begin_group div#l opacity 1 transform 1 0 0 1 0 0 rect 0 0 100 20\n"
        "  push_clip_path div#l fill_rule 0 M 5 2 L 97 2 C 97 2 97 2 97 2 L 97 16 C 97 16 97 16 97 16 L 5 16 C 5 16 5 "
        "16"
        " 5 16 L 5 2 C 5 2 5 2 5 2 Z\n"
        "    draw_background_color div#l box 0 0 100 20 clip 0 0 100 20 rgba(255,0,0,1)\n"
        "  pop_clip\n"
        "end_group\n");
    EXPECT_EQ(clipped.open_pairs, 0);

    // The layer is laid out at y 0 and drawn 50 px lower. Its children lie at y 0, 10 and 20 in
    // the layer's own coordinates and at 50, 60 and 70 on the page, so comparing a page clip with
    // the children's boxes directly would cull the wrong ones.
    std::string const html = "<style>body { margin: 0 } #l { transform: translate(0, 50px); height: 40px }"
                             " #l div { height: 10px; background: blue }</style><body>"
                             "<div id=l><div id=a></div><div id=b></div><div id=c></div></div>";
    PaintSettings settings;
    settings.cull_by_clip = 1;
    // Needed in addition to the culling switch; without it the content of a transformed layer is
    // not culled, as the last check of this test shows.
    settings.cull_through_transforms = 1;
    // The clip from y 50 to 55 becomes 0 to 5 in the layer, and -1 to 6 with one pixel on each
    // side. #b, widened by 2 px, starts at 8 and is left out.
    EXPECT_EQ(paint(engine, html, settings, BoxRect { 0, 50, 100, 5 }).record, "body\ndiv#l\ndiv#a\n");
    // Here y 75 to 77 becomes 24 to 28 after widening. #b reaches down to 22 with its margin of 2
    // and misses it, while #c covers 18 to 32.
    EXPECT_EQ(paint(engine, html, settings, BoxRect { 0, 75, 100, 2 }).record, "body\ndiv#l\ndiv#c\n");
    // A filter can pull in content from outside the clip: nothing is culled inside.
    std::string const filtered = html + "<style>#l { filter: blur(1px) }</style>";
    EXPECT_EQ(
        paint(engine, filtered, settings, BoxRect { 0, 50, 100, 5 }).record, "body\ndiv#l\ndiv#a\ndiv#b\ndiv#c\n");
    settings.cull_through_transforms = 0;
    EXPECT_EQ(paint(engine, html, settings, BoxRect { 0, 50, 100, 5 }).record, "body\ndiv#l\ndiv#a\ndiv#b\ndiv#c\n");
}

// Tests the mapping of a page clip into a layer by itself. A missing result stands for "no usable
// clip", which a caller must not mistake for an empty one: the first means that nothing can be
// culled, the second that nothing shows.
TEST(DrawWalk, clips_map_into_layers_by_the_inverse_transform)
{
    struct Case {
        char const* name;
        // The six numbers are a, b, c, d, e and f of a CSS matrix: x becomes a x + c y + e and y
        // becomes b x + d y + f.
        element::Transform2D transform;
        std::optional<BoxRect> expected;
    };
    BoxRect const clip { 0, 0, 100, 100 };
    // The clip is widened by 1 px, mapped back and snapped outward to whole pixels. Under the
    // translation -1 to 101 becomes -11 to 91 across. Under the scale it becomes -0.5 to 50.5,
    // which snaps to -1 and 51, a width of 52. The quarter turn sends x to y and y to -x, so its
    // inverse gives y from -101 to 1.
    Case const cases[] = {
        { "a translation moves the widened clip back", { 1, 0, 0, 1, 10, 5 }, BoxRect { -11, -6, 102, 102 } },
        { "a quarter turn maps the corners round", { 0, 1, -1, 0, 0, 0 }, BoxRect { -1, -101, 102, 102 } },
        { "a scale by 2 halves and snaps outward", { 2, 0, 0, 2, 0, 0 }, BoxRect { -1, -1, 52, 52 } },
        { "scale(0) cannot be inverted", { 0, 0, 0, 0, 0, 0 }, std::nullopt },
        { "a determinant of 1e-8 counts as none", { 1e-4f, 0, 0, 1e-4f, 0, 0 }, std::nullopt },
        { "a determinant of 1e-30 counts as none", { 1e-15f, 0, 0, 1e-15f, 0, 0 }, std::nullopt },
        { "a result of 10^6 or more is none", { 1, 0, 0, 1, -2e6f, 0 }, std::nullopt },
        { "a non-finite matrix is none", { std::numeric_limits<float>::infinity(), 0, 0, 1, 0, 0 }, std::nullopt },
    };
    for (Case const& c : cases) {
        EXPECT_EQ(clip_in_layer(c.transform, clip), c.expected) << c.name;
    }
}

// Meters colour their bar by the region of their value against the optimum's; progress bars
// take the accent when the container draws accents.
TEST(DrawWalk, meters_and_progress_bars)
{
    Engine engine;
    // Nine bars of 16 px stand below one another, so a bar's line can be found by its y. A meter's
    // bar is 12 px high and starts 2 px into its box, a progress bar's is 8 px high and starts 4
    // px in. #x has no native appearance and draws nothing, but it keeps its 16 px, so #d comes at
    // 112 + 2 = 114.
    auto document = engine.build(
        "<style>body { margin: 0 } meter, progress { display: block; width: 100px; height: 16px; appearance: auto }"
        " #d { color-scheme: dark } #t { accent-color: rgb(1, 2, 3) }</style><body><meter id=a value=0.5></meter>"
        "<meter id=b value=0.9 high=0.8></meter><meter id=c value=0.9 high=0.8 low=0.2 optimum=0.1></meter>"
        "<progress id=p value=0.5></progress><progress id=q></progress><meter id=n min=5 max=5 value=5></meter>"
        "<meter id=x style='appearance: none' value=1></meter><meter id=d value=2 max=x></meter>"
        "<progress id=t value=3 max=-1></progress>",
        master_sheet);
    layout::testing::FixedMetricContainer container;
    layout::LayoutContext context { container };
    layout::layout_document(*document, context, 100, 200);
    // The document and its layout stay the same between the two calls; just the recorder's answer
    // about accents changes, so a difference in the lists comes from that answer.
    auto draw = [&](bool accents) {
        DisplayListRecorder recorder(
            [&](ElementId id) { return layout::element_label(*document, *engine.context.names, id); });
        recorder.accent_colours = accents;
        PaintSettings settings;
        Painter painter(*document, recorder, settings);
        painter.draw_document(0, std::nullopt);
        return recorder.text();
    };
    // The full track is 98 px wide and the fill is its share: 0.5 gives 49 and 0.9 gives 88.2,
    // shown as 88.203125 in 64ths. #a lies in the optimum's region, #b one region off, and #c is
    // high while its optimum is low, which gives three colours. #q has no value and #n no range,
    // so both show the bare track. The unusable max of #d and #t counts as 1, and their values are
    // cut to a full bar.
    EXPECT_EQ(draw(false),
        "draw_background_color meter#a box 1 2 98 12 radii 6 6 6 6 6 6 6 6 clip 1 2 98 12 rgba(230,230,230,1)\n"
        "draw_background_color meter#a box 1 2 49 12 radii 6 6 6 6 6 6 6 6 clip 1 2 49 12 rgba(52,199,89,1)\n"
        "draw_background_color meter#b box 1 18 98 12 radii 6 6 6 6 6 6 6 6 clip 1 18 98 12 rgba(230,230,230,1)\n"
        "draw_background_color meter#b box 1 18 88.203125 12 radii 6 6 6 6 6 6 6 6 clip 1 18 88.203125 12"
        " rgba(255,204,0,1)\n"
        "draw_background_color meter#c box 1 34 98 12 radii 6 6 6 6 6 6 6 6 clip 1 34 98 12 rgba(230,230,230,1)\n"
        "draw_background_color meter#c box 1 34 88.203125 12 radii 6 6 6 6 6 6 6 6 clip 1 34 88.203125 12"
        " rgba(255,59,48,1)\n"
        "draw_background_color progress#p box 1 52 98 8 radii 4 4 4 4 4 4 4 4 clip 1 52 98 8 rgba(230,230,230,1)\n"
        "draw_background_color progress#p box 1 52 49 8 radii 4 4 4 4 4 4 4 4 clip 1 52 49 8 rgba(170,170,170,1)\n"
        "draw_background_color progress#q box 1 68 98 8 radii 4 4 4 4 4 4 4 4 clip 1 68 98 8 rgba(230,230,230,1)\n"
        "draw_background_color meter#n box 1 82 98 12 radii 6 6 6 6 6 6 6 6 clip 1 82 98 12 rgba(230,230,230,1)\n"
        "draw_background_color meter#d box 1 114 98 12 radii 6 6 6 6 6 6 6 6 clip 1 114 98 12 rgba(52,52,52,1)\n"
        "draw_background_color meter#d box 1 114 98 12 radii 6 6 6 6 6 6 6 6 clip 1 114 98 12 rgba(48,209,88,1)\n"
        "draw_background_color progress#t box 1 132 98 8 radii 4 4 4 4 4 4 4 4 clip 1 132 98 8"
        " rgba(230,230,230,1)\n"
        "draw_background_color progress#t box 1 132 98 8 radii 4 4 4 4 4 4 4 4 clip 1 132 98 8"
        " rgba(170,170,170,1)\n");
    std::string const accented = draw(true);
    // With accents on, #p has no accent colour of its own and gets the default blue, while #t uses
    // the one its style names.
    EXPECT_NE(accented.find("progress#p box 1 52 49 8 radii 4 4 4 4 4 4 4 4 clip 1 52 49 8 rgba(0,122,255,1)"),
        std::string::npos)
        << accented;
    EXPECT_NE(accented.find("progress#t box 1 132 98 8 radii 4 4 4 4 4 4 4 4 clip 1 132 98 8 rgba(1,2,3,1)"),
        std::string::npos)
        << accented;
    // A meter's colour goes by its region, whatever the accent.
    EXPECT_NE(accented.find("rgba(52,199,89,1)"), std::string::npos);
}

// A meter its author restyled with a background or a border draws that box and no native
// bar; the sheet's own background, radii or sizes keep the bar.
TEST(DrawWalk, an_author_restyled_meter_loses_its_native_bar)
{
    // `native` states whether the native bar is expected to survive the inline style. It is
    // compared with two separate findings, the fill and the track.
    struct Case {
        char const* name;
        char const* style;
        bool native;
    };
    // The decision goes by values, not by the presence of a declaration: #e6e6e6 is 230, 230, 230,
    // the very colour of the native track, and a border of zero width draws nothing. Radii and
    // sizes alone do not count as restyling.
    Case const cases[] = {
        { "no author style", "", true },
        { "the sheet's own background", "background: #e6e6e6", true },
        { "rounder corners and another size", "border-radius: 9px; width: 80px", true },
        { "a background colour", "background: red", false },
        { "a background image", "background-image: linear-gradient(red, blue)", false },
        { "a border", "border: 1px solid blue", false },
        { "a zero-width border stays native", "border: 0px solid blue", true },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        // The case's style goes into an inline attribute, so it wins over the sheet in front of
        // it. The value of 0.5 makes sure that there is a fill to look for.
        auto document
            = engine.build(std::string("<style>body { margin: 0 } meter { display: block; width: 100px;"
                                       " height: 16px; appearance: auto }</style><meter id=m value=0.5 style='")
                    + c.style + "'></meter>",
                master_sheet);
        layout::testing::FixedMetricContainer container;
        layout::LayoutContext context { container };
        layout::layout_document(*document, context, 100, 200);
        DisplayListRecorder recorder(
            [&](ElementId id) { return layout::element_label(*document, *engine.context.names, id); });
        PaintSettings settings;
        Painter painter(*document, recorder, settings);
        painter.draw_document(0, std::nullopt);
        std::string const list = recorder.text();
        // The green fill appears in the native bar alone, so its presence must equal the
        // expectation exactly; a bar drawn on top of a restyled box fails as well as a lost one.
        EXPECT_EQ(list.find("rgba(52,199,89,1)") != std::string::npos, c.native) << list;
        // The colour alone would not do, because an author background of the same grey paints it
        // too. The native track also has radii of 6, and keeps them when the author asks for 9.
        EXPECT_EQ(
            list.find("rgba(230,230,230,1)\n") != std::string::npos && list.find("radii 6 6") != std::string::npos,
            c.native)
            << list;
    }
}

// A fieldset's background and border start half-way down its legend, and the border leaves
// out the stretch behind the legend.
TEST(DrawWalk, fieldsets_leave_a_gap_for_their_legend)
{
    // The sheet makes a fieldset of 80 + 2 x 4 + 2 x 2 = 92 by 14. Its legend starts at 2 + 4 + 6
    // = 12 and is 20 + 2 x 2 = 24 wide, so it covers x 12 to 36.
    constexpr std::string_view sheet = "<style>body { margin: 0 } fieldset { display: block; margin: 0; border: 2px"
                                       " solid red; padding: 0 4px; background: yellow; width: 80px; height: 10px }"
                                       " legend { display: block; padding: 0 2px; margin-left: 6px; width: 20px;"
                                       " height: 10px }</style>";
    // No record is compared here, as the fixtures are about the shape of one box and not about the
    // order of several.
    struct Fixture {
        char const* name;
        char const* html;
        char const* list;
    };
    // The box starts (10 - 2) / 2 = 4 px down and loses that much height. The whole border is
    // drawn once per piece under a clip: left of the legend, right of it, and below the top border
    // in the legend's stretch. The pieces reach 1 px past the box, so the left one runs from -1 to
    // 12 and the right one from 36 to 93. With a 12 px top border the legend fits in and nothing
    // moves; without a border the shift is 10 / 2 = 5.
    Fixture const fixtures[] = {
        { "a legend taller than the top border: the box begins at its middle and the border leaves it out",
            "<body><fieldset id=f><legend id=l></legend></fieldset>",
            "draw_background_color fieldset#f box 0 4 92 10 clip 0 4 92 10 rgba(255,255,0,1)\n"
            "push_clip fieldset#f -1 3 13 12\n"
            "  draw_borders fieldset#f box 0 4 92 10 2 4 rgba(255,0,0,1) 2 4 rgba(255,0,0,1) 2 4 rgba(255,0,0,1) 2 4 "
            "rgba(255,0,0,1)\n"
            "pop_clip\n"
            "push_clip fieldset#f 36 3 57 12\n"
            "  draw_borders fieldset#f box 0 4 92 10 2 4 rgba(255,0,0,1) 2 4 rgba(255,0,0,1) 2 4 rgba(255,0,0,1) 2 4 "
            "rgba(255,0,0,1)\n"
            "pop_clip\n"
            "push_clip fieldset#f 12 6 24 9\n"
            "  draw_borders fieldset#f box 0 4 92 10 2 4 rgba(255,0,0,1) 2 4 rgba(255,0,0,1) 2 4 rgba(255,0,0,1) 2 4 "
            "rgba(255,0,0,1)\n"
            "pop_clip\n" },
        { "a legend no taller than the top border: no shift, only the stretch behind it is left out",
            "<style>#f { border-top-width: 12px }</style><body><fieldset id=f><legend id=l></legend></fieldset>",
            "draw_background_color fieldset#f box 0 0 92 24 clip 0 0 92 24 rgba(255,255,0,1)\n"
            "push_clip fieldset#f -1 -1 13 26\n"
            "  draw_borders fieldset#f box 0 0 92 24 2 4 rgba(255,0,0,1) 12 4 rgba(255,0,0,1) 2 4 rgba(255,0,0,1) 2 4 "
            "rgba(255,0,0,1)\n"
            "pop_clip\n"
            "push_clip fieldset#f 36 -1 57 26\n"
            "  draw_borders fieldset#f box 0 0 92 24 2 4 rgba(255,0,0,1) 12 4 rgba(255,0,0,1) 2 4 rgba(255,0,0,1) 2 4 "
            "rgba(255,0,0,1)\n"
            "pop_clip\n"
            "push_clip fieldset#f 12 12 24 13\n"
            "  draw_borders fieldset#f box 0 0 92 24 2 4 rgba(255,0,0,1) 12 4 rgba(255,0,0,1) 2 4 rgba(255,0,0,1) 2 4 "
            "rgba(255,0,0,1)\n"
            "pop_clip\n" },
        { "without a border width only the moved background is drawn",
            "<style>#f { border: none }</style><body><fieldset id=f><legend id=l></legend></fieldset>",
            "draw_background_color fieldset#f box 0 5 88 5 clip 0 5 88 5 rgba(255,255,0,1)\n" },
        { "a legend reaching past the right edge: no piece right of it",
            "<style>#l { width: 120px }</style><body><fieldset id=f><legend id=l></legend></fieldset>",
            "draw_background_color fieldset#f box 0 4 92 10 clip 0 4 92 10 rgba(255,255,0,1)\n"
            "push_clip fieldset#f -1 3 13 12\n"
            "  draw_borders fieldset#f box 0 4 92 10 2 4 rgba(255,0,0,1) 2 4 rgba(255,0,0,1) 2 4 rgba(255,0,0,1) 2 4 "
            "rgba(255,0,0,1)\n"
            "pop_clip\n"
            "push_clip fieldset#f 12 6 124 9\n"
            "  draw_borders fieldset#f box 0 4 92 10 2 4 rgba(255,0,0,1) 2 4 rgba(255,0,0,1) 2 4 rgba(255,0,0,1) 2 4 "
            "rgba(255,0,0,1)\n"
            "pop_clip\n" },
        { "without a rendered legend a fieldset is a box", "<body><fieldset id=f><div></div></fieldset>",
            "draw_background_color fieldset#f box 0 0 92 14 clip 0 0 92 14 rgba(255,255,0,1)\n"
            "draw_borders fieldset#f box 0 0 92 14 2 4 rgba(255,0,0,1) 2 4 rgba(255,0,0,1) 2 4 rgba(255,0,0,1) 2 4 "
            "rgba(255,0,0,1)\n" },
    };
    Engine engine;
    for (Fixture const& fixture : fixtures) {
        // A fixture's own style element comes after the sheet, so its rules override those for
        // fieldset and legend. In the fourth fixture the legend then ends at 12 + 124 = 136,
        // beyond the box, and the right piece is left out.
        Painted const painted = paint(engine, std::string(sheet) + fixture.html);
        EXPECT_EQ(painted.list, fixture.list) << fixture.name;
        EXPECT_EQ(painted.open_pairs, 0) << fixture.name;
    }
}

// Native control faces in both palettes; the cascade's flags (dark, disabled, native) are set
// here directly.
TEST(DrawWalk, form_controls_draw_their_native_faces)
{
    // A fixture is a few controls, the flags to force on them and the recorder's answer about
    // accents. The expected list holds the commands for the faces alone.
    struct Fixture {
        char const* name;
        char const* html;
        // The order is dark, disabled, native, the order in which the loop below writes them to
        // the elements.
        std::array<std::uint8_t, 3> flags;
        // Becomes the recorder's accent_colours. The disabled radio button has it on and is still
        // drawn in grey, so being disabled outweighs the accent.
        bool accents;
        char const* list;
    };
    // Controls are 24 x 16. The check box and the radio button use the largest square, 16 px,
    // centred at x 4, and the radio dot of 6 px sits at 4 + 5 = 9 and 5. The range's track starts
    // at 1 and its thumb is 24 px wide, so at value 0 the fill is 11 px long and ends at the
    // thumb's centre, x 12. The spin buttons, 10 px square, stand at 24 - 10 = 14; a control 11 px
    // high has none.
    Fixture const fixtures[] = {
        { "a checked check box without accents: palette 4 and a palette 6 mark", "<input id=c type=checkbox checked>",
            { 0, 0, 1 }, false,
            "draw_background_color input#c box 4 0 16 16 radii 4.640625 4.640625 4.640625 4.640625 4.640625 4.640625 "
            "4.640625 4.640625 clip 4 0 16 16 rgba(243,243,243,1)\n"
            "draw_svg_path input#c stroke 1.9375 rgba(37,37,37,1) cap 1 join 1 miter 4 path M 8.53125 8.53125 L "
            "11.0625 11.203125 L 15.59375 4.9375\n" },
        { "the same in the dark palette", "<input id=c type=checkbox checked>", { 1, 0, 1 }, false,
            "draw_background_color input#c box 4 0 16 16 radii 4.640625 4.640625 4.640625 4.640625 4.640625 4.640625 "
            "4.640625 4.640625 clip 4 0 16 16 rgba(40,40,40,1)\n"
            "draw_svg_path input#c stroke 1.9375 rgba(222,222,222,1) cap 1 join 1 miter 4 path M 8.53125 8.53125 L "
            "11.0625 11.203125 L 15.59375 4.9375\n" },
        { "a checked check box with accents: the accent and a white mark", "<input id=c type=checkbox checked>",
            { 0, 0, 1 }, true,
            "draw_background_color input#c box 4 0 16 16 radii 4.640625 4.640625 4.640625 4.640625 4.640625 4.640625 "
            "4.640625 4.640625 clip 4 0 16 16 rgba(0,122,255,1)\n"
            "draw_svg_path input#c stroke 1.9375 rgba(255,255,255,1) cap 1 join 1 miter 4 path M 8.53125 8.53125 L "
            "11.0625 11.203125 L 15.59375 4.9375\n" },
        { "a disabled checked radio button: palettes 5 and 7 whatever the accent", "<input id=r type=radio checked>",
            { 0, 1, 1 }, true,
            "draw_background_color input#r box 4 0 16 16 radii 8 8 8 8 8 8 8 8 clip 4 0 16 16 rgba(248,248,248,1)\n"
            "draw_background_color input#r box 9 5 6 6 radii 3 3 3 3 3 3 3 3 clip 9 5 6 6 rgba(143,143,143,1)\n" },
        { "an unchecked radio button: a filled disc and its ring", "<input id=r type=radio>", { 1, 0, 1 }, false,
            "draw_background_color input#r box 4 0 16 16 radii 8 8 8 8 8 8 8 8 clip 4 0 16 16 rgba(30,30,30,1)\n"
            "draw_svg_path input#r stroke 2 rgba(154,154,154,1) cap 0 join 0 miter 4 path M 12 1 L 12 1 C 15.859375 1 "
            "19 4.140625 19 8 L 19 8 C 19 11.859375 15.859375 15 12 15 L 12 15 C 8.140625 15 5 11.859375 5 8 L 5 8 C 5 "
            "4.140625 8.140625 1 12 1 Z\n" },
        { "a search field is a pill, other text fields have corners of 6", "<input id=s type=search><input id=t>",
            { 0, 0, 1 }, false,
            "draw_background_color input#s box 0 0 24 16 radii 8 8 8 8 8 8 8 8 clip 0 0 24 16 rgba(255,255,255,1)\n"
            "draw_svg_path input#s stroke 0.5 rgba(197,197,197,1) cap 0 join 0 miter 4 path M 8 0.25 L 16 0.25 C "
            "20.28125 0.25 23.75 3.71875 23.75 8 L 23.75 8 C 23.75 12.28125 20.28125 15.75 16 15.75 L 8 15.75 C "
            "3.71875 15.75 0.25 12.28125 0.25 8 L 0.25 8 C 0.25 3.71875 3.71875 0.25 8 0.25 Z\n"
            "draw_background_color input#t box 0 16 24 16 radii 6 6 6 6 6 6 6 6 clip 0 16 24 16 rgba(255,255,255,1)\n"
            "draw_svg_path input#t stroke 0.5 rgba(197,197,197,1) cap 0 join 0 miter 4 path M 6 16.25 L 18 16.25 C "
            "21.171875 16.25 23.75 18.828125 23.75 22 L 23.75 26 C 23.75 29.171875 21.171875 31.75 18 31.75 L 6 31.75 "
            "C 2.828125 31.75 0.25 29.171875 0.25 26 L 0.25 22 C 0.25 18.828125 2.828125 16.25 6 16.25 Z\n" },
        { "a range at 0 fills to the thumb's centre", "<input id=g type=range style='--v: 0'>", { 0, 0, 1 }, false,
            "draw_background_color input#g box 1 4 22 8 radii 4 4 4 4 4 4 4 4 clip 1 4 22 8 rgba(230,230,230,1)\n"
            "draw_background_color input#g box 1 4 11 8 radii 4 4 4 4 4 4 4 4 clip 1 4 11 8 rgba(170,170,170,1)\n"
            "draw_box_shadow input#g box 0 0 24 16 radii 8 8 8 8 8 8 8 8 offset 0 0 blur 3 spread 0 "
            "rgba(0,0,0,0.21875)\n"
            "draw_background_color input#g box 0 0 24 16 radii 8 8 8 8 8 8 8 8 clip 0 0 24 16 rgba(255,255,255,1)\n" },
        { "a number input's spin buttons even without its native frame; none below 12 px",
            "<input id=n type=number><input id=m type=number style='height: 11px'>", { 0, 0, 0 }, false,
            "draw_background_color input#n box 14 3 10 10 radii 3 3 3 3 3 3 3 3 clip 14 3 10 10 rgba(243,243,243,1)\n"
            "draw_background_color input#n box 15 7.5 8 1 clip 15 7.5 8 1 rgba(228,228,228,1)\n"
            "draw_svg_path input#n stroke 1 rgba(122,122,122,1) cap 1 join 1 miter 4 path M 16.5 6.078125 L 19 "
            "4.421875 L 21.5 6.078125\n"
            "draw_svg_path input#n stroke 1 rgba(122,122,122,1) cap 1 join 1 miter 4 path M 16.5 9.921875 L 19 "
            "11.578125 L 21.5 9.921875\n" },
        { "a colour input: frame and swatch", "<input id=k type=color>", { 1, 0, 1 }, false,
            "draw_background_color input#k box 0 0 24 16 radii 8 8 8 8 8 8 8 8 clip 0 0 24 16 rgba(39,39,41,1)\n"
            "draw_background_color input#k box 3 3 18 10 radii 5 5 5 5 5 5 5 5 clip 3 3 18 10 rgba(0,0,0,1)\n" },
        { "buttons and selects get a face; a select of 24 px or less no arrow",
            "<button id=b></button><select id=e></select><select id=w></select>", { 0, 0, 1 }, false,
            "draw_background_color button#b box 2 1.5 20 13 radii 5 5 5 5 5 5 5 5 clip 2 1.5 20 13 "
            "rgba(235,235,235,1)\n"
            "draw_background_color select#e box 2 17.5 20 16.203125 radii 5 5 5 5 5 5 5 5 clip 2 17.5 20 16.203125 "
            "rgba(235,235,235,1)\n"
            "draw_background_color select#w box 2 36.703125 20.015625 16.203125 radii 5 5 5 5 5 5 5 5 clip 2 36.703125 "
            "20.015625 16.203125 rgba(235,235,235,1)\n"
            "draw_svg_path select#w stroke 1.296875 rgba(0,0,0,1) cap 1 join 1 miter 4 path M 7.515625 43.546875 L "
            "10.515625 40.546875 L 13.515625 43.546875\n"
            "draw_svg_path select#w stroke 1.296875 rgba(0,0,0,1) cap 1 join 1 miter 4 path M 7.515625 46.046875 L "
            "10.515625 49.046875 L 13.515625 46.046875\n" },
        { "a textarea's frame comes before its box, its grip after; none without resize",
            "<textarea id=a style='background: red'></textarea><textarea id=z style='resize: none'></textarea>",
            { 0, 0, 1 }, false,
            "draw_background_color textarea#a box 0 0 24 16 radii 6 6 6 6 6 6 6 6 clip 0 0 24 16 rgba(255,255,255,1)\n"
            "draw_svg_path textarea#a stroke 0.5 rgba(197,197,197,1) cap 0 join 0 miter 4 path M 6 0.25 L 18 0.25 C "
            "21.171875 0.25 23.75 2.828125 23.75 6 L 23.75 10 C 23.75 13.171875 21.171875 15.75 18 15.75 L 6 15.75 C "
            "2.828125 15.75 0.25 13.171875 0.25 10 L 0.25 6 C 0.25 2.828125 2.828125 0.25 6 0.25 Z\n"
            "draw_background_color textarea#a box 0 0 24 16 clip 0 0 24 16 rgba(255,0,0,1)\n"
            "draw_svg_path textarea#a stroke 1 rgba(122,122,122,1) cap 1 join 1 miter 4 path M 12 12 L 20 4\n"
            "draw_svg_path textarea#a stroke 1 rgba(122,122,122,1) cap 1 join 1 miter 4 path M 16 12 L 20 8\n"
            "draw_background_color textarea#z box 0 16 24 16 radii 6 6 6 6 6 6 6 6 clip 0 16 24 16 "
            "rgba(255,255,255,1)\n"
            "draw_svg_path textarea#z stroke 0.5 rgba(197,197,197,1) cap 0 join 0 miter 4 path M 6 16.25 L 18 16.25 C "
            "21.171875 16.25 23.75 18.828125 23.75 22 L 23.75 26 C 23.75 29.171875 21.171875 31.75 18 31.75 L 6 31.75 "
            "C 2.828125 31.75 0.25 29.171875 0.25 26 L 0.25 22 C 0.25 18.828125 2.828125 16.25 6 16.25 Z\n" },
        { "image, file and hidden inputs and non-native controls draw no face",
            "<input id=i type=image><input id=f type=file><input id=h type=hidden><input id=c type=checkbox checked>",
            { 0, 0, 0 }, false, "" },
    };
    for (Fixture const& fixture : fixtures) {
        // The elements of the document are changed by hand below, so each fixture starts with an
        // engine of its own.
        Engine engine;
        auto document = engine.build(std::string("<style>body { margin: 0 } input, select, button, textarea {"
                                                 " display: block; width: 24px; height: 16px; appearance: auto;"
                                                 " resize: both }</style><body>")
                + fixture.html,
            master_sheet);
        // Runs after the build, which has already set styles and flags, and before layout and
        // painting. The flags written here thus replace what the cascade found.
        for (element::ElementRecord& record : document->elements) {
            // Relies on the control kinds standing next to one another in the enumeration, from
            // input to textarea. A kind added between them would get the flags too.
            if (record.kind >= element::kind_input && record.kind <= element::kind_textarea) {
                for (std::size_t k = 0; k < 3; ++k) {
                    record.ensure_paint_flags()[k]
                        = record.kind == element::kind_input && k == 2 && fixture.flags[2] == 0 ? 0 : fixture.flags[k];
                }
            }
            // The style attribute serves as the mark for the range input whose fraction is to be
            // 0. A range without a value starts at its middle by the HTML standard, so the fill
            // would otherwise not end at the left position of the thumb. The pointer is tested
            // first, as elements that are not form controls hold another state.
            if (auto* state = std::get_if<element::FormControlState>(&record.edit_element_fields().replaced_state);
                state && record.element_fields().attributes.contains("style")) {
                state->range_fraction = 0;
            }
        }
        layout::testing::FixedMetricContainer container;
        layout::LayoutContext context { container };
        layout::layout_document(*document, context, 100, 200);
        // Selects of border-box width 24 (no arrow) and 24.01.
        for (auto const& [name, width] : { std::pair { "id=e", 24.0f }, std::pair { "id=w", 24.01f } }) {
            if (std::string_view(fixture.html).find(name) != std::string_view::npos) {
                // Dropping the first three characters turns "id=e" into the bare id "e", so one
                // string serves both for the search in the HTML and for the lookup.
                ElementId const id = engine.by_id(*document, std::string_view(name).substr(3));
                render_item::RenderItem& box = document->render.items.item(document->element(id).render_items.front());
                using namespace render_item;
                // The limit applies to the border box while the item stores its content width, so
                // paddings and borders are taken off. For #w the face is then 24.01 - 4 = 20.01
                // wide, shown as 20.015625 in 64ths, and it is the one with arrows.
                box.content_width = width - box.paddings[edge_left] - box.paddings[edge_right] - box.borders[edge_left]
                    - box.borders[edge_right];
            }
        }
        DisplayListRecorder recorder(
            [&](ElementId id) { return layout::element_label(*document, *engine.context.names, id); });
        recorder.accent_colours = fixture.accents;
        PaintSettings settings;
        Painter painter(*document, recorder, settings);
        painter.draw_document(0, std::nullopt);
        // The faces only: not the clips and text of the controls' inner parts.
        std::string faces;
        std::string const& text = recorder.text();
        // Takes one line at a time. The view points into the recorder's text, so it is copied into
        // a string before it is kept.
        for (std::size_t at = 0, end = 0; at < text.size(); at = end + 1) {
            end = text.find('\n', at);
            std::string_view const line(text.data() + at, end - at);
            // The three commands are the ones the faces use. They are matched at the start of a
            // line, so a command indented inside a clip or a group is left out together with the
            // text of the inner parts.
            if (line.starts_with("draw_background_color") || line.starts_with("draw_svg_path")
                || line.starts_with("draw_box_shadow")) {
                faces += std::string(line) + "\n";
            }
        }
        // For the last fixture the expected text is empty: image, file and hidden inputs and a
        // check box without the native flag must not draw a face.
        EXPECT_EQ(faces, fixture.list) << fixture.name;
    }
}

}
}
