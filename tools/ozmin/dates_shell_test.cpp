/*
 * Runs short Date scripts through the shell and compares the text they leave with fixed expected
 * text. Each test first pins the process's time zone with a scoped guard, then hands a table of
 * script and output pairs to one helper, which builds a new shell per pair. The zone is
 * process-wide state, so the guard must be in place before a script runs and must outlive the run.
 * The last test changes zone per row instead of once.
 */
#include <cstdlib>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "tools/ozmin/shell.h"

namespace ozmin::shell {
namespace {

// The process's time zone for the life of a scope (tzdata's rules).
class TimeZone {
public:
    // Saves the caller's TZ, sets the new one, then reloads. The object has to be a named local:
    // an unnamed temporary would put the old zone back at the end of its own statement.
    explicit TimeZone(char const* zone)
    {
        char const* old = std::getenv("TZ");
        // Unset and empty are different states of TZ, so the flag records which it was; m_old
        // alone is an empty string in both cases.
        m_had = old != nullptr;
        if (m_had) {
            // The text is copied before setenv below, because the pointer from getenv may stop
            // being valid once the variable is changed.
            m_old = old;
        }
        // The last argument 1 makes setenv replace a TZ that is already there; with 0 an existing
        // value would win.
        setenv("TZ", zone, 1);
        // Has to follow setenv, so that the reload finds the new value in the environment.
        platform::reload_time_zone();
    }
    // Puts back the state found by the constructor, including the absence of TZ, and reloads again
    // so that later tests run in the zone they started with.
    ~TimeZone()
    {
        if (m_had) {
            setenv("TZ", m_old.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        platform::reload_time_zone();
    }

private:
    bool m_had { false };
    std::string m_old;
};

// One script and the exact text it must leave. Both pointers refer to string literals, so a row
// owns nothing and can be copied freely.
struct Row {
    char const* source;
    // Standard output followed by error output, including the newline that ends each print.
    char const* out;
};

// Runs the rows in order under whatever zone the caller has set. A mismatch is recorded with
// EXPECT_EQ, so the rows after it still run.
void expect_rows(std::span<Row const> rows)
{
    for (Row const& row : rows) {
        std::ostringstream out;
        std::ostringstream err;
        // A new shell for each row keeps variables such as d and log from reaching the next one.
        // The streams are declared first so that they outlive the shell that was given them.
        Shell shell(Options {}, out, err);
        shell.run_source(row.source);
        // Error text is appended after all of the printed text, whatever order the two were
        // written in. Stray error output therefore makes a row fail, and the script itself is the
        // failure label.
        EXPECT_EQ(out.str() + err.str(), row.out) << row.source;
    }
}

TEST(DatesShell, constructor_and_statics)
{
    // Under UTC local and UTC fields agree, so new Date(2020, 0) and Date.UTC(2020) both give
    // 1577836800000.
    TimeZone zone("UTC");
    // Fields roll over and fractions are cut: hour 24 of 1 January is 2 January, month 12 of 2020
    // is January 2021, and day 29.9 is day 29. Years 0 to 99 mean 1900 onwards, so 99 is 1999
    // while 100 and -1 stay as given. One millisecond past 8.64e15 gives NaN, and -0.5 becomes +0,
    // which 1 / x shows as Infinity.
    Row const rows[] = {
        { "print(typeof Date(), typeof Date.now(), Date.now() > 1.7e12, Date.length, Date.UTC.length);",
            "string number true 7 7\n" },
        { "print(Date.UTC(), Date.UTC(2020), Date.UTC(2020, 0, 1, 24), Date.UTC(99), Date.UTC(2020, 1, 29.9));",
            "NaN 1577836800000 1577923200000 915148800000 1582934400000\n" },
        { "print(new Date(2020, 0).getTime(), new Date(99, 0).getFullYear(), new Date(100, 0).getFullYear(), "
          "new Date(-1, 0).getFullYear(), new Date(NaN, 0).getTime(), new Date(2020, Infinity).getTime());",
            "1577836800000 1999 100 -1 NaN NaN\n" },
        { "print(new Date(2020, 0, 1, 24).getDate(), new Date(2020, 12, 1).getFullYear(), new Date(8.64e15).getTime(), "
          "new Date(8.64e15 + 1).getTime(), 1 / new Date(-0.5).getTime());",
            "2 2021 8640000000000000 NaN Infinity\n" },
        { "var d = new Date(5); d.valueOf = d.toString = () => { throw 1; }; print(new Date(d).getTime(), "
          "new Date(new Date(NaN)).getTime());",
            "5 NaN\n" },
        { "print(new Date('2020-01-01').getTime(), new Date({ valueOf() { return 0; } }).getTime(), Date.parse(''), "
          "Date.parse('Thu, 01 Jan 1970 00:00:00 GMT'));",
            "1577836800000 0 NaN 0\n" },
        { "try { new Date(Symbol()); } catch (e) { print(e.name); } try { Date.parse(Symbol()); } catch (e) "
          "{ print(e.name); }",
            "TypeError\nTypeError\n" },
        { "var log = ''; try { new Date({ valueOf() { log += 'y'; throw 0; } }, { valueOf() { log += 'm'; } }); } "
          "catch (e) {} print(log);",
            "y\n" },
        { "class D extends Date {} var d = new D(0); print(d instanceof D, d.getTime(), "
          "Object.prototype.toString.call(d));",
            "true 0 [object Date]\n" },
        { "print(new Date(1e81).getTime(), new Date(2020, 0, 1, 0, 0, 0, 1e300).getTime(), "
          "new Date(0).setFullYear(1e300));",
            "NaN NaN NaN\n" },
    };
    expect_rows(rows);
}

TEST(DatesShell, prototype_table_getters_and_receiver_checks)
{
    TimeZone zone("UTC");
    // The name list is sorted and has a comma after each name, the last included, so adding a
    // method to the prototype changes that row. A time of -1 is the last millisecond of 1969,
    // hence 23 59 999, weekday 3 and month 11, as months count from 0. Date.prototype is itself
    // not a Date, so it fails the receiver check just as {} and 1 do.
    Row const rows[] = {
        { "var names = Object.getOwnPropertyNames(Date.prototype), text = ''; for (var n of names) text += n + ','; "
          "print(text);",
            "constructor,getDate,getDay,getFullYear,getHours,getMilliseconds,getMinutes,getMonth,getSeconds,getTime,"
            "getTimezoneOffset,getUTCDate,getUTCDay,getUTCFullYear,getUTCHours,getUTCMilliseconds,getUTCMinutes,"
            "getUTCMonth,getUTCSeconds,setDate,setFullYear,setHours,setMilliseconds,setMinutes,setMonth,setSeconds,"
            "setTime,setUTCDate,setUTCFullYear,setUTCHours,setUTCMilliseconds,setUTCMinutes,setUTCMonth,"
            "setUTCSeconds,toDateString,toISOString,toJSON,toLocaleDateString,toLocaleString,toLocaleTimeString,"
            "toString,toTimeString,toUTCString,valueOf,\n" },
        { "var p = Date.prototype; print(Object.getOwnPropertySymbols(p).length, p.toGMTString, p.getYear, p.setYear, "
          "p.valueOf !== p.getTime, p[Symbol.toPrimitive].name, p[Symbol.toPrimitive].length, "
          "JSON.stringify(Object.getOwnPropertyDescriptor(p, Symbol.toPrimitive)));",
            "1 undefined undefined undefined true [Symbol.toPrimitive] 1 "
            "{\"writable\":false,\"enumerable\":false,\"configurable\":true}\n" },
        { "var d = new Date(-1); print(d.getUTCHours(), d.getUTCMinutes(), d.getUTCMilliseconds(), d.getUTCDay(), "
          "d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate(), d.getTimezoneOffset());",
            "23 59 999 3 1969 11 31 0\n" },
        { "var d = new Date(NaN); print(d.getHours(), d.getTime(), d.getTimezoneOffset(), "
          "new Date(8.64e15).getUTCFullYear(), new Date(-8.64e15).getUTCFullYear());",
            "NaN NaN NaN 275760 -271821\n" },
        { "for (var v of [{}, Date.prototype, 1]) { try { Date.prototype.getDate.call(v); } catch (e) { print(e); } }",
            "TypeError: this is not a Date object.\nTypeError: this is not a Date object.\n"
            "TypeError: this is not a Date object.\n" },
        { "var p = Date.prototype[Symbol.toPrimitive]; print(p.call(new Date(0), 'default'), p.call(new Date(0), "
          "'number'));",
            "Thu Jan 01 1970 00:00:00 GMT+0000 0\n" },
        { "var p = Date.prototype[Symbol.toPrimitive]; try { p.call(new Date(0)); } catch (e) { print(e); } "
          "try { p.call('x', 'number'); } catch (e) { print(e); } "
          "try { p.call(new Date(0), { toString() { throw 1; } }); } catch (e) { print(e); }",
            "TypeError: Expected 'hint' to be \"string\", \"default\", or \"number\", got undefined\n"
            "TypeError: x is not an object\n"
            "TypeError: Expected 'hint' to be \"string\", \"default\", or \"number\", got [object Object]\n" },
    };
    expect_rows(rows);
}

TEST(DatesShell, setters_convert_in_order_and_store_clipped_values)
{
    TimeZone zone("UTC");
    // The time is read before arguments are converted: setMinutes gives 180000, three minutes from
    // 0, although valueOf had set 5e9 meanwhile. An invalid date still converts its argument but
    // stays NaN, except that setFullYear starts again from time 0. If a conversion throws, the
    // stored time is unchanged. In the last row each call starts from the one before: 29 February
    // 2001 becomes 1 March, then 61 seconds and 5 ms are set on top.
    Row const rows[] = {
        { "var log = ''; var d = new Date(NaN); print(d.setHours({ valueOf() { log += 'a'; return 1; } }), log, "
          "d.getTime());",
            "NaN a NaN\n" },
        { "print(new Date(NaN).setFullYear(2000), new Date(0).setMilliseconds(), new Date(0).setHours(1, undefined));",
            "946684800000 NaN NaN\n" },
        { "var log = ''; var d = new Date(0); var a = { valueOf() { log += 'a'; return 1; } }; "
          "var b = { valueOf() { log += 'b'; return 2; } }; d.setHours(a, b); print(log, d.getTime()); "
          "try { d.setHours({ valueOf() { throw 'x'; } }, b); } catch (e) { print(e, log, d.getTime()); }",
            "ab 3720000\nx ab 3720000\n" },
        { "var d = new Date(0); print(d.setMinutes({ valueOf() { d.setTime(5e9); return 3; } }), d.getTime());",
            "180000 180000\n" },
        { "var d = new Date(2020, 0, 31, 22); print(d.setHours(25), d.getDate(), new Date(2020, 5, 1).setMonth(12), "
          "new Date(2020, 2, 1).setDate(0));",
            "1580518800000 1 1609459200000 1582934400000\n" },
        { "var d = new Date(0); print(d.setTime(8.64e15), d.setTime(8.64e15 + 1), 1 / d.setTime(-0), d.setTime(1.9), "
          "d.setTime(-1.9));",
            "8640000000000000 NaN Infinity 1 -1\n" },
        { "var log = ''; try { Date.prototype.setTime.call({}, { valueOf() { log += 'x'; } }); } catch (e) "
          "{ print(e, log.length); }",
            "TypeError: this is not a Date object. 0\n" },
        { "var d = new Date(0); print(d.setUTCFullYear(2001, 1, 29), d.setUTCSeconds(61, 5), "
          "d.setUTCMilliseconds(-1), d.setUTCDate(0), d.setUTCMonth(1, 30));",
            "983404800000 983404861005 983404860999 983318460999 983491260999\n" },
    };
    expect_rows(rows);
}

TEST(DatesShell, text_forms)
{
    TimeZone zone("UTC");
    // ISO years outside 0 to 9999 take a sign and six digits, as in +010000, while the other forms
    // print 10000 or -0001. Adding 1 to a Date joins strings, so the offset GMT+0000 reads
    // GMT+00001, but subtracting 1 uses the number and gives -1. toJSON returns null for a
    // primitive value that is not finite, before toISOString is called. The toLocale methods throw
    // even for the receiver 1, so no receiver check comes first.
    Row const rows[] = {
        { "var d = new Date(0); print(d.toString()); print(d.toDateString(), '|', d.toTimeString(), '|', "
          "d.toUTCString(), '|', d.toISOString(), '|', String(d));",
            "Thu Jan 01 1970 00:00:00 GMT+0000\n"
            "Thu Jan 01 1970 | 00:00:00 GMT+0000 | Thu, 01 Jan 1970 00:00:00 GMT | 1970-01-01T00:00:00.000Z | "
            "Thu Jan 01 1970 00:00:00 GMT+0000\n" },
        { "var d = new Date(NaN); print(d.toString(), d.toDateString(), d.toTimeString(), d.toUTCString(), "
          "d.toJSON()); try { d.toISOString(); } catch (e) { print(e); }",
            "Invalid Date Invalid Date Invalid Date Invalid Date null\nRangeError: Invalid Date\n" },
        { "var d = new Date(Date.UTC(-1, 0)); print(d.toDateString(), d.toUTCString(), d.toISOString());",
            "Fri Jan 01 -0001 Fri, 01 Jan -0001 00:00:00 GMT -000001-01-01T00:00:00.000Z\n" },
        { "var d = new Date(Date.UTC(10000, 0)); var z = new Date(Date.UTC(0, 0) - 1900 * 0); "
          "z.setUTCFullYear(0); print(d.toDateString(), d.toISOString(), z.toDateString(), z.toISOString());",
            "Sat Jan 01 10000 +010000-01-01T00:00:00.000Z Sat Jan 01 0000 0000-01-01T00:00:00.000Z\n" },
        { "print(new Date(8.64e15).toISOString(), new Date(-8.64e15).toISOString(), new Date(5).toISOString());",
            "+275760-09-13T00:00:00.000Z -271821-04-20T00:00:00.000Z 1970-01-01T00:00:00.005Z\n" },
        { "var j = Date.prototype.toJSON; print(j.call({ toISOString() { return 1; } }), "
          "j.call({ valueOf() { return Infinity; }, toISOString() { throw 0; } }), "
          "j.call({ [Symbol.toPrimitive]() { return NaN; } }), JSON.stringify({ d: new Date(0) }));",
            "1 null null {\"d\":\"1970-01-01T00:00:00.000Z\"}\n" },
        { "try { Date.prototype.toJSON.call(null); } catch (e) { print(e); } "
          "try { Date.prototype.toJSON.call({}); } catch (e) { print(e); }",
            "TypeError: Argument cannot be converted into an object\nTypeError: not a function\n" },
        { "for (var m of ['toLocaleString', 'toLocaleDateString', 'toLocaleTimeString']) { try { "
          "Date.prototype[m].call(1); } catch (e) { print(e); } }",
            "Error: Date.prototype.toLocaleString not implemented\n"
            "Error: Date.prototype.toLocaleDateString not implemented\n"
            "Error: Date.prototype.toLocaleTimeString not implemented\n" },
        { "print(new Date(0) + 1, new Date(0) - 1, `${new Date(0)}`.length);",
            "Thu Jan 01 1970 00:00:00 GMT+00001 -1 33\n" },
    };
    expect_rows(rows);
}

// Local time under the zones of tzdata: a fixed offset with half hours, and one with daylight
// saving (the transitions of 2025: 30 March 01:00Z and 26 October 01:00Z).
TEST(DatesShell, local_time_under_utc_kolkata_and_berlin)
{
    // Pairs a script with its own zone, since the expected text depends on both.
    struct ZoneRows {
        char const* zone;
        Row row;
    };
    // getTimezoneOffset is UTC minus local time in minutes, so zones east of Greenwich are
    // negative: +05:30 gives -330. Local midnight in Kolkata on 1 January 2025 is thus 18:30Z the
    // day before. Moving from 25 to 27 October in Berlin keeps the local hour 12 while the offset
    // goes from -120 to -60, which shows that setDate works on local fields and not by adding 48
    // hours.
    ZoneRows const rows[] = {
        { "UTC",
            { "var d = new Date(2025, 6, 1, 12); print(d.toString(), d.getTimezoneOffset(), d.getTime());",
                "Tue Jul 01 2025 12:00:00 GMT+0000 0 1751371200000\n" } },
        { "Asia/Kolkata",
            { "var d = new Date(0); print(d.toString(), d.getHours(), d.getMinutes(), d.getTimezoneOffset());",
                "Thu Jan 01 1970 05:30:00 GMT+0530 5 30 -330\n" } },
        { "Asia/Kolkata",
            { "var d = new Date(2025, 0, 1); print(d.getTime(), d.toISOString(), Date.parse('2025-01-01T00:00'));",
                "1735669800000 2024-12-31T18:30:00.000Z 1735669800000\n" } },
        { "Europe/Berlin",
            { "print(new Date(2025, 0, 15, 12).getTimezoneOffset(), new Date(2025, 6, 15, 12).getTimezoneOffset());",
                "-60 -120\n" } },
        { "Europe/Berlin",
            { "var d = new Date(Date.UTC(2025, 2, 30, 0, 59)); print(d.getHours(), d.getMinutes()); "
              "d.setTime(Date.UTC(2025, 2, 30, 1)); print(d.getHours(), d.toString());",
                "1 59\n3 Sun Mar 30 2025 03:00:00 GMT+0200\n" } },
        // 02:30 on 30 March is skipped: read with the offset before, as 01:30Z (03:30 summer time).
        { "Europe/Berlin",
            { "var d = new Date(2025, 2, 30, 2, 30); print(d.toISOString(), d.getHours());",
                "2025-03-30T01:30:00.000Z 3\n" } },
        // 02:30 on 26 October happens twice: the earlier, still in summer time.
        { "Europe/Berlin",
            { "var d = new Date(2025, 9, 26, 2, 30); print(d.toISOString(), d.getTimezoneOffset());",
                "2025-10-26T00:30:00.000Z -120\n" } },
        { "Europe/Berlin",
            { "var d = new Date(2025, 9, 25, 12); d.setDate(27); print(d.getHours(), d.getTimezoneOffset());",
                "12 -60\n" } },
    };
    for (ZoneRows const& row : rows) {
        // Lives for one pass of the loop, so TZ is restored before the next row's zone is set, and
        // the shell made in the call below starts under this zone.
        TimeZone zone(row.zone);
        // Views the single row in place as a span of length one; the array it points into outlives
        // the call.
        expect_rows(std::span<Row const>(&row.row, 1));
    }
}

}
}
