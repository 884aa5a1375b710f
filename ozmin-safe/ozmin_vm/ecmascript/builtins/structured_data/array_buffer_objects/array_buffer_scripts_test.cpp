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
    char const* out;
};

// Each source runs after a helper `t(f)` that prints f's result or its error's name and text.
void expect_output(std::initializer_list<Case> cases, Options const& options = {})
{
    for (Case const& test : cases) {
        std::string source = "function t(f) { try { print(String(f())); } catch (e) { print(e.name + ': ' + "
                             "e.message); } }\n";
        source += test.source;
        Outcome outcome = run(source, options);
        EXPECT_EQ(outcome.err, "") << test.source;
        EXPECT_EQ(outcome.out, test.out) << test.source;
    }
}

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
        { "t(() => new ArrayBuffer(4, { maxByteLength: 8 }));", "TypeError: resizable ArrayBuffer is not built yet\n" },
    });
}

TEST(ArrayBufferScripts, every_buffer_is_fixed_length)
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

TEST(ArrayBufferScripts, slice_clamps_and_checks_the_species_result)
{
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
    options.memory_limit = 8 << 20;
    Outcome outcome = run("var n = 0; for (var i = 0; i < 1000; i++) { try { new ArrayBuffer(2 ** 31); } catch (e) {"
                          "if (e instanceof RangeError) n++; } } print(n, new ArrayBuffer(16).byteLength);",
        options);
    if (outcome.status == 0) {
        EXPECT_EQ(outcome.out, "1000 16\n");
    } else {
        EXPECT_EQ(outcome.status, 3) << outcome.err;
    }
}

}
}
