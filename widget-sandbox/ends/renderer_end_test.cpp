/*
 * Drives the renderer's end against a link that stores the bytes handed to it, so the tests can
 * check message kinds, order and exact bytes without a platform. State put into the renderer
 * double goes through a flush, then the client, and ends up in the link's list of sent messages.
 * The pure functions for the frame header, the selection text and host message parsing are called
 * directly, mostly through tables of named cases. What an end remembers between flushes matters
 * here: several tests flush the same end twice and check what the second flush leaves out.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "widget-sandbox/ends/renderer_end.h"
#include "widget-sandbox/ends/testing/renderer_double.h"
#include "widget-sandbox/json/json_reader.h"
#include "widget-sandbox/remote/remote_texts.h"

using namespace widget_sandbox;
using namespace widget_sandbox::ends;
using widget_sandbox::ends::testing::RendererDouble;

namespace {

// Link and sink in one object: what the client sends through the sink lands in `sent` in call
// order. The link never reports itself closed, so a missing message cannot be blamed on a closed
// link, and requests get no answer.
class RecordingLink final : public remote::PlatformLink, public remote::PlatformSink {
public:
    bool is_link_closed() const override { return false; }
    PlatformSink& sink() override { return *this; }
    void send(std::string_view bytes) override { sent.emplace_back(bytes); }
    std::optional<std::string> request(std::string_view) override { return std::nullopt; }
    void set_input_target(std::function<void(std::string)>) override { }

    std::vector<int> kinds() const
    {
        // The first byte of a message is its kind; the cast to unsigned keeps kinds above 127 from
        // turning negative. Each recorded message must hold at least one byte.
        std::vector<int> out;
        for (auto const& s : sent) {
            out.push_back(uint8_t(s[0]));
        }
        return out;
    }
    std::vector<std::string> sent;
};

// Members are initialised in declaration order, and each is built from the one before it: the
// client from the link, the end from the client. Reordering the fields would hand over null
// pointers. The test keeps its own handle on link and client to read the bytes sent and the
// failure slot.
struct End {
    explicit End(wire::WireCaps caps = wire::glue_caps)
        : link(std::make_shared<RecordingLink>())
        , client(std::make_shared<remote::RemoteClient>(link, caps))
        , end(client)
    {
    }
    std::shared_ptr<RecordingLink> link;
    std::shared_ptr<remote::RemoteClient> client;
    RendererEnd end;
    RendererDouble renderer;
};

json::JsonValue event(char const* type)
{
    auto e = json::JsonValue::object();
    e.set_str("type", type);
    return e;
}

// The delay takes bytes 14 to 21 of the header, after the size (0 to 7), the state word (8 to 11),
// the flag (12) and the wants-frame byte (13). Offset 14 is not aligned for a double, hence the
// copy instead of a pointer cast.
double delay_of(wire::FrameHeaderBytes const& h)
{
    double d;
    std::memcpy(&d, h.data() + 14, 8);
    return d;
}

}

TEST(RendererEnd, flush_sends_events_feedback_selection_and_frame_in_that_order)
{
    End e;
    // A selection from offset 1 to offset 3 of "hello" gives "el", the text expected in message 68
    // below.
    e.renderer.runs = { { 5, 0, "hello", 0, 10, 1, true, false } };
    e.renderer.anchors[0] = { 5, 1 };
    e.renderer.anchors[1] = { 5, 3 };
    // Four inputs, two survivors: "resize" is not a type meant for the platform and the number is
    // not an object with a type, so both are dropped without failing the flush.
    EventList const events = { event("resize"), event("violation"), json::JsonValue::number(3), event("size") };
    FrameContent frame;
    frame.frame_id = 4;
    e.end.flush(e.renderer, events, PointerFeedback { "pointer", { 1, 0, 1 } }, &frame, std::nullopt);
    EXPECT_EQ(e.link->kinds(), (std::vector<int> { 66, 67, 68, 64 }));
    // Only the platform's event types, as JSON texts.
    std::string const violation = "{\"type\":\"violation\"}";
    std::string const size = "{\"type\":\"size\"}";
    // Two bytes of kind and version, a four-byte count, then a four-byte length before each text:
    // 2 + 4 + 4 + 20 + 4 + 15 = 49 bytes.
    EXPECT_EQ(e.link->sent[0].size(), 2 + 4 + 4 + violation.size() + 4 + size.size());
    EXPECT_NE(e.link->sent[0].find(violation), std::string::npos);
    EXPECT_EQ(e.link->sent[0].find("resize"), std::string::npos);
    // Kind 67, version 1, length 7 in little-endian order, the text, a 1 saying claims follow,
    // then the three claim bytes: 2 + 4 + 7 + 1 + 3 = 17. The explicit length is needed because
    // the literal contains zero bytes, at which a plain C string would end.
    EXPECT_EQ(e.link->sent[1], std::string("\x43\x01\x07\0\0\0pointer\x01\x01\x00\x01", 17));
    EXPECT_EQ(e.link->sent[2], std::string("\x44\x01\x02\0\0\0el", 8));
    // The frame without content is 34 bytes.
    EXPECT_EQ(e.link->sent[3].size(), 34u);

    // The same selection is not sent again; pointer feedback without a claim leaves the record out.
    e.link->sent.clear();
    // No message 65 follows either: the header already travelled inside the frame above and has
    // not changed since.
    e.end.flush(e.renderer, {}, PointerFeedback { "auto", no_claim }, nullptr, std::nullopt);
    EXPECT_EQ(e.link->kinds(), (std::vector<int> { 67 }));
    // With no claim the record shrinks to a single 0 byte, so the message is 2 + 4 + 4 + 1 = 11
    // bytes.
    EXPECT_EQ(e.link->sent[0], std::string("\x43\x01\x04\0\0\0auto\x00", 11));
}

TEST(RendererEnd, the_header_is_sent_once_and_again_only_when_it_changes)
{
    End e;
    e.end.flush(e.renderer, {}, std::nullopt, nullptr, std::nullopt);
    e.end.flush(e.renderer, {}, std::nullopt, nullptr, std::nullopt);
    EXPECT_EQ(e.link->kinds(), (std::vector<int> { 65 }));
    // Kind and version, then the 23 header bytes.
    EXPECT_EQ(e.link->sent[0].size(), 25u);
    // A changed state word is enough to make the header differ from the one remembered, so the
    // next flush sends it again, after the point answer.
    e.renderer.header.state_word = 9;
    e.end.flush(e.renderer, {}, std::nullopt, nullptr, PointAnswer { 77, { 1, 1, 0 } });
    EXPECT_EQ(e.link->kinds(), (std::vector<int> { 65, 69, 65 }));
    // 0x4d is 77, the query id as eight little-endian bytes; the three claim bytes follow without
    // a presence byte, giving 2 + 8 + 3 = 13.
    EXPECT_EQ(e.link->sent[1], std::string("\x45\x01\x4d\0\0\0\0\0\0\0\x01\x01\x00", 13));
}

TEST(FrameHeader, wants_frame_and_wake_delay_follow_the_renderer_state)
{
    double const inf = std::numeric_limits<double>::infinity();
    struct Case {
        char const* name;
        void (*set)(RendererDouble&);
        int wants;
        // Seconds from `now` until the renderer should be woken, infinity for no wake. The default
        // case gives (1300 - 1000) / 1000 = 0.3; a timer at 1.2 s comes before that deadline and
        // gives 0.2, while one at 0.5 s is already past and gives 0, not a negative delay.
        double delay;
    };
    // now = 1000 ms and the grace base 800 (deadline 1300) unless a case says otherwise.
    Case const cases[] = {
        { "idle: waits for the grace", [](RendererDouble&) {}, 0, 0.3 },
        { "forced frame", [](RendererDouble& r) { r.header.forced_frames = 1; }, 1, 0 },
        { "pending work", [](RendererDouble& r) { r.header.pending_work = 2; }, 1, 0 },
        { "forced wins over suspend", [](RendererDouble& r) { r.header.forced_frames = 1, r.header.suspended = true; },
            1, 0 },
        { "continuous", [](RendererDouble& r) { r.header.continuous = true; }, 1, 0.3 },
        { "continuous with its timer",
            [](RendererDouble& r) { r.header.continuous = true, r.header.continuous_time_s = 1.1; }, 1, 0.1 },
        { "queued frame", [](RendererDouble& r) { r.header.queued_frames = 1; }, 1, 0.3 },
        { "animation running", [](RendererDouble& r) { r.animating = true; }, 1, 0.3 },
        { "paused: no wake", [](RendererDouble& r) { r.header.paused_first = true, r.animating = true; }, 0, inf },
        { "suspended and past the grace", [](RendererDouble& r) { r.header.suspended = true, r.now = 2000; }, 0, inf },
        { "grace passed", [](RendererDouble& r) { r.now = 1300; }, 1, 0 },
        { "held: no grace", [](RendererDouble& r) { r.header.pending_count = -1, r.now = 1400; }, 0, inf },
        { "held by a run state", [](RendererDouble& r) { r.header.run_state_second = 2, r.now = 1400; }, 0, inf },
        { "held with a timer", [](RendererDouble& r) { r.header.run_stopped = true, r.header.timer_time_s = 3; }, 0,
            2 },
        { "timer before the grace", [](RendererDouble& r) { r.header.timer_time_s = 1.2; }, 0, 0.2 },
        { "timer already due", [](RendererDouble& r) { r.header.timer_time_s = 0.5; }, 0, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        RendererDouble r;
        r.now = 1000;
        r.header.grace_base_ms = 800;
        // Runs after the defaults are set, so that a case can move the clock or change the header
        // inputs.
        c.set(r);
        auto const h = compute_frame_header(r);
        EXPECT_EQ(h[13], c.wants);
        // Infinity is compared exactly, because the difference of two infinities is not a number
        // and fits no tolerance. Finite delays get a tolerance, as values such as 0.3 have no
        // exact binary form.
        if (std::isinf(c.delay)) {
            EXPECT_EQ(delay_of(h), c.delay);
        } else {
            EXPECT_NEAR(delay_of(h), c.delay, 1e-9);
        }
    }
}

TEST(FrameHeader, carries_the_state_values_in_their_places)
{
    RendererDouble r;
    r.header.size_value = 321.5;
    // Four different bytes, so a wrong byte order shows: in little-endian order byte 8 holds 4 and
    // byte 11 holds 1.
    r.header.state_word = 0x01020304;
    r.header.state_flag = 7;
    r.header.state_byte = 9;
    auto const h = compute_frame_header(r);
    double size;
    std::memcpy(&size, h.data(), 8);
    EXPECT_EQ(size, 321.5);
    EXPECT_EQ(h[8], 4);
    EXPECT_EQ(h[11], 1);
    EXPECT_EQ(h[12], 7);
    EXPECT_EQ(h[22], 9);
}

// Between two pieces a change of block gives a line feed, and a new line within a block gives a
// space. With runs 10 high, a top 5 lower counts as a new line and 4.9 does not. Nothing is added
// when the text already has a space, tab or line feed at the join, or when the later run is marked
// as taking no separator.
TEST(SelectionText, joins_pieces_with_spaces_and_line_feeds_by_position)
{
    struct Case {
        char const* name;
        std::vector<TextRun> runs;
        // The anchors may come in either order; the text is the same.
        SelectionAnchor a, b;
        std::string text;
    };
    // Runs: node, start, text, top, height, block, selectable, no separator.
    Case const cases[] = {
        { "inside one run", { { 1, 0, "hello", 0, 10, 1, true, false } }, { 1, 1 }, { 1, 4 }, "ell" },
        { "anchors reversed", { { 1, 0, "hello", 0, 10, 1, true, false } }, { 1, 4 }, { 1, 1 }, "ell" },
        { "equal anchors", { { 1, 0, "hello", 0, 10, 1, true, false } }, { 1, 2 }, { 1, 2 }, "" },
        { "anchor in no run", { { 1, 0, "hello", 0, 10, 1, true, false } }, { 1, 2 }, { 2, 0 }, "" },
        { "two blocks", { { 1, 0, "ab", 0, 10, 1, true, false }, { 2, 0, "cd", 20, 10, 2, true, false } }, { 1, 0 },
            { 2, 2 }, "ab\ncd" },
        { "same block, next line", { { 1, 0, "ab", 0, 10, 1, true, false }, { 2, 0, "cd", 5, 10, 1, true, false } },
            { 1, 0 }, { 2, 2 }, "ab cd" },
        { "same block, same line", { { 1, 0, "ab", 0, 10, 1, true, false }, { 2, 0, "cd", 4.9f, 10, 1, true, false } },
            { 1, 0 }, { 2, 2 }, "abcd" },
        { "same block after a space",
            { { 1, 0, "ab ", 0, 10, 1, true, false }, { 2, 0, "cd", 20, 10, 1, true, false } }, { 1, 0 }, { 2, 2 },
            "ab cd" },
        { "piece starting with a tab",
            { { 1, 0, "ab", 0, 10, 1, true, false }, { 2, 0, "\tc", 20, 10, 1, true, false } }, { 1, 0 }, { 2, 2 },
            "ab\tc" },
        { "no separator", { { 1, 0, "ab", 0, 10, 1, true, false }, { 2, 0, "cd", 20, 10, 2, true, true } }, { 1, 0 },
            { 2, 2 }, "abcd" },
        { "after a line feed", { { 1, 0, "ab\n", 0, 10, 1, true, false }, { 2, 0, "cd", 20, 10, 2, true, false } },
            { 1, 0 }, { 2, 2 }, "ab\ncd" },
        { "unselectable run skipped",
            { { 1, 0, "ab", 0, 10, 1, true, false }, { 3, 0, "xx", 0, 10, 1, false, false },
                { 2, 0, "cd", 20, 10, 2, true, false } },
            { 1, 0 }, { 2, 2 }, "ab\ncd" },
        { "an anchor at a run's end takes the next run that starts there",
            { { 1, 0, "ab", 0, 10, 1, true, false }, { 1, 2, "cd", 0, 10, 1, true, false } }, { 1, 2 }, { 1, 4 },
            "cd" },
        { "an anchor at the last run's end", { { 1, 0, "ab", 0, 10, 1, true, false } }, { 1, 0 }, { 1, 2 }, "ab" },
        { "offsets from the run's start", { { 1, 10, "abcd", 0, 10, 1, true, false } }, { 1, 11 }, { 1, 13 }, "bc" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(selection_text(c.runs, c.a, c.b), c.text);
    }
}

TEST(FrameMessage, without_content_is_34_bytes_and_held_to_the_frame_cap)
{
    struct Case {
        char const* name;
        uint64_t max_frame;
        bool items;
        bool ok;
    };
    Case const cases[] = {
        { "34 at the cap", 34, false, true },
        { "one below", 33, false, false },
        { "items without content", 1000, true, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        wire::WireCaps caps = wire::glue_caps;
        caps.max_frame = c.max_frame;
        End e(caps);
        FrameContent frame;
        if (c.items) {
            // An item while `content` stays false: encoding must refuse this frame even though the
            // cap of 1000 leaves ample room.
            frame.items.resize(1);
        }
        e.end.flush(e.renderer, {}, std::nullopt, &frame, std::nullopt);
        EXPECT_EQ(e.link->sent.size(), c.ok ? 1u : 0u);
        EXPECT_EQ(
            e.client->failure(), c.ok ? std::nullopt : std::optional<std::string>(remote::texts::message_past_caps));
        // From then on the flush does nothing.
        e.end.flush(e.renderer, { event("size") }, std::nullopt, nullptr, std::nullopt);
        // After a success the second flush adds just the event message, since the header went out
        // with the frame and is unchanged. After a failure the count stays at 0.
        EXPECT_EQ(e.link->sent.size(), c.ok ? 2u : 0u);
    }
}

TEST(FrameMessage, with_content_goes_whole_first_then_as_a_difference)
{
    End e;
    FrameContent frame;
    frame.content = true;
    frame.frame_id = 1;
    frame.items.resize(3);
    for (auto& item : frame.items) {
        // Ten payload bytes and nine bytes of other item data make up the 19 bytes per item
        // counted below.
        item.payload = "0123456789";
    }
    e.end.flush(e.renderer, {}, std::nullopt, &frame, std::nullopt);
    frame.frame_id = 2;
    e.end.flush(e.renderer, {}, std::nullopt, &frame, std::nullopt);
    ASSERT_EQ(e.link->kinds(), (std::vector<int> { 64, 73 }));
    // 42 + the 6 + 3 x 19 item section + the 3-byte absent clip section.
    EXPECT_EQ(e.link->sent[0].size(), 42u + 63u + 3u);
    // The second frame differs from the first in its id alone, so it goes as message 73 with 65
    // bytes where the whole frame took 108.
    EXPECT_EQ(e.link->sent[1].size(), 62u + 3u);
    // A failure drops the previous frame: the next one goes whole.
    e.client->record_failure("x");
    e.link->sent.clear();
    End f;
    f.end.flush(f.renderer, {}, std::nullopt, &frame, std::nullopt);
    EXPECT_EQ(f.link->kinds(), (std::vector<int> { 64 }));
}

TEST(RendererEnd, messages_past_their_caps_record_the_failure_and_stop_the_flush)
{
    struct Case {
        char const* name;
        void (*set)(wire::WireCaps&);
        // The messages that got out before the failure; what was sent earlier in the flush is not
        // taken back.
        std::vector<int> kinds;
    };
    Case const cases[] = {
        { "event count", [](wire::WireCaps& c) { c.max_event_texts = 0; }, {} },
        { "event text", [](wire::WireCaps& c) { c.max_request_text = 5; }, {} },
        { "pointer text", [](wire::WireCaps& c) { c.max_request_text = 15; }, { 66 } },
        { "everything at the caps", [](wire::WireCaps& c) { c.max_request_text = 16; }, { 66, 67, 68, 65 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        wire::WireCaps caps = wire::glue_caps;
        c.set(caps);
        End e(caps);
        // The texts are sized around the cap: the event text is 15 bytes, the pointer and
        // selection texts are 16. A cap of 15 therefore passes the event and stops at the pointer,
        // and 16 passes all three.
        e.renderer.runs = { { 5, 0, "0123456789012345", 0, 10, 1, true, false } };
        e.renderer.anchors[1] = { 5, 16 };
        e.renderer.anchors[0] = { 5, 0 };
        e.end.flush(
            e.renderer, { event("size") }, PointerFeedback { std::string(16, 'p'), no_claim }, nullptr, std::nullopt);
        EXPECT_EQ(e.link->kinds(), c.kinds);
        // Four kinds means that the flush ran to its end; with fewer, a failure must have been
        // recorded.
        EXPECT_EQ(e.client->failure().has_value(), c.kinds.size() < 4);
    }
}

// Whitespace here means space, tab, carriage return and line feed. A form feed is refused, and so
// is text after the value, while a root that is not an object is accepted.
TEST(HostMessage, parses_one_value_between_json_whitespace)
{
    struct Case {
        char const* text;
        bool parses;
    };
    Case const cases[] = {
        { " \t\r\n{\"type\":\"frozen\"} \n", true },
        { "{", false },
        { "{} x", false },
        { "\f{}", false },
        { "[1]", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_host_message(c.text).has_value(), c.parses);
    }
    // The root and 128 levels below it parse; one more does not.
    std::string deep(130, '[');
    deep += std::string(130, ']');
    EXPECT_FALSE(parse_host_message(deep));
    // Dropping one bracket from each end of the 260 characters leaves 129 pairs, which is the root
    // plus 128 levels.
    EXPECT_TRUE(parse_host_message(deep.substr(1, 258)));
}
