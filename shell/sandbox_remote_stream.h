#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace shell {

// The stream the hand-over forwards the service's stream table to.
class SandboxRemoteStream {
public:
    virtual ~SandboxRemoteStream() = default;
    // Reads up to `length` bytes; the count read, 0 = nothing more.
    virtual size_t read(uint8_t* buffer, size_t length) = 0;
    // Writes every byte of `bytes`; false when that failed.
    virtual bool write(std::span<uint8_t const> bytes) = 0;
    // Ends both directions and wakes any blocked read or write.
    virtual void shutdown() = 0;
};

}
