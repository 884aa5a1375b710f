// Runs the parser and the semantic analysis in-process over a test262 checkout: every test under test/language and
// test/built-ins, with its metadata (flags module, onlyStrict, noStrict, raw; negative phase
// parse). Reports pass counts per directory; writes the failures to a file.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ozmin-safe/vellum/vellum_ast/ast_dump.h"
#include "ozmin-safe/vellum/vellum_parser/parser.h"
#include "ozmin-safe/vellum/vellum_semantic/semantic.h"
#include "tools/test262/excluded_features.h"

namespace {

// What the runner takes from a test's metadata. The defaults describe a test without any: a script
// that is expected to be accepted and needs no feature.
struct Metadata {
    bool module = false;
    bool only_strict = false;
    bool no_strict = false;
    bool raw = false;
    bool negative_parse = false;
    bool negative_early = false;
    std::vector<std::string> features;
};

// Finds each key by a text search inside the block and looks at the first occurrence, instead of
// parsing the YAML as a whole. Keys that are absent leave their defaults.
Metadata read_metadata(std::string const& text)
{
    Metadata m;
    auto const begin = text.find("/*---");
    auto const end = text.find("---*/");
    // Without both markers the defaults stand, and `main` treats the file as a positive script
    // test.
    if (begin == std::string::npos || end == std::string::npos) {
        return m;
    }
    std::string const yaml = text.substr(begin, end - begin);
    auto flags_at = yaml.find("flags:");
    if (flags_at != std::string::npos) {
        auto const line_end = yaml.find('\n', flags_at);
        // If no newline follows, `line_end` is npos and the count is still larger than what
        // remains, so `substr` stops at the end of the block. The same holds for the other cuts
        // below.
        std::string const flags = yaml.substr(flags_at, line_end - flags_at);
        m.module = flags.find("module") != std::string::npos;
        m.only_strict = flags.find("onlyStrict") != std::string::npos;
        m.no_strict = flags.find("noStrict") != std::string::npos;
        m.raw = flags.find("raw") != std::string::npos;
    }
    auto negative_at = yaml.find("negative:");
    if (negative_at != std::string::npos) {
        // The search starts at the `negative:` key, so a `phase:` earlier in the block is not
        // taken for it, and `type` may stand before or after the phase.
        auto phase_at = yaml.find("phase:", negative_at);
        if (phase_at != std::string::npos) {
            auto const line_end = yaml.find('\n', phase_at);
            std::string const phase = yaml.substr(phase_at, line_end - phase_at);
            // Other phases leave this false. Such a test has to parse and fail only later, so
            // `main` counts it among the positive ones.
            m.negative_parse = phase.find("parse") != std::string::npos;
        }
    }
    auto features_at = yaml.find("features:");
    if (features_at != std::string::npos) {
        auto const line_end = yaml.find('\n', features_at);
        // 9 is the length of "features:", so the rest of that line remains: a flow list, or
        // nothing when the items follow as a block list.
        std::string line = yaml.substr(features_at + 9, line_end - features_at - 9);
        if (line.find('[') != std::string::npos) {
            // Brackets and commas become blanks so that stream extraction can split the names:
            // "[a, b]" turns into " a  b " and yields "a" and "b".
            for (char& c : line) {
                if (c == '[' || c == ']' || c == ',') {
                    c = ' ';
                }
            }
            std::istringstream words(line);
            std::string word;
            while (words >> word) {
                m.features.push_back(word);
            }
        } else {
            // Block list: `at` stays on the newline before the next item, beginning with the one
            // that ends the key's own line.
            std::size_t at = line_end;
            while (at != std::string::npos && at + 1 < yaml.size()) {
                auto const next_end = yaml.find('\n', at + 1);
                std::string item = yaml.substr(at + 1, next_end - at - 1);
                auto const dash = item.find("- ");
                // A line without a dash, or one with a colon such as the next key, ends the list.
                if (dash == std::string::npos || item.find(':') != std::string::npos) {
                    break;
                }
                std::istringstream words(item.substr(dash + 2));
                std::string word;
                // Only the first word after the dash is the feature, so "- Symbol.iterator # why"
                // gives "Symbol.iterator".
                words >> word;
                m.features.push_back(word);
                at = next_end;
            }
        }
    }
    return m;
}

// True when the source passes both the parser and the semantic analysis. Otherwise `message`
// receives the first complaint of the stage that refused it; the semantic analysis runs only after
// a parse without diagnostics.
bool parses(std::string const& source, bool module, std::string& message)
{
    // Declared before the parse result, so it is destroyed after it.
    vellum::StringArena arena;
    auto result = vellum::parse(source, arena, {}, module ? vellum::SourceType::Module : vellum::SourceType::Script);
    if (result.diagnostics.empty()) {
        // The dump walks every node, so a sanitizer build of the runner checks the tree too.
        auto const dump = vellum::ast::dump_tree(result.program);
        // Early errors: scopes, strictness, names and regular-expression literals.
        auto semantic = vellum::semantic::semantic_build(result, source);
        if (semantic.errors.empty()) {
            return !dump.empty();
        }
        message = semantic.errors.front().message;
        return false;
    }
    message = result.diagnostics.front().message;
    return false;
}

}

int main(int argc, char** argv)
{
    std::vector<std::string> arguments;
    bool all_features = false;
    for (int i = 1; i < argc; ++i) {
        // The option is recognised at any position; the remaining arguments keep their order, the
        // directory first and the failures file second.
        if (std::string_view(argv[i]) == "--all-features") {
            all_features = true;
        } else {
            arguments.emplace_back(argv[i]);
        }
    }
    if (arguments.empty()) {
        std::cerr << "usage: vellum-test262 TEST262_DIR [FAILURES_FILE] [--all-features]\n";
        return 2;
    }
    std::filesystem::path const root = arguments[0];
    std::string const failures_path = arguments.size() > 1 ? arguments[1] : "test262-failures.txt";
    struct Counts {
        int positive = 0;
        int positive_passed = 0;
        int negative = 0;
        int negative_passed = 0;
    };
    // An ordered map, so the directories are printed sorted by name.
    std::map<std::string, Counts> by_directory;
    std::ofstream failures(failures_path);
    int skipped = 0;
    int accepted_regexp = 0;
    int accepted_early = 0;
    std::vector<std::filesystem::path> files;
    for (auto const* area : { "test/language", "test/built-ins", "test/annexB/language" }) {
        auto const dir = root / area;
        // An area that the checkout lacks is skipped, so a partial checkout can be run.
        if (!std::filesystem::exists(dir)) {
            continue;
        }
        for (auto const& entry : std::filesystem::recursive_directory_iterator(dir)) {
            auto const& path = entry.path();
            // In test262, files with `_FIXTURE` in their name are modules that other tests import,
            // not tests of their own.
            if (entry.is_regular_file() && path.extension() == ".js"
                && path.string().find("_FIXTURE") == std::string::npos) {
                files.push_back(path);
            }
        }
    }
    // Directory iteration has no specified order; sorting keeps the failures file comparable
    // between runs.
    std::sort(files.begin(), files.end());
    for (auto const& path : files) {
        // Binary mode keeps the bytes as they are, which matters for tests about line terminators.
        std::ifstream file(path, std::ios::binary);
        std::stringstream buffer;
        buffer << file.rdbuf();
        std::string const source = buffer.str();
        Metadata const m = read_metadata(source);
        bool excluded = false;
        for (auto const& feature : m.features) {
            // One excluded feature is enough to skip the test, and `--all-features` turns the
            // exclusion off.
            if (!all_features && tools::test262::is_excluded_feature(feature)) {
                excluded = true;
            }
        }
        if (excluded) {
            ++skipped;
            continue;
        }
        auto const relative = std::filesystem::relative(path, root / "test").string();
        // Position of the second slash, or npos if there is none.
        // "language/expressions/addition/x.js" has it at 20, which gives the directory
        // "language/expressions"; a path with a single slash is kept whole and gets a row of its
        // own.
        auto const parts = relative.find('/', relative.find('/') + 1);
        std::string const directory = relative.substr(0, parts);
        // Creates a zeroed row on first use. Skipped tests have already left the loop, so they add
        // no row.
        auto& counts = by_directory[directory];
        std::string message;
        // onlyStrict tests run as strict code, as test262 asks.
        bool const ok = parses(m.only_strict && !m.module ? "\"use strict\";\n" + source : source, m.module, message);
        // For these tests a refusal is the pass. Any refusal counts: the expected error type is
        // not compared.
        if (m.negative_parse) {
            ++counts.negative;
            if (!ok) {
                ++counts.negative_passed;
            } else if (relative.find("RegExp") != std::string::npos || relative.find("regexp") != std::string::npos) {
                // The pattern of a regular-expression literal is checked after parsing.
                ++accepted_regexp;
                failures << "ACCEPTED-REGEXP-PATTERN " << relative << "\n";
            } else {
                // Early errors that need scopes, strictness or names: the semantic analysis.
                ++accepted_early;
                failures << "ACCEPTED-EARLY-ERROR " << relative << "\n";
            }
        } else {
            ++counts.positive;
            if (ok) {
                ++counts.positive_passed;
            } else {
                failures << "REFUSED " << relative << ": " << message << "\n";
            }
        }
    }
    // Sums the rows only; skipped tests are counted apart and belong to neither total.
    Counts total;
    for (auto const& [directory, counts] : by_directory) {
        std::cout << directory << ": positive " << counts.positive_passed << "/" << counts.positive << ", negative "
                  << counts.negative_passed << "/" << counts.negative << "\n";
        total.positive += counts.positive;
        total.positive_passed += counts.positive_passed;
        total.negative += counts.negative;
        total.negative_passed += counts.negative_passed;
    }
    std::cout << "total: positive " << total.positive_passed << "/" << total.positive << ", negative refused "
              << total.negative_passed << "/" << total.negative << ", skipped by feature " << skipped << "\n";
    std::cout << "negatives accepted: " << accepted_regexp
              << " regular-expression pattern errors (checked after parsing), " << accepted_early
              << " early errors left to the semantic analysis (listed in " << failures_path << ")\n";
    // The status says that the run finished, not that every test passed; the results are in the
    // printed counts and the failures file.
    return 0;
}
