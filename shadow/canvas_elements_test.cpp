/*
 * Drives canvases through JSON command batches and checks the document's canvas map, its
 * violations and what a recording host was sent. The batches create elements, run canvas commands,
 * change attributes and remove nodes, so the tests cover creation, resizing, limits and drawing
 * along the same path. Handles equal the small node ids used here. A derived host also notes which
 * calls arrive while canvas work is running.
 */
#include <gtest/gtest.h>

#include "shadow/shadow_document.h"
#include "shadow/testing/batch_support.h"

namespace shadow {
namespace {

using testing::apply;
using testing::RecordingHost;

struct Size {
    uint32_t width, height;
    friend bool operator==(Size const&, Size const&) = default;
};

// at() throws for a node without canvas state, so a canvas that was never created fails the test
// instead of reading as 0 by 0.
Size size_of(ShadowDocument const& document, NodeId id)
{
    auto const& record = document.canvases.at(id);
    return { record.width, record.height };
}

TEST(ShadowCanvas, SizesFromAttributes)
{
    // attrs is the JSON attribute list at creation; later is a JSON string, quotes included, set
    // as the height afterwards.
    struct Case {
        std::string_view attrs;
        std::string_view later;
        Size created;
        Size after;
    };
    // Creation and later change differ on bad input: "auto" falls back to the default 300 at
    // creation but becomes 0 as a later height. Large values are capped, here 9000 to 8192.
    Case const cases[] = {
        { "[]", R"("-5")", { 300, 150 }, { 300, 0 } },
        { R"([["width"," 640"]])", R"("640px")", { 640, 150 }, { 640, 640 } },
        { R"([["width","auto"]])", R"("auto")", { 300, 150 }, { 300, 0 } },
        { R"([["width","640px"],["height","x"],["height","20"]])", R"("9000")", { 640, 20 }, { 640, 8192 } },
    };
    for (auto const& c : cases) {
        ShadowDocument document(51);
        RecordingHost host;
        apply(document, host,
            R"([{"op":"el","id":1,"tag":"canvas","attrs":)" + std::string(c.attrs)
                + R"(},{"op":"canvas","id":1,"cmds":[]}])");
        EXPECT_EQ(size_of(document, 1), c.created) << c.attrs;
        apply(document, host, R"([{"op":"attr","id":1,"name":"height","value":)" + std::string(c.later) + "}]");
        EXPECT_EQ(size_of(document, 1), c.after) << c.attrs << " " << c.later;
        // One message for creation and one for the attribute change; the empty command list adds
        // none.
        ASSERT_EQ(host.sent.size(), 2u);
        EXPECT_EQ(host.sent[1].records, 1u);
    }
}

TEST(ShadowCanvas, CountAndPixelBudgets)
{
    ShadowDocument document(52);
    RecordingHost host;
    std::string batch = "[";
    for (int id = 1; id <= 65; ++id) {
        batch += R"({"op":"el","id":)" + std::to_string(id)
            + R"(,"tag":"canvas","attrs":[["width","1"],["height","1"]]},{"op":"canvas","id":)" + std::to_string(id)
            + R"(,"cmds":[]},)";
    }
    // Drops the comma after the last command, which JSON doesn't allow.
    batch.pop_back();
    batch += "]";
    EXPECT_TRUE(apply(document, host, batch).empty());
    // The 65th canvas hits the count limit: ensure_canvas returns false and the command ends
    // without a canvas or a violation.
    EXPECT_EQ(document.canvases.size(), 64u);
    EXPECT_FALSE(document.canvases.contains(65));

    ShadowDocument big(53);
    apply(big, host,
        R"([{"op":"el","id":1,"tag":"canvas","attrs":[["width","4096"],["height","4096"]]},{"op":"canvas","id":1},
        {"op":"el","id":2,"tag":"canvas","attrs":[["width","4096"],["height","4096"]]},{"op":"canvas","id":2}])");
    EXPECT_EQ(size_of(big, 1), (Size { 4096, 4096 }));
    // The first canvas takes 4096 * 4096 = 16777216 pixels and too few remain for a second of that
    // size, so it exists but stays at its initial 0 by 0.
    EXPECT_EQ(size_of(big, 2), (Size { 0, 0 }));
}

TEST(ShadowCanvas, LayoutAndChangeRecord)
{
    ShadowDocument document(54);
    RecordingHost host;
    apply(document, host,
        R"([{"op":"el","id":1,"adopt":"body"},{"op":"el","id":2,"tag":"canvas"},{"op":"ins","id":2,"parent":1}])");
    // Clears what the setup batch recorded, so the checks below see the canvas command alone.
    document.take_change_record();
    document.layout_dirty = false;
    apply(document, host, R"([{"op":"canvas","id":2,"cmds":[]}])");
    // The first command creates the canvas, so its size goes from "none" (-1) to 300 by 150, which
    // dirties layout and records src. The second command below leaves the size alone and must do
    // neither.
    EXPECT_TRUE(document.layout_dirty);
    auto record = document.take_change_record();
    EXPECT_TRUE(record.patchable);
    EXPECT_EQ(record.changed_attributes.at(2).names, (std::set<std::string> { "src" }));
    document.layout_dirty = false;
    apply(document, host, R"([{"op":"canvas","id":2,"cmds":[]}])");
    EXPECT_FALSE(document.layout_dirty);
    // SVG canvases and other elements take no canvas commands.
    apply(document, host,
        R"([{"op":"el","id":3,"tag":"canvas","ns":"svg"},{"op":"canvas","id":3},{"op":"el","id":4,"tag":"div"},{"op":"canvas","id":4}])");
    EXPECT_EQ(document.canvases.size(), 1u);
    // Removal forgets the handle.
    apply(document, host, R"([{"op":"rm","id":2}])");
    EXPECT_TRUE(document.canvases.empty());
    EXPECT_EQ(host.forgotten, (std::vector<uint32_t> { 2 }));
}

TEST(ShadowCanvas, StreamsDrawAndRefusedSizesReport)
{
    ShadowDocument document(55);
    RecordingHost host;
    // A stream's records go out in one message; another canvas of the document is an image
    // source by its node id, and a text with no font service draws nothing.
    apply(document, host,
        R"([{"op":"el","id":1,"tag":"canvas","attrs":[["width","10"],["height","10"]]},{"op":"canvas","id":1},
        {"op":"el","id":2,"tag":"canvas","attrs":[["width","4096"],["height","4095"]]},
        {"op":"canvas","id":2,"cmds":[["c","fillRect",0,0,5,5],["c","drawImage",{"n":1},0,0],["c","fillText","a",0,0]]}])");
    // Two creations and the stream of canvas 2. The command for canvas 1 has no list, yields no
    // records and sends nothing.
    ASSERT_EQ(host.sent.size(), 3u);
    EXPECT_EQ(host.sent[2].handle, 2u);
    // The rectangle and the image; the text adds no record.
    EXPECT_EQ(host.sent[2].records, 2u);
    EXPECT_TRUE(document.pending_violations.empty());
    // Past what the other canvas leaves, by attribute or by a resize record: the old size
    // stays, one violation each, and the reset still goes out.
    apply(document, host, R"([{"op":"attr","id":1,"name":"width","value":"1000"}])");
    // 1000 by 10 needs 10000 pixels, more than canvas 2 leaves with its 4096 by 4095.
    EXPECT_EQ(document.canvases.at(1).width, 10u);
    apply(document, host, R"([{"op":"canvas","id":1,"cmds":[["r",1000,1000]]}])");
    EXPECT_EQ(document.canvases.at(1).width, 10u);
    // The first comes from the attribute path, the second from the executor through
    // canvas_size_refused.
    EXPECT_EQ(document.pending_violations, (std::vector<std::string> { "canvas-size", "canvas-size" }));
    EXPECT_EQ(host.sent.back().records, 1u);
}

TEST(ShadowCanvas, StyleColoursParseAsCss)
{
    ShadowDocument document(56);
    RecordingHost host;
    // Every colour form reaches the fill's record, red in the lowest byte; a text that is no
    // colour leaves the style as it was.
    apply(document, host,
        R"json([{"op":"el","id":1,"tag":"canvas","attrs":[["width","10"],["height","10"]]},
        {"op":"canvas","id":1,"cmds":[["s","fillStyle"," rgb(255 0 0 / 50%) "],["c","fillRect",0,0,1,1],
        ["s","fillStyle","hsl(120, 100%, 50%)"],["c","fillRect",0,0,1,1],
        ["s","fillStyle","CornflowerBlue"],["c","fillRect",0,0,1,1],
        ["s","fillStyle","not-a-colour"],["c","fillRect",0,0,1,1]]}])json");
    ASSERT_FALSE(host.sent.empty());
    // Alpha is the highest byte: 50% red is 0x80 alpha, 0 blue, 0 green, 0xff red. CornflowerBlue
    // is 64 95 ed in red, green, blue order, so it reads reversed as ed9564. The last fill repeats
    // it because the bad colour was ignored.
    EXPECT_EQ(host.sent.back().colours, (std::vector<uint32_t> { 0x800000ffu, 0xff00ff00u, 0xffed9564u, 0xffed9564u }));
}

// A host whose memory account notes when it runs: what a canvas keeps is allocated inside
// it (the context, its size changes, its streams' colours and records), what the
// document sends is not.
class AccountingHost final : public RecordingHost {
public:
    int runs { 0 };
    bool inside { false };
    std::vector<bool> colours_inside;
    std::vector<bool> sends_inside;

    // The flag is up just while work runs, so the overrides below can record on which side of the
    // account they were called.
    void run_canvas_work(std::function<void()> const& work) override
    {
        ++runs;
        inside = true;
        work();
        inside = false;
    }
    std::optional<uint32_t> parse_color(std::string_view text) override
    {
        colours_inside.push_back(inside);
        return ShadowHost::parse_color(text);
    }
    void send_canvas(
        uint32_t handle, uint32_t width, uint32_t height, std::vector<canvas::CanvasDrawRecord> const& records) override
    {
        sends_inside.push_back(inside);
        // Forwarding keeps sent filled, which the test reads as well.
        RecordingHost::send_canvas(handle, width, height, records);
    }
};

TEST(ShadowCanvas, CanvasWorkRunsUnderTheMemoryAccount)
{
    ShadowDocument document(53);
    AccountingHost host;
    apply(document, host,
        R"([{"op":"el","id":1,"tag":"canvas","attrs":[]},)"
        R"({"op":"canvas","id":1,"cmds":[["s","fillStyle","#123456"],["c","fillRect",0,0,5,5]]}])");
    apply(document, host, R"([{"op":"attr","id":1,"name":"width","value":"40"}])");
    // Creation, the command stream and the attribute resize run once each; each also sends one
    // message, after its work has ended.
    EXPECT_EQ(host.runs, 3);
    EXPECT_EQ(host.colours_inside, (std::vector<bool> { true }));
    EXPECT_EQ(host.sends_inside, (std::vector<bool> { false, false, false }));
    ASSERT_EQ(host.sent.size(), 3u);
    // #123456 with red in the lowest byte and full alpha.
    EXPECT_EQ(host.sent[1].colours, (std::vector<uint32_t> { 0xff563412 }));
    EXPECT_EQ(size_of(document, 1), (Size { 40, 150 }));
}

}
}
