/*
 * Implements the Date constructor, its static functions and Date.prototype over one stored number
 * per object: milliseconds since the epoch in UTC, or NaN for an invalid date. Getters shift that
 * number to local time if asked and pick one field; setters split it into fields, replace some,
 * join them again, shift back to UTC and clip before storing. The text methods share small
 * formatters that expect a number already in the wanted zone and not NaN. Conversion of an
 * argument can run script, so the receiver and arguments still waiting are rooted first and the
 * record is looked up again afterwards.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/date_objects.h"

#include <cmath>
#include <string>

#include <time.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/fundamental_objects/support.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/date_parse.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/date_time.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/number_support.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/numbers_and_dates/number_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/creation_from_constructor.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {

// Reads the wall clock, which can be set back, so two calls may give a smaller number the second
// time.
int64_t date_now_ms()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // The division drops the part below a millisecond: 1 s and 999999999 ns give 1999, not 2000.
    return int64_t(now.tv_sec) * 1000 + int64_t(now.tv_nsec) / 1000000;
}

namespace {

// Indexed by date::week_day, where 0 is Sunday.
constexpr char const* week_day_names[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
// Indexed by date::month_from_time, which counts from 0, so January is entry 0.
constexpr char const* month_names[]
    = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

// Pads the magnitude and drops the sign, which the caller must put back: padded(-5, 4) is "0005",
// and year_text makes it "-0005". The width is a minimum, so padded(12345, 4) stays "12345".
std::string padded(int64_t value, size_t width)
{
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (digits.size() < width) {
        digits.insert(0, width - digits.size(), '0');
    }
    return digits;
}

std::string two_digits(int value) { return padded(value, 2); }

// The year of DateString and toUTCString: a sign for negative years, at least four digits.
std::string year_text(int32_t year) { return (year < 0 ? "-" : "") + padded(year, 4); }

// DateString ( tv ) of a time value already moved to the wanted zone.
std::string date_string(double t)
{
    // NaN must be ruled out before this, since the results index the name tables. The number 0
    // gives "Thu Jan 01 1970".
    return std::string(week_day_names[date::week_day(t)]) + " " + month_names[date::month_from_time(t)] + " "
        + two_digits(date::date_from_time(t)) + " " + year_text(date::year_from_time(t));
}

// Ends in GMT with no offset, which is complete for UTC text; for local text the caller joins
// time_zone_string directly, giving "GMT+0100".
std::string time_string(double t)
{
    return two_digits(date::hour_from_time(t)) + ":" + two_digits(date::min_from_time(t)) + ":"
        + two_digits(date::sec_from_time(t)) + " GMT";
}

// Takes the UTC time value and not the shifted one, because the offset in force is looked up for
// that moment.
std::string time_zone_string(Agent& agent, double tv)
{
    double offset = date::local_tza(agent, tv);
    // The fields are read from the magnitude, because splitting a negative offset would count back
    // from the previous day. An offset of -12600000 ms gives 3 hours and 30 minutes, so "-0330".
    double magnitude = std::fabs(offset);
    return std::string(offset >= 0 ? "+" : "-") + two_digits(date::hour_from_time(magnitude))
        + two_digits(date::min_from_time(magnitude));
}

Value text_value(Agent& agent, std::string const& text) { return agent.heap.string_from_str(text); }

Thrown not_a_date(Agent& agent)
{
    return agent.throw_exception_with_message(ExceptionType::TypeError, texts::not_a_date_object);
}

// Uses the index without a look at the tag, so the value must already be known to be a Date.
// Callers look the record up again when needed and do not hold the reference while script can run.
DateHeapData& record_of(Agent& agent, Value date) { return agent.heap.dates[DateIndex::from_u32(date.index())]; }

// thisTimeValue ( value ).
JsResult<double> this_time_value(Agent& agent, Value value)
{
    if (value.tag() != ValueTag::Date) {
        return not_a_date(agent);
    }
    return record_of(agent, value).time;
}

// A time value returned to script: NaN, or an integral Number.
Value time_number(Agent& agent, double t) { return number_of(agent, t); }

// The year of the constructor and Date.UTC: 0 to 99 mean 1900 to 1999.
double full_year(double year)
{
    // NaN is passed on, so that it makes the whole date invalid later.
    if (std::isnan(year)) {
        return year;
    }
    // Truncated before the range test, so 99.9 counts as 99 and gives 1999, and -0.5 truncates to
    // -0 and gives 1900. Outside the range the year is returned as it came: 100 stays the year
    // 100.
    double whole = std::trunc(year);
    return whole >= 0 && whole <= 99 ? 1900 + whole : year;
}

// The time value of the constructor's or Date.UTC's field arguments, in order; `first_default`
// is what a missing month reads as.
JsResult<double> time_of_fields(Agent& agent, ArgumentsList arguments)
{
    // The arguments after the first are rooted before any conversion, because converting one can
    // run script while the others wait. An eighth argument and those after it are ignored and not
    // converted.
    RootedVector<Value> rest(agent.scoped_roots);
    for (uint32_t i = 1; i < arguments.size() && i < 7; ++i) {
        rest.push_back(arguments.get(i));
    }
    // Defaults for absent fields: month 0, day 1 and midnight. Date.UTC(2020) is therefore the
    // start of 1 January 2020. The NaN for the year is replaced on the next line.
    double fields[7] = { NAN, 0, 1, 0, 0, 0, 0 };
    fields[0] = OZMIN_TRY(argument_to_f64(agent, arguments.get(0)));
    // Conversion runs from left to right and stops at the first error, so script sees the side
    // effects in argument order. An argument passed as undefined is converted too and does not
    // fall back to its default.
    for (size_t i = 0; i < rest.size(); ++i) {
        fields[i + 1] = OZMIN_TRY(argument_to_f64(agent, rest.get(i)));
    }
    // Applied after all conversions, to the year alone.
    double year = full_year(fields[0]);
    return date::make_date(
        date::make_day(year, fields[1], fields[2]), date::make_time(fields[3], fields[4], fields[5], fields[6]));
}

JsResult<Value> date_constructor(Agent& agent, Value, ArgumentsList arguments, Value new_target)
{
    // Date() without new ignores its arguments and gives the current time as a string, not an
    // object.
    if (new_target.is_empty() || new_target.is_undefined()) {
        return text_value(agent, date_to_date_string(agent, double(date_now_ms())));
    }
    // new_target is needed again at the very end, after conversions that can run script.
    Rooted<Value> target(agent.scoped_roots, new_target);
    double tv = 0;
    if (arguments.size() == 0) {
        tv = double(date_now_ms());
    } else if (arguments.size() == 1) {
        Value v = arguments.get(0);
        // A Date argument has its stored number copied, so no script runs and the milliseconds
        // survive, which they would not on the way through its text.
        if (v.tag() == ValueTag::Date) {
            tv = record_of(agent, v).time;
        } else {
            Value primitive = OZMIN_TRY(to_primitive(agent, v, PreferredType::None));
            // Parsing depends on the type after ToPrimitive, so an object that converts to a
            // string is parsed as well, while a number is taken as milliseconds.
            if (primitive.is_string()) {
                tv = parse_date_text(agent, string_bytes(agent.heap, primitive));
            } else {
                tv = OZMIN_TRY(argument_to_f64(agent, primitive));
            }
            // Clipping turns a number beyond the range of time values into NaN, so new
            // Date(8.64e15 + 1) is an invalid date and not an error.
            tv = date::time_clip(tv);
        }
    } else {
        // Two or more arguments are fields in local time, so the result is moved to UTC before it
        // is clipped; Date.UTC takes the same fields without that move.
        double local = OZMIN_TRY(time_of_fields(agent, arguments));
        tv = date::time_clip(date::utc(agent, local));
    }
    auto index = agent.heap.dates.push(DateHeapData { tv, OrdinaryObjectIndex() });
    agent.heap.charge(charges::date);
    Value object = Value::heap(ValueTag::Date, index.value());
    // The prototype is taken from new_target, so an instance of a subclass gets the prototype of
    // that subclass. This comes last, after the arguments have converted without error.
    return ordinary_create_from_constructor(agent, object, target.get(), ProtoIntrinsics::Date);
}

JsResult<Value> date_now(Agent&, Value, ArgumentsList) { return Value::integer(date_now_ms()); }

JsResult<Value> date_parse(Agent& agent, Value, ArgumentsList arguments)
{
    // Any argument goes through ToString first. A Date passed here is therefore parsed from its
    // text, and its milliseconds are lost, unlike in the constructor.
    Value text = OZMIN_TRY(to_string(agent, arguments.get(0)));
    return time_number(agent, parse_date_text(agent, string_bytes(agent.heap, text)));
}

JsResult<Value> date_utc(Agent& agent, Value, ArgumentsList arguments)
{
    double t = OZMIN_TRY(time_of_fields(agent, arguments));
    // The fields already mean UTC, so there is no zone shift before the clip.
    return time_number(agent, date::time_clip(t));
}

// The getters: a field of the time value, in local time or UTC.
enum class Field : uint8_t { Date, Day, FullYear, Hours, Milliseconds, Minutes, Month, Seconds };

// One body serves the local and the UTC getters; both choices are template arguments, so an
// instance always reads the same field.
template<Field field, bool local> JsResult<Value> date_getter(Agent& agent, Value this_value, ArgumentsList)
{
    double t = OZMIN_TRY(this_time_value(agent, this_value));
    // NaN has no fields, so it is returned before the shift and the field functions see it.
    if (std::isnan(t)) {
        return time_number(agent, t);
    }
    if (local) {
        // The shift comes before the split, since it can change the day, month and year as well as
        // the hour.
        t = date::local_time(agent, t);
    }
    int64_t value = 0;
    switch (field) {
    case Field::Date:
        value = date::date_from_time(t);
        break;
    case Field::Day:
        value = date::week_day(t);
        break;
    case Field::FullYear:
        value = date::year_from_time(t);
        break;
    case Field::Hours:
        value = date::hour_from_time(t);
        break;
    case Field::Milliseconds:
        value = date::ms_from_time(t);
        break;
    case Field::Minutes:
        value = date::min_from_time(t);
        break;
    case Field::Month:
        // Counts from 0, as script expects: January is 0. The day of the month, by contrast,
        // starts at 1.
        value = date::month_from_time(t);
        break;
    case Field::Seconds:
        value = date::sec_from_time(t);
        break;
    }
    return Value::integer(value);
}

// Serves both getTime and valueOf.
JsResult<Value> date_get_time(Agent& agent, Value this_value, ArgumentsList)
{
    double t = OZMIN_TRY(this_time_value(agent, this_value));
    return time_number(agent, t);
}

JsResult<Value> date_get_timezone_offset(Agent& agent, Value this_value, ArgumentsList)
{
    double t = OZMIN_TRY(this_time_value(agent, this_value));
    if (std::isnan(t)) {
        return time_number(agent, t);
    }
    // UTC minus local, so zones ahead of UTC come out negative: two hours ahead gives -7200000 /
    // 60000 = -120.
    return number_of(agent, (t - date::local_time(agent, t)) / date::ms_per_minute);
}

// The setters: how many arguments each reads and how it rebuilds the time value.
constexpr uint32_t setter_arguments(Field field)
{
    // Counts the field itself and the smaller ones that may follow it: setHours takes hours,
    // minutes, seconds and milliseconds, hence 4. Year, month and day form a group of their own,
    // so setFullYear takes 3 and setMonth 2. No count may exceed 4, the size of the setter's value
    // array.
    switch (field) {
    case Field::Hours:
        return 4;
    case Field::FullYear:
    case Field::Minutes:
        return 3;
    case Field::Month:
    case Field::Seconds:
        return 2;
    default:
        return 1;
    }
}

// Shared by the local and UTC setters. It reads the old time, converts the arguments, rebuilds the
// time from old and new fields, and then stores and returns the clipped result.
template<Field field, bool local> JsResult<Value> date_setter(Agent& agent, Value this_value, ArgumentsList arguments)
{
    constexpr uint32_t most = setter_arguments(field);
    // Arguments beyond those the setter knows are neither converted nor used.
    uint32_t present = std::min(arguments.size(), most);
    // The later arguments wait rooted while the earlier ones convert.
    RootedVector<Value> later(agent.scoped_roots);
    for (uint32_t i = 1; i < most; ++i) {
        later.push_back(arguments.get(i));
    }
    // Read before the arguments convert, so the receiver is checked first, and script run by a
    // conversion that changes this same date does not alter the fields used below.
    double t = OZMIN_TRY(this_time_value(agent, this_value));
    Rooted<Value> date_object(agent.scoped_roots, this_value);
    double values[4] = { NAN, NAN, NAN, NAN };
    // The first argument is converted even when absent, so setDate() works with NaN and makes the
    // date invalid.
    values[0] = OZMIN_TRY(argument_to_f64(agent, arguments.get(0)));
    for (uint32_t i = 1; i < present; ++i) {
        // later starts at the second argument, hence the index shifted by one.
        values[i] = OZMIN_TRY(argument_to_f64(agent, later.get(i - 1)));
    }
    // Tested after the conversions, so their side effects and errors still happen on an invalid
    // date. Nothing is stored; setFullYear alone can make an invalid date valid again.
    if (field != Field::FullYear && std::isnan(t)) {
        return time_number(agent, t);
    }
    // The fields for setFullYear on an invalid date come from 0: 1 January, midnight.
    // setFullYear(2020) then gives the start of 2020, in local time for the local setter.
    double base = 0;
    if (!std::isnan(t)) {
        base = local ? date::local_time(agent, t) : t;
    }
    // Absent optional fields keep their old value, while one passed as undefined has been
    // converted and counts as present.
    auto arg = [&](uint32_t i, double absent) { return i < present ? values[i] : absent; };
    double year = date::year_from_time(base);
    double month = date::month_from_time(base);
    double day_of_month = date::date_from_time(base);
    double hour = date::hour_from_time(base);
    double minute = date::min_from_time(base);
    double second = date::sec_from_time(base);
    double milli = date::ms_from_time(base);
    double made = NAN;
    switch (field) {
    case Field::Date:
        // Fields out of range carry over instead of failing: setDate(0) on a day in March 2021
        // gives 28 February.
        made = date::make_date(date::make_day(year, month, values[0]), date::time_within_day(base));
        break;
    case Field::FullYear:
        // The year is used as given, without the 1900 rule of the constructor, so setFullYear(99)
        // means the year 99.
        made = date::make_date(
            date::make_day(values[0], arg(1, month), arg(2, day_of_month)), date::time_within_day(base));
        break;
    case Field::Hours:
        // The day is kept as a whole number of days and the time is built anew, so setHours(25)
        // lands on 1 o'clock of the next day.
        made = date::make_date(
            date::day(base), date::make_time(values[0], arg(1, minute), arg(2, second), arg(3, milli)));
        break;
    case Field::Milliseconds:
        made = date::make_date(date::day(base), date::make_time(hour, minute, second, values[0]));
        break;
    case Field::Minutes:
        made = date::make_date(date::day(base), date::make_time(hour, values[0], arg(1, second), arg(2, milli)));
        break;
    case Field::Month:
        // The old day of the month is kept when no day is given, so setMonth(1) on 31 January 2021
        // asks for 31 February and gives 3 March.
        made = date::make_date(date::make_day(year, values[0], arg(1, day_of_month)), date::time_within_day(base));
        break;
    case Field::Seconds:
        made = date::make_date(date::day(base), date::make_time(hour, minute, values[0], arg(1, milli)));
        break;
    case Field::Day:
        // The day of the week has a getter but no setter in the binding table, so no instance is
        // made for it.
        BASE_UNREACHABLE();
    }
    // Local fields made a local time, so it goes back to UTC before the clip. A NaN from any
    // argument comes through as NaN and is stored.
    double v = date::time_clip(local ? date::utc(agent, made) : made);
    // The record is looked up through the rooted object, because the conversions may have run
    // script since the receiver was checked.
    record_of(agent, date_object.get()).time = v;
    return time_number(agent, v);
}

JsResult<Value> date_set_time(Agent& agent, Value this_value, ArgumentsList arguments)
{
    // Called for its receiver check; the old time is not needed. It comes before the conversion,
    // so a wrong receiver throws before script in the argument can run.
    OZMIN_TRY(this_time_value(agent, this_value));
    Rooted<Value> date_object(agent.scoped_roots, this_value);
    double t = OZMIN_TRY(argument_to_f64(agent, arguments.get(0)));
    double v = date::time_clip(t);
    record_of(agent, date_object.get()).time = v;
    return time_number(agent, v);
}

JsResult<Value> date_to_string(Agent& agent, Value this_value, ArgumentsList)
{
    double t = OZMIN_TRY(this_time_value(agent, this_value));
    return text_value(agent, date_to_date_string(agent, t));
}

JsResult<Value> date_to_date_string_method(Agent& agent, Value this_value, ArgumentsList)
{
    double t = OZMIN_TRY(this_time_value(agent, this_value));
    if (std::isnan(t)) {
        return text_value(agent, std::string(texts::invalid_date));
    }
    // The date half alone, in local time and without a zone.
    return text_value(agent, date_string(date::local_time(agent, t)));
}

JsResult<Value> date_to_time_string(Agent& agent, Value this_value, ArgumentsList)
{
    double t = OZMIN_TRY(this_time_value(agent, this_value));
    if (std::isnan(t)) {
        return text_value(agent, std::string(texts::invalid_date));
    }
    // The clock fields use the shifted time, but the offset is looked up with the unshifted one.
    return text_value(agent, time_string(date::local_time(agent, t)) + time_zone_string(agent, t));
}

JsResult<Value> date_to_utc_string(Agent& agent, Value this_value, ArgumentsList)
{
    double t = OZMIN_TRY(this_time_value(agent, this_value));
    if (std::isnan(t)) {
        return text_value(agent, std::string(texts::invalid_date));
    }
    // Works on the stored number without a shift. The day stands before the month and a comma
    // follows the weekday: 0 gives "Thu, 01 Jan 1970 00:00:00 GMT".
    return text_value(agent,
        std::string(week_day_names[date::week_day(t)]) + ", " + two_digits(date::date_from_time(t)) + " "
            + month_names[date::month_from_time(t)] + " " + year_text(date::year_from_time(t)) + " " + time_string(t));
}

JsResult<Value> date_to_iso_string(Agent& agent, Value this_value, ArgumentsList)
{
    double t = OZMIN_TRY(this_time_value(agent, this_value));
    // Throws where the other text methods give a fixed text, since an invalid date has no ISO
    // form.
    if (std::isnan(t)) {
        return agent.throw_exception_with_message(ExceptionType::RangeError, texts::invalid_date);
    }
    int32_t year = date::year_from_time(t);
    // Years 0 to 9999 take four digits; others take a sign and six, so 12345 becomes "+012345" and
    // -5 becomes "-000005". padded drops the minus, hence the sign set here.
    std::string text = year >= 0 && year <= 9999 ? padded(year, 4) : (year < 0 ? "-" : "+") + padded(year, 6);
    // The month counts from 0 inside and from 1 in the text. Milliseconds are padded to three
    // digits, so 7 is written ".007".
    text += "-" + two_digits(date::month_from_time(t) + 1) + "-" + two_digits(date::date_from_time(t)) + "T"
        + two_digits(date::hour_from_time(t)) + ":" + two_digits(date::min_from_time(t)) + ":"
        + two_digits(date::sec_from_time(t)) + "." + padded(date::ms_from_time(t), 3) + "Z";
    return text_value(agent, text);
}

JsResult<Value> date_to_json(Agent& agent, Value this_value, ArgumentsList)
{
    // Works on any receiver that converts to an object and not just on a Date, so there is no tag
    // check here.
    Value object = OZMIN_TRY(to_object(agent, this_value));
    Rooted<Value> rooted(agent.scoped_roots, object);
    Value tv = OZMIN_TRY(to_primitive(agent, object, PreferredType::Number));
    // An invalid date becomes null here, before toISOString could throw for it. A primitive that
    // is not a number skips the test and goes on to the call.
    if (tv.is_number() && !std::isfinite(f64_of(agent, tv))) {
        return Value::null();
    }
    // Looked up on the object and not called directly, so a toISOString supplied by script is the
    // one used.
    Value method = OZMIN_TRY(get_v(agent, rooted.get(), key_of(agent, "toISOString")));
    if (!is_callable(agent.heap, method)) {
        return agent.throw_exception_with_message(ExceptionType::TypeError, texts::not_a_function);
    }
    return call(agent, method, rooted.get(), ArgumentsList());
}

// Throws an Error that names the method. The name is a template argument, so one body serves the
// three locale methods.
template<char const* name> JsResult<Value> date_locale_not_implemented(Agent& agent, Value, ArgumentsList)
{
    return agent.throw_exception(ExceptionType::Error, std::string(name) + std::string(texts::not_implemented_suffix));
}
// Named arrays with static storage, because a string literal cannot be a template argument.
constexpr char locale_date_name[] = "Date.prototype.toLocaleDateString";
constexpr char locale_name[] = "Date.prototype.toLocaleString";
constexpr char locale_time_name[] = "Date.prototype.toLocaleTimeString";

// The text of a value in the Symbol.toPrimitive errors: ToString, an object's kind tag when
// its conversion throws, a symbol's descriptive string.
std::string message_text(Agent& agent, Value value)
{
    if (value.is_object()) {
        // The conversion can run script and fail; that error is dropped in favour of the kind tag,
        // so the message in progress can still be built.
        auto text = to_string(agent, value);
        Value shown = text.is_error() ? object_kind_tag_string(agent, value) : text.value();
        return value_display_text(agent, shown);
    }
    return value_display_text(agent, value);
}

JsResult<Value> date_to_primitive(Agent& agent, Value this_value, ArgumentsList arguments)
{
    // Any object is accepted, not just a Date, since the conversion below uses the object's own
    // methods.
    if (!this_value.is_object()) {
        return agent.throw_exception(
            ExceptionType::TypeError, message_text(agent, this_value) + std::string(texts::is_not_an_object_suffix));
    }
    Value hint = arguments.get(0);
    if (hint.is_string()) {
        std::string_view text = string_bytes(agent.heap, hint);
        // "default" is treated as "string", which is why adding a Date to a number joins text,
        // while subtraction passes "number" and gets the time value.
        if (text == "string" || text == "default") {
            return ordinary_to_primitive(agent, this_value, PreferredType::String);
        }
        if (text == "number") {
            return ordinary_to_primitive(agent, this_value, PreferredType::Number);
        }
    }
    Rooted<Value> rooted(agent.scoped_roots, this_value);
    // Reached for a hint that is not a string and for an unknown string alike. The hint is not
    // converted for the comparison, only for the message.
    return agent.throw_exception(
        ExceptionType::TypeError, std::string(texts::bad_to_primitive_hint) + message_text(agent, hint));
}

// clang-format off
constexpr BuiltinBinding bindings[] = {
    { "", "Date", nullptr, date_constructor },
    { "Date", "now", date_now },
    { "Date", "parse", date_parse },
    { "Date", "UTC", date_utc },
    { "Date.prototype", "getDate", date_getter<Field::Date, true> },
    { "Date.prototype", "getDay", date_getter<Field::Day, true> },
    { "Date.prototype", "getFullYear", date_getter<Field::FullYear, true> },
    { "Date.prototype", "getHours", date_getter<Field::Hours, true> },
    { "Date.prototype", "getMilliseconds", date_getter<Field::Milliseconds, true> },
    { "Date.prototype", "getMinutes", date_getter<Field::Minutes, true> },
    { "Date.prototype", "getMonth", date_getter<Field::Month, true> },
    { "Date.prototype", "getSeconds", date_getter<Field::Seconds, true> },
    { "Date.prototype", "getTime", date_get_time },
    { "Date.prototype", "getTimezoneOffset", date_get_timezone_offset },
    { "Date.prototype", "getUTCDate", date_getter<Field::Date, false> },
    { "Date.prototype", "getUTCDay", date_getter<Field::Day, false> },
    { "Date.prototype", "getUTCFullYear", date_getter<Field::FullYear, false> },
    { "Date.prototype", "getUTCHours", date_getter<Field::Hours, false> },
    { "Date.prototype", "getUTCMilliseconds", date_getter<Field::Milliseconds, false> },
    { "Date.prototype", "getUTCMinutes", date_getter<Field::Minutes, false> },
    { "Date.prototype", "getUTCMonth", date_getter<Field::Month, false> },
    { "Date.prototype", "getUTCSeconds", date_getter<Field::Seconds, false> },
    { "Date.prototype", "setDate", date_setter<Field::Date, true> },
    { "Date.prototype", "setFullYear", date_setter<Field::FullYear, true> },
    { "Date.prototype", "setHours", date_setter<Field::Hours, true> },
    { "Date.prototype", "setMilliseconds", date_setter<Field::Milliseconds, true> },
    { "Date.prototype", "setMinutes", date_setter<Field::Minutes, true> },
    { "Date.prototype", "setMonth", date_setter<Field::Month, true> },
    { "Date.prototype", "setSeconds", date_setter<Field::Seconds, true> },
    { "Date.prototype", "setTime", date_set_time },
    { "Date.prototype", "setUTCDate", date_setter<Field::Date, false> },
    { "Date.prototype", "setUTCFullYear", date_setter<Field::FullYear, false> },
    { "Date.prototype", "setUTCHours", date_setter<Field::Hours, false> },
    { "Date.prototype", "setUTCMilliseconds", date_setter<Field::Milliseconds, false> },
    { "Date.prototype", "setUTCMinutes", date_setter<Field::Minutes, false> },
    { "Date.prototype", "setUTCMonth", date_setter<Field::Month, false> },
    { "Date.prototype", "setUTCSeconds", date_setter<Field::Seconds, false> },
    { "Date.prototype", "toDateString", date_to_date_string_method },
    { "Date.prototype", "toISOString", date_to_iso_string },
    { "Date.prototype", "toJSON", date_to_json },
    { "Date.prototype", "toLocaleDateString", date_locale_not_implemented<locale_date_name> },
    { "Date.prototype", "toLocaleString", date_locale_not_implemented<locale_name> },
    { "Date.prototype", "toLocaleTimeString", date_locale_not_implemented<locale_time_name> },
    { "Date.prototype", "toString", date_to_string },
    { "Date.prototype", "toTimeString", date_to_time_string },
    { "Date.prototype", "toUTCString", date_to_utc_string },
    { "Date.prototype", "valueOf", date_get_time },
    { "Date.prototype", "[Symbol.toPrimitive]", date_to_primitive },
};
// clang-format on

}

std::string date_to_date_string(Agent& agent, double tv)
{
    // Must come first, since the formatters below cannot take NaN.
    if (std::isnan(tv)) {
        return std::string(texts::invalid_date);
    }
    double t = date::local_time(agent, tv);
    // Date and clock use the shifted t, the offset the original tv. With tv = 0 in a zone one hour
    // ahead, the text is "Thu Jan 01 1970 01:00:00 GMT+0100".
    return date_string(t) + " " + time_string(t) + time_zone_string(agent, tv);
}

std::span<BuiltinBinding const> date_bindings() { return bindings; }

}
