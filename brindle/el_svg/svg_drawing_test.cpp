/*
 * Builds small HTML documents, lays them out, draws their inline SVG into a text display list and
 * compares that text, or counts in it, with what is expected. Most tests go through Painting,
 * which drives the full path from parsing to recorded drawing calls. The picture cache tests also
 * run SvgWalker directly on the same recorder, and the key and text layout tests call their
 * functions without looking at a display list. State that outlives a paint, such as the budget and
 * the change counter, sits in the document, so tests that paint twice depend on the order of their
 * steps. Expected coordinates rest on the fixed font metrics and on a body without margin.
 */
#include <string>

#include <gtest/gtest.h>

#include "brindle/document/testing/small_stack.h"
#include "brindle/document/testing/test_engine.h"
#include "brindle/el_svg/svg_geometry.h"
#include "brindle/el_svg/svg_paint_cache.h"
#include "brindle/el_svg/svg_root.h"
#include "brindle/el_svg/svg_text_layout.h"
#include "brindle/el_svg/svg_walker.h"
#include "brindle/layout/layout.h"
#include "brindle/layout/layout_dump.h"
#include "brindle/layout/testing/fixed_metric_container.h"
#include "brindle/paint/display_list.h"
#include "brindle/paint/draw_walk.h"
#include "brindle/paint/svg_container_adapter.h"

namespace brindle::el_svg {
namespace {

using document::testing::Engine;

// The only default styles these documents get. The zero body margin puts the first svg at 0 0 and
// display block keeps it out of line layout, so the coordinates in the fixtures depend on both.
constexpr std::string_view master_sheet = R"(
html, body, div, p { display: block }
head, style, script, title { display: none }
body { margin: 0 }
svg { display: block }
)";

// A laid-out document painted whole, again and again, into one recorder.
struct Painting {
    // Declared ahead of what is built with it. Members are destroyed in reverse order, so the
    // adapter goes before the recorder, and the recorder before the document and the engine its
    // label callback reads.
    Engine engine;
    std::unique_ptr<document::Document> document;
    // Handed to a new painter on each paint, so a test may change a setting after construction and
    // the next paint sees it.
    paint::PaintSettings settings;
    layout::testing::FixedMetricContainer metrics;
    // Its text grows over the object's whole life, with direct walker calls and paints appended to
    // the same string.
    std::unique_ptr<paint::DisplayListRecorder> recorder;
    // Lets a test pass the recorder to SvgWalker or svg_text_layout as their container, without a
    // painter in between.
    std::unique_ptr<paint::SvgContainerAdapter> adapter;

    explicit Painting(std::string_view html)
    {
        // The sheet is given to the build, so styles are in place before the layout below reads
        // them.
        document = engine.build(html, master_sheet);
        layout::LayoutContext context { metrics };
        // Layout runs once, in a 400 by 400 viewport. Later edits to the document are painted with
        // these boxes, so a test may only change what needs no new layout.
        layout::layout_document(*document, context, 400, 400);
        // The callback turns element ids into the labels seen in the lists, such as rect#a. It
        // captures this, so a Painting has to stay where it was constructed; moving it would leave
        // the callback with the old address.
        recorder = std::make_unique<paint::DisplayListRecorder>(
            [this](ElementId id) { return layout::element_label(*document, *engine.context.names, id); });
        adapter = std::make_unique<paint::SvgContainerAdapter>(*recorder);
    }

    // The display list of one more paint.
    std::string paint()
    {
        // Remembers where this paint begins, because the recorder still holds the text of earlier
        // ones.
        std::size_t const start = recorder->text().size();
        // A fresh painter each time means that whatever carries over between paints, such as the
        // count of stable draws, has to live outside it.
        paint::Painter painter(*document, *recorder, settings);
        painter.draw_document(0, std::nullopt);
        // Checked on each paint in all tests: clips and groups must be closed by the end. These
        // are expectations, not assertions, so the text is still returned for the caller to
        // compare.
        EXPECT_EQ(recorder->open_pairs(), 0);
        EXPECT_FALSE(recorder->unbalanced());
        return recorder->text().substr(start);
    }

    ElementId id(std::string_view name) const { return engine.by_id(*document, name); }
};

// The lines of `list` that come from the svg's content: from its clip on.
std::string svg_lines(std::string const& list)
{
    // Takes the first svg's clip and everything after it to the end of the list, so a second svg
    // would be included too. The marker text for no match can't be confused with a real list.
    std::size_t const start = list.find("push_clip svg");
    return start == std::string::npos ? std::string("(no svg)\n") : list.substr(start);
}

// Counts occurrences, moving on by one character after a hit, so overlapping matches would count
// separately. The words searched for here can't overlap themselves.
std::size_t count(std::string const& text, std::string_view what)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++found;
    }
    return found;
}

// Pins the transform from user space to the content box. For viewBox 0 0 100 50 in 200 by 200 the
// scales are 2 and 4; the smaller, 2, leaves 200 - 100 = 100 of height, and half of it gives the
// offset 50.
TEST(SvgDrawing, maps_user_space_into_the_content_box)
{
    struct Fixture {
        char const* name;
        char const* html;
        char const* list;
    };
    // In the slice fixture the scales are 2 and 1 and the larger wins. The content is then 200
    // high in a box of 100, so bottom alignment shifts it by -100; the viewBox origin takes off
    // another 10 * 2 on each axis, giving -20 and -120. The offer marked not kept comes first
    // because the recorder keeps no pictures by default, and draw_picture is the fallback after
    // it.
    Fixture const fixtures[] = {
        { "no viewBox: scale 1, the user origin at the content box's corner",
            "<svg width=50 height=40 style='padding: 5px'><rect x=1 y=2 width=3 height=4></svg>",
            "push_clip svg 5 5 50 40\n"
            "  draw_cached_picture svg rect 5 5 50 40 not kept\n"
            "  draw_picture svg rect 5 5 50 40\n"
            "    begin_group svg opacity 1 transform 1 0 0 1 5 5 rect 0 0 50 40\n"
            "      draw_svg_path rect fill rgba(0,0,0,1) nonzero path M 1 2 L 4 2 L 4 6 L 1 6 Z\n"
            "    end_group\n"
            "pop_clip\n" },
        { "viewBox 0 0 100 50 in 200 x 200: scale 2, centred vertically",
            "<svg width=200 height=200 viewBox='0 0 100 50'><rect width=10 height=10></svg>",
            "push_clip svg 0 0 200 200\n"
            "  draw_cached_picture svg rect 0 0 200 200 not kept\n"
            "  draw_picture svg rect 0 0 200 200\n"
            "    begin_group svg opacity 1 transform 2 0 0 2 0 50 rect 0 0 100 50\n"
            "      draw_svg_path rect fill rgba(0,0,0,1) nonzero path M 0 0 L 10 0 L 10 10 L 0 10 Z\n"
            "    end_group\n"
            "pop_clip\n" },
        { "xMinYMax slice in any case: the larger scale, aligned left and bottom",
            "<svg width=200 height=100 viewBox='10 10 100 100' preserveAspectRatio='XMINYMAX Slice'></svg>",
            "push_clip svg 0 0 200 100\n"
            "  draw_cached_picture svg rect 0 0 200 100 not kept\n"
            "  draw_picture svg rect 0 0 200 100\n"
            "    begin_group svg opacity 1 transform 2 0 0 2 -20 -120 rect 10 10 100 100\n"
            "    end_group\n"
            "pop_clip\n" },
        { "none stretches each axis, whatever else the text says",
            "<svg width=200 height=100 viewBox='0 0 100 100' preserveAspectRatio='xMidYMid none slice'></svg>",
            "push_clip svg 0 0 200 100\n"
            "  draw_cached_picture svg rect 0 0 200 100 not kept\n"
            "  draw_picture svg rect 0 0 200 100\n"
            "    begin_group svg opacity 1 transform 2 0 0 1 0 0 rect 0 0 100 100\n"
            "    end_group\n"
            "pop_clip\n" },
        { "an empty box draws nothing", "<svg width=0 height=10><rect width=10 height=10></svg>", "(no svg)\n" },
    };
    for (Fixture const& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        // A new document for each fixture, so neither budget nor draw counts leak from one to the
        // next.
        Painting painting(fixture.html);
        EXPECT_EQ(svg_lines(painting.paint()), fixture.list);
    }
}

TEST(SvgDrawing, paints_shapes_with_their_resolved_paint)
{
    // The content is wrapped in a 100 by 100 svg without a viewBox, which gives an identity
    // transform, so path coordinates appear as written in the attributes.
    struct Fixture {
        char const* name;
        char const* content;
        // Only the content's own lines, with the common indentation removed; nested groups keep
        // theirs relative to it.
        char const* lines;
    };
    // Some values are worked out on the way. An odd dash list is doubled, 4 2 1 becoming 4 2 1 4 2
    // 1; 10% 5 loses its percentage and the lone 5 becomes 5 5. Opacity 0.25 times the styled 0.8
    // gives 0.2, while 2 is limited to 1 and so opens no group. The text starts at 10 + 2 = 12,
    // its top at 20 - 8 = 12, and its four characters of 10 make 40 after the double space
    // collapses. Inner groups carry a rect far larger than the content, so their clip cuts nothing
    // here.
    Fixture const fixtures[] = {
        { "fill, stroke, opacities, rule, caps, joins, miter and dashes",
            "<rect width=4 height=4 fill=red fill-opacity=0.5 stroke=blue stroke-width=2 stroke-linecap=round"
            " stroke-linejoin=bevel stroke-miterlimit=0.5 stroke-dasharray='4 2 1' stroke-dashoffset=3"
            " fill-rule=evenodd stroke-opacity=2></rect>",
            "draw_svg_path rect fill rgba(255,0,0,0.5) evenodd stroke 2 rgba(0,0,255,1) cap 1 join 2 miter 0.5 dashes "
            "4 2 1 4 2 1 offset 3 path M 0 0 L 4 0 L 4 4 L 0 4 Z\n" },
        { "fill and stroke none draw nothing; a zero stroke width leaves the fill",
            "<rect width=4 height=4 fill=none stroke=none></rect><rect width=4 height=4 stroke=red"
            " stroke-width=0></rect>",
            "draw_svg_path rect fill rgba(0,0,0,1) nonzero path M 0 0 L 4 0 L 4 4 L 0 4 Z\n" },
        { "percent dashes are skipped, a lone value repeated, negatives 0; fill-opacity -1 is 0",
            "<line x2=10 stroke=red stroke-dasharray='10% 5' fill-opacity=-1></line><line x2=10 stroke=red"
            " stroke-dasharray='-3,2'></line>",
            "draw_svg_path line fill rgba(0,0,0,0) nonzero stroke 1 rgba(255,0,0,1) cap 0 join 0 miter 4 dashes 5 5 "
            "offset 0 path M 0 0 L 10 0\n"
            "draw_svg_path line fill rgba(0,0,0,1) nonzero stroke 1 rgba(255,0,0,1) cap 0 join 0 miter 4 dashes 0 2 "
            "offset 0 path M 0 0 L 10 0\n" },
        { "a fill on an ancestor group is inherited; opacity groups nest",
            "<g fill=green opacity=0.5><rect width=1 height=1 opacity=0.5></rect></g>",
            "begin_group g opacity 0.5 transform 1 0 0 1 0 0 rect -100000 -100000 200000 200000\n"
            "  begin_group rect opacity 0.5 transform 1 0 0 1 0 0 rect -100000 -100000 200000 200000\n"
            "    draw_svg_path rect fill rgba(0,128,0,1) nonzero path M 0 0 L 1 0 L 1 1 L 0 1 Z\n"
            "  end_group\n"
            "end_group\n" },
        { "an opacity attribute multiplies the computed one; 2 leaves it",
            "<rect width=1 height=1 opacity=0.25 style='opacity: 0.8'></rect><rect width=1 height=1 opacity=2></rect>",
            "begin_group rect opacity 0.2 transform 1 0 0 1 0 0 rect -100000 -100000 200000 200000\n"
            "  draw_svg_path rect fill rgba(0,0,0,1) nonzero path M 0 0 L 1 0 L 1 1 L 0 1 Z\n"
            "end_group\n"
            "draw_svg_path rect fill rgba(0,0,0,1) nonzero path M 0 0 L 1 0 L 1 1 L 0 1 Z\n" },
        { "a hidden group hides the children that do not say visible",
            "<g visibility=hidden><rect id=a width=1 height=1 visibility=visible></rect><rect id=b width=2"
            " height=2></rect></g>",
            "draw_svg_path rect#a fill rgba(0,0,0,1) nonzero path M 0 0 L 1 0 L 1 1 L 0 1 Z\n" },
        { "display none with spaces, defs, symbol, clipPath and gradients are skipped; switch draws all",
            "<rect width=1 height=1 display=' NONE '></rect><defs><rect width=2 height=2></rect></defs><symbol><rect"
            " width=3 height=3></rect></symbol><clipPath><rect width=4 height=4></rect></clipPath><linearGradient>"
            "</linearGradient><switch><rect id=a width=5 height=5></rect><rect id=b width=6 height=6></rect></switch>",
            "draw_svg_path rect#a fill rgba(0,0,0,1) nonzero path M 0 0 L 5 0 L 5 5 L 0 5 Z\n"
            "draw_svg_path rect#b fill rgba(0,0,0,1) nonzero path M 0 0 L 6 0 L 6 6 L 0 6 Z\n" },
        { "an identity transform opens no group; a translation does",
            "<rect width=1 height=1 transform='translate(0 0) scale(1)'></rect><rect width=1 height=1"
            " transform='translate(0,3)'></rect>",
            "draw_svg_path rect fill rgba(0,0,0,1) nonzero path M 0 0 L 1 0 L 1 1 L 0 1 Z\n"
            "begin_group rect opacity 1 transform 1 0 0 1 0 3 rect -100000 -100000 200000 200000\n"
            "  draw_svg_path rect fill rgba(0,0,0,1) nonzero path M 0 0 L 1 0 L 1 1 L 0 1 Z\n"
            "end_group\n" },
        { "singular transforms are handed on, not refused",
            "<rect width=1 height=1 transform='scale(0)'></rect><rect width=1 height=1 transform='scale(1e-30)'>"
            "</rect>",
            "begin_group rect opacity 1 transform 0 0 0 0 0 0 rect -100000 -100000 200000 200000\n"
            "  draw_svg_path rect fill rgba(0,0,0,1) nonzero path M 0 0 L 1 0 L 1 1 L 0 1 Z\n"
            "end_group\n"
            "begin_group rect opacity 1 transform 0 0 0 0 0 0 rect -100000 -100000 200000 200000\n"
            "  draw_svg_path rect fill rgba(0,0,0,1) nonzero path M 0 0 L 1 0 L 1 1 L 0 1 Z\n"
            "end_group\n" },
        { "a linear gradient fills with its stops; a missing one fills nothing",
            "<defs><linearGradient id=g><stop offset=0 stop-color=red></stop><stop offset=1 stop-color=blue>"
            "</stop></linearGradient></defs><rect width=10 height=10 fill='url(#g)'></rect><rect width=10 height=10"
            " fill='url(#missing)'></rect>",
            "draw_svg_path rect fill rgba(0,0,255,1) linear 0 0 10 0 0.5 0.5 0.5 0 rgba(255,0,0,1) 1 rgba(0,0,255,1) "
            "nonzero path M 0 0 L 10 0 L 10 10 L 0 10 Z\n" },
        { "a bounding-box gradient paints no shape without width or height (the polyline draws nothing); one in"
          " user space does",
            "<defs><linearGradient id=g><stop offset=0 stop-color=red></stop></linearGradient><radialGradient id=r>"
            "<stop offset=0 stop-color=red></stop></radialGradient><linearGradient id=u gradientUnits=userSpaceOnUse>"
            "<stop offset=0 stop-color=lime></stop></linearGradient></defs><line x2=10 stroke='url(#g)'></line>"
            "<polyline points='5 0 5 10' fill=none stroke='url(#r)'></polyline><line x2=10 stroke='url(#u)'></line>",
            "draw_svg_path line fill rgba(0,0,0,1) nonzero path M 0 0 L 10 0\n"
            "draw_svg_path line fill rgba(0,0,0,1) nonzero stroke 1 rgba(0,255,0,1) linear 0 0 1 0 0.5 0.5 0.5 0 "
            "rgba(0,255,0,1) cap 0 join 0 miter 4 path M 0 0 L 10 0\n" },
        { "a text run in its element's font and fill, its top at y minus the ascent",
            "<text x='10 20 30' y=20 dx=2 fill=red fill-opacity=0.5 style='font-size: 10px'>ab  c</text>",
            "draw_text text \"ab c\" 12 12 40 10 rgba(255,0,0,0.5)\n" },
    };
    for (Fixture const& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        Painting painting(std::string("<svg width=100 height=100>") + fixture.content + "</svg>");
        std::string list = svg_lines(painting.paint());
        // Offered to the picture cache only when cacheable.
        std::string const offered = "  draw_cached_picture svg rect 0 0 100 100 not kept\n";
        // Drops the offer line where there is one, so that a single expected head serves both
        // cacheable and uncacheable fixtures.
        if (auto at = list.find(offered); at != std::string::npos) {
            list.erase(at, offered.size());
        }
        std::string const head = "push_clip svg 0 0 100 100\n"
                                 "  draw_picture svg rect 0 0 100 100\n"
                                 "    begin_group svg opacity 1 transform 1 0 0 1 0 0 rect 0 0 100 100\n";
        // An assertion, because the substr below throws when the list is shorter than the head. A
        // failure therefore ends the whole test and not just this fixture.
        ASSERT_EQ(list.substr(0, head.size()), head);
        std::string body;
        std::string const inner = list.substr(head.size());
        // The content, three levels in, without the closing lines.
        for (std::size_t at = 0; at < inner.size();) {
            // Relies on the recorder ending its lines with a newline, which makes end valid for
            // the step to the next line.
            std::size_t const end = inner.find('\n', at);
            std::string const line = inner.substr(at, end - at);
            at = end + 1;
            // Content is indented by six spaces or more. The svg's own end_group has four and
            // pop_clip none, so both fall out here.
            if (line.starts_with("      ")) {
                body += line.substr(6) + "\n";
            }
        }
        EXPECT_EQ(body, fixture.lines);
    }
}

// A use is judged by how many shapes get drawn. Elements outside defs count once for themselves,
// so a use that works adds to that and a refused one adds nothing.
TEST(SvgDrawing, draws_use_instances_of_same_document_ids_only)
{
    struct Fixture {
        char const* name;
        char const* content;
        // Total of draw_svg_path lines, direct drawing included: a rect and one working use of it
        // give 2, a rect with refused uses gives 1.
        std::size_t paths;
    };
    std::string const long_id(128, 'a');
    // In the last fixture the defs draw nothing themselves, and each expansion of p paints one
    // rect before the cycle is cut, so 3 means p was entered three times. In the self-reference
    // fixture the rect is drawn once through its group and both uses add nothing.
    Fixture const fixtures[] = {
        { "href wins over xlink:href", "<rect id=a width=1 height=1></rect><use href=#a xlink:href=#nothing></use>",
            2 },
        { "xlink:href alone", "<rect id=a width=1 height=1></rect><use xlink:href=#a></use>", 2 },
        { "references to other documents, without # or a lone #",
            "<rect id=a width=1 height=1></rect><use href=other.svg#a></use><use href=a></use><use href=#></use>", 1 },
        { "no dots or spaces in the id",
            "<rect id=a width=1 height=1></rect><use href='#a.b'></use><use href='#a b'>"
            "</use>",
            1 },
        { "a use inside what it refers to, or of itself",
            "<g id=g><rect width=1 height=1></rect><use href=#g></use></g><use id=u href=#u></use>", 1 },
        { "two uses referring to each other stop at the depth limit",
            "<defs><g id=p><use href=#q></use><rect width=1 height=1></rect></g><g id=q><use href=#p></use></g>"
            "</defs><use href=#p></use>",
            3 },
    };
    for (Fixture const& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        Painting painting(std::string("<svg width=100 height=100>") + fixture.content + "</svg>");
        std::string const list = painting.paint();
        EXPECT_EQ(count(list, "draw_svg_path"), fixture.paths);
        // A refused or cut reference must not leave a group open, so the pairs are counted as well
        // as the shapes.
        EXPECT_EQ(count(list, "begin_group"), count(list, "end_group"));
    }
    // An id of 128 bytes is looked up; one of 129 is refused.
    for (std::size_t length : { 128u, 129u }) {
        std::string const id(length, 'a');
        Painting painting("<svg><rect id=" + id + " width=1 height=1></rect><use href=#" + id + "></use></svg>");
        // With 128 bytes the rect is drawn directly and through the use, giving 2; with 129 only
        // the direct drawing remains.
        EXPECT_EQ(count(painting.paint(), "draw_svg_path"), length == 128 ? 2u : 1u);
    }
    // Placement: translated by x and y; a symbol fits its viewBox into the use's size.
    Painting placed("<svg width=100 height=100><defs><symbol id=s viewBox='0 0 10 10'><rect width=10 height=10>"
                    "</rect></symbol><rect id=r width=1 height=1></rect></defs><use href=#r x=10 y=20 fill=green>"
                    "</use><use href=#s x=1 y=2 width=100 height=50></use><symbol id=t><rect width=2 height=2>"
                    "</rect></symbol><use href=#t x=3 width=100 height=50></use></svg>");
    std::string const list = svg_lines(placed.paint());
    // The rect has no fill of its own and turns green, so an instance inherits from the use that
    // places it, not from the defs it is written in.
    EXPECT_NE(list.find("      begin_group use opacity 1 transform 1 0 0 1 10 20 rect -100000 -100000 200000 200000\n"
                        "        draw_svg_path rect#r fill rgba(0,128,0,1) nonzero"),
        std::string::npos)
        << list;
    // The 10 by 10 viewBox goes into 100 by 50 at the smaller scale, 5. That leaves 100 - 50 = 50
    // of width, half of which, 25, is added to x=1 to give 26; the height fits exactly, so y stays
    // 2.
    EXPECT_NE(list.find("begin_group use opacity 1 transform 5 0 0 5 26 2 rect"), std::string::npos) << list;
    // A symbol without a viewBox is only moved by x. The width and height on the use don't scale
    // it.
    EXPECT_NE(list.find("begin_group use opacity 1 transform 1 0 0 1 3 0 rect"), std::string::npos) << list;
}

// 4,000 uses of a group of 2,500 use elements: the budget ends the fan, and drawing goes on
// outside instances.
TEST(SvgDrawing, bounds_use_fans_chains_and_cycles_by_the_budget)
{
    // Two levels of reference multiply: drawn in full, the uses of wide would paint 4000 * 2500 =
    // 10 million rects from a short source.
    std::string fan = "<svg width=100 height=100><defs><g id=leaf><rect width=1 height=1></rect></g><g id=wide>";
    for (int i = 0; i < 2500; ++i) {
        fan += "<use href=#leaf></use>";
    }
    fan += "</g></defs>";
    for (int i = 0; i < 4000; ++i) {
        fan += "<use href=#wide></use>";
    }
    // A direct child of the svg placed after the fan, to show that an exhausted budget stops
    // instances but not ordinary drawing.
    fan += "<rect id=after width=1 height=1></rect></svg>";
    Painting painting(fan);
    std::string const list = painting.paint();
    EXPECT_LT(count(list, "draw_svg_path"), 10000u);
    EXPECT_NE(list.find("draw_svg_path rect#after"), std::string::npos);
    // Exactly 0, so charging stops at the end of the budget and doesn't run below it.
    EXPECT_EQ(painting.document->render.svg_budget, 0);
    // A chain of groups each using the next: cut at the drawing depth.
    std::string chain = "<svg><defs>";
    // Each group draws its rect before it uses the next, so the number of paths tells how many
    // levels were reached. The last group refers to c100, which doesn't exist.
    for (int i = 0; i < 100; ++i) {
        chain += "<g id=c" + std::to_string(i) + "><rect width=1 height=1></rect><use href=#c" + std::to_string(i + 1)
            + "></use></g>";
    }
    chain += "</defs><use href=#c0></use></svg>";
    Painting chained(chain);
    std::string const chained_list = chained.paint();
    // Kept as a range, so the test requires that nesting works and is cut early without fixing the
    // exact depth.
    EXPECT_GT(count(chained_list, "draw_svg_path"), 1u);
    EXPECT_LT(count(chained_list, "draw_svg_path"), 10u);
}

// The budget belongs to the document: the uses of both svg elements draw on the same count.
TEST(SvgDrawing, charges_the_document_budget_once_per_generation)
{
    Painting painting(
        "<svg width=10 height=10><rect id=r width=1 height=1></rect><use href=#r></use><use href=#r>"
        "</use></svg><svg width=10 height=10><rect id=q width=1 height=1></rect><use href=#q></use></svg>");
    // Each use costs 1 and its element 1.
    painting.paint();
    // Three uses, two in the first svg and one in the second, at 2 each make 6.
    EXPECT_EQ(painting.document->render.svg_budget, svg_document_budget - 6);
    painting.paint();
    // The same generation painted again must leave the remaining budget as it was, or repainting
    // alone would in time use it up and make instances vanish.
    EXPECT_EQ(painting.document->render.svg_budget, svg_document_budget - 6);
    // A new generation refills the budget and charges again.
    ++painting.document->render.change_counter;
    painting.paint();
    // Had the charge been added to the earlier one without a refill, 12 would be gone.
    EXPECT_EQ(painting.document->render.svg_budget, svg_document_budget - 6);
    // Outside use instances nothing is charged however much is drawn.
    std::string many = "<svg>";
    for (int i = 0; i < 12000; ++i) {
        many += "<rect width=1 height=1></rect>";
    }
    Painting plain(many + "</svg>");
    EXPECT_EQ(count(plain.paint(), "draw_svg_path"), 12000u);
    // 12,000 shapes drawn directly leave the budget full, so a large plain drawing is never cut
    // short by it.
    EXPECT_EQ(plain.document->render.svg_budget, svg_document_budget);
}

TEST(SvgDrawing, offers_stable_pictures_to_the_picture_cache)
{
    struct Case {
        char const* name;
        char const* html;
        // How many stable draws must pass before the svg is offered. With 1, the first two paints
        // draw directly and the third is the first to offer.
        std::uint8_t threshold;
        // Per paint: whether the picture was offered.
        std::vector<bool> offered;
    };
    Case const cases[] = {
        { "threshold 0: offered from the first draw", "<svg><rect width=1 height=1></rect></svg>", 0, { true, true } },
        { "threshold 1: after two stable draws", "<svg><rect width=1 height=1></rect></svg>", 1,
            { false, false, true, true } },
        { "a use is never cached", "<svg><rect id=a width=1 height=1></rect><use href=#a></use></svg>", 0,
            { false, false } },
        { "nor a reference outside the subtree", "<svg><rect fill='url(#g)' width=1 height=1></rect></svg>", 0,
            { false } },
        { "an image", "<svg><image></image></svg>", 0, { false } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Painting painting(c.html);
        // Set before the first paint, since the count of stable draws starts there.
        painting.settings.picture_reuse_threshold = c.threshold;
        // The paints run on the same document, so the position in the list is the number of the
        // paint.
        for (bool offered : c.offered) {
            // Looks only for the call and not for its result: the recorder keeps nothing here, so
            // an offered picture is reported as not kept and then drawn.
            EXPECT_EQ(painting.paint().find("draw_cached_picture") != std::string::npos, offered);
        }
    }
    // Over 4000 elements: drawn, never cached.
    std::string big = "<svg>";
    // The svg counts as well, so 4000 rects make 4001 elements, one over the limit.
    for (int i = 0; i < 4000; ++i) {
        big += "<rect width=1 height=1></rect>";
    }
    Painting painting(big + "</svg>");
    std::string const list = painting.paint();
    EXPECT_EQ(list.find("draw_cached_picture"), std::string::npos);
    // Refusing the cache must not cost any content: all the rects still appear.
    EXPECT_EQ(count(list, "draw_svg_path"), 4000u);
}

// Group pictures: top-level groups of 8 to 4000 static elements.
TEST(SvgDrawing, caches_large_static_top_level_groups)
{
    // Makes a group whose element count includes the g itself, hence the loop from 1: group(8) is
    // a g with 7 rects. Whatever is passed as extra comes on top of that count.
    auto group = [](int elements, std::string_view attributes = {}, std::string_view extra = {}) {
        std::string out = "<g id=g " + std::string(attributes) + ">";
        for (int i = 1; i < elements; ++i) {
            out += "<rect width=1 height=1></rect>";
        }
        return out + std::string(extra) + "</g>";
    };
    struct Case {
        std::string name;
        std::string content;
        bool cached;
    };
    // The refused cases have at least 8 elements apart from the first, and apart from the last
    // they stay under the upper limit, so it is their content or place that refuses them. For
    // example group(7) plus a rect with a gradient fill makes 8.
    Case const cases[] = {
        { "7 elements are drawn directly", group(7), false },
        { "8 go through the picture cache", group(8), true },
        { "a group opening its own group is not cached", group(8, "opacity=0.5"), false },
        { "nor one with a gradient reference", group(7, "", "<rect fill='url(#x)'></rect>"), false },
        { "nor one nested in another group", "<g stroke=red>" + group(8) + "</g>", false },
        { "nor one holding an image", group(8, "", "<image></image>"), false },
        { "nor one holding a use", group(8, "", "<use></use>"), false },
        { "nor 4001 elements", group(4001), false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Painting painting("<svg width=10 height=10>" + c.content + "</svg>");
        // Makes the recorder keep pictures, so the lists say recorded or replayed where they would
        // otherwise say not kept.
        painting.recorder->cache_pictures = true;
        // A walker of its own bypasses the svg root, so no picture of the whole svg can appear in
        // the list and be taken for the group's. The 100 is the budget read back further down.
        SvgWalker walker(*painting.document, *painting.engine.context.names, *painting.adapter, 0, { 0, 0, 10, 10 },
            { 0, 0, 10, 10 }, 100, true);
        // Nested in another group, the group is at depth 1 and never cached.
        ElementId const id = painting.id("g");
        // Works out from the tree whether the group sits directly in the svg. The depth must be
        // passed by hand because the walk starts at the group and hasn't seen its ancestors.
        bool const nested
            = painting.document->element(*painting.document->element(id).parent).kind != element::kind_svg;
        walker.draw_element(id, -1, nested ? 1 : 0);
        std::string const list = painting.recorder->text();
        EXPECT_EQ(list.find("draw_cached_picture g#g rect 0 0 10 10 recorded") != std::string::npos, c.cached) << list;
        // Holds for cached groups too, as the shapes drawn while recording show up in the same
        // text.
        EXPECT_GT(count(list, "draw_svg_path"), 0u) << list;
        if (c.cached) {
            // The same key replays; the recording had a budget of its own.
            walker.draw_element(id, -1, 0);
            // The first draw can't have produced this word, because with nothing kept under the
            // key it had to record.
            EXPECT_NE(painting.recorder->text().find("replayed"), std::string::npos);
            EXPECT_EQ(walker.budget(), 100);
        }
    }
    // An ancestor whose paint refers to a gradient keeps the group out of the cache.
    Painting referring("<svg width=10 height=10 fill='url(#x)' stroke=red>" + group(8) + "</svg>");
    // The group itself is plain and large enough, so only the fill it inherits from the svg can
    // keep it out.
    referring.recorder->cache_pictures = true;
    SvgWalker walker(*referring.document, *referring.engine.context.names, *referring.adapter, 0, { 0, 0, 10, 10 },
        { 0, 0, 10, 10 }, 100, true);
    walker.draw_element(referring.id("g"), -1, 0);
    EXPECT_EQ(referring.recorder->text().find("draw_cached_picture"), std::string::npos);
    // Guards against passing the check above simply by drawing nothing.
    EXPECT_GT(count(referring.recorder->text(), "draw_svg_path"), 0u);
    // Through the root: group caching turns on once the svg's content changed.
    Painting painting("<svg width=10 height=10 id=s>" + group(8) + "</svg>");
    // Group caching is switched on and the threshold for the whole svg set out of reach for two
    // paints, so a cached picture in these lists can only be the group's.
    painting.settings.svg_group_caching = 1;
    painting.settings.picture_reuse_threshold = 100;
    painting.recorder->cache_pictures = true;
    // Nothing has changed yet, so the first paint draws the group directly.
    EXPECT_EQ(painting.paint().find("draw_cached_picture"), std::string::npos);
    // Moves the document to a new generation; together with the attribute edit below it makes the
    // next paint see changed content.
    ++painting.document->render.change_counter;
    // Changes the svg without changing what it draws or the group inside it, and needs no new
    // layout.
    painting.document->element(painting.id("s")).edit_element_fields().attributes["data-x"] = "1";
    EXPECT_NE(painting.paint().find("draw_cached_picture g#g rect 0 0 10 10 recorded"), std::string::npos);
    // Moving the visible rectangle changes the key.
    SvgWalker moved(*painting.document, *painting.engine.context.names, *painting.adapter, 0, { 0, 0, 10, 10 },
        { 1, 0, 10, 10 }, 100, true);
    moved.draw_element(painting.id("g"), -1, 0);
    // The group is the same one the paint above recorded, yet it is recorded again and not
    // replayed, so the visible rectangle takes part in the key.
    EXPECT_NE(painting.recorder->text().find("draw_cached_picture g#g rect 1 0 10 10 recorded"), std::string::npos);
}

// A matched rule's part of the key follows its declarations as written: the same sheet
// built again gives the same key, another value or importance another one.
TEST(SvgPaintCacheKeys, follow_the_declarations_of_matched_rules)
{
    Engine engine;
    // Builds a new document for each sheet and returns only the hash of its rect, so nothing of
    // the document outlives the call.
    auto key = [&](std::string_view sheet) {
        auto document = engine.build(
            "<style>" + std::string(sheet) + "</style><svg><rect id=r width=5 height=5></rect></svg>", master_sheet);
        return element_content_hash(*document, engine.by_id(*document, "r"));
    };
    auto const red = key("rect { fill: red; stroke: blue }");
    // A second build makes new rule objects, so equality here means the key can't depend on their
    // addresses or identity.
    EXPECT_EQ(key("rect { fill: red; stroke: blue }"), red);
    // The enclosing media rule leaves no trace in the key; only the declarations of the rule that
    // matched count.
    EXPECT_EQ(key("@media screen { rect { fill: red; stroke: blue } }"), red);
    EXPECT_NE(key("rect { fill: green; stroke: blue }"), red);
    EXPECT_NE(key("rect { fill: red !important; stroke: blue }"), red);
    // The order of declarations counts although both sheets look the same. A needless difference
    // costs a new recording, whereas equal keys for different looks would replay the wrong
    // picture.
    EXPECT_NE(key("rect { stroke: blue; fill: red }"), red);
    EXPECT_NE(key("rect { fill: red; stroke: blue; opacity: .5 }"), red);
}

TEST(SvgPaintCacheKeys, hash_content_in_attribute_name_order)
{
    Engine engine;
    // The children are reached by position because three of them share the id a. There is no white
    // space between the tags, so the positions match the order written here.
    auto document = engine.build("<svg><rect id=a x=1 y=2></rect><rect y=2 x=1 id=a></rect><rect id=a x=1 y=3></rect>"
                                 "<g></g><rect id=f fill=URL(#g)></rect><rect id=v fill='var(--c)'></rect><rect"
                                 " id=st style='color: red; fill: url(#q)'></rect></svg>",
        master_sheet);
    // Goes through a child with a unique id to reach the svg, which has no id of its own.
    ElementId const svg = *document->element(engine.by_id(*document, "v")).parent;
    auto const& shapes = document->element(svg).children;
    // An assertion, since the indices up to 6 used below would otherwise read past the end.
    ASSERT_GE(shapes.size(), 7u);
    // Same attributes in another source order, same hash; the third rect differs only in its y
    // value and must differ in hash.
    EXPECT_EQ(element_content_hash(*document, shapes[0]), element_content_hash(*document, shapes[1]));
    EXPECT_NE(element_content_hash(*document, shapes[0]), element_content_hash(*document, shapes[2]));
    // An element without attributes: the digits of its tag id and one 0xFF.
    std::uint64_t expected = svg_hash_start;
    // The tag id goes in as decimal text. The 0xFF after it can't be a digit, so it marks where
    // the number ends and 1 followed by 2 can't be taken for 12.
    for (char c : std::to_string(document->element(shapes[3]).tag)) {
        expected = svg_hash_fold(expected, static_cast<unsigned char>(c));
    }
    EXPECT_EQ(element_content_hash(*document, shapes[3]), svg_hash_fold(expected, 0xFF));
    // A fill with url in capitals, one with var, and a url inside the style attribute: in these
    // the paint depends on something outside the element's own text.
    for (std::size_t i : { 4u, 5u, 6u }) {
        std::uint64_t hash = 7;
        EXPECT_FALSE(svg_paint_is_static(*document, hash, shapes[i]));
        // A refusal must leave the caller's hash untouched, so the starting 7 comes back.
        EXPECT_EQ(hash, 7u);
    }
    std::uint64_t hash = 7;
    EXPECT_TRUE(svg_paint_is_static(*document, hash, shapes[0]));
    // On success the element's content hash is folded into the running one, which is how a key for
    // many elements builds up.
    EXPECT_EQ(hash, svg_hash_fold(7, element_content_hash(*document, shapes[0])));
    // The url references of attribute texts.
    std::vector<std::string> ids;
    // The second reference shows spaces and a stray quote being trimmed. The third has no # and
    // the last no closing bracket, so neither gives an id.
    svg_url_references("url(#a) url( #b \" ) url(c) url(#", ids);
    EXPECT_EQ(ids, (std::vector<std::string> { "a", "b" }));
}

// With the fixed metrics a character is as wide as the font size, and the ascent is 0.8 of it
// rounded down to sixty-fourths: 12.8 becomes 819/64 = 12.796875, the y seen at 16px.
TEST(SvgTextLayout, places_chunks_by_their_first_values)
{
    struct Case {
        char const* name;
        char const* content;
        // Each run as "text x y w h", then the box.
        char const* runs;
    };
    // In the second case the collapsed spaces lead the later runs, so the tspan holds two
    // characters at 20px, 40 wide, and the total is 16 + 40 + 32 = 88. For dx, 2em is 32; b starts
    // at 48 + 5 = 53 and c at 69 + 5 = 74, the 5% counting as 5. For the middle anchor the advance
    // is 32 + 10 = 42, so the start is 100 - 21 = 79.
    Case const cases[] = {
        { "white space only gives no layout", "<text>  \n </text>", "none" },
        { "text, tspan, text: three runs, the spaces going to the text after them",
            "<text>a <tspan style='font-size: 20px'>b</tspan> c</text>",
            "a 0 -12.796875 16 16| b 16 -16 40 20| c 56 -12.796875 32 16|box 0 -16 88 20" },
        { "a tspan with display none and other elements add nothing",
            "<text>a<tspan style='display: none'>b</tspan><g>c</g></text>",
            "a 0 -12.796875 16 16|box 0 -12.796875 16 16" },
        { "only the first x counts; an empty x puts the pen at 0", "<text x='10 20 30'>a<tspan x=''>b</tspan></text>",
            "a 10 -12.796875 16 16|b 0 -12.796875 16 16|box 0 -12.796875 26 16" },
        { "dx in em and in other units",
            "<text dx=2em style='font-size: 16px'>a<tspan dx=5px>b</tspan><tspan "
            "dx=5%>c</tspan></text>",
            "a 32 -12.796875 16 16|b 53 -12.796875 16 16|c 74 -12.796875 16 16|box 32 -12.796875 58 16" },
        { "text-anchor middle shifts by half the advance, a trailing dx included",
            "<text x=100 text-anchor=middle>ab<tspan dx=10></tspan></text>",
            "ab 79 -12.796875 32 16|box 79 -12.796875 32 16" },
        { "text-anchor end", "<text x=100 style='text-anchor: end'>ab</text>",
            "ab 68 -12.796875 32 16|box 68 -12.796875 32 16" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty text with an id is there only to find the svg, so the cases need no id in
        // their own markup.
        Painting painting(std::string("<svg><text id=t></text>") + c.content + "</svg>");
        ElementId const svg = painting.document->element(painting.id("t")).parent.value();
        // The content follows the helper text, so the element under test is the svg's last child.
        ElementId const text = painting.document->element(svg).children.back();
        auto layout = svg_text_layout(*painting.document, *painting.engine.context.names, *painting.adapter, {}, text);
        std::string out;
        // Text that collapses to nothing gives no layout at all, which is distinct from a layout
        // with an empty box.
        if (!layout) {
            out = "none";
        } else {
            // Prints in sixty-fourths, so the expected strings are exact and need no tolerance.
            auto n = [](float v) { return layout::format_sixty_fourths(v); };
            for (SvgTextRun const& run : layout->runs) {
                out += run.text + " " + n(run.x) + " " + n(run.y) + " " + n(run.width) + " " + n(run.height) + "|";
            }
            out += "box " + n(layout->x) + " " + n(layout->y) + " " + n(layout->width) + " " + n(layout->height);
        }
        EXPECT_EQ(out, c.runs);
    }
}

using brindle::document::testing::on_small_stack;

// Trees made without the HTML parser's depth limit: every pass over them is iterative or
// bounded.
TEST(SvgDrawing, walks_million_deep_nests_on_a_small_stack)
{
    struct Case {
        char const* name;
        char const* tag;
    };
    // One nest for each way to go deep: groups in the draw walk, tspans in text layout, and uses
    // that add references to the nesting.
    Case const cases[] = { { "groups", "g" }, { "tspans in a text", "tspan" }, { "use elements", "use" } };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Layout runs here, on the shallow document. The deep nest is appended afterwards, so
        // painting uses the boxes already made.
        Painting painting("<svg id=s width=10 height=10><text id=t>x</text></svg>");
        document::Document& document = *painting.document;
        auto& names = *painting.engine.context.names;
        // Tspans have to sit inside the text to be part of its layout; the other kinds hang
        // directly under the svg.
        ElementId at = std::string_view(c.tag) == "tspan" ? painting.id("t") : painting.id("s");
        for (int i = 0; i < 1000000; ++i) {
            brindle::element::AttributeMap attributes;
            if (std::string_view(c.tag) == "use") {
                // Refers to the svg that holds the nest, so each use also closes a cycle through
                // its own ancestor.
                attributes["href"] = "#s";
            }
            ElementId const child = document.create_html_element(names, c.tag, std::move(attributes));
            document.append_child(at, child);
            // Descends into the new child, which makes a chain a million levels deep and not a
            // million siblings.
            at = child;
        }
        // The rect at the very bottom is the starting point for svg_viewport_of, whose way up to
        // the svg crosses the whole nest.
        ElementId const leaf = document.create_html_element(names, "rect", { { "width", "1" }, { "height", "1" } });
        document.append_child(at, leaf);
        std::string list;
        // Only the passes under test run on the small stack, where one call frame for each level
        // would overflow. Building the tree and destroying it happen on the test's own stack.
        on_small_stack([&] {
            list = painting.paint();
            (void)svg_text_layout(document, names, *painting.adapter, {}, painting.id("t"));
            (void)svg_viewport_of(document, leaf);
        });
        // Getting this far is the main result. The list is only checked for the svg's clip,
        // because content this deep may be cut by the depth limit.
        EXPECT_NE(list.find("push_clip svg"), std::string::npos);
    }
}

}
}
