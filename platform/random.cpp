/*
 * Draws bytes from the kernel with `getrandom`, once in a form that must succeed and once as a
 * probe that reports failure to its caller. Both loop, because a call may deliver fewer bytes than
 * asked or be interrupted by a signal.
 */
#include "platform/random.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <sys/random.h>

#include "platform/platform_texts.h"

namespace platform {

void fill_random(std::span<uint8_t> buffer)
{
    size_t filled = 0;
    while (filled < buffer.size()) {
        ssize_t const count = getrandom(buffer.data() + filled, buffer.size() - filled, 0);
        if (count > 0) {
            filled += static_cast<size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A string_view need not end in a zero, so the length is passed as precision.
        std::fprintf(stderr, "%.*s\n", static_cast<int>(text::random_generator_failed.size()),
            text::random_generator_failed.data());
        std::abort();
    }
}

bool random_source_ready()
{
    uint8_t probe[16];
    size_t filled = 0;
    while (filled < sizeof probe) {
        // With GRND_NONBLOCK a generator that is not yet seeded fails with EAGAIN, which ends in
        // the false branch instead of a wait.
        ssize_t const count = getrandom(probe + filled, sizeof probe - filled, GRND_NONBLOCK);
        if (count > 0) {
            filled += static_cast<size_t>(count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

}
