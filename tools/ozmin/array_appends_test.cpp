#include <string>

#include <gtest/gtest.h>

#include "tools/ozmin/shell.h"
#include "tools/ozmin/shell_testing.h"

// Appends to Arrays (`push`, a store at the length, `unshift` and `concat` onto a plain
// result): the in-place append into a vector with room and the general road through [[Set]]
// give the same elements, lengths, descriptors and errors, with the fast calls on and off.
namespace ozmin::shell {
namespace {

using shell_testing::Outcome;

struct Case {
    char const* source;
    char const* out;
};

void expect_both_ways(Case const& test)
{
    for (bool fast : { true, false }) {
        SCOPED_TRACE(std::string(test.source) + (fast ? " (fast calls)" : " (ordinary calls)"));
        Options options;
        options.fast_calls = fast;
        Outcome outcome = shell_testing::run(test.source, options);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.out, test.out);
    }
}

// Where the append must not be taken: an element with a descriptor, holes, a frozen, sealed or
// non-extensible Array, a length made non-writable, a setter or a read-only element on a
// prototype at the next index, and array-likes whose lengths meet 2^32 - 1 and 2^53 - 1.
TEST(ArrayAppends, declined_appends_give_what_the_general_road_gives)
{
    Case const cases[] = {
        { "var d = [1, 2, 3]; Object.defineProperty(d, 1, { value: 'v', writable: false, enumerable: false, "
          "configurable: true }); print(d.push(4), d[3], JSON.stringify(Object.getOwnPropertyDescriptor(d, 3)), "
          "JSON.stringify(Object.getOwnPropertyDescriptor(d, 1)));",
            "4 4 {\"value\":4,\"writable\":true,\"enumerable\":true,\"configurable\":true} "
            "{\"value\":\"v\",\"writable\":false,\"enumerable\":false,\"configurable\":true}\n" },
        // A descriptor given in the middle of a warm loop, in a function (the loop's in-line
        // call) and through stores at the length.
        { "(function () { var a = [], b = []; for (let i = 0; i < 300; i++) { a.push(i); b[b.length] = i; "
          "if (i == 100) { Object.defineProperty(a, 7, { get() { return 'g'; }, configurable: true }); "
          "Object.defineProperty(b, 9, { value: 'r', writable: false, configurable: true }); } } "
          "print(a.length, b.length, a[7], b[9], a[299], b[299], "
          "Object.getOwnPropertyDescriptor(a, 200).writable, Object.getOwnPropertyDescriptor(b, 200).writable); })();",
            "300 300 g r 299 299 true true\n" },
        { "var h = [1, , 3]; print(h.push(4), 1 in h, h.join(), h.length); var g = []; g[5] = 1; g.length = 2; "
          "print(g.push('x'), g.length, 2 in g, 5 in g, g[2]);",
            "4 false 1,,3,4 4\n3 3 true false x\n" },
        { "var f = Object.freeze([1, 2]); try { f.push(3); } catch (e) { print(e.name, e.message, f.length); }"
          " var n = Object.preventExtensions([1, 2]); try { n.push(3); } catch (e) { print(e.name, e.message, "
          "n.length); } var s = Object.seal([1]); try { s.push(3); } catch (e) { print(e.name, e.message, "
          "s.length); }",
            "TypeError Could not set property '2'. 2\nTypeError Could not set property '2'. 2\n"
            "TypeError Could not set property '1'. 1\n" },
        { "var w = [1]; Object.defineProperty(w, 'length', { writable: false }); try { w.push(3); } catch (e) { "
          "print(e.name, e.message, w.length, 1 in w); } var u = [];"
          " for (var i = 0; i < 50; i++) u.push(i); Object.defineProperty(u, 'length', { writable: false });"
          " try { u.push(3); } catch (e) { print(e.name, u.length, 50 in u); }",
            "TypeError Could not set property '1'. 1 false\nTypeError 50 false\n" },
        { "var log = ''; var a = []; for (var i = 0; i < 20; i++) a.push(i); Object.defineProperty(Array.prototype, "
          "20, { set(v) { log += 's' + v; }, configurable: true }); print(a.push('x'), a.length, "
          "a.hasOwnProperty(20), log); delete Array.prototype[20]; print(a.push('y'), 20 in a, a[21]);",
            "21 21 false sx\n22 false y\n" },
        { "var a = [0]; Object.defineProperty(Object.prototype, 1, { value: 'o', writable: false, configurable: "
          "true }); try { a.push(1); } catch (e) { print(e.name, a.length, a[1]); } delete Object.prototype[1];"
          " print(a.push(2), a[1]);",
            "TypeError 1 o\n2 2\n" },
        { "var o = { length: 2 ** 53 - 1 }; try { Array.prototype.push.call(o, 1); } catch (e) { print(e.name, "
          "e.message, o.length); } var o2 = { length: 2 ** 53 - 1 }; print(Array.prototype.push.call(o2), o2.length);"
          " var o3 = { length: 2 ** 32 - 1 }; print(Array.prototype.push.call(o3, 'a', 'b'), o3[4294967295], "
          "o3[4294967296], o3.length); var o4 = { length: 2 ** 53 - 2 }; try { Array.prototype.push.call(o4, 1, 2); "
          "} catch (e) { print(e.name, e.message, o4.length, o4[2 ** 53 - 2]); }",
            "TypeError Array length overflow 9007199254740991\n9007199254740991 9007199254740991\n"
            "4294967297 a b 4294967297\nTypeError Array length overflow 9007199254740990 undefined\n" },
    };
    for (Case const& test : cases) {
        expect_both_ways(test);
    }
}

// Appends that fill each storage class to its end and move on: every class edge (2, 4, 8, 16,
// 64, 256, 1024, 4096 and 65536 places) and the large class's buffer growing by doubling, with
// a collection in the middle of the loop, a length cut that leaves fillers past the length, and
// the other appending methods.
TEST(ArrayAppends, appends_across_the_storage_classes_and_a_collection_keep_every_element)
{
    // Prints the length, whether every element reads back as written (k * 3 at index k), and
    // the elements beside each class edge.
    std::string const check
        = "function check(a) { var ok = true; for (var k = 0; k < a.length; k++) if (a[k] !== k * 3) ok = false;"
          " var edges = [2, 4, 8, 16, 64, 256, 1024, 4096, 65536, 131072].filter(e => e < a.length)"
          ".map(e => a[e - 1] + ':' + a[e]); print(a.length, ok, edges.join()); }\n";
    Case const cases[] = {
        { "var a = []; for (var i = 0; i < 140000; i++) { a.push(i * 3); if (i == 70000) $262.gc(); } check(a);",
            "140000 true 3:6,9:12,21:24,45:48,189:192,765:768,3069:3072,12285:12288,196605:196608,393213:393216\n" },
        { "(function () { var a = []; for (let i = 0; i < 140000; i++) { a.push(i * 3); if (i == 4096) $262.gc(); }"
          " check(a); var b = []; for (let i = 0; i < 70000; i++) b[b.length] = i * 3; check(b); })();",
            "140000 true 3:6,9:12,21:24,45:48,189:192,765:768,3069:3072,12285:12288,196605:196608,393213:393216\n"
            "70000 true 3:6,9:12,21:24,45:48,189:192,765:768,3069:3072,12285:12288,196605:196608\n" },
        { "var a = []; for (var i = 0; i < 66000; i++) a.push(i * 3); a.length = 65000; a.length = 65500;"
          " print(65200 in a, a[65200]); a.length = 65000; for (var i = 65000; i < 66000; i++) a.push(i * 3);"
          " $262.gc(); check(a);",
            "false undefined\n66000 true 3:6,9:12,21:24,45:48,189:192,765:768,3069:3072,12285:12288,196605:196608\n" },
        // Arrays of 4,097 to 65,536 elements alive at once, so that the class store moves
        // while it holds them.
        { "var all = []; for (var r = 0; r < 6; r++) { var a = []; for (var i = 0; i < 5000 + r; i++) a.push(i * 3);"
          " all.push(a); } all.forEach(check);",
            "5000 true 3:6,9:12,21:24,45:48,189:192,765:768,3069:3072,12285:12288\n"
            "5001 true 3:6,9:12,21:24,45:48,189:192,765:768,3069:3072,12285:12288\n"
            "5002 true 3:6,9:12,21:24,45:48,189:192,765:768,3069:3072,12285:12288\n"
            "5003 true 3:6,9:12,21:24,45:48,189:192,765:768,3069:3072,12285:12288\n"
            "5004 true 3:6,9:12,21:24,45:48,189:192,765:768,3069:3072,12285:12288\n"
            "5005 true 3:6,9:12,21:24,45:48,189:192,765:768,3069:3072,12285:12288\n" },
        { "var a = [0]; for (var i = 1; i < 5000; i++) a.push(i * 3); var r = [].concat(a, a); a.unshift(-3);"
          " a.shift(); check(a); print(r.length, r[4999], r[5000], r[9999]);",
            "5000 true 3:6,9:12,21:24,45:48,189:192,765:768,3069:3072,12285:12288\n10000 14997 0 14997\n" },
    };
    for (Case const& test : cases) {
        expect_both_ways({ (check + test.source).c_str(), test.out });
    }
}

}
}
