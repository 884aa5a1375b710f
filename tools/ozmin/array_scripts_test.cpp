#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tools/ozmin/shell.h"

// The Array built-ins through scripts: source to printed output.
namespace ozmin::shell {
namespace {

struct Outcome {
    int status { 0 };
    std::string out;
    std::string err;
};

Outcome run(std::string_view source, Options const& options = {})
{
    std::ostringstream out;
    std::ostringstream err;
    Shell shell(options, out, err);
    int status = shell.run_source(source);
    return { status, out.str(), err.str() };
}

struct Case {
    char const* source;
    char const* out;
};

void expect_output(std::initializer_list<Case> cases, Options const& options = {})
{
    for (Case const& test : cases) {
        Outcome outcome = run(test.source, options);
        EXPECT_EQ(outcome.err, "") << test.source;
        EXPECT_EQ(outcome.out, test.out) << test.source;
    }
}

// Stores past the end grow the element storage; the array and the stored value stay rooted
// across the heap check and the growth.
TEST(ArrayScripts, element_stores_past_the_end_grow_the_storage)
{
    expect_output({
        { "var n = []; n[0] = 1; print(n.length, n[0]);", "1 1\n" },
        { "var a = []; a[5] = 'x'; var b = [1]; b[1] = {}; print(a.length, a[5], 4 in a, b.length, typeof b[1]);",
            "6 x false 2 object\n" },
        { "var a = []; for (var i = 0; i < 5000; i++) a[i] = { i: i }; print(a.length, a[4999].i);", "5000 4999\n" },
    });
}

}
}
