// A main for a fuzz target's `LLVMFuzzerTestOneInput` that checks that the target's memory
// stays bounded over a long run. It calls the entry 100,000 times (or as often as its second
// argument says) over the seeds of one folder, and fails when the second half of the run
// reaches more live heap or more resident memory than the first half did. Every second call
// of a text seed appends a changing counter, so that caches keyed by the text (interned
// names, string tables) meet new keys; binary seeds (not UTF-8, or holding a NUL) go in as
// they are, since a counter after a frame or a chain recipe changes its lengths and counts,
// not a key.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <malloc.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size);

#if defined(__SANITIZE_ADDRESS__)
#define FUZZ_MEMORY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_MEMORY_ASAN 1
#endif
#endif

#ifdef FUZZ_MEMORY_ASAN
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();

// A small quarantine: freed blocks held back by ASan would otherwise grow the resident set
// for the first 256 MB of frees and hide whether the target itself grows.
extern "C" char const* __asan_default_options() { return "quarantine_size_mb=1"; }
#endif

namespace {

constexpr std::uint64_t default_runs = 100000;
// Memory figures taken over a run (every `runs / samples` calls).
constexpr std::uint64_t samples = 200;
// Allowed growth of the second half's peak over the first half's: a leak of a few bytes a
// run already exceeds the heap figure; the resident set moves in pages and arenas.
constexpr std::uint64_t heap_slack = 64 * 1024;
constexpr std::uint64_t resident_slack = 4 * 1024 * 1024;

std::uint64_t live_heap_bytes()
{
#ifdef FUZZ_MEMORY_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    auto const info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

std::uint64_t resident_bytes()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t total = 0;
    std::uint64_t resident = 0;
    statm >> total >> resident;
    return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

std::vector<std::string> read_seeds(std::filesystem::path const& folder)
{
    std::vector<std::filesystem::path> paths;
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            paths.push_back(entry.path());
        }
    }
    // A fixed order, so that every run of the test feeds the same sequence.
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> seeds;
    for (auto const& path : paths) {
        std::ifstream in(path, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return seeds;
}

bool is_text(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto const byte = static_cast<unsigned char>(bytes[i]);
        std::size_t const length = byte < 0x80 ? 1
            : byte >= 0xC2 && byte < 0xE0      ? 2
            : byte >= 0xE0 && byte < 0xF0      ? 3
            : byte >= 0xF0 && byte < 0xF5      ? 4
                                               : 0;
        if (byte == 0 || length == 0 || i + length > bytes.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

struct Peaks {
    std::uint64_t heap = 0;
    std::uint64_t resident = 0;
};

}

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s SEED_FOLDER [RUNS]\n", argv[0]);
        return 2;
    }
    std::uint64_t const runs = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : default_runs;
    if (runs < 2 * samples) {
        std::fprintf(stderr, "at least %llu runs\n", static_cast<unsigned long long>(2 * samples));
        return 2;
    }
    std::uint64_t const sample_every = runs / samples;
    auto seeds = read_seeds(argv[1]);
    if (seeds.empty()) {
        std::fprintf(stderr, "no seeds in %s\n", argv[1]);
        return 2;
    }
    std::vector<bool> text_seed;
    for (auto const& seed : seeds) {
        text_seed.push_back(is_text(seed));
    }
    Peaks halves[2];
    std::string input;
    for (std::uint64_t run = 0; run < runs; ++run) {
        auto const seed = (run / 2) % seeds.size();
        input = seeds[seed];
        if (run % 2 == 1 && text_seed[seed]) {
            input += std::to_string(run);
        }
        // A copy of exactly the input's size, as libFuzzer passes it: a read past the end
        // shows up under ASan.
        std::vector<std::uint8_t> bytes(input.begin(), input.end());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        if ((run + 1) % sample_every == 0) {
            auto& peak = halves[run < runs / 2 ? 0 : 1];
            peak.heap = std::max(peak.heap, live_heap_bytes());
            peak.resident = std::max(peak.resident, resident_bytes());
        }
    }
    std::printf("%zu seeds, %llu runs; peak live heap %llu then %llu bytes, peak resident %llu then %llu bytes\n",
        seeds.size(), static_cast<unsigned long long>(runs), static_cast<unsigned long long>(halves[0].heap),
        static_cast<unsigned long long>(halves[1].heap), static_cast<unsigned long long>(halves[0].resident),
        static_cast<unsigned long long>(halves[1].resident));
    bool const heap_grew = halves[1].heap > halves[0].heap + heap_slack;
    bool const resident_grew = halves[1].resident > halves[0].resident + resident_slack;
    if (heap_grew || resident_grew) {
        std::fprintf(stderr, "memory kept growing over the run (%s)\n",
            heap_grew && resident_grew ? "live heap and resident set"
                : heap_grew            ? "live heap"
                                       : "resident set");
        return 1;
    }
    return 0;
}
