/*
 * Checks the calendar arithmetic and the date text parser against worked values. The expected days
 * are themselves built with `make_day` through `day_of`, so fixed points such as day 0 for
 * 1970-01-01 and year 275760 for the largest time value tie the results to the real calendar.
 * Local-time results depend on hooks with a chosen offset, set on an `Agent`, and so do not vary
 * with the machine's zone. The parser tests run a table of texts, then a few inputs that are
 * padded, hold a NUL or are about 1 MiB long.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/date_parse.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/date_time.h"

namespace ozmin::vm {
namespace {

using namespace date;

// Takes the month as people write it, 1 to 12, while `make_day` counts from 0: `day_of(2020, 2,
// 29)` asks for month 1.
double day_of(int y, int m, int d) { return make_day(y, m - 1, d); }

TEST(DateTime, calendar_fields_and_field_making)
{
    EXPECT_EQ(make_day(2020, 1, 29), day_of(2020, 2, 29));
    // 2021 has no 29 February, so the extra day runs on into 1 March instead of giving NaN.
    EXPECT_EQ(make_day(2021, 1, 29), day_of(2021, 3, 1));
    // A month outside 0 to 11 moves the year: -1 is December of the year before, and 12 is January
    // of the year after.
    EXPECT_EQ(make_day(2020, -1, 1), day_of(2019, 12, 1));
    EXPECT_EQ(make_day(2020, 12, 1), day_of(2021, 1, 1));
    EXPECT_EQ(make_day(2020, 0.9, 1.9), day_of(2020, 1, 1));
    EXPECT_EQ(day_of(1970, 1, 1), 0);
    EXPECT_TRUE(std::isnan(make_day(NAN, 0, 1)));
    EXPECT_TRUE(std::isnan(make_day(2020, INFINITY, 1)));
    // Finite, but far past the year bound in `make_day`, so NaN comes from that check and not from
    // the test for infinities.
    EXPECT_TRUE(std::isnan(make_day(1e300, 0, 1)));
    EXPECT_TRUE(std::isnan(make_time(0, 0, 0, INFINITY)));
    EXPECT_EQ(year_from_time(-1), 1969);
    EXPECT_EQ(year_from_time(8.64e15), 275760);
    EXPECT_EQ(year_from_time(-8.64e15), -271821);
    // The last millisecond of 2000, a leap year by the 400-year rule; one millisecond more must
    // change the year.
    double end_of_2000 = make_date(day_of(2001, 1, 1), 0) - 1;
    EXPECT_EQ(year_from_time(end_of_2000), 2000);
    EXPECT_EQ(year_from_time(end_of_2000 + 1), 2001);
    EXPECT_EQ(week_day(0), 4);
    // One millisecond before the epoch is a Wednesday, which needs both the floor in `day` and a
    // remainder that is not negative.
    EXPECT_EQ(week_day(-1), 3);
    double leap_day = make_date(day_of(2024, 2, 29), 12 * ms_per_hour);
    EXPECT_EQ(month_from_time(leap_day), 1);
    EXPECT_EQ(date_from_time(leap_day), 29);
    double march_first = make_date(day_of(2023, 3, 1), 0);
    EXPECT_EQ(month_from_time(march_first), 2);
    EXPECT_EQ(date_from_time(march_first), 1);
    EXPECT_EQ(time_clip(8.64e15), 8.64e15);
    // 8.64e15 + 1 is below 2^53 and so an exact double; the test really is one millisecond past
    // the limit.
    EXPECT_TRUE(std::isnan(time_clip(8.64e15 + 1)));
    double clipped = time_clip(-0.5);
    EXPECT_EQ(clipped, 0);
    // -0 compares equal to 0, so the equality above cannot tell them apart and the sign bit is
    // tested on its own.
    EXPECT_FALSE(std::signbit(clipped));
    // Every day of four centuries round-trips through its fields.
    for (double d = day_of(1900, 1, 1); d < day_of(2300, 1, 1); ++d) {
        double t = d * ms_per_day;
        // The range holds 2000, which is a leap year, and 1900, 2100 and 2200, which are not.
        // ASSERT ends the test at the first bad day instead of reporting thousands.
        ASSERT_EQ(make_day(year_from_time(t), month_from_time(t), date_from_time(t)), d) << d;
    }
}

// A host whose local offset is fixed, or that of a zone with daylight saving as Central
// Europe has it since 1996 (UTC+1, UTC+2 from the last Sunday of March 01:00Z to the last
// Sunday of October 01:00Z).
class OffsetHooks final : public HostHooks {
public:
    // With `central_europe` set, `offset_ms` is ignored and the offset follows from the instant
    // asked about.
    explicit OffsetHooks(double offset_ms, bool central_europe = false)
        : m_offset(offset_ms)
        , m_central_europe(central_europe)
    {
    }
    double local_time_zone_offset(double t) const override
    {
        if (!m_central_europe) {
            return m_offset;
        }
        int32_t y = year_from_time(t);
        // Months count from 0 here, so 2 is March and 9 is October. Both have 31 days, so the walk
        // starts on the 31st and takes at most six steps back: 31 October 2025 is a Friday, and
        // five steps reach Sunday the 26th.
        auto last_sunday = [&](int month) {
            double d = make_day(y, month, 31);
            while (week_day(d * ms_per_day) != 0) {
                --d;
            }
            return make_date(d, ms_per_hour);
        };
        // Half-open: the instant of the March change already counts as summer, that of the October
        // change no longer does.
        bool summer = t >= last_sunday(2) && t < last_sunday(9);
        return summer ? 2 * ms_per_hour : ms_per_hour;
    }

private:
    double m_offset;
    bool m_central_europe;
};

TEST(DateTime, local_offsets_whole_minutes_and_transitions)
{
    Agent agent;
    OffsetHooks odd((5 * 3600 + 30 * 60 + 45) * 1000.0);
    agent.host_hooks = &odd;
    EXPECT_EQ(local_tza(agent, 0), (5 * 60 + 30) * ms_per_minute);
    OffsetHooks negative(-90 * 1000.0);
    agent.host_hooks = &negative;
    // Minus 90 seconds becomes minus one minute, not two, because the cut to whole minutes goes
    // towards zero.
    EXPECT_EQ(local_tza(agent, 0), -ms_per_minute);
    OffsetHooks berlin(0, true);
    agent.host_hooks = &berlin;
    // 2025-03-30 02:30 local does not exist: read with the offset before, as 01:30Z.
    double skipped = make_date(day_of(2025, 3, 30), 2.5 * ms_per_hour);
    EXPECT_EQ(utc(agent, skipped), make_date(day_of(2025, 3, 30), 1.5 * ms_per_hour));
    // 2025-10-26 02:30 local happens twice: the earlier instant, 00:30Z.
    double repeated = make_date(day_of(2025, 10, 26), 2.5 * ms_per_hour);
    EXPECT_EQ(utc(agent, repeated), make_date(day_of(2025, 10, 26), 0.5 * ms_per_hour));
    double summer = make_date(day_of(2025, 7, 1), 12 * ms_per_hour);
    EXPECT_EQ(utc(agent, summer), summer - 2 * ms_per_hour);
    // The round trip holds because this time is far from a transition; the skipped 02:30 above
    // would come back as 03:30.
    EXPECT_EQ(local_time(agent, utc(agent, summer)), summer);
}

TEST(DateParse, texts_and_their_time_values)
{
    Agent agent;
    OffsetHooks plus_one(ms_per_hour);
    agent.host_hooks = &plus_one;
    double const local = -ms_per_hour; // Local midnight of 1970-01-01 in UTC+1.
    auto at = [](int y, int mo, int d, double hours = 0) { return make_date(day_of(y, mo, d), hours * ms_per_hour); };
    struct Case {
        char const* text;
        double expected;
    };
    // Rows with `+ local` are read in the host's zone, the others in UTC or in a zone the text
    // names. A strict date alone is UTC, but with a time and no zone it is local. A leading space
    // or a one-digit month leaves the strict form, and then even a bare date is local. Two-digit
    // years split into 2026 for 26 and 1976 for 76, and "Dec 15" without a year falls in 2001.
    Case const cases[] = {
        { "2020", at(2020, 1, 1) },
        { "2020-01", at(2020, 1, 1) },
        { "2020-01-01", at(2020, 1, 1) },
        { "2020-01-01T00:00", at(2020, 1, 1) + local },
        { "2020-01-01T00:00Z", at(2020, 1, 1) },
        { "2020-01-01T01:00+01:00", at(2020, 1, 1) },
        { "+002020-01-01", at(2020, 1, 1) },
        { "-000000-01-01", NAN },
        { "-000001-01-01", at(-1, 1, 1) },
        { "2020-01-01T24:00", at(2020, 1, 2) + local },
        { "2020-01-01T24:00:01", NAN },
        { "2020-02-30", at(2020, 3, 1) },
        { "2020-13-01", NAN },
        { "2020-00-01", NAN },
        { "2020-01-01T10:00:00.5Z", at(2020, 1, 1, 10) + 500 },
        { "2020-01-01T10:00:00,123456Z", at(2020, 1, 1, 10) + 123 },
        { "2020-01-01T10:00:00+0100", at(2020, 1, 1, 9) },
        { "2020-01-01T10", NAN },
        { " 2020-01-01", at(2020, 1, 1) + local },
        { "2020-1-1", at(2020, 1, 1) + local },
        { "2020/01/01", at(2020, 1, 1) + local },
        { "1/2/2020", at(2020, 1, 2) + local },
        { "Tue Dec 15 2026 10:00:00 GMT+0100 (Central European Standard Time)", at(2026, 12, 15, 9) },
        { "Tue, 15 Dec 2026 09:00:00 GMT", at(2026, 12, 15, 9) },
        { "Dec 15 2026 10:00:00 EST", at(2026, 12, 15, 15) },
        { "Dec 15 2026 10:00:00 -0500", at(2026, 12, 15, 15) },
        { "Dec 15 2026 10:00:00-0500", NAN },
        { "December 15, 2026", at(2026, 12, 15) + local },
        { "15 dec 2026", at(2026, 12, 15) + local },
        { "Dec 15", at(2001, 12, 15) + local },
        { "Dec", NAN },
        { "12/15/26", at(2026, 12, 15) + local },
        { "12/15/76", at(1976, 12, 15) + local },
        { "12:30 PM 1/1/2020", at(2020, 1, 1, 12.5) + local },
        { "12:30 AM 1/1/2020", at(2020, 1, 1, 0.5) + local },
        { "13:00 AM 1/1/2020", NAN },
        { "1/1/2020 3 PM", NAN },
        { "(comment) 1/1/2020", at(2020, 1, 1) + local },
        { "1/1/2020 (a (nested) comment)", at(2020, 1, 1) + local },
        { "1/1/2020 (open", NAN },
        { "Zulu 1/1/2020", at(2020, 1, 1) },
        { "", NAN },
        { "Thu Jan 01 1970 00:00:00 GMT+0000", 0 },
        { "Thu, 01 Jan 1970 00:00:00 GMT", 0 },
        { "+275760-09-13T00:00:00.000Z", 8.64e15 },
        { "+275760-09-13T00:00:00.001Z", NAN },
        { "-271821-04-20T00:00:00.000Z", -8.64e15 },
        { "2020\xe2\x88\x92"
          "01",
            at(2020, 1, 1) },
        { "1/1/2020\xe2\x80\x83"
          "10:00",
            at(2020, 1, 1, 10) + local },
    };
    for (Case const& test : cases) {
        double t = parse_date_text(agent, test.text);
        // NaN is unequal to itself, so EXPECT_EQ could not pass for the rows that expect it.
        if (std::isnan(test.expected)) {
            EXPECT_TRUE(std::isnan(t)) << test.text << " gave " << t;
        } else {
            EXPECT_EQ(t, test.expected) << test.text;
        }
    }
    // 208 characters, longer than the lenient forms read, but the date stands at the front and
    // what is cut off is only spaces.
    std::string padded = "1/1/2020" + std::string(200, ' ');
    EXPECT_EQ(parse_date_text(agent, padded), at(2020, 1, 1) + local);
    // The explicit length of 5 keeps the leading NUL, where a plain C string would end. The
    // literal is split because "\02020" would be read as the octal escape \020 followed by "20".
    EXPECT_TRUE(std::isnan(parse_date_text(agent,
        std::string("\0"
                    "2020",
            5))));
}

TEST(DateParse, long_texts_take_bounded_work)
{
    Agent agent;
    // 1 MiB of digits, of spaces and of nested parentheses: each read in one pass of the
    // strict form and at most 127 units of the lenient ones.
    for (char fill : { '1', ' ', '(' }) {
        std::string text(1 << 20, fill);
        EXPECT_TRUE(std::isnan(parse_date_text(agent, text))) << fill;
    }
    // The valid date lies behind 1 MiB of parentheses, beyond the part the lenient forms look at,
    // so it must not be found.
    std::string nested = std::string(1 << 20, '(') + "1/1/2020";
    EXPECT_TRUE(std::isnan(parse_date_text(agent, nested)));
}

}
}
