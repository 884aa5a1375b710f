// tamsin-tree: parses an HTML document from standard input and prints its tree in
// the html5lib tree-construction format.
//
//   tamsin-tree            one document: all of standard input
//   tamsin-tree --batch    many documents: each "<byte count>\n<bytes>", each tree
//                          followed by a line "#end"
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "brindle/tamsin/parse_html.h"
#include "brindle/tamsin/tree_dump.h"

namespace {

std::string read_all(std::istream& in)
{
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void print_tree(std::string_view input)
{
    auto output = brindle::tamsin::parse_html(input);
    auto dump = brindle::tamsin::dump_tree(output, input);
    std::fwrite(dump.data(), 1, dump.size(), stdout);
}

}

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    bool batch = argc > 1 && std::string_view(argv[1]) == "--batch";
    if (!batch) {
        print_tree(read_all(std::cin));
        return 0;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) {
            continue;
        }
        std::size_t length = 0;
        try {
            length = std::stoul(line);
        } catch (...) {
            std::fprintf(stderr, "tamsin-tree: a batch record without a byte count\n");
            return 1;
        }
        std::string input(length, '\0');
        std::cin.read(input.data(), static_cast<std::streamsize>(length));
        if (static_cast<std::size_t>(std::cin.gcount()) != length) {
            std::fprintf(stderr, "tamsin-tree: a batch record cut short\n");
            return 1;
        }
        print_tree(input);
        std::fputs("#end\n", stdout);
        std::fflush(stdout);
    }
    return 0;
}
