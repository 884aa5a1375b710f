/*
 * Checks which boxes a paint order reports as painted later than a given node and reaching into a
 * given rectangle. A small HTML document is laid out and painted once into a recorder, and the
 * order of its render items is stored under a key; the tests then ask about nodes by number. The
 * answer is 1 for covered and 0 for not covered; when a vector collects the covering nodes, -1
 * means that the answer is not known or the list is not complete. The last test asks the same of
 * very large documents.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "brindle/paint/display_list.h"
#include "brindle/paint/draw_walk.h"
#include "renderer/paint_order.h"
#include "renderer/testing/laid_document.h"

namespace renderer {
namespace {

using testing::LaidDocument;

// A laid-out document with its whole paint order recorded (key 1).
struct Recorded {
    // The painter fills paint_record through the settings, so the record is emplaced before the
    // painter runs and moved into the order only after draw_document has returned.
    explicit Recorded(std::string_view html)
        : laid(html)
    {
        brindle::paint::DisplayListRecorder recorder([](ElementId) { return std::string(); });
        brindle::paint::PaintSettings settings;
        settings.paint_record.emplace();
        settings.recording_pass = 1;
        brindle::paint::Painter painter(*laid.document, recorder, settings);
        painter.draw_document(0, std::nullopt);
        order.store(std::move(*settings.paint_record), { 1, 1, 1 });
    }
    // The defaults ask for the bare answer: without a vector, what is not known comes back as 1,
    // so the caller errs towards covered.
    int test(std::int64_t node, Rect rect, std::vector<std::int64_t> const& layered = {},
        std::vector<std::int64_t>* covering = nullptr, std::size_t limit = 0)
    {
        auto const engine = laid.layers();
        return order.later_painted_overlaps(
            laid.document.get(), engine.element(node), rect, layered_element_set(engine, layered), covering, limit);
    }

    LaidDocument laid;
    PaintOrder order;
};

TEST(PaintOrder, LaterContentCoversOnlyWhenItShowsOverTheRectangle)
{
    // n1 is a block at (0, 0, 100, 50); everything after it is painted later.
    Recorded r("<style>.a { position: absolute; width: 50px; height: 50px }</style><body style='margin:0'>"
               "<div id=n1 data-kwid=1 style='width:100px;height:50px'><div id=n2 data-kwid=2 "
               "style='height:10px'></div></div>"
               "<div id=n3 data-kwid=3 class=a style='left:100px;top:0'></div>"
               "<div id=n4 data-kwid=4 class=a style='left:0;top:0;visibility:hidden'></div>"
               "<div id=n5 data-kwid=5 class=a style='left:10px;top:10px;opacity:0'></div>"
               "<div id=n6 data-kwid=6 class=a style='left:200px;top:0;overflow:hidden'>"
               "<div id=n7 data-kwid=7 style='position:relative;left:-200px;height:50px'></div></div>"
               "<div id=n8 data-kwid=8 class=a style='left:300px;top:0'>"
               "<div id=n9 data-kwid=9 class=a style='left:-300px;top:0;width:20px;height:20px'></div></div>"
               "<div id=n10 data-kwid=10 class=a style='left:0;top:200px'></div>"
               "<div id=n11 data-kwid=11 class=a style='display:none'></div>"
               "</body>");
    // None of the boxes has a background: a visible box counts by its rectangle, whatever it
    // draws. n9 decides between the first two cases: n8 starts at x 300 and n9 is moved by -300,
    // so it lands on (0, 0, 20, 20), inside n1. Layering n8 takes its child out too, and the
    // answer falls from 1 to 0.
    Rect const n1 { 0, 0, 100, 50 };
    struct Case {
        std::int64_t node;
        Rect rect;
        std::vector<std::int64_t> layered;
        int answer;
        char const* why;
    };
    // The half pixels test the edges. n10 begins at y 200, so a height of 50.5 misses it and 200.5
    // overlaps it by 0.5; n3 begins at x 100, so a width of 100 only touches it. n8 is layered
    // there, or n9 would give 1 by itself.
    Case const cases[] = {
        { 1, n1, { 8 }, 0, "its own child, a box touching its edge, hidden, transparent, clipped away or layered" },
        { 1, n1, {}, 1, "the child of an unlayered box covers" },
        { 1, { 0, 0, 100, 50.5f }, { 8 }, 0, "n10 lies below the rectangle" },
        { 1, { 0, 0, 100, 200.5f }, { 8 }, 1, "n10 reaches into the rectangle" },
        { 1, { 0, 0, 100.5f, 50 }, { 8 }, 1, "n3 past the edge" },
        { 10, { 0, 0, 400, 400 }, {}, 0, "painted last" },
        { 9, { 0, 0, 400, 400 }, {}, 1, "n10 comes after n9" },
        { 11, n1, {}, 1, "no render item: not known" },
        { 99, n1, {}, 1, "no element: not known" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(r.test(c.node, c.rect, c.layered), c.answer) << "node " << c.node << ": " << c.why;
    }
    std::vector<std::int64_t> covering;
    EXPECT_EQ(r.test(11, n1, {}, &covering, 4), -1) << "with a vector, not known is -1";
    EXPECT_EQ(r.test(1, n1, { 8 }, &covering, 4), 0);
    EXPECT_TRUE(covering.empty());
    EXPECT_EQ(r.order.later_painted_overlaps(nullptr, 0, n1, {}, nullptr, 0), 1) << "no document";
    EXPECT_EQ(r.order.later_painted_overlaps(nullptr, 0, n1, {}, &covering, 4), -1);
}

TEST(PaintOrder, CoveringNodesUpToTheLimit)
{
    Recorded r("<style>div { position: absolute; left: 0; top: 0; width: 20px; height: 20px }</style>"
               "<body style='margin:0'><div id=n1 data-kwid=1></div>"
               "<div id=n2 data-kwid=2><div id=n5 data-kwid=2 style='left:5px'></div></div>"
               "<div id=n3 data-kwid=3></div><div id=n4 data-kwid=4></div><div id=n6></div></body>");
    Rect const rect { 0, 0, 20, 20 };
    struct Case {
        std::vector<std::int64_t> layered;
        std::size_t limit;
        int answer;
        std::vector<std::int64_t> covering;
    };
    // n2 and n5 both carry the number 2, which is listed once. Limit 2 fills up with 2 and 3, and
    // the further node 4 turns the answer into -1; with n4 layered exactly two are left and the
    // answer is 1. n6 has no number to list, so when it alone covers, the answer is -1 with an
    // empty vector.
    Case const cases[] = {
        { { 6 }, 3, 1, { 2, 3, 4 } },
        { { 6 }, 2, -1, { 2, 3 } },
        { { 4, 6 }, 2, 1, { 2, 3 } },
        { { 2, 3, 4 }, 3, -1, {} },
        { { 2, 3, 4, 6 }, 3, 0, {} },
    };
    for (auto const& c : cases) {
        std::vector<std::int64_t> covering;
        EXPECT_EQ(r.test(1, rect, c.layered, &covering, c.limit), c.answer) << "limit " << c.limit;
        EXPECT_EQ(covering, c.covering) << "limit " << c.limit;
    }
    EXPECT_EQ(r.test(1, rect, { 2, 3, 4 }), 1) << "the node without an id covers all the same";
}

TEST(PaintOrder, RectanglesFollowTheRecordedOrder)
{
    Recorded r("<body style='margin:0'><div id=n1 style='height:10px'></div><div id=n2 "
               "style='height:10px;margin-top:-10px'></div></body>");
    Rect const rect { 0, 0, 10, 10 };
    EXPECT_EQ(r.test(1, rect), 1);
    EXPECT_EQ(r.test(2, rect), 0);
    // The two boxes recorded the other way round answer the other way round.
    auto swapped = r.order.list();
    // Searches the copy, so the order under test keeps its own list until store() replaces it. The
    // node must have a render item, since the optional is dereferenced.
    auto const item = [&](std::int64_t node) {
        return std::find(
            swapped.begin(), swapped.end(), *brindle::hit::live_render_item(*r.laid.document, r.laid.nodes.at(node)));
    };
    std::iter_swap(item(1), item(2));
    EXPECT_TRUE(r.order.is_current({ 1, 1, 1 }));
    // The keys differ in the middle number alone, which is enough for the first one to stop being
    // current.
    r.order.store(swapped, { 1, 2, 1 });
    EXPECT_FALSE(r.order.is_current({ 1, 1, 1 }));
    EXPECT_EQ(r.test(1, rect), 0);
    EXPECT_EQ(r.test(2, rect), 1);
    r.order.clear_list();
    EXPECT_TRUE(r.order.list().empty());
    EXPECT_EQ(r.test(1, rect), 1) << "no paint position";
}

TEST(PaintOrder, DeepNestsAndLongChains)
{
    // The rectangles of a paint order are one walk of the tree: a nest of 10^6 clipping,
    // transformed or faded boxes, or 10^6 boxes after the tested one, stay linear.
    struct Case {
        char const* name;
        char const* open;
        char const* close;
        int answer;
    };
    // The first four leave `close` empty, so each box holds the next one. The siblings are closed
    // and pulled up by their own height, so they pile up on n1 at y 0.
    Case const cases[] = {
        { "nested clips", "<div style='overflow:hidden;height:10px'>", "", 1 },
        { "nested transforms", "<div style='transform:translate(0px, 0px);height:10px'>", "", 1 },
        { "nested fading", "<div style='opacity:0;height:10px'>", "", 0 },
        { "nested sticky boxes", "<div style='position:sticky;top:0;height:10px'>", "", 1 },
        { "siblings", "<div style='height:10px;margin-top:-10px'>", "</div>", 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string html = "<body style='margin:0'><div id=n1 data-kwid=1 style='height:10px'></div>";
        for (int k = 0; k < 1000000; ++k) {
            html += c.open;
            html += c.close;
        }
        Recorded r(html);
        EXPECT_EQ(r.test(1, { 0, 0, 10, 20 }), c.answer) << "the nest starts at y 10";
    }
}

}
}
