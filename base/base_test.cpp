#include <gtest/gtest.h>

#include "base/checked_math.h"
#include "base/failure_text.h"
#include "base/result.h"

namespace {

constexpr std::string_view too_big = "too big";

base::Result<int> half_of_even(int n)
{
    if (n % 2 != 0) {
        return base::Error("odd");
    }
    if (n > 100) {
        return too_big;
    }
    return n / 2;
}

base::Result<int> quarter(int n)
{
    int half = BASE_TRY(half_of_even(n));
    return BASE_TRY(half_of_even(half));
}

}

TEST(Result, carries_value_or_error_and_try_passes_errors_on)
{
    struct Case {
        int input;
        bool ok;
        int value;
        std::string_view error;
    };
    Case const cases[]
        = { { 8, true, 2, "" }, { 6, false, 0, "odd" }, { 3, false, 0, "odd" }, { 400, false, 0, "too big" } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        auto r = quarter(c.input);
        ASSERT_EQ(r.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*r, c.value);
        } else {
            EXPECT_EQ(r.error().text(), c.error);
        }
    }
}

TEST(FailureText, quotes_and_cuts_after_64_bytes)
{
    EXPECT_EQ(base::quoted("abc"), "\"abc\"");
    std::string const exact(64, 'x');
    EXPECT_EQ(base::quoted(exact), "\"" + exact + "\"");
    EXPECT_EQ(base::quoted(exact + "y"), "\"" + exact + "...\"");
}

TEST(CheckedMath, reports_overflow)
{
    EXPECT_EQ(base::checked_add<uint32_t>(0xFFFFFFFFu, 1u), std::nullopt);
    EXPECT_EQ(base::checked_mul<uint64_t>(1ull << 32, 1ull << 32), std::nullopt);
    EXPECT_EQ(base::checked_add<int>(2, 3), 5);
}
