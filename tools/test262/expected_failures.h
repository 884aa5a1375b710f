#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/test262/front_matter.h"

// The checked-in list of tests that are known to fail, each with its reason. One entry a line:
// a pattern, blanks, then the reason; `#` starts a comment line. A pattern is either
// `feature:NAME` (every test that names the feature) or a glob over the test's path below
// `test/`, in which `*` also crosses `/`.
namespace tools::test262 {

struct ExpectedFailure {
    std::string pattern;
    bool is_feature { false };
    std::string reason;
};

struct ExpectedFailureList {
    std::vector<ExpectedFailure> entries;
    // One text per malformed line (an entry without a reason), naming the line.
    std::vector<std::string> errors;

    // The entry that covers the test at `path`, if any.
    ExpectedFailure const* find(std::string_view path, FrontMatter const& front_matter) const;
};

ExpectedFailureList read_expected_failures(std::string_view text);

}
