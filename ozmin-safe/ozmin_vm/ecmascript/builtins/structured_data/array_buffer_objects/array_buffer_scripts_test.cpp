/*
 * Runs small JavaScript sources through the shell and compares everything they print with fixed
 * text, covering ArrayBuffer construction, resizing, views over a changing buffer, slicing and the
 * heap limit. Most tests hand a table of cases to expect_output, whose helper turns a thrown error
 * into an ordinary output line. The heap-limit test calls run itself, because it has to accept two
 * different endings. The expected strings contain the engine's error texts word for word, so a
 * changed message has to be changed here too.
 */
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tools/ozmin/shell.h"
#include "tools/ozmin/shell_testing.h"

// ArrayBuffer through scripts: source to printed output.
namespace ozmin::shell {
namespace {

using shell_testing::Outcome;
using shell_testing::run;

struct Case {
    char const* source;
    // The whole standard output: print puts one space between its arguments and ends the line, so
    // print(1, false) needs "1 false\n" here.
    char const* out;
};

// Each source runs after a helper `t(f)` that prints f's result or its error's name and text.
void expect_output(std::initializer_list<Case> cases, Options const& options = {})
{
    for (Case const& test : cases) {
        // String() is applied inside the try, so an error thrown while the result converts is
        // printed like one thrown by f.
        std::string source = "function t(f) { try { print(String(f())); } catch (e) { print(e.name + ': ' + "
                             "e.message); } }\n";
        source += test.source;
        Outcome outcome = run(source, options);
        // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the
        // attached source tells which case failed, since all cases share these two lines.
        EXPECT_EQ(outcome.err, "") << test.source;
        EXPECT_EQ(outcome.out, test.out) << test.source;
    }
}

// Lengths convert as indices: 1.9 truncates to 1, while -1 and 2 ** 53 lie outside 0 to 2^53 - 1.
// 2 ** 31 + 1 is a valid index but is refused as an allocation, even when it is only the maximum
// of an empty buffer. The log case fixes the order: the length's valueOf runs, then the
// maxByteLength getter, and only then is 2 compared with 1. Options that are not an object, or an
// undefined maxByteLength, give a fixed-length buffer whose maximum equals its length.
TEST(ArrayBufferScripts, the_constructor_converts_its_lengths_and_options_in_order)
{
    expect_output({
        { "var b = new ArrayBuffer(); print(b.byteLength, b.detached, b.resizable, new ArrayBuffer(1.9).byteLength);",
            "0 false false 1\n" },
        { "t(() => new ArrayBuffer(-1)); t(() => new ArrayBuffer(2 ** 53)); t(() => ArrayBuffer(8));",
            "RangeError: Index is out of range\nRangeError: Index is out of range\n"
            "TypeError: Constructor ArrayBuffer requires 'new'\n" },
        { "t(() => new ArrayBuffer(8, { maxByteLength: 4 }));",
            "RangeError: Byte length is over maximumm byte length\n" },
        { "print(new ArrayBuffer(8, 5).maxByteLength, new ArrayBuffer(8, { maxByteLength: undefined }).resizable);",
            "8 false\n" },
        { "t(() => new ArrayBuffer(2 ** 31 + 1));", "RangeError: Allocation too large\n" },
        { "var log = []; t(() => new ArrayBuffer({ valueOf() { log.push('length'); return 2; } }, "
          "{ get maxByteLength() { log.push('max'); return 1; } })); print(log.join());",
            "RangeError: Byte length is over maximumm byte length\nlength,max\n" },
        { "class B extends ArrayBuffer {} var b = new B(4); print(b instanceof B, b.byteLength, "
          "ArrayBuffer.isView(b));",
            "true 4 false\n" },
        { "print(ArrayBuffer.isView(new Uint8Array(1)), ArrayBuffer.isView(new Float64Array(1).buffer),"
          "ArrayBuffer.isView({}), ArrayBuffer.isView(1));",
            "true false false false\n" },
        { "var b = new ArrayBuffer(4, { maxByteLength: 8 }); print(b.byteLength, b.maxByteLength, b.resizable);",
            "4 8 true\n" },
        { "t(() => new ArrayBuffer(0, { maxByteLength: 2 ** 31 + 1 })); t(() => new ArrayBuffer(0, { maxByteLength: -1 "
          "}));",
            "RangeError: Allocation too large\nRangeError: Index is out of range\n" },
    });
}

// The variable called must stay false: a fixed-length receiver is rejected before the argument's
// valueOf can run. Detaching makes both byteLength and maxByteLength read 0.
TEST(ArrayBufferScripts, fixed_length_buffers_refuse_resize_before_converting)
{
    expect_output({
        { "var called = false; t(() => new ArrayBuffer(4).resize({ valueOf() { called = true; return 1; } }));"
          "t(() => ArrayBuffer.prototype.resize.call({}, 1)); print(called);",
            "TypeError: Attempted to resize fixed length ArrayBuffer\nTypeError: Expected this to be "
            "ArrayBuffer\nfalse\n" },
        { "var b = new ArrayBuffer(4); print(b.maxByteLength, b.resizable); $262.detachArrayBuffer(b);"
          "print(b.byteLength, b.maxByteLength, b.detached, b.resizable);",
            "4 false\n0 0 true false\n" },
    });
}

// The argument converts before the detached check, so a valueOf that detaches the buffer leads to
// the TypeError instead of a resize. An empty buffer is not a detached one: resize(0) leaves
// detached false, and the buffer can grow again.
TEST(ArrayBufferScripts, resize_keeps_shared_bytes_and_zeroes_regrown_ones)
{
    // In the species case slice(4) asks for 8 - 4 = 4 bytes, then the constructor shrinks b to 2,
    // so start 4 is past the end and nothing is copied. The next slice(1, 5) sees b already 2
    // bytes long, clamps its end to 2 and copies the single byte at index 1.
    expect_output({
        // A view used before a shrink reads zeros where the buffer grew back, also at the old length.
        { "var b = new ArrayBuffer(4, { maxByteLength: 8 }); var u = new Uint8Array(b); u.fill(7); print(u[3]);"
          "b.resize(2); print(u.length, u[3]); b.resize(4); print(u.join()); b.resize(8); print(u.join());",
            "7\n2 undefined\n7,7,0,0\n7,7,0,0,0,0,0,0\n" },
        { "var b = new ArrayBuffer(4, { maxByteLength: 8 }); b.resize(0); print(b.byteLength, b.detached);"
          "b.resize(3.9); print(b.byteLength, b.maxByteLength);",
            "0 false\n3 8\n" },
        { "var b = new ArrayBuffer(4, { maxByteLength: 8 }); t(() => b.resize(9)); t(() => b.resize(-1));"
          "t(() => b.resize({ valueOf() { $262.detachArrayBuffer(b); return 1; } })); print(b.maxByteLength);",
            "RangeError: Attempted to resize beyond ArrayBuffer maxByteLength\nRangeError: Index is out of range\n"
            "TypeError: Cannot resize a detached ArrayBuffer\n0\n" },
        // A species constructor that shrinks the receiver below the start gives a buffer of zeros.
        { "var b = new ArrayBuffer(8, { maxByteLength: 8 }); new Uint8Array(b).fill(1);"
          "b.constructor = { [Symbol.species]: function (n) { b.resize(2); return new ArrayBuffer(n); } };"
          "print(new Uint8Array(b.slice(4)).join(), new Uint8Array(b.slice(1, 5)).join());",
            "0,0,0,0 1\n" },
    });
}

// A view created without a length tracks the buffer: from offset 2, 8 bytes give (8 - 2) / 2 = 3
// elements, 5 bytes give 1 and 16 bytes give 7. The view with length 2 needs bytes 2 to 5, so at 5
// bytes it reports zeros, yet it recovers once the buffer is large enough.
TEST(ArrayBufferScripts, views_follow_or_leave_a_resized_buffer)
{
    // An offset equal to the buffer's length is allowed and gives an empty view, as with the
    // Uint32Array at 4 of 4 bytes; offset 5 is a RangeError.
    expect_output({
        { "var b = new ArrayBuffer(8, { maxByteLength: 16 }); var t1 = new Uint16Array(b, 2);"
          "var f = new Uint16Array(b, 2, 2); print(t1.length, f.length);"
          "b.resize(5); print(t1.length, t1.byteLength, f.length, f.byteOffset, f.byteLength);"
          "b.resize(1); print(t1.length, t1.byteOffset); t(() => t1.fill(1)); b.resize(16); print(t1.length, "
          "f.length);",
            "3 2\n1 2 0 0 0\n0 0\nTypeError: TypedArray out of bounds\n7 2\n" },
        { "var b = new ArrayBuffer(4, { maxByteLength: 8 }); t(() => new Uint8Array(b, 5));"
          "t(() => new Uint32Array(b, 1)); print(new Uint32Array(b, 4).length);",
            "RangeError: offset is outside the bounds of the buffer\n"
            "RangeError: offset is not a multiple of the element size\n0\n" },
        // Views that may go out of bounds cannot be made fixed.
        { "var b = new ArrayBuffer(4, { maxByteLength: 8 }); print(Reflect.preventExtensions(new Uint8Array(b)),"
          "Reflect.preventExtensions(new Uint8Array(b, 0, 2)), Reflect.preventExtensions(new Uint8Array(4)));",
            "false false true\n" },
    });
}

// Relative bounds clamp instead of failing: -2 on 8 bytes starts at 6, and an end before the start
// gives an empty buffer.
TEST(ArrayBufferScripts, slice_clamps_and_checks_the_species_result)
{
    // Setting b.constructor to an object with Symbol.species makes slice call a script function
    // for its result, which can return the receiver, a short buffer or a non-buffer, or detach the
    // receiver. Each must end in its own TypeError before a byte is copied.
    expect_output({
        { "var b = new ArrayBuffer(8); var d = new Uint8Array(b); for (var i = 0; i < 8; i++) d[i] = i;"
          "var s = b.slice(-2); var e = new Uint8Array(s); print(s.byteLength, e[0], e[1],"
          "b.slice(5, 2).byteLength, b.slice(-Infinity, Infinity).byteLength);",
            "2 6 7 0 8\n" },
        { "var b = new ArrayBuffer(8); b.constructor = { [Symbol.species]: function () { return b; } }; t(() => "
          "b.slice());",
            "TypeError: Construction returned the original ArrayBuffer\n" },
        { "var b = new ArrayBuffer(8); b.constructor = { [Symbol.species]: function () { return new ArrayBuffer(2); } "
          "};"
          "t(() => b.slice());",
            "TypeError: Construction returned a smaller ArrayBuffer than requested\n" },
        { "var b = new ArrayBuffer(8); b.constructor = { [Symbol.species]: function () { return {}; } }; t(() => "
          "b.slice());",
            "TypeError: Expected this to be ArrayBuffer\n" },
        { "var b = new ArrayBuffer(8); b.constructor = { [Symbol.species]: function (n) { $262.detachArrayBuffer(b);"
          "return new ArrayBuffer(n); } }; t(() => b.slice());",
            "TypeError: Construction detached ArrayBuffer being sliced\n" },
        { "var b = new ArrayBuffer(1); $262.detachArrayBuffer(b); t(() => b.slice());",
            "TypeError: Cannot slice a detached ArrayBuffer\n" },
        { "t(() => ArrayBuffer.prototype.transfer.call(undefined));"
          "t(() => new ArrayBuffer(1).transferToFixedLength());",
            "Error: ArrayBuffer.prototype.transfer not implemented\n"
            "Error: ArrayBuffer.prototype.transferToFixedLength not implemented\n" },
    });
}

// Under an 8 MiB heap, blocks past the limit are refused with a RangeError or end the script,
// and a thousand refusals leave the engine working.
TEST(ArrayBufferScripts, blocks_past_the_heap_limit_are_refused)
{
    Options options;
    // 8 MiB, so the 2 ** 31 bytes requested below are 256 times the limit.
    options.memory_limit = 8 << 20;
    Outcome outcome = run("var n = 0; for (var i = 0; i < 1000; i++) { try { new ArrayBuffer(2 ** 31); } catch (e) {"
                          "if (e instanceof RangeError) n++; } } print(n, new ArrayBuffer(16).byteLength);",
        options);
    // Status 0 means the script survived, and then all 1000 attempts must have thrown a RangeError
    // and a small buffer must still be available.
    if (outcome.status == 0) {
        EXPECT_EQ(outcome.out, "1000 16\n");
    } else {
        // Status 3 is the accepted ending for a stopped script; its output is not compared,
        // because it may have stopped anywhere.
        EXPECT_EQ(outcome.status, 3) << outcome.err;
    }
    // A resizable buffer is refused for a maximum it could never reach; growths past the limit
    // are refused or end the script, and a refused growth leaves the buffer as it was.
    outcome
        = run("var n = 0; for (var i = 0; i < 1000; i++) { try { new ArrayBuffer(0, { maxByteLength: 2 ** 31 });"
              "} catch (e) { if (e instanceof RangeError) n++; } } print(n);"
              "var keep = [], kept = true; for (var i = 0; i < 16; i++) { var b = new ArrayBuffer(1, { maxByteLength: "
              "2 ** 22 }); try { b.resize(2 ** 22); keep.push(b); } catch (e) { kept = kept && e instanceof RangeError"
              "&& b.byteLength == 1; } } print(kept);",
            options);
    // The 16 growths to 4 MiB would need 64 MiB, and keep holds each grown buffer reachable so
    // that a collection cannot make room. The variable kept turns false if a refusal is not a
    // RangeError or leaves a length other than 1.
    if (outcome.status == 0) {
        EXPECT_EQ(outcome.out, "1000\ntrue\n");
    } else {
        EXPECT_EQ(outcome.status, 3) << outcome.err;
    }
}

}
}
