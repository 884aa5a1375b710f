/*
 * Splits time values into calendar fields, builds them from fields, and moves them between UTC and
 * local time. Fields start from `year_from_time`; the day within that year then gives month and
 * date through a table of month starts in a common year. Non-finite fields become NaN, which
 * `make_date` and `time_clip` pass on. Offsets come from the agent's host hooks through
 * `local_tza`, which both directions of the local conversion use.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/date_time.h"

#include <algorithm>
#include <cmath>

namespace ozmin::vm::date {

namespace {

// The floating remainder made non-negative.
double modulo(double x, double y)
{
    // fmod keeps the sign of x, so -1 modulo a day would stay -1; adding y gives 86399999, the
    // last millisecond of the day before.
    double r = std::fmod(x, y);
    return r < 0 ? r + y : r;
}

constexpr int days_before_month[13] = { 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365 };

bool is_leap_year(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}

double day(double t) { return std::floor(t / ms_per_day); }

double time_within_day(double t) { return modulo(t, ms_per_day); }

double day_from_year(double y)
{
    // Counts the leap days between 1970 and the start of y. For 2001 that is 365 * 31 + 8 - 1 + 1
    // = 11323: eight multiples of 4, less the century year 2000, which the 400-year term gives
    // back.
    return 365 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) + std::floor((y - 1601) / 400);
}

double time_from_year(double y) { return ms_per_day * day_from_year(y); }

int32_t year_from_time(double t)
{
    // The mean Gregorian year gives the year or the one after it.
    double estimate = std::floor((t + 15778476000.0) / 31556952000.0);
    // Converting NaN or an out-of-range double to an integer is undefined, so both are dealt with
    // before the cast.
    estimate = std::isnan(estimate) ? 0 : std::clamp(estimate, -2147483648.0, 2147483647.0);
    int64_t y = int64_t(estimate) + 1970;
    // For t = -1 the estimate is 1970, whose start, 0, lies after t, so the year steps back to
    // 1969.
    if (time_from_year(double(y)) > t) {
        --y;
    }
    engine_check(y >= INT32_MIN && y <= INT32_MAX, texts::arithmetic_overflow);
    return int32_t(y);
}

namespace {

// The day within the year and whether the year is a leap year.
struct DayInYear {
    int day;
    bool leap;
};

DayInYear day_in_year(double t)
{
    int32_t y = year_from_time(t);
    double d = day(t) - day_from_year(y);
    engine_check(d >= 0 && d <= 365, texts::unreachable);
    return { int(d), is_leap_year(y) };
}

}

int month_from_time(double t)
{
    DayInYear in = day_in_year(t);
    int d = in.day;
    // February is settled before the leap day is taken out: day 59 is 29 February in a leap year
    // but 1 March in a common one. From March on, subtracting `leap` makes the common-year table
    // fit.
    if (d < 59 + int(in.leap) && d >= 31) {
        return 1;
    }
    if (d < 31) {
        return 0;
    }
    d -= int(in.leap);
    int month = 2;
    while (month < 11 && d >= days_before_month[month + 1]) {
        ++month;
    }
    return month;
}

int date_from_time(double t)
{
    DayInYear in = day_in_year(t);
    int m = month_from_time(t);
    if (m < 2) {
        return in.day - days_before_month[m] + 1;
    }
    return in.day - int(in.leap) - days_before_month[m] + 1;
}

int week_day(double t) { return int(modulo(day(t) + 4, 7)); }
int hour_from_time(double t) { return int(modulo(std::floor(t / ms_per_hour), 24)); }
int min_from_time(double t) { return int(modulo(std::floor(t / ms_per_minute), 60)); }
int sec_from_time(double t) { return int(modulo(std::floor(t / ms_per_second), 60)); }
int ms_from_time(double t) { return int(modulo(t, ms_per_second)); }

double make_time(double hour, double min, double sec, double ms)
{
    if (!std::isfinite(hour) || !std::isfinite(min) || !std::isfinite(sec) || !std::isfinite(ms)) {
        return NAN;
    }
    return std::trunc(hour) * ms_per_hour + std::trunc(min) * ms_per_minute + std::trunc(sec) * ms_per_second
        + std::trunc(ms);
}

double make_day(double year, double month, double date)
{
    if (!std::isfinite(year) || !std::isfinite(month) || !std::isfinite(date)) {
        return NAN;
    }
    double y = std::trunc(year);
    double m = std::trunc(month);
    double dt = std::trunc(date);
    double ym = y + std::floor(m / 12);
    if (!std::isfinite(ym) || std::fabs(ym) > 1e9) {
        // Beyond any clippable time: the day would not fit the representable range anyway.
        return NAN;
    }
    int mn = int(modulo(m, 12));
    int k = mn >= 2 ? 1 : 0;
    // From March on, the count runs back 365 days from the start of the next year, which takes in
    // a leap day without testing for one. March 2020: 18628 - 365 + 59 = 18322.
    double days = day_from_year(ym + k) - 365 * k + days_before_month[mn];
    return std::floor((days * ms_per_day) / ms_per_day) + dt - 1;
}

double make_date(double day, double time)
{
    if (!std::isfinite(day) || !std::isfinite(time)) {
        return NAN;
    }
    double tv = day * ms_per_day + time;
    return std::isfinite(tv) ? tv : NAN;
}

double time_clip(double time)
{
    if (!std::isfinite(time) || std::fabs(time) > max_time) {
        return NAN;
    }
    // Adding +0 turns a -0, as from -0.5, into +0.
    return std::trunc(time) + 0.0;
}

double local_tza(Agent& agent, double t)
{
    if (!std::isfinite(t)) {
        return 0;
    }
    double offset = agent.host_hooks->local_time_zone_offset(t);
    if (!std::isfinite(offset)) {
        return 0;
    }
    return std::trunc(offset / ms_per_minute) * ms_per_minute;
}

double local_time(Agent& agent, double t) { return t + local_tza(agent, t); }

double utc(Agent& agent, double t)
{
    if (!std::isfinite(t)) {
        return NAN;
    }
    // The offsets a day before and after bracket any one transition near t.
    double before = local_tza(agent, t - ms_per_day);
    double after = local_tza(agent, t + ms_per_day);
    double early = t - before;
    double late = t - after;
    // A candidate fits if the offset in force at that instant is the one used to compute it. Both
    // fit for a repeated local time and neither for a skipped one, which falls through to `early`.
    bool early_fits = local_tza(agent, early) == before;
    bool late_fits = before == after ? early_fits : local_tza(agent, late) == after;
    if (early_fits && late_fits) {
        return std::min(early, late);
    }
    if (late_fits) {
        return late;
    }
    return early;
}

}
