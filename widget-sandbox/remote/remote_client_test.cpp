/*
 * Checks the exact bytes RemoteClient sends and how it treats answers, caps and failures, with no
 * real link or threads. ScriptedPlatform takes the client's calls, stores their bytes and hands
 * out prepared answers in order. Bytes builds both the expected messages and the scripted answers,
 * so a test reads as a list of wire fields. A recorded failure sticks to its client, which is why
 * the table tests make a new Client for each case.
 */
#include <cstring>
#include <deque>
#include <string>

#include <gtest/gtest.h>

#include "widget-sandbox/remote/remote_client.h"
#include "widget-sandbox/remote/remote_texts.h"

using namespace widget_sandbox;
using namespace widget_sandbox::remote;

namespace {

// A platform that records what it is sent and answers requests from a script.
class ScriptedPlatform final : public PlatformLink, public PlatformSink {
public:
    // Tests flip `closed` directly to act as a link that went away.
    bool is_link_closed() const override { return closed; }
    PlatformSink& sink() override { return *this; }
    void send(std::string_view bytes) override { sent.emplace_back(bytes); }
    std::optional<std::string> request(std::string_view bytes) override
    {
        requests.emplace_back(bytes);
        // A script that has run out acts like a platform that gives no answer, so an unexpected
        // extra request shows up as a failure in the client.
        if (answers.empty()) {
            return std::nullopt;
        }
        // The entry may itself be nullopt, which lets a script say "no answer" at a chosen point.
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
    void set_input_target(std::function<void(std::string)>) override { }

    bool closed { false };
    std::vector<std::string> sent;
    std::vector<std::string> requests;
    std::deque<std::optional<std::string>> answers;
};

// Builds one wire message field by field, starting with the kind byte and version 1. It converts
// to std::string implicitly, so it can be compared or stored directly.
class Bytes {
public:
    explicit Bytes(int kind)
    {
        s.push_back(char(kind));
        s.push_back(1);
    }
    // Appends the value's bytes as they lie in memory. The argument's type sets the field's width,
    // so callers cast: put(uint32_t(7)) adds four bytes and put(uint8_t(1)) adds one.
    template<typename T> Bytes& put(T v)
    {
        char raw[sizeof(T)];
        std::memcpy(raw, &v, sizeof(T));
        s.append(raw, sizeof(T));
        return *this;
    }
    // A text travels as a 32-bit byte count followed by its bytes, with no closing zero: "abc"
    // takes seven bytes.
    Bytes& text(std::string_view t)
    {
        put(uint32_t(t.size()));
        s.append(t);
        return *this;
    }
    operator std::string() const { return s; }
    std::string s;
};

// A metrics record of 30 bytes: 2 head bytes, three floats (12) and 16 filler bytes. `extra` makes
// it longer, so extra = 1 gives the 31-byte record that must not decode.
std::string metrics_record(size_t extra = 0)
{
    return std::string(Bytes(4).put(1.0f).put(2.0f).put(3.0f)) + std::string(16 + extra, '\x01');
}

// The length field is taken from the real record, so with `extra` set the length still agrees with
// the bytes and only the record's own size is wrong.
std::string font_answer(uint32_t id, size_t extra = 0)
{
    std::string const record = metrics_record(extra);
    return std::string(Bytes(32).put(id).put(uint32_t(record.size()))) + record;
}

// A client and its platform, with the platform still reachable so a test can script answers and
// look at what was sent. `platform` is declared first because the client is built from it.
struct Client {
    explicit Client(wire::WireCaps caps = wire::glue_caps)
        : platform(std::make_shared<ScriptedPlatform>())
        , client(platform, caps)
    {
    }
    std::shared_ptr<ScriptedPlatform> platform;
    RemoteClient client;
};

}

TEST(RemoteClient, each_operation_sends_its_message_and_reads_its_answer)
{
    Client c;
    auto& p = *c.platform;
    // One answer per request, in the order of the calls below. The release and canvas calls take
    // none, because they are sent as messages.
    p.answers = { font_answer(7), font_answer(8), std::string(Bytes(33).put(12.5f)),
        std::string(Bytes(36).put(uint32_t(2)).put(1.0f).put(2.0f)),
        std::string(Bytes(34).put(uint8_t(1)).put(3.0f).put(4.0f)),
        std::string(Bytes(35).put(uint8_t(1)).put(uint32_t(4))) + "rgba" };

    auto font = c.client.open_font_with_text("Inter", 12.0f, 400, 1, "Hi");
    EXPECT_EQ(font.font_id, 7u);
    // metrics_record puts 1, 2 and 3 in its first three floats, so index 1 must read back as 2.
    EXPECT_EQ(font.metrics.floats[1], 2.0f);
    // Both font requests share kind 96. The byte after the version tells them apart: 0 here, where
    // a text follows at the end, and 1 for open_font, which carries none.
    EXPECT_EQ(p.requests[0],
        std::string(Bytes(96).put(uint8_t(0)).text("Inter").put(12.0f).put(int32_t(400)).put(uint8_t(1)).text("Hi")));
    EXPECT_EQ(c.client.open_font("Inter", 12.0f, 700, 0).font_id, 8u);
    EXPECT_EQ(p.requests[1],
        std::string(Bytes(96).put(uint8_t(1)).text("Inter").put(12.0f).put(int32_t(700)).put(uint8_t(0))));
    EXPECT_EQ(c.client.measure_text(7, "abc"), 12.5f);
    EXPECT_EQ(p.requests[2], std::string(Bytes(97).put(uint32_t(7)).text("abc")));
    TextToMeasure const texts[] = { { 7, "a" }, { 8, "bb" } };
    EXPECT_EQ(c.client.measure_texts(texts), (std::vector<float> { 1.0f, 2.0f }));
    // Both texts go in a single request of kind 100: the count 2, then the font id and text of
    // each entry in order.
    EXPECT_EQ(
        p.requests[3], std::string(Bytes(100).put(uint32_t(2)).put(uint32_t(7)).text("a").put(uint32_t(8)).text("bb")));
    auto image = c.client.image_info(5, "png");
    EXPECT_TRUE(image.accepted);
    EXPECT_EQ(image.height, 4.0f);
    EXPECT_EQ(p.requests[4], std::string(Bytes(98).put(uint32_t(5)).text("png")));
    std::string pixels;
    EXPECT_TRUE(c.client.read_pixels(3, -1, 2, 1, 1, pixels));
    EXPECT_EQ(pixels, "rgba");
    // The two offsets are signed and the sizes unsigned, so -1 must arrive as a signed 32-bit
    // number.
    EXPECT_EQ(p.requests[5],
        std::string(Bytes(99).put(uint32_t(3)).put(int32_t(-1)).put(int32_t(2)).put(uint32_t(1)).put(uint32_t(1))));

    c.client.release_font(7);
    wire::WireCanvasRecord const records[1] {};
    c.client.remote_send_canvas(4, 10, 20, records);
    c.client.release_canvas(4);
    // Must hold before the three entries are indexed below.
    ASSERT_EQ(p.sent.size(), 3u);
    EXPECT_EQ(p.sent[0], std::string(Bytes(70).put(uint32_t(7))));
    // The canvas section: 3, 1, count 1, then one record of kind 0 with a zero flag word.
    std::string const section = std::string(Bytes(3).put(uint32_t(1))) + std::string(9, '\0');
    // The section is nested as a text, so its own length comes before it: 2 + 4 + 9 = 15 bytes.
    EXPECT_EQ(p.sent[1], std::string(Bytes(71).put(uint32_t(4)).put(uint32_t(10)).put(uint32_t(20)).text(section)));
    EXPECT_EQ(p.sent[2], std::string(Bytes(72).put(uint32_t(4))));
    EXPECT_EQ(c.client.failure(), std::nullopt);
}

TEST(RemoteClient, caps_at_the_edge_pass_and_one_past_records_a_request_past_the_caps)
{
    wire::WireCaps caps = wire::glue_caps;
    // Lowered to 8 so that "12345678" lies exactly on the cap and "123456789" one past it.
    caps.max_request_text = 8;
    struct Case {
        char const* name;
        std::function<void(RemoteClient&)> run;
        bool fails;
    };
    std::string pixels;
    // The cap binds the area as well as each side: 4096 x 4096 passes, 4097 x 4096 is one row or
    // column too many, and 8193 x 1 is refused though its area is tiny.
    Case const cases[] = {
        { "text at the cap", [](RemoteClient& c) { c.measure_text(1, "12345678"); }, false },
        { "text one past", [](RemoteClient& c) { c.measure_text(1, "123456789"); }, true },
        { "font text one past", [](RemoteClient& c) { c.open_font_with_text("f", 1, 1, 0, "123456789"); }, true },
        { "family one past", [](RemoteClient& c) { c.open_font("123456789", 1, 1, 0); }, true },
        { "4096 x 4096 pixels", [&](RemoteClient& c) { c.read_pixels(1, 0, 0, 4096, 4096, pixels); }, false },
        { "4097 x 4096 pixels", [&](RemoteClient& c) { c.read_pixels(1, 0, 0, 4097, 4096, pixels); }, true },
        { "8193 x 1 pixels", [&](RemoteClient& c) { c.read_pixels(1, 0, 0, 8193, 1, pixels); }, true },
        { "negative height", [&](RemoteClient& c) { c.read_pixels(1, 0, 0, 1, -1, pixels); }, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new client for each case, since a failure from an earlier one would block the requests
        // of the next.
        Client client(caps);
        // A width answer and a status-0 pixel answer: neither records a failure.
        client.platform->answers = { std::string(Bytes(33).put(0.0f)), std::string(Bytes(35).put(uint8_t(0))) };
        // The case's name picks the answer here: a name containing "pixels" drops the width
        // answer, so the pixel answer comes first. Renaming such a case changes what it is
        // answered. "negative height" keeps both, which does not matter because its request is
        // never sent.
        if (std::string_view(c.name).find("pixels") != std::string_view::npos) {
            client.platform->answers.pop_front();
        }
        c.run(client.client);
        EXPECT_EQ(
            client.client.failure(), c.fails ? std::optional<std::string>(texts::request_past_caps) : std::nullopt);
        // A refused request must be stopped before it reaches the platform, so the count is 0, not
        // merely an ignored answer.
        EXPECT_EQ(client.platform->requests.size(), c.fails ? 0u : 1u);
    }
}

TEST(RemoteClient, an_image_past_its_cap_is_refused_without_a_failure)
{
    wire::WireCaps caps = wire::glue_caps;
    // "four" has four bytes, one past this cap.
    caps.max_image_bytes = 3;
    Client c(caps);
    EXPECT_FALSE(c.client.image_info(1, "four").accepted);
    // The image is refused on the client's side. Unlike a text past its cap, this leaves the
    // client usable.
    EXPECT_TRUE(c.platform->requests.empty());
    EXPECT_EQ(c.client.failure(), std::nullopt);
}

TEST(RemoteClient, measure_texts_batches_within_the_caps_and_measures_a_lone_entry_alone)
{
    wire::WireCaps caps = wire::glue_caps;
    // With four bytes for a request's text and two entries per batch, the blocks below can reach
    // each limit with very short texts.
    caps.max_request_text = 4;
    caps.max_batch_requests = 2;
    // Three texts where the second alone is past the request cap: a batch of one, then a
    // single request refused, and the rest stays 0.
    {
        Client c(caps);
        // Only one answer is scripted, because only the batch holding "ab" may reach the platform.
        c.platform->answers = { std::string(Bytes(36).put(uint32_t(1)).put(5.0f)) };
        TextToMeasure const texts[] = { { 1, "ab" }, { 1, "abcdefgh" }, { 1, "c" } };
        // "ab" is measured as 5. "abcdefgh" has eight bytes against a cap of four, so it records
        // the failure and stays 0. "c" would fit, but after a failure nothing more is asked.
        EXPECT_EQ(c.client.measure_texts(texts), (std::vector<float> { 5.0f, 0.0f, 0.0f }));
        EXPECT_EQ(c.platform->requests.size(), 1u);
        EXPECT_EQ(c.client.failure(), std::optional<std::string>(texts::request_past_caps));
    }
    // Three texts that fit: a batch of two (the batch cap), then one of one.
    {
        Client c(caps);
        // The answers follow the split: the first carries two widths for "a" and "b", the second
        // one width for "c".
        c.platform->answers = { std::string(Bytes(36).put(uint32_t(2)).put(1.0f).put(2.0f)),
            std::string(Bytes(36).put(uint32_t(1)).put(3.0f)) };
        TextToMeasure const texts[] = { { 1, "a" }, { 1, "b" }, { 1, "c" } };
        // The widths of both batches must land at the places of their own texts, not start again
        // at the front.
        EXPECT_EQ(c.client.measure_texts(texts), (std::vector<float> { 1.0f, 2.0f, 3.0f }));
        EXPECT_EQ(c.platform->requests.size(), 2u);
        EXPECT_EQ(c.client.failure(), std::nullopt);
    }
    // With no batches allowed, each entry goes as request 97.
    {
        // `caps` still holds the text cap of 4 from above, which both one-byte texts meet.
        caps.max_batch_requests = 0;
        Client c(caps);
        c.platform->answers = { std::string(Bytes(33).put(1.0f)), std::string(Bytes(33).put(2.0f)) };
        TextToMeasure const texts[] = { { 1, "a" }, { 1, "b" } };
        EXPECT_EQ(c.client.measure_texts(texts), (std::vector<float> { 1.0f, 2.0f }));
        EXPECT_EQ(uint8_t(c.platform->requests[1][0]), 97);
    }
}

TEST(RemoteClient, each_failure_text_is_kept_once_and_then_nothing_is_sent)
{
    // One way to fail: the scripted answer, the call that meets it and the failure text it must
    // leave.
    struct Case {
        char const* name;
        std::optional<std::string> answer;
        std::function<void(RemoteClient&)> run;
        std::string_view text;
    };
    std::string pixels;
    // The decoding cases each break one thing in an otherwise plausible answer. The seven-byte
    // width, for example, is a correct six-byte answer with one byte added, so a decoder that
    // ignores trailing bytes would let it through.
    Case const cases[] = {
        { "no answer", std::nullopt, [](RemoteClient& c) { c.measure_text(1, "a"); }, texts::request_got_no_answer },
        { "width of seven bytes", std::string(Bytes(33).put(1.0f)) + "x",
            [](RemoteClient& c) { c.measure_text(1, "a"); }, texts::answer_did_not_decode },
        { "wrong answer kind", std::string(Bytes(34).put(1.0f)), [](RemoteClient& c) { c.measure_text(1, "a"); },
            texts::answer_did_not_decode },
        { "wrong version", std::string("\x21\x02\0\0\0\0", 6), [](RemoteClient& c) { c.measure_text(1, "a"); },
            texts::answer_did_not_decode },
        { "one-byte answer", std::string("\x21"), [](RemoteClient& c) { c.measure_text(1, "a"); },
            texts::answer_did_not_decode },
        { "font record of 31 bytes", font_answer(1, 1), [](RemoteClient& c) { c.open_font("f", 1, 1, 0); },
            texts::answer_did_not_decode },
        { "font length off by one", font_answer(1) + "x", [](RemoteClient& c) { c.open_font("f", 1, 1, 0); },
            texts::answer_did_not_decode },
        { "image status 2", std::string(Bytes(34).put(uint8_t(2)).put(1.0f).put(1.0f)),
            [](RemoteClient& c) { c.image_info(1, "x"); }, texts::answer_did_not_decode },
        { "pixels of the wrong count", std::string(Bytes(35).put(uint8_t(1)).put(uint32_t(3))) + "abc",
            [&](RemoteClient& c) { c.read_pixels(1, 0, 0, 1, 1, pixels); }, texts::answer_did_not_decode },
        { "batch count off", std::string(Bytes(36).put(uint32_t(2)).put(1.0f)),
            [](RemoteClient& c) {
                // One text is asked for, while the answer claims two widths and carries one.
                TextToMeasure const t[] = { { 1, "a" } };
                c.measure_texts(t);
            },
            texts::answer_did_not_decode },
        { "canvas past its cap", std::nullopt,
            [](RemoteClient& c) {
                // 8193 records go past the canvas cap under the default caps. This is a message,
                // not a request, so its failure text differs and the scripted answer is not used.
                std::vector<wire::WireCanvasRecord> records(8193);
                c.remote_send_canvas(1, 1, 1, records);
            },
            texts::message_past_caps },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Client client;
        // For the cases with nullopt this queues an explicit "no answer".
        client.platform->answers = { c.answer };
        c.run(client.client);
        EXPECT_EQ(client.client.failure(), std::optional<std::string>(c.text));
        // Taken after the failing call, because the canvas case has asked nothing by now while the
        // others have sent one request.
        size_t const requests = client.platform->requests.size();
        // Later failures do not replace the first; nothing more is sent or asked.
        client.client.record_failure("later");
        client.client.release_font(1);
        client.client.release_canvas(1);
        // A failed client still returns, with a zero width or font id 0, so callers do not have to
        // check for the failure before each call.
        EXPECT_EQ(client.client.measure_text(1, "a"), 0.0f);
        EXPECT_EQ(client.client.open_font("f", 1, 1, 0).font_id, 0u);
        EXPECT_TRUE(client.platform->sent.empty());
        EXPECT_EQ(client.platform->requests.size(), requests);
        EXPECT_EQ(client.client.failure(), std::optional<std::string>(c.text));
    }
}

TEST(RemoteClient, a_closed_link_sends_nothing_and_answers_no_request)
{
    Client c;
    // Closed before the first call, so neither the message nor the request may reach the platform.
    c.platform->closed = true;
    c.client.release_font(1);
    EXPECT_TRUE(c.platform->sent.empty());
    EXPECT_EQ(c.client.measure_text(1, "a"), 0.0f);
    EXPECT_TRUE(c.platform->requests.empty());
    // The platform was never asked, yet the client records the same text as for a request that
    // came back empty.
    EXPECT_EQ(c.client.failure(), std::optional<std::string>(texts::request_got_no_answer));
}

TEST(RemoteClient, a_recorded_failure_drops_the_previous_frame)
{
    Client c;
    {
        // The braces end this session before record_failure is called on the same client.
        RemoteClient::Session session(c.client);
        // Puts a frame in place first; without it the check below would pass even if a failure
        // dropped nothing.
        session.previous_frame() = wire::PreviousFrame {};
    }
    c.client.record_failure("x");
    // A new session must see the state the failure left behind: no previous frame, and failed()
    // set.
    RemoteClient::Session session(c.client);
    EXPECT_FALSE(session.previous_frame().has_value());
    EXPECT_TRUE(session.failed());
}
