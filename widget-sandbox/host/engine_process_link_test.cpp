/*
 * Checks the frames a link writes and the way its blocking requests end. The one-way operations
 * write into a memory stream whose bytes `frames_of` parses back into records. The answer test
 * uses a socket pair instead, so that it can read a request's frame at the far end while another
 * thread is blocked in that request. The closed and broken cases show the two ways a request
 * returns without an answer.
 */
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "widget-sandbox/host/engine_process_link.h"
#include "widget-sandbox/stream/frame_kinds.h"
#include "widget-sandbox/stream/frame_reader.h"
#include "widget-sandbox/stream/testing/memory_stream.h"
#include "widget-sandbox/stream/testing/socket_stream.h"

namespace kind = widget_sandbox::stream::kind;

using namespace widget_sandbox::host;
using widget_sandbox::stream::FrameReader;
using widget_sandbox::stream::FrameWriter;
using widget_sandbox::stream::ReaderSide;
using widget_sandbox::stream::testing::MemoryStream;

namespace {

// One parsed frame with its own copies of the texts, so that it outlives the reader in
// `frames_of`.
struct Sent {
    uint8_t kind;
    int64_t integer;
    bool flag;
    std::vector<std::string> strings;
    std::vector<double> floats;
};

// Reads until the stream ends, which the reader reports as a value holding no frame. A read error
// fails the test and returns the frames parsed so far.
std::vector<Sent> frames_of(std::string const& bytes)
{
    FrameReader reader(std::make_shared<MemoryStream>(bytes), ReaderSide::Out);
    std::vector<Sent> out;
    while (true) {
        auto got = reader.read_frame(widget_sandbox::stream::frame_cap);
        EXPECT_TRUE(got.has_value());
        if (!got.has_value() || !*got) {
            return out;
        }
        auto const& f = **got;
        Sent sent { f.kind, f.integer, f.flag, {}, {} };
        auto signature = widget_sandbox::stream::frame_signature(f.kind);
        size_t s = 0, d = 0;
        // The kind's signature tells which fields the frame carries: each 's' takes the next
        // string and each 'f' the next float. Other letters are skipped, as the integer and the
        // flag were copied above.
        for (char letter : signature->letters) {
            if (letter == 's') {
                sent.strings.emplace_back(f.strings[s++]);
            } else if (letter == 'f') {
                sent.floats.push_back(f.floats[d++]);
            }
        }
        out.push_back(std::move(sent));
    }
}

}

TEST(EngineProcessLink, sends_each_operation_as_its_kind_with_texts_cut_to_their_bounds)
{
    auto stream = std::make_shared<MemoryStream>();
    EngineProcessLink link(std::make_shared<FrameWriter>(stream), 5);
    std::string const long_text(2000000, 'x');
    // Eight bytes over 32 MiB (33554432), so the large bound cuts it to 33554433. The 2000000
    // bytes of `long_text` lie between the two bounds: `listen` cuts them and `ops` sends them
    // whole.
    std::string const huge_text(33554440, 'y');
    EXPECT_TRUE(link.listen(long_text));
    EXPECT_TRUE(link.ops(long_text));
    EXPECT_TRUE(link.platform_message(huge_text));
    EXPECT_TRUE(link.log("info", "hello"));
    EXPECT_TRUE(link.bridge_request(7, "req", true));
    EXPECT_TRUE(link.node_count(-4));
    EXPECT_TRUE(link.task_begin());
    link.nothing();
    // The values fill the fields in the order a to k, so `f` is 6 and `b` is 2. Distinct numbers
    // make a swap in the sent order visible.
    link.cpu_report(CpuReport { 1.5, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 });

    auto sent = frames_of(stream->output());
    // Nine operations give eight frames, because `nothing` writes none.
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent[0].kind, kind::listen);
    EXPECT_EQ(sent[0].strings[0].size(), 1048577u);
    EXPECT_EQ(sent[1].kind, kind::ops);
    EXPECT_EQ(sent[1].strings[0].size(), 2000000u);
    EXPECT_EQ(sent[2].kind, kind::platform_message_out);
    EXPECT_EQ(sent[2].strings[0].size(), 33554433u);
    EXPECT_EQ(sent[3].kind, kind::log);
    EXPECT_EQ(sent[3].strings, (std::vector<std::string> { "info", "hello" }));
    EXPECT_EQ(sent[4].kind, kind::bridge_request);
    EXPECT_EQ(sent[4].integer, 7);
    EXPECT_TRUE(sent[4].flag);
    EXPECT_EQ(sent[5].kind, kind::node_count);
    EXPECT_EQ(sent[5].integer, -4);
    EXPECT_EQ(sent[6].kind, kind::task_begin);
    EXPECT_EQ(sent[7].kind, kind::cpu_report);
    // A, F, B, G, H, C, I, J, K, D, E.
    EXPECT_EQ(sent[7].floats, (std::vector<double> { 1.5, 6, 2, 7, 8, 3, 9, 10, 11, 4, 5 }));
}

TEST(EngineProcessLink, a_closed_link_sends_nothing_and_requests_answer_at_once)
{
    auto stream = std::make_shared<MemoryStream>();
    EngineProcessLink link(std::make_shared<FrameWriter>(stream), 5);
    link.close_link();
    // A send on a closed link answers true although nothing is written; the write count at the end
    // proves the second half.
    EXPECT_TRUE(link.listen("x"));
    EXPECT_TRUE(link.request_frame());
    link.cpu_report({});
    EXPECT_EQ(link.query("q"), (LinkAnswer { "{\"error\":\"dead\"}", std::nullopt, 0 }));
    EXPECT_EQ(link.report("{}"), "");
    EXPECT_EQ(link.platform_request("p"), std::nullopt);
    EXPECT_EQ(stream->writes(), 0u);
}

TEST(EngineProcessLink, a_broken_writer_fails_sends_and_requests)
{
    auto stream = std::make_shared<MemoryStream>();
    auto writer = std::make_shared<FrameWriter>(stream);
    EngineProcessLink link(writer, 5);
    // Breaking the writer leaves the link open, so sends now answer false. Requests must notice
    // the failed send and return; waiting would hang the test, as nobody delivers an answer here.
    writer->mark_broken();
    EXPECT_FALSE(link.listen("x"));
    EXPECT_EQ(link.query("q").text, "{\"error\":\"dead\"}");
    EXPECT_EQ(link.platform_request("p"), std::nullopt);
}

TEST(EngineProcessLink, answers_reach_only_the_request_of_their_code_and_only_once)
{
    auto pair = widget_sandbox::stream::testing::make_socket_pair().release_value();
    auto service = std::make_shared<widget_sandbox::stream::testing::SocketStream>(pair.first);
    auto messenger = std::make_shared<widget_sandbox::stream::testing::SocketStream>(pair.second);
    auto link = std::make_shared<EngineProcessLink>(std::make_shared<FrameWriter>(service), 2);
    FrameReader reader(messenger, ReaderSide::Out);

    auto query = std::async(std::launch::async, [link] { return link->query("q"); });
    // Reading the frame is what orders the two threads: the request stores its code before it
    // sends, so from here on an answer can be matched.
    auto request = reader.read_frame(widget_sandbox::stream::frame_cap);
    ASSERT_TRUE(request.has_value());
    ASSERT_EQ((*request)->kind, kind::query);
    // The query is pending once its frame is out. A report answer and a platform answer
    // are dropped; the query keeps waiting for its own.
    link->deliver_answer(ReplySlot::Script, RequestCode::Report, { "wrong", std::nullopt, 0 });
    // The renderer slot has nothing pending, so this one is dropped for a different reason than
    // the report answer, which met the right slot with the wrong code.
    link->deliver_answer(ReplySlot::Renderer, RequestCode::PlatformRequest, { "wrong", std::nullopt, 0 });
    link->deliver_answer(ReplySlot::Script, RequestCode::Query, { "right", std::string("bin"), 0 });
    // Dropped whichever thread is faster: either the slot still holds "right", or the query has
    // taken it and nothing is pending.
    link->deliver_answer(ReplySlot::Script, RequestCode::Query, { "second", std::nullopt, 0 });
    EXPECT_EQ(query.get(), (LinkAnswer { "right", std::string("bin"), 0 }));

    // A late answer with nothing pending is dropped: the next request sees only its own.
    link->deliver_answer(ReplySlot::Renderer, RequestCode::PlatformRequest, { "late", std::nullopt, 0 });
    auto platform = std::async(std::launch::async, [link] { return link->platform_request("p"); });
    auto second = reader.read_frame(widget_sandbox::stream::frame_cap);
    ASSERT_TRUE(second.has_value());
    ASSERT_EQ((*second)->kind, kind::platform_request);
    // If the late answer had been kept, the request could have returned "late" before this
    // delivery.
    link->deliver_answer(ReplySlot::Renderer, RequestCode::PlatformRequest, { "mine", std::nullopt, 0 });
    EXPECT_EQ(platform.get(), std::optional<std::string>("mine"));
}
