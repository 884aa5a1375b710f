// The script shell: `ozmin [--module] [--module-path PATH] [--memory-limit BYTES] [--steps N]
// [--gc-stress BYTES|always|every:N|random:SEED] [--script FILE]... FILE...` runs each file in order as a script (or a
// module: the modules it imports are the files its relative specifiers name; `--module-path` gives the first module the
// identity of the file at PATH, for a text copied elsewhere, and is the file whose folder the
// `import()` specifiers of scripts are relative to; a `--script` file runs as a script
// all the same, in its place among the others) in one engine of its own, with the globals `print`
// and `$262`, and runs the promise jobs that each file queued after it. Exit status: 0 when every file ran, 1 for an
// uncaught exception (an early SyntaxError included; one line `Name: message` on standard error), 3 for a termination
// (its text on standard error), 2 for a usage or file error, 4 for an engine stop. `--gc-stress` (also
// `--gc-stress=...`) with a byte count collects whenever that many bytes were allocated; with a schedule it is the
// collector's stress mode (`gc::StressSchedule`), and a failing run names its schedule, the seed among it.
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "tools/ozmin/shell.h"

namespace {

std::optional<uint64_t> number_argument(std::string_view text)
{
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

int usage()
{
    std::cerr << "usage: ozmin [--module] [--module-path PATH] [--memory-limit BYTES] [--steps N] "
                 "[--gc-stress BYTES|always|every:N|random:SEED] "
                 "[--script FILE]... FILE...\n";
    return 2;
}

}

int main(int argc, char** argv)
{
    ozmin::shell::Options options;
    std::vector<std::string> files;
    // Whether each file runs as a script whatever `--module` says.
    std::vector<bool> scripts;
    std::optional<std::string> module_path;
    for (int i = 1; i < argc; ++i) {
        std::string_view const argument = argv[i];
        if (argument == "--module") {
            options.module = true;
        } else if (argument == "--script") {
            if (i + 1 >= argc) {
                return usage();
            }
            files.emplace_back(argv[++i]);
            scripts.push_back(true);
        } else if (argument == "--module-path") {
            if (i + 1 >= argc) {
                return usage();
            }
            module_path = argv[++i];
        } else if (argument == "--gc-stress" || argument.starts_with("--gc-stress=")) {
            std::string_view value;
            if (argument == "--gc-stress") {
                if (i + 1 >= argc) {
                    return usage();
                }
                value = argv[++i];
            } else {
                value = argument.substr(std::string_view("--gc-stress=").size());
            }
            if (auto number = number_argument(value)) {
                options.gc_stress = *number;
            } else if (auto schedule = ozmin::vm::gc::StressSchedule::parse(value)) {
                options.gc_stress_schedule = *schedule;
            } else {
                return usage();
            }
        } else if (argument == "--memory-limit" || argument == "--steps") {
            if (i + 1 >= argc) {
                return usage();
            }
            auto number = number_argument(argv[++i]);
            if (!number.has_value() || (argument == "--steps" && *number > UINT32_MAX)) {
                return usage();
            }
            if (argument == "--steps") {
                options.steps = uint32_t(*number);
            } else {
                options.memory_limit = *number;
            }
        } else {
            files.emplace_back(argument);
            scripts.push_back(false);
        }
    }
    if (files.empty()) {
        return usage();
    }
    std::vector<std::string> sources;
    for (auto const& path : files) {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            std::cerr << "ozmin: " << path << " could not be read\n";
            return 2;
        }
        std::stringstream buffer;
        buffer << file.rdbuf();
        sources.push_back(buffer.str());
    }
    // A failing run under the stress mode names its schedule, so that it can be repeated.
    auto name_schedule = [&](int status) {
        if (status != 0 && options.gc_stress_schedule) {
            std::cerr << "ozmin: gc stress " << options.gc_stress_schedule->text() << "\n";
        }
        return status;
    };
    try {
        ozmin::shell::Shell shell(options, std::cout, std::cerr);
        bool first_module = true;
        if (module_path.has_value()) {
            shell.set_script_path(*module_path);
        }
        for (size_t i = 0; i < sources.size(); ++i) {
            std::string const& source = sources[i];
            int status = 0;
            if (!options.module || scripts[i]) {
                status = shell.run_script(source);
            } else {
                status = shell.run_module(source, first_module && module_path ? *module_path : files[i]);
                first_module = false;
            }
            if (status != 0) {
                return name_schedule(status);
            }
        }
    } catch (ozmin::vm::EngineStop const& stop) {
        std::cerr << "ozmin: engine stopped: " << stop.text() << "\n";
        return name_schedule(4);
    }
    return 0;
}
