#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/pipe.h"
#include "shell/sandbox_remote_stream.h"

namespace shell {

// The adopted pipe as a stream (the name is the messenger's; on Linux the pipe is a
// socket). One read and one write may run at the same time on
// different threads; `shutdown` may come from any thread at any time. Pipe errors
// never raise: reads give 0 and writes give false.
class WinStream final : public SandboxRemoteStream {
public:
    // Takes ownership of `pipe` and the shutdown event.
    WinStream(platform::Handle pipe, platform::Event shutdown_event)
        : m_pipe(pipe)
        , m_shutdown_event(std::move(shutdown_event))
    {
    }
    ~WinStream() override;
    WinStream(WinStream const&) = delete;
    WinStream& operator=(WinStream const&) = delete;

    size_t read(uint8_t* buffer, size_t length) override;
    bool write(std::span<uint8_t const> bytes) override;
    void shutdown() override;

private:
    platform::Handle m_pipe;
    platform::Event m_shutdown_event;
    std::atomic<bool> m_closed { false };
};

}
