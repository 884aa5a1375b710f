#pragma once

#include <atomic>
#include <utility>

#include "base/result.h"
#include "widget-sandbox/service_api/byte_stream.h"

namespace widget_sandbox::stream::testing {

// A stream over one end of a connected socket (a socket pair): blocking reads and
// writes, `shutdown` wakes both. Owns the descriptor. Used where a test or a tool
// stands in for the messenger.
class SocketStream final : public service_api::ByteStream {
public:
    explicit SocketStream(int fd)
        : m_fd(fd)
    {
    }
    ~SocketStream() override;
    SocketStream(SocketStream const&) = delete;
    SocketStream& operator=(SocketStream const&) = delete;

    size_t read(std::span<uint8_t> buffer) override;
    bool write(std::span<uint8_t const> bytes) override;
    void shutdown() override;

    int fd() const { return m_fd; }

private:
    int m_fd;
    std::atomic<bool> m_closed { false };
};

// A connected pair of stream sockets (both ends close-on-exec).
base::Result<std::pair<int, int>> make_socket_pair();

}
