/*
 * Drives the glue through a bench that feeds it platform bytes and host messages and collects what
 * it sends to the platform, the host and the diagnostics. Most tests open the bench, set up the
 * renderer double, send messages and compare the collected output as a whole, so an extra or
 * repeated message fails as surely as a missing one. Output accumulates until clear(), which is
 * why some expectations repeat earlier entries. The executor test instead posts jobs straight to
 * the glue from several threads.
 */
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "helper/glue/glue.h"
#include "helper/glue/glue_texts.h"
#include "helper/glue/testing/glue_fixture.h"
#include "widget-sandbox/remote/remote_texts.h"

using namespace helper::glue;
using namespace helper::glue::testing;

// Pins the accepted ranges: the ratio is held to 0.25 through 64, the inner width to 0 through
// 1048576, and a NaN width becomes 0.
TEST(GlueOpen, clamps_the_ratio_and_the_inner_width)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double ratio;
        double width;
        double expected_ratio;
        double expected_width;
    };
    // Rows one and two push the ratio past either end with a plain width; the others keep the
    // ratio at 2 and vary the width, so a wrong value points to one of the two clamps.
    Case const cases[] = {
        { 0.1, 320, 0.25, 320 },
        { 100, 320, 64, 320 },
        { 2, 1e300, 2, 1048576 },
        { 2, -5, 2, 0 },
        { 2, nan, 2, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.ratio);
        GlueBench bench("light", c.width);
        bench.open(c.ratio);
        // Stops the row here, since the lines below dereference the renderer.
        ASSERT_NE(bench.renderer, nullptr);
        EXPECT_EQ(bench.start.device_pixel_ratio, c.expected_ratio);
        EXPECT_EQ(bench.start.inner_width, c.expected_width);
        // The sheet, the relayout and one flush (its header), then fonts, the hook and the scheme.
        EXPECT_EQ(bench.renderer->calls,
            (std::vector<std::string> {
                "form_control_sheet", "after_commands", "release_fonts", "text_measure_hook", "scheme light" }));
        EXPECT_EQ(bench.platform_kinds(), (std::vector<int> { 65 }));
        EXPECT_TRUE(bench.controls().empty());
    }
}

// The widget's memory account (its canvases' memory) reaches the renderer made at the Open
// when it came before, and the live renderer when it comes after.
TEST(GlueOpen, the_widgets_memory_account_reaches_the_renderer)
{
    int charged = 0;
    // Counts a charge and then runs the work, so a test can tell that the renderer's account is
    // this one and that the work inside it really ran.
    base::MemoryAccount const account = [&charged](std::function<void()> const& work) {
        ++charged;
        work();
    };
    // First order: the account is given before the renderer exists and has to be kept until the
    // Open makes one.
    GlueBench before;
    before.handle->charge_memory_to(account);
    before.open();
    ASSERT_TRUE(before.renderer->account);
    bool ran = false;
    before.renderer->account([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(charged, 1);

    // Second order: the renderer starts without an account and receives it while live. The counter
    // is shared with the first bench, hence 2 at the end.
    GlueBench after;
    after.open();
    EXPECT_FALSE(after.renderer->account);
    after.handle->charge_memory_to(account);
    ASSERT_TRUE(after.renderer->account);
    after.renderer->account([] {});
    EXPECT_EQ(charged, 2);
}

TEST(GlueFailure, each_failure_sends_its_text_once_and_then_nothing)
{
    double const inf = std::numeric_limits<double>::infinity();
    struct Case {
        char const* name;
        std::vector<std::string> messages;
        std::string_view text;
    };
    // In rows with two messages the first is a good Open and the second is the one that fails.
    // Some rows also fix which check wins: an undecodable second Open is reported as a second
    // Open, and a press control before the Open as too early, although its 9 bytes would not
    // decode after the Open either. The valid Open has 10 bytes, so one added byte makes the 11
    // that are refused.
    Case const cases[] = {
        { "platform input before the Open", { bytes({ 1, 1 }) }, texts::message_before_open },
        { "an empty message before the Open", { "" }, texts::message_before_open },
        { "the lone byte 0xFF", { bytes({ 0xFF }) }, texts::control_not_taken },
        { "start recording without taps", { bytes({ 0xFF, 5 }) }, texts::control_not_taken },
        { "timed recording without taps", { bytes({ 0xFF, 6 }) }, texts::control_not_taken },
        { "a messenger-bound code", { bytes({ 0xFF, 66 }) }, texts::control_not_taken },
        { "an unknown code", { bytes({ 0xFF, 8 }) }, texts::control_not_taken },
        { "a second Open", { open_control(1), open_control(1) }, texts::second_open },
        { "a second Open that does not decode", { open_control(1), bytes({ 0xFF, 1 }) }, texts::second_open },
        { "an Open of 11 bytes", { open_control(1) + "x" }, texts::open_did_not_decode },
        { "an Open with NaN", { open_control(std::nan("")) }, texts::open_did_not_decode },
        { "an Open with infinity", { open_control(inf) }, texts::open_did_not_decode },
        { "a refill of 3 bytes", { bytes({ 0xFF, 7, 0 }) }, texts::refill_did_not_decode },
        { "a press control before the Open", { bytes({ 0xFF, 2, 1, 2, 3, 4, 5, 6, 7 }) }, texts::press_before_open },
        { "a press control of 9 bytes", { open_control(1), bytes({ 0xFF, 3, 1, 2, 3, 4, 5, 6, 7 }) },
            texts::press_did_not_decode },
        { "[1, 1] after the Open", { open_control(1), bytes({ 1, 1 }) }, texts::input_did_not_decode },
        { "an empty message after the Open", { open_control(1), "" }, texts::no_known_kind },
        { "kind 64 as input", { open_control(1), bytes({ 64, 1, 0, 0 }) },
            "a message of kind 64 where platform input belongs" },
        { "kind 4 with the flag 2", { open_control(1), bytes({ 4, 1, 2 }) }, texts::input_did_not_decode },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        GlueBench bench;
        for (auto const& m : c.messages) {
            bench.message(m);
        }
        // Comparing the whole list proves the text was sent exactly once.
        EXPECT_EQ(bench.controls(), std::vector<std::string> { fatal(c.text) });
        // Silence afterwards, whatever comes.
        size_t const sent = bench.sent().size();
        // These cover both inputs of the glue: platform messages, good and bad, and calls from the
        // host side. The count of sent messages must not move for either.
        bench.message(open_control(1));
        bench.message(tick_message(1, 1, 2));
        bench.message(bytes({ 0xFF }));
        bench.handle->want_ready();
        bench.handle->host_message("{\"type\":\"requestFrame\"}");
        EXPECT_EQ(bench.sent().size(), sent);
    }
}

TEST(GlueFailure, a_build_without_a_renderer_fails_the_open_with_its_text)
{
    // The last argument makes the bench offer no renderer, so the Open itself decodes but cannot
    // be carried out.
    GlueBench bench("light", 320, false);
    bench.open();
    EXPECT_EQ(bench.controls(), std::vector<std::string> { fatal(texts::renderer_not_built_in) });
}

TEST(GlueFailure, the_remote_clients_failure_texts_reach_the_messenger_once_at_the_next_input)
{
    namespace remote_texts = widget_sandbox::remote::texts;
    for (auto text : { remote_texts::request_past_caps, remote_texts::request_got_no_answer,
             remote_texts::answer_did_not_decode, remote_texts::message_past_caps }) {
        SCOPED_TRACE(text);
        GlueBench bench;
        bench.open();
        // The failure is put straight into the client's slot, as if a remote request had failed;
        // recording it sends nothing by itself.
        bench.state().end->client().record_failure(text);
        // Drops the output of the Open, so that sent() holds just what the two ticks cause. The
        // first must send the failure in place of a frame, the second nothing.
        bench.clear();
        bench.message(tick_message(1, 1, 2));
        bench.message(tick_message(2, 1, 2));
        EXPECT_EQ(bench.sent(), std::vector<std::string> { fatal(text) });
    }
}

TEST(GlueFailure, a_long_text_is_cut_to_4096_bytes)
{
    GlueBench bench;
    bench.open();
    // 5000 bytes is past the limit of 4096, so the last 904 must be missing from the control.
    bench.state().end->client().record_failure(std::string(5000, 'x'));
    // This tick neither advances nor paints; arriving is enough to have the failure sent.
    bench.message(tick_message(1, 0, 0));
    EXPECT_EQ(bench.controls(), std::vector<std::string> { fatal(std::string(4096, 'x')) });
}

// The Open's hook is the channel's font cache with the channel's report; the canvas refill
// fills both budgets and forgets the texts without a font, keeping the answers; the report
// is control 69 while the channel lives and nothing once it failed.
TEST(GlueOpen, the_measuring_hook_is_the_channels_font_cache_and_control_69)
{
    GlueBench bench;
    bench.open();
    ASSERT_NE(bench.renderer, nullptr);
    auto const fonts = bench.handle->glue_for_testing().shared_channel()->fonts;
    auto& hook = bench.renderer->measure_hook;
    // Compares the pointers: the renderer must measure with the very cache the channel holds, not
    // with a copy.
    ASSERT_EQ(hook.cache, fonts);
    ASSERT_TRUE(hook.report);
    {
        // The lock is held for the setup alone and released by the closing brace, before the
        // refill works on the same cache.
        std::lock_guard guard(fonts->lock);
        // One entry with a font id and one default entry, created by the bare index expression
        // below. Both are answers and must survive the refill, while the failed text must go.
        fonts->entries["10px a"].font_id = 4;
        fonts->entries["11px a"];
        fonts->failed.insert("12px gone");
        fonts->parse_budget = 0;
        fonts->call_budget = 3;
        fonts->reported = true;
    }
    // Two bytes make a valid refill. The same code with a third byte, further down, does not
    // decode and fails the channel.
    bench.message(bytes({ 0xFF, 7 }));
    {
        std::lock_guard guard(fonts->lock);
        EXPECT_EQ(fonts->entries.size(), 2u);
        EXPECT_TRUE(fonts->failed.empty());
        EXPECT_EQ(fonts->parse_budget, 64);
        EXPECT_EQ(fonts->call_budget, 64);
        EXPECT_TRUE(fonts->reported) << "the report goes once a channel";
    }
    EXPECT_TRUE(bench.controls().empty());
    // Called directly, the hook sends its control even though `reported` is set: that flag does
    // not hold back the report itself.
    hook.report();
    EXPECT_EQ(bench.controls(), std::vector<std::string> { bytes({ 0xFF, 69 }) });
    bench.message(bytes({ 0xFF, 7, 0 }));
    // The channel has failed by now, so this second call must add nothing after the fatal text.
    hook.report();
    EXPECT_EQ(bench.controls(),
        (std::vector<std::string> { bytes({ 0xFF, 69 }), fatal(helper::glue::texts::refill_did_not_decode) }));
}

TEST(GlueReady, the_last_size_event_before_the_notice_follows_it)
{
    GlueBench bench;
    bench.open();
    // Three width messages come before the host wants the notice. Each yields a size and another
    // event; of these six, only the size with width 300 may reach the host.
    for (double width : { 100.0, 200.0, 300.0 }) {
        auto size = event_of("size");
        size.set_f64("w", width);
        bench.renderer->resize_events = { size, event_of("other") };
        bench.message(float_message(2, width));
    }
    EXPECT_TRUE(bench.host.empty());
    bench.handle->want_ready();
    EXPECT_EQ(bench.host, (std::vector<std::string> { "{\"type\":\"ready\"}", "{\"type\":\"size\",\"w\":300}" }));
    // After the notice every event goes at once; a second want_ready sends nothing.
    bench.handle->want_ready();
    bench.renderer->resize_events = { event_of("other") };
    bench.message(float_message(2, 400));
    // Two messages from before plus the new one; a second notice would have made it four.
    EXPECT_EQ(bench.host.size(), 3u);
    EXPECT_EQ(bench.host.back(), "{\"type\":\"other\"}");
}

// The opposite order to the test above: the wish is remembered while there is no renderer, and the
// Open fulfils it.
TEST(GlueReady, want_ready_before_the_open_sends_the_notice_at_the_open)
{
    GlueBench bench;
    bench.handle->want_ready();
    EXPECT_TRUE(bench.host.empty());
    bench.open();
    EXPECT_EQ(bench.host, std::vector<std::string> { "{\"type\":\"ready\"}" });
}

TEST(GlueHostMessages, frozen_ends_delivery_and_unparsed_text_is_a_diagnostic)
{
    GlueBench bench;
    bench.open();
    bench.handle->want_ready();
    // Text that does not parse gives a diagnostic and leaves the glue working, as the ops message
    // after it shows.
    bench.handle->host_message("{");
    EXPECT_EQ(bench.diagnostics, std::vector<std::string> { "renderer-message/unparsed host message" });
    // From here the double answers each host message with one event, so a message that wrongly got
    // through after the freeze would show up in the host's list.
    bench.renderer->on_host_message = [](RendererDouble&, JsonValue const&) { return EventList { event_of("x") }; };
    bench.handle->host_message("{\"type\":\"ops\",\"ops\":[]}");
    // The notice and the event caused by the ops message.
    EXPECT_EQ(bench.host.size(), 2u);
    // The odd spacing shows that the message is recognised by its parsed content, not by comparing
    // text.
    bench.handle->host_message(" \n{ \"type\" : \"frozen\" }\t");
    bench.handle->host_message("{\"type\":\"ops\",\"ops\":[1]}");
    bench.message(float_message(2, 500));
    EXPECT_EQ(bench.host.size(), 2u);
    // Input is still processed: the width message reached the renderer.
    EXPECT_EQ(bench.renderer->width, 500);
    // Just the first ops message: neither the freeze nor the ops after it was handed to the
    // renderer.
    EXPECT_EQ(bench.renderer->host_messages.size(), 1u);
}

TEST(GlueHostMessages, request_frame_flushes_and_the_load_controls_go_once)
{
    GlueBench bench;
    bench.open();
    bench.clear();
    // Changes the header, so that the flush has something to send; an unchanged header sends
    // nothing.
    bench.renderer->header.state_word = 1;
    bench.handle->host_message("{\"type\":\"requestFrame\"}");
    EXPECT_TRUE(bench.renderer->frame_requested);
    EXPECT_EQ(bench.platform_kinds(), (std::vector<int> { 65 }));
    // A frame request is handled by the glue and is not forwarded as a host message.
    EXPECT_TRUE(bench.renderer->host_messages.empty());

    // An empty ops list does not count as the first load. The next message, with one op, sends
    // control 64; later ops send no more. The query with qid -1 likewise sends control 65 the
    // first time alone.
    bench.handle->host_message("{\"type\":\"ops\",\"ops\":[]}");
    EXPECT_TRUE(bench.controls().empty());
    bench.handle->host_message("{\"type\":\"ops\",\"ops\":[1]}");
    EXPECT_EQ(bench.controls(), std::vector<std::string> { bytes({ 0xFF, 64 }) });
    bench.handle->host_message("{\"type\":\"ops\",\"ops\":[2]}");
    bench.handle->host_message("{\"type\":\"query\",\"qid\":-1}");
    bench.handle->host_message("{\"type\":\"query\",\"qid\":-1}");
    EXPECT_EQ(bench.controls(), (std::vector<std::string> { bytes({ 0xFF, 64 }), bytes({ 0xFF, 65 }) }));
}

TEST(GlueHostMessages, set_theme_compares_exactly)
{
    struct Case {
        char const* scheme;
        bool dark;
    };
    // Only the exact lower-case word means dark; another case or a trailing space falls back to
    // light.
    for (auto c : { Case { "dark", true }, Case { "Dark", false }, Case { "dark ", false } }) {
        SCOPED_TRACE(c.scheme);
        GlueBench bench("light");
        bench.open();
        bench.handle->set_theme(c.scheme);
        EXPECT_EQ(bench.renderer->dark, c.dark);
        EXPECT_EQ(bench.state().dark, c.dark);
    }
    // The scheme given at construction must reach the renderer at the Open too, without a
    // set_theme call.
    GlueBench dark("dark");
    dark.open();
    EXPECT_TRUE(dark.renderer->dark);
}

// Closing is not a failure: even the lone byte 0xFF, which an open glue answers with a fatal text,
// gets no answer here.
TEST(GlueClose, drops_the_renderer_and_every_later_message)
{
    GlueBench bench;
    bench.open();
    bench.handle->close();
    EXPECT_EQ(bench.state().renderer, nullptr);
    bench.clear();
    bench.message(tick_message(1, 1, 2));
    bench.message(bytes({ 0xFF }));
    EXPECT_TRUE(bench.sent().empty());
}

TEST(GlueExecutor, jobs_posted_from_four_threads_all_run_in_order_per_thread)
{
    GlueBench bench;
    auto& glue = bench.handle->glue_for_testing();
    constexpr int per_thread = 2000;
    // Starts at -1 so that job 0 of each thread passes the same "previous is i - 1" test as the
    // rest.
    std::vector<int> last(4, -1);
    std::atomic<int> ran { 0 };
    std::atomic<bool> ordered { true };
    std::atomic<int> inside { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                // The job copies t and i because it may run after the loop has moved on, or on
                // another thread that is working through the queue.
                glue.run_job([&, t, i](Glue&, GlueState&) {
                    // Jobs never overlap, so `last` needs no lock.
                    if (inside.fetch_add(1) != 0) {
                        ordered = false;
                    }
                    if (last[t] != i - 1) {
                        ordered = false;
                    }
                    last[t] = i;
                    ++ran;
                    inside.fetch_sub(1);
                });
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Checked right after the joins: once the posting threads are done, no job may be left waiting
    // in the queue.
    EXPECT_EQ(ran.load(), 4 * per_thread);
    EXPECT_TRUE(ordered.load());
}

// A flood of frame requests between ticks is one "frame" event a tick that advances and
// none on a tick that only paints; nothing else reaches the host or the platform.
TEST(GlueHostMessages, a_request_flood_is_one_frame_event_a_tick)
{
    GlueBench bench;
    bench.open();
    bench.handle->want_ready();
    bench.clear();
    constexpr int ticks = 10000;
    constexpr int requests_per_tick = 50;
    // `events` and `pending` model the expected result beside the glue: requests set the flag, and
    // an advancing tick turns it into one event however many requests there were.
    size_t events = 0;
    bool pending = false;
    for (int t = 1; t <= ticks; ++t) {
        // Every seventh tick comes without requests: its frame has no event.
        if (t % 7 != 0) {
            for (int r = 0; r < requests_per_tick; ++r) {
                bench.handle->host_message("{\"type\":\"requestFrame\"}");
            }
            pending = true;
        }
        // Requests outlast a tick that only paints. Tick 20 paints only, so its requests give
        // their event at tick 21, although 21 is a multiple of seven and brings none of its own.
        bool const advance = t % 10 != 0;
        if (advance && pending) {
            ++events;
            pending = false;
        }
        bench.message(tick_message(uint64_t(t), advance ? 1 : 0, 1));
        // Asserts instead of expecting, so the run stops at the first wrong tick.
        ASSERT_EQ(bench.host.size(), events) << "tick " << t;
    }
    for (auto const& text : bench.host) {
        ASSERT_EQ(text, "{\"type\":\"frame\",\"time\":1234.5}");
    }
    EXPECT_TRUE(bench.controls().empty());
    // A frame a tick; the requests flush a header that did not change, which sends nothing.
    EXPECT_EQ(bench.platform_kinds().size(), size_t(ticks));
    // The last tick only painted: its requests wait for the next tick that advances.
    EXPECT_TRUE(bench.renderer->frame_requested);
}
