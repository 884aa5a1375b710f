// Frames through a socket pair: a sender thread writes frames with the frame writer as
// fast as the socket takes them, the measured thread reads them with the frame reader.
// The floor moves the same bytes with plain write and read calls on the same kind of
// socket pair. Small frames carry a 16-byte text, large ones 1 MiB.

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include "widget-sandbox/stream/frame_kinds.h"
#include "widget-sandbox/stream/frame_reader.h"
#include "widget-sandbox/stream/frame_writer.h"
#include "widget-sandbox/stream/testing/socket_stream.h"

using namespace widget_sandbox::stream;

namespace {

struct Pair {
    std::shared_ptr<testing::SocketStream> sender;
    std::shared_ptr<testing::SocketStream> receiver;

    Pair()
    {
        auto fds = testing::make_socket_pair().release_value();
        sender = std::make_shared<testing::SocketStream>(fds.first);
        receiver = std::make_shared<testing::SocketStream>(fds.second);
    }
};

// The image of one frame as the writer makes it, for the floor.
std::string frame_image(std::string const& text)
{
    std::string out;
    uint32_t const size = uint32_t(5 + 4 + text.size());
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out += char(v >> (8 * i));
        }
    };
    put32(size);
    put32(1);
    out += char(kind::ops);
    put32(uint32_t(text.size()));
    out += text;
    return out;
}

void bench_frames_roundtrip(benchmark::State& state)
{
    std::string const text(size_t(state.range(0)), 'x');
    Pair pair;
    std::thread sender([stream = pair.sender, &text] {
        FrameWriter writer(stream);
        while (writer.send_frame(1, kind::ops, { FrameField::text(text) })) { }
    });
    FrameReader reader(pair.receiver, ReaderSide::Out);
    for (auto _ : state) {
        auto frame = reader.read_frame(frame_cap);
        benchmark::DoNotOptimize(frame);
        if (!frame.has_value() || !*frame) {
            state.SkipWithError("the stream ended");
            break;
        }
    }
    pair.receiver->shutdown();
    pair.sender->shutdown();
    sender.join();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(text.size() + 13));
}

// The floor: the same bytes, written whole and read in full with plain socket calls.
void bench_frames_floor(benchmark::State& state)
{
    std::string const image = frame_image(std::string(size_t(state.range(0)), 'x'));
    Pair pair;
    std::atomic<bool> stop { false };
    int const send_fd = pair.sender->fd();
    std::thread sender([&] {
        while (!stop) {
            size_t done = 0;
            while (done < image.size()) {
                ssize_t const sent = ::send(send_fd, image.data() + done, image.size() - done, MSG_NOSIGNAL);
                if (sent <= 0) {
                    return;
                }
                done += size_t(sent);
            }
        }
    });
    std::string buffer(image.size(), '\0');
    int const receive_fd = pair.receiver->fd();
    for (auto _ : state) {
        size_t done = 0;
        while (done < buffer.size()) {
            ssize_t const got = ::read(receive_fd, buffer.data() + done, buffer.size() - done);
            if (got <= 0) {
                state.SkipWithError("the stream ended");
                break;
            }
            done += size_t(got);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    stop = true;
    pair.receiver->shutdown();
    pair.sender->shutdown();
    sender.join();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(image.size()));
}

}

BENCHMARK(bench_frames_roundtrip)->Arg(16)->Arg(1 << 20)->UseRealTime();
BENCHMARK(bench_frames_floor)->Arg(16)->Arg(1 << 20)->UseRealTime();

BENCHMARK_MAIN();
