// The messenger stand-in: starts Wickhelm over a socket pair and runs a scenario of
// frames against it, printing one line per frame and how the connection ended.
//   standin [--list] [--unconfined] [--wickhelm PATH] [SCENARIO]

#include <cstdio>
#include <string>
#include <string_view>

#include "tools/standin/scenario.h"
#include "tools/standin/update_scenarios.h"

int main(int argc, char** argv)
{
    standin::RunOptions options;
    options.wickhelm = standin::wickhelm_next_to_self();
    options.print = [](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    std::string_view name = standin::scenarios()[0].name;
    for (int i = 1; i < argc; ++i) {
        std::string_view const argument = argv[i];
        if (argument == "--list") {
            for (auto const& scenario : standin::scenarios()) {
                std::printf("%.*s: %.*s\n", int(scenario.name.size()), scenario.name.data(),
                    int(scenario.summary.size()), scenario.summary.data());
            }
            for (auto const& scenario : standin::update_scenarios()) {
                std::printf("%.*s: %.*s\n", int(scenario.name.size()), scenario.name.data(),
                    int(scenario.summary.size()), scenario.summary.data());
            }
            return 0;
        }
        if (argument == "--unconfined") {
            options.confinement = standin::Confinement::Unconfined;
        } else if (argument == "--wickhelm" && i + 1 < argc) {
            options.wickhelm = argv[++i];
        } else if (!argument.starts_with("--")) {
            name = argument;
        } else {
            std::fprintf(stderr, "usage: standin [--list] [--unconfined] [--wickhelm PATH] [SCENARIO]\n");
            return 2;
        }
    }
    if (auto const* update = standin::find_update_scenario(name)) {
        auto const bin = options.wickhelm.substr(0, options.wickhelm.rfind('/') + 1);
        auto result = standin::run_update_scenario(*update, bin.empty() ? "." : bin, options.print);
        if (result.is_error()) {
            std::fprintf(stderr, "standin: FAILED: %s\n", result.error().text().c_str());
            return 1;
        }
        options.print("standin: scenario " + std::string(update->name) + " passed");
        return 0;
    }
    auto const* scenario = standin::find_scenario(name);
    if (scenario == nullptr) {
        std::fprintf(stderr, "standin: no scenario %.*s (see --list)\n", int(name.size()), name.data());
        return 2;
    }
    if (options.confinement == standin::Confinement::Unconfined) {
        options.print("standin: NOTE: wickhelm runs unconfined; its lockdown verification is expected to refuse");
    }
    auto result = standin::run_scenario(*scenario, options);
    if (result.is_error()) {
        std::fprintf(stderr, "standin: FAILED: %s\n", result.error().text().c_str());
        return 1;
    }
    options.print("standin: scenario " + std::string(scenario->name) + " passed");
    return 0;
}
