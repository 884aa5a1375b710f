// The renderer factory's glue on a hosting stream end to end: the serve loop in this
// process over a socket pair, the stand-in on the messenger's side, doubles of the
// script engine and the validator, and the glue with a renderer double (or this build's
// missing renderer) answering kind 35 with kind 96.
#include <cstdio>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>

#include "helper/renderer_factory.h"
#include "tools/standin/hosting_scenarios.h"
#include "tools/standin/messenger.h"
#include "tools/standin/renderer_scenarios.h"
#include "widget-sandbox/ends/testing/renderer_double.h"
#include "widget-sandbox/host/hosted/served_runtime.h"
#include "widget-sandbox/host/hosted/testing/doubles.h"
#include "widget-sandbox/host/runtime_frames/runtime_frames.h"
#include "widget-sandbox/host/serve_loop.h"
#include "widget-sandbox/jobs/thread.h"
#include "widget-sandbox/remote/remote_client.h"
#include "widget-sandbox/stream/frame_kinds.h"
#include "widget-sandbox/stream/testing/socket_stream.h"

namespace kind = widget_sandbox::stream::kind;

using namespace widget_sandbox::host;
using namespace widget_sandbox::host::hosted;
using widget_sandbox::stream::FrameField;

namespace {

// Runs serve_connection on a thread of its own and speaks to it as the messenger from the test's
// thread. The runtime is made of doubles except for the renderer factory, which is the real one
// over the builder given. A test calls start(), exchanges kind 96 and 35 texts for runtime 1, and
// ends with close().
class GlueConnection {
public:
    GlueConnection(helper::RendererBuilder builder, std::optional<widget_sandbox::service_api::MicrosClock> micros)
        : m_doubles(std::make_shared<hosted::testing::Doubles>())
        , m_platform(std::make_shared<hosted::testing::FakePlatform>())
    {
        auto pair = widget_sandbox::stream::testing::make_socket_pair().release_value();
        // Ten seconds on the messenger's end: an answer that never comes turns into a failed read
        // instead of a test that hangs.
        timeval timeout { 10, 0 };
        ::setsockopt(pair.second, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        m_service = std::make_shared<widget_sandbox::stream::testing::SocketStream>(pair.first);
        m_own = std::make_shared<widget_sandbox::stream::testing::SocketStream>(pair.second);
        m_messenger = std::make_unique<standin::Messenger>(m_own, [](std::string_view) {});
        auto components = hosted::testing::doubled_components(m_doubles, m_platform);
        // Replaces the doubled renderer with the real factory. The layout defaults are given, so a
        // builder sees a non-null layout, and the millisecond clock stands still at 5.
        components.renderer = helper::make_renderer_factory(
            helper::make_layout_defaults(), [] { return 5.0; }, std::move(micros), std::move(builder));
        m_context.stream = m_service;
        m_context.build = "7004007";
        m_context.platform = m_platform;
        m_context.writer = std::make_shared<widget_sandbox::stream::FrameWriter>(m_service);
        m_context.runtime_factory = widget_runtime_factory(std::move(components));
        // Engine runtimes are not used on these connections, so their factory gives none.
        m_context.engine_runtime_factory = [](auto, auto, auto) -> std::shared_ptr<EngineRuntime> { return nullptr; };
        m_context.deliver_engine_frame = deliver_engine_frame;
        m_context.deliver_hosted_frame = deliver_hosted_frame;
        // Comes last because the new thread reads m_context at once; a field filled in after this
        // line would race with the serve loop.
        m_result = std::async(std::launch::async, [this] { return serve_connection(m_context); });
    }
    // Hangs up before waiting, since the serve loop would otherwise go on waiting for input. The
    // future is no longer valid when result() has already taken it, and then there is nothing left
    // to wait for.
    ~GlueConnection()
    {
        m_messenger->hang_up();
        if (m_result.valid()) {
            m_result.wait();
        }
    }

    standin::Messenger& messenger() { return *m_messenger; }
    hosted::testing::CallLog& log() { return m_doubles->log; }
    // Blocks until the serve loop returns and hands out its text. It takes the value from the
    // future, so it can be called once per connection; close() calls it too.
    std::string result()
    {
        std::string text = m_result.get();
        m_service->shutdown();
        return text;
    }

    // Starts runtime 1.
    void start()
    {
        auto& m = *m_messenger;
        // A failed ASSERT leaves only this method, not the calling test, which goes on and fails
        // at its next read.
        ASSERT_FALSE(standin::hosting::open_hosting_stream(m).is_error());
        m.send(1, kind::open_runtime);
        standin::hosting::send_start(m, 1, "<p>hi</p>");
    }
    void to_renderer(std::string const& bytes)
    {
        m_messenger->send(1, kind::platform_message_in, { FrameField::text(bytes) });
    }
    // The next kind 96 text.
    std::string from_renderer()
    {
        // Frames of the skipped kinds may come first and are passed over. A failed read is
        // reported here and gives an empty string, so that the caller's comparison fails too
        // instead of reading a frame that is not there.
        auto frame = standin::hosting::receive_answering(*m_messenger, kind::platform_message_out, nullptr, skipped);
        EXPECT_FALSE(frame.is_error()) << (frame.is_error() ? frame.error().text() : "");
        return frame.is_error() ? std::string() : frame.value().strings.at(0);
    }
    // Closes and answers the kind 96 texts that were still on their way.
    std::vector<std::string> close()
    {
        m_messenger->send(1, kind::close_runtime);
        m_messenger->hang_up();
        std::vector<std::string> out;
        // Reads to the end before result() waits, so that the serve loop has a reader for whatever
        // it is still writing.
        auto rest = standin::hosting::drain_to_end(*m_messenger);
        EXPECT_FALSE(rest.is_error());
        if (!rest.is_error()) {
            for (auto const& frame : rest.value()) {
                if (frame.kind == kind::platform_message_out) {
                    out.push_back(frame.strings.at(0));
                }
            }
        }
        EXPECT_EQ(result(), "");
        return out;
    }

private:
    // What the runtime sends beside the glue's own texts. The array is static because the span
    // below only points at it.
    static constexpr uint8_t skipped_kinds[] = { kind::diagnostic, kind::mark_loaded, kind::runtime_failure,
        kind::validated_ops_copy, kind::renderer_ready, kind::viewport_answered, kind::node_count };
    static constexpr std::span<uint8_t const> skipped { skipped_kinds };

    std::shared_ptr<hosted::testing::Doubles> m_doubles;
    std::shared_ptr<hosted::testing::FakePlatform> m_platform;
    std::shared_ptr<widget_sandbox::stream::testing::SocketStream> m_service;
    std::shared_ptr<widget_sandbox::stream::testing::SocketStream> m_own;
    std::unique_ptr<standin::Messenger> m_messenger;
    ServeContext m_context;
    // Declared last and so destroyed first: the future of std::async waits for its thread, which
    // uses the context and the streams above.
    std::future<std::string> m_result;
};

// Takes ints so that a value such as 0xFF can stand in the braces without a narrowing error; the
// cast keeps the low eight bits.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values) {
        out.push_back(char(v));
    }
    return out;
}

// Two bytes of control header and the ratio's eight bytes in the machine's own order, ten in all.
// On a little-endian machine a ratio of 2 gives FF 01, seven zero bytes and 40.
std::string open_control(double ratio)
{
    std::string out = bytes({ 0xFF, 1 });
    out.append(reinterpret_cast<char const*>(&ratio), 8);
    return out;
}

// The control the glue sends when it fails: FF, 66, the text's length in four bytes, then the text
// without a terminator. A text of 38 characters makes a message of 44 bytes.
std::string fatal(std::string_view text)
{
    uint32_t const n = uint32_t(text.size());
    return bytes({ 0xFF, 66 }) + std::string(reinterpret_cast<char const*>(&n), 4) + std::string(text);
}

// Checks on the way that the factory passes its layout defaults through, and takes width and ratio
// from the start so that the double answers with the values of the Open.
helper::RendererBuilder double_builder()
{
    return [](std::shared_ptr<helper::LayoutDefaults const> const& layout, widget_sandbox::ends::RendererStart const& s,
               std::shared_ptr<widget_sandbox::remote::RemoteClient>) {
        EXPECT_NE(layout, nullptr);
        auto r = std::make_unique<widget_sandbox::ends::testing::RendererDouble>();
        r->width = s.inner_width;
        r->ratio = s.device_pixel_ratio;
        return std::unique_ptr<widget_sandbox::ends::Renderer>(std::move(r));
    };
}

}

// The message 1, 1 has no control header and does not decode, which ends the glue. The Open and
// the lone FF after it would each call for some answer from a live glue; close() finds no further
// text, so the failure was reported once.
TEST(GlueOverHostingStream, the_open_answers_with_a_header_and_a_bad_input_fails_once_then_nothing)
{
    GlueConnection connection(double_builder(), std::nullopt);
    connection.start();
    connection.to_renderer(open_control(2));
    auto header = connection.from_renderer();
    ASSERT_EQ(header.size(), 25u);
    EXPECT_EQ(uint8_t(header[0]), 65);
    connection.to_renderer(bytes({ 1, 1 }));
    EXPECT_EQ(connection.from_renderer(), fatal("a platform message that did not decode"));
    connection.to_renderer(open_control(2));
    connection.to_renderer(bytes({ 0xFF }));
    EXPECT_TRUE(connection.close().empty());
}

// Runs the real widget renderer in place of a double, so only the shape of the answers is checked,
// not their content.
TEST(GlueOverHostingStream, this_builds_renderer_opens_and_paints_the_widget)
{
    GlueConnection connection(helper::product_renderer_builder(), std::nullopt);
    connection.start();
    standin::renderer::RendererSide side(connection.messenger(), 1);
    auto opened = standin::renderer::renderer_open(side);
    ASSERT_FALSE(opened.is_error()) << opened.error().text();
    // The first tick paints the (still empty) document: a frame, no failure.
    side.send(standin::renderer::frame_tick(1, true, 2));
    auto first = side.next();
    ASSERT_FALSE(first.is_error()) << first.error().text();
    EXPECT_TRUE(first.value().starts_with("64 frame 1 ")) << first.value();
    side.send(standin::renderer::frame_tick(2, true, 2));
    auto second = side.next();
    ASSERT_FALSE(second.is_error()) << second.error().text();
    // The second tick may be answered in more than one way; what matters is that the answer is not
    // the fatal control 66.
    EXPECT_EQ(second.value().find("control 66"), std::string::npos) << second.value();
    EXPECT_TRUE(connection.close().empty());
}

TEST(GlueOverHostingStream, with_a_microsecond_clock_recording_starts_and_the_glue_never_sees_the_control)
{
    // Atomic because the taps may read it on other threads, and declared before the connection so
    // that it outlives them. Each reading is one higher than the last, so no two times are equal.
    std::atomic<uint64_t> clock { 0 };
    GlueConnection connection(double_builder(), [&clock] { return clock += 1; });
    connection.start();
    connection.to_renderer(bytes({ 0xFF, 5 }));
    std::string const record = connection.from_renderer();
    ASSERT_GE(record.size(), 7u);
    // The recording control is answered by a record that starts with FF, 67 and the letter b.
    EXPECT_EQ(record.substr(0, 3), bytes({ 0xFF, 67, 'b' }));
    connection.to_renderer(open_control(2));
    // The Open still gets its header, which shows that the tap kept the control from the glue; the
    // same control fails a glue without taps, as the next test shows.
    EXPECT_EQ(uint8_t(connection.from_renderer()[0]), 65);
    connection.close();
}

// Counterpart of the test above: with no clock there are no taps, so FF 5 reaches the glue itself,
// which does not know it.
TEST(GlueOverHostingStream, without_a_microsecond_clock_the_recording_control_fails_the_glue)
{
    GlueConnection connection(double_builder(), std::nullopt);
    connection.start();
    connection.to_renderer(bytes({ 0xFF, 5 }));
    EXPECT_EQ(connection.from_renderer(), fatal("a control the widget helper does not take"));
    connection.close();
}

namespace {

// A renderer double that asks the platform for fonts, widths, images and pixels when the
// pointer hovers, so that the stand-in's answers reach the remote client.
class RequestingRenderer final : public widget_sandbox::ends::testing::RendererDouble {
public:
    explicit RequestingRenderer(std::shared_ptr<widget_sandbox::remote::RemoteClient> client)
        : m_client(std::move(client))
    {
    }
    widget_sandbox::ends::EventList hover_input(uint32_t state, double x, double y, uint32_t value) override
    {
        // The measurements below use the id returned here, so a bad answer to this first request
        // is met before the others matter.
        auto font = m_client->open_font("Inter", 12, 400, 0);
        m_client->measure_text(font.font_id, "abc");
        widget_sandbox::remote::TextToMeasure const texts[] = { { font.font_id, "a" }, { font.font_id, "bc" } };
        m_client->measure_texts(texts);
        m_client->image_info(1, "png");
        std::string pixels;
        m_client->read_pixels(1, 0, 0, 2, 2, pixels);
        // The answers are dropped; the double's own events are returned, so a hover behaves as it
        // does without the requests.
        return RendererDouble::hover_input(state, x, y, value);
    }

private:
    std::shared_ptr<widget_sandbox::remote::RemoteClient> m_client;
};

helper::RendererBuilder requesting_builder()
{
    return [](std::shared_ptr<helper::LayoutDefaults const> const&, widget_sandbox::ends::RendererStart const& s,
               std::shared_ptr<widget_sandbox::remote::RemoteClient> client) {
        auto r = std::make_unique<RequestingRenderer>(std::move(client));
        r->width = s.inner_width;
        // Four items that stay the same from frame to frame, with a payload of 21 bytes each, give
        // the second frame something worth copying from the first.
        r->items.resize(4);
        for (auto& item : r->items) {
            item.payload = "a long enough payload";
        }
        return std::unique_ptr<widget_sandbox::ends::Renderer>(std::move(r));
    };
}

}

TEST(RendererScenarios, renderer_open_and_inputs_read_back_through_the_standins_reader)
{
    GlueConnection connection(requesting_builder(), std::nullopt);
    connection.start();
    standin::renderer::RendererSide side(connection.messenger(), 1);
    auto opened = standin::renderer::renderer_open(side);
    ASSERT_FALSE(opened.is_error()) << opened.error().text();
    auto inputs = standin::renderer::renderer_inputs(side);
    ASSERT_FALSE(inputs.is_error()) << inputs.error().text();
    connection.close();
}

TEST(RendererScenarios, unchanged_frames_go_as_differences_the_reader_rebuilds)
{
    GlueConnection connection(requesting_builder(), std::nullopt);
    connection.start();
    standin::renderer::RendererSide side(connection.messenger(), 1);
    ASSERT_FALSE(standin::renderer::renderer_open(side).is_error());
    side.send(standin::renderer::frame_tick(1, true, 2));
    auto first = side.next();
    ASSERT_FALSE(first.is_error()) << first.error().text();
    EXPECT_TRUE(first.value().starts_with("64 frame 1 ")) << first.value();
    EXPECT_NE(first.value().find("items 4"), std::string::npos);
    side.send(standin::renderer::frame_tick(2, true, 2));
    auto second = side.next();
    ASSERT_FALSE(second.is_error()) << second.error().text();
    // Nothing changed between the ticks, so frame 2 is sent as a difference on frame 1, with one
    // run that is a copy. The reader still reports four items, which it can only have from the
    // first frame.
    EXPECT_TRUE(second.value().starts_with("73 frame 2 on 1 runs 1 copies 1 ")) << second.value();
    EXPECT_NE(second.value().find("items 4"), std::string::npos);
    connection.close();
}

// The renderer asks for something only when the pointer hovers, so the Open succeeds even with a
// side that answers badly. The first hover meets the bad answer and stops the renderer; the second
// one must bring nothing more.
TEST(RendererScenarios, answers_one_byte_short_or_of_the_wrong_kind_stop_the_renderer_once)
{
    for (auto mode : { standin::renderer::Answers::OneByteShort, standin::renderer::Answers::WrongKind }) {
        SCOPED_TRACE(int(mode));
        GlueConnection connection(requesting_builder(), std::nullopt);
        connection.start();
        standin::renderer::RendererSide side(connection.messenger(), 1, mode);
        ASSERT_FALSE(standin::renderer::renderer_open(side).is_error());
        side.send(standin::renderer::hover_input(0, 1, 1));
        auto line = side.next();
        ASSERT_FALSE(line.is_error()) << line.error().text();
        EXPECT_EQ(line.value(), "control 66 fatal \"an answer did not decode\"");
        side.send(standin::renderer::hover_input(0, 1, 1));
        EXPECT_TRUE(connection.close().empty());
    }
}

TEST(RendererScenarios, every_malformed_message_gives_its_text_once_then_silence)
{
    // Threads left over from earlier tests must be gone before counting, or the number to compare
    // with would be too high.
    widget_sandbox::jobs::detail::wait_for_self_released_threads_for_testing();
    size_t const threads_before = hosted::testing::thread_count();
    {
        // start() is not used here, because the scenario opens its runtimes itself through the
        // callback below. The inner scope destroys the connection before the threads are counted
        // again.
        GlueConnection connection(double_builder(), std::nullopt);
        auto& m = connection.messenger();
        ASSERT_FALSE(standin::hosting::open_hosting_stream(m).is_error());
        auto result = standin::renderer::renderer_malformed(m, 1, [](standin::Messenger& messenger, uint32_t runtime) {
            messenger.send(runtime, kind::open_runtime);
            standin::hosting::send_start(messenger, runtime, "<p>hi</p>");
        });
        ASSERT_FALSE(result.is_error()) << result.error().text();
        m.hang_up();
        auto rest = standin::hosting::drain_to_end(m);
        ASSERT_FALSE(rest.is_error());
        // The scenario has read the one failure text it expects per message, so a kind 96 frame
        // still left here would be a second answer from a glue that has already failed.
        for (auto const& frame : rest.value()) {
            EXPECT_NE(frame.kind, kind::platform_message_out) << "runtime " << frame.runtime_id;
        }
        EXPECT_EQ(connection.result(), "");
    }
    // Every runtime's threads have ended.
    widget_sandbox::jobs::detail::wait_for_self_released_threads_for_testing();
    EXPECT_EQ(hosted::testing::thread_count(), threads_before);
}

namespace {

// A renderer double whose pointer input gives a click at every up and whose cursor
// tracker answers pointer for the primary button and auto for the others, where the
// cursor text always says auto.
class ClickingRenderer final : public widget_sandbox::ends::testing::RendererDouble {
public:
    widget_sandbox::ends::EventList pointer_input(widget_sandbox::remote::PointerInput const& input) override
    {
        // The kind follows the button of the latest input, whatever its phase, so a down and its
        // up give the same kind and only a change of button changes it.
        cursor_kind = input.button == 0 ? 1 : 0;
        widget_sandbox::ends::EventList events;
        // Phase 2 is the up. The click is given for the secondary button as well, so it is the
        // glue that must keep that one from the messenger.
        if (input.phase == 2) {
            auto ev = widget_sandbox::json::JsonValue::object();
            ev.set_str("type", "click");
            auto event = widget_sandbox::json::JsonValue::object();
            event.set_str("type", "event");
            event.set("ev", std::move(ev));
            events.push_back(std::move(event));
        }
        return events;
    }
};

}

TEST(RendererScenarios, a_click_and_a_cursor_change_reach_the_messenger_as_controls_70_and_68)
{
    GlueConnection connection(
        [](std::shared_ptr<helper::LayoutDefaults const> const&, widget_sandbox::ends::RendererStart const&,
            std::shared_ptr<widget_sandbox::remote::RemoteClient>) {
            auto r = std::make_unique<ClickingRenderer>();
            r->cursor_kind = 1;
            r->on_host_message
                = [](widget_sandbox::ends::testing::RendererDouble&, widget_sandbox::json::JsonValue const& message) {
                      widget_sandbox::ends::EventList out;
                      // The type is checked to be a string before it is read as one; a message
                      // with another type, or with none, gives no events.
                      if (message.member_or_null("type").is_string()
                          && message.member_or_null("type").as_string() == "query") {
                          auto result = widget_sandbox::json::JsonValue::object();
                          result.set_str("type", "result");
                          result.set_f64("result", 7);
                          out.push_back(std::move(result));
                      }
                      return out;
                  };
            return std::unique_ptr<widget_sandbox::ends::Renderer>(std::move(r));
        },
        std::nullopt);
    connection.start();
    standin::renderer::RendererSide side(connection.messenger(), 1);
    ASSERT_FALSE(standin::renderer::renderer_open(side).is_error());
    // Three presses, each a down and an up: primary, secondary, primary. That makes six inputs,
    // and the two counts in the expected controls run separately over inputs and over presses.
    side.send(standin::renderer::pointer_input(0, 5, 5, true, 0));
    side.send(standin::renderer::pointer_input(2, 5, 5, true, 0));
    side.send(standin::renderer::pointer_input(0, 5, 5, true, 2));
    side.send(standin::renderer::pointer_input(2, 5, 5, true, 2));
    side.send(standin::renderer::pointer_input(0, 5, 5, true, 0));
    side.send(standin::renderer::pointer_input(2, 5, 5, true, 0));
    auto lines = side.up_to_barrier();
    ASSERT_FALSE(lines.is_error()) << lines.error().text();
    std::vector<std::string> controls;
    // The lines up to the barrier also hold other output, so only the controls are kept, in the
    // order they came.
    for (auto const& line : lines.value()) {
        if (line.starts_with("control")) {
            controls.push_back(line);
        }
    }
    // The tracker's kind goes out once per change, with the count of the input that changed
    // it, though the cursor text disagrees with it after every input; the primary presses'
    // ups click, the secondary's does not.
    EXPECT_EQ(controls,
        (std::vector<std::string> { "control 68 cursor 1 pointer", "control 70 click 1", "control 68 cursor 3 auto",
            "control 68 cursor 5 pointer", "control 70 click 3" }));
    connection.close();
}

namespace {

// A renderer double that, when the pointer hovers, sends a canvas of two records sharing
// a group and a blob, then releases that canvas and a font.
class CanvasRenderer final : public widget_sandbox::ends::testing::RendererDouble {
public:
    explicit CanvasRenderer(std::shared_ptr<widget_sandbox::remote::RemoteClient> client)
        : m_client(std::move(client))
    {
    }
    widget_sandbox::ends::EventList hover_input(uint32_t state, double x, double y, uint32_t value) override
    {
        using namespace widget_sandbox::wire;
        // One group and one blob for both records, by shared pointer, so that the encoder meets
        // the same object twice.
        auto group = std::make_shared<WireCanvasGroup>();
        group->entries.push_back({ { "a", { 7 } }, 2 });
        auto blob = std::make_shared<WireCanvasBlob>(WireCanvasBlob { "xyz" });
        WireCanvasRecord records[2];
        records[0].kind = 5;
        records[0].payload0 = { "hi", { 1, 2 } };
        records[0].paint.paint = 1;
        records[0].paint.colour = 0xFF0000FF;
        records[1].kind = 6;
        // As a four-byte float, 2.5 has the bits 40200000, which the reader prints for this field.
        records[1].float7 = 2.5f;
        // Cleared on the second record only: its line shows b34=1, while the first record, left at
        // the default, shows no b34.
        records[1].own_flag = false;
        for (auto& record : records) {
            record.group = group;
            record.blob = blob;
        }
        // Canvas 9 is 4 wide and 3 high. The send comes before its release, and the test expects
        // the three messages in this same order.
        m_client->remote_send_canvas(9, 4, 3, records);
        m_client->release_canvas(9);
        m_client->release_font(3);
        return RendererDouble::hover_input(state, x, y, value);
    }

private:
    std::shared_ptr<widget_sandbox::remote::RemoteClient> m_client;
};

}

TEST(RendererScenarios, canvas_records_and_releases_read_back_through_the_standins_reader)
{
    GlueConnection connection(
        [](std::shared_ptr<helper::LayoutDefaults const> const&, widget_sandbox::ends::RendererStart const&,
            std::shared_ptr<widget_sandbox::remote::RemoteClient> client) {
            return std::unique_ptr<widget_sandbox::ends::Renderer>(std::make_unique<CanvasRenderer>(std::move(client)));
        },
        std::nullopt);
    connection.start();
    standin::renderer::RendererSide side(connection.messenger(), 1);
    ASSERT_FALSE(standin::renderer::renderer_open(side).is_error());
    side.send(standin::renderer::hover_input(0, 1, 1));
    std::vector<std::string> lines;
    // One read per message: the canvas, its release and the font's release. The canvas is a single
    // line to the reader even though its text spans three.
    for (int i = 0; i < 3; ++i) {
        auto line = side.next();
        ASSERT_FALSE(line.is_error()) << line.error().text();
        lines.push_back(line.value());
    }
    // Shared records are defined at their first use and shown in full at every use.
    EXPECT_EQ(lines,
        (std::vector<std::string> {
            "71 canvas 9 4x3 records 2\n"
            "record 5 b0=\"6869\"[1,2] b2=paint{1 colour=ff0000ff} b16=group[\"61\"[7]:2] b35=blob\"78797a\"\n"
            "record 6 b7=f40200000 b16=group[\"61\"[7]:2] b34=1 b35=blob\"78797a\"",
            "72 release canvas 9", "70 release font 3" }));
    connection.close();
}

namespace {

// What the glue did to a watched renderer, recorded across threads.
struct Watch {
    std::mutex lock;
    std::vector<widget_sandbox::ends::RendererStart> starts; // Guarded by lock.
    std::vector<std::string> lines; // Guarded by lock.

    void add(std::string line)
    {
        std::lock_guard guard(lock);
        lines.push_back(std::move(line));
    }
    std::vector<std::string> take()
    {
        std::lock_guard guard(lock);
        // Hands over the lines and leaves the list empty in one step, so the next call sees only
        // what came after this one.
        return std::exchange(lines, {});
    }
};

std::string number(double v)
{
    // Ten digits keep 1048576 and 400.02 as written; the default six would turn the former into
    // 1.04858e+06 and break the comparisons. The longest result, with sign and exponent, is 17
    // characters and fits the buffer.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

// A renderer double that reports sizes and resizes to a watch, gives a size event with
// its width and maximum height at every resize, a mouse context menu at every secondary down and a touch context menu
// at every frame it drives.
class WatchedRenderer final : public widget_sandbox::ends::testing::RendererDouble {
public:
    explicit WatchedRenderer(std::shared_ptr<Watch> watch)
        : m_watch(std::move(watch))
    {
    }
    void set_inner_width(double w) override
    {
        // The base keeps the value, which resize() afterwards reads for its size event; the line
        // for the watch comes on top.
        RendererDouble::set_inner_width(w);
        m_watch->add("width " + number(w));
    }
    void set_max_height(double h) override
    {
        RendererDouble::set_max_height(h);
        m_watch->add("height " + number(h));
    }
    widget_sandbox::ends::EventList resize() override
    {
        m_watch->add("resize");
        auto size = widget_sandbox::json::JsonValue::object();
        size.set_str("type", "size");
        size.set_f64("innerWidth", width);
        size.set_f64("innerHeight", maximum_height);
        widget_sandbox::ends::EventList events;
        events.push_back(std::move(size));
        return events;
    }
    widget_sandbox::ends::EventList pointer_input(widget_sandbox::remote::PointerInput const& input) override
    {
        // Phase 0 is the down and button 2 the secondary one. Other pointer inputs give no events,
        // so a menu of type mouse stems from such a press alone.
        if (input.phase == 0 && input.button == 2) {
            return { menu("mouse") };
        }
        return {};
    }
    // A menu at every frame lets a test decide with a tick when the touch menu comes up, without
    // waiting for a real hold time.
    widget_sandbox::ends::EventList drive_frame() override { return { menu("touch") }; }

private:
    // Builds an event of type event whose ev holds type contextmenu and the pointer type; menus()
    // looks for these words in the engine's log.
    static widget_sandbox::json::JsonValue menu(std::string_view pointer_type)
    {
        auto ev = widget_sandbox::json::JsonValue::object();
        ev.set_str("type", "contextmenu");
        ev.set_str("pointerType", pointer_type);
        auto event = widget_sandbox::json::JsonValue::object();
        event.set_str("type", "event");
        event.set("ev", std::move(ev));
        return event;
    }

    std::shared_ptr<Watch> m_watch;
};

helper::RendererBuilder watched_builder(std::shared_ptr<Watch> watch)
{
    return [watch](std::shared_ptr<helper::LayoutDefaults const> const&, widget_sandbox::ends::RendererStart const& s,
               std::shared_ptr<widget_sandbox::remote::RemoteClient>) {
        {
            // Records the start when the glue asks for a renderer, so an empty list means that no
            // renderer was made. The block lets the lock go before the renderer is built.
            std::lock_guard guard(watch->lock);
            watch->starts.push_back(s);
        }
        auto r = std::make_unique<WatchedRenderer>(watch);
        r->width = s.inner_width;
        r->ratio = s.device_pixel_ratio;
        // The starting height, which the test of the thresholds relies on when it sends 600 and
        // expects no change.
        r->maximum_height = 600;
        return std::unique_ptr<widget_sandbox::ends::Renderer>(std::move(r));
    };
}

}

namespace {

// The serve loop with the stand-in as the messenger, the glue with a watched renderer.
class WatchedGlue {
public:
    WatchedGlue()
        : watch(std::make_shared<Watch>())
        , connection(watched_builder(watch), std::nullopt)
    {
        connection.start();
        side.emplace(connection.messenger(), 1);
    }
    // Ends the runtime while the side and the watch still exist, and also checks that the
    // connection closes without an error.
    ~WatchedGlue() { connection.close(); }

    // Sends `messages`, then reads up to a barrier, so that the glue has handled them.
    void send(std::initializer_list<std::string> messages)
    {
        for (auto const& message : messages) {
            side->send(message);
        }
        auto lines = side->up_to_barrier();
        ASSERT_FALSE(lines.is_error()) << lines.error().text();
    }
    // A width change whose viewport the engine records, so that whatever the glue handed
    // the host before it has reached the engine's log.
    void settle(double width)
    {
        // Give a new width each time, as the tests do with 401, 402 and so on: a width already set
        // causes no resize, and so no new line in the engine's log.
        send({ standin::renderer::float_input(2, width) });
        EXPECT_TRUE(connection.log().wait_for("engine viewport " + number(width)));
    }
    // Counts over the whole life of the connection, not since the last call. Call settle() first,
    // or a menu still on its way is not counted. The quotes around the type make it match as a
    // whole JSON string.
    size_t menus(std::string_view pointer_type)
    {
        size_t n = 0;
        for (auto const& line : connection.log().with_prefix("engine event")) {
            n += line.find("contextmenu") != std::string::npos
                && line.find("\"" + std::string(pointer_type) + "\"") != std::string::npos;
        }
        return n;
    }

    std::shared_ptr<Watch> watch;
    GlueConnection connection;
    std::optional<standin::renderer::RendererSide> side;
};

}

TEST(GlueThroughServeLoop, the_open_clamps_the_ratio_and_a_non_finite_one_fails)
{
    double const inf = std::numeric_limits<double>::infinity();
    struct Case {
        double ratio;
        double expected; // 0: the Open fails
    };
    // A ratio of 0.1 is raised to 0.25 and 100 lowered to 64, while 1.5 passes unchanged. As no
    // accepted ratio can be below 0.25, zero is free to mark a failing Open.
    Case const cases[]
        = { { 0.1, 0.25 }, { 100, 64 }, { 1.5, 1.5 }, { inf, 0 }, { std::numeric_limits<double>::quiet_NaN(), 0 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.ratio);
        auto watch = std::make_shared<Watch>();
        GlueConnection connection(watched_builder(watch), std::nullopt);
        connection.start();
        connection.to_renderer(open_control(c.ratio));
        std::string const first = connection.from_renderer();
        if (c.expected == 0) {
            EXPECT_EQ(first, fatal("an Open that did not decode"));
            EXPECT_TRUE(connection.close().empty());
            std::lock_guard guard(watch->lock);
            // The Open is refused before a renderer is asked for, not after.
            EXPECT_TRUE(watch->starts.empty());
            continue;
        }
        EXPECT_EQ(uint8_t(first[0]), 65);
        connection.close();
        std::lock_guard guard(watch->lock);
        ASSERT_EQ(watch->starts.size(), 1u);
        // Exact comparison is fine here, since 0.25, 64 and 1.5 have exact binary forms.
        EXPECT_EQ(watch->starts[0].device_pixel_ratio, c.expected);
    }
}

TEST(GlueThroughServeLoop, width_and_height_are_clamped_and_changes_below_their_thresholds_ignored)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    WatchedGlue glue;
    glue.send({ open_control(2) });
    // Throws away what the Open itself recorded, so that the first case starts from an empty list.
    glue.watch->take();
    struct Case {
        char const* name;
        int kind;
        double value;
        std::vector<std::string> seen;
    };
    // The cases share one glue and build on each other, so their order counts. After 400, a width
    // of 400.005 differs by 0.005 and is ignored, while 400.02 differs by 0.02 and is applied. NaN
    // width becomes 0, which is no change only because the case before it set 0; NaN height
    // likewise follows a height of 50.
    Case const cases[] = {
        { "width 400", 2, 400, { "width 400", "resize" } },
        { "width 400.005 is within 0.01", 2, 400.005, {} },
        { "width 400.02", 2, 400.02, { "width 400.02", "resize" } },
        { "width 1e300", 2, 1e300, { "width 1048576", "resize" } },
        { "negative width", 2, -3, { "width 0", "resize" } },
        { "NaN width is 0, unchanged", 2, nan, {} },
        { "height 600 unchanged", 3, 600, {} },
        { "height 10", 3, 10, { "height 50", "resize" } },
        { "NaN height is 50, unchanged", 3, nan, {} },
        { "height 20000", 3, 20000, { "height 16384", "resize" } },
        { "height 16384 unchanged", 3, 16384, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Kind 2 is the width and 3 the height. The send returns after the barrier, so the lines
        // taken next are all that this case caused.
        glue.send({ standin::renderer::float_input(uint8_t(c.kind), c.value) });
        EXPECT_EQ(glue.watch->take(), c.seen);
    }
}

TEST(GlueThroughServeLoop, the_ready_notice_comes_before_the_size_event_of_the_open)
{
    WatchedGlue glue;
    glue.send({ open_control(2) });
    glue.settle(400);
    // The engine boots at the notice; the Open's size event, held until then, follows it,
    // and a later one goes at once.
    std::vector<std::string> engine;
    for (auto const& line : glue.connection.log().with_prefix("engine")) {
        if (line.starts_with("engine boot") || line.starts_with("engine viewport")) {
            // Cuts a viewport line after its width: the search for a space starts at position 16,
            // behind the prefix. A boot line is shorter than that, so nothing is found and it
            // stays whole.
            engine.push_back(line.substr(0, line.find(' ', std::string_view("engine viewport ").size())));
        }
    }
    // The first width, 320, is the one the renderer got in its start; 400 is from settle().
    EXPECT_EQ(engine, (std::vector<std::string> { "engine boot", "engine viewport 320", "engine viewport 400" }));
}

TEST(GlueThroughServeLoop, a_secondary_mouse_press_holds_its_context_menu_until_control_2)
{
    WatchedGlue glue;
    // The renderer gives its menu at this down, which is press 1. The count of zero after settle()
    // shows that the menu is held, not merely late.
    glue.send({ open_control(2), standin::renderer::pointer_input(0, 5, 5, true, 2) });
    glue.settle(401);
    EXPECT_EQ(glue.menus("mouse"), 0u);
    // Another press id does nothing; the press's id delivers the held menu once.
    glue.send({ standin::renderer::press_control(2, 9) });
    glue.settle(402);
    EXPECT_EQ(glue.menus("mouse"), 0u);
    // Control 2 is sent twice for the same press, to show that the first one uses up the held
    // menu.
    glue.send({ standin::renderer::press_control(2, 1), standin::renderer::press_control(2, 1) });
    glue.settle(403);
    EXPECT_EQ(glue.menus("mouse"), 1u);
    // The next down drops a held menu.
    glue.send({ standin::renderer::pointer_input(0, 5, 5, true, 2), standin::renderer::pointer_input(0, 5, 5, true, 0),
        standin::renderer::press_control(2, 2) });
    glue.settle(404);
    EXPECT_EQ(glue.menus("mouse"), 1u);
}

TEST(GlueThroughServeLoop, a_touch_hold_keeps_its_menu_until_control_3_or_4)
{
    for (uint8_t code : { 3, 4 }) {
        SCOPED_TRACE(int(code));
        WatchedGlue glue;
        // A touch down alone gives no menu here; the tick after it drives a frame, which makes the
        // renderer give one.
        glue.send({ open_control(2), standin::renderer::pointer_input(0, 5, 5, false, 0),
            standin::renderer::frame_tick(1, true, 0) });
        glue.settle(401);
        EXPECT_EQ(glue.menus("touch"), 0u);
        // Both codes deliver the held menu; they differ in what happens to the next one.
        glue.send({ standin::renderer::press_control(code, 1) });
        glue.settle(402);
        EXPECT_EQ(glue.menus("touch"), 1u);
        // After control 3 the next menu of the press passes at once; after 4 it is held again.
        glue.send({ standin::renderer::frame_tick(2, true, 0) });
        glue.settle(403);
        EXPECT_EQ(glue.menus("touch"), code == 3 ? 2u : 1u);
        // The up drops what is held.
        glue.send({ standin::renderer::pointer_input(2, 5, 5, false, 0), standin::renderer::press_control(4, 1) });
        glue.settle(404);
        EXPECT_EQ(glue.menus("touch"), code == 3 ? 2u : 1u);
    }
}
