/*
 * Drives a FrameWriter over an in-memory stream and judges it by what reaches that stream. Some
 * tests compare the output byte for byte, while others feed it to a FrameReader and compare the
 * decoded fields. The refusal tests rely on the stream's count of write calls, which also includes
 * writes that fail. In the reading tests the output is taken only after all sending is done, since
 * the second stream gets a snapshot of it.
 */
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "widget-sandbox/stream/frame_kinds.h"
#include "widget-sandbox/stream/frame_reader.h"
#include "widget-sandbox/stream/frame_writer.h"
#include "widget-sandbox/stream/testing/memory_stream.h"

namespace kind = widget_sandbox::stream::kind;

using namespace widget_sandbox::stream;
using widget_sandbox::stream::testing::MemoryStream;

TEST(FrameWriter, writes_the_byte_images_of_the_opening_answers)
{
    struct Case {
        uint8_t kind;
        FrameField field;
        std::string expected;
    };
    // The leading size leaves out its own 4 bytes: 13 is 4 for the runtime, 1 for the kind and 8
    // for the integer, giving 17 bytes in all. A text has a 4-byte length before it, so "x" gives
    // 4 + 1 + 4 + 1 = 10. The explicit lengths keep the strings from ending at their first zero
    // byte.
    Case const cases[] = {
        { 64, FrameField::integer(1), std::string("\x0D\0\0\0\0\0\0\0\x40\x01\0\0\0\0\0\0\0", 17) },
        { 65, FrameField::text("x"), std::string("\x0A\0\0\0\0\0\0\0\x41\x01\0\0\0x", 14) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(unsigned { c.kind });
        auto stream = std::make_shared<MemoryStream>();
        FrameWriter writer(stream);
        EXPECT_TRUE(writer.send_frame(0, c.kind, { c.field }));
        EXPECT_EQ(stream->output(), c.expected);
    }
}

TEST(FrameWriter, sends_nothing_for_fields_that_do_not_match_the_kind)
{
    struct Case {
        std::string_view name;
        uint8_t kind;
        std::vector<FrameField> fields;
    };
    Case const cases[] = {
        { "one field too many", 87, { FrameField::integer(1), FrameField::text("a"), FrameField::text("b") } },
        { "a float for an s", 68, { FrameField::number(1.0) } },
        { "kind 40", 40, {} },
        { "too few", 79, { FrameField::integer(1), FrameField::text("a") } },
        { "a flag for an i", 101, { FrameField::flag(true) } },
        { "past the cap", 68, { FrameField::text(std::string_view("", 0x2010000 - 8)) } },
    };
    // All cases share one writer, so a refusal that broke it would show in the final check.
    auto stream = std::make_shared<MemoryStream>();
    FrameWriter writer(stream);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(writer.send_frame(1, c.kind, c.fields));
    }
    // The stream counts a write before deciding its result, so zero means that no write was even
    // attempted.
    EXPECT_EQ(stream->writes(), 0u);
    EXPECT_FALSE(writer.is_broken());
}

TEST(FrameWriter, frames_round_trip_through_the_reader_of_the_other_side)
{
    auto stream = std::make_shared<MemoryStream>();
    FrameWriter writer(stream);
    std::string const big(0x2010000 - 9, 'o'); // exactly at the cap: 5 + 4 + length
    ASSERT_TRUE(writer.send_frame(
        7, kind::bridge_request, { FrameField::integer(-3), FrameField::text("req"), FrameField::flag(true) }));
    ASSERT_TRUE(writer.send_frame(7, kind::cpu_report,
        { FrameField::number(1), FrameField::number(2), FrameField::number(3), FrameField::number(4),
            FrameField::number(5), FrameField::number(6), FrameField::number(7), FrameField::number(8),
            FrameField::number(9), FrameField::number(10), FrameField::number(11) }));
    ASSERT_TRUE(writer.send_frame(7, kind::ops, { FrameField::text(big) }));

    // Chunks of 1000 bytes force the reader to join many partial reads; the largest frame alone
    // takes more than 33,000 of them.
    FrameReader reader(std::make_shared<MemoryStream>(stream->output(), 1000), ReaderSide::Out);
    auto request = reader.read_frame(frame_cap);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ((*request)->integer, -3);
    EXPECT_EQ((*request)->strings[0], "req");
    EXPECT_TRUE((*request)->flag);
    auto report = reader.read_frame(frame_cap);
    ASSERT_TRUE(report.has_value());
    // Each float holds its position plus one, so swapped or shifted fields would show.
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ((*report)->floats[i], i + 1);
    }
    auto ops = reader.read_frame(frame_cap);
    ASSERT_TRUE(ops.has_value());
    EXPECT_EQ((*ops)->strings[0].size(), big.size());
}

TEST(FrameWriter, a_failed_write_breaks_the_writer_and_shuts_the_stream)
{
    auto stream = std::make_shared<MemoryStream>();
    FrameWriter writer(stream);
    stream->set_fail_writes(true);
    EXPECT_FALSE(writer.send_frame(1, kind::request_frame, {}));
    EXPECT_TRUE(writer.is_broken());
    EXPECT_TRUE(stream->is_shut());
    // The stream stays shut, so a write would still fail here. The unchanged count is what shows
    // that the broken writer no longer calls the stream.
    stream->set_fail_writes(false);
    size_t const writes = stream->writes();
    EXPECT_FALSE(writer.send_frame(1, kind::request_frame, {}));
    EXPECT_EQ(stream->writes(), writes);
}

TEST(FrameWriter, frames_of_many_threads_never_interleave)
{
    auto stream = std::make_shared<MemoryStream>();
    auto writer = std::make_shared<FrameWriter>(stream);
    constexpr int threads = 6;
    constexpr int frames = 200;
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([writer, t] {
            // Letter, length and runtime all follow from t, so a mixed frame gives itself away:
            // thread 2 sends 1074 times 'c' on runtime 3. The stream locks each write call on its
            // own and would not hold together a frame sent in several calls.
            std::string const text(1000 + t * 37, char('a' + t));
            for (int i = 0; i < frames; ++i) {
                EXPECT_TRUE(writer->send_frame(uint32_t(t + 1), 71, { FrameField::text(text) }));
            }
        });
    }
    for (auto& s : senders) {
        s.join();
    }
    FrameReader reader(std::make_shared<MemoryStream>(stream->output()), ReaderSide::Out);
    int count = 0;
    while (true) {
        auto got = reader.read_frame(frame_cap);
        ASSERT_TRUE(got.has_value()) << got.error().text();
        // A result that holds no frame is the end of the input, as opposed to an error.
        if (!*got) {
            break;
        }
        auto const& f = **got;
        int const t = int(f.runtime_id) - 1;
        ASSERT_EQ(f.strings[0], std::string(1000 + t * 37, char('a' + t)));
        ++count;
    }
    EXPECT_EQ(count, threads * frames);
}
