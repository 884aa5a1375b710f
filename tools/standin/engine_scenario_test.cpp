#include <string>

#include <gtest/gtest.h>

#include "tools/standin/engine_scenarios.h"

// Every malformed engine-stream frame against the built program: the connection ends
// with the frame's text on standard error and exit code 1, and nothing is sent first.
TEST(StandinEngineScenario, every_malformed_engine_frame_ends_the_program_with_its_text)
{
    for (auto const& frame : standin::malformed_engine_frames()) {
        SCOPED_TRACE(frame.name);
        std::string shown;
        standin::RunOptions options;
        options.wickhelm = WICKHELM_PROGRAM;
        options.print = [&](std::string_view line) { shown += std::string(line) + "\n"; };
        auto const scenario = standin::engine_malformed_scenario(frame);
        auto const result = standin::run_scenario(scenario, options);
        EXPECT_FALSE(result.is_error()) << (result.is_error() ? result.error().text() : "") << "\n" << shown;
    }
}
