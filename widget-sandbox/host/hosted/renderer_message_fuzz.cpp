/*
 * Runs arbitrary bytes through the base64 decoder and, line by line, through the renderer-message
 * handler, all on the calling thread. The platform, engine and renderer are replaced by types that
 * do nothing, so what is exercised is the host's parsing and bookkeeping. One host and one state
 * serve all lines of an input.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "widget-sandbox/host/hosted/host_messages.h"
#include "widget-sandbox/host/hosted/hosted_runtime_state.h"

using namespace widget_sandbox::host;
using namespace widget_sandbox::host::hosted;

namespace {

class NullPlatform final : public widget_sandbox::service_api::PlatformServices {
public:
    double thread_cpu_seconds() override { return 0; }
    int32_t time_zone_offset(int64_t) override { return 0; }
    void random(std::span<uint8_t>) override { }
    // A fixed clock keeps runs repeatable; "gesture" and "release" messages then pass 1000.0
    // milliseconds to the engine.
    double steady_seconds() override { return 1; }
};

class NullEngine final : public ScriptEngine {
public:
    std::string evaluate(std::string_view) override { return {}; }
    void boot() override { }
    void queue_event(std::string) override { }
    void queue_activation(std::string, uint32_t) override { }
    void queue_frame(double) override { }
    void queue_viewport(double, double, double) override { }
    void queue_resize(std::string) override { }
    void queue_theme(std::string, TextMap) override { }
    void queue_safe_area(SafeArea const&) override { }
    void queue_visibility(bool) override { }
    void queue_chat_data(ChatPayload) override { }
    void pause(double) override { }
    void resume(double) override { }
    void charge_cpu(double) override { }
    void post_terminate(std::string) override { }
    void set_host_sink(std::shared_ptr<HostSink>) override { }
    void stop() override { }
};

class NullRenderer final : public RendererHandle {
public:
    void attach(RendererCallbacks) override { }
    void want_ready() override { }
    void host_message(std::string) override { }
    void set_theme(std::string_view) override { }
    void close() override { }
};

}

// Feeds each line of the input to the renderer-message handler of a host with a
// current query, and decodes the input as base64.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    (void)decode_base64(text);
    auto host = std::make_shared<HostedRuntimeState>(std::make_shared<NullPlatform>(),
        std::make_shared<HostThreadShared>(widget_sandbox::jobs::system_monotonic_clock()), HostNotices {}, 0.0);
    HostThreadState state(HostStartData {});
    host->install_renderer(state, std::make_shared<NullRenderer>());
    // The handler returns before looking at a message's type while there is no engine, so without
    // this line hardly anything would be reached.
    host->set_engine(std::make_shared<NullEngine>());
    host->send_query(state, std::string("{}"), host->register_query());
    while (!text.empty()) {
        size_t const end = text.find('\n');
        // For input without a newline `end` is npos and substr takes all that is left. "a\n\nb"
        // gives three messages: "a", an empty one and "b". What a line changes in `state`, such as
        // readiness or the gesture count, is still there for the next.
        host->handle_renderer_message(text.substr(0, end), state);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return 0;
}
