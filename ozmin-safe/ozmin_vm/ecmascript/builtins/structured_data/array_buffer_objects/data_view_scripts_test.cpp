/*
 * Runs short scripts through the shell and compares what they print with the exact expected text,
 * requiring the error output to be empty. The first four tests cover construction, reading in both
 * byte orders, value conversion and bounds that move with the buffer. The last two run each list
 * of scripts twice, with the default options and with fast_calls off, against one set of expected
 * outputs, so that the two ways of answering a call can't drift apart. Errors are part of the
 * output too, since the scripts catch and print them.
 */
#include <string>

#include <gtest/gtest.h>

#include "tools/ozmin/shell.h"
#include "tools/ozmin/shell_testing.h"

// DataView through scripts: source to printed output.
namespace ozmin::shell {
namespace {

using shell_testing::Outcome;
using shell_testing::run;

// One script and the whole text it must print, including the newline that ends each print.
struct Case {
    char const* source;
    char const* out;
};

// Each source runs after `t(f)`, which prints f's result or its error's name and text, and `bytes(b)`,
// the buffer's bytes in hex.
void expect_output(std::initializer_list<Case> cases, Options const& options = {})
{
    // Each case gets its own run with the helpers put in front, so variables such as b and v can
    // be declared again from case to case. The hex helper doesn't pad, so a zero byte prints as 0
    // and not 00.
    for (Case const& test : cases) {
        std::string source
            = "function t(f) { try { print(String(f())); } catch (e) { print(e.name + ': ' + "
              "e.message); } }\n"
              "function bytes(b) { return Array.from(new Uint8Array(b), x => x.toString(16)).join(' '); }\n";
        source += test.source;
        Outcome outcome = run(source, options);
        // The source is attached to both checks because the loop would otherwise not show which
        // case failed.
        EXPECT_EQ(outcome.err, "") << test.source;
        EXPECT_EQ(outcome.out, test.out) << test.source;
    }
}

// The new targets here are bound functions on purpose: they can be constructed but have no
// prototype property of their own, so a getter can be defined for it. On an ordinary function that
// property is not configurable and defining the getter would throw.
TEST(DataViewScripts, the_constructor_checks_its_buffer_offset_and_length)
{
    // In 8 bytes, offset 3 leaves 5, offset 8 leaves 0 and 1.9 truncates to 1. The two RangeError
    // texts tell the stages apart: -1 and 2 ** 53 fail in the index conversion, while 9 converts
    // and then fails against the buffer. In the resizing case the first construct passes its early
    // checks and fails after the getter shrinks b to 3 bytes, as 2 > 3 - 2. The second starts with
    // b already at 3, so offset 4 fails before the getter runs.
    expect_output({
        { "var b = new ArrayBuffer(8); print(new DataView(b, 3).byteLength, new DataView(b, 8).byteLength,"
          "new DataView(b, undefined).byteOffset, new DataView(b, 1.9).byteOffset, new DataView(b, 2, 3).byteLength);",
            "5 0 0 1 3\n" },
        { "var b = new ArrayBuffer(8); t(() => new DataView(b, 9)); t(() => new DataView(b, -1));"
          "t(() => new DataView(b, 2 ** 53)); t(() => new DataView(b, 4, 5)); t(() => DataView(b));"
          "t(() => new DataView({})); t(() => new DataView(new Uint8Array(1)));",
            "RangeError: offset is outside the bounds of the buffer\nRangeError: Index is out of range\n"
            "RangeError: Index is out of range\nRangeError: offset is outside the bounds of the buffer\n"
            "TypeError: calling a builtin DataView constructor without new is forbidden\n"
            "TypeError: Expected this to be ArrayBuffer\nTypeError: Expected this to be ArrayBuffer\n" },
        { "var b = new ArrayBuffer(8); $262.detachArrayBuffer(b); t(() => new DataView(b));",
            "TypeError: attempting to access detached ArrayBuffer\n" },
        // The prototype lookup of the new target runs script after the checks: they are made again.
        { "var b = new ArrayBuffer(8); var nt = function () {}.bind(); Object.defineProperty(nt, 'prototype', { get() {"
          "$262.detachArrayBuffer(b); return DataView.prototype; } }); t(() => Reflect.construct(DataView, [b], nt));",
            "TypeError: attempting to access detached ArrayBuffer\n" },
        { "var b = new ArrayBuffer(8, { maxByteLength: 8 }); var nt = function () {}.bind(); Object.defineProperty(nt,"
          "'prototype', { get() { b.resize(3); return DataView.prototype; } });"
          "t(() => Reflect.construct(DataView, [b, 2, 2], nt)); t(() => Reflect.construct(DataView, [b, 4], nt));",
            "RangeError: offset is outside the bounds of the buffer\nRangeError: offset is outside the bounds of the "
            "buffer\n" },
        { "class V extends DataView {} var v = new V(new ArrayBuffer(2)); print(v instanceof V, v.byteLength,"
          "ArrayBuffer.isView(v), Object.prototype.toString.call(v));",
            "true 2 true [object DataView]\n" },
    });
}

// Writing in one order and reading in the other shows that the flag reverses the bytes and nothing
// else, and that a missing flag means big-endian.
TEST(DataViewScripts, getters_read_every_type_in_both_orders)
{
    // The bytes 12 34 read as 1234, or 3412 with the flag. Eight bytes of ff give -1 for signed
    // kinds, the maximum for unsigned ones and NaN for floats. Written little-endian, -2.5 ends in
    // 04 c0, so the big-endian read sees the tiny subnormal with bits 0x4c0, which prints as
    // 6.01e-321. 2n ** 64n + 5n wraps to 5, and its bytes read the other way give 5 * 2 ** 56, or
    // 360287970189639680.
    expect_output({
        { "var v = new DataView(new ArrayBuffer(8)); v.setUint8(0, 0x12); v.setUint8(1, 0x34);"
          "print(v.getUint16(0).toString(16), v.getUint16(0, true).toString(16), v.getInt8(7));",
            "1234 3412 0\n" },
        { "var v = new DataView(new ArrayBuffer(8)); for (var i = 0; i < 8; i++) v.setUint8(i, 0xff);"
          "print(v.getBigUint64(0), v.getBigInt64(0), v.getInt32(0), v.getUint32(4), v.getInt16(1), v.getUint16(1, "
          "true),"
          "v.getFloat64(0), v.getFloat32(0));",
            "18446744073709551615 -1 -1 4294967295 -1 65535 NaN NaN\n" },
        { "var v = new DataView(new ArrayBuffer(8)); v.setFloat64(0, Math.PI); print(v.getFloat64(0), bytes(v.buffer));"
          "v.setFloat64(0, -2.5, true); print(v.getFloat64(0, true), v.getFloat64(0));",
            "3.141592653589793 40 9 21 fb 54 44 2d 18\n-2.5 6.01e-321\n" },
        { "var v = new DataView(new ArrayBuffer(8)); v.setBigInt64(0, -(2n ** 63n)); print(v.getBigInt64(0), "
          "bytes(v.buffer));"
          "v.setBigUint64(0, 2n ** 64n + 5n, true); print(v.getBigUint64(0, true), v.getBigInt64(0));",
            "-9223372036854775808 80 0 0 0 0 0 0 0\n5 360287970189639680\n" },
    });
}

// Integer kinds wrap modulo their width instead of clamping, float kinds round, and BigInt kinds
// refuse a Number although they accept a boolean or a whole number in a string.
TEST(DataViewScripts, setters_convert_their_values)
{
    // 257 is stored as 1, 65537 as the bytes 0 1, and both -0.5 and NaN as 0. 1e40 is beyond the
    // range of a 32-bit float and becomes Infinity; the sign of -0 survives, which only the
    // division can show. In the last case index 3 has no room for two bytes in a view of 4, since
    // 3 > 4 - 2, but the log proves that both conversions ran before the error.
    expect_output({
        { "var v = new DataView(new ArrayBuffer(8)); v.setUint8(0, 257); v.setInt8(1, -1); v.setInt16(2, 65537);"
          "v.setUint8(4, -0.5); v.setUint8(5, NaN); print(bytes(v.buffer));",
            "1 ff 0 1 0 0 0 0\n" },
        { "var v = new DataView(new ArrayBuffer(8)); v.setInt32(0, 2 ** 32 + 5); v.setUint32(4, -1, true);"
          "print(v.getInt32(0), v.getUint32(4), bytes(v.buffer));",
            "5 4294967295 0 0 0 5 ff ff ff ff\n" },
        { "var v = new DataView(new ArrayBuffer(4)); v.setFloat32(0, 0.1); print(v.getFloat32(0), v.getFloat32(0) == "
          "Math.fround(0.1)); v.setFloat32(0, 1e40); print(v.getFloat32(0)); v.setFloat32(0, -0); print(1 / "
          "v.getFloat32(0));",
            "0.10000000149011612 true\nInfinity\n-Infinity\n" },
        { "var v = new DataView(new ArrayBuffer(8)); t(() => v.setBigInt64(0, 1)); v.setBigInt64(0, '12');"
          "print(v.getBigInt64(0)); v.setBigInt64(0, true); print(v.getBigInt64(0));"
          "t(() => v.setBigInt64(0, undefined)); t(() => v.setBigUint64(0, null)); t(() => v.setBigInt64(0, Symbol()));"
          "t(() => v.setBigInt64(0, '1.5'));",
            "TypeError: Cannot convert Number to BigInt\n12\n1\nTypeError: Invalid primitive 'undefined'\n"
            "TypeError: Invalid primitive 'null'\nTypeError: Cannot convert Symbol to BigInt\n"
            "SyntaxError: Cannot convert 1.5 to a BigInt\n" },
        // The offset converts before the value, and nothing is written when a check fails.
        { "var v = new DataView(new ArrayBuffer(4)); var log = [];"
          "t(() => v.setUint16({ valueOf() { log.push('index'); return 3; } }, { valueOf() { log.push('value'); return "
          "1;"
          "} })); print(log.join(), bytes(v.buffer));",
            "RangeError: Index out of bounds\nindex,value 0 0 0 0\n" },
    });
}

// Two errors are kept apart here: a TypeError when the view itself no longer fits its buffer, and
// a RangeError when the view fits but the element doesn't.
TEST(DataViewScripts, bounds_follow_the_buffer_now)
{
    // 2 ** 53 - 1 is still a valid index and so fails at the bounds, while -1 and Infinity fail
    // earlier, in the conversion. The tracking view at offset 2 has 6, 2, no and then 14 bytes as
    // its buffer goes through 8, 4, 1 and 16. When valueOf shrinks the buffer to 2 bytes, the view
    // at offset 0 stays in bounds, so the 4-byte read gives a RangeError, and the 2-byte read
    // after it just fits.
    expect_output({
        { "var v = new DataView(new ArrayBuffer(8)); t(() => v.getInt8(8)); t(() => v.getUint16(7));"
          "t(() => v.getInt8(-1)); t(() => v.getInt8(2 ** 53 - 1)); t(() => v.setFloat64(1, 0));"
          "t(() => v.getInt8(Infinity)); print(v.getInt8(7), v.getInt8('7'), v.getInt8(7.9));",
            "RangeError: Index out of bounds\nRangeError: Index out of bounds\nRangeError: Index is out of range\n"
            "RangeError: Index out of bounds\nRangeError: Index out of bounds\nRangeError: Index is out of range\n"
            "0 0 0\n" },
        // A length-tracking view follows its buffer; past its offset it is out of bounds.
        { "var b = new ArrayBuffer(8, { maxByteLength: 16 }); var v = new DataView(b, 2); print(v.byteLength);"
          "b.resize(4); print(v.byteLength, v.byteOffset); b.resize(1); t(() => v.byteLength); t(() => v.byteOffset);"
          "t(() => v.getInt8(0)); t(() => v.setInt8(0, 0)); print(v.buffer === b); b.resize(16); print(v.byteLength);",
            "6\n2 2\nTypeError: DataView is out of bounds\nTypeError: DataView is out of bounds\n"
            "TypeError: DataView is out of bounds\nTypeError: DataView is out of bounds\ntrue\n14\n" },
        // A fixed view over a resizable buffer leaves and comes back.
        { "var b = new ArrayBuffer(8, { maxByteLength: 16 }); var v = new DataView(b, 2, 4); b.resize(5);"
          "t(() => v.byteLength); b.resize(6); print(v.byteLength, v.getInt32(0));",
            "TypeError: DataView is out of bounds\n4 0\n" },
        { "var b = new ArrayBuffer(8, { maxByteLength: 8 }); var v = new DataView(b);"
          "t(() => v.getInt32({ valueOf() { b.resize(2); return 0; } })); t(() => v.getInt16(0));"
          "t(() => v.setInt8(0, { valueOf() { $262.detachArrayBuffer(b); return 1; } }));",
            "RangeError: Index out of bounds\n0\nTypeError: DataView is out of bounds\n" },
        { "var v = new DataView(new ArrayBuffer(2)); $262.detachArrayBuffer(v.buffer); t(() => v.byteLength);"
          "t(() => v.getInt8(0)); print(v.buffer.detached);",
            "TypeError: DataView is out of bounds\nTypeError: DataView is out of bounds\ntrue\n" },
        { "var g = Object.getOwnPropertyDescriptor(DataView.prototype, 'byteLength').get;"
          "t(() => g.call(new Uint8Array(1))); t(() => DataView.prototype.getInt8.call(new ArrayBuffer(1), 0));"
          "t(() => DataView.prototype.setInt8.call({}, 0, 0));",
            "TypeError: Expected this to be DataView\nTypeError: Expected this to be DataView\n"
            "TypeError: Expected this to be DataView\n" },
    });
}

// Calls of the get and set methods from script loops, answered by their fast entries where the
// index is an integer in bounds and the value a Number (a BigInt for the BigInt kinds), and by
// the ordinary call otherwise: the same output with the fast calls on and off.
TEST(DataViewScripts, get_and_set_calls_give_the_same_answers_with_fast_calls_on_and_off)
{
    // In the first case the 16-bit writes overlay the first 8 bytes in alternating order: fe01
    // goes in as fe 1 and fe02 as 2 fe, so getInt32(0) reads fe0102fe, which is -33488130. In the
    // second, the float at byte 4 overwrites half of the double, which is why the double is read
    // first and written anew each turn. 1e-310 is too small for a 32-bit float and becomes 0. In
    // the third, n ends at 1, showing that the value's valueOf ran just once.
    std::initializer_list<Case> const cases = {
        { "var v = new DataView(new ArrayBuffer(16)); var out = [];"
          "for (var i = 0; i < 4; i++) { v.setInt32(4 * i, -i - 1); v.setUint16(2 * i, 0xfe01 + i, i & 1); }"
          "for (var i = 0; i < 4; i++) out.push(v.getInt32(4 * i), v.getInt32(4 * i, true), v.getUint16(2 * i, i & 1),"
          "v.getInt8(i), v.getUint8(15 - i), v.getInt16(i, 'yes'), v.getUint32(i, null));"
          "print(out.join()); print(bytes(v.buffer));",
            "-33488130,-33422850,65025,-2,252,510,4261479166,-33356546,-33291266,65026,1,255,513,16973566,-3,-33554433,"
            "65027,2,255,-510,50265603,-4,-50331649,65028,-2,255,-258,4278059780\n"
            "fe 1 2 fe fe 3 4 fe ff ff ff fd ff ff ff fc\n" },
        { "var v = new DataView(new ArrayBuffer(8)); var out = [];"
          "for (var x of [1.5, -0, NaN, 2 ** 40 + 0.5, -Infinity, 1e-310]) { v.setFloat64(0, x, true);"
          "out.push(v.getFloat64(0, true), 1 / v.getFloat64(0, true) < 0); v.setFloat32(4, x);"
          "out.push(v.getFloat32(4)); }"
          "v.setBigInt64(0, -2n); out.push(v.getBigInt64(0), v.getBigUint64(0), v.getBigUint64(0, true));"
          "v.setBigUint64(0, 2n ** 64n - 3n, true); out.push(v.getBigInt64(0, true)); print(out.join());",
            "1.5,false,1.5,0,true,0,NaN,false,NaN,1099511627776.5,false,1099511627776,-Infinity,false,-Infinity,1e-310,"
            "false,0,-2,18446744073709551614,18374686479671623679,-3\n" },
        // What the fast entries leave to the ordinary call: conversions, errors and other receivers.
        { "var b = new ArrayBuffer(8, { maxByteLength: 8 }); var v = new DataView(b); var n = 0;"
          "v.setInt16(1.9, { valueOf() { n++; return 513; } }); v.setUint8('3', '7'); v.setInt8(4, true);"
          "print(v.getInt16(1), v.getUint8(3), v.getInt8(4), n, v.getInt8(1.5), v.getInt8('1'));"
          "t(() => v.getInt32(5)); t(() => v.getInt8(-1)); t(() => v.setFloat64(1, 1)); t(() => v.setBigInt64(0, 1));"
          "t(() => v.setInt8(0, 1n)); t(() => v.getInt8.call(new Uint8Array(1), 0));"
          "t(() => DataView.prototype.setInt32.call({}, 0, 0)); print(v.getInt8.call(v, 1));"
          "b.resize(3); t(() => v.getInt32(0)); print(v.getInt16(1)); $262.detachArrayBuffer(b); t(() => v.getInt8(0));"
          "t(() => v.setInt8(0, 0));",
            "513 7 1 1 2 2\nRangeError: Index out of bounds\nRangeError: Index is out of range\n"
            "RangeError: Index out of bounds\nTypeError: Cannot convert Number to BigInt\n"
            "TypeError: cannot convert bigint to number\nTypeError: Expected this to be DataView\n"
            "TypeError: Expected this to be DataView\n2\nRangeError: Index out of bounds\n513\n"
            "TypeError: DataView is out of bounds\nTypeError: DataView is out of bounds\n" },
        // littleEndian flags of every kind: negative and large integers, -0, a fraction, a BigInt.
        { "var v = new DataView(new ArrayBuffer(4)); v.setUint16(0, 0x1234, -1); v.setUint16(2, 0x1234, 0);"
          "print(v.getUint8(0), v.getUint8(1), v.getUint8(2), v.getUint8(3), v.getUint16(0, 2 ** 40),"
          "v.getUint16(2, 0.5), v.getUint16(0, -0), v.getUint16(0, 0n));",
            "52 18 18 52 4660 13330 13330 13330\n" },
    };
    // The default options come first; the second pass then repeats the same list with only
    // fast_calls changed.
    expect_output(cases);
    Options slow;
    slow.fast_calls = false;
    expect_output(cases, slow);
}

// The fast entries keep the places of recently used views: after a warm loop, a detach, a
// resize either way, a refused transfer, a collection that renumbers the views, and more views
// than the cache holds give what the ordinary call gives.
TEST(DataViewScripts, cached_view_places_follow_detach_resize_and_collection)
{
    // The second case fills byte i with i, so a sum shows which bytes were read: the fixed view
    // covers 4 to 11 (60) and the tracking one 8 to 15 (92). After shrinking to 10 and growing to
    // 32, the fixed view sums to 39, because bytes 10 and 11 came back as zeros. In the conversion
    // case, the flag objects' valueOf never runs, as ToBoolean doesn't call it, so b keeps its 16
    // bytes. In the last case a stale place would give 1 to 4 for the survivors instead of 5 to 8.
    std::initializer_list<Case> const cases = {
        { "var b = new ArrayBuffer(16); var v = new DataView(b); function w() { var s = 0;"
          "for (var i = 0; i < 4; i++) { v.setInt32(4 * i, i + 1); s += v.getInt32(4 * i); } return s; }"
          "print(w(), w()); $262.detachArrayBuffer(b); t(() => w()); t(() => v.getInt8(0)); t(() => v.setInt8(0, 1));",
            "10 10\nTypeError: DataView is out of bounds\nTypeError: DataView is out of bounds\n"
            "TypeError: DataView is out of bounds\n" },
        { "var b = new ArrayBuffer(16, { maxByteLength: 32 }); var f = new DataView(b, 4, 8); var g = new DataView(b, "
          "8);"
          "function w(v, n) { var s = 0; for (var i = 0; i < n; i++) s += v.getUint8(i); return s; }"
          "for (var i = 0; i < 16; i++) new DataView(b).setUint8(i, i);"
          "print(w(f, 8), w(g, 8)); b.resize(10); t(() => w(f, 8)); print(w(g, 2)); t(() => w(g, 3));"
          "b.resize(32); print(w(f, 8), w(g, 8), g.getUint8(23)); t(() => g.getUint8(24)); g.setUint8(23, 5);"
          "b.resize(31); t(() => g.setUint8(23, 1)); print(w(g, 23), f.getUint8(0));",
            "60 92\nTypeError: DataView is out of bounds\n17\nRangeError: Index out of bounds\n39 17 0\n"
            "RangeError: Index out of bounds\nRangeError: Index out of bounds\n17 4\n" },
        { "var b = new ArrayBuffer(8); var v = new DataView(b); for (var i = 0; i < 4; i++) v.setInt16(2 * i, i);"
          "t(() => b.transfer()); t(() => b.transferToFixedLength()); print(v.getInt16(6), b.detached);",
            "Error: ArrayBuffer.prototype.transfer not implemented\n"
            "Error: ArrayBuffer.prototype.transferToFixedLength not implemented\n3 false\n" },
        { "var b = new ArrayBuffer(64); var vs = []; for (var i = 0; i < 12; i++) vs.push(new DataView(b, i * 4, 4));"
          "for (var r = 0; r < 2; r++) for (var i = 0; i < 12; i++) vs[i].setInt32(0, i * 100 + r, true);"
          "var keep = [vs[0], vs[3], vs[6], vs[9]]; vs = null; $262.gc(); var out = [];"
          "for (var v of keep) out.push(v.getInt32(0, true), v.byteOffset);"
          "for (var i = 0; i < 4; i++) keep[i].setInt32(0, -i, true);"
          "print(out.join(), new Int32Array(b).slice(0, 12).join());",
            "1,0,301,12,601,24,901,36 0,101,201,-1,401,501,-2,701,801,-3,1001,1101\n" },
        // Conversions that run script and detach or resize the buffer after warm calls filled the
        // views' places: the checks after them read the buffer as it is then.
        { "var b = new ArrayBuffer(16, { maxByteLength: 16 }); var v = new DataView(b); var s = 0;"
          "for (var i = 0; i < 4; i++) { v.setInt32(4 * i, i + 1); s += v.getInt32(4 * i); }"
          "t(() => v.setInt32(0, { valueOf() { b.resize(2); return 7; } })); print(s, b.byteLength, v.byteLength);"
          "t(() => v.getInt8({ valueOf() { b.resize(16); return 15; } }));"
          "print(v.getInt32(12), v.getInt16(0, { valueOf() { throw 1; } }));"
          "t(() => v.setInt16(1, 5, { valueOf() { b.resize(1); return 1; } })); print(b.byteLength);"
          "t(() => v.setUint8({ valueOf() { b.resize(3); return 2; } }, 9)); print(v.getUint8(2), v.byteLength);"
          "var f = new DataView(b, 1, 2); b.resize(16); f.setInt8(0, -3); print(f.getInt8(0), v.getInt8(1));"
          "t(() => f.setBigInt64(0, { valueOf() { return 1n; } }));"
          "t(() => f.setInt8(0, { valueOf() { b.resize(2); return 1; } }));"
          "t(() => v.setFloat64(8, { valueOf() { $262.detachArrayBuffer(b); return 1; } })); t(() => v.getInt8(0));"
          "t(() => f.getInt8(0));",
            "RangeError: Index out of bounds\n10 2 2\n0\n0 0\nundefined\n16\nundefined\n9 3\n-3 -3\n"
            "RangeError: Index out of bounds\nTypeError: DataView is out of bounds\nTypeError: DataView is out of "
            "bounds\nTypeError: DataView is out of bounds\nTypeError: DataView is out of bounds\n" },
        // A resize to the same length between warm calls gives the buffer a new block: the
        // views read and write that block, as a Uint8Array on the buffer sees it.
        { "var b = new ArrayBuffer(8, { maxByteLength: 8 }); var v = new DataView(b); var a = new Uint8Array(b);"
          "var s = 0; for (var i = 0; i < 2; i++) { v.setInt32(4 * i, i + 1); s += v.getInt32(4 * i); }"
          "t(() => v.getInt32({ valueOf() { b.resize(8); a[3] = 9; return 4; } }));"
          "print(s, v.getInt32(0), v.getUint8(3)); v.setInt8(7, -1); print(a[7], b.byteLength);"
          "t(() => v.setInt16(0, { valueOf() { b.resize(8); a[0] = 3; return 7; } }));"
          "print(v.getInt16(0), v.getInt32(4, true));",
            "2\n3 9 9\n255 8\nundefined\n7 -16777216\n" },
        // The survivors take the numbers of the views read last, whose places the cache holds.
        { "var b = new ArrayBuffer(32); var vs = []; for (var i = 0; i < 8; i++) vs.push(new DataView(b, i * 4, 4));"
          "for (var i = 0; i < 8; i++) vs[i].setInt32(0, i + 1, true); var out = [];"
          "for (var i = 0; i < 4; i++) out.push(vs[i].getInt32(0, true)); var keep = vs.slice(4); vs = null;"
          "$262.gc(); for (var v of keep) out.push(v.getInt32(0, true), v.byteOffset); print(out.join());",
            "1,2,3,4,5,16,6,20,7,24,8,28\n" },
    };
    // Each case warms its views inside its own script, so the order of the list doesn't matter.
    expect_output(cases);
    Options slow;
    // With fast calls off the ordinary call has to produce the same text, which shows that the
    // expected output is the language's answer and not an effect of the cached places.
    slow.fast_calls = false;
    expect_output(cases, slow);
}

}
}
