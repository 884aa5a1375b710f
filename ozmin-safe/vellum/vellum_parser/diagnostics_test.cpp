// The golden table of the parser's diagnostics: every case of `diagnostics_test.golden` is
// parsed and its diagnostics (code and message, in order) must be the ones written under it.
// Run with VELLUM_REGENERATE_GOLDEN=1 to write the file anew from what the parser reports;
// the file is then reviewed like code.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/mman.h>

#include "ozmin-safe/vellum/vellum_parser/parser.h"

namespace vellum {
namespace {

// A case line is "<script|module> <source>", where "<NL>" in the source stands for a line
// break; the lines under it that start with "  -> " are its diagnostics, "  -> ok" for none.
// Lines starting with "#" and blank lines are kept as they are.
std::string decode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, 4) == "<NL>") {
            out += '\n';
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string describe(std::string_view source, SourceType type)
{
    StringArena arena;
    auto result = parse(source, arena, {}, type);
    if (result.diagnostics.empty()) {
        return "  -> ok\n";
    }
    std::string out;
    for (auto const& diagnostic : result.diagnostics) {
        out += "  -> ";
        if (diagnostic.code) {
            out += "TS" + *diagnostic.code + " ";
        }
        out += diagnostic.message + "\n";
    }
    return out;
}

TEST(ParserDiagnostics, match_the_golden_table)
{
    std::string const path = VELLUM_PARSER_SOURCE_DIR "/diagnostics_test.golden";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::string expected;
    std::string regenerated;
    std::string line;
    std::size_t cases = 0;
    while (std::getline(in, line)) {
        expected += line + "\n";
        if (line.rfind("  -> ", 0) == 0) {
            continue;
        }
        regenerated += line + "\n";
        if (line.empty() || line[0] == '#') {
            continue;
        }
        auto const space = line.find(' ');
        ASSERT_NE(space, std::string::npos) << line;
        auto const kind = line.substr(0, space);
        ASSERT_TRUE(kind == "script" || kind == "module") << line;
        auto const source = decode(std::string_view(line).substr(space + 1));
        auto const got = describe(source, kind == "module" ? SourceType::Module : SourceType::Script);
        regenerated += got;
        ++cases;
    }
    EXPECT_GT(cases, 100u);
    if (std::getenv("VELLUM_REGENERATE_GOLDEN")) {
        std::ofstream(path) << regenerated;
        GTEST_SKIP() << "wrote " << path;
    }
    // Compared case by case, so a failure names its source.
    std::istringstream want(expected), have(regenerated);
    std::string want_line, have_line, current;
    while (true) {
        bool const more_want = static_cast<bool>(std::getline(want, want_line));
        bool const more_have = static_cast<bool>(std::getline(have, have_line));
        if (!more_want && !more_have) {
            break;
        }
        if (more_want && want_line.rfind("  -> ", 0) != 0) {
            current = want_line;
        }
        ASSERT_EQ(more_want ? want_line : "<end>", more_have ? have_line : "<end>") << "in the case " << current;
    }
}

// The text that a line of the table cannot reach: a source of 4 GiB.
TEST(ParserDiagnostics, refuse_a_source_of_4_gib)
{
    // Address space only: the parse refuses the length before it reads a byte.
    std::size_t const size = std::size_t { 1 } << 32;
    void* block = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    StringArena arena;
    auto const result = parse(std::string_view(static_cast<char const*>(block), size), arena, {}, SourceType::Script);
    munmap(block, size);
    ASSERT_EQ(result.diagnostics.size(), 1u);
    EXPECT_EQ(result.diagnostics[0].message, "Source length exceeds 4 GiB limit");
    EXPECT_TRUE(result.aborted);
}

}
}
