#pragma once

#include <cstdio>
#include <string>

// All of standard input, read in blocks: an istreambuf_iterator over the synchronised
// std::cin reads one byte a call, which made reading a large page cost more than building it.
inline std::string read_standard_input()
{
    std::string text;
    char block[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, stdin)) > 0) {
        text.append(block, got);
    }
    return text;
}
