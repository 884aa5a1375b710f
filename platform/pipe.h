#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/result.h"

namespace platform {

// A handle value as the parent passes it: on Linux the number of an inherited file
// descriptor. Values that are no descriptor number are simply not pipes.
using Handle = uint64_t;

enum class FileType {
    Pipe, // A local stream-oriented socket or a pipe-like object.
    Other, // A regular file, a device, anything else, or no open descriptor at all.
};

// What kind of object `handle` names. A local (AF_UNIX) socket of any type counts
// as a pipe here; `pipe_info` tells the ends and modes apart.
FileType file_type(Handle handle);

struct PipeInfo {
    bool server_end { false }; // A listening socket: it accepts, it does not carry bytes.
    bool message_mode { false }; // Record boundaries are kept (SOCK_SEQPACKET, SOCK_DGRAM).
};

// The pipe's end and mode. Fails when the handle is no local socket, or a stream
// socket that is neither listening nor connected.
std::optional<PipeInfo> pipe_info(Handle handle);

// Keeps the handle from being inherited by any program started later (close-on-exec).
bool clear_inherit(Handle handle);

// Closes the handle. Never closes 0 or the all-ones value.
void close_handle(Handle handle);

// Restricts where the process loads libraries from. The dynamic loader has no
// switch for this once the process runs, so it succeeds; the confinement closes the
// file system around the process instead.
bool restrict_library_search();

// A manual-reset event: stays set until reset. Thread-safe.
class Event {
public:
    static base::Result<Event> create();
    Event(Event&& other) noexcept;
    Event& operator=(Event&& other) noexcept;
    Event(Event const&) = delete;
    Event& operator=(Event const&) = delete;
    ~Event();

    bool set();
    bool reset();
    bool is_set() const;
    int descriptor() const { return m_fd; }

private:
    explicit Event(int fd)
        : m_fd(fd)
    {
    }
    int m_fd { -1 };
};

// One transfer on a pipe that a shutdown event interrupts. Blocks until some bytes
// moved, the far end closed, the transfer failed, or `shutdown` was set; the number
// of bytes moved, or nothing when nothing moved (end of stream, failure or shutdown).
// At most one read and one write may run on a pipe at the same time.
std::optional<size_t> read_pipe(Handle handle, std::span<uint8_t> buffer, Event const& shutdown);
std::optional<size_t> write_pipe(Handle handle, std::span<uint8_t const> bytes, Event const& shutdown);

}
