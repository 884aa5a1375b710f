/*
 * Runs a glue with a tap on each side and checks what the taps write about the traffic. Inbound
 * bytes enter through the inbound tap, host calls through the handle tap, and outgoing bytes
 * through the link tap, with one recorder shared by the three. The recorder writes into the same
 * sink as the ordinary messages, so the tests pick the records out by their prefix. Recording has
 * to be switched on by a control message first, and work records also need timing.
 */
#include <gtest/gtest.h>

#include "helper/glue/message_taps.h"
#include "helper/glue/testing/glue_fixture.h"

using namespace helper::glue;
using namespace helper::glue::testing;

namespace {

// The three taps around a glue whose renderer is a double, over a recording sink that
// stands in for the runtime's link.
struct TappedBench {
    // The order follows the dependencies: the recorder, the link tap over it, the glue over the
    // link tap, then the two taps that need both sides. The callbacks capture `this`, so a bench
    // must stay where it was built.
    TappedBench()
    {
        // A reading moves the clock on by 10, so two neighbouring readings differ by exactly 10
        // and a measured span tells how many readings it covers.
        recorder = std::make_shared<TapRecorder>([this] { return clock += 10; }, "light", sink);
        link_tap = std::make_shared<LinkTap>(recorder, sink);
        auto glue = create_glue(
            "light", 320, link_tap,
            [this](widget_sandbox::ends::RendererStart const&, std::shared_ptr<widget_sandbox::remote::RemoteClient>) {
                auto r = std::make_unique<RendererDouble>();
                // Taken before the move below hands ownership away; the pointer is good as long as
                // the glue keeps the renderer.
                renderer = r.get();
                return std::unique_ptr<widget_sandbox::ends::Renderer>(std::move(r));
            },
            [] { return 0.0; });
        inbound = make_inbound_tap(recorder, link_tap);
        handle = std::make_shared<HandleTap>(recorder, glue);
        handle->attach({ [this](std::string text) { host.push_back(std::move(text)); }, {} });
    }

    // The tap records sent, as (tag, payload).
    std::vector<std::pair<char, std::string>> records()
    {
        std::vector<std::pair<char, std::string>> out;
        std::lock_guard guard(sink->lock);
        for (auto const& s : sink->sent) {
            // A record is 0xFF, 67, the tag, four more bytes and then the payload from offset 7,
            // so a 7-byte record has an empty payload. The cast matters where char is signed:
            // there 0xFF reads as -1 and would not equal 0xFF.
            if (s.size() >= 7 && uint8_t(s[0]) == 0xFF && s[1] == 67) {
                out.emplace_back(s[2], s.substr(7));
            }
        }
        return out;
    }
    std::vector<char> tags()
    {
        std::vector<char> out;
        for (auto const& [tag, payload] : records()) {
            out.push_back(tag);
        }
        return out;
    }

    uint64_t clock { 0 };
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::shared_ptr<TapRecorder> recorder;
    std::shared_ptr<LinkTap> link_tap;
    std::function<void(std::string)> inbound;
    std::shared_ptr<HandleTap> handle;
    RendererDouble* renderer { nullptr };
    std::vector<std::string> host;
};

// Copies the bytes because the offsets, such as 25 or 33, are not aligned for T. There is no range
// check: at + sizeof(T) must lie within the payload.
template<typename T> T field(std::string const& payload, size_t at)
{
    T v;
    std::memcpy(&v, payload.data() + at, sizeof(T));
    return v;
}

}

TEST(MessageTaps, recording_starts_once_with_the_opening_and_the_current_theme)
{
    TappedBench bench;
    // Set before recording starts, so it leaves no record now, but the recorder must remember it
    // for the opening.
    bench.handle->set_theme("dark");
    EXPECT_TRUE(bench.records().empty());
    bench.inbound(bytes({ 0xFF, 5 }));
    // A repeated start must add nothing, which the count of two records below confirms.
    bench.inbound(bytes({ 0xFF, 5 }));
    auto const records = bench.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], std::make_pair('b', std::string("light")));
    EXPECT_EQ(records[1], std::make_pair('t', std::string("dark")));
    // The glue never saw the recording controls: it has not failed.
    bench.inbound(open_control(1));
    EXPECT_NE(bench.renderer, nullptr);
}

TEST(MessageTaps, host_messages_are_recorded_except_ops_batches_and_timed_only_with_timing)
{
    TappedBench bench;
    bench.inbound(open_control(1));
    bench.inbound(bytes({ 0xFF, 5 }));
    bench.handle->host_message("{\"type\":\"ops\",\"ops\":[]}");
    bench.handle->host_message("{\"type\":\"x\"}"); // 13 bytes, shorter than the ops prefix
    // The opening came before the start and the ops batch is left out, so the second host message
    // alone follows the 'b' record.
    EXPECT_EQ(bench.tags(), (std::vector<char> { 'b', 'h' }));
    EXPECT_EQ(bench.records()[1].second, "{\"type\":\"x\"}");
    // With timing, every period ends in a work record of its kind.
    bench.inbound(bytes({ 0xFF, 6 }));
    // The same batch still leaves no 'h' record, but its handling is timed and gives the work
    // record of kind 1.
    bench.handle->host_message("{\"type\":\"ops\",\"ops\":[]}");
    // The three ticks differ in their last two bytes, which choose the kind: 1, 0 gives 3, then 0,
    // 2 gives 4, and 0, 0 gives 5.
    bench.inbound(tick_message(9, 1, 0));
    bench.inbound(tick_message(10, 0, 2));
    bench.inbound(tick_message(11, 0, 0));
    bench.inbound(bytes({ 0xFF, 7 }));
    auto const records = bench.records();
    std::vector<std::pair<int, uint64_t>> work;
    for (auto const& [tag, payload] : records) {
        if (tag == 'w') {
            // The last field is four bytes at offset 37, which makes 41. The assert guards the
            // unchecked reads that follow.
            ASSERT_EQ(payload.size(), 41u);
            work.emplace_back(uint8_t(payload[0]), field<uint64_t>(payload, 25));
            EXPECT_LT(field<uint64_t>(payload, 1), field<uint64_t>(payload, 9));
        }
    }
    // The second number is the tick's frame, and 0 for work that has none, as with the host
    // message and the closing control message.
    EXPECT_EQ(work, (std::vector<std::pair<int, uint64_t>> { { 1, 0 }, { 3, 9 }, { 4, 10 }, { 5, 11 }, { 6, 0 } }));
}

TEST(MessageTaps, a_period_counts_frame_bytes_and_requests)
{
    TappedBench bench;
    bench.inbound(bytes({ 0xFF, 6 }));
    bench.recorder->begin_period(WorkKind::HostMessage, 0);
    // Two bytes and 98 more make 100, and the next message makes 200, together the 300 expected at
    // offset 37.
    bench.link_tap->send(bytes({ 64, 1 }) + std::string(98, 'x'));
    bench.link_tap->send(bytes({ 73, 1 }) + std::string(198, 'x'));
    // These 52 bytes are of a kind that is not counted; otherwise the total would be 352.
    bench.link_tap->send(bytes({ 66, 1 }) + std::string(50, 'x'));
    (void)bench.link_tap->request(bytes({ 97, 1 }));
    // A nested period merges into the outer one.
    bench.recorder->begin_period(WorkKind::Theme, 5);
    // Closes the inner period without a record of its own. The next call closes the outer one,
    // whose kind, 1, is what the last record must carry.
    bench.recorder->end_period();
    bench.recorder->end_period();
    auto const records = bench.records();
    ASSERT_EQ(records.back().first, 'w');
    auto const& payload = records.back().second;
    EXPECT_EQ(payload[0], 1);
    EXPECT_EQ(field<uint64_t>(payload, 17), 10u); // one clock step around the request
    EXPECT_EQ(field<uint32_t>(payload, 33), 1u);
    EXPECT_EQ(field<uint32_t>(payload, 37), 300u);
}

TEST(MessageTaps, renderer_messages_to_the_host_are_recorded_and_passed_on)
{
    TappedBench bench;
    // Recording starts before the opening here, so a message sent to the host at any later point
    // would show up among the tags.
    bench.inbound(bytes({ 0xFF, 5 }));
    bench.inbound(open_control(1));
    bench.handle->want_ready();
    // The host gets the text once and unchanged, while the recorder keeps its own copy under 'r'.
    EXPECT_EQ(bench.host, std::vector<std::string> { "{\"type\":\"ready\"}" });
    EXPECT_EQ(bench.tags(), (std::vector<char> { 'b', 'r' }));
}
