#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "tools/standin/messenger.h"
#include "tools/standin/wickhelm_process.h"

namespace standin {

struct RunOptions;

// What a scenario works with: the messenger's side of the pipe and the process.
class ScenarioRun {
public:
    ScenarioRun(Messenger& messenger, WickhelmProcess& process, RunOptions const* options = nullptr)
        : m_messenger(messenger)
        , m_process(process)
        , m_options(options)
    {
    }

    Messenger& messenger() { return m_messenger; }
    // The options this run started with (null when the run has none).
    RunOptions const* options() const { return m_options; }
    void say(std::string_view line) { m_messenger.print()(std::string("standin: ") + std::string(line)); }

    // The next frame, which must be of `kind` (and, when given, carry `text` as its
    // first text).
    base::Result<OwnedFrame> expect(uint8_t kind, std::optional<std::string_view> text = std::nullopt);
    // The stream must end now.
    base::Result<void> expect_end();
    // Waits for Wickhelm and checks its exit code and standard error; prints how the
    // connection ended.
    base::Result<void> expect_exit(int code, std::string_view standard_error);
    // Starts one more Wickhelm as this run's was started, with a pipe of its own, and runs
    // `work` against it (for a scenario that needs several openings).
    base::Result<void> with_another(std::function<base::Result<void>(ScenarioRun&)> const& work);

private:
    Messenger& m_messenger;
    WickhelmProcess& m_process;
    RunOptions const* m_options;
};

struct Scenario {
    std::string_view name;
    std::string_view summary;
    std::function<base::Result<void>(ScenarioRun&)> run;
};

// Every scenario the stand-in knows; the first is the default. Later scenarios (widgets,
// fonts, composited output) are added to this list.
std::span<Scenario const> scenarios();
// The scenario of `name` in `list` (by default the table above), or null.
Scenario const* find_scenario(std::string_view name, std::span<Scenario const> list = scenarios());

struct RunOptions {
    std::string wickhelm;
    Confinement confinement { Confinement::Confined };
    Printer print;
    int timeout_seconds { 20 };
    // Where scenarios that paint frames write their pictures; empty: nowhere.
    std::string out_folder;
};

// Starts Wickhelm, runs the scenario against it and answers whether every expectation held.
base::Result<void> run_scenario(Scenario const& scenario, RunOptions const& options);

}
