// Runs test262 tests through the script shell, each in a child process of `ozmin` with a time
// and memory limit, several at a time:
//   ozmin-test262 [--ozmin PATH] [--jobs N] [--timeout SECONDS] [--memory-limit BYTES]
//                 [--gc-stress MODE] [--expected FILE] [--out DIR] [--all-features] [--check] TEST262_DIR [PATH...]
// PATHs are folders or files below `test/` (default: language and built-ins). Each test gets
// the harness (assert.js, sta.js, doneprintHandle.js for async tests and its includes) in front
// of it, or for a module test as a script run before it, and runs in the variants its flags ask
// for; `--gc-stress` hands the shell its collector stress mode (always, every:N or random:SEED).
// Writes the pass counts by folder to
// standard output and to DIR/summary.txt, the failures with their first error line to
// DIR/failures.txt and the engine stops and crashes apart to DIR/stops.txt. `--expected` may
// be given more than once: the lists are read together.
// With `--check` (a test of the build) the status is 1 when a test fails that the expected
// list does not name, and 77 (CTest's skip) when TEST262_DIR holds no checkout.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/test262/excluded_features.h"
#include "tools/test262/expected_failures.h"
#include "tools/test262/front_matter.h"
#include "tools/test262/verdict.h"

namespace fs = std::filesystem;
using namespace tools::test262;

namespace {

// main fills this from the command line before it starts a thread. The workers then share it by
// const reference without a lock, so it must stay unchanged while they run.
struct Settings {
    fs::path ozmin;
    fs::path root;
    fs::path out { "test262-results" };
    // The lists of expected failures (`--expected`, which may be given more than once).
    std::vector<fs::path> expected;
    std::vector<std::string> paths;
    unsigned jobs { 6 };
    unsigned timeout_seconds { 10 };
    // 512 << 20 is 536870912 bytes (512 MiB). The shell is given this figure, and run_shell sets
    // the child's address-space limit to four times it, here 2 GiB.
    uint64_t memory_limit { uint64_t(512) << 20 };
    // The shell's `--gc-stress` schedule; empty for none.
    std::string gc_stress;
    bool all_features { false };
    bool check { false };
};

// The status of a `--check` run over a folder that holds no checkout: CTest's "skipped".
constexpr int skip_status = 77;

// Output beyond this much per stream is read and dropped.
constexpr size_t output_cap = 1 << 20;

std::optional<std::string> read_file(fs::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::stringstream buffer;
    buffer << file.rdbuf();
    return buffer.str();
}

// Runs the shell over `file`; the child gets an address-space limit besides the engine's own
// memory limit, and is killed at the deadline. The test runs as the file `identity`, so that
// its relative imports (of fixtures and of itself) name files beside the test. A module test's
// harness runs first, as a script of its own (`harness`, empty for none).
RunOutcome run_shell(Settings const& settings, std::string const& file, bool module, std::string const& identity,
    std::string const& harness)
{
    std::string const memory = std::to_string(settings.memory_limit);
    // Scripts take the test's identity too: their `import()` specifiers are relative to it.
    std::vector<std::string> arguments
        = { settings.ozmin.string(), "--memory-limit", memory, "--module-path", identity };
    if (!settings.gc_stress.empty()) {
        arguments.push_back("--gc-stress=" + settings.gc_stress);
    }
    if (module) {
        arguments.emplace_back("--module");
        if (!harness.empty()) {
            arguments.emplace_back("--script");
            arguments.push_back(harness);
        }
    }
    arguments.push_back(file);
    // argv points into the strings of `arguments`, so that vector must be complete here and
    // outlive the fork. Both are built before it because allocating memory in the child of a
    // threaded process may deadlock.
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int out_pipe[2];
    int err_pipe[2];
    // Close-on-exec matters because other workers fork at the same time: a write end inherited by
    // another worker's shell would stay open as long as that shell runs, and the loop below would
    // not see the end of this stream. dup2 clears the flag on descriptors 1 and 2, so the shell
    // keeps those.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
        return { Ending::Exited, 2, {}, "the runner could not make a pipe" };
    }
    rlimit const address_space { settings.memory_limit * 4, settings.memory_limit * 4 };
    // The soft limit raises SIGXCPU one CPU second past the timeout and the hard limit SIGKILL a
    // second later: 11 and 12 for the default of 10. Both signals are read as a timeout further
    // down.
    rlimit const cpu { settings.timeout_seconds + 1, settings.timeout_seconds + 2 };
    pid_t const child = fork();
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec: the runner has threads.
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        setrlimit(RLIMIT_AS, &address_space);
        setrlimit(RLIMIT_CPU, &cpu);
        execv(argv[0], argv.data());
        // Reached when execv fails. `_exit` ends the child without running the exit handlers or
        // flushing the stream buffers copied from the runner, and the parent sees exit code 127.
        _exit(127);
    }
    // The parent must give up its own copies of the write ends: while one is open, read does not
    // report the end of the stream and the run would last until the deadline.
    close(out_pipe[1]);
    close(err_pipe[1]);
    RunOutcome outcome;
    if (child < 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return { Ending::Exited, 2, {}, "the runner could not start the shell" };
    }
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(settings.timeout_seconds);
    pollfd fds[2] = { { out_pipe[0], POLLIN, 0 }, { err_pipe[0], POLLIN, 0 } };
    std::string* into[2] = { &outcome.out, &outcome.err };
    int open_count = 2;
    bool timed_out = false;
    char buffer[65536];
    // Both streams are read in one loop, so that a shell that fills one pipe is not blocked while
    // the runner waits on the other. The loop ends when both have closed, at the deadline or on a
    // poll error.
    while (open_count > 0) {
        // Less than a whole millisecond truncates to 0 and counts as timed out. main caps the
        // timeout at 3600 seconds, so the 3600000 ms handed to poll fit an int.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        // When the time runs out poll returns 0 with no events set, so the loop below reads
        // nothing and the next turn finds the deadline passed. poll ignores a descriptor of -1,
        // which is how a finished stream drops out.
        int ready = poll(fds, 2, int(left.count()));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            } else if (into[i]->size() < output_cap) {
                // The cap is tested before the append, so a stream can pass it by nearly one
                // buffer: at 1048575 bytes a read of 65536 is still kept whole. Later data is
                // still read, which keeps the shell from blocking on a full pipe.
                into[i]->append(buffer, size_t(got));
            }
        }
    }
    // The kill has to come before the waitpid below, which blocks until the child has ended.
    if (timed_out) {
        kill(child, SIGKILL);
    }
    for (auto& fd : fds) {
        if (fd.fd >= 0) {
            close(fd.fd);
        }
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    if (timed_out) {
        outcome.ending = Ending::TimedOut;
    } else if (WIFSIGNALED(status)) {
        // SIGXCPU and SIGKILL are taken for the CPU limits set above. Another signal, such as
        // SIGSEGV, is reported as Signalled, with its number in `code`.
        outcome.ending
            = WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL ? Ending::TimedOut : Ending::Signalled;
        outcome.code = WTERMSIG(status);
    } else {
        outcome.code = WEXITSTATUS(status);
    }
    return outcome;
}

// One slot per test: main fills `path` and `folder`, and the worker that claims the slot fills the
// rest. A test that fails before a variant has run keeps an empty `variant`, which shows as `[]`
// in failures.txt.
struct TestResult {
    std::string path;
    std::string folder;
    bool skipped { false };
    Verdict verdict { Verdict::Pass };
    std::string variant;
    std::string reason;
    // Points into the entries of main's ExpectedFailureList, which must not change while the
    // results are in use. Null when no entry covers the test or the lookup was not reached.
    ExpectedFailure const* expected { nullptr };
};

class Harness {
public:
    explicit Harness(fs::path folder)
        : m_folder(std::move(folder))
    {
    }
    // The text of a harness file, read once.
    std::optional<std::string> file(std::string const& name)
    {
        // The lock is held across the disk read, so two workers that want the same file do not
        // both load it. Callers get a copy of the text. A file that cannot be read is not
        // remembered, so the next request tries again.
        std::lock_guard lock(m_mutex);
        auto found = m_files.find(name);
        if (found != m_files.end()) {
            return found->second;
        }
        auto text = read_file(m_folder / name);
        if (text.has_value()) {
            m_files.emplace(name, *text);
        }
        return text;
    }

private:
    fs::path m_folder;
    std::mutex m_mutex;
    std::map<std::string, std::string> m_files; // Guarded by m_mutex.
};

// Runs the test that main has put in `result.path`; the verdict stays Pass unless a step below
// changes it. `scratch` must belong to the calling worker alone, as it is overwritten for each
// variant.
void run_test(Settings const& settings, Harness& harness, ExpectedFailureList const& expected, fs::path const& scratch,
    TestResult& result)
{
    auto source = read_file(settings.root / "test" / result.path);
    if (!source.has_value()) {
        result.verdict = Verdict::Fail;
        result.reason = "the test could not be read";
        return;
    }
    auto read = read_front_matter(*source);
    if (read.error.has_value()) {
        result.verdict = Verdict::Fail;
        result.reason = "metadata: " + *read.error;
        return;
    }
    FrontMatter const& front_matter = read.front_matter;
    for (auto const& feature : front_matter.features) {
        if (!settings.all_features && is_later_feature(feature)) {
            result.skipped = true;
            return;
        }
    }
    // The shell's main thread may not block (Atomics.wait); tests that need it are skipped.
    if (front_matter.has_flag("CanBlockIsTrue")) {
        result.skipped = true;
        return;
    }
    // The lookup comes after the metadata checks, so a test whose metadata cannot be read has no
    // expected entry and counts as an unexpected failure.
    result.expected = expected.find(result.path, front_matter);
    std::string prelude;
    if (!front_matter.has_flag("raw")) {
        std::vector<std::string> names = { "assert.js", "sta.js" };
        if (front_matter.has_flag("async")) {
            names.emplace_back("doneprintHandle.js");
        }
        names.insert(names.end(), front_matter.includes.begin(), front_matter.includes.end());
        for (auto const& name : names) {
            auto text = harness.file(name);
            if (!text.has_value()) {
                result.verdict = Verdict::Fail;
                result.reason = "the harness file " + name + " is missing";
                return;
            }
            prelude += *text;
            // The line end keeps a harness file that closes with a `//` comment from swallowing
            // the first line of the text after it.
            prelude += '\n';
        }
    }
    for (Variant variant : variants_of(front_matter)) {
        bool const module = variant == Variant::Module;
        // A module's text is the test alone: the harness is a script that runs before it.
        std::string harness_file;
        // A directive counts only ahead of other statements, so "use strict" stands before the
        // harness, which then runs as strict code too. For a raw test the prelude is empty and the
        // text is the source unchanged.
        std::string text = variant == Variant::Strict ? "\"use strict\";\n" + prelude + *source
            : module                                  ? *source
                                                      : prelude + *source;
        {
            // The inner block closes the file before the shell opens it; otherwise text still in
            // the stream's buffer could be missing.
            std::ofstream file(scratch, std::ios::binary | std::ios::trunc);
            file << text;
        }
        if (module && !prelude.empty()) {
            harness_file = scratch.string() + ".harness.js";
            std::ofstream file(harness_file, std::ios::binary | std::ios::trunc);
            file << prelude;
        }
        RunOutcome outcome = run_shell(
            settings, scratch.string(), module, (settings.root / "test" / result.path).string(), harness_file);
        Judgement judgement = judge(front_matter, outcome);
        if (judgement.verdict != Verdict::Pass) {
            result.verdict = judgement.verdict;
            result.reason = judgement.reason;
            result.variant = std::string(variant_name(variant));
            // A variant that fails decides the test; the others need not run.
            return;
        }
    }
}

// Status 2 marks a run that could not start, as for bad arguments, a missing shell or an
// unreadable list, apart from the 1 and 77 of `--check`.
int usage()
{
    std::cerr << "usage: ozmin-test262 [--ozmin PATH] [--jobs N] [--timeout SECONDS] [--memory-limit BYTES]\n"
                 "                     [--gc-stress MODE] [--expected FILE] [--out DIR] [--all-features] [--check]\n"
                 "                     TEST262_DIR [PATH...]\n";
    return 2;
}

// The whole text must be decimal digits: `10` gives 10, while `10s`, `-1`, an empty text and a
// value beyond 64 bits give nullopt.
std::optional<uint64_t> number(std::string_view text)
{
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The summary's folder of a test: its first two path parts below `test/`.
std::string folder_of(std::string const& path)
{
    // `language/types/null/a.js` gives `language/types`, `language/a.js` gives `language`, and
    // `a.js` stays as it is.
    auto first = path.find('/');
    if (first == std::string::npos) {
        return path;
    }
    auto second = path.find('/', first + 1);
    return second == std::string::npos ? path.substr(0, first) : path.substr(0, second);
}

}

int main(int argc, char** argv)
{
    Settings settings;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string_view const argument = argv[i];
        // Advances `i`, so the loop does not meet the value again as an argument of its own. A
        // value that starts with `-` is therefore taken as it stands.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) {
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        if (argument == "--all-features") {
            settings.all_features = true;
        } else if (argument == "--check") {
            settings.check = true;
        } else if (argument == "--ozmin" || argument == "--expected" || argument == "--out") {
            auto text = value();
            if (!text.has_value()) {
                return usage();
            }
            (argument == "--ozmin"        ? settings.ozmin
                    : argument == "--out" ? settings.out
                                          : settings.expected.emplace_back())
                = *text;
        } else if (argument == "--gc-stress") {
            auto text = value();
            if (!text.has_value() || text->empty()) {
                return usage();
            }
            settings.gc_stress = *text;
        } else if (argument == "--jobs" || argument == "--timeout" || argument == "--memory-limit") {
            auto text = value();
            auto parsed = text.has_value() ? number(*text) : std::nullopt;
            if (!parsed.has_value() || *parsed == 0) {
                return usage();
            }
            if (argument == "--jobs") {
                // The minimum is taken in 64 bits before the narrowing, so 4294967297 becomes 256
                // instead of wrapping to 1.
                settings.jobs = unsigned(std::min<uint64_t>(*parsed, 256));
            } else if (argument == "--timeout") {
                settings.timeout_seconds = unsigned(std::min<uint64_t>(*parsed, 3600));
            } else {
                settings.memory_limit = *parsed;
            }
        } else if (!argument.empty() && argument.front() == '-') {
            return usage();
        } else {
            positional.emplace_back(argument);
        }
    }
    if (positional.empty()) {
        return usage();
    }
    settings.root = positional[0];
    settings.paths.assign(positional.begin() + 1, positional.end());
    // Tested before the shell is looked for, so a build without the checkout reports a skip even
    // when `ozmin` is absent.
    if (settings.check && !fs::is_directory(settings.root / "test")) {
        std::cout << "ozmin-test262: no test262 checkout at " << settings.root << "; skipped\n";
        return skip_status;
    }
    if (settings.paths.empty()) {
        settings.paths = { "language", "built-ins" };
    }
    if (settings.ozmin.empty()) {
        std::error_code error;
        settings.ozmin = fs::read_symlink("/proc/self/exe", error).parent_path() / "ozmin";
    }
    if (!fs::exists(settings.ozmin)) {
        std::cerr << "ozmin-test262: no shell at " << settings.ozmin << "\n";
        return 2;
    }
    ExpectedFailureList expected;
    for (fs::path const& list : settings.expected) {
        auto text = read_file(list);
        if (!text.has_value()) {
            std::cerr << "ozmin-test262: " << list << " could not be read\n";
            return 2;
        }
        ExpectedFailureList read = read_expected_failures(*text);
        for (auto const& error : read.errors) {
            std::cerr << "ozmin-test262: " << list << ": " << error << "\n";
        }
        if (!read.errors.empty()) {
            return 2;
        }
        // The entries keep the order of the lists on the command line. As the first match wins in
        // find, an earlier list takes precedence over a later one.
        expected.entries.insert(expected.entries.end(), std::make_move_iterator(read.entries.begin()),
            std::make_move_iterator(read.entries.end()));
    }

    std::vector<TestResult> results;
    fs::path const tests = settings.root / "test";
    for (auto const& path : settings.paths) {
        fs::path const start = tests / path;
        // The name filter holds for files given directly as well as for those found in folders:
        // fixtures are imported by tests and are not tests themselves. When PATHs overlap, a test
        // is added once for each PATH that reaches it.
        auto add = [&](fs::path const& file) {
            std::string name = file.filename().string();
            if (file.extension() == ".js" && name.find("_FIXTURE") == std::string::npos) {
                TestResult result;
                result.path = fs::relative(file, tests).string();
                result.folder = folder_of(result.path);
                results.push_back(std::move(result));
            }
        };
        if (fs::is_regular_file(start)) {
            add(start);
        } else if (fs::is_directory(start)) {
            for (auto const& entry : fs::recursive_directory_iterator(start)) {
                if (entry.is_regular_file()) {
                    add(entry.path());
                }
            }
        } else {
            std::cerr << "ozmin-test262: " << start << " does not exist\n";
            return 2;
        }
    }
    // Folder iteration has no set order. Sorting keeps the reports comparable between runs and
    // settles which test becomes the example of a stop text.
    std::sort(results.begin(), results.end(), [](auto const& a, auto const& b) { return a.path < b.path; });

    char scratch_template[] = "/tmp/ozmin-test262-XXXXXX";
    if (mkdtemp(scratch_template) == nullptr) {
        std::cerr << "ozmin-test262: no scratch folder\n";
        return 2;
    }
    fs::path const scratch = scratch_template;
    Harness harness(settings.root / "harness");
    std::atomic<size_t> next { 0 };
    std::atomic<size_t> done { 0 };
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < settings.jobs; ++w) {
        workers.emplace_back([&, w] {
            // Named by worker number, so that no two workers write the same file: worker 0 uses
            // `test0.js` and, for a module test's harness, `test0.js.harness.js`.
            fs::path const file = scratch / ("test" + std::to_string(w) + ".js");
            // `next++` hands each index to one worker, so the workers write to different elements
            // of `results` without a lock; the vector must not grow while they run. A worker ends
            // when its index reaches the size.
            for (size_t i = next++; i < results.size(); i = next++) {
                run_test(settings, harness, expected, file, results[i]);
                size_t finished = ++done;
                if (finished % 2000 == 0) {
                    std::cerr << "ozmin-test262: " << finished << " of " << results.size() << "\n";
                }
            }
            std::error_code error;
            fs::remove(file, error);
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    std::error_code error;
    // This also takes away the `.harness.js` files, which the workers leave behind.
    fs::remove_all(scratch, error);

    struct Counts {
        size_t total = 0;
        size_t passed = 0;
        size_t expected_failures = 0;
        size_t stops = 0;
        size_t timeouts = 0;
        size_t skipped = 0;
    };
    std::map<std::string, Counts> by_folder;
    Counts all;
    std::map<std::string, size_t> causes;
    std::map<std::string, std::pair<size_t, std::string>> stop_texts;
    std::vector<std::string> unexpected_passes;
    std::vector<std::string> unexpected_failures;
    fs::create_directories(settings.out);
    std::ofstream failures(settings.out / "failures.txt");
    std::ofstream stops(settings.out / "stops.txt");
    for (auto const& result : results) {
        // The `continue` below moves on to the other counter, so a skipped test stays out of both
        // totals. Stops and timeouts include expected failures here, whereas stops.txt holds the
        // unexpected ones alone.
        for (Counts* counts : { &by_folder[result.folder], &all }) {
            if (result.skipped) {
                ++counts->skipped;
                continue;
            }
            ++counts->total;
            if (result.verdict == Verdict::Pass) {
                ++counts->passed;
            } else if (result.expected != nullptr) {
                ++counts->expected_failures;
            }
            if (result.verdict == Verdict::EngineStop || result.verdict == Verdict::Crash) {
                ++counts->stops;
            } else if (result.verdict == Verdict::Timeout) {
                ++counts->timeouts;
            }
        }
        if (result.skipped) {
            continue;
        }
        if (result.verdict == Verdict::Pass) {
            if (result.expected != nullptr) {
                unexpected_passes.push_back(result.path);
            }
            continue;
        }
        std::string line = std::string(verdict_name(result.verdict)) + " " + result.path + " [" + result.variant
            + "]: " + result.reason;
        if (result.expected != nullptr) {
            failures << "EXPECTED " << line << " (" << result.expected->reason << ")\n";
            continue;
        }
        failures << line << "\n";
        unexpected_failures.push_back(line);
        if (result.verdict == Verdict::EngineStop || result.verdict == Verdict::Crash) {
            stops << line << "\n";
            // The names refer into the map, where a new reason starts with a count of 0 and an
            // empty example. The first test to arrive stays the example, and as the results are
            // sorted it is the first by path.
            auto& [count, example] = stop_texts[result.reason];
            if (count++ == 0) {
                example = result.path;
            }
        } else {
            ++causes[result.reason.substr(0, 160)];
        }
    }
    std::ostringstream summary;
    auto write_counts = [&](std::string const& name, Counts const& counts) {
        summary << name << ": " << counts.passed << "/" << counts.total;
        if (counts.expected_failures > 0) {
            summary << ", expected failures " << counts.expected_failures;
        }
        if (counts.stops > 0) {
            summary << ", stops " << counts.stops;
        }
        if (counts.timeouts > 0) {
            summary << ", timeouts " << counts.timeouts;
        }
        if (counts.skipped > 0) {
            summary << ", skipped " << counts.skipped;
        }
        summary << "\n";
    };
    for (auto const& [folder, counts] : by_folder) {
        write_counts(folder, counts);
    }
    write_counts("total", all);
    // Serves both maps: `causes` holds plain counts and `stop_texts` pairs of a count and an
    // example. The `if constexpr` is needed because `value.first` would not compile for a size_t.
    // Texts with equal counts come in no fixed order.
    auto top = [](auto const& map, size_t limit) {
        std::vector<std::pair<size_t, std::string>> sorted;
        for (auto const& [text, value] : map) {
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, size_t>) {
                sorted.emplace_back(value, text);
            } else {
                sorted.emplace_back(value.first, text + "  (e.g. " + value.second + ")");
            }
        }
        std::sort(sorted.begin(), sorted.end(), [](auto const& a, auto const& b) { return a.first > b.first; });
        if (sorted.size() > limit) {
            sorted.resize(limit);
        }
        return sorted;
    };
    summary << "\nmost frequent first error lines:\n";
    for (auto const& [count, text] : top(causes, 40)) {
        summary << "  " << count << "  " << text << "\n";
    }
    if (!stop_texts.empty()) {
        summary << "\nengine stops and crashes:\n";
        for (auto const& [count, text] : top(stop_texts, 40)) {
            summary << "  " << count << "  " << text << "\n";
        }
    }
    if (!unexpected_passes.empty()) {
        summary << "\nlisted as expected failures but passing:\n";
        for (auto const& path : unexpected_passes) {
            summary << "  " << path << "\n";
        }
    }
    std::cout << summary.str();
    std::ofstream(settings.out / "summary.txt") << summary.str();
    // Without `--check` failing tests leave the status at 0. Tests that pass although they are
    // listed do not change it in either case.
    if (settings.check && !unexpected_failures.empty()) {
        std::cout << "\nfailures that the expected list does not name:\n";
        for (auto const& line : unexpected_failures) {
            std::cout << "  " << line << "\n";
        }
        return 1;
    }
    return 0;
}
