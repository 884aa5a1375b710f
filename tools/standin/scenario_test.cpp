#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/standin/scenario.h"

namespace {

// Runs one scenario against the built program, confined, and answers its lines.
std::vector<std::string> run(std::string_view name, std::string* failure)
{
    std::vector<std::string> lines;
    standin::RunOptions options;
    options.wickhelm = WICKHELM_PROGRAM;
    options.print = [&](std::string_view line) { lines.emplace_back(line); };
    auto const* scenario = standin::find_scenario(name);
    EXPECT_NE(scenario, nullptr);
    auto result = standin::run_scenario(*scenario, options);
    *failure = result.is_error() ? result.error().text() : "";
    return lines;
}

}

TEST(StandinScenario, every_scenario_holds_against_the_confined_program)
{
    for (auto const& scenario : standin::scenarios()) {
        SCOPED_TRACE(scenario.name);
        std::string failure;
        auto lines = run(scenario.name, &failure);
        std::string shown;
        for (auto const& line : lines) {
            shown += line + "\n";
        }
        EXPECT_EQ(failure, "") << shown;
    }
}

TEST(StandinScenario, the_demo_runs_the_sample_widget_and_prints_its_log_and_host_calls)
{
    std::string failure;
    auto lines = run("demo", &failure);
    ASSERT_EQ(failure, "");
    std::vector<std::string> frames;
    std::vector<std::string> said;
    for (auto const& line : lines) {
        if (line.starts_with("-> ") || line.starts_with("<- ")) {
            frames.push_back(line.substr(0, line.find(',')));
        }
        if (line.starts_with("standin: widget log")) {
            said.push_back(line);
        }
    }
    std::vector<std::string> const opening
        = { "-> kind 1 open engine stream", "<- kind 64 accepted", "-> kind 2 open runtime", "-> kind 3 start widget" };
    ASSERT_GE(frames.size(), opening.size());
    EXPECT_EQ(std::vector<std::string>(frames.begin(), frames.begin() + 4), opening);
    for (auto const* expected : { "<- kind 84 loaded", "<- kind 81 storage commit", "<- kind 68 ops" }) {
        EXPECT_NE(std::find(frames.begin(), frames.end(), expected), frames.end()) << expected;
    }
    // The load handler's bridge actions, each once, in the order it made them and before the
    // widget said it loaded.
    std::vector<std::string> actions;
    for (auto const& line : lines) {
        if (line.starts_with("<- kind 77 bridge action") || line.starts_with("<- kind 84 loaded")) {
            actions.push_back(line);
        }
    }
    EXPECT_EQ(actions,
        (std::vector<std::string> {
            R"(<- kind 77 bridge action, runtime 1: "ready", "[]")",
            R"(<- kind 77 bridge action, runtime 1: "haptic", "[\"selection\"]")",
            "<- kind 84 loaded, runtime 1",
        }));
    // The page script, its promise job, the load handler and three timer ticks, in the order
    // the widget ran them; the input, sent once the widget loaded, may come before or between
    // the ticks (the first is due 20 ms after the boot).
    std::vector<std::string> const log = {
        "standin: widget log (info): page script: hello from the sample widget",
        "standin: widget log (info): a promise job ran",
        "standin: widget log (info): loaded in a viewport of 320 px",
        "standin: widget log (info): tick 1",
        "standin: widget log (info): tick 2",
        "standin: widget log (info): tick 3",
    };
    std::string const input = "standin: widget log (info): input click";
    EXPECT_EQ(std::count(said.begin(), said.end(), input), 1);
    said.erase(std::remove(said.begin(), said.end(), input), said.end());
    EXPECT_EQ(said, log);
    EXPECT_EQ(lines.back(), "standin: connection ended: wickhelm exited with code 0, nothing on standard error");
}
