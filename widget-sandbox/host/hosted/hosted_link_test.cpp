/*
 * Runs a HostedLink over a real EngineProcessLink with a fake messenger and a fake clock. A
 * request blocks on its own thread while the test thread takes the frame, moves the clock, reads
 * it and delivers the answer. This shows the timing both during and after a request, and that a
 * closed link writes nothing.
 */
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "widget-sandbox/host/hosted/hosted_link.h"
#include "widget-sandbox/host/hosted/testing/doubles.h"
#include "widget-sandbox/host/testing/fake_messenger.h"
#include "widget-sandbox/stream/frame_kinds.h"

namespace kind = widget_sandbox::stream::kind;

using namespace widget_sandbox::host;
using namespace widget_sandbox::host::hosted;
using widget_sandbox::host::hosted::testing::FakePlatform;
using widget_sandbox::host::testing::FakeMessenger;
using widget_sandbox::stream::FrameField;

namespace {

struct LinkBench {
    FakeMessenger messenger;
    std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
    std::shared_ptr<EngineProcessLink> link = std::make_shared<EngineProcessLink>(
        std::make_shared<widget_sandbox::stream::FrameWriter>(messenger.service_end()), 4);
    // Initialised from the link and the platform, so it has to stay declared after both.
    std::shared_ptr<HostedLink> hosted = std::make_shared<HostedLink>(link, platform);
    std::atomic<int> observed { 0 };

    // Answers the next kind 97 with `answer` after moving the clock by `seconds`,
    // checking the clock while the request blocks.
    void answer_next_request(double seconds, std::string answer, bool expect_paused)
    {
        // Receiving the frame proves that the request has gone out, so the clock moves only after
        // its timing has begun. With 2 seconds on the host thread the unfinished request already
        // reads as 2 paused.
        auto request = messenger.next();
        ASSERT_TRUE(request.has_value());
        ASSERT_EQ(request->kind, kind::platform_request);
        platform->advance(seconds);
        auto reading = hosted->clock();
        EXPECT_EQ(reading.in_request, expect_paused);
        EXPECT_DOUBLE_EQ(reading.paused, expect_paused ? seconds : 0.0);
        // The answer is delivered as the serve loop does on kind 36.
        link->deliver_answer(ReplySlot::Renderer, RequestCode::PlatformRequest, LinkAnswer { answer, std::nullopt, 0 });
    }
};

}

// Both rounds move the clock by the same 2 seconds; only the recorded thread makes the difference.
// In the second round no host thread is set, so the paused time stays 0 and no observer runs.
TEST(HostedLink, times_only_the_host_threads_requests)
{
    for (bool on_host_thread : { true, false }) {
        SCOPED_TRACE(on_host_thread ? "host thread" : "another thread");
        LinkBench bench;
        std::promise<platform::ThreadId> id;
        auto requester = std::async(std::launch::async, [&] {
            if (on_host_thread) {
                bench.hosted->set_host_thread(platform::ThreadId::current(), [&] { ++bench.observed; });
            }
            id.set_value(platform::ThreadId::current());
            return bench.hosted->request("measure");
        });
        // Waits until the requesting thread has passed the point where it may record itself as the
        // host thread.
        id.get_future().wait();
        bench.answer_next_request(2.0, "42", on_host_thread);
        EXPECT_EQ(requester.get(), std::optional<std::string>("42"));
        auto reading = bench.hosted->clock();
        EXPECT_FALSE(reading.in_request);
        EXPECT_DOUBLE_EQ(reading.paused, on_host_thread ? 2.0 : 0.0);
        EXPECT_EQ(bench.observed.load(), on_host_thread ? 1 : 0);
        // Released: no host thread, the observer handed back.
        EXPECT_EQ(static_cast<bool>(bench.hosted->release_host_thread()), on_host_thread);
    }
}

TEST(HostedLink, after_close_sends_nothing_and_requests_answer_none)
{
    LinkBench bench;
    bench.hosted->close();
    // A closed link reports success for a dropped text, so the sender does not take it for a
    // failure.
    EXPECT_TRUE(bench.hosted->send("dropped"));
    EXPECT_EQ(bench.hosted->request("dropped"), std::nullopt);
    // Ends the stream from both sides, so that the final read finds its end instead of waiting for
    // a frame.
    bench.link->close_link();
    bench.messenger.hang_up();
    // Nothing was written before the end.
    bench.messenger.service_end()->shutdown();
    EXPECT_FALSE(bench.messenger.next().has_value());
}
