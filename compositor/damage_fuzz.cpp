// The damage of two key lists against the brute-force pixel comparison: the bytes give the
// two lists (each key names a fixed rectangle, a canvas and a backdrop flag) and the
// changed canvases.
#include <cstdio>
#include <cstdlib>

#include "compositor/damage.h"
#include "compositor/testing/damage_oracle.h"

namespace {

compositor::ItemKey key_of(std::uint8_t byte)
{
    std::uint64_t const k = byte & 0x1F;
    return { k,
        { static_cast<float>(k * 7 % 13), static_cast<float>(k * 11 % 13), static_cast<float>(1 + k % 6),
            static_cast<float>(1 + k * 5 % 5) },
        static_cast<std::int32_t>(k % 5 == 0 ? k + 1 : 0), static_cast<std::uint8_t>(k % 7 == 6 ? 1 : 0) };
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    std::size_t const split = 1 + data[0] % (size - 1);
    std::vector<compositor::ItemKey> previous;
    std::vector<compositor::ItemKey> next;
    std::unordered_set<std::int32_t> canvases;
    for (std::size_t i = 1; i < size && i < 200; ++i) {
        (i < split ? previous : next).push_back(key_of(data[i]));
        if (data[i] & 0x80) {
            canvases.insert(static_cast<std::int32_t>((data[i] & 0x1F) + 1));
        }
    }
    auto const damage = compositor::damage_between(previous, next, canvases);
    auto const pixel = compositor::testing::first_uncovered_pixel(previous, next, canvases, damage, 20);
    if (pixel.first >= 0) {
        std::fprintf(stderr, "pixel %d, %d changed outside the damage\n", pixel.first, pixel.second);
        std::abort();
    }
    return 0;
}
