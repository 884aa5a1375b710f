// Sequences of host messages, frames and compositions on one renderer over a fake clock.
// Each line of the input is one step: "F" a frame, "C" a composition, "T" the clock 40 ms
// on, "I" input now, anything else a host message text (often not JSON at all). After
// every step no scope is left open.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "compositor/composition.h"
#include "document/testing/fake_messenger.h"
#include "renderer/frame_driver.h"
#include "renderer/host_messages.h"
#include "widget-sandbox/json/json_reader.h"

namespace {

constexpr std::string_view master = "html, body, div, p { display: block } head, style { display: none }";

std::shared_ptr<brindle::document::SharedEngineContext const> const& shared_context()
{
    static auto const context = brindle::document::make_shared_engine_context();
    return context;
}

void check(bool condition, char const* what)
{
    if (!condition) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    double now_ms = 5000;
    renderer::Renderer r(document::testing::FakeMessenger::make().second, shared_context(), std::string(master), 11);
    r.engine.clock_override = [&now_ms] { return now_ms; };
    r.engine.viewport_width = 120;
    r.engine.container().set_platform_width(120, 1);
    std::string_view input(reinterpret_cast<char const*>(data), size);
    for (int steps = 0; !input.empty() && steps < 64; ++steps) {
        auto const end = input.find('\n');
        std::string_view const line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        if (line == "F") {
            renderer::drive_frame(r);
        } else if (line == "C") {
            compositor::compose(r);
        } else if (line == "T") {
            now_ms += 40;
        } else if (line == "I") {
            r.pointer.last_input_s = now_ms / 1000;
        } else if (auto message
            = widget_sandbox::json::json_parse_text(line, 128, widget_sandbox::json::LoneSurrogates::Replace)) {
            renderer::handle_host_message(r, *message);
        }
        check(r.engine.frame_depth == 0 && r.engine.name_depth == 0, "a scope was left open");
        check(r.engine.scope_stack.empty(), "a relayout scope was left on the stack");
    }
    return 0;
}
