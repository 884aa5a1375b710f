// The Updater's verified, journalled copy of a staged tree over an installation, beside
// its floors in the same run: `cp -a` of the same tree into a fresh folder, without and
// with a `sync -f` after it (the Updater's copy reaches the disk at its commit points).
// The goal is within 2x of the floor for 100 MiB in 2,000 files. The time is the whole
// run; "restart_ms" is the part until the messenger is started again (the originals
// and the staging are deleted after that).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "updater/platform/files.h"
#include "updater/platform/testing/fake_system.h"
#include "updater/testing/staged_tree.h"

namespace {

namespace fs = std::filesystem;

// `count` files of `size` bytes in 20 folders, each file's bytes distinct.
std::map<std::string, std::string> tree_of(int count, size_t size, char seed)
{
    std::map<std::string, std::string> files;
    for (int i = 0; i < count; ++i) {
        std::string bytes(size, seed);
        for (size_t at = 0; at < size; at += 4096) {
            bytes[at] = static_cast<char>(i);
        }
        files["d" + std::to_string(i % 20) + "/f" + std::to_string(i)] = std::move(bytes);
    }
    return files;
}

void bench_updater_update(benchmark::State& state)
{
    int const count = static_cast<int>(state.range(0));
    size_t const size = (100u << 20) / 2000;
    auto const old_files = tree_of(count, size, 'o');
    auto const new_files = tree_of(count, size, 'n');
    // Made and removed with the timer paused.
    std::unique_ptr<updater::testing::StagedTree> holder;
    double until_restart = 0;
    for (auto _ : state) {
        state.PauseTiming();
        holder.reset();
        holder = std::make_unique<updater::testing::StagedTree>();
        auto& tree = *holder;
        for (auto const& [path, bytes] : old_files) {
            tree.write("install/" + path, bytes);
        }
        tree.stage(new_files);
        updater::platform::testing::FakeSystem system;
        state.ResumeTiming();
        auto const start = std::chrono::steady_clock::now();
        int const code = updater::testing::run_updater(tree, system, { "-update" }, updater::platform::linux_files());
        benchmark::DoNotOptimize(code);
        state.PauseTiming();
        if (code != 0 || system.starts.size() != 1) {
            state.SkipWithError("the update failed");
        } else {
            until_restart += std::chrono::duration<double, std::milli>(system.starts[0].at - start).count();
        }
        state.ResumeTiming();
    }
    holder.reset();
    state.counters["restart_ms"] = until_restart / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * count * static_cast<int64_t>(size));
}
BENCHMARK(bench_updater_update)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// `sync_after`: the floor with the copy on disk too (`sync -f`), as the Updater's commit points are.
void cp_floor(benchmark::State& state, bool sync_after)
{
    int const count = static_cast<int>(state.range(0));
    size_t const size = (100u << 20) / 2000;
    auto const new_files = tree_of(count, size, 'n');
    std::unique_ptr<updater::testing::StagedTree> holder;
    for (auto _ : state) {
        state.PauseTiming();
        holder.reset();
        holder = std::make_unique<updater::testing::StagedTree>();
        auto& tree = *holder;
        for (auto const& [path, bytes] : new_files) {
            tree.write("work/staged/" + path, bytes);
        }
        std::string command = "cp -a '" + tree.work() + "staged' '" + tree.root() + "/copy'";
        if (sync_after) {
            command += " && sync -f '" + tree.root() + "/copy'";
        }
        state.ResumeTiming();
        int const code = std::system(command.c_str());
        benchmark::DoNotOptimize(code);
        state.PauseTiming();
        if (code != 0) {
            state.SkipWithError("cp -a failed");
        }
        state.ResumeTiming();
    }
    holder.reset();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * count * static_cast<int64_t>(size));
}
void bench_updater_cp_floor(benchmark::State& state) { cp_floor(state, false); }
void bench_updater_cp_sync_floor(benchmark::State& state) { cp_floor(state, true); }
BENCHMARK(bench_updater_cp_floor)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(bench_updater_cp_sync_floor)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}

BENCHMARK_MAIN();
