// Parses one script or module, runs the semantic analysis (scopes and early errors) on a
// successful parse, and prints "ok" or the first diagnostic with its position.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ozmin-safe/vellum/vellum_parser/parser.h"
#include "ozmin-safe/vellum/vellum_semantic/semantic.h"

// Exits with 0 for an accepted source, 1 after printing a diagnostic, and 2 for wrong usage or a
// file that cannot be opened.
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
            std::cerr << "usage: vellum-parse FILE [--module]\n";
            return 2;
        }
    }
    if (path.empty()) {
        std::cerr << "usage: vellum-parse FILE [--module]\n";
        return 2;
    }
    // Binary mode keeps the file's bytes unchanged, so the diagnostic's offset can be counted off
    // against them.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::cerr << "vellum-parse: the file could not be read\n";
        return 2;
    }
    std::stringstream buffer;
    buffer << file.rdbuf();
    std::string const source = buffer.str();
    vellum::StringArena arena;
    auto result = vellum::parse(source, arena, {}, module ? vellum::SourceType::Module : vellum::SourceType::Script);
    // Lives outside the branch because `first` may refer to an element of it until the end.
    std::vector<vellum::Diagnostic> semantic_errors;
    if (result.diagnostics.empty()) {
        semantic_errors = vellum::semantic::semantic_build(result, source).errors;
        if (semantic_errors.empty()) {
            std::cout << "ok\n";
            return 0;
        }
    }
    // One of the two lists has an entry here: if both were empty, "ok" was printed above.
    auto const& first = result.diagnostics.empty() ? semantic_errors.front() : result.diagnostics.front();
    std::uint32_t const offset = first.offset();
    std::uint32_t line = 1;
    std::uint32_t column = 1;
    // Walks the bytes before the offset, counting from 1:1. UTF-8 continuation bytes add no
    // column, so for "a", a newline, "é=" and offset 4 the result is 2:2: the two bytes of "é"
    // count once.
    for (std::uint32_t i = 0; i < offset && i < source.size(); ++i) {
        if (source[i] == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(source[i]) & 0xC0) != 0x80) {
            ++column;
        }
    }
    std::cout << path << ":" << line << ":" << column << ": " << first.message << "\n";
    return 1;
}
