#pragma once

#include <cstdint>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

// Time values and their arithmetic, as ECMA-262's Date Objects chapter names them: the
// calendar fields of a time value in milliseconds since 1970-01-01T00:00:00Z, the making of
// time values from fields, TimeClip, and the moves between UTC and local time.
namespace ozmin::vm::date {

inline constexpr double ms_per_day = 86400000;
inline constexpr double ms_per_hour = 3600000;
inline constexpr double ms_per_minute = 60000;
inline constexpr double ms_per_second = 1000;
inline constexpr double max_time = 8.64e15;

double day(double t);
double time_within_day(double t);
double day_from_year(double y);
double time_from_year(double y);
int32_t year_from_time(double t);
int month_from_time(double t);
int date_from_time(double t);
int week_day(double t);
int hour_from_time(double t);
int min_from_time(double t);
int sec_from_time(double t);
int ms_from_time(double t);
double make_time(double hour, double min, double sec, double ms);
double make_day(double year, double month, double date);
double make_date(double day, double time);
double time_clip(double time);

// The local time-zone offset in milliseconds at the UTC instant `t`, in whole minutes.
double local_tza(Agent& agent, double t);
// LocalTime ( t ).
double local_time(Agent& agent, double t);
// UTC ( t ) of a local time: a local time that a transition repeats takes the earlier
// instant, one that a transition skips is read with the offset before the transition.
double utc(Agent& agent, double t);

}
