#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compositor/composition.h"
#include "renderer/frame_driver.h"
#include "renderer/host_messages.h"
#include "renderer/pointer_input.h"
#include "renderer/testing/test_widget.h"
#include "renderer/text_runs.h"

namespace renderer {
namespace {

using events::TextPosition;
using testing::parse;

// Every character of the fake messenger's font is as wide as the font is large: 10 px.
constexpr std::string_view master = "html, body, div, p { display: block } head, style { display: none }"
                                    " span { display: inline } body { margin: 0 }"
                                    " p { font-size: 10px; line-height: 10px; margin: 0 }";

// One line of selectable text in paragraph 2, with a span (4) that is not selectable,
// and a second paragraph (8) below it:
//   abcdefg    " "    céd      xy (4)    " "      hij         | kl (8)
//   2+0 0-70   2+7    2+8      4+0       2+12     2+13        | 8+0 at y 10
//              70-80  80-110   110-130   130-140  140-170     | 0-20
constexpr std::string_view line_ops = R"([{"op":"el","id":1,"adopt":"body"},
    {"op":"el","id":2,"tag":"p","attrs":[["style","user-select:text"]]},{"op":"ins","id":2,"parent":1},
    {"op":"text","id":3,"data":"abcdefg c\u00e9d"},{"op":"ins","id":3,"parent":2},
    {"op":"el","id":4,"tag":"span","attrs":[["style","user-select:none"]]},{"op":"ins","id":4,"parent":2},
    {"op":"text","id":5,"data":"xy"},{"op":"ins","id":5,"parent":4},
    {"op":"text","id":6,"data":" hij"},{"op":"ins","id":6,"parent":2},
    {"op":"el","id":8,"tag":"p","attrs":[["style","user-select:text"]]},{"op":"ins","id":8,"parent":1},
    {"op":"text","id":9,"data":"kl"},{"op":"ins","id":9,"parent":8}])";

// Whether the items before `i` back to a text item are all rectangles.
bool after_text(std::vector<PaintItem> const& list, std::size_t i)
{
    while (i > 0 && list[i - 1].kind == document::PaintOpKind::FillRect) {
        --i;
    }
    return i > 0 && list[i - 1].kind == document::PaintOpKind::Text;
}

struct Widget : testing::TestWidget {
    explicit Widget(std::string_view ops)
        : TestWidget(master)
    {
        handle_host_message(renderer, parse(std::string(R"({"type":"ops","ops":)") + std::string(ops) + "}"));
        drive_frame(renderer);
    }
    std::vector<LaidOutTextRun>& runs()
    {
        rebuild_text_runs(renderer.text_runs, renderer.engine);
        return renderer.text_runs.runs;
    }
    std::string run_table()
    {
        std::string out;
        for (auto const& run : runs()) {
            out += "[" + run.text + "] " + std::to_string(run.node) + "+" + std::to_string(run.offset) + " "
                + std::to_string(static_cast<int>(run.x)) + "," + std::to_string(static_cast<int>(run.y)) + " "
                + std::to_string(static_cast<int>(run.width)) + "x" + std::to_string(static_cast<int>(run.height))
                + (run.selectable ? " s" : "") + "\n";
        }
        return out;
    }
    std::optional<TextPosition> at(double x, double y) { return selection_position_at(runs(), renderer.engine, x, y); }
    // The base list as composed with the selection, each rectangle as "x+w@y:h#colour"
    // after the text it follows.
    std::string highlights(TextPosition anchor, TextPosition focus)
    {
        renderer.pointer.selection_anchor = anchor;
        renderer.pointer.selection_focus = focus;
        renderer.engine.repaint_all = 1;
        auto const list = compositor::compose(renderer);
        std::string out;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].kind != document::PaintOpKind::FillRect) {
                continue;
            }
            auto const& r = list[i].rect;
            char colour[16];
            std::snprintf(colour, sizeof colour, "%08x", list[i].color);
            out += (out.empty() ? "" : " ") + std::to_string(static_cast<int>(r.x)) + "+"
                + std::to_string(static_cast<int>(r.width)) + "@" + std::to_string(static_cast<int>(r.y)) + ":"
                + std::to_string(static_cast<int>(r.height)) + "#" + colour
                + (after_text(list, i) ? "" : " (not after a text)");
        }
        return out;
    }
};

TEST(TextRuns, OneRunPerShownWordOwnedByTheNearestNode)
{
    // Paragraph 2 wraps at 60 px: a space at a line's end is in no line and has no run.
    // Offsets count the node's own runs end to end; the span's node starts its own, and
    // generated content, hidden and undisplayed text have none.
    Widget w(R"([{"op":"el","id":1,"adopt":"body"},
        {"op":"el","id":2,"tag":"p","attrs":[["style","user-select:text;width:60px"]]},{"op":"ins","id":2,"parent":1},
        {"op":"text","id":3,"data":"ab c\u00e9d "},{"op":"ins","id":3,"parent":2},
        {"op":"el","id":4,"tag":"span","attrs":[["style","user-select:none"]]},{"op":"ins","id":4,"parent":2},
        {"op":"text","id":5,"data":"xy"},{"op":"ins","id":5,"parent":4},
        {"op":"el","id":6,"tag":"span","attrs":[["style","user-select:auto"]]},{"op":"ins","id":6,"parent":2},
        {"op":"text","id":7,"data":" efgh"},{"op":"ins","id":7,"parent":6},
        {"op":"el","id":10,"tag":"p","attrs":[["class","g"],["style","visibility:hidden"]]},{"op":"ins","id":10,"parent":1},
        {"op":"text","id":11,"data":"hid"},{"op":"ins","id":11,"parent":10},
        {"op":"el","id":12,"tag":"p","attrs":[["style","display:none"]]},{"op":"ins","id":12,"parent":1},
        {"op":"text","id":13,"data":"none"},{"op":"ins","id":13,"parent":12},
        {"op":"el","id":14,"tag":"style"},{"op":"ins","id":14,"parent":1},
        {"op":"text","id":15,"data":"p.g::before { content: 'gen'; visibility: visible }"},{"op":"ins","id":15,"parent":14}])");
    EXPECT_EQ(w.run_table(),
        "[ab] 2+0 0,0 20x10 s\n"
        "[ ] 2+2 20,0 10x10 s\n"
        "[c\xC3\xA9"
        "d] 2+3 30,0 30x10 s\n"
        "[xy] 4+0 0,10 20x10\n"
        "[efgh] 6+0 0,20 40x10 s\n");
    EXPECT_FALSE(w.renderer.text_runs.runs[0].metricless);
}

TEST(TextRuns, CaretPositionsAtPoints)
{
    Widget w(line_ops);
    struct Case {
        double x;
        double y;
        TextPosition expected;
    };
    Case const cases[] = {
        // Halfway between two boundaries picks the earlier one.
        { 5, 5, { 2, 0 } },
        { 6, 5, { 2, 1 } },
        { 15, 5, { 2, 1 } },
        { 16, 5, { 2, 2 } },
        // "c" is one byte and "é" two: never the byte inside "é".
        { 95, 5, { 2, 9 } },
        { 96, 5, { 2, 11 } },
        { 104, 5, { 2, 11 } },
        { 106, 5, { 2, 12 } },
        // The text of the span that is not selectable still has places.
        { 121, 5, { 4, 1 } },
        { 135, 5, { 2, 12 } },
        { 136, 5, { 2, 13 } },
        // Past the line's ends: its first and last places; above: the first line.
        { -50, 5, { 2, 0 } },
        { 500, 5, { 2, 16 } },
        { 66, -40, { 2, 7 } },
        // Far below: the last line.
        { 12, 300, { 8, 1 } },
        { 12, 15, { 8, 1 } },
    };
    for (auto const& c : cases) {
        auto const found = w.at(c.x, c.y);
        ASSERT_TRUE(found) << c.x << "," << c.y;
        EXPECT_EQ(*found, c.expected) << c.x << "," << c.y << " gave " << found->node << "+" << found->offset;
    }
    // Measured once per run and byte count.
    auto const requests = w.renderer.text_runs.runs[0].advances.size();
    (void)w.at(16, 5);
    EXPECT_EQ(w.renderer.text_runs.runs[0].advances.size(), requests);
    Widget empty(R"([{"op":"el","id":1,"adopt":"body"}])");
    EXPECT_FALSE(empty.at(5, 5));
}

TEST(TextRuns, TransformedTextMapsThePointThroughItsTransform)
{
    // "abcd" at (0, 0, 40, 10) shown turned by 90 degrees and moved 50 px right: the local
    // point (x, y) is at (50 - y, x) on screen. Once painted, a point finds the character
    // under it, not under the unturned box.
    constexpr std::string_view turned = R"([{"op":"el","id":1,"adopt":"body"},
        {"op":"el","id":2,"tag":"div","attrs":[["style","transform:translate(50px,0) rotate(90deg);transform-origin:0 0"]]},
        {"op":"ins","id":2,"parent":1},
        {"op":"el","id":3,"tag":"p","attrs":[["style","user-select:text"]]},{"op":"ins","id":3,"parent":2},
        {"op":"text","id":4,"data":"abcd"},{"op":"ins","id":4,"parent":3}])";
    constexpr std::string_view plain = R"([{"op":"el","id":1,"adopt":"body"},
        {"op":"el","id":2,"tag":"div"},{"op":"ins","id":2,"parent":1},
        {"op":"el","id":3,"tag":"p","attrs":[["style","user-select:text"]]},{"op":"ins","id":3,"parent":2},
        {"op":"text","id":4,"data":"abcd"},{"op":"ins","id":4,"parent":3}])";
    struct Case {
        char const* name;
        std::string_view ops;
        // 0: the base painting; else the runs are tagged as painted by layer 2, which the
        // compositor shows turned.
        bool layered;
        std::uint64_t at_27;
        std::uint64_t at_4;
    };
    Case const cases[] = {
        { "a turned box", turned, false, 3, 0 },
        { "a turned layer", plain, true, 3, 0 },
        { "unturned", plain, false, 4, 4 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Widget w(c.ops);
        auto& engine = w.renderer.engine;
        if (c.layered) {
            Layer layer;
            layer.track = { LayerKeyframe { 0, 1, -1, 0, 50, 0, 0, 1 } };
            engine.layer_map.emplace(2, layer);
            auto list = engine.paint_document();
            paint_selection(w.renderer.text_runs, engine, list, { 2, true, {}, {}, nullptr });
        } else {
            (void)compositor::compose(w.renderer);
        }
        EXPECT_EQ(w.at(45, 27)->offset, c.at_27);
        EXPECT_EQ(w.at(46, 4)->offset, c.at_4);
        if (c.layered) {
            // A layer the compositor does not show (now) passes its runs over.
            engine.layer_map.at(2).track.clear();
            EXPECT_FALSE(w.at(45, 27));
        }
    }
}

TEST(TextRuns, SelectionHighlights)
{
    // Rectangles go right after the text item they cover, as tall as the run, in the link
    // colour at 30 % of its alpha: 0xff * 0.3 = 76.5 gives 77 (0x4d).
    struct Case {
        char const* name;
        TextPosition anchor;
        TextPosition focus;
        std::vector<std::pair<std::string, std::string>> theme;
        char const* expected;
    };
    Case const cases[] = {
        { "inside one run", { 2, 2 }, { 2, 5 }, {}, "20+30@0:10#4dec9033" },
        { "over three runs", { 2, 3 }, { 2, 9 }, {}, "30+40@0:10#4dec9033 70+10@0:10#4dec9033 80+10@0:10#4dec9033" },
        { "a backward drag", { 2, 9 }, { 2, 3 }, {}, "30+40@0:10#4dec9033 70+10@0:10#4dec9033 80+10@0:10#4dec9033" },
        { "over the unselectable span and the next paragraph", { 2, 9 }, { 8, 1 }, {},
            "90+20@0:10#4dec9033 130+10@0:10#4dec9033 140+30@0:10#4dec9033 0+10@10:10#4dec9033" },
        { "an end between two runs belongs to the run it starts", { 2, 7 }, { 2, 8 }, {}, "70+10@0:10#4dec9033" },
        { "the theme's link colour", { 2, 2 }, { 2, 5 },
            { { "--kv-theme-link-color", "#ff0000" }, { "--kv-theme-link-color", "not a colour" } },
            "20+30@0:10#4d0000ff" },
        { "a translucent link colour", { 2, 2 }, { 2, 5 }, { { "--kv-theme-link-color", "rgba(0, 0, 255, 0.5)" } },
            "20+30@0:10#26ff0000" },
        { "an empty selection", { 2, 3 }, { 2, 3 }, {}, "" },
        { "an end in no run", { 2, 3 }, { 99, 0 }, {}, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Widget w(line_ops);
        w.renderer.shadow.theme_vars = c.theme;
        EXPECT_EQ(w.highlights(c.anchor, c.focus), c.expected);
        if (*c.expected != 0) {
            // Without the highlight the runs are tagged, nothing is painted.
            auto list = w.renderer.engine.paint_document();
            auto const size = list.size();
            paint_selection(w.renderer.text_runs, w.renderer.engine, list, { 0, false, c.anchor, c.focus, &c.theme });
            EXPECT_EQ(list.size(), size);
        }
    }
    // A document without selectable text: the list stays as painted, no run is tagged.
    Widget none(R"([{"op":"el","id":1,"adopt":"body"},{"op":"el","id":2,"tag":"p"},{"op":"ins","id":2,"parent":1},
        {"op":"text","id":3,"data":"abcdefg"},{"op":"ins","id":3,"parent":2}])");
    auto list = none.renderer.engine.paint_document();
    auto const painted = list.size();
    paint_selection(none.renderer.text_runs, none.renderer.engine, list, { 0, true, { 2, 1 }, { 2, 4 }, nullptr });
    EXPECT_EQ(list.size(), painted);
    for (auto const& run : none.runs()) {
        EXPECT_FALSE(run.painted);
    }
}

TEST(TextRuns, ADragSelectsAndTheRunsSurviveLayoutsThatKeepThem)
{
    Widget w(line_ops);
    auto pointer = [&](std::int32_t phase, double x, double y, std::int32_t id = 1, bool mouse = true) {
        return route_pointer(w.renderer, { phase, x, y, id, true, mouse, 0, 0 });
    };
    // A mouse press on selectable text starts the selection (the gesture claims x alone);
    // the same pointer's moves extend it; the release keeps it.
    auto const pressed = pointer(0, 25, 5);
    ASSERT_FALSE(pressed.empty());
    EXPECT_EQ(pressed[0].get("x")->as_bool(), true);
    EXPECT_EQ(pressed[0].get("y")->as_bool(), false);
    EXPECT_EQ(w.renderer.pointer.selection_anchor, (TextPosition { 2, 2 }));
    pointer(1, 105, 5);
    EXPECT_EQ(w.renderer.pointer.selection_focus, (TextPosition { 2, 11 }));
    pointer(2, 105, 5);
    EXPECT_EQ(w.renderer.engine.needs_compose, 1);
    auto const list = compositor::compose(w.renderer);
    std::size_t highlights = 0;
    for (auto const& item : list) {
        highlights += item.kind == document::PaintOpKind::FillRect ? 1 : 0;
    }
    EXPECT_EQ(highlights, 3u);

    // A change that leaves the runs where they are keeps their tags and measurements; one
    // that moves them does not.
    auto& runs = w.runs();
    ASSERT_TRUE(runs[0].painted);
    auto const measured = runs[0].advances.size();
    ASSERT_GT(measured, 0u);
    handle_host_message(w.renderer,
        parse(R"({"type":"ops","ops":[{"op":"attr","id":8,"name":"style","value":"user-select:text;color:red"}]})"));
    drive_frame(w.renderer);
    auto const key = w.renderer.engine.text_run_key();
    EXPECT_TRUE(w.runs()[0].painted);
    EXPECT_EQ(w.runs()[0].advances.size(), measured);
    EXPECT_EQ(*w.renderer.text_runs.key, key);
    handle_host_message(w.renderer,
        parse(
            R"({"type":"ops","ops":[{"op":"attr","id":2,"name":"style","value":"user-select:text;padding-left:1px"}]})"));
    drive_frame(w.renderer);
    EXPECT_FALSE(w.runs()[0].painted);
    EXPECT_EQ(w.runs()[0].x, 1);
    EXPECT_TRUE(w.runs()[0].advances.empty());

    // A touch press starts none, and the next primary press clears the selection.
    pointer(0, 25, 5, 2, false);
    EXPECT_EQ(w.renderer.pointer.selection_anchor, w.renderer.pointer.selection_focus);
}

TEST(TextRuns, LongChainsAndDeepNests)
{
    // The run walk and the document positions are iterative and linear: 10^6 words on
    // lines, 10^6 nested inline boxes and 10^6 nested offset boxes, each holding a word
    // (boxes deeper than the render tree's depth limit show nothing). A quadratic walk would
    // not finish within the test's time limit; a wall-clock bound here fails on a loaded
    // machine under the sanitizers.
    struct Case {
        char const* name;
        std::string level;
        std::size_t at_least;
        // Run k stands at x = k + 1.
        bool offset_boxes;
    };
    Case const cases[] = {
        { "words", "a ", 1000000, false },
        { "nested spans", "<span>a", 100, false },
        { "nested offset boxes", "<div style='position:relative;left:1px'>a", 100, true },
        { "nested sticky boxes", "<div style='position:sticky;top:0;left:0'>a", 100, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string html = "<body style='margin:0'><div data-kwid=2 style='user-select:text;width:200px'>";
        html.reserve(html.size() + 1000000 * c.level.size() + 100);
        for (int k = 0; k < 1000000; ++k) {
            html += c.level;
        }
        Widget w(R"([{"op":"el","id":1,"adopt":"body"}])");
        auto& engine = w.renderer.engine;
        engine.maximum_height = 1e9;
        ASSERT_TRUE(engine.load_html_for_testing(html));
        auto const& runs = w.runs();
        ASSERT_GE(runs.size(), c.at_least);
        std::uint64_t offset = 0;
        for (std::size_t k = 0; k < runs.size(); ++k) {
            ASSERT_EQ(runs[k].offset, offset);
            ASSERT_EQ(runs[k].node, 2u);
            if (c.offset_boxes) {
                ASSERT_EQ(runs[k].x, static_cast<float>(k + 1)) << k;
            }
            offset += runs[k].text.size();
        }
        auto const last = runs.back();
        auto const at = w.at(last.x + last.width - 0.5, last.y + 1);
        ASSERT_TRUE(at);
        EXPECT_EQ(at->offset, offset);
    }
}

}
}
