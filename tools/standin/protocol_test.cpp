// The opening checks and the frame errors against the real program, confined, over its
// socket pair: each case shows what the messenger sees, the exit code and the line on
// standard error.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/standin/scenario.h"
#include "widget-sandbox/stream/frame_kinds.h"

namespace kind = widget_sandbox::stream::kind;

namespace {

using widget_sandbox::stream::FrameField;

constexpr std::string_view build = "7004007";

// A frame of unknown kind 40 for runtime 1: the frame writer refuses to make one.
std::string const unknown_kind_frame("\x05\0\0\0\x01\0\0\0\x28", 9);

struct Case {
    std::string_view name;
    // Sends what the case is about; the accepted opening is sent first when `opened`.
    std::function<void(standin::Messenger&, widget_sandbox::stream::testing::SocketStream&)> send;
    // Chooses what is expected as well as what is sent: when false, a refusal frame with `text`
    // must come before the end of the stream; when true, the stream ends without one.
    bool opened;
    // Expected word for word on standard error, and in the refusal where there is one.
    std::string text;
};

// Lets a case spoil the version or one of two stamps while the other fields stay acceptable, so
// the refusal can be put down to that field.
void opening(standin::Messenger& m, int64_t version, std::string_view validator, std::string_view renderer)
{
    m.send(0, kind::open_engine_stream,
        { FrameField::integer(version), FrameField::text(build), FrameField::text(standin::first_bundle_stamp),
            FrameField::text(validator), FrameField::text(renderer) });
}

// Any step that fails returns its error at once; `lines` belongs to the caller, so the frames seen
// until then can still be shown.
base::Result<void> run_case(Case const& c, std::vector<std::string>& lines)
{
    auto print = [&](std::string_view line) { lines.emplace_back(line); };
    auto process = BASE_TRY(standin::WickhelmProcess::start(WICKHELM_PROGRAM, standin::Confinement::Confined, 20));
    standin::Messenger messenger(process->pipe(), print);
    standin::ScenarioRun run(messenger, *process);
    if (c.opened) {
        messenger.send_opening(kind::open_engine_stream, build);
        // Waiting here makes sure that the failure falls after the opening and is not taken for a
        // refusal of it.
        BASE_TRY_VOID(run.expect(kind::accepted));
    }
    c.send(messenger, *process->pipe());
    if (!c.opened) {
        // Before the opening is accepted the failure is told to the messenger once.
        BASE_TRY_VOID(run.expect(kind::refused, c.text));
    }
    // Afterwards the stream just ends: no kind 65 after kind 64.
    BASE_TRY_VOID(run.expect_end());
    // For the first case the whole line is "Widget helper: stream version 2, this end's is 1" and
    // a newline.
    return run.expect_exit(1, "Widget helper: " + c.text + "\n");
}

}

TEST(StandinProtocol, refusals_and_connection_failures_reach_both_sides_with_their_texts)
{
    // Writes to the pipe directly, past the messenger, so these bytes get no "->" line. They are
    // captured by value because the returned function outlives the argument, and written by size
    // because they contain zeros.
    auto raw = [](std::string const& bytes) {
        return [bytes](standin::Messenger&, widget_sandbox::stream::testing::SocketStream& pipe) {
            ASSERT_TRUE(pipe.write({ reinterpret_cast<uint8_t const*>(bytes.data()), bytes.size() }));
        };
    };
    using widget_sandbox::stream::testing::SocketStream;
    // Each case breaks one rule. The long stamp has 4097 bytes, the smallest size past the bound
    // of 4096.
    Case const cases[] = {
        { "stream version 2",
            [](auto& m, SocketStream&) { opening(m, 2, standin::validator_stamp, standin::renderer_stamp); }, false,
            "stream version 2, this end's is 1" },
        { "validator stamp past its bound",
            [](auto& m, SocketStream&) { opening(m, 1, std::string(4097, 'v'), standin::renderer_stamp); }, false,
            "a validator stamp of 4097 bytes, past the bound of 4096" },
        { "renderer stamp of two lines",
            [](auto& m, SocketStream&) { opening(m, 1, standin::validator_stamp, "r\nr"); }, false,
            "a renderer stamp of more than one line" },
        { "a frame before the opening", [](auto& m, SocketStream&) { m.send(1, kind::open_runtime); }, false,
            "kind 2 first, not the opening" },
        { "an unknown kind first", raw(unknown_kind_frame), false, "an unknown kind 40" },
        { "a kind from the other side first",
            [](auto& m, SocketStream&) { m.send(0, kind::accepted, { FrameField::integer(1) }); }, false,
            "kind 64 from the other side" },
        { "an unknown kind", raw(unknown_kind_frame), true, "an unknown kind 40" },
        { "a kind from the other side",
            [](auto& m, SocketStream&) {
                m.send(1, kind::probe_answer, { FrameField::integer(1), FrameField::text("x") });
            },
            true, "kind 87 from the other side" },
        { "runtime ids going down",
            [](auto& m, SocketStream&) {
                // Opening 5 first is accepted, although no lower id was opened: ids need only go
                // up. The failure is that of 3, as the expected text shows.
                m.send(5, kind::open_runtime);
                m.send(3, kind::open_runtime);
            },
            true, "kind 2 on runtime 3, not above the last opened runtime 5" },
        { "a second opening", [](auto& m, SocketStream&) { m.send_opening(kind::open_engine_stream, build); }, true,
            "kind 1 after the opening" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, so that a failure shows only its own frames.
        std::vector<std::string> lines;
        auto result = run_case(c, lines);
        std::string shown;
        for (auto const& line : lines) {
            shown += line + "\n";
        }
        // Not fatal, so the other cases still run. The error is asked for only when there is one,
        // since the message is built from the result itself.
        EXPECT_FALSE(result.is_error()) << (result.is_error() ? result.error().text() : "") << "\n" << shown;
    }
}
