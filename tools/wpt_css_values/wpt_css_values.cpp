// Runs the property-value parsing tests of the public web-platform-tests against the
// declaration parser and prints accept/refuse counts per file.
//
//   wpt_css_values WPT_ROOT [DEPARTURES_FILE] [--verbose]
//
// A departure line is "FILE | valid|invalid | PROPERTY: VALUE | REASON": a case whose
// result differs on purpose. The adapter fails on an unlisted failure and on a listed case
// that passes.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "brindle/css/document_container.h"
#include "brindle/css/text_utilities.h"
#include "brindle/media_query/media_features.h"
#include "brindle/string_id/document_names.h"
#include "brindle/style/style.h"

namespace tools::wpt_css_values {
namespace {

namespace fs = std::filesystem;
namespace css = brindle::css;

// Folder names below `css` in the checkout. Each is also the start of the file name used in the
// output and in the departures list, as in "css-color/parsing/NAME.html", so renaming one affects
// the listed entries.
constexpr char const* modules[] = { "css-backgrounds", "css-color", "css-values", "css-fonts", "css-flexbox",
    "css-align", "css-images", "css-lists", "css-text-decor", "css-box", "css-sizing" };

// One call found in a test file: whether it expects the value to be accepted, and its two literal
// arguments.
struct Case {
    bool valid { true };
    std::string property;
    std::string value;

    // Has to match, character for character, what `read_departures` builds from a line: "valid |
    // color: red", for example. A change to one needs the same change in the other.
    std::string key() const { return std::string(valid ? "valid" : "invalid") + " | " + property + ": " + value; }
};

// Gives the parser a fixed viewport of 800 by 600, so that results do not depend on the machine.
class ViewportContainer final : public css::DefaultDocumentContainer {
public:
    void get_media_features(brindle::media_query::MediaFeatures& features) override
    {
        features.media_type = 3;
        features.width = 800;
        features.height = 600;
    }
};

// A JavaScript string literal at `at` (a quote): its text, with `at` moved past it. Nothing
// for a template literal or anything that is not a literal.
bool read_string_literal(std::string const& text, std::size_t& at, std::string& out)
{
    // Fails without moving `at`, so the caller goes on searching from the same place.
    if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) {
        return false;
    }
    char quote = text[at++];
    out.clear();
    while (at < text.size() && text[at] != quote) {
        char c = text[at++];
        // A quoted literal cannot contain a raw line break, so this quote did not open a complete
        // one.
        if (c == '\n') {
            return false;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (at >= text.size()) {
            return false;
        }
        char escaped = text[at++];
        switch (escaped) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            // Four characters have to follow the `u`.
            if (at + 4 > text.size()) {
                return false;
            }
            auto code = std::stoul(text.substr(at, 4), nullptr, 16);
            at += 4;
            // UTF-8 of a code point below U+10000.
            if (code < 0x80) {
                out += static_cast<char>(code);
            } else if (code < 0x800) {
                out += static_cast<char>(0xc0 | (code >> 6));
                out += static_cast<char>(0x80 | (code & 0x3f));
            } else {
                out += static_cast<char>(0xe0 | (code >> 12));
                out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
                out += static_cast<char>(0x80 | (code & 0x3f));
            }
            break;
        }
        // An escaped quote or backslash stands for itself.
        default:
            out += escaped;
        }
    }
    // The text ended before the closing quote.
    if (at >= text.size()) {
        return false;
    }
    ++at;
    return true;
}

// Line breaks count as space, so arguments written on the line after the call are found too.
void skip_spaces(std::string const& text, std::size_t& at)
{
    while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\t' || text[at] == '\r')) {
        ++at;
    }
}

// Collects the calls by text search, without running the script: first all the valid ones, then
// all the invalid ones. A call whose first two arguments are not both string literals, such as one
// that passes a variable, is left out.
std::vector<Case> read_cases(std::string const& text)
{
    std::vector<Case> cases;
    for (bool valid : { true, false }) {
        // With the parenthesis included, a longer function name that only begins this way does not
        // match, and neither of the two patterns occurs inside the other.
        std::string call = valid ? "test_valid_value(" : "test_invalid_value(";
        // The loop has no step of its own: the body moves `at` past the call's name before any
        // `continue`, so the next search cannot find the same call again.
        for (auto at = text.find(call); at != std::string::npos; at = text.find(call, at)) {
            // A call inside a line comment is not run.
            auto line_start = text.rfind('\n', at);
            line_start = line_start == std::string::npos ? 0 : line_start + 1;
            // Looks for "//" between the start of the line and the call.
            bool commented = text.substr(line_start, at - line_start).find("//") != std::string::npos;
            at += call.size();
            Case c;
            c.valid = valid;
            skip_spaces(text, at);
            if (!read_string_literal(text, at, c.property)) {
                continue;
            }
            skip_spaces(text, at);
            if (at >= text.size() || text[at] != ',') {
                continue;
            }
            ++at;
            skip_spaces(text, at);
            // The literal is read before `commented` is tested, so `at` moves past it in either
            // case.
            if (!read_string_literal(text, at, c.value) || commented) {
                continue;
            }
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

// Parses the value as a declaration of the property into an empty style and looks at what was
// stored. Nothing stored means refused, and so does a style whose entries all have names that
// begin with "-bn-raw-".
bool accepts(Case const& c)
{
    // The name table and the style are made anew for each case, so no earlier declaration can make
    // a later one look accepted.
    auto shared = brindle::string_id::StringIdTable::with_builtin_names();
    brindle::string_id::DocumentNames names(*shared);
    brindle::style::Style style;
    ViewportContainer container;
    auto tokens = css::parse_css_text(c.value, css::parse_component_values | css::parse_without_whitespace);
    brindle::style::parse_css_declarations(
        style, names, names.intern(css::ascii_lowercase(c.property)), std::move(tokens), "", false, &container);
    return std::any_of(style.properties.begin(), style.properties.end(),
        [&](auto const& entry) { return !names.name_of(entry.first)->starts_with("-bn-raw-"); });
}

// Removes spaces only, at both ends; a text of nothing but spaces becomes empty.
std::string trimmed(std::string const& text)
{
    auto first = text.find_first_not_of(' ');
    auto last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// File, then "valid|invalid | property: value", from each line that is no comment.
std::map<std::string, std::set<std::string>> read_departures(fs::path const& path)
{
    std::map<std::string, std::set<std::string>> departures;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::vector<std::string> fields;
        std::size_t start = 0;
        // Splits at " | ", 3 characters wide. "a.html | valid | color: red | why" gives the fields
        // "a.html", "valid", "color: red" and "why", and is stored under "a.html" as "valid |
        // color: red".
        for (auto bar = line.find(" | "); bar != std::string::npos; bar = line.find(" | ", start)) {
            fields.push_back(trimmed(line.substr(start, bar - start)));
            start = bar + 3;
        }
        fields.push_back(trimmed(line.substr(start)));
        // A line with fewer than three fields is passed over. The reason is for readers of the
        // list and is not kept.
        if (fields.size() >= 3) {
            departures[fields[0]].insert(fields[1] + " | " + fields[2]);
        }
    }
    return departures;
}

// Returns 0 only if no case failed and no list entry is stale, 1 otherwise, and 2 when the root is
// not given.
int run(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: wpt_css_values WPT_ROOT [DEPARTURES_FILE] [--verbose]\n");
        return 2;
    }
    fs::path root = argv[1];
    std::map<std::string, std::set<std::string>> departures;
    bool verbose = false;
    for (int i = 2; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--verbose") {
            verbose = true;
        } else {
            // Any argument other than the option is taken as the list; a later one replaces an
            // earlier one.
            departures = read_departures(argument);
        }
    }
    int passed = 0;
    int departed = 0;
    int failed = 0;
    int stale = 0;
    for (auto const* module : modules) {
        auto folder = root / "css" / module / "parsing";
        // Modules without a parsing folder in this checkout are skipped, and list entries for
        // their files are then not checked.
        if (!fs::is_directory(folder)) {
            continue;
        }
        std::vector<fs::path> files;
        for (auto const& entry : fs::directory_iterator(folder)) {
            if (entry.path().extension() == ".html") {
                files.push_back(entry.path());
            }
        }
        // Directory order is unspecified; sorting keeps the output comparable between runs.
        std::sort(files.begin(), files.end());
        for (auto const& file : files) {
            std::ifstream in(file);
            std::stringstream text;
            text << in.rdbuf();
            auto name = std::string(module) + "/parsing/" + file.filename().string();
            // A file without entries gets an empty set here, so its cases all count as unlisted.
            auto const& listed = departures[name];
            int file_passed = 0;
            int file_departed = 0;
            int file_failed = 0;
            // The keys met in this file, needed afterwards to find entries that no longer match
            // any case.
            std::set<std::string> seen;
            for (auto const& c : read_cases(text.str())) {
                // True when the parser's answer is the one the test expects, so refusing an
                // invalid value is a success. This and the listing give four outcomes: passed,
                // departure, failed, or listed although it passes.
                bool ok = accepts(c) == c.valid;
                bool is_listed = listed.contains(c.key());
                seen.insert(c.key());
                if (ok && !is_listed) {
                    ++file_passed;
                } else if (!ok && is_listed) {
                    ++file_departed;
                } else if (!ok) {
                    ++file_failed;
                    std::printf("FAIL %s | %s\n", name.c_str(), c.key().c_str());
                } else {
                    // Counted as stale rather than passed, so an entry has to leave the list once
                    // its case behaves as the test expects.
                    ++stale;
                    std::printf("LISTED BUT PASSES %s | %s\n", name.c_str(), c.key().c_str());
                }
                if (verbose) {
                    std::printf("  %s %s\n", ok ? "ok  " : "diff", c.key().c_str());
                }
            }
            // Catches entries whose case was removed or reworded in the test file, which the loop
            // above could not meet.
            for (auto const& key : listed) {
                if (!seen.contains(key)) {
                    ++stale;
                    std::printf("LISTED BUT ABSENT %s | %s\n", name.c_str(), key.c_str());
                }
            }
            std::printf(
                "%-60s %4d passed %4d departures %4d failed\n", name.c_str(), file_passed, file_departed, file_failed);
            passed += file_passed;
            departed += file_departed;
            failed += file_failed;
        }
    }
    std::printf("total: %d passed, %d departures, %d failed, %d stale list entries\n", passed, departed, failed, stale);
    // Departures do not affect the status, but stale entries do, which keeps the list in step with
    // the parser.
    return failed == 0 && stale == 0 ? 0 : 1;
}

}
}

int main(int argc, char** argv) { return tools::wpt_css_values::run(argc, argv); }
