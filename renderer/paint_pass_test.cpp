/*
 * Checks that an engine which has already painted, and so holds a kept paint view, paints a
 * changed document exactly as an engine that never painted before the change. Both get the same
 * page and the same change, by one of several roads: in place, patch, rebuild, pointer or pixel
 * ratio. The paints are compared as text, one operation a line, so a stale value in the kept view
 * shows up as a differing line.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/paint_op.h"
#include "document/testing/fake_messenger.h"
#include "renderer/document_engine.h"
#include "renderer/testing/engine_widget.h"
#include "shadow/shadow_document.h"
#include "shadow/testing/batch_support.h"

namespace renderer {
namespace {

constexpr std::string_view master
    = "html, body, div, p, li, ul { display: block } head, style { display: none } li { display: list-item }"
      " span { display: inline } body { margin: 0 } .warm { box-shadow: 0 0 4px red } #h { background: #00f }"
      " #h:hover { background: #0f0 }";

// body (1) > a bordered box (2) with a text (3), a hover target (4), two overlapping
// positioned boxes (5, 6), a half-transparent box (7), a list (8 > 9 > 10).
constexpr std::string_view page
    = R"([{"op":"el","id":1,"adopt":"body"},)"
      R"({"op":"el","id":2,"tag":"div","attrs":[["style","height:20px;border:2px solid blue;background:#eee"]]},)"
      R"({"op":"ins","id":2,"parent":1},{"op":"text","id":3,"data":"first words"},{"op":"ins","id":3,"parent":2},)"
      R"({"op":"el","id":4,"tag":"div","attrs":[["id","h"],["style","height:30px"]]},)"
      R"({"op":"ins","id":4,"parent":1},)"
      R"({"op":"el","id":5,"tag":"div","attrs":[["style","position:relative;z-index:1;height:20px;background:red"]]},)"
      R"({"op":"ins","id":5,"parent":1},)"
      R"({"op":"el","id":6,"tag":"div","attrs":[["style","position:relative;top:-10px;z-index:2;height:20px;background:#0a0"]]},)"
      R"({"op":"ins","id":6,"parent":1},)"
      R"({"op":"el","id":7,"tag":"div","attrs":[["style","opacity:0.5;height:10px;background:#333;box-shadow:2px 2px 3px #000"]]},)"
      R"({"op":"ins","id":7,"parent":1},)"
      R"({"op":"el","id":8,"tag":"ul"},{"op":"ins","id":8,"parent":1},{"op":"el","id":9,"tag":"li"},)"
      R"({"op":"ins","id":9,"parent":8},{"op":"text","id":10,"data":"item"},{"op":"ins","id":10,"parent":9}])";

struct Widget : testing::EngineWidget {
    Widget()
        : EngineWidget(master)
    {
    }
    // The paint as text, one operation a line.
    std::string paint()
    {
        std::string text;
        for (auto const& op : engine->paint_document()) {
            text += document::paint_op_text(op) + "\n";
        }
        return text;
    }
};

// How a change reaches the layout document.
enum class Road { InPlace, Patch, Rebuild, Hover, PixelRatio };

TEST(PaintPass, ARepaintWithTheKeptViewEqualsAFreshPaint)
{
    struct Case {
        char const* name;
        Road road;
        std::string_view change;
    };
    // Each change has to alter the paint of the page. In the z order case box 5 goes from z-index
    // 1 to 3 and so passes box 6 at 2, which is shifted up by 10px and overlaps it.
    std::vector<Case> const cases {
        { "colour in place", Road::InPlace,
            R"([{"op":"attr","id":2,"name":"style","value":"height:20px;border:2px solid blue;background:#123"}])" },
        { "class in place", Road::InPlace, R"([{"op":"attr","id":2,"name":"class","value":"warm"}])" },
        { "z order", Road::InPlace,
            R"([{"op":"attr","id":5,"name":"style","value":"position:relative;z-index:3;height:20px;background:red"}])" },
        { "shadow and opacity", Road::InPlace,
            R"([{"op":"attr","id":7,"name":"style","value":"opacity:0.25;height:10px;background:#333"}])" },
        { "text", Road::InPlace, R"([{"op":"data","id":3,"data":"other"}])" },
        { "colour patched", Road::Patch,
            R"([{"op":"attr","id":4,"name":"style","value":"height:30px;background:#f0f"}])" },
        { "node inserted", Road::Patch,
            R"([{"op":"el","id":20,"tag":"div","attrs":[["style","height:5px;background:#abc"]]},)"
            R"({"op":"ins","id":20,"parent":2}])" },
        { "node removed", Road::Patch, R"([{"op":"rm","id":6}])" },
        // A new document of the same shape and counters as the old one.
        { "colour rebuilt", Road::Rebuild,
            R"([{"op":"attr","id":4,"name":"style","value":"height:30px;background:#f0f"}])" },
        { "hover", Road::Hover, "" },
        { "pixel ratio", Road::PixelRatio, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto change = [&](Widget& widget) {
            // Only the patch road switches in_place off; the other roads run with it on, and the
            // setting must be made before the change is applied.
            widget.engine->in_place = c.road != Road::Patch;
            if (c.road == Road::Rebuild) {
                // The document has to go before the change arrives, so that the change is shown by
                // a newly built one while the views still come from the old one.
                widget.engine->discard_document();
            }
            if (!c.change.empty()) {
                widget.apply(c.change);
            }
            if (c.road == Road::Hover) {
                // The point (10, 45) lies in box 4: box 2 takes 20px and two borders of 2px, so
                // box 4 covers y 24 to 54.
                EXPECT_TRUE(widget.engine->pointer_state(1, 10, 45, true));
            }
            if (c.road == Road::PixelRatio) {
                widget.engine->device_pixel_ratio = 1.3;
            }
        };
        Widget kept;
        kept.apply(page);
        std::string const before = kept.paint();
        // The order pass uses the same kept views as the paint. Running it between two paints of
        // an unchanged document shows that it leaves nothing behind in the views or in the
        // container.
        kept.engine->refresh_paint_order();
        EXPECT_EQ(kept.paint(), before);
        change(kept);
        std::string const repainted = kept.paint();

        Widget fresh;
        fresh.apply(page);
        // This engine has not painted yet when the change arrives, so its views are first made
        // from the changed state.
        change(fresh);
        EXPECT_EQ(repainted, fresh.paint());
        // Guards the case itself: a change that did not reach the paint would make the comparison
        // above pass without testing anything.
        EXPECT_NE(repainted, before);
    }
}

}
}
