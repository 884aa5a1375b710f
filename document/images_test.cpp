/*
 * Tests how a `WidgetContainer` takes image sources, reports refusals and draws images, with a
 * fake messenger in place of the real one. Each test loads sources, then checks the container's
 * records and drained violations, and in places the requests the messenger counted. Taking the
 * violations or the display list empties it, so a check sees only what happened since the previous
 * take, and the order of loads and takes matters throughout.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/testing/fake_messenger.h"
#include "document/widget_container.h"

namespace document {
namespace {

using testing::FakeMessenger;

// Pairs a container with the fake messenger behind it; a test that needs fresh counts and ids
// makes a new one.
struct Widget {
    Widget()
    {
        auto [m, c] = FakeMessenger::make();
        messenger = m;
        container = std::make_unique<WidgetContainer>(c);
    }
    // Kept beside the container so that tests can read its counters and switch its answers.
    std::shared_ptr<FakeMessenger> messenger;
    std::unique_ptr<WidgetContainer> container;
};

TEST(Images, SourcesByMediaType)
{
    struct Case {
        std::string source;
        bool requested;
        bool refused;
        bool svg;
    };
    // The accepted cases cover an upper-case scheme and type, whitespace around and inside the
    // header, and data that isn't base64. The refused ones lack a comma, lack an image type, name
    // another type or are plain paths. SVG is neither requested nor refused.
    std::vector<Case> const cases {
        { "data:image/png;base64,AAAA", true, false, false },
        { "DATA:image/PNG;base64,AAAA", true, false, false },
        { " data:image/gif;base\n64,AA ", true, false, false },
        { "data:image/webp,xyz", true, false, false },
        { "data:image/png", false, true, false },
        { "data:;base64,AAAA", false, true, false },
        { "data:text/html,<b>", false, true, false },
        { "images/a.png", false, true, false },
        { "data:image/svg+xml,<svg/>", false, false, true },
    };
    for (auto const& c : cases) {
        // A new container per case, so the counts below start at zero and the first image id is 1.
        Widget widget;
        widget.container->load_image(c.source);
        // The second load must change nothing: one request or one violation is expected in all,
        // not two.
        widget.container->load_image(c.source);
        EXPECT_EQ(widget.messenger->image_requests, c.requested ? 1u : 0u) << c.source;
        if (c.requested) {
            // The messenger gets the source as written, with its whitespace and letter case
            // intact.
            EXPECT_EQ(widget.messenger->image_sources[0], c.source);
        }
        auto violations = widget.container->take_violations();
        EXPECT_EQ(violations.size(), c.refused ? 1u : 0u) << c.source;
        if (c.refused) {
            EXPECT_EQ(violations[0], "image refused: " + c.source);
        }
        auto record = widget.container->image_record(c.source);
        // A refused source has a record too, which is how it can be remembered and reported just
        // once.
        ASSERT_TRUE(record) << c.source;
        EXPECT_EQ(record->is_svg != 0, c.svg);
        EXPECT_EQ(widget.container->image_sources_counted(), 1u);
        if (c.svg) {
            // An SVG source has the fixed size 48 by 48 and image id 0, since the messenger was
            // never asked.
            EXPECT_EQ(widget.container->image_size(c.source, ""), (std::pair<float, float> { 48, 48 }));
            EXPECT_EQ(record->image_id, 0u);
        }
        if (c.requested) {
            EXPECT_EQ(record->image_id, 1u);
            EXPECT_EQ(widget.container->image_size(c.source, ""), (std::pair<float, float> { 20, 10 }));
        }
    }
    Widget widget;
    std::string const long_path(200, 'p');
    widget.container->load_image(long_path);
    // A refusal quotes at most the first 80 bytes of the source, here 80 of 200.
    EXPECT_EQ(widget.container->take_violations(),
        (std::vector<std::string> { "image refused: " + long_path.substr(0, 80) }));
    widget.messenger->accept_images = false;
    widget.container->load_image("data:image/png,1");
    widget.container->load_image("data:image/png,2");
    EXPECT_EQ(widget.container->image_record("data:image/png,1")->image_id, 0u);
    // The refused image has id 0 but still carries the width of 20 that came with the answer.
    EXPECT_EQ(widget.container->image_record("data:image/png,1")->width, 20);
    // Ids are used up by refusals too.
    EXPECT_EQ(widget.messenger->image_requests, 2u);
}

TEST(Images, SourceLimitIsReportedOnce)
{
    Widget widget;
    // Sources 0 to 4095 fill the limit; 4096 and 4097 both go over it, yet a single violation is
    // expected.
    for (int i = 0; i < 4098; ++i) {
        widget.container->load_image("data:image/svg+xml," + std::to_string(i));
    }
    auto violations = widget.container->take_violations();
    ASSERT_EQ(violations.size(), 1u);
    std::uint64_t const bytes = widget.container->image_bytes_counted();
    EXPECT_EQ(violations[0], "image limit: 4096 sources, " + std::to_string(bytes) + " bytes");
    // Unlike a refused path, a source over the limit leaves no record.
    EXPECT_FALSE(widget.container->image_record("data:image/svg+xml,4096"));

    Widget heavy;
    // 20 << 20 is 20971520 bytes of data. One such source fits, but a second takes the total over
    // the byte limit long before the count limit matters.
    std::string const big = "data:image/png," + std::string(20 << 20, 'A');
    heavy.container->load_image(big);
    heavy.container->load_image(big + "B");
    auto texts = heavy.container->take_violations();
    ASSERT_EQ(texts.size(), 1u);
    // The message gives what was held before the rejected source: one source and its bytes.
    EXPECT_EQ(texts[0], "image limit: 1 sources, " + std::to_string(big.size()) + " bytes");
}

// A canvas source names an id and a size, and is accepted only while a live canvas has both.
TEST(Images, CanvasSourcesFollowTheLiveCanvases)
{
    Widget widget;
    WidgetContainer& c = *widget.container;
    c.load_image("kw-canvas:3/300x150");
    EXPECT_EQ(c.take_violations().size(), 1u);
    // Reported once until the canvases change.
    c.load_image("kw-canvas:3/300x150");
    EXPECT_TRUE(c.take_violations().empty());
    // Changing the canvases makes a source refused earlier worth trying again.
    c.set_canvas_sizes({ { 3, 300, 150 } });
    c.load_image("kw-canvas:3/300x150");
    auto record = c.image_record("kw-canvas:3/300x150");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->canvas_id, 3);
    EXPECT_EQ(c.image_size("kw-canvas:3/300x150", ""), (std::pair<float, float> { 300, 150 }));
    // Canvas sources don't count toward the image source limit.
    EXPECT_EQ(c.image_sources_counted(), 0u);
    c.set_canvas_sizes({ { 3, 200, 150 } });
    // The old text keeps its entry until a new canvas source is accepted.
    c.load_image("kw-canvas:3/300x150");
    EXPECT_TRUE(c.take_violations().empty());
    c.load_image("kw-canvas:3/200x150");
    // Accepting the 200x150 source dropped the outdated 300x150 entry, so loading that text again
    // is judged afresh and refused.
    EXPECT_FALSE(c.image_record("kw-canvas:3/300x150"));
    c.load_image("kw-canvas:3/300x150");
    EXPECT_EQ(c.take_violations().size(), 1u);

    struct Case {
        std::string source;
        bool accepted;
    };
    c.set_canvas_sizes({ { 3, 300, 150 } });
    // Numbers are read leniently: leading spaces, a plus sign and trailing letters pass. A space
    // before the slash, a missing height or a negative id does not.
    std::vector<Case> const cases {
        { "kw-canvas: +3/ 300x150abc", true },
        { "kw-canvas:3 /300x150", false },
        { "kw-canvas:3/300x", false },
        { "kw-canvas:-3/300x150", false },
        // Not a canvas source at all: refused as a path, and remembered as one.
        { "KW-canvas:3/300x150", false },
    };
    for (auto const& k : cases) {
        c.load_image(k.source);
        auto found = c.image_record(k.source);
        EXPECT_EQ(found && found->canvas_id == 3, k.accepted) << k.source;
    }
}

TEST(Images, DrawingTilesAndPlaceholder)
{
    Widget widget;
    WidgetContainer& c = *widget.container;
    c.load_image("data:image/png,x");
    // A 100 by 50 area with 10 by 10 tiles needs 10 × 5 = 50 operations.
    brindle::background::BackgroundLayerGeometry g { { 0, 0, 100, 50 }, {}, { 0, 0, 100, 50 }, { 0, 0, 10, 10 }, 0, 0,
        0 };
    c.draw_image(0, g, "data:image/png,x", "");
    EXPECT_EQ(c.take_display_list().size(), 50u);
    // Now 100 × 100 = 10000 tiles would be needed, and a single operation is expected instead of
    // one per tile.
    g.border_box = g.clip_box = { 0, 0, 1000, 1000 };
    c.draw_image(0, g, "data:image/png,x", "");
    EXPECT_EQ(c.take_display_list().size(), 1u);
    // A tile narrower than a pixel also ends in one operation.
    g.image_rect = { 0, 0, 0.5f, 10 };
    c.draw_image(0, g, "data:image/png,x", "");
    auto one = c.take_display_list();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].params[2], 1u);
    c.draw_image(0, g, "unknown.png", "");
    // A source that was never loaded draws nothing.
    EXPECT_TRUE(c.take_display_list().empty());
    c.load_image("data:image/svg+xml,<svg/>");
    g.image_rect = { 0, 0, 48, 48 };
    c.draw_image(0, g, "data:image/svg+xml,<svg/>", "");
    std::vector<PaintOpKind> kinds;
    for (auto const& op : c.take_display_list()) {
        kinds.push_back(op.kind);
    }
    // The SVG placeholder is drawn once inside a clip, not repeated, though the area could hold
    // many 48 by 48 tiles.
    EXPECT_EQ(kinds,
        (std::vector<PaintOpKind> { PaintOpKind::PushClip, PaintOpKind::FillRect, PaintOpKind::Path,
            PaintOpKind::FillEllipse, PaintOpKind::PopClip }));
}

TEST(Images, ViolationsAreCapped)
{
    Widget widget;
    for (int i = 0; i < 2000; ++i) {
        // The names differ because a repeated source would be reported only once and never reach
        // the cap.
        widget.container->load_image("bad" + std::to_string(i));
    }
    EXPECT_EQ(widget.container->take_violations().size(), max_pending_violations);
}

}
}
