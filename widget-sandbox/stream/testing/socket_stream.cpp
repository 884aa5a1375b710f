/*
 * Carries a byte stream over a connected socket with blocking calls. Shutdown is meant to come
 * from another thread: it sets a flag that the read and write loops check around each system call,
 * then wakes them through the socket.
 */
#include "widget-sandbox/stream/testing/socket_stream.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

namespace widget_sandbox::stream::testing {

SocketStream::~SocketStream()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

size_t SocketStream::read(std::span<uint8_t> buffer)
{
    while (!m_closed) {
        ssize_t const got = ::recv(m_fd, buffer.data(), buffer.size(), 0);
        if (got >= 0) {
            // Bytes that arrive after the shutdown are dropped and reported as the end.
            return m_closed ? 0 : static_cast<size_t>(got);
        }
        // An interrupted call is retried; other errors look like the end of the stream to the
        // caller.
        if (errno != EINTR) {
            return 0;
        }
    }
    return 0;
}

bool SocketStream::write(std::span<uint8_t const> bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        if (m_closed) {
            return false;
        }
        // No SIGPIPE when the far end has gone: the write just fails.
        ssize_t const sent = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // A send may take only part of the bytes, so the loop goes on from here.
        done += static_cast<size_t>(sent);
    }
    return !m_closed;
}

void SocketStream::shutdown()
{
    // The flag must be set first, so that a call woken by the socket shutdown finds it. The
    // descriptor stays open until the destructor.
    m_closed = true;
    ::shutdown(m_fd, SHUT_RDWR);
}

base::Result<std::pair<int, int>> make_socket_pair()
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        return base::Error(std::string("socketpair: ") + std::strerror(errno));
    }
    return std::pair<int, int> { fds[0], fds[1] };
}

}
