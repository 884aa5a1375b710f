#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/array_buffer_objects/array_buffer_objects.h"
#include "tools/ozmin/shell.h"
#include "tools/ozmin/shell_testing.h"

// Counting loops whose whole body is a DataView get or set call (`v.setInt32(4 * i, i)`) or a
// sum of a getter's answers (`s += v.getInt32(4 * i)`), which the frame loop runs pass after
// pass out of line, against the same scripts with the instruction trace on, which sends every
// instruction through the frame loop's checked path one at a time: the same output, status,
// step budget left and bytes of the global buffer `b`.
namespace ozmin::shell {
namespace {

struct RunEnd {
    int status { 0 };
    std::string out;
    std::string err;
    uint32_t step_budget { 0 };
    std::string bytes;
    bool operator==(RunEnd const&) const = default;
};

void PrintTo(RunEnd const& end, std::ostream* out)
{
    *out << "status " << end.status << ", out [" << end.out << "], err [" << end.err << "], step budget "
         << end.step_budget << ", bytes " << end.bytes;
}

// The bytes of the global `b`, folded (FNV-1a) with their count; "none" when it is no buffer
// with a block.
std::string buffer_text(Shell& shell)
{
    std::optional<vm::Value> buffer = shell.global_for_testing("b");
    if (!buffer || buffer->tag() != vm::ValueTag::ArrayBuffer) {
        return "none";
    }
    std::span<uint8_t> bytes
        = vm::array_buffer_bytes(shell.agent.heap, vm::ArrayBufferIndex::from_u32(buffer->index()));
    uint64_t hash = 14695981039346656037ull;
    for (uint8_t byte : bytes) {
        hash = (hash ^ byte) * 1099511628211ull;
    }
    return std::to_string(bytes.size()) + ":" + std::to_string(hash);
}

RunEnd run_traced_or_not(std::string const& source, bool traced, std::optional<uint32_t> steps)
{
    Options options;
    std::string trace;
    options.trace_output = traced ? &trace : nullptr;
    options.steps = steps;
    options.gc_stress_schedule = shell_testing::stress_from_environment();
    std::ostringstream out;
    std::ostringstream err;
    RunEnd end;
    Shell shell(options, out, err);
    end.status = shell.run_source(source);
    end.out = out.str();
    end.err = err.str();
    end.step_budget = shell.agent.step_budget;
    end.bytes = buffer_text(shell);
    return end;
}

// A buffer of 4096 bytes that are not all alike, its view `v`, and `name(e)` for what a call
// threw.
constexpr char const* prelude
    = "var b = new ArrayBuffer(4096); var v = new DataView(b); var bytes = new Uint8Array(b);\n"
      "for (let i = 0; i < 4096; i++) bytes[i] = (i * 151 + 7) & 255;\n"
      "function name(e) { return e instanceof Error ? e.name : String(e); }\n"
      "function tried(f) { try { return f(); } catch (e) { return name(e); } }\n";

struct Case {
    std::string name;
    std::string source;
    std::optional<uint32_t> steps;
    // The output the traced run must print, when the row names it.
    char const* out;
};

void expect_same_roads(std::vector<Case> const& cases)
{
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const source = std::string(prelude) + c.source;
        RunEnd const traced = run_traced_or_not(source, true, c.steps);
        if (c.out != nullptr) {
            EXPECT_EQ(traced.out, c.out);
        }
        EXPECT_EQ(run_traced_or_not(source, false, c.steps), traced);
    }
}

struct Member {
    char const* kind;
    int size;
};

constexpr Member members[]
    = { { "Int8", 1 }, { "Uint8", 1 }, { "Int16", 2 }, { "Uint16", 2 }, { "Int32", 4 }, { "Uint32", 4 } };

// The loops of every integer kind, with the byte order flag absent, true, false or in a slot, the
// index scaled either way round or the counter itself, the bound in a slot or a constant: each
// runs over the whole view, then past its end (the RangeError at the pass of the first index
// past it, the stores before it made).
TEST(DataViewLoops, passes_leave_what_the_dispatch_leaves_for_every_integer_kind)
{
    std::vector<Case> cases;
    char const* const flags[] = { "", ", true", ", false", ", t" };
    for (Member const& member : members) {
        std::string const kind = member.kind;
        std::string const size = std::to_string(member.size);
        std::string const count = std::to_string(4096 / member.size);
        for (char const* flag : flags) {
            std::string const index = member.size == 1 ? "i" : size + " * i";
            std::string const swapped = member.size == 1 ? "i" : "i * " + size;
            cases.push_back({ kind + " sums, flag [" + flag + "]",
                "function f(v, n, t) { let s = 0; for (let i = 0; i < n; i++) { s += v.get" + kind + "(" + index + flag
                    + "); } return s; }\n" + "print(f(v, " + count + ", true), f(v, 7, true), tried(() => f(v, " + count
                    + " + 3, true)));\n",
                std::nullopt, nullptr });
            cases.push_back({ kind + " stores, flag [" + flag + "]",
                "function f(v, n, t) { for (let i = 0; i < n; i++) { v.set" + kind + "(" + swapped + ", i - 300" + flag
                    + "); } return n; }\n" + "print(f(v, " + count + ", true), tried(() => f(v, " + count
                    + " + 3, true)));\n",
                std::nullopt, nullptr });
            cases.push_back({ kind + " reads to a constant bound, flag [" + flag + "]",
                "function f(v, t) { for (let i = 0; i < 500; i++) { v.get" + kind + "(" + index + flag
                    + "); } return v.get" + kind + "(" + index + flag + "); }\n" + "print(f(v, true));\n",
                std::nullopt, nullptr });
            cases.push_back({ kind + " stores of the counter to a constant bound, flag [" + flag + "]",
                "var t = false; function f(v, t) { for (let i = 0; i < 900; i++) { v.set" + kind + "(" + index + ", i"
                    + flag + "); } }\n" + "f(v, t); print(v.get" + kind + "(" + size + " * 899" + flag + "));\n",
                std::nullopt, nullptr });
        }
    }
    expect_same_roads(cases);
}

// The loops where the passes stop or never start: indices that are negative, -0 or not whole,
// values and sums the in-place roads decline, counters that are not Integers, a flag that
// needs ToBoolean, views that change between loops (a buffer resized or detached, a
// length-tracking view, a collection), the method redefined on DataView.prototype or on the
// view, another receiver (a Proxy, an object), and interrupts at a step budget's end.
TEST(DataViewLoops, passes_stop_where_the_dispatch_would_take_another_road)
{
    std::string const sum = "function f(v, n) { let s = 0; for (let i = 0; i < n; i++) { s += v.getInt32(4 * i); } "
                            "return s; }\n";
    std::string const store = "function g(v, n) { for (let i = 0; i < n; i++) { v.setInt16(2 * i, i * 3); } return n; "
                              "}\n";
    std::vector<Case> const cases = {
        { "a counter from a negative start",
            "function f(v, n) { let s = 0; for (let i = -3; i < n; i++) { s += "
            "v.getInt8(i); } return s; }\nprint(tried(() => f(v, 10)));\n",
            std::nullopt, "RangeError\n" },
        { "an index that falls below 0 at a pass",
            "function f(v, n) { let s = 0; for (let i = 0; i < n; i++) { s += v.getInt8(100 - i); } return s; }\n"
            "function g(v, n) { for (let i = 0; i < n; i++) { v.setInt8(100 - i, i); } }\n"
            "print(tried(() => f(v, 200)), f(v, 101), tried(() => g(v, 200)), g(v, 101));\n",
            std::nullopt, "RangeError 121 RangeError undefined\n" },
        { "an index of -0, then negative ones",
            "function f(v, n) { let s = 0; for (let i = 0; i < n; i++) { s += "
            "v.getUint8(-1 * i); } return s; }\nprint(tried(() => f(v, 10)));\n",
            std::nullopt, "RangeError\n" },
        { "an index that is whole at every other pass",
            "function f(v, n) { let s = 0; for (let i = 0; i < n; i++) { s += v.getUint8(i / 2); } return s; }\n"
            "print(f(v, 3000));\n",
            std::nullopt, nullptr },
        { "a counter that is not an Integer",
            "function f(v, n) { let s = 0; for (let i = 0.5; i < n; i++) { s += v.getUint16(2 * i); } return s; }\n"
            "print(tried(() => f(v, 100)));\n",
            std::nullopt, nullptr },
        { "a sum that leaves the safe integers",
            "function f(v, n) { let s = 9006984506376191; for (let i = 0; i < n; i++) { s += v.getUint32(4 * i); } "
            "return s; }\nprint(f(v, 1000));\n",
            std::nullopt, nullptr },
        { "stores of values that are not inline integers",
            "function g(v, n, x) { for (let i = 0; i < n; i++) { v.setInt32(4 * i, x); } }\n"
            "g(v, 300, 1.5); g(v, 300, -0); g(v, 300, 2147483648 * 4); print(v.getInt32(0), v.getInt32(1196));\n",
            std::nullopt, "0 0\n" },
        { "stores of a halved counter",
            "function g(v, n) { for (let i = 0; i < n; i++) { v.setUint8(i, i / 2); } }\n"
            "g(v, 4000); print(v.getUint8(7), v.getUint8(3999));\n",
            std::nullopt, "3 207\n" },
        { "a flag that needs ToBoolean",
            "function f(v, n, t) { let s = 0; for (let i = 0; i < n; i++) { s += v.getInt32(4 * i, t); } return s; }\n"
            "print(f(v, 1000, 0), f(v, 1000, true), f(v, 1000, {}), f(v, 1000, 'x'), f(v, 1000, null));\n",
            std::nullopt, nullptr },
        { "a resizable buffer resized between loops, a length-tracking view and a fixed one",
            sum + store
                + "var rb = new ArrayBuffer(400, { maxByteLength: 4000 }); b = rb;\n"
                  "var tracking = new DataView(rb); var fixed = new DataView(rb, 40, 200);\n"
                  "g(tracking, 200); print(f(tracking, 100), f(fixed, 50), tried(() => f(fixed, 51)));\n"
                  "rb.resize(100); print(tried(() => f(tracking, 100)), f(tracking, 25), tried(() => f(fixed, 1)));\n"
                  "rb.resize(4000); print(g(tracking, 2000), f(tracking, 1000), f(fixed, 50));\n",
            std::nullopt, nullptr },
        { "a buffer detached between loops",
            sum + store
                + "print(g(v, 2048), f(v, 1024)); $262.detachArrayBuffer(b);\n"
                  "print(tried(() => f(v, 10)), tried(() => g(v, 10)), tried(() => f(v, 0)));\n",
            std::nullopt, "2048 205960249344\nTypeError TypeError 0\n" },
        { "collections between loops",
            sum + store
                + "print(g(v, 2048), f(v, 1024)); $262.gc(); print(f(v, 1024)); var w = new DataView(b, 4);"
                  "$262.gc(); print(f(w, 1023), f(v, 1024), g(w, 2046));\n",
            std::nullopt, nullptr },
        { "the method redefined on DataView.prototype and on the view",
            sum
                + "var p = DataView.prototype; var own = p.getInt32; print(f(v, 1000));\n"
                  "p.getInt32 = p.getUint16; print(f(v, 1000)); p.getInt32 = p.getInt8; print(f(v, 1000));\n"
                  "p.getInt32 = function (i) { return i; }; print(f(v, 1000)); p.getInt32 = own; print(f(v, 1000));\n"
                  "v.getInt32 = p.getUint32; print(f(v, 1000)); v.getInt32 = () => 1; print(f(v, 1000));\n"
                  "delete v.getInt32; print(f(v, 1000)); delete p.getInt32; print(tried(() => f(v, 10)));\n",
            std::nullopt, nullptr },
        { "other receivers",
            sum
                + "print(f(v, 100), tried(() => f(new Proxy(v, {}), 10)), tried(() => f({ getInt32: i => i }, 10)));\n"
                  "print(tried(() => f(new Int32Array(b), 10)), f(v, 100));\n",
            std::nullopt, nullptr },
        { "stores interrupted at a step budget's end",
            "function g(v, n) { for (let i = 0; i < n; i++) { v.setUint8(i & 4095, i); } }\ng(v, 100000);\n", 300000,
            "" },
        { "sums interrupted at a step budget's end",
            "function f(v, n) { let s = 0; for (let i = 0; i < n; i++) { s += v.getInt8(i & 4095); } return s; }\n"
            "f(v, 100000);\n",
            400000, "" },
        { "stores interrupted at a step budget's end, the flag a constant",
            "function g(v, n) { for (let i = 0; i < n; i++) { v.setUint32(4 * i, i, true); } }\ng(v, 5000); "
            "print('done');\n",
            250000, "" },
    };
    expect_same_roads(cases);
}

}
}
