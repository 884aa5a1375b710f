// Small script programs run through the shell's engine, with the step budget and its interrupt
// poll on (a step count far beyond what the programs use), each beside `node --jitless` on the
// same program in the same run when /usr/bin/node exists. Counters: `ns_per_iteration` of the
// engine (processor time of the run over its loop iterations or calls), `node_ns_per_iteration`
// (node's processor time of the same call, best of five after a warm-up) and `node_ratio`
// (node's time over the engine's; the goal is at least 0.5). Processor time, not wall time, so
// that a loaded machine shifts both sides alike. A program that the engine cannot run yet is
// reported with its error instead of a figure.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include "tools/ozmin/shell.h"

namespace {

struct Program {
    char const* name;
    // Defines `bench(n)`, which runs its loop `n` times.
    char const* source;
    int64_t n;
    // The iterations one call of `bench(n)` makes: `n`, or the calls of fib(n).
    int64_t iterations;
};

Program const programs[] = {
    { "counting_loop", "function bench(n) { for (let i = 0; i < n; i++) { } return n; }", 1000000, 1000000 },
    // fib(30) makes 2,692,537 calls.
    { "fib_30", "function fib(k) { return k < 2 ? k : fib(k - 1) + fib(k - 2); }\nfunction bench(n) { return fib(n); }",
        30, 2692537 },
    { "property_reads_and_writes",
        "function bench(n) { var o = { x: 1, y: 2 }; for (let i = 0; i < n; i++) { o.x = o.y + i; o.y = o.x & 1023; } "
        "return o.y; }",
        200000, 200000 },
    { "closures",
        "function bench(n) { var s = 0; for (let i = 0; i < n; i++) { const add = (x) => x + i; s = add(s) & 65535; } "
        "return s; }",
        200000, 200000 },
    { "array_push_and_index",
        "function bench(n) { var a = []; for (let i = 0; i < n; i++) { a.push(i); } var s = 0; "
        "for (let i = 0; i < n; i++) { s = s + a[i]; } return s; }",
        100000, 100000 },
    { "string_concatenation",
        "function bench(n) { var s = ''; for (let i = 0; i < n; i++) { s = s + 'x'; } return s.length; }", 100000,
        100000 },
    { "try_catch",
        "function bench(n) { var s = 0; for (let i = 0; i < n; i++) { try { if (i & 1) { throw i; } s = s + 1; } "
        "catch (e) { s = s + 2; } } return s; }",
        200000, 200000 },
    { "for_of_array",
        "function bench(n) { var a = []; for (let i = 0; i < n; i++) { a[i] = i; } var s = 0; for (const v of a) { "
        "s = s + v; } return s; }",
        100000, 100000 },
};

constexpr char const* node_path = "/usr/bin/node";

// Node's best processor time of `bench(n)` over five runs after one warm-up, in nanoseconds;
// none without node or when it fails.
std::optional<double> node_nanoseconds(Program const& program)
{
    if (access(node_path, X_OK) != 0) {
        return std::nullopt;
    }
    auto path = std::filesystem::temp_directory_path() / ("scripts_bench_" + std::to_string(getpid()) + ".js");
    {
        std::ofstream script(path);
        script << program.source << "\nbench(" << program.n << ");\nlet best = Infinity;\n"
               << "for (let r = 0; r < 5; r++) { const t0 = process.cpuUsage(); bench(" << program.n
               << "); const t = process.cpuUsage(t0); const used = (t.user + t.system) * 1000;\n"
               << "  if (used < best) best = used; }\n"
               << "console.log(best);\n";
    }
    std::string command = std::string(node_path) + " --jitless " + path.string() + " 2>/dev/null";
    std::optional<double> result;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[128] = {};
        if (fgets(line, sizeof line, pipe) != nullptr) {
            result = std::strtod(line, nullptr);
        }
        if (pclose(pipe) != 0) {
            result.reset();
        }
    }
    std::filesystem::remove(path);
    return result;
}

double thread_nanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

void run_program(benchmark::State& state, Program const& program)
{
    std::string const source = std::string(program.source) + "\nbench(" + std::to_string(program.n) + ");\n";
    ozmin::shell::Options options;
    options.steps = UINT32_MAX;
    double nanoseconds = 0;
    // Manual time: the processor time of the run of the source alone, not the making of the
    // shell's engine.
    for (auto _ : state) {
        std::ostringstream out;
        std::ostringstream err;
        ozmin::shell::Shell shell(options, out, err);
        double start = thread_nanoseconds();
        int status = shell.run_source(source);
        double run = thread_nanoseconds() - start;
        if (status != 0) {
            std::string text = err.str();
            while (!text.empty() && text.back() == '\n') {
                text.pop_back();
            }
            state.SkipWithError(("the engine cannot run it yet: " + text).c_str());
            return;
        }
        nanoseconds += run;
        state.SetIterationTime(run / 1e9);
    }
    if (state.iterations() == 0 || nanoseconds == 0) {
        return;
    }
    double const per_iteration = nanoseconds / double(state.iterations()) / double(program.iterations);
    state.counters["ns_per_iteration"] = per_iteration;
    if (auto node = node_nanoseconds(program)) {
        double const node_per_iteration = *node / double(program.iterations);
        state.counters["node_ns_per_iteration"] = node_per_iteration;
        state.counters["node_ratio"] = node_per_iteration / per_iteration;
    }
}

}

int main(int argc, char** argv)
{
    for (Program const& program : programs) {
        benchmark::RegisterBenchmark(program.name, run_program, program)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.2)
            ->UseManualTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
