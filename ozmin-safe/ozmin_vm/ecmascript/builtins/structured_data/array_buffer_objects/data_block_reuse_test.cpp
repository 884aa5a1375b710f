#include <cstdint>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tools/ozmin/shell.h"

// Buffers whose blocks come from the data-block cache, full of a dead buffer's bytes, against
// the bytes ECMA-262 gives a new buffer: each case first runs with the cache holding dirty
// blocks of the sizes it asks for, then in a fresh shell where every block is new; both runs
// must print the same, and the first must have taken a kept block.
namespace ozmin::shell {
namespace {

constexpr char const* prelude = "function t(f) { try { print(String(f())); } catch (e) { print(e.name + ': ' + "
                                "e.message); } }\n"
                                // The first byte of `u` that is not zero (-1: none), four at a time.
                                "function firstNonZero(u) { var b = new Uint8Array(u.buffer, u.byteOffset, "
                                "u.byteLength); var at = b.byteOffset % 4 == 0 ? 4 * new Int32Array(b.buffer, "
                                "b.byteOffset, b.length >> 2).findIndex(v => v !== 0) : 0; if (at < 0) at = "
                                "b.length & ~3; for (; at < b.length; at++) if (b[at] !== 0) return at; "
                                "return -1; }\n";

// Fills and drops buffers of `sizes` bytes (four of each), then collects, so that the cache
// holds their dirty blocks.
std::string dirty_blocks(std::initializer_list<uint64_t> sizes)
{
    std::string source = "(function () { for (let k = 0; k < 4; k++) {";
    for (uint64_t size : sizes) {
        source += " new Uint8Array(" + std::to_string(size) + ").fill(0xa5);";
    }
    source += " } })(); $262.gc(); for (let k = 0; k < 2; k++) {}\n";
    return source;
}

struct Case {
    char const* source;
    char const* out;
};

void expect_same_with_kept_blocks(std::initializer_list<Case> cases, std::initializer_list<uint64_t> sizes)
{
    for (Case const& test : cases) {
        std::string const source = std::string(prelude) + test.source;
        {
            std::ostringstream out;
            std::ostringstream err;
            Shell shell(Options {}, out, err);
            ASSERT_EQ(shell.run_source(dirty_blocks(sizes)), 0) << err.str();
            for (uint64_t size : sizes) {
                ASSERT_TRUE(shell.agent.heap.data_blocks.holds(size)) << size;
            }
            uint64_t const kept = shell.agent.heap.data_blocks.bytes();
            EXPECT_EQ(shell.run_source(source), 0) << test.source;
            EXPECT_EQ(err.str(), "") << test.source;
            EXPECT_EQ(out.str(), test.out) << test.source;
            EXPECT_LT(shell.agent.heap.data_blocks.bytes(), kept) << "no kept block taken: " << test.source;
        }
        std::ostringstream out;
        std::ostringstream err;
        Shell shell(Options {}, out, err);
        EXPECT_EQ(shell.run_source(source), 0) << test.source;
        EXPECT_EQ(out.str(), test.out) << "fresh blocks: " << test.source;
    }
}

TEST(DataBlockReuse, new_buffers_and_arrays_are_zero)
{
    expect_same_with_kept_blocks(
        {
            { "print(firstNonZero(new Uint8Array(new ArrayBuffer(65536))));", "-1\n" },
            { "var u = new Uint8Array(65536); print(u.length, firstNonZero(u));", "65536 -1\n" },
            { "print(firstNonZero(new Float64Array(8192)), firstNonZero(new Int32Array(new Uint8Array(16384))));",
                "-1 -1\n" },
            { "class B extends ArrayBuffer {} print(firstNonZero(new Uint8Array(new B(65536))));", "-1\n" },
            { "print(firstNonZero(new Uint8Array(2097152)));", "-1\n" },
            // A resizable buffer's grown tail, through the view made before the growth.
            { "var b = new ArrayBuffer(61440, { maxByteLength: 65536 }); var u = new Uint8Array(b); u.fill(1);"
              "b.resize(65536); print(u.length, u.indexOf(0), firstNonZero(u.subarray(61440)));",
                "65536 61440 -1\n" },
        },
        { 65536, 2097152 });
}

TEST(DataBlockReuse, slices_are_the_source_bytes_then_zeros)
{
    expect_same_with_kept_blocks(
        {
            { "var a = new Uint8Array(65536); a.fill(3); a[65535] = 4; var s = a.slice();"
              "print(s.length, s.indexOf(4), s.indexOf(0), s[0]);",
                "65536 65535 -1 3\n" },
            // A tracking view that the end's valueOf shrinks: the rest of the slice is zero.
            { "var b = new ArrayBuffer(65536, { maxByteLength: 65536 }); var v = new Uint8Array(b); v.fill(3);"
              "var s = v.slice(0, { valueOf() { b.resize(32768); return 65536; } });"
              "print(s.length, s.lastIndexOf(3), firstNonZero(s.subarray(32768)));",
                "65536 32767 -1\n" },
            // A species constructor sees its new array before the copy writes it.
            { "var seen; class C extends Uint8Array { static get [Symbol.species]() { return function (n) {"
              " var r = new Uint8Array(n); seen = firstNonZero(r); return r; }; } }"
              "var c = new C(65536); c.fill(7); var s = c.slice(1); print(seen, s.length, s.indexOf(0), s[0]);",
                "-1 65535 -1 7\n" },
            // Patterned bytes from odd source offsets, at and around the size where the copy
            // leaves `memcpy`, and a Float64Array source 8 bytes into its buffer.
            { "function pattern(n) { var a = new Uint8Array(n); for (var i = 0; i < n; i++) a[i] = (i * 7 + (i >> 8) "
              "* 13 + 1) & 255; return a; }"
              "function same(s, a, at) { for (var i = 0; i < s.length; i++) if (s[i] !== a[at + i]) return i; "
              "return s.length; }"
              "var a = pattern(65600); var o = a.subarray(3); var r = [];"
              "for (var n of [4095, 4096, 4097, 65537]) { var s = o.slice(1, 1 + n); r.push(same(s, a, 4)); }"
              "var f = new Float64Array(a.buffer, 8, 8199); var g = f.slice(1, 513); var h = f.slice(-513);"
              "r.push(same(new Uint8Array(g.buffer), a, 16), same(new Uint8Array(h.buffer), a, 8 + 8 * 7686));"
              "print(r.join());",
                "4095,4096,4097,65537,4096,4104\n" },
            // The buffer's own slice through its species constructor.
            { "var b = new ArrayBuffer(65536); new Uint8Array(b).fill(5); var s = new Uint8Array(b.slice(4096));"
              "print(s.length, s[0], s.indexOf(0), firstNonZero(new Uint8Array(new ArrayBuffer(65536))));",
                "61440 5 -1 -1\n" },
        },
        { 4096, 4097, 4104, 61440, 65536, 65537 });
}

TEST(DataBlockReuse, detach_and_resize_between_allocation_and_copy)
{
    expect_same_with_kept_blocks(
        {
            // The detached block goes to the cache at once and the species constructor's array
            // takes it: it must read zero, not the nines.
            { "var a = new Uint8Array(65536); a.fill(9); var r;"
              "a.constructor = { [Symbol.species]: function (n) { $262.detachArrayBuffer(a.buffer);"
              " r = new Uint8Array(n); return r; } };"
              "t(() => a.slice()); print(r.length, firstNonZero(r));",
                "TypeError: TypedArray out of bounds\n65536 -1\n" },
            { "var a = new Uint8Array(65536); a.fill(9);"
              "t(() => a.slice(0, { valueOf() { $262.detachArrayBuffer(a.buffer); return 65536; } }));"
              "print(firstNonZero(new Uint8Array(65536)));",
                "TypeError: TypedArray out of bounds\n-1\n" },
            // A shrink from the species constructor: the copy stops where the source ends.
            { "var b = new ArrayBuffer(65536, { maxByteLength: 65536 }); var v = new Uint8Array(b); v.fill(6);"
              "v.constructor = { [Symbol.species]: function (n) { b.resize(16384); return new Uint8Array(n); } };"
              "var s = v.slice(); print(s.length, s.lastIndexOf(6), firstNonZero(s.subarray(16384)));",
                "65536 16383 -1\n" },
            { "var a = new Uint8Array(65536); a.fill(8); var b = new Uint8Array(65536);"
              "b.set({ length: 2, get 0() { $262.detachArrayBuffer(a.buffer); return 1; }, 1: 2 });"
              "var c = new Uint8Array(65536); print(b[0], b[1], firstNonZero(b.subarray(2)), firstNonZero(c));",
                "1 2 -1 -1\n" },
        },
        { 16384, 65536 });
}

// Under a heap limit the kept blocks never take more than a quarter of it, and an allocation
// that finds the heap near the limit lets them all go.
TEST(DataBlockReuse, the_cache_gives_way_to_the_heap_limit)
{
    std::ostringstream out;
    std::ostringstream err;
    Options options;
    options.memory_limit = uint64_t(8) << 20;
    Shell shell(options, out, err);
    // Six MiB of dead blocks, more than a quarter of the limit.
    ASSERT_EQ(shell.run_source(dirty_blocks({ 524288, 1048576 })), 0) << err.str();
    EXPECT_GT(shell.agent.heap.data_blocks.bytes(), 0u);
    EXPECT_LE(shell.agent.heap.data_blocks.bytes(), options.memory_limit / 4);
    // Refused or allowed after a collection, the request passes the limit either way.
    static_cast<void>(shell.agent.check_heap_allocation(options.memory_limit));
    EXPECT_EQ(shell.agent.heap.data_blocks.bytes(), 0u);
}

}
}
