// A widget start through the whole helper service: the serve loop over a socket pair, the
// real script engine and validator with the bundle texts of the opening, and the
// stand-in's messenger reading what leaves the helper.
#include <chrono>
#include <ctime>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>

#include "helper/helper_service.h"
#include "helper/hosted_components.h"
#include "helper/renderer_factory.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/compiled_script/compiled_script_cache.h"
#include "tools/standin/messenger.h"
#include "widget-sandbox/ends/testing/renderer_double.h"
#include "widget-sandbox/engine/sandbox_start.h"
#include "widget-sandbox/host/engine_stream/script_engine_runtime.h"
#include "widget-sandbox/host/hosted/served_runtime.h"
#include "widget-sandbox/host/runtime_frames/runtime_frames.h"
#include "widget-sandbox/host/serve_loop.h"
#include "widget-sandbox/stream/frame_kinds.h"
#include "widget-sandbox/stream/frame_writer.h"
#include "widget-sandbox/stream/testing/socket_stream.h"

namespace kind = widget_sandbox::stream::kind;

using widget_sandbox::stream::FrameField;

namespace {

// Both ends use this one number: the helper service is created with it and open() sends it in the
// opening, which is then answered with an accepted frame.
constexpr std::string_view build = "7004007";
// Matches the glue's own release (protocol 1, profile 1, sdk 1), so a bundle starting with it
// passes the stamp check. The mismatch cases below change one or more of these numbers.
constexpr std::string_view stamp = "/* widget-sandbox version=0.6.5 protocol=1 profile=1 sdk=1 */";
constexpr std::string_view settings = R"({"innerWidth":320,"innerHeight":480,"devicePixelRatio":2,"theme":"light"})";
constexpr std::string_view hosted_settings
    = R"({"innerWidth":320,"innerHeight":480,"devicePixelRatio":2,"theme":"dark","policy":"strict"})";
constexpr std::string_view theme_setup = R"({"theme":{"colorScheme":"dark"},"validatedOps":true})";

// The real clocks, so that the engine's deadlines pass.
class RealPlatform final : public widget_sandbox::service_api::PlatformServices {
public:
    double thread_cpu_seconds() override
    {
        // Counts CPU time of the calling thread only, so time spent blocked on the socket does not
        // add up. 2 s and 500000000 ns give 2.5.
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    }
    int32_t time_zone_offset(int64_t) override { return 0; }
    void random(std::span<uint8_t> buffer) override
    {
        // A fixed byte keeps runs repeatable; only the clocks of this platform are real.
        for (auto& byte : buffer) {
            byte = 7;
        }
    }
    double steady_seconds() override
    {
        // The steady clock never goes back, but its starting point is arbitrary, so only
        // differences between two readings mean anything.
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

std::string stamped(std::string_view code) { return std::string(stamp) + "\n" + std::string(code); }

// A sandbox bundle whose dispatch logs every event and runs `on_loaded` for "loaded".
std::string logging_bundle(std::string_view on_loaded = {})
{
    // The text before the first colon of a log call becomes the frame's first string and the rest
    // its second: 'info:event {}' arrives as "info" and "event {}". After `on_loaded` the "loaded"
    // branch falls through to the last log line, so callers that want no extra log end their
    // snippet with `return;`. The three names answered with '' leave no log at all.
    return stamped(R"(var H = __host;
globalThis.__kwDispatch = function (name, payload) {
  if (name === 'endTick' || name === 'nextScript' || name === 'scriptDone') return '';
  if (name === 'boot') { H('log', 'info:boot ' + JSON.parse(payload).html); return; }
  if (name === 'loaded') { )"
        + std::string(on_loaded) + R"( }
  H('log', 'info:' + name + ' ' + payload);
};
)");
}

// The frames a test looks at, as (kind, first text); the others (task marks, statistics)
// pass by.
using Seen = std::vector<std::pair<int, std::string>>;

// A renderer that knows nothing: enough for the glue to open and say it is ready.
helper::RendererBuilder double_builder()
{
    // Width and ratio are set while the pointer still has the double's own type. The explicit
    // conversion at the end makes the lambda return a pointer to the base Renderer.
    return [](std::shared_ptr<helper::LayoutDefaults const> const&, widget_sandbox::ends::RendererStart const& start,
               std::shared_ptr<widget_sandbox::remote::RemoteClient>) {
        auto renderer = std::make_unique<widget_sandbox::ends::testing::RendererDouble>();
        renderer->width = start.inner_width;
        renderer->ratio = start.device_pixel_ratio;
        return std::unique_ptr<widget_sandbox::ends::Renderer>(std::move(renderer));
    };
}

// The platform's Open control with a device pixel ratio of 2.
std::string open_control()
{
    // Ten bytes in all: two lead bytes, then the raw eight bytes of the double in the machine's
    // own byte order. The double 2 contains zero bytes, so the append needs its explicit length.
    std::string out = { char(0xFF), char(1) };
    double const ratio = 2;
    out.append(reinterpret_cast<char const*>(&ratio), 8);
    return out;
}

// The helper service over a socket pair. With a renderer builder, the service's serve loop
// is built as the service builds it, but its hosted widgets get that renderer (this build
// has none of its own, and a hosted widget boots only once its renderer is ready).
class Helper {
public:
    explicit Helper(std::optional<helper::RendererBuilder> renderer = std::nullopt)
    {
        auto pair = widget_sandbox::stream::testing::make_socket_pair().release_value();
        // Bounds each blocking receive on the test's end of the pair to 20 seconds, so a frame
        // that never comes fails the test instead of hanging it. The service's end gets no such
        // limit.
        timeval timeout { 20, 0 };
        ::setsockopt(pair.second, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        m_service = std::make_shared<widget_sandbox::stream::testing::SocketStream>(pair.first);
        m_messenger = std::make_unique<standin::Messenger>(
            std::make_shared<widget_sandbox::stream::testing::SocketStream>(pair.second), [](std::string_view) {});
        auto platform = std::make_shared<RealPlatform>();
        // Without a builder the real entry point runs on its own thread and m_context stays
        // unused. The lambda holds its own references to the stream and platform, not to this
        // object. A deferred launch would not do: nothing would serve the socket until someone
        // asked for the result.
        if (!renderer) {
            m_result = std::async(std::launch::async, [service = m_service, platform] {
                return helper::start_helper_service(service, std::string(build), nullptr, platform, std::nullopt);
            });
            return;
        }
        namespace host = widget_sandbox::host;
        auto sandbox
            = widget_sandbox::engine::widget_sandbox_start_from_opening(widget_sandbox::engine::DebugEvaluation::Off);
        m_context.stream = m_service;
        m_context.build = std::string(build);
        m_context.platform = platform;
        m_context.writer = std::make_shared<widget_sandbox::stream::FrameWriter>(m_service);
        // Must be set before the hosted factory below, which is built from this member. Both
        // factories get the same `sandbox`, so engine and hosted widgets start from one setup.
        m_context.engine_runtime_factory = host::script_engine_runtime_factory(sandbox);
        m_context.runtime_factory = host::hosted::widget_runtime_factory(
            helper::product_hosted_components(platform, m_context.engine_runtime_factory, sandbox,
                helper::make_renderer_factory(
                    helper::make_layout_defaults(), [] { return 5.0; }, std::nullopt, std::move(*renderer))));
        m_context.deliver_engine_frame = host::deliver_engine_frame;
        m_context.deliver_hosted_frame = host::deliver_hosted_frame;
        // The thread reads m_context through `this` without a lock, so each field has to be
        // assigned before this line and the Helper must outlive the loop.
        m_result = std::async(std::launch::async, [this] { return host::serve_connection(m_context); });
    }
    // Hanging up comes first, since the wait could otherwise last as long as the serve loop keeps
    // reading. This path matters when a failed ASSERT leaves a test before close(); after close()
    // the future is no longer valid and the wait is skipped.
    ~Helper()
    {
        m_messenger->hang_up();
        if (m_result.valid()) {
            m_result.wait();
        }
    }

    standin::Messenger& messenger() { return *m_messenger; }

    // Sends the opening with the three bundle texts, checks that the first frame back is the
    // acceptance, then opens runtime 1, the id that the tests' later frames use. `opening` chooses
    // between an engine stream and a hosting stream. A failed ASSERT leaves only this function,
    // not the calling test.
    void open(uint8_t opening, std::string_view sandbox, std::string_view validator, std::string_view renderer)
    {
        m_messenger->send_opening(opening, build, sandbox, validator, renderer);
        auto accepted = m_messenger->receive();
        ASSERT_FALSE(accepted.is_error());
        ASSERT_TRUE(accepted.value().has_value());
        ASSERT_EQ(accepted.value()->kind, kind::accepted);
        m_messenger->send(1, kind::open_runtime);
    }

    // Reads frames until one of `last` arrives (kept), answering blocking reports; the
    // frames of the kinds in `kept`.
    Seen read_until(uint8_t last, std::initializer_list<uint8_t> kept)
    {
        Seen seen;
        for (;;) {
            auto frame = m_messenger->receive();
            // This function returns a value, so it cannot use ASSERT. It records a failure and
            // hands back what it has, and the caller's comparison then shows how far the widget
            // came.
            if (frame.is_error() || !frame.value()) {
                ADD_FAILURE() << "the stream ended before kind " << int(last);
                return seen;
            }
            auto const& got = *frame.value();
            // The sender of a report waits for its answer, so an empty JSON object goes back under
            // the same runtime id before reading goes on.
            if (got.kind == kind::report) {
                m_messenger->send(got.runtime_id, kind::report_answer, { FrameField::text("{}") });
            }
            // The answer repeats the request's first text, so a request "x" gets "answered x".
            if (got.kind == kind::platform_request) {
                m_messenger->send(got.runtime_id, kind::platform_answer,
                    { FrameField::text("answered " + (got.strings.empty() ? std::string() : got.strings[0])) });
            }
            // The closing frame is recorded even when its kind is not in `kept`, so it is the last
            // entry of a complete result. A frame without texts is recorded with an empty string.
            if (got.kind == last || std::find(kept.begin(), kept.end(), got.kind) != kept.end()) {
                seen.emplace_back(got.kind, got.strings.empty() ? std::string() : got.strings[0]);
            }
            if (got.kind == last) {
                return seen;
            }
        }
    }

    // Ends the runtime and the connection, then returns the service's own result, which the tests
    // expect to be empty. Reading on until the stream ends keeps the service from stalling on a
    // full socket while it writes its last frames. It can be called once per Helper, because get()
    // empties the future.
    std::string close()
    {
        m_messenger->send(1, kind::close_runtime);
        m_messenger->hang_up();
        for (;;) {
            auto frame = m_messenger->receive();
            if (frame.is_error() || !frame.value()) {
                break;
            }
        }
        return m_result.get();
    }

private:
    std::shared_ptr<widget_sandbox::stream::testing::SocketStream> m_service;
    std::unique_ptr<standin::Messenger> m_messenger;
    widget_sandbox::host::ServeContext m_context;
    // Declared last and so destroyed first: a future from std::async blocks in its destructor
    // until the thread ends, while the context and streams it uses still exist.
    std::future<std::string> m_result;
};

// Builds the whole expected message. With "validator-bundle.js" and "protocol 1, profile 3, sdk 1"
// it begins "validator-bundle.js is widget-sandbox 0.6.5 (protocol 1, profile 3, sdk 1)". The
// version is fixed at 0.6.5 on both sides, so it suits only stamps that differ in the other
// numbers.
std::string mismatch(std::string_view name, std::string_view numbers)
{
    return std::string(name) + " is widget-sandbox 0.6.5 (" + std::string(numbers)
        + "), this glue is widget-sandbox 0.6.5 (protocol 1, profile 1, sdk 1): the bundles and the glue must come "
          "from one release (rebuild the bundles with pnpm build:desktop)";
}

}

// First in this file: the process's cache compiles at most four texts under one name, and
// the later tests boot many.
TEST(WidgetStart, widgets_of_one_bundle_boot_it_compiled_and_the_process_compiles_it_once)
{
    auto& cache = ozmin::vm::CompiledScriptCache::process();
    // The trailing comment makes this text differ from the other tests' bundles, so the count of
    // compilations below belongs to this test alone.
    std::string const bundle = logging_bundle("return;") + "// booted by two widgets\n";
    // The cache is shared by the whole process, so the test compares with a starting count instead
    // of expecting an absolute number.
    uint64_t const before = cache.compilations();
    for (int widget = 0; widget < 2; ++widget) {
        SCOPED_TRACE(widget);
        Helper helper;
        helper.open(kind::open_engine_stream, bundle, std::string(stamp), std::string(stamp));
        helper.messenger().send(1, kind::engine_start, { FrameField::text("<p>w</p>"), FrameField::text(settings) });
        std::string boot;
        // Reads frames itself because read_until() keeps only the first text, and the boot time is
        // in the second. A runtime failure also ends the loop, so a broken boot is reported at
        // once instead of after the receive timeout.
        for (;;) {
            auto frame = helper.messenger().receive();
            ASSERT_FALSE(frame.is_error());
            ASSERT_TRUE(frame.value().has_value());
            auto const& got = *frame.value();
            if (got.kind == kind::diagnostic && got.strings.size() == 2 && got.strings[0] == "boot") {
                boot = got.strings[1];
            }
            if (got.kind == kind::mark_loaded || got.kind == kind::runtime_failure) {
                EXPECT_EQ(got.kind, kind::mark_loaded);
                break;
            }
        }
        // The milliseconds vary from run to run, so only the text around them is checked.
        EXPECT_TRUE(boot.starts_with("sandbox bundle eval ") && boot.ends_with(" ms (compiled)")) << boot;
        EXPECT_EQ(helper.close(), "");
    }
    // Both widgets reported a compiled boot, yet the count rose by one: the second widget reused
    // the first one's compilation.
    EXPECT_EQ(cache.compilations(), before + 1);
}

TEST(WidgetStart, an_engine_stream_start_that_cannot_boot_ends_the_widget_with_its_reason)
{
    struct Case {
        std::string_view name;
        std::string sandbox;
        std::string validator;
        std::string renderer;
        Seen expected;
    };
    std::string const other_protocol = "/* widget-sandbox version=0.6.5 protocol=2 profile=1 sdk=1 */";
    // The frames before the failure tell the causes apart. A stamp that is missing or different
    // gives a bundle-mismatch diagnostic, and code that throws or does not parse gives an error
    // log. A missing or non-callable __kwDispatch, or a __host made non-configurable, gives the
    // failure alone. The failure text is the same in all of them.
    Case const cases[] = {
        { "a validator stamp of another release", logging_bundle(), other_protocol, std::string(stamp),
            { { kind::diagnostic, "bundle-mismatch" }, { kind::runtime_failure, "sandbox bundle failed to load" } } },
        { "a renderer stamp of another release", logging_bundle(), std::string(stamp),
            "/* widget-sandbox version=9 protocol=1 profile=1 sdk=4 */",
            { { kind::diagnostic, "bundle-mismatch" }, { kind::runtime_failure, "sandbox bundle failed to load" } } },
        { "a sandbox bundle without a stamp", "var __kwDispatch = function () {};", std::string(stamp), "",
            { { kind::diagnostic, "bundle-mismatch" }, { kind::runtime_failure, "sandbox bundle failed to load" } } },
        { "a sandbox bundle that throws", stamped("throw new TypeError('broken bundle');"), std::string(stamp), "",
            { { kind::log, "error" }, { kind::runtime_failure, "sandbox bundle failed to load" } } },
        { "a sandbox bundle that does not parse", stamped("var = ;"), std::string(stamp), "",
            { { kind::log, "error" }, { kind::runtime_failure, "sandbox bundle failed to load" } } },
        { "a sandbox bundle without __kwDispatch", stamped("var dispatch = function () {};"), std::string(stamp), "",
            { { kind::runtime_failure, "sandbox bundle failed to load" } } },
        { "a sandbox bundle whose __kwDispatch is no function", stamped("var __kwDispatch = 5;"), std::string(stamp),
            "", { { kind::runtime_failure, "sandbox bundle failed to load" } } },
        { "a sandbox bundle that freezes the host globals",
            stamped("var __kwDispatch = function () {}; Object.defineProperty(globalThis, '__host', "
                    "{ configurable: false });"),
            std::string(stamp), "", { { kind::runtime_failure, "sandbox bundle failed to load" } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Helper helper;
        helper.open(kind::open_engine_stream, c.sandbox, c.validator, c.renderer);
        helper.messenger().send(1, kind::engine_start, { FrameField::text("<p>w</p>"), FrameField::text(settings) });
        // mark_loaded is among the kept kinds, so a widget that reported itself loaded before
        // failing would break the comparison.
        Seen const seen = helper.read_until(kind::runtime_failure, { kind::diagnostic, kind::log, kind::mark_loaded });
        EXPECT_EQ(seen, c.expected);
        // A widget that fails to boot does not make the service fail: its result is still empty.
        EXPECT_EQ(helper.close(), "");
    }
}

TEST(WidgetStart, a_stamp_mismatch_names_the_bundle_and_both_releases)
{
    Helper helper;
    // Only the validator's profile differs (3 against 1), while the sandbox and renderer stamps
    // match, so the message has to name the validator bundle.
    helper.open(kind::open_engine_stream, logging_bundle(),
        "/* widget-sandbox version=0.6.5 protocol=1 profile=3 sdk=1 */", std::string(stamp));
    helper.messenger().send(1, kind::engine_start, { FrameField::text("<p>w</p>"), FrameField::text(settings) });
    auto frame = helper.messenger().receive();
    // Skips to the first diagnostic. The error test has to come before value() is looked at, and
    // the loop also stops when the stream ends, which the two ASSERTs then report.
    while (!frame.is_error() && frame.value() && frame.value()->kind != kind::diagnostic) {
        frame = helper.messenger().receive();
    }
    ASSERT_FALSE(frame.is_error());
    ASSERT_TRUE(frame.value().has_value());
    EXPECT_EQ(frame.value()->strings,
        (std::vector<std::string> {
            "bundle-mismatch", mismatch("validator-bundle.js", "protocol 1, profile 3, sdk 1") }));
    EXPECT_EQ(helper.close(), "");
}

TEST(WidgetStart, a_good_boot_runs_the_widget_and_its_events_on_an_engine_stream)
{
    Helper helper;
    helper.open(kind::open_engine_stream, logging_bundle("H('log', 'info:loaded'); H('raf', ''); return;"),
        std::string(stamp), std::string(stamp));
    // An input kept from before the start reaches the script after its boot.
    helper.messenger().send(1, kind::input_event, { FrameField::text(R"({"type":"early"})") });
    helper.messenger().send(1, kind::engine_start, { FrameField::text("<p>w</p>"), FrameField::text(settings) });
    Seen seen = helper.read_until(kind::mark_loaded, { kind::diagnostic, kind::log, kind::request_frame });
    // In order: the boot diagnostic, the log of the "boot" event, then the log and the frame
    // request made by the `on_loaded` snippet, and the loaded mark. The early input is not among
    // them, so its log can only come after the mark.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].first, kind::diagnostic);
    EXPECT_EQ(seen[0].second, "boot");
    EXPECT_EQ(seen[1], (std::pair<int, std::string> { kind::log, "info" }));
    EXPECT_EQ(seen[2], (std::pair<int, std::string> { kind::log, "info" }));
    EXPECT_EQ(seen[3], (std::pair<int, std::string> { kind::request_frame, "" }));
    EXPECT_EQ(seen[4], (std::pair<int, std::string> { kind::mark_loaded, "" }));

    helper.messenger().send(1, kind::input_event, { FrameField::text(R"({"type":"late"})") });
    auto frame = helper.messenger().receive();
    std::vector<std::string> logs;
    while (!frame.is_error() && frame.value() && logs.size() < 2) {
        if (frame.value()->kind == kind::log) {
            logs.push_back(frame.value()->strings.at(1));
        }
        // Receiving again after the second log would block until the timeout, as no further frame
        // need come.
        if (logs.size() < 2) {
            frame = helper.messenger().receive();
        }
    }
    EXPECT_EQ(logs, (std::vector<std::string> { R"(event {"type":"early"})", R"(event {"type":"late"})" }));
    EXPECT_EQ(helper.close(), "");
}

TEST(WidgetStart, a_hosted_start_boots_the_validator_from_the_opening)
{
    // processOps keeps only operations with a truthy `ok`. Of the two that the sandbox bundle
    // sends, {"ok":1,"n":1} passes and {"ok":0,"n":2} is dropped, which shows that this script
    // really ran on them.
    std::string const validator = stamped(R"(var __kwValidator = {
  create: function (theme) { __diag('created', theme); return 'ignored'; },
  processOps: function (j) { return JSON.stringify(JSON.parse(j).filter(function (op) { return op.ok; })); },
  nodeCount: function () { return 12.7; },
  markLoaded: function () { __diag('marked', ''); },
};
)");
    Helper helper(double_builder());
    helper.open(kind::open_hosting_stream,
        logging_bundle("H('ops', '[{\"ok\":1,\"n\":1},{\"ok\":0,\"n\":2}]'); return;"), validator, std::string(stamp));
    helper.messenger().send(1, kind::hosted_start,
        { FrameField::text("<p>w</p>"), FrameField::text(hosted_settings), FrameField::text(theme_setup) });
    // The renderer double becomes ready through this Open control, and the hosted widget boots
    // only after that.
    helper.messenger().send(1, kind::platform_message_in, { FrameField::text(open_control()) });
    // Runtime failures are kept too, so if the boot fails and node_count never comes, the returned
    // list still shows the reason.
    Seen const seen = helper.read_until(kind::node_count, { kind::validated_ops_copy, kind::runtime_failure });
    EXPECT_EQ(seen, (Seen { { kind::validated_ops_copy, R"([{"ok":1,"n":1}])" }, { kind::node_count, "" } }));
    EXPECT_EQ(helper.close(), "");
}

TEST(WidgetStart, a_hosted_start_fails_when_its_validator_bundle_cannot_boot)
{
    struct Case {
        std::string_view name;
        std::string validator;
        std::string failure;
    };
    // Each bundle fails at a later step than the one before: while it is evaluated, when
    // __kwValidator is looked up, and when create is called. The script's error text follows a
    // fixed prefix.
    Case const cases[] = {
        { "a bundle that throws", stamped("throw new Error('no validator');"),
            "the widget could not be built in the engine process: Error: no validator" },
        { "a bundle without __kwValidator", stamped("var v = 1;"),
            "the widget could not be built in the engine process: ReferenceError: __kwValidator is not defined" },
        { "a create that throws",
            stamped("var __kwValidator = { create: function () { throw new Error('bad theme'); } };"),
            "the widget could not be built in the engine process: Error: bad theme" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // No renderer builder and no Open control are needed, because the validator fails before a
        // renderer matters.
        Helper helper;
        helper.open(kind::open_hosting_stream, logging_bundle(), c.validator, std::string(stamp));
        helper.messenger().send(1, kind::hosted_start,
            { FrameField::text("<p>w</p>"), FrameField::text(hosted_settings), FrameField::text(theme_setup) });
        // Unlike on an engine stream, the thrown error arrives inside the failure text, and a
        // separate log frame would fail the comparison.
        Seen const seen = helper.read_until(kind::runtime_failure, { kind::log, kind::mark_loaded });
        EXPECT_EQ(seen, (Seen { { kind::runtime_failure, c.failure } }));
        EXPECT_EQ(helper.close(), "");
    }
}
