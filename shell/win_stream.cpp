#include "shell/win_stream.h"

#include <algorithm>

#include "base/check.h"

namespace shell {

namespace {

// One transfer moves at most this much, as the system's transfer count is 32 bits.
constexpr size_t max_transfer = 0xFFFFFFFF;

}

WinStream::~WinStream()
{
    // The event goes before the pipe, the reverse of their making.
    {
        auto event = std::move(m_shutdown_event);
    }
    platform::close_handle(m_pipe);
}

size_t WinStream::read(uint8_t* buffer, size_t length)
{
    if (m_closed.load()) {
        return 0;
    }
    auto const count = platform::read_pipe(m_pipe, { buffer, std::min(length, max_transfer) }, m_shutdown_event);
    if (!count || m_closed.load()) {
        return 0;
    }
    return *count;
}

bool WinStream::write(std::span<uint8_t const> bytes)
{
    while (!bytes.empty()) {
        if (m_closed.load()) {
            return false;
        }
        auto const count
            = platform::write_pipe(m_pipe, bytes.first(std::min(bytes.size(), max_transfer)), m_shutdown_event);
        if (!count || m_closed.load() || *count == 0) {
            return false;
        }
        // More than was asked is a broken promise of the system.
        BASE_CHECK(*count <= bytes.size());
        bytes = bytes.subspan(*count);
    }
    return !m_closed.load();
}

void WinStream::shutdown()
{
    m_closed.store(true);
    m_shutdown_event.set();
}

}
