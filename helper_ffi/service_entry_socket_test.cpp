// The service entry over a real socket pair, with the test as the messenger.

#include <future>
#include <string>

#include <gtest/gtest.h>

#include "helper_ffi/kw_helper.h"
#include "widget-sandbox/host/testing/fake_messenger.h"
#include "widget-sandbox/stream/frame_kinds.h"

namespace kind = widget_sandbox::stream::kind;

using widget_sandbox::host::testing::FakeMessenger;
using widget_sandbox::stream::FrameField;

namespace {

using Stream = widget_sandbox::stream::testing::SocketStream;

size_t stream_read(void* user, uint8_t* buffer, size_t length)
{
    return static_cast<Stream*>(user)->read({ buffer, length });
}
uint8_t stream_write(void* user, uint8_t const* bytes, size_t length)
{
    return static_cast<Stream*>(user)->write({ bytes, length }) ? 1 : 0;
}
void stream_shutdown(void* user) { static_cast<Stream*>(user)->shutdown(); }
double seconds(void*) { return 1.0; }
int64_t micros(void*) { return 1000000; }
int32_t zone(void*, int64_t) { return 0; }
int32_t fill(void*, uint8_t* buffer, size_t length)
{
    std::fill(buffer, buffer + length, uint8_t { 7 });
    return 0;
}

struct Refusal {
    std::string text;
};
char const* refuse(void* user, ptrdiff_t* length)
{
    auto* refusal = static_cast<Refusal*>(user);
    *length = ptrdiff_t(refusal->text.size());
    return refusal->text.empty() ? nullptr : refusal->text.data();
}

// Hangs the messenger up when a test ends early, so the entry's thread ends too.
struct HangUpOnExit {
    FakeMessenger& messenger;
    ~HangUpOnExit() { messenger.hang_up(); }
};

// Runs the entry on its own thread against `messenger`; answers its text.
std::future<std::string> serve(
    FakeMessenger& messenger, std::string build, Refusal* lockdown, std::optional<ptrdiff_t> build_length = {})
{
    return std::async(std::launch::async, [&messenger, build, lockdown, build_length] {
        auto stream = messenger.service_end();
        kw_helper_stream table { stream.get(), stream_read, stream_write, stream_shutdown };
        kw_helper_platform platform { nullptr, seconds, seconds, micros, zone, fill };
        kw_helper_lockdown lockdown_table { lockdown, refuse };
        size_t length = 99;
        char* text = kw_helper_serve(&table, &platform, build.data(), build_length.value_or(ptrdiff_t(build.size())),
            lockdown ? &lockdown_table : nullptr, 0, &length);
        std::string out = text ? std::string(text, length) : std::string();
        kw_helper_free(text, length);
        // The shell's process ends here, which closes its end.
        stream->shutdown();
        return out;
    });
}

}

TEST(ServiceEntryOverSockets, an_accepted_connection_serves_and_ends_cleanly_when_the_pipe_closes)
{
    FakeMessenger messenger;
    Refusal passes;
    auto result = serve(messenger, "7004007", &passes);
    HangUpOnExit hang_up_on_exit { messenger };
    messenger.send_opening();
    auto accepted = messenger.next();
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(accepted->kind, kind::accepted);
    messenger.send(1, kind::open_runtime);
    messenger.send(1, kind::probe, { FrameField::integer(1), FrameField::text("1") });
    auto answer = messenger.next();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->kind, kind::probe_answer);
    EXPECT_EQ(answer->strings.at(0), "ERROR no runtime");
    messenger.hang_up();
    EXPECT_EQ(result.get(), "");
    EXPECT_FALSE(messenger.next().has_value());
}

TEST(ServiceEntryOverSockets, refusals_reach_the_messenger_as_65_and_the_shell_as_the_text)
{
    struct Case {
        std::string_view name;
        std::string build;
        std::string lockdown;
        std::string expected;
        std::optional<ptrdiff_t> build_length;
    };
    Case const cases[] = {
        { "lockdown", "7004007", "the process token is not restricted", "the process token is not restricted", {} },
        { "empty build", "", "", "build \"7004007\", this end's is \"\"", {} },
        { "build length -1", "7004007", "", "build \"7004007\", this end's is \"\"", -1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMessenger messenger;
        Refusal lockdown { c.lockdown };
        auto result = serve(messenger, c.build, &lockdown, c.build_length);
        HangUpOnExit hang_up_on_exit { messenger };
        messenger.send_opening();
        auto refused = messenger.next();
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->kind, kind::refused);
        EXPECT_EQ(refused->strings.at(0), c.expected);
        EXPECT_EQ(result.get(), c.expected);
    }
}

TEST(ServiceEntryOverSockets, a_failed_connection_returns_its_text)
{
    FakeMessenger messenger;
    auto result = serve(messenger, "7004007", nullptr);
    HangUpOnExit hang_up_on_exit { messenger };
    messenger.send_opening();
    EXPECT_EQ(messenger.next()->kind, kind::accepted);
    messenger.send(3, kind::close_runtime);
    EXPECT_EQ(result.get(), "kind 21 on runtime 3, which was never opened");
}
