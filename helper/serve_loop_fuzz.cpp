// Arbitrary byte streams after a valid opening into the serve loop over an in-memory
// stream: the frame reader, the runtime-frame decoding and the runtimes they start (the
// engine stream with the scripted engine, the hosting stream with the hosted doubles).
// The loop must return, and every runtime thread must have ended by then.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "widget-sandbox/host/engine_stream/script_engine_runtime.h"
#include "widget-sandbox/host/engine_stream/testing/scripted_sandbox.h"
#include "widget-sandbox/host/hosted/served_runtime.h"
#include "widget-sandbox/host/hosted/testing/doubles.h"
#include "widget-sandbox/host/runtime_frames/runtime_frames.h"
#include "widget-sandbox/host/serve_loop.h"
#include "widget-sandbox/jobs/thread.h"
#include "widget-sandbox/stream/frame_kinds.h"
#include "widget-sandbox/stream/frame_writer.h"
#include "widget-sandbox/stream/testing/memory_stream.h"

using namespace widget_sandbox;
using namespace widget_sandbox::host;
using stream::FrameField;
using stream::testing::MemoryStream;

namespace {

constexpr std::string_view build = "7004007";

// The bytes of an opening frame of `opening_kind` that the serve loop accepts.
std::string opening_bytes(uint8_t opening_kind)
{
    auto sink = std::make_shared<MemoryStream>();
    stream::FrameWriter writer(sink);
    FrameField const fields[] = { FrameField::integer(1), FrameField::text(build),
        FrameField::text("/* widget-sandbox */"), FrameField::text("v"), FrameField::text("r") };
    if (!writer.send_frame(0, opening_kind, fields)) {
        std::fprintf(stderr, "the opening frame could not be written\n");
        std::abort();
    }
    return sink->output();
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    static std::string const engine_opening = opening_bytes(stream::kind::open_engine_stream);
    static std::string const hosting_opening = opening_bytes(stream::kind::open_hosting_stream);
    // The first byte picks the stream's role and the read chunk; the rest follows the
    // opening.
    bool const hosting = (data[0] & 1) != 0;
    size_t const chunk = size_t { 1 } + (data[0] >> 1);
    std::string input = hosting ? hosting_opening : engine_opening;
    input.append(reinterpret_cast<char const*>(data + 1), size - 1);

    auto platform = std::make_shared<hosted::testing::FakePlatform>();
    auto memory = std::make_shared<MemoryStream>(std::move(input), chunk);
    std::string result;
    {
        ServeContext context;
        context.stream = memory;
        context.build = std::string(build);
        context.platform = platform;
        context.writer = std::make_shared<stream::FrameWriter>(memory);
        context.deliver_engine_frame = deliver_engine_frame;
        context.deliver_hosted_frame = deliver_hosted_frame;
        auto journal = std::make_shared<host::testing::EngineJournal>();
        if (hosting) {
            auto doubles = std::make_shared<hosted::testing::Doubles>();
            context.runtime_factory
                = hosted::widget_runtime_factory(hosted::testing::doubled_components(doubles, platform));
            context.engine_runtime_factory = [](auto, auto, auto) -> std::shared_ptr<EngineRuntime> { return nullptr; };
        } else {
            context.engine_runtime_factory
                = script_engine_runtime_factory(host::testing::scripted_sandbox_start(journal));
        }
        result = serve_connection(context);
    }
    // Threads released from themselves run on detached; once they have returned, none of
    // the runtime threads may be left.
    jobs::detail::wait_for_self_released_threads_for_testing();
    if (size_t const left = hosted::testing::thread_count(); left != 0) {
        std::fprintf(stderr, "%zu runtime threads are left after the serve loop ended (%s)\n", left, result.c_str());
        std::abort();
    }
    return 0;
}
