// Compiles one script or module and prints the listing of every executable made from it, in
// the order they were stored, so that listings can be compared as text. A source that does not
// parse or analyse prints its first diagnostic and exits with 1.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "ozmin-safe/ozmin_vm/engine/bytecode/testing/program_listing.h"

int main(int argc, char** argv)
{
    std::string path;
    bool module = false;
    for (int i = 1; i < argc; ++i) {
        std::string const argument = argv[i];
        if (argument == "--module") {
            module = true;
        } else if (path.empty()) {
            path = argument;
        } else {
            std::cerr << "usage: ozmin-dis FILE [--module]\n";
            return 2;
        }
    }
    if (path.empty()) {
        std::cerr << "usage: ozmin-dis FILE [--module]\n";
        return 2;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::cerr << "ozmin-dis: the file could not be read\n";
        return 2;
    }
    std::stringstream buffer;
    buffer << file.rdbuf();
    std::string const source = buffer.str();
    auto const listing = ozmin::vm::bytecode::testing::compile_and_list(source, module);
    if (!listing.compiled) {
        std::cout << path << ":" << listing.text << "\n";
        return 1;
    }
    std::cout << listing.text;
    return 0;
}
