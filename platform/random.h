#pragma once

#include <cstdint>
#include <span>

namespace platform {

// Fills `buffer` from the kernel's random generator. A generator that cannot fill
// the buffer ends the process: handing out unfilled bytes as random would be worse.
void fill_random(std::span<uint8_t> buffer);

// Draws from the generator once, without blocking, so that it is known to work
// before the process runs restricted. False when it cannot deliver.
bool random_source_ready();

}
