/*
 * Replaces a real byte stream with two separate strings, so written bytes never come back through
 * a read; a test passes the output to a second stream for that. One mutex guards all state, which
 * lets several threads write while a test looks at the results.
 */
#pragma once

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "widget-sandbox/service_api/byte_stream.h"

namespace widget_sandbox::stream::testing {

// An in-memory stream for tests: reads hand out the input in chunks of at most
// `chunk` bytes and then end; writes are collected (or fail once `fail_writes` is set).
class MemoryStream final : public service_api::ByteStream {
public:
    explicit MemoryStream(std::string input = {}, size_t chunk = SIZE_MAX)
        : m_input(std::move(input))
        , m_chunk(chunk)
    {
    }

    // Returns 0 once shut or when the input is used up. With 2500 bytes, a chunk of 1000 and a
    // large buffer, the calls give 1000, 1000, 500 and then 0.
    size_t read(std::span<uint8_t> buffer) override
    {
        std::lock_guard lock(m_lock);
        if (m_shut) {
            return 0;
        }
        // Taking the smallest of the three keeps m_read within the input, so the subtraction
        // cannot wrap.
        size_t const count = std::min({ buffer.size(), m_chunk, m_input.size() - m_read });
        std::memcpy(buffer.data(), m_input.data() + m_read, count);
        m_read += count;
        ++m_reads;
        return count;
    }
    bool write(std::span<uint8_t const> bytes) override
    {
        std::lock_guard lock(m_lock);
        // Counted before the check, so refused writes are included.
        ++m_writes;
        if (m_shut || m_fail_writes) {
            return false;
        }
        m_output.append(reinterpret_cast<char const*>(bytes.data()), bytes.size());
        return true;
    }
    void shutdown() override
    {
        std::lock_guard lock(m_lock);
        // Nothing clears this again; later reads end and later writes fail.
        m_shut = true;
    }

    void set_fail_writes(bool fail)
    {
        std::lock_guard lock(m_lock);
        m_fail_writes = fail;
    }
    std::string output()
    {
        std::lock_guard lock(m_lock);
        return m_output;
    }
    size_t writes()
    {
        std::lock_guard lock(m_lock);
        return m_writes;
    }
    size_t reads()
    {
        std::lock_guard lock(m_lock);
        return m_reads;
    }
    bool is_shut()
    {
        std::lock_guard lock(m_lock);
        return m_shut;
    }

private:
    std::mutex m_lock;
    // Guarded by m_lock.
    std::string m_input;
    size_t m_chunk;
    size_t m_read { 0 };
    std::string m_output;
    size_t m_writes { 0 };
    size_t m_reads { 0 };
    bool m_shut { false };
    bool m_fail_writes { false };
};

}
