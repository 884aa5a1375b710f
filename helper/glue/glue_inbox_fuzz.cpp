// Message sequences into the glue's inbox with a renderer double: each message is one
// length byte and that many bytes. Whatever arrives, the glue must not crash, send at
// most one control 66, and send nothing at all after it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/check.h"
#include "helper/glue/testing/glue_fixture.h"

using namespace helper::glue::testing;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    GlueBench bench;
    bench.prepare = [](RendererDouble& r) {
        r.items.resize(3);
        r.items[1].payload = "x";
        r.pointer_events = { script_event("click"), script_event("contextmenu", "mouse") };
        r.frame_events = { script_event("contextmenu", "touch"), event_of("size") };
        r.resize_events = { event_of("size") };
        r.raise_frame_request = true;
        r.cursor_kind = 1;
    };
    size_t at = 0;
    size_t fatal_at = 0;
    bool ready_asked = false;
    while (at < size) {
        size_t const length = std::min<size_t>(data[at], size - at - 1);
        std::string message(reinterpret_cast<char const*>(data + at + 1), length);
        at += 1 + length;
        // A length byte of 255 asks for the ready notice instead.
        if (data[at - 1 - length] == 255 && !ready_asked) {
            bench.handle->want_ready();
            ready_asked = true;
        }
        bench.message(message);
        auto const sent = bench.sent();
        for (size_t i = fatal_at; i < sent.size(); ++i) {
            if (sent[i].size() >= 2 && uint8_t(sent[i][0]) == 0xFF && sent[i][1] == 66) {
                BASE_CHECK(fatal_at == 0);
                BASE_CHECK(i + 1 == sent.size());
                fatal_at = i + 1;
            }
        }
        if (fatal_at != 0) {
            BASE_CHECK(sent.size() == fatal_at);
        }
    }
    return 0;
}
