// Arbitrary byte streams into the frame reader, read the way the serve loop reads
// (the opening cap first), from both sides, with small reads so that every fill path
// runs.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "widget-sandbox/stream/frame_kinds.h"
#include "widget-sandbox/stream/frame_reader.h"
#include "widget-sandbox/stream/testing/memory_stream.h"

using namespace widget_sandbox::stream;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The first byte picks the side and the read chunk; the rest is the stream.
    ReaderSide const side = (data[0] & 1) ? ReaderSide::Out : ReaderSide::In;
    size_t const chunk = size_t { 1 } + (data[0] >> 1);
    std::string input(reinterpret_cast<char const*>(data + 1), size - 1);
    FrameReader reader(std::make_shared<testing::MemoryStream>(std::move(input), chunk), side);
    uint32_t cap = opening_frame_cap;
    for (int frames = 0; frames < 10000; ++frames) {
        auto got = reader.read_frame(cap);
        cap = frame_cap;
        if (got.is_error()) {
            // Errors of the size checks and of an ended stream leave the reader where it
            // was; every later error leaves it at the next frame, so reading goes on.
            std::string const& text = got.error().text();
            if (text.starts_with("a frame of") || text.starts_with("the stream ended")) {
                break;
            }
            continue;
        }
        if (!*got) {
            break;
        }
        for (auto const& text : (*got)->strings) {
            // Touch every byte of the views, so a view past the buffer shows up.
            volatile char sink = 0;
            for (char c : text) {
                sink = sink ^ c;
            }
        }
    }
    return 0;
}
