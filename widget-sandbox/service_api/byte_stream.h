#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace widget_sandbox::service_api {

// A byte stream in both directions (the pipe to the messenger, or a test's socket).
// One reader and one writer may run at the same time on different threads; `shutdown`
// may come from any thread at any time and wakes both.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Reads up to `buffer.size()` bytes; the count read, never more than asked. 0 is the
    // end of the stream for every reader, and also its failure: the shell's C table
    // (`kw_helper_stream::read`) gives one answer for both, so no reader can tell a
    // failed read from a clean end.

    virtual size_t read(std::span<uint8_t> buffer) = 0;
    // Writes every byte; false when not all of them could be written.
    virtual bool write(std::span<uint8_t const> bytes) = 0;
    // Ends the stream in both directions and wakes any blocked read or write.
    virtual void shutdown() = 0;
};

}
