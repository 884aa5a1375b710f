#pragma once

#include <cstdint>

#include "base/check.h"

namespace document {

// Detects re-entrant use of one group of container state on its one thread: a second
// exclusive use while any use is active, or a shared use during an exclusive one, ends the
// process. Nothing waits; nothing is locked.
class BorrowFlag {
public:
    class Exclusive {
    public:
        explicit Exclusive(BorrowFlag& flag)
            : m_flag(flag)
        {
            BASE_CHECK(m_flag.m_count == 0);
            m_flag.m_count = -1;
        }
        ~Exclusive() { m_flag.m_count = 0; }
        Exclusive(Exclusive const&) = delete;
        Exclusive& operator=(Exclusive const&) = delete;

    private:
        BorrowFlag& m_flag;
    };

    class Shared {
    public:
        explicit Shared(BorrowFlag& flag)
            : m_flag(flag)
        {
            BASE_CHECK(m_flag.m_count >= 0);
            ++m_flag.m_count;
        }
        ~Shared() { --m_flag.m_count; }
        Shared(Shared const&) = delete;
        Shared& operator=(Shared const&) = delete;

    private:
        BorrowFlag& m_flag;
    };

    bool is_free() const { return m_count == 0; }

private:
    // -1 while borrowed exclusively, else the number of shared uses.
    std::int32_t m_count { 0 };
};

}
