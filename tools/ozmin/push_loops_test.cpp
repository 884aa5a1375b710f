#include <cstdint>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tools/ozmin/shell.h"
#include "tools/ozmin/shell_testing.h"

// The counting loop `a.push(x)`, whose passes the method load runs out of line once its call
// is warm, against the same loop with the instruction trace on, which runs every instruction
// one at a time: the same output, errors, step budget and elements wherever the loop ends.
namespace ozmin::shell {
namespace {

struct Case {
    char const* name;
    // Leaves the Array it pushed onto in the global `a`, and what it saw in the global `log`.
    std::string source;
    std::optional<uint32_t> steps {};
    uint64_t memory_limit { default_memory_limit };
    std::optional<uint64_t> gc_stress {};
};

// What a run leaves that the roads could disagree on.
struct LoopEnd {
    int status { 0 };
    std::string out;
    std::string err;
    uint32_t step_budget { 0 };
    // `a` and `log` read by a second script once the first has ended, a termination included.
    std::string state;
    bool operator==(LoopEnd const&) const = default;
};

void PrintTo(LoopEnd const& end, std::ostream* out)
{
    *out << "status " << end.status << ", out [" << end.out << "], err [" << end.err << "], step budget "
         << end.step_budget << ", state [" << end.state.substr(0, 200) << "]";
}

LoopEnd run_loop(Case const& test, bool traced)
{
    std::string trace;
    Options options;
    options.steps = test.steps;
    options.memory_limit = test.memory_limit;
    options.gc_stress = test.gc_stress;
    if (!options.gc_stress) {
        options.gc_stress_schedule = shell_testing::stress_from_environment();
    }
    options.trace_output = traced ? &trace : nullptr;
    std::ostringstream out;
    std::ostringstream err;
    Shell shell(options, out, err);
    LoopEnd end;
    end.status = shell.run_source(test.source);
    end.step_budget = shell.agent.step_budget;
    end.out = out.str();
    end.err = err.str();
    trace.clear();
    // The reading script runs whatever ended the loop: a poll, the heap limit.
    shell.agent.termination = vm::TerminationState::Running;
    shell.agent.step_budget = vm::step_budget_refill;
    shell.agent.second_step_word = vm::step_budget_refill;
    shell.hooks = ShellHooks(std::nullopt);
    shell.agent.heap_limit = default_memory_limit;
    std::ostringstream().swap(out);
    (void)shell.run_source("print(typeof log == 'undefined' ? '' : log, '|', typeof a != 'object' ? 'none' : a.length"
                           " + ': ' + Array.prototype.join.call(a, ','));");
    end.state = out.str() + err.str();
    return end;
}

TEST(PushLoops, passes_out_of_line_leave_what_the_dispatch_leaves)
{
    // A loop of `n` pushes of `x` onto `b`, in a function so that both are slots, three times
    // over, with `between` after each run of the loop.
    auto const loops = [](std::string setup, std::string n, std::string x, std::string between = "") {
        return "var a, log = ''; (function () { " + setup + " var b = a; for (var j = 0; j < 3; j++) { "
            + "for (let i = 0; i < " + n + "; i++) b.push(" + x + "); " + between + " } })();";
    };
    auto const caught = [&](std::string setup, std::string n, std::string x, std::string between = "") {
        return "try { " + loops(setup, n, x, between) + " } catch (e) { log += e.name + ' ' + e.message; }";
    };
    uint64_t const eight_mib = uint64_t(8) << 20;
    Case const cases[] = {
        { "to the bound, past the 4096 rule's blocks and the vector's growth", loops("a = [];", "9000", "i") },
        { "the bound in a slot, onto elements that are there, of another slot's value",
            loops("a = [1, , 'x']; var n = 700; var v = { k: 1 };", "n", "v", "n += 1;") },
        // One step between the runs: the step budget's end meets the passes at either parity.
        { "one step between the runs", loops("a = [];", "5000", "i", "Math.abs(j);") },
        // Calls of a function from a built-in between the runs, which take steps in frames of
        // their own: a run then starts with less of the step budget left than its instruction
        // budget lets it run.
        { "steps taken between the runs",
            loops("a = []; var g = function () {}; var z = Array(230).fill(0);", "1500", "i",
                "z.length -= 37; z.forEach(g);") },
        { "of a double", loops("a = []; var v = 1.5;", "600", "v") },
        { "of a string", loops("a = []; var v = 'text';", "600", "v") },
        { "with a counter that is not an Integer",
            "var a = [], log = ''; (function () { var b = a; for (let i = 0.5; i < 900; i++) b.push(i); })();" },
        // The Array changed between runs of the loop.
        { "frozen", caught("a = [];", "500", "i", "if (j == 1) Object.freeze(b);") },
        { "sealed", caught("a = [];", "500", "i", "if (j == 1) Object.seal(b);") },
        { "not extensible", caught("a = [];", "500", "i", "if (j == 1) Object.preventExtensions(b);") },
        { "with a read-only length",
            caught("a = [];", "500", "i", "if (j == 1) Object.defineProperty(b, 'length', { writable: false });") },
        // No pass can meet a changed push: a pass runs no script, so nothing that could change
        // it (a getter, a setter, a trap) runs in one; between runs the memo's stamp shows it.
        { "push redefined on the prototype",
            loops("a = []; var push = Array.prototype.push;", "400", "i",
                "if (j == 0) Array.prototype.push = function (x) { log += x % 7; return push.call(this, -x); };"
                " if (j == 1) Array.prototype.push = push;") },
        { "push redefined on the Array",
            loops("a = [];", "400", "i", "if (j == 1) b.push = function (x) { log += x % 5; };") },
        { "a setter on Array.prototype at an index the pushes reach",
            loops("a = []; Object.defineProperty(Array.prototype, 1000, { set(v) { log += 's' + v; }, configurable: "
                  "true });",
                "400", "i", "if (j == 2) delete Array.prototype[1000];") },
        { "a subclass", loops("class B extends Array {} a = new B();", "700", "i") },
        { "a Proxy",
            loops("a = new Proxy([], { set(t, k, v) { if (k == '300') log += 'p'; t[k] = v; return true; } });", "500",
                "i") },
        { "onto Array.prototype",
            loops(
                "a = Array.prototype;", "300", "i", "if (j == 2) { log += a.length + ' ' + a[899]; a.length = 0; }") },
        { "interrupted at the first poll", loops("a = [];", "200000", "i"), 2048 },
        { "interrupted at a later poll", loops("a = [];", "200000", "i"), 2048 * 9 + 5 },
        { "interrupted while the vector grows", loops("a = [];", "200000", "i"), 2048 * 40 },
        { "at the heap limit", caught("a = [];", "100000000", "i"), {}, eight_mib },
        { "with collections between the runs", loops("a = [];", "20000", "i"), {}, default_memory_limit, 20000 },
        // Loops of other shapes, which the load's passes leave to the dispatch.
        { "an argument made by an operator", loops("a = [];", "700", "i * 2") },
        { "a constant argument", loops("a = [];", "700", "7") },
        { "two pushes",
            "var a = [], c = [], log = ''; (function () { var b = a, d = c; for (let i = 0; i < 900; i++) { "
            "b.push(i); d.push(-i); } log += c.length + ' ' + c[899]; })();" },
        { "another method of the same form",
            "var a = [3, 4, 5], log = ''; (function () { var b = a, s = 0; for (let i = 0; i < 900; i++) s += "
            "b.indexOf(i % 6) + 2; log += s; })();" },
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        LoopEnd const traced = run_loop(test, true);
        EXPECT_EQ(run_loop(test, false), traced);
    }
}

}
}
