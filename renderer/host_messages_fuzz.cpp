// Sequences of host messages, frames and compositions on one renderer over a fake clock.
// Each line of the input is one step: "F" a frame, "C" a composition, "T" the clock 40 ms
// on, "I" input now, "P<phase> x y" a mouse's pointer input, anything else a host message
// text (often not JSON at all). After every step no scope is left open, and the selection's
// ends are character boundaries of the text runs.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "compositor/composition.h"
#include "document/testing/fake_messenger.h"
#include "renderer/frame_driver.h"
#include "renderer/host_messages.h"
#include "renderer/pointer_input.h"
#include "widget-sandbox/json/json_reader.h"

namespace {

constexpr std::string_view master
    = "html, body, div, p { display: block } head, style { display: none } body { user-select: text }";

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

// An end of the selection is none (0, 0) or a character boundary of one of its node's runs.
bool on_a_boundary(std::vector<renderer::LaidOutTextRun> const& runs, events::TextPosition const& end)
{
    if (end == events::TextPosition {}) {
        return true;
    }
    for (auto const& run : runs) {
        if (run.node != end.node || end.offset < run.offset || end.offset - run.offset > run.text.size()) {
            continue;
        }
        std::size_t const inside = end.offset - run.offset;
        auto const byte = inside < run.text.size() ? static_cast<unsigned char>(run.text[inside]) : 0;
        if (!(byte >= 0x80 && byte <= 0xBF)) {
            return true;
        }
    }
    return false;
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
        } else if (line.size() >= 2 && line[0] == 'P') {
            std::string const numbers(line.substr(2));
            char* rest = nullptr;
            double const x = std::strtod(numbers.c_str(), &rest);
            double const y = std::strtod(rest, nullptr);
            renderer::route_pointer(r, { line[1] - '0', x, y, 1, true, true, 0, 0 });
            // A press sets both ends from the runs of now (later changes may leave them
            // behind until the next press).
            renderer::rebuild_text_runs(r.text_runs, r.engine);
            check(line[1] != '0'
                    || (on_a_boundary(r.text_runs.runs, r.pointer.selection_anchor)
                        && on_a_boundary(r.text_runs.runs, r.pointer.selection_focus)),
                "a selection end inside a character");
        } else if (auto message
            = widget_sandbox::json::json_parse_text(line, 128, widget_sandbox::json::LoneSurrogates::Replace)) {
            renderer::handle_host_message(r, *message);
        }
        check(r.engine.frame_depth == 0 && r.engine.name_depth == 0, "a scope was left open");
        check(r.engine.scope_stack.empty(), "a relayout scope was left on the stack");
    }
    return 0;
}
