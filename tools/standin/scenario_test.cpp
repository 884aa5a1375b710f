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

TEST(StandinScenario, the_demo_prints_one_line_per_frame_and_how_the_connection_ended)
{
    std::string failure;
    auto lines = run("demo", &failure);
    ASSERT_EQ(failure, "");
    std::vector<std::string> frames;
    for (auto const& line : lines) {
        if (line.starts_with("-> ") || line.starts_with("<- ")) {
            frames.push_back(line.substr(0, 12));
        }
    }
    std::vector<std::string> const expected = { "-> kind 1 op", "<- kind 64 a", "-> kind 2 op", "-> kind 18 p",
        "<- kind 87 p", "-> kind 21 c", "<- (end of s" };
    EXPECT_EQ(frames, expected);
    EXPECT_EQ(lines.back(), "standin: connection ended: wickhelm exited with code 0, nothing on standard error");
}
