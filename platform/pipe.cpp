/*
 * Treats inherited descriptors as pipe handles, classifies them, and moves bytes over them until a
 * shutdown event is set. Handles are range-checked before they become descriptors. A transfer
 * polls the event and the socket together, then makes one non-blocking call, and goes back to
 * polling when that call would block. The event is an eventfd, so the same poll can watch it
 * beside the socket.
 */
#include "platform/pipe.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/platform_texts.h"

namespace platform {

namespace {

std::optional<int> descriptor(Handle handle)
{
    // The check must precede the cast: 0x100000001 would otherwise be cut down to descriptor 1.
    if (handle > static_cast<Handle>(INT_MAX)) {
        return std::nullopt;
    }
    return static_cast<int>(handle);
}

std::optional<int> socket_option(int fd, int option)
{
    int value = 0;
    socklen_t length = sizeof value;
    if (getsockopt(fd, SOL_SOCKET, option, &value, &length) != 0) {
        return std::nullopt;
    }
    return value;
}

enum class Wait { Ready, Shutdown, Failed };

// Waits until `fd` is ready for `events` or the shutdown event is set; a set event
// wins over readiness, so a shutdown is seen before any further transfer.
Wait wait_for(int fd, short events, Event const& shutdown)
{
    for (;;) {
        pollfd fds[2] = { { shutdown.descriptor(), POLLIN, 0 }, { fd, events, 0 } };
        int const ready = poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Wait::Failed;
        }
        // Any result on the event counts, errors included, so a broken event ends the wait instead
        // of being polled again and again.
        if (fds[0].revents != 0) {
            return Wait::Shutdown;
        }
        if (fds[1].revents & POLLNVAL) {
            return Wait::Failed;
        }
        if (fds[1].revents != 0) {
            // Errors and hang-ups are reported by the transfer itself.
            return Wait::Ready;
        }
    }
}

}

FileType file_type(Handle handle)
{
    auto fd = descriptor(handle);
    struct stat status { };
    // The object has to be a socket, so a FIFO or an anonymous pipe(2) descriptor is answered as
    // Other.
    if (!fd || fstat(*fd, &status) != 0 || !S_ISSOCK(status.st_mode)) {
        return FileType::Other;
    }
    sockaddr_storage address {};
    socklen_t length = sizeof address;
    if (getsockname(*fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.ss_family != AF_UNIX) {
        return FileType::Other;
    }
    return FileType::Pipe;
}

std::optional<PipeInfo> pipe_info(Handle handle)
{
    auto fd = descriptor(handle);
    if (!fd || file_type(handle) != FileType::Pipe) {
        return std::nullopt;
    }
    auto type = socket_option(*fd, SO_TYPE);
    auto listening = socket_option(*fd, SO_ACCEPTCONN);
    if (!type || !listening) {
        return std::nullopt;
    }
    PipeInfo info;
    info.server_end = *listening != 0;
    info.message_mode = *type != SOCK_STREAM;
    // Only a non-listening stream socket must have a peer; an unconnected datagram or seqpacket
    // socket still gets an answer.
    if (!info.server_end && *type == SOCK_STREAM) {
        sockaddr_storage peer {};
        socklen_t length = sizeof peer;
        if (getpeername(*fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
            return std::nullopt; // Never connected: no pipe end at all.
        }
    }
    return info;
}

bool clear_inherit(Handle handle)
{
    auto fd = descriptor(handle);
    if (!fd) {
        return false;
    }
    int const flags = fcntl(*fd, F_GETFD);
    return flags >= 0 && fcntl(*fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

void close_handle(Handle handle)
{
    // Zero would otherwise pass the range check and close standard input.
    if (handle == 0 || handle == UINT64_MAX) {
        return;
    }
    if (auto fd = descriptor(handle)) {
        close(*fd);
    }
}

bool restrict_library_search() { return true; }

base::Result<Event> Event::create()
{
    // Starts clear. Non-blocking mode lets reset return at once on a clear event, and set at the
    // counter's ceiling, where both would otherwise block.
    int const fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) {
        return text::event_not_created;
    }
    return Event(fd);
}

Event::Event(Event&& other) noexcept
    : m_fd(other.m_fd)
{
    // The source gives up its descriptor, so only one destructor closes it.
    other.m_fd = -1;
}

Event& Event::operator=(Event&& other) noexcept
{
    // Without this check, a self-move would close the descriptor and then lose its number.
    if (this != &other) {
        if (m_fd >= 0) {
            close(m_fd);
        }
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

Event::~Event()
{
    if (m_fd >= 0) {
        close(m_fd);
    }
}

bool Event::set()
{
    uint64_t const one = 1;
    for (;;) {
        if (write(m_fd, &one, sizeof one) == sizeof one) {
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        // EAGAIN: the counter is already at its ceiling, so the event is set anyway.
        return errno == EAGAIN;
    }
}

bool Event::reset()
{
    uint64_t value = 0;
    for (;;) {
        // One read takes the whole counter and zeroes it, so a single reset undoes any number of
        // sets.
        if (read(m_fd, &value, sizeof value) == sizeof value) {
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EAGAIN; // Already clear.
    }
}

bool Event::is_set() const
{
    pollfd fd { m_fd, POLLIN, 0 };
    // A zero timeout only looks: the counter is not consumed and the event stays set.
    return poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN);
}

// Pass a non-empty buffer: receiving into an empty one yields 0, which is taken here as the end of
// the stream.
std::optional<size_t> read_pipe(Handle handle, std::span<uint8_t> buffer, Event const& shutdown)
{
    auto fd = descriptor(handle);
    if (!fd) {
        return std::nullopt;
    }
    for (;;) {
        switch (wait_for(*fd, POLLIN, shutdown)) {
        case Wait::Shutdown:
        case Wait::Failed:
            return std::nullopt;
        case Wait::Ready:
            break;
        }
        // Readiness can be gone by now. A blocking receive would then sleep without watching the
        // event, so EAGAIN leads back to the wait.
        ssize_t const count = recv(*fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (count > 0) {
            return static_cast<size_t>(count);
        }
        if (count == 0) {
            return std::nullopt; // The far end closed.
        }
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            return std::nullopt;
        }
    }
}

std::optional<size_t> write_pipe(Handle handle, std::span<uint8_t const> bytes, Event const& shutdown)
{
    auto fd = descriptor(handle);
    if (!fd) {
        return std::nullopt;
    }
    for (;;) {
        switch (wait_for(*fd, POLLOUT, shutdown)) {
        case Wait::Shutdown:
        case Wait::Failed:
            return std::nullopt;
        case Wait::Ready:
            break;
        }
        // MSG_NOSIGNAL: a closed far end is a failed write, not a SIGPIPE.
        ssize_t const count = send(*fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        // The socket may take only part of the bytes, so the caller must send the rest. Unlike in
        // read_pipe, a count of 0 is a success.
        if (count >= 0) {
            return static_cast<size_t>(count);
        }
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            return std::nullopt;
        }
    }
}

}
