/*
 * Runs small scripts in the shell and compares the text they print with exact expected text,
 * covering numbers, Math, BigInt and a few dates. Most tests hand a table of source and output
 * pairs to one helper, which builds a shell over two string streams for each pair, so changes a
 * script makes to globals stay out of the next pair. Tests that need a step or memory limit, a
 * generated source or a comparison between two shells build the shell themselves in the same way.
 * Errors are part of the compared text, so changing the wording of a message fails a row just as a
 * wrong number does.
 */
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tools/ozmin/shell.h"

namespace ozmin::shell {
namespace {

// Both members are borrowed pointers. Literals live for the whole program, but a source built at
// run time must outlive the row that points to it.
struct Row {
    // Adjacent literals join with nothing between them, so a source split over several lines of
    // C++ is one line of script and needs its own spaces and semicolons.
    char const* source;
    // The match is exact, so the text includes the newline that ends each `print` and the single
    // spaces between its arguments.
    char const* out;
};

// Runs each source in a fresh shell and compares what it prints; an uncaught error shows in
// the output as its `Name: message` line.
void expect_rows(std::span<Row const> rows)
{
    for (Row const& row : rows) {
        // The streams are declared before the shell and so are destroyed after it. Fresh ones for
        // each row keep one row's text from leaking into the next.
        std::ostringstream out;
        std::ostringstream err;
        Shell shell(Options {}, out, err);
        shell.run_source(row.source);
        // Output is joined with the error text after it, whatever order the script produced them
        // in. EXPECT_EQ does not stop the test, so the remaining rows still run, and the streamed
        // source tells which row failed.
        EXPECT_EQ(out.str() + err.str(), row.out) << row.source;
    }
}

TEST(NumbersShell, number_constructor_statics_and_global_predicates)
{
    // The 2^117 row checks for double rounding. Doubles there are 2^65 apart, so 2^117 + 2^64 lies
    // exactly halfway and would go to the even neighbour, 2^117. The extra 1 tips it upward, and a
    // conversion that dropped low bits before rounding would lose it. The predicate row sets
    // coercing functions against strict ones: isFinite('12') is true and Number.isFinite('12') is
    // false.
    Row const rows[] = {
        { "print(Number(), Number(undefined), Number(null), Number(' 12 '), Number('0x10'), Number(true));",
            "0 NaN 0 12 16 1\n" },
        { "print(Number(10n), Number(-(2n ** 63n)), Number(2n ** 64n), Number(2n ** 1024n));",
            "10 -9223372036854776000 18446744073709552000 Infinity\n" },
        // 2^117 + 2^64 + 1 rounds once, to 2^117 + 2^65.
        { "print(Number(2n ** 117n + 2n ** 64n + 1n) === 2 ** 117 + 2 ** 65);", "true\n" },
        { "print(Number({ valueOf() { return 5n; } }), typeof new Number(), new Number(7) + 1);", "5 object 8\n" },
        { "try { Number(Symbol()); } catch (e) { print(e.name); }", "TypeError\n" },
        { "print(Number.isSafeInteger(-0), Number.isSafeInteger(2 ** 53 - 1), Number.isSafeInteger(2 ** 53), "
          "Number.isSafeInteger(1.5));",
            "true true false false\n" },
        { "print(Number.isInteger(5.0), Number.isInteger('5'), Number.isInteger(Infinity), Number.isFinite('12'), "
          "isFinite('12'), isNaN('abc'), Number.isNaN('abc'));",
            "true false false false true true false\n" },
        { "print(Number.MIN_VALUE, Number.MIN_VALUE / 2, Number.EPSILON === 2 ** -52, Number.MAX_SAFE_INTEGER);",
            "5e-324 0 true 9007199254740991\n" },
        { "print(Number.parseInt === parseInt, Number.parseFloat === parseFloat);", "true true\n" },
        { "class N extends Number {} var n = new N(3); print(n instanceof N, n + 1);", "true 4\n" },
    };
    // The array converts to a span that carries its length, so a row can be added without updating
    // a count.
    expect_rows(rows);
}

TEST(NumbersShell, number_prototype_texts)
{
    // Rounding works on the double's exact value, and ties go away from zero. 1.005 and 1.45 are
    // stored slightly below their decimal text, giving 1.00 and 1.4, while 2.5 is a true tie and
    // gives 3. In toPrecision the form is chosen after rounding: 99.99 at two digits becomes 100,
    // whose exponent 2 is not below the precision, so it prints as 1.0e+2.
    // Infinity.toExponential(-1) prints Infinity because a non-finite value returns before the
    // digit count is range checked.
    Row const rows[] = {
        { "print((255).toString(16), (-255).toString(2), (0.5).toString(2), (-0).toString(2), NaN.toString(36), "
          "(-Infinity).toString(7));",
            "ff -11111111 0.1 0 NaN -Infinity\n" },
        { "print((0.1).toString(3), (1 / 3).toString(3), (3.14159).toString(16));",
            "0.0022002200220022002200220022002201 0.1 3.243f3e0370cdc\n" },
        { "print((1e21).toString(10), (1e21).toString('10'), (10).toString(36.9), (35).toString(36));",
            "1e+21 1e+21 a z\n" },
        { "try { (10).toString(1); } catch (e) { print(e); } try { (10).toString(37); } catch (e) { print(e); }",
            "RangeError: radix must be an integer at least 2 and no greater than 36\n"
            "RangeError: radix must be an integer at least 2 and no greater than 36\n" },
        { "try { Number.prototype.toString.call('5'); } catch (e) { print(e); }", "TypeError: Not a Number\n" },
        { "print(Number.prototype.toFixed.call(new Number(1.5), 0), (1.005).toFixed(2), (0.5).toFixed(0), "
          "(2.5).toFixed(0), (-1.5).toFixed(0), (1e21).toFixed(2), (-0.0000001).toFixed(2), (1.5).toFixed());",
            "2 1.00 1 3 -2 1e+21 -0.00 2\n" },
        { "try { (1).toFixed(101); } catch (e) { print(e); }", "RangeError: Fraction digits count out of range\n" },
        { "print((123).toExponential(), (123).toExponential(0), (-5).toExponential(), (1.25).toExponential(1), "
          "(-0).toExponential(), Infinity.toExponential(-1));",
            "1.23e+2 1e+2 -5e+0 1.3e+0 0e+0 Infinity\n" },
        { "try { (1).toExponential(-1); } catch (e) { print(e); }",
            "RangeError: Fraction digits count out of range\n" },
        { "print((123.456).toPrecision(4), (0.000001234).toPrecision(2), (0.0000001234).toPrecision(2), "
          "(123456).toPrecision(2), (0).toPrecision(3), (99.99).toPrecision(2), (1e-300).toPrecision(3));",
            "123.5 0.0000012 1.2e-7 1.2e+5 0.00 1.0e+2 1.00e-300\n" },
        { "try { (1).toPrecision(0); } catch (e) { print(e); }", "RangeError: Precision out of range\n" },
        { "print((25).toPrecision(1), (2.5).toExponential(0), (1.45).toFixed(1), (5e-7).toExponential());",
            "3e+1 3e+0 1.4 5e-7\n" },
        { "print((12345.6789).toLocaleString(), new Number(4).valueOf(), Number.prototype.valueOf.call(-0) === 0);",
            "12345.6789 4 true\n" },
    };
    expect_rows(rows);
}

TEST(NumbersShell, math_functions)
{
    // Printing hides the sign of zero, so rows divide 1 by the result: -Infinity means -0.
    // Math.max must convert each argument even after it meets NaN, which the logged 'v' proves.
    // Math.round(0.49999999999999994) rules out floor(x + 0.5), since that sum rounds to 1.
    // Math.pow(1, Infinity) is NaN here, unlike C's pow, which returns 1. The hypot rows with
    // 1e200 and 1e-200 would overflow or underflow if the squares were summed directly.
    Row const rows[] = {
        { "print(Math.max(), Math.min(), Math.max(3, 2.5), 1 / Math.max(-0, 0), 1 / Math.max(0, -0), "
          "1 / Math.min(0, -0), 1 / Math.min(-0, 0));",
            "-Infinity Infinity 3 Infinity Infinity -Infinity -Infinity\n" },
        { "var log = ''; print(Math.max(1, NaN, { valueOf() { log += 'v'; return 2; } }), log);", "NaN v\n" },
        { "print(1 / Math.round(-0.5), Math.round(0.49999999999999994), Math.round(2.5), Math.round(-2.5), "
          "1 / Math.round(-0));",
            "-Infinity 0 3 -2 -Infinity\n" },
        { "print(Math.pow(2, 53), Math.pow(2, 52), Math.pow(-8, 1 / 3), Math.pow(NaN, 0), Math.pow(1, Infinity), "
          "2 ** -1, Math.pow(-2, 3));",
            "9007199254740992 4503599627370496 NaN 1 NaN 0.5 -8\n" },
        { "print(Math.hypot(Infinity, NaN), 1 / Math.hypot(-0), Math.hypot(3, 4), Math.hypot(), "
          "Math.hypot(1e200, 1e200) > 1.414e200, Math.hypot(1e-200, 1e-200) > 1.414e-200);",
            "Infinity Infinity 5 0 true true\n" },
        { "print(Math.abs(-0), Math.abs(-9007199254740991), Math.imul(4294967295, 5), Math.clz32(0), "
          "Math.clz32(-1), Math.clz32(0.5));",
            "0 9007199254740991 -5 32 0 32\n" },
        { "print(Math.atanh(1), Math.log(-0), Math.expm1(-Infinity), Math.fround(5.5), Math.fround(5.05));",
            "Infinity -Infinity -1 5.5 5.050000190734863\n" },
        { "print(Math.sign(-3), Math.sign(2), 1 / Math.sign(-0), 1 / Math.trunc(-0.5), 1 / Math.ceil(-0.5), "
          "Math.floor(-0.5), Math.sqrt(-1), Math.cbrt(27), Math.cbrt(-8));",
            "-1 1 -Infinity -Infinity -Infinity -1 NaN 3 -2\n" },
        { "print(Math.acosh(1), Math.asinh(0), Math.cosh(0), Math.exp(-Infinity), Math.log2(8), Math.log10(1000), "
          "Math.log1p(-1), Math.tanh(Infinity), Math.atan2(0, -0) === Math.PI);",
            "0 0 1 0 3 3 -Infinity 1 true\n" },
        { "var r = Math.random(); print(r >= 0 && r < 1, Math.random() !== Math.random());", "true true\n" },
        { "print(Object.prototype.toString.call(Math), Math.PI, Math.E, Math.SQRT2, Math.max.length, "
          "Math.random.length, Math.sumPrecise.length);",
            "[object Math] 3.141592653589793 2.718281828459045 1.4142135623730951 2 0 1\n" },
        { "try { Math.abs(Symbol()); } catch (e) { print(e.name); } try { Math.abs(1n); } catch (e) { print(e.name); }",
            "TypeError\nTypeError\n" },
    };
    expect_rows(rows);
}

// Each agent seeds its own generator: two shells made one after another on one thread give
// different sequences.
TEST(NumbersShell, math_random_sequences_differ_between_agents)
{
    // The loop below fills both entries by reference. The first shell is destroyed before the
    // second is made, so a seed that depended on the thread alone would repeat.
    std::string first[2];
    for (std::string& text : first) {
        std::ostringstream out;
        std::ostringstream err;
        Shell shell(Options {}, out, err);
        shell.run_source("print(Math.random(), Math.random());");
        text = out.str();
    }
    // Each text holds two random numbers, so an accidental match would need both to coincide.
    EXPECT_NE(first[0], first[1]);
}

TEST(NumbersShell, math_sum_precise)
{
    // An empty sum is -0 and a single +0 turns it into +0, which the reciprocals show. Adding
    // 1e20, 0.1 and -1e20 in order as doubles gives 0, because 0.1 vanishes next to 1e20, so the
    // expected 0.1 needs an exact sum rounded once. The generator with a finally block shows that
    // a non-number closes the iterator: 'closed' prints before the TypeError is caught.
    Row const rows[] = {
        { "function* g(...v) { yield* v; } print(1 / Math.sumPrecise(g()), 1 / Math.sumPrecise(g(-0, -0)), "
          "1 / Math.sumPrecise(g(-0, 0)));",
            "-Infinity -Infinity Infinity\n" },
        { "function* g(...v) { yield* v; } print(Math.sumPrecise(g(1e20, 0.1, -1e20)) === 0.1, "
          "Math.sumPrecise(g(Infinity, -Infinity)), Math.sumPrecise(g(Infinity, 1)), "
          "Math.sumPrecise(g(1.7976931348623157e308, 1.7976931348623157e308)), Math.sumPrecise(g(1, 2, 3)));",
            "true NaN Infinity Infinity 6\n" },
        { "function* g() { try { yield 1; yield '2'; } finally { print('closed'); } } "
          "try { Math.sumPrecise(g()); } catch (e) { print(e); }",
            "closed\nTypeError: Iterator may only contain numbers\n" },
        { "try { Math.sumPrecise(); } catch (e) { print(e); }",
            "TypeError: Argument cannot be converted into an object\n" },
        { "try { Math.sumPrecise(5); } catch (e) { print(e); }", "TypeError: Iterator method cannot be undefined\n" },
    };
    expect_rows(rows);
}

TEST(NumbersShell, bigint_constructor_and_prototype)
{
    // asIntN keeps the low bits and reads them as two's complement: -129 modulo 256 is 127, and
    // -(2^60) - 200 leaves 56. The order of checks matters too, since with 2 ** 32 bits the
    // RangeError must come before valueOf runs, or the row would print 1. A wide asUintN fails for
    // -1n, whose result needs every bit, yet 2 ** 21 bits with 1n simply gives 1.
    Row const rows[] = {
        { "print(BigInt(1e20), BigInt(-0), BigInt(true), BigInt('0x10'), BigInt(2 ** 55), "
          "BigInt(-1.7976931348623157e308) === -(2n ** 1024n - 2n ** 971n));",
            "100000000000000000000 0 1 16 36028797018963968 true\n" },
        { "for (var v of [1.5, NaN, Infinity]) { try { BigInt(v); } catch (e) { print(e); } }",
            "RangeError: Can't convert number to BigInt because it isn't an integer\n"
            "RangeError: Can't convert number to BigInt because it isn't an integer\n"
            "RangeError: Can't convert number to BigInt because it isn't an integer\n" },
        { "try { new BigInt(1); } catch (e) { print(e); } try { BigInt(Symbol()); } catch (e) { print(e); }",
            "TypeError: BigInt is not a constructor\nTypeError: Cannot convert Symbol to BigInt\n" },
        { "print(BigInt.asIntN(8, 255n), BigInt.asIntN(8, 128n), BigInt.asIntN(8, -129n), BigInt.asIntN(64, 2n ** "
          "63n), "
          "BigInt.asIntN(8, -(2n ** 60n) - 200n));",
            "-1 -128 127 -9223372036854775808 56\n" },
        { "print(BigInt.asUintN(8, -1n), BigInt.asUintN(60, -1n) === 2n ** 60n - 1n, BigInt.asUintN(64, -1n), "
          "BigInt.asIntN(0, 5n), BigInt.asUintN(0, -5n), BigInt.asIntN(200, -(2n ** 150n)) === -(2n ** 150n));",
            "255 true 18446744073709551615 0 0 true\n" },
        { "for (var f of [() => BigInt.asIntN(-1, 0n), () => BigInt.asIntN(2 ** 32, { valueOf() { throw 1; } }), "
          "() => BigInt.asIntN(8, 1), () => BigInt.asUintN(2 ** 21, -1n), () => BigInt.asUintN(2 ** 31, -1n)]) "
          "{ try { f(); } catch (e) { print(e); } }",
            "RangeError: Index is out of range\nRangeError: Ridiculous bits value for BigInt.asIntN\n"
            "TypeError: Cannot convert Number to BigInt\nRangeError: BigInt is too large to allocate\n"
            "RangeError: BigInt is too large to allocate\n" },
        { "print(BigInt.asUintN(2 ** 21, 1n), BigInt.asIntN(2 ** 21, -1n));", "1 -1\n" },
        { "try { BigInt.prototype.toString.call(1); } catch (e) { print(e); }", "TypeError: Not a BigInt\n" },
        { "print((255n).toString(16), (-(2n ** 64n)).toString(16), Object(5n).toString(), (-35n).toString(36), "
          "(2n ** 70n).toString(2).length, (10n).toLocaleString(), Object(3n).valueOf() === 3n);",
            "ff -10000000000000000 5 -z 71 10 true\n" },
        { "print(Object.prototype.toString.call(1n), BigInt.prototype[Symbol.toStringTag]);",
            "[object BigInt] BigInt\n" },
    };
    expect_rows(rows);
}

// The own keys of each intrinsic of Number, Math and BigInt, in order, with each function's length.
TEST(NumbersShell, intrinsic_tables_list_their_keys_in_order)
{
    // Writes each key followed by a space, with '/' and the length after a function, so every
    // expected list ends in a space. Symbols appear by their description. Reflect.ownKeys puts
    // strings in creation order before symbols, which is why Symbol.toStringTag comes last.
    char const* const lister = "function keys(o) { var t = ''; for (var k of Reflect.ownKeys(o)) { var v = o[k]; "
                               "t += (typeof k === 'symbol' ? k.description : k) + (typeof v === 'function' ? "
                               "'/' + v.length : '') + ' '; } return t; } ";
    struct Table {
        char const* holder;
        char const* keys;
    };
    // Adding, removing or reordering a property of these objects means editing its list here.
    // Date's constructor is checked as well.
    Table const tables[] = {
        { "Number",
            "length name EPSILON isFinite/1 isInteger/1 isNaN/1 isSafeInteger/1 MAX_SAFE_INTEGER MAX_VALUE "
            "MIN_SAFE_INTEGER MIN_VALUE NaN NEGATIVE_INFINITY parseFloat/1 parseInt/2 POSITIVE_INFINITY "
            "prototype " },
        { "Number.prototype",
            "constructor/1 toExponential/1 toFixed/1 toLocaleString/0 toPrecision/1 toString/1 "
            "valueOf/0 " },
        { "Math",
            "E LN10 LN2 LOG10E LOG2E PI SQRT1_2 SQRT2 abs/1 acos/1 acosh/1 asin/1 asinh/1 atan/1 atanh/1 "
            "atan2/2 cbrt/1 ceil/1 clz32/1 cos/1 cosh/1 exp/1 expm1/1 floor/1 fround/1 hypot/2 imul/2 log/1 "
            "log1p/1 log10/1 log2/1 max/2 min/2 pow/2 random/0 round/1 sign/1 sin/1 sinh/1 sqrt/1 tan/1 "
            "tanh/1 trunc/1 sumPrecise/1 Symbol.toStringTag " },
        { "BigInt", "length name asIntN/2 asUintN/2 prototype " },
        { "BigInt.prototype", "constructor/1 toLocaleString/0 toString/0 valueOf/0 Symbol.toStringTag " },
        { "Date", "length name now/0 parse/1 prototype UTC/7 " },
    };
    for (Table const& table : tables) {
        std::string source = std::string(lister) + "print(keys(" + table.holder + "));";
        // Borrows the text of `source`, which must stay alive and unchanged until the script has
        // run. The expected side is null because the list still needs its newline, added in the
        // comparison below.
        Row const row { source.c_str(), nullptr };
        std::ostringstream out;
        std::ostringstream err;
        Shell shell(Options {}, out, err);
        shell.run_source(row.source);
        EXPECT_EQ(out.str() + err.str(), std::string(table.keys) + "\n") << table.holder;
    }
}

// Inputs that must end in an error, an invalid date or the step budget's interrupt, never in
// a crash, under an 8 MiB heap and a step count.
TEST(NumbersShell, bad_inputs_end_in_errors_or_interrupts)
{
    Options options;
    // 8 << 20 is 8388608 bytes.
    options.memory_limit = 8 << 20;
    options.steps = 1000000;
    // The lengths can be worked out by hand. -(2^64) in binary is a sign and 65 digits, 66 in all;
    // 5e-324 is 2^-1074, so '0.' and 1074 digits make 1076; 123.456 with 100 decimals is 3 + 1 +
    // 100 = 104.
    Row const rows[] = {
        { "try { BigInt.asUintN(2 ** 31, -1n); } catch (e) { print(e); }",
            "RangeError: BigInt is too large to allocate\n" },
        { "print(new Date(8.64e15 + 1).getTime(), new Date(0).setFullYear(1e300), new Date(0).setDate(-1e300), "
          "Date.UTC(1e300), new Date(2020, 0, 1, 0, 0, 0, -1e300).getTime());",
            "NaN NaN NaN NaN NaN\n" },
        { "var s = ' '; while (s.length < 1 << 20) s += s; print(Date.parse('1/1/2020 GMT' + s), "
          "Date.parse(s + '1/1/2020'), Date.parse('(' + s + ')1/1/2020'));",
            "1577836800000 NaN NaN\n" },
        { "print((2n ** 4000n).toString(36).length, (-(2n ** 64n)).toString(2).length);", "774 66\n" },
        { "print((1e308).toString(2).length, (5e-324).toString(2).length, (-1.7976931348623157e308).toString(36)"
          ".length, (123.456).toFixed(100).length);",
            "1024 1076 200 104\n" },
    };
    // Repeats the helper's loop because that helper builds its shells with default options, and
    // these rows need the limits set above.
    for (Row const& row : rows) {
        std::ostringstream out;
        std::ostringstream err;
        Shell shell(options, out, err);
        shell.run_source(row.source);
        EXPECT_EQ(out.str() + err.str(), row.out) << row.source;
    }
    // A 2^20-bit BigInt's radix text pays its quadratic steps before the work starts, so the
    // host's interrupt ends it there: the shell counts a budget of 2048 steps a poll, the
    // power takes the first poll and the text's charge the second.
    options.steps = 2049;
    std::ostringstream out;
    std::ostringstream err;
    Shell shell(options, out, err);
    // Printing 'made' between the two steps shows where the run stops: the power has finished, and
    // the interrupt falls in the text conversion.
    shell.run_source("var x = 2n ** 1048575n; print('made'); print(x.toString(36).length);");
    // No length follows 'made', so the conversion did not complete. Raising the budget or changing
    // what either step is charged moves the point of interruption and alters this text.
    EXPECT_EQ(out.str() + err.str(), "made\nScript terminated: interrupted\n");
}

}
}
