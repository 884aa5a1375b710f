// vellum-regexp PATTERN [FLAGS]: checks one pattern and prints its tree or its error.
// vellum-regexp --batch: reads records "<pattern bytes> <flags bytes>\n<pattern><flags>"
// from standard input and prints one line per record: "ok" or "error <message>".

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "ozmin-safe/vellum/vellum_regular_expression/pattern_parser.h"
#include "ozmin-safe/vellum/vellum_regular_expression/unicode_property_data.h"

namespace {

using namespace vellum::regular_expression;

// Applied to each of the two lengths on its own, before any buffer is allocated, so a corrupt
// header cannot request an arbitrary amount of memory.
constexpr std::size_t max_record_bytes = 64 * 1024 * 1024;

// Returns 0 at the end of input even if patterns were rejected. 2 means the framing broke: the
// start of the next record is then unknown, so reading stops.
int run_batch()
{
    std::string header;
    while (std::getline(std::cin, header)) {
        unsigned long long pattern_length = 0;
        unsigned long long flags_length = 0;
        if (std::sscanf(header.c_str(), "%llu %llu", &pattern_length, &flags_length) != 2
            || pattern_length > max_record_bytes || flags_length > max_record_bytes) {
            std::cerr << "vellum-regexp: bad record header\n";
            return 2;
        }
        // Lengths count bytes, so a pattern may itself hold newlines. After the header "3 1", the
        // bytes a+bi give the pattern "a+b" and the flags "i". The next header must follow at
        // once: an extra newline there would be read as an empty header and rejected.
        std::string pattern(pattern_length, '\0');
        std::string flags(flags_length, '\0');
        if (!std::cin.read(pattern.data(), static_cast<std::streamsize>(pattern_length))
            || !std::cin.read(flags.data(), static_cast<std::streamsize>(flags_length))) {
            std::cerr << "vellum-regexp: truncated record\n";
            return 2;
        }
        auto result = parse_regexp_pattern(PatternParseInput { pattern, flags, 0, 0 });
        if (result) {
            std::cout << "ok\n";
        } else {
            std::string message = result.error().message;
            for (auto& c : message) {
                if (c == '\n') {
                    // A line break inside the message would split the answer, and output lines
                    // would no longer match records one to one.
                    c = ' ';
                }
            }
            std::cout << "error " << message << '\n';
        }
        std::cout.flush();
    }
    return 0;
}

}

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--batch") == 0) {
        return run_batch();
    }
    if (argc == 2 && std::strcmp(argv[1], "--unicode-version") == 0) {
        std::cout << unicode::unicode_version() << '\n';
        return 0;
    }
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: vellum-regexp PATTERN [FLAGS] | --batch | --unicode-version\n";
        return 2;
    }
    std::string pattern = argv[1];
    std::optional<std::string_view> flags;
    if (argc == 3) {
        // Without this argument the optional stays disengaged, which is distinct from an empty
        // flags string.
        flags = argv[2];
    }
    auto result = parse_regexp_pattern(PatternParseInput { pattern, flags, 0, 0 });
    if (result) {
        std::cout << dump_pattern(*result) << '\n';
        return 0;
    }
    auto const& diagnostic = result.error();
    std::cout << diagnostic.message << '\n';
    if (diagnostic.labels) {
        for (auto const& label : *diagnostic.labels) {
            // The printed end is exclusive: offset 3 with length 2 gives 3..5.
            std::cout << "  at " << label.offset << ".." << label.offset + label.length << '\n';
        }
    }
    if (diagnostic.help) {
        std::cout << "  help: " << *diagnostic.help << '\n';
    }
    // A rejected pattern exits with 1, a wrong command line with 2.
    return 1;
}
