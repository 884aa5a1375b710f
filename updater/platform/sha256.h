#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace updater::platform {

using Sha256 = std::array<uint8_t, 32>;

// SHA-256 (FIPS 180-4), with the x86 SHA extensions when the processor has them: the
// Updater hashes every byte it copies, so the hash sets the pace of an update.
class Sha256Hasher {
public:
    Sha256Hasher();
    void update(void const* data, size_t size);
    Sha256 finish();

private:
    std::array<uint32_t, 8> m_state;
    std::array<uint8_t, 64> m_block {};
    size_t m_buffered { 0 };
    uint64_t m_total { 0 };
};

Sha256 sha256(std::string_view bytes);

// Whether the hash uses the processor's SHA instructions; tests turn them off to check
// the portable rounds against the same vectors.
bool sha256_uses_extensions();
void sha256_allow_extensions(bool allow);

}
