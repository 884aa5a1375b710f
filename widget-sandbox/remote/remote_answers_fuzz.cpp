// Arbitrary answers to each of the client's requests: the first byte picks the request,
// the rest (cut at each 0xFE byte) are the answers given in turn. Whatever comes back,
// the client must not crash, and once it keeps a failure it must ask nothing more.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "base/check.h"
#include "widget-sandbox/remote/remote_client.h"

using namespace widget_sandbox;

namespace {

// Plays both the link and its sink. The client calls the non-virtual PlatformLink functions, which
// see an open link, fetch `sink()` and so land in the overrides here, where the calls are counted.
class AnsweringPlatform final : public remote::PlatformLink, public remote::PlatformSink {
public:
    bool is_link_closed() const override { return false; }
    PlatformSink& sink() override { return *this; }
    void send(std::string_view) override { ++sent; }
    std::optional<std::string> request(std::string_view) override
    {
        ++requests;
        // Running out of answers looks to the client like a platform that did not answer, which it
        // records as a failure.
        if (answers.empty()) {
            return std::nullopt;
        }
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
    void set_input_target(std::function<void(std::string)>) override { }

    std::deque<std::string> answers;
    size_t sent { 0 };
    size_t requests { 0 };
};

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    auto platform = std::make_shared<AnsweringPlatform>();
    std::string current;
    // Starts at 1 because byte 0 picks the request.
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0xFE) {
            platform->answers.push_back(current);
            current.clear();
        } else {
            current.push_back(char(data[i]));
        }
    }
    // The last piece has no 0xFE after it and is added here, possibly empty; a one byte input thus
    // still gives one answer, the empty one.
    platform->answers.push_back(current);
    wire::WireCaps caps = wire::glue_caps;
    caps.max_blob_bytes = 4096;
    // With at most three entries to a batch, the five texts below need more than one request.
    caps.max_batch_requests = 3;
    remote::RemoteClient client(platform, caps);
    std::string pixels;
    std::vector<remote::TextToMeasure> texts { { 1, "a" }, { 2, "bc" }, { 3, "" }, { 4, "def" }, { 5, "g" } };
    // Three neighbouring requests run on one client, so an earlier failure meets later calls: a
    // first byte of 5 runs cases 5, 0 and 1.
    for (int round = 0; round < 3; ++round) {
        switch ((data[0] + round) % 6) {
        case 0:
            (void)client.open_font_with_text("f", 12, 400, 0, "t");
            break;
        case 1:
            (void)client.open_font("f", 12, 400, 0);
            break;
        case 2:
            (void)client.measure_text(1, "x");
            break;
        case 3: {
            auto widths = client.measure_texts(texts);
            // Must hold after a failure too, since unmeasured entries stay 0.
            BASE_CHECK(widths.size() == texts.size());
            break;
        }
        case 4:
            (void)client.image_info(1, "img");
            break;
        case 5:
            if (client.read_pixels(1, 0, 0, data[0] % 5, 3, pixels)) {
                // Three rows of four bytes per pixel make 12 bytes for each unit of width; a width
                // of 0 expects no bytes.
                BASE_CHECK(pixels.size() == size_t(data[0] % 5) * 12);
            }
            break;
        }
    }
    if (client.failure()) {
        // The counters are compared around one call that would make a request and one that would
        // only send, so both ways out are covered.
        size_t const requests = platform->requests;
        size_t const sent = platform->sent;
        (void)client.measure_text(1, "x");
        client.release_font(1);
        BASE_CHECK(platform->requests == requests && platform->sent == sent);
    }
    return 0;
}
