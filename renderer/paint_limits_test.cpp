/*
 * Runs the paint-limit pass over small laid-out documents and checks its heavy and backdrop
 * counts, its queued JSON messages and its stops. A fixture owns the state that the pass reads and
 * writes through references, so a test changes a field, runs the pass and reads the outcome from
 * the same object. Taking the messages also empties the queue, so each expectation sees only what
 * was queued since the previous take. State carries over between passes of one fixture, which
 * makes the order of the steps within a test matter.
 */
#include <string>

#include <gtest/gtest.h>

#include "renderer/paint_limits.h"
#include "renderer/testing/animation_store_double.h"
#include "renderer/testing/laid_document.h"
#include "widget-sandbox/json/json_reader.h"
#include "widget-sandbox/json/json_writer.h"

namespace renderer {
namespace {

using testing::LaidDocument;
using testing::StoreDouble;
using widget_sandbox::json::JsonValue;

struct Pass {
    explicit Pass(std::string const& body, std::string_view sheet = "")
        : store(sheet)
        , laid("<body style='margin:0'>" + body + "</body>")
    {
    }

    // The result refers to this object's fields and its callbacks capture `this`, so it must not
    // outlive the Pass. Later changes to `now`, `stopped` or the flags show through it, but the
    // document pointer is copied when the call is made.
    PaintLimitInputs inputs()
    {
        // The values follow the member order of PaintLimitInputs. The four flags share one type,
        // so swapping two of them would still compile.
        return { store.store, state, limits, reports, dirty, stale, last_report, messages, layers, laid.document.get(),
            [this] { return stopped; }, [this] { return now; },
            [this](bool first) {
                // Stands in for withholding the output: it records the stop and whether the pass
                // called it the first.
                stopped = true;
                stops += first ? "first " : "again ";
            } };
    }
    // The queued messages as JSON texts, emptying the queue.
    std::string take()
    {
        // Every message is followed by a space, so the expected texts end in one too.
        std::string out;
        for (auto const& m : messages) {
            out += widget_sandbox::json::json_to_string(m) + " ";
        }
        messages.clear();
        return out;
    }
    void check()
    {
        auto in = inputs();
        check_paint_limits(in);
    }

    StoreDouble store;
    LaidDocument laid;
    PaintLimitState state;
    std::uint8_t limits { 1 };
    std::uint8_t reports { 1 };
    std::uint8_t dirty { 1 };
    std::uint8_t stale { 0 };
    // No count is negative, so even a first result of 0 and 0 differs from this and gets reported.
    std::array<std::int32_t, 2> last_report { -1, -1 };
    std::vector<JsonValue> messages;
    LayerMap layers;
    bool stopped { false };
    double now { 0 };
    std::string stops;
};

// Ids run up from `first_id`. Groups joined in one document need separate ranges, because boxes
// sharing an id are not counted separately.
std::string boxes(int count, std::string_view style, int first_id = 1)
{
    std::string html;
    for (int i = 0; i < count; ++i) {
        html += "<div data-kwid=" + std::to_string(first_id + i) + " style='height:2px;" + std::string(style)
            + "'></div>";
    }
    return html;
}

TEST(PaintLimits, HeavyBoxesAndBackdropsStopTheWidget)
{
    Pass sixteen(boxes(16, "opacity:0.5"));
    sixteen.check();
    EXPECT_EQ(sixteen.take(), R"({"type":"paint","heavy":16,"backdrop":0} )");
    EXPECT_EQ(sixteen.stops, "");

    Pass seventeen(boxes(17, "opacity:0.5"));
    seventeen.check();
    EXPECT_EQ(seventeen.take(),
        R"({"type":"paint","heavy":17,"backdrop":0} {"type":"limit","code":"paint-limit","count":17} )");
    EXPECT_EQ(seventeen.stops, "first ");
    seventeen.check();
    EXPECT_EQ(seventeen.take(), "") << "a stopped widget is not counted again";
    // Lifting the stop by hand lets the pass run again with its tally kept. The count is still 17,
    // so no paint message repeats, but the limit message does, and the stop is no longer the
    // first.
    seventeen.stopped = false;
    seventeen.check();
    EXPECT_EQ(seventeen.take(), R"({"type":"limit","code":"paint-limit","count":17} )") << "the reached limit stays";
    EXPECT_EQ(seventeen.stops, "first again ");

    // A backdrop box counts as heavy too: 3 is within the 16 heavy boxes but above the 2
    // backdrops.
    Pass glass(boxes(3, "backdrop-filter:blur(2px)"));
    glass.check();
    EXPECT_EQ(
        glass.take(), R"({"type":"paint","heavy":3,"backdrop":3} {"type":"limit","code":"backdrop-limit","count":3} )");

    // 14 + 3 = 17 heavy boxes and 3 backdrops pass both limits at once; the heavy-box limit is the
    // one reported. Starting at 100 keeps the ids apart from 1 to 14.
    Pass both(boxes(14, "opacity:0.5") + boxes(3, "backdrop-filter:blur(2px)", 100));
    both.check();
    EXPECT_EQ(
        both.take(), R"({"type":"paint","heavy":17,"backdrop":3} {"type":"limit","code":"paint-limit","count":17} )");
}

TEST(PaintLimits, WhatMakesABoxHeavy)
{
    struct Case {
        std::string html;
        std::string report;
    };
    // Reports read "heavy backdrop". A shadow counts by its blur, not its spread, and when two
    // elements share an id the later one decides.
    Case const cases[] = {
        { "<button data-kwid=1 disabled style='opacity:0.5'>b</button>", "0 0" },
        { "<button data-kwid=1 disabled style='opacity:0.5;filter:blur(1px)'>b</button>", "1 0" },
        { "<button data-kwid=1 style='opacity:0.5'>b</button>", "1 0" },
        { "<div data-kwid=1 style='box-shadow:0 0 0 4px red'></div>", "0 0" },
        { "<div data-kwid=1 style='box-shadow:0 0 4px red'></div>", "1 0" },
        { "<div data-kwid=1 style='box-shadow:0 0 calc(2px - 2px) red'></div>", "0 0" },
        { "<div style='display:none'><div data-kwid=1 style='opacity:0.5'></div></div>", "0 0" },
        { "<div style='opacity:0.5'></div>", "0 0" },
        { "<style>p::before { content: 'x'; opacity: 0.5 }</style><p data-kwid=1>t</p>", "1 0" },
        { "<style>p::before { content: 'x'; opacity: 0.5 }</style><p>t</p>", "0 0" },
        { "<div data-kwid=1 style='opacity:0.5'></div><div data-kwid=1></div>", "0 0" },
        { "<div data-kwid=1></div><div data-kwid=1 style='filter:blur(1px)'></div>", "1 0" },
    };
    for (auto const& c : cases) {
        Pass pass(c.html);
        pass.check();
        EXPECT_EQ(std::to_string(pass.state.tally.heavy_count) + " " + std::to_string(pass.state.tally.backdrop_count),
            c.report)
            << c.html;
    }
    // The key is 3 × 4 + 1 = 13.
    Pass before("<style>p::before { content: 'x'; opacity: 0.5 }</style><p data-kwid=3>t</p>");
    before.check();
    EXPECT_TRUE(before.state.tally.nodes.contains(13)) << "node 3's ::before";
}

TEST(PaintLimits, HeavyAnimationsCountWhileTheyRun)
{
    Pass pass(
        "<div data-kwid=5 style='height:2px'></div>", "@keyframes fade { from { opacity: 1 } to { opacity: 0 } }");
    pass.check();
    EXPECT_EQ(pass.take(), R"({"type":"paint","heavy":0,"backdrop":0} )");
    // The test raises neither `dirty` nor `stale` from here on, so the pass itself must notice
    // that the animation runs at 0.5 s and is over at 2 s.
    pass.store.animate(5, "fade 1s");
    pass.now = 0.5;
    pass.check();
    EXPECT_EQ(pass.take(), R"({"type":"paint","heavy":1,"backdrop":0} )");
    pass.now = 2;
    pass.check();
    EXPECT_EQ(pass.take(), R"({"type":"paint","heavy":0,"backdrop":0} )");
    EXPECT_EQ(pass.dirty, 0);
}

TEST(PaintLimits, Policies)
{
    Pass pass(boxes(2, "opacity:0.5"));
    // With everything off at the start, the counts below can only come from applying a policy.
    pass.limits = 0;
    pass.reports = 0;
    pass.dirty = 0;
    // The parse result is dereferenced at once, so each text must be valid JSON.
    auto const policy = [](std::string_view text) {
        return paint_policy_of(
            *widget_sandbox::json::json_parse_text(text, 128, widget_sandbox::json::LoneSurrogates::Replace));
    };
    EXPECT_FALSE(policy(R"({"type":"policy","policy":"compat"})").limits);
    EXPECT_TRUE(policy(R"({"type":"policy","policy":"Compat"})").limits);
    EXPECT_TRUE(policy(R"({"type":"policy","policy":7})").limits);
    EXPECT_FALSE(policy(R"({"type":"policy","paintReports":1})").reports);
    auto in = pass.inputs();
    set_paint_policy(in, policy(R"({"type":"policy"})"));
    EXPECT_EQ(pass.take(), "") << "reports off";
    set_paint_policy(in, policy(R"({"type":"policy","paintReports":true})"));
    EXPECT_EQ(pass.take(), R"({"type":"paint","heavy":2,"backdrop":0} )");
    set_paint_policy(in, policy(R"({"type":"policy","paintReports":true})"));
    EXPECT_EQ(pass.take(), R"({"type":"paint","heavy":2,"backdrop":0} )") << "sent again, though unchanged";
    set_paint_policy(in, policy(R"({"type":"policy","policy":"compat","paintReports":true})"));
    EXPECT_EQ(pass.take(), "") << "limits off: the pass does nothing";
}

TEST(PaintLimits, StaticLayersShowTheirTrackOpacity)
{
    Pass pass("<div data-kwid=1 style='height:2px'></div><div data-kwid=2 style='height:2px'></div>");
    // This walk puts both nodes in the tally; a refresh only touches boxes that a walk has found.
    pass.check();
    EXPECT_EQ(pass.take(), R"({"type":"paint","heavy":0,"backdrop":0} )");
    Layer layer;
    // Neither div has a heavy style, so a heavy count can only come from the layer's track.
    layer.is_static = 1;
    layer.track = { LayerKeyframe { 1, 0, 0, 1, 0, 0, 0, 0.5f } };
    pass.layers[1] = layer;
    pass.layers[2] = layer;
    auto in = pass.inputs();
    refresh_paint_tracking(in, pass.laid.layers(), { 1 });
    EXPECT_EQ(pass.take(), "") << "no box has an id in this document's node map";
    LaidDocument ids("<body><div id=n1 data-kwid=1 style='height:2px'></div></body>");
    // The tally stays keyed by node id, so node 1 is still known after the document is swapped.
    // Node 7 has no element here and adds nothing.
    in.document = ids.document.get();
    refresh_paint_tracking(in, ids.layers(), { 1, 7 });
    EXPECT_EQ(pass.take(), R"({"type":"paint","heavy":1,"backdrop":0} )") << "only the listed node, without a walk";
}

}
}
