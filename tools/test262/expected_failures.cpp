/*
 * Parses the lists of known failures and finds the entry that covers a test.
 * read_expected_failures turns each well-formed line into an entry and gathers the malformed ones
 * as texts in `errors`, so that the caller can report them together. find then tries the entries
 * in order, and the first match wins.
 */
#include "tools/test262/expected_failures.h"

#include <fnmatch.h>

namespace tools::test262 {

ExpectedFailure const* ExpectedFailureList::find(std::string_view path, FrontMatter const& front_matter) const
{
    // fnmatch needs a terminated string, which a string_view does not promise.
    std::string const path_text(path);
    for (auto const& entry : entries) {
        if (entry.is_feature ? front_matter.has_feature(entry.pattern)
                             : fnmatch(entry.pattern.c_str(), path_text.c_str(), 0) == 0) {
            // The pointer stays valid only until `entries` changes.
            return &entry;
        }
    }
    return nullptr;
}

ExpectedFailureList read_expected_failures(std::string_view text)
{
    ExpectedFailureList list;
    size_t line_number = 0;
    while (!text.empty()) {
        ++line_number;
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        auto first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos || line[first] == '#') {
            continue;
        }
        line.remove_prefix(first);
        auto blank = line.find_first_of(" \t");
        auto reason_at
            = blank == std::string_view::npos ? std::string_view::npos : line.find_first_not_of(" \t\r", blank);
        // Covers a pattern alone as well as one followed by nothing but blanks, where the search
        // from the first blank finds no reason.
        if (reason_at == std::string_view::npos) {
            list.errors.push_back("line " + std::to_string(line_number) + ": an entry without a reason");
            continue;
        }
        std::string_view pattern = line.substr(0, blank);
        std::string_view reason = line.substr(reason_at);
        while (!reason.empty() && (reason.back() == ' ' || reason.back() == '\r')) {
            reason.remove_suffix(1);
        }
        ExpectedFailure entry;
        constexpr std::string_view feature_prefix = "feature:";
        if (pattern.substr(0, feature_prefix.size()) == feature_prefix) {
            entry.is_feature = true;
            pattern.remove_prefix(feature_prefix.size());
        }
        entry.pattern = std::string(pattern);
        entry.reason = std::string(reason);
        list.entries.push_back(std::move(entry));
    }
    return list;
}

}
