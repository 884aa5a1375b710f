// The remote client over a socket pair, through the runtime's timed link: requests leave
// as kind 97, messages as kind 96, and the answers come back as the serve loop delivers
// kind 36.

#include <future>

#include <gtest/gtest.h>

#include "widget-sandbox/host/hosted/hosted_link.h"
#include "widget-sandbox/host/hosted/testing/doubles.h"
#include "widget-sandbox/host/testing/fake_messenger.h"
#include "widget-sandbox/remote/remote_client.h"
#include "widget-sandbox/remote/remote_texts.h"
#include "widget-sandbox/stream/frame_kinds.h"

namespace kind = widget_sandbox::stream::kind;

using namespace widget_sandbox;
using namespace widget_sandbox::host;

namespace {

// Lets RemoteClient talk to a HostedLink through the PlatformLink interface. The object is its own
// sink, so messages and requests end up on the same link. It never reports itself closed, so a
// runtime that goes away shows up as a request that returns no answer.
class LinkOverHosted final : public remote::PlatformLink, public remote::PlatformSink {
public:
    explicit LinkOverHosted(std::shared_ptr<hosted::HostedLink> link)
        : m_link(std::move(link))
    {
    }
    bool is_link_closed() const override { return false; }
    PlatformSink& sink() override { return *this; }
    void send(std::string_view bytes) override { (void)m_link->send(bytes); }
    std::optional<std::string> request(std::string_view bytes) override { return m_link->request(bytes); }
    void set_input_target(std::function<void(std::string)> target) override
    {
        m_link->set_input_target(std::move(target));
    }

private:
    std::shared_ptr<hosted::HostedLink> m_link;
};

// The members are initialized in this order and depend on it: the link writes into the messenger's
// service end, the hosted link wraps that link, and the client wraps the hosted link through the
// adapter.
struct Bench {
    host::testing::FakeMessenger messenger;
    std::shared_ptr<EngineProcessLink> link
        = std::make_shared<EngineProcessLink>(std::make_shared<stream::FrameWriter>(messenger.service_end()), 4);
    std::shared_ptr<hosted::HostedLink> hosted
        = std::make_shared<hosted::HostedLink>(link, std::make_shared<hosted::testing::FakePlatform>());
    remote::RemoteClient client { std::make_shared<LinkOverHosted>(hosted), wire::glue_caps };

    // Reads the next request and answers it with `answer` (none: the runtime closes).
    std::string answer_next(std::optional<std::string> answer)
    {
        auto request = messenger.next();
        EXPECT_TRUE(request.has_value());
        // EXPECT_TRUE does not stop the function, so this return keeps the empty optional from
        // being read below.
        if (!request) {
            return {};
        }
        EXPECT_EQ(request->kind, kind::platform_request);
        if (answer) {
            // Runs on the test's thread while the client call waits on another one; delivering the
            // answer is what lets that call return.
            link->deliver_answer(
                ReplySlot::Renderer, RequestCode::PlatformRequest, LinkAnswer { *answer, std::nullopt, 0 });
        } else {
            link->close_link();
        }
        // The raw request bytes go back to the test, which compares them with the expected wire
        // form.
        return request->strings.at(0);
    }
};

// Builds a six-byte width answer: 0x21 is kind 33, then version 1, then the four bytes of the
// float as they lie in memory.
std::string width_answer(float width)
{
    std::string out = "\x21\x01";
    out.append(reinterpret_cast<char const*>(&width), 4);
    return out;
}

}

TEST(RemoteClientOverLink, requests_wait_for_their_answer_and_messages_go_as_kind_96)
{
    Bench bench;
    // measure_text blocks until its answer comes, so it needs a thread of its own. With a deferred
    // launch it would start only at get(), and answer_next would have no request to read.
    auto measured = std::async(std::launch::async, [&] { return bench.client.measure_text(3, "hello"); });
    std::string const request = bench.answer_next(width_answer(31.0f));
    EXPECT_EQ(measured.get(), 31.0f);
    // 0x61 is kind 97, then version 1, font 3 and text length 5 as little-endian 32-bit numbers,
    // then the text: 2 + 4 + 4 + 5 = 15 bytes. The explicit size is needed because the zero bytes
    // would otherwise end the string early.
    EXPECT_EQ(request, std::string("\x61\x01\x03\0\0\0\x05\0\0\0hello", 15));

    bench.client.release_canvas(9);
    auto message = bench.messenger.next();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->kind, kind::platform_message_out);
    // 0x48 is kind 72, the release of canvas 9.
    EXPECT_EQ(message->strings.at(0), std::string("\x48\x01\x09\0\0\0", 6));
    EXPECT_EQ(bench.client.failure(), std::nullopt);
}

TEST(RemoteClientOverLink, a_runtime_closed_during_a_request_leaves_no_answer)
{
    Bench bench;
    auto measured = std::async(std::launch::async, [&] { return bench.client.measure_text(3, "x"); });
    bench.answer_next(std::nullopt);
    // Closing the link must wake the waiting call, which then falls back to width 0; otherwise
    // get() would hang here.
    EXPECT_EQ(measured.get(), 0.0f);
    EXPECT_EQ(bench.client.failure(), std::optional<std::string>(remote::texts::request_got_no_answer));
}

TEST(RemoteClientOverLink, all_nine_operations_cross_the_pipe)
{
    Bench bench;
    // Builds an answer from numbers, so zero bytes are kept, and appends `tail` unchanged.
    auto answer = [](std::initializer_list<int> head, std::string tail = {}) {
        std::string out;
        for (int b : head) {
            out.push_back(char(b));
        }
        return out + tail;
    };
    std::string const metrics = answer({ 4, 1 }) + std::string(28, '\0');
    // Font id 9, then the record length 30, which must match `metrics`: 2 head bytes and 28 zero
    // bytes.
    std::string const font = answer({ 32, 1, 9, 0, 0, 0, 30, 0, 0, 0 }, metrics);
    struct Request {
        char const* name;
        std::function<bool(remote::RemoteClient&)> run;
        std::string answer;
        int request_kind;
    };
    // Lives outside the table because the read_pixels entry captures it by reference and fills it
    // when it runs.
    std::string pixels;
    Request const requests[] = {
        { "open_font_with_text",
            [](remote::RemoteClient& c) { return c.open_font_with_text("f", 1, 1, 0, "t").font_id == 9; }, font, 96 },
        { "open_font", [](remote::RemoteClient& c) { return c.open_font("f", 1, 1, 0).font_id == 9; }, font, 96 },
        { "measure_text", [](remote::RemoteClient& c) { return c.measure_text(9, "t") == 0.0f; },
            answer({ 33, 1, 0, 0, 0, 0 }), 97 },
        { "measure_texts",
            [](remote::RemoteClient& c) {
                remote::TextToMeasure const t[] = { { 9, "a" } };
                return c.measure_texts(t).size() == 1;
            },
            answer({ 36, 1, 1, 0, 0, 0, 0, 0, 0, 0 }), 100 },
        { "image_info", [](remote::RemoteClient& c) { return c.image_info(1, "img").accepted; },
            answer({ 34, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0 }), 98 },
        { "read_pixels",
            [&](remote::RemoteClient& c) { return c.read_pixels(1, 0, 0, 1, 1, pixels) && pixels == "rgba"; },
            answer({ 35, 1, 1, 4, 0, 0, 0 }, "rgba"), 99 },
    };
    // One client serves all six requests in turn, so a failure recorded by one entry would also
    // spoil the entries after it.
    for (auto const& r : requests) {
        SCOPED_TRACE(r.name);
        auto done = std::async(std::launch::async, [&] { return r.run(bench.client); });
        std::string const request = bench.answer_next(r.answer);
        EXPECT_TRUE(done.get());
        // answer_next returns an empty string when no request came, so this must hold before the
        // first byte is read.
        ASSERT_FALSE(request.empty());
        EXPECT_EQ(uint8_t(request[0]), r.request_kind);
    }
    // These three wait for no answer, so they can run on the test's thread and be read back
    // afterwards in the order they were sent.
    bench.client.release_font(9);
    wire::WireCanvasRecord const records[1] {};
    bench.client.remote_send_canvas(2, 3, 4, records);
    bench.client.release_canvas(2);
    for (int expected : { 70, 71, 72 }) {
        auto message = bench.messenger.next();
        ASSERT_TRUE(message);
        EXPECT_EQ(message->kind, kind::platform_message_out);
        EXPECT_EQ(uint8_t(message->strings.at(0)[0]), expected);
    }
    EXPECT_EQ(bench.client.failure(), std::nullopt);
}
