/*
 * Runs small scripts in the shell and compares everything they print with an expected text. The
 * early tests pin down exec, the constructor, literals and the string methods case by case. Later
 * ones take the routes that build match lists and splits without calling exec, and compare them
 * with a subclass whose own exec forces the step-by-step loop. The last two check that runaway
 * matches and oversized results end in a RangeError the script can catch. All of them go through
 * one helper, which takes a table of cases and, where needed, shell options.
 */
#include <string>

#include <gtest/gtest.h>

#include "tools/ozmin/shell_testing.h"

namespace ozmin::vm {
namespace {

// Through the shell's test runner, so that the collector's stress run of this program
// (`OZMIN_TEST_GC_STRESS`) collects in every script.
using shell::shell_testing::Outcome;
using shell::shell_testing::run;

// Arrays print through JSON.stringify (`J`).
struct Case {
    char const* source;
    // The exact expected text, including the newline that each print call ends with.
    char const* printed;
};

// Runs each case as a script of its own, so a global or a changed lastIndex in one case can't
// reach the next. The options go to every run; without them the shell's defaults hold.
void check(std::span<Case const> cases, shell::Options const& options = {})
{
    for (auto const& c : cases) {
        // Puts the script's source into the failure message, since the line reported is the same
        // for every case.
        SCOPED_TRACE(c.source);
        // J is declared in front of every source, so a case may call it but must not give the name
        // another meaning.
        auto outcome = run(std::string("var J = JSON.stringify; ") + c.source, options);
        // Error output is appended to normal output, so an uncaught exception shows up as a
        // mismatch and isn't lost. EXPECT lets the remaining cases run after a failure.
        EXPECT_EQ(outcome.out + outcome.err, c.printed);
    }
}

// Covers how lastIndex steers a search. With g or y a start past the end fails and resets it to 0;
// without them it is ignored and left at 5. An object is converted and truncated, so 2.7 starts at
// 2.
TEST(RegExpObjects, exec_sets_last_index_and_builds_the_match_array)
{
    // The emoji is two UTF-16 units. From lastIndex 1 the u flag backs up to the start of the
    // pair, giving index 0 and length 2, while without u the second unit matches alone at index 1.
    // Both end with lastIndex 2. In the last case the class without u is only a set of the
    // characters in its spelling, so one class item can't cover the two units.
    Case const cases[] = {
        { "var r = /a/g; r.lastIndex = 5; print(r.exec('abc'), r.lastIndex);", "null 0\n" },
        { "var r = /a/; r.lastIndex = 5; print(r.exec('abc')[0], r.lastIndex);", "a 5\n" },
        { "var r = /a/y; print(r.exec('ba'), r.lastIndex); r.lastIndex = 1; print(r.exec('ba').index, r.lastIndex);",
            "null 0\n1 2\n" },
        { "var r = /b/g; print(r.exec('abc').index, r.lastIndex, r.exec('abc'), r.lastIndex);", "1 2 null 0\n" },
        { "var m = /(a)|(b)/.exec('b'); print(m.length, m[0], m[1], m[2], m.index, m.input, m.groups);",
            "3 b undefined b 0 b undefined\n" },
        { "print(/(?<x>a)|(?<x>b)/.exec('b').groups.x, /(?<x>a)|(?<x>b)/.exec('a').groups.x);", "b a\n" },
        { "print(/(?<x>a)?/.exec('').groups.x);", "undefined\n" },
        { "var m = /(?<y>\\d+)-(\\d+)/d.exec('ab12-34'); print(J(m.indices), "
          "J(m.indices.groups.y));",
            "[[2,7],[2,4],[5,7]] [2,4]\n" },
        { "print('indices' in /a/.exec('a'), 'indices' in /a/d.exec('a'));", "false true\n" },
        { "var r = /./gu; r.lastIndex = 1; var m = r.exec('\\u{1F600}'); print(m.index, m[0].length, r.lastIndex);",
            "0 2 2\n" },
        { "var r = /./g; r.lastIndex = 1; var m = r.exec('\\u{1F600}'); print(m.index, m[0].length, r.lastIndex);",
            "1 1 2\n" },
        { "var r = /a/g; r.lastIndex = { valueOf() { return 2.7; } }; print(r.exec('aaaa').index);", "2\n" },
        { "print(/b/.test('abc'), /x/.test('abc'));", "true false\n" },
        { "var r = /\\u{1F600}/u; print(r.test('\\u{1F600}'), /^[\\u{1F600}]$/.test('\\u{1F600}'));", "true false\n" },
    };
    check(cases);
}

// Covers what the constructor takes from its arguments: new flags replace the old ones instead of
// adding to them, and only a call without new may hand back the same object. Repeated flags and u
// together with v are syntax errors.
TEST(RegExpObjects, the_constructor_copies_patterns_and_refuses_bad_ones)
{
    // Nesting is pinned at its edge: 256 groups compile and 257 are a SyntaxError. In the
    // RegExp.escape cases a leading letter or digit turns into a hex escape, so the f of 'foo'
    // becomes \x66 while both o's stay, and '_' passes through unchanged.
    Case const cases[] = {
        { "var r = /ab/gi; var s = new RegExp(r); print(s.source, s.flags, s !== r);", "ab gi true\n" },
        { "var r = /ab/gi; print(new RegExp(r, 'y').flags, RegExp(r) === r, new RegExp(r) === r);", "y true false\n" },
        { "print(new RegExp(undefined).source, new RegExp().exec('x').index, new RegExp('a', undefined).flags === '');",
            "(?:) 0 true\n" },
        { "try { new RegExp('a', 'gg'); } catch (e) { print(e.name); }", "SyntaxError\n" },
        { "try { new RegExp('a', 'uv'); } catch (e) { print(e.name); }", "SyntaxError\n" },
        { "try { new RegExp('('); } catch (e) { print(e.name, e.message); }",
            "SyntaxError Invalid regular expression: Unterminated capturing group\n" },
        { "print(new RegExp('(?:'.repeat(256) + ')'.repeat(256)).test(''));", "true\n" },
        { "try { new RegExp('('.repeat(257) + ')'.repeat(257)); } catch (e) { print(e.name); }", "SyntaxError\n" },
        { "var o = { [Symbol.match]: true, source: 'b+', flags: 'g' }; var r = new RegExp(o); print(r.source, "
          "r.flags);",
            "b+ g\n" },
        { "print(String(/a\\/b/), new RegExp('/').source, new RegExp('\\n').source, /[/]/.source);",
            "/a\\/b/ \\/ \\n [/]\n" },
        { "print(/a/dgimsy.flags, /a/v.unicodeSets, RegExp.prototype.global, RegExp.prototype.source);",
            "dgimsy true undefined (?:)\n" },
        { "print(RegExp.escape('foo'), RegExp.escape('1+1'), RegExp.escape('a b'), RegExp.escape('_'));",
            "\\x66oo \\x31\\+1 \\x61\\x20b _\n" },
        { "try { RegExp.escape(1); } catch (e) { print(e.name, e.message); }", "TypeError expected string\n" },
        { "var r = /a/g; r.compile('b', 'i'); print(r.source, r.flags, r.lastIndex);", "b i 0\n" },
        { "try { Object.getOwnPropertyDescriptor(RegExp.prototype, 'global').get.call({}); } catch (e) { "
          "print(e.message); }",
            "not a RegExp object\n" },
    };
    check(cases);
}

// If evaluations of a literal shared one object, setting x.lastIndex to 3 would show through y,
// which must still read 0.
TEST(RegExpObjects, literals_make_a_new_object_at_each_evaluation)
{
    Case const cases[] = {
        { "function f() { return /a/g; } var x = f(), y = f(); x.lastIndex = 3; print(x !== y, y.lastIndex);",
            "true 0\n" },
        { "var r = /(\\d+)/; print(r.exec('ab 42')[1], r instanceof RegExp, typeof r);", "42 true object\n" },
        { "print(Object.prototype.toString.call(/a/), String(/a/gi));", "[object RegExp] /a/gi\n" },
    };
    check(cases);
}

// Covers match, search, replace, replaceAll, split and matchAll when given a RegExp. The last case
// passes a plain object with its own Symbol.match, which shows that the string method hands over
// to whatever that property holds.
TEST(RegExpObjects, string_methods_go_through_the_symbol_methods)
{
    // Empty matches are counted by position: 'aaa' has four, at 0 to 3. For an emoji the u flag
    // leaves two positions and its absence three, so the replaced text is 2 + 2 = 4 or 2 + 3 = 5
    // units long. In '$01$2' there is one capture, so $01 inserts it and $2 stays as text. The
    // callback case adds the match position to the subject length 4, giving 5 and 7.
    Case const cases[] = {
        { "print(J('a1b22c333'.match(/\\d+/g)), 'abc'.match(/x/g), 'abc'.match(/b/).index);",
            "[\"1\",\"22\",\"333\"] null 1\n" },
        { "print('aaa'.match(/a*?/g).length, 'a\\u{1F600}'.match(/(?:)/gu).length);", "4 3\n" },
        { "print('abc'.search(/c/), 'abc'.search(/x/), 'abc'.search('b'));", "2 -1 1\n" },
        { "print('a-b-c'.replace(/-/g, '+'), 'a-b-c'.replace(/-/, '+'));", "a+b+c a+b-c\n" },
        { "print('john smith'.replace(/(\\w+)\\s(\\w+)/, '$2, $1'), 'abc'.replace(/b/, \"[$`|$&|$']\"));",
            "smith, john a[a|b|c]c\n" },
        { "print('x'.replace(/x/, '$$'), 'x'.replace(/(x)/, '$01$2'), 'ab'.replace(/(?<l>a)/, '[$<l>]'));",
            "$ x$2 [a]b\n" },
        { "print('aXbX'.replace(/X/g, (m, i, s) => i + s.length));", "a5b7\n" },
        { "print('2024-05'.replace(/(?<y>\\d+)-(?<m>\\d+)/, function () { return J(arguments[arguments.length - 1]); "
          "}));",
            "{\"y\":\"2024\",\"m\":\"05\"}\n" },
        { "print('\\u{1F600}'.replace(/(?:)/gu, '-').length, '\\u{1F600}'.replace(/(?:)/g, '-').length);", "4 5\n" },
        { "print('a1b2'.replaceAll(/\\d/g, '#'));", "a#b#\n" },
        { "try { 'a'.replaceAll(/a/, 'b'); } catch (e) { print(e.name); }", "TypeError\n" },
        { "print(J('a,b;c'.split(/[,;]/)), J('a1b2c'.split(/(\\d)/)), J('abc'.split(/(?:)/)), "
          "''.split(/x/).length, ''.split(/(?:)/).length);",
            "[\"a\",\"b\",\"c\"] [\"a\",\"1\",\"b\",\"2\",\"c\"] [\"a\",\"b\",\"c\"] 1 0\n" },
        { "print(J('a,b,c'.split(/,/, 2)), 'abc'.split(/b/, 0).length);", "[\"a\",\"b\"] 0\n" },
        // The splitter is made before the limit is read, so a recompile there does not reach it.
        { "var r = /a/; print(J(r[Symbol.split]('abba', { valueOf() { r.compile('b'); return -1; } })));",
            "[\"\",\"bb\",\"\"]\n" },
        { "var out = ''; for (var m of 'a1b22'.matchAll(/\\d+/g)) out += m[0] + '@' + m.index + ' '; print(out);",
            "1@1 22@3 \n" },
        { "print(Object.getPrototypeOf(/(?<a>.)/.exec('x').groups));", "null\n" },
        { "try { 'a'.matchAll(/a/); } catch (e) { print(e.name); }", "TypeError\n" },
        { "var it = /a/g[Symbol.matchAll]('aa'); print(Object.prototype.toString.call(it), it.next().value[0], "
          "it.next().done, it.next().done);",
            "[object RegExp String Iterator] a false true\n" },
        { "print('abc'.match({ [Symbol.match](s) { return s + '!'; } }));", "abc!\n" },
    };
    check(cases);
}

// The match lists of match, split and replace built straight from the matcher's ranges: ASCII
// and non-ASCII subjects, pieces inline (up to 7 bytes) and on the heap, the whole subject,
// empty matches, lone surrogates at a piece's edge, captures that take no part and limits
// that end inside a match's captures. Each printed result is ECMA-262's.
TEST(RegExpObjects, match_lists_from_ranges_give_the_pieces_of_each_subject)
{
    Case const cases[] = {
        { "print(J('settings of storage; settings'.match(/[a-z]+/g)));",
            "[\"settings\",\"of\",\"storage\",\"settings\"]\n" },
        { "var s = 'abcdefghijklmnop'; var m = s.match(/.+/g); print(m.length, m[0] === s, J('ab'.match(/(?:)/g)));",
            "1 true [\"\",\"\",\"\"]\n" },
        { "print(J('\\u0436\\u0436 x \\u0436\\u0436\\u0436\\u0436\\u0436\\u0436\\u0436\\u0436'.match(/\\S+/g)));",
            "[\"\u0436\u0436\",\"x\",\"\u0436\u0436\u0436\u0436\u0436\u0436\u0436\u0436\"]\n" },
        { "var m = 'a\\u{1F600}b'.match(/[^a]/g); print(m.length, m[0].charCodeAt(0), m[1].charCodeAt(0), m[2]);",
            "3 55357 56832 b\n" },
        { "var r = /b/g; r.lastIndex = 3; print('abcb'.match(r).length, r.lastIndex);", "2 0\n" },
        { "print(J('aaaaaaaaX aaaaaaaaY aaaaaaaaY aaaaaaaaX'.match(/a+./g)), "
          "J('\\u0436\\u0436\\u0436\\u0436 \\u0436\\u0436\\u0436\\u0436'.match(/\\u0436+/g)));",
            "[\"aaaaaaaaX\",\"aaaaaaaaY\",\"aaaaaaaaY\",\"aaaaaaaaX\"] "
            "[\"\u0436\u0436\u0436\u0436\",\"\u0436\u0436\u0436\u0436\"]\n" },
        { "print(J('a1b2c3d'.split(/(\\d)/, 4)), J('a1b'.split(/(\\d)|(x)/)), J('abcdefghij-k'.split(/-/)));",
            "[\"a\",\"1\",\"b\",\"2\"] [\"a\",\"1\",null,\"b\"] [\"abcdefghij\",\"k\"]\n" },
        { "print(J('\\u{1F600}\\u{1F600}'.split(/(?:)/u).length), J('\\u00e9a\\u00e9'.split(/a/)));",
            "2 [\"\u00e9\",\"\u00e9\"]\n" },
        // After an empty match a unicode search steps over a whole surrogate pair, other
        // searches over one unit.
        { "var s = '\\u{1F600}x\\u{1F600}'; print(s.match(/[ab]?/giu).length, s.match(/[ab]?/gi).length, "
          "J('a\\u{1F600}b'.match(/[ab]?/giu)));",
            "4 6 [\"a\",\"\",\"b\",\"\"]\n" },
        { "print('a.b.c'.replace(/\\./g, '--'), '\\u00e9.\\u00e9'.replace(/\\./g, ''), 'xx'.replace(/(?:)/g, '-'));",
            "a--b--c \u00e9\u00e9 -x-x-\n" },
        { "var r = /a/g; r.lastIndex = 7; print('banana'.replace(r, 'o'), r.lastIndex, 'q'.replace(/a/g, 'o'));",
            "bonono 0 q\n" },
    };
    check(cases);
}

// match and split of pristine RegExps (pieces straight from the matcher's ranges, made from a
// non-ASCII subject's UTF-16 copy) answer as ECMA-262's loops over exec do (a subclass whose
// exec calls the built-in one takes them): subjects ASCII, Cyrillic, astral, with lone
// surrogates and mixed, long and short; patterns with empty matches, captures that take no
// part, lookbehinds whose captures lie before the match; global, unicode, ignore-case and
// sticky flags.
TEST(RegExpObjects, fast_match_lists_and_splits_agree_with_the_exec_loops)
{
    char const* script = R"(
class Slow extends RegExp { exec(s) { return super.exec(s); } }
var words = '\u0445\u0440\u0430\u043d\u0438\u043b\u0438\u0449\u0435 42 \u0432 widget ';
var subjects = ['settings of storage 42', words.repeat(12), 'x' + words,
    '\u{1F600}a\u{1F600}\u0436 \u{1F600}'.repeat(9), '\ud83d\u0436\ude00x\ud83d'.repeat(7),
    '\ude00' + words.repeat(3) + '\ud83d', '\u0436\u0436', '\u{1F600}'];
var patterns = ['\\d+', '[\u0430-\u044f]+', '\\S+', '(?:)', '.', '[^a]', '(\\w)(\\W)?', 'x*',
    '(?<=(.))\\s', '\u0445\u0440\u0430\u043d\u0438\u043b\u0438\u0449\u0435', '[\ud83d\ude00]', '\\s*'];
var flags = ['g', 'gu', 'gi', 'giu', 'gy', 'u', ''];
var bad = 0, runs = 0;
for (var s of subjects) for (var p of patterns) for (var f of flags) {
    var fast = J(s.match(new RegExp(p, f))), slow = J(s.match(new Slow(p, f)));
    var fast_split = J(s.split(new RegExp(p, f))), slow_split = J(s.split(new Slow(p, f)));
    var fast_limit = J(s.split(new RegExp(p, f), 5)), slow_limit = J(s.split(new Slow(p, f), 5));
    runs++;
    if (fast !== slow || fast_split !== slow_split || fast_limit !== slow_limit) {
        bad++;
        if (bad < 4) print(J(s).slice(0, 40), p, f, fast === slow, fast_split === slow_split);
    }
}
print(runs, bad);
)";
    // 8 subjects, 12 patterns and 7 flag sets make 672 runs, with 0 disagreements. Adding an entry
    // to one of the lists changes the first number.
    Case const cases[] = { { script, "672 0\n" } };
    check(cases);
}

// A global match of a literal, searched as UTF-8 bytes in the subject's own bytes, answers as
// the exec loop does: literals of one-, two- and three-byte characters and mixed, the whole
// subject, overlapping occurrences, ASCII subjects and subjects with astral pairs and lone
// surrogates, batches of 4096 matches and their edges; and the patterns that must
// not take that road (ignore-case pairs, astral characters, classes, characters above the
// surrogates, sticky).
TEST(RegExpObjects, literal_match_lists_agree_with_the_exec_loop)
{
    // The long subjects sit around the batch size: 8193 single characters give two full batches
    // and one match more, and the repeated pairs give exactly 4096 and 4097 matches of the
    // two-character literal. lastIndex is set to 3 beforehand and appended to the fast result,
    // while the slow one gets a 0, so a search that began at 3 or failed to reset lastIndex would
    // differ.
    char const* script = R"(
class Slow extends RegExp { exec(s) { return super.exec(s); } }
var words = '\u0445\u0440\u0430\u043d\u0438\u043b\u0438\u0449\u0435 42 \u20ac\u4e2d widget ';
var subjects = [words.repeat(40), '\u0436'.repeat(8193), '\u0436\u0436'.repeat(4096),
    '\u0436\u0436'.repeat(4097), '\u0436\u0436\u0436', '\u0445\u0440\u0430\u043d\u0438\u043b\u0438\u0449\u0435',
    '\u{1F600}\u0436\u{1F600}42\u0436\ud83d\u0436\ude00'.repeat(5), '\ude00\u20ac\u4e2d\ud83d' + words,
    '\uff01\u0436\uff01', 'widget 42 storage '.repeat(30), 'x42'.repeat(4100)];
var patterns = ['\u0445\u0440\u0430\u043d\u0438\u043b\u0438\u0449\u0435', '\u0436\u0436', '\u0436',
    '42 \u20ac', '\u20ac\u4e2d', 'widget', '42', '\u0436\u{1F600}', '[\u0436\u0437]\u0436', '\uff01\u0436',
    '\u0416\u0436'];
var flags = ['g', 'gu', 'gi', 'giu', 'gy'];
var bad = 0, runs = 0;
for (var s of subjects) for (var p of patterns) for (var f of flags) {
    var r = new RegExp(p, f);
    r.lastIndex = 3;
    var fast = J(s.match(r)) + r.lastIndex, slow = J(s.match(new Slow(p, f))) + 0;
    runs++;
    if (fast !== slow) {
        bad++;
        if (bad < 4) print(J(s).slice(0, 40), p, f);
    }
}
var whole = '\u0436\u0436\u0436\u0436 x';
print(runs, bad, whole.match(new RegExp(whole, 'g'))[0] === whole, '\u0436'.repeat(9000).match(/\u0436\u0436/g).length);
)";
    // 11 subjects, 11 patterns and 5 flag sets make 605 runs. The other values check a literal
    // equal to its whole subject and 9000 characters matched two at a time, which gives 4500
    // because matches don't overlap.
    Case const cases[] = { { script, "605 0 true 4500\n" } };
    check(cases);
}

// Nested quantifiers that can split the same text in exponentially many ways must end in a
// catchable RangeError and not in a hang.
TEST(RegExpObjects, pathological_matches_end_in_the_abort_errors)
{
    // The first case goes on to run a simple test after the error, so the matcher must still be
    // usable once a search was given up. In the second, each of 30 letters can go through either
    // branch, which makes 2 to the power 30 paths, over a billion. The last case is the
    // counterpart: 256 nested lookaheads are deep but cheap, and must still match.
    Case const cases[] = {
        { "try { /(a+)+$/.test('a'.repeat(100000) + '!'); } catch (e) { print(e.name, e.message); } "
          "print(/a/.test('a'));",
            "RangeError regular expression is too complex to match\ntrue\n" },
        { "try { /(a|a)*b/.exec('a'.repeat(30)); } catch (e) { print(e.name, e.message); }",
            "RangeError regular expression is too complex to match\n" },
        { "try { /(\\w+\\s?)+$/.test('word '.repeat(10000) + '!'); } catch (e) { print(e.name); }", "RangeError\n" },
        { "var s = '(?='.repeat(256) + 'a' + ')'.repeat(256); print(new RegExp(s).test('a'));", "true\n" },
    };
    check(cases);
}

// Results too big for the heap must raise a RangeError that the script can catch. 'no' is printed
// only when the call returns, so a result that did fit would fail the case.
TEST(RegExpObjects, large_results_meet_the_heap_limit)
{
    shell::Options options;
    // 8 MiB leaves room for the subjects, the largest being 4 MiB, but not for the work on them.
    // Raising it could let some of the cases succeed.
    options.memory_limit = 8 * 1024 * 1024;
    // The splits would give 1000001 pieces, or 2000001 elements with the captured commas. The last
    // case builds no long list: it is one match whose group repeats 2097152 times.
    Case const cases[] = {
        { "try { 'a'.repeat(2 * 1024 * 1024).replace(/a/g, '$&$&'); print('no'); } catch (e) { print(e.name); }",
            "RangeError\n" },
        { "try { ','.repeat(1000000).split(/,/); print('no'); } catch (e) { print(e.name); }", "RangeError\n" },
        { "try { 'a'.repeat(2 * 1024 * 1024).match(/a/g); print('no'); } catch (e) { print(e.name); }",
            "RangeError\n" },
        { "try { ','.repeat(1000000).split(/(,)/); print('no'); } catch (e) { print(e.name); }", "RangeError\n" },
        { "try { /(?:ab|cd)*/.exec('ab'.repeat(2 * 1024 * 1024)); print('no'); } catch (e) { print(e.name); }",
            "RangeError\n" },
    };
    check(cases, options);
}

}
}
