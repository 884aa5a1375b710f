#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "tools/standin/messenger.h"

namespace standin {

// A scenario of the Updater: it stages a signed tree in a temporary installation, runs
// the real `Updater.exe`, and prints the installation's digests before and after, the
// log and the restart's arguments.
struct UpdateScenario {
    std::string_view name;
    std::string_view summary;
};

std::span<UpdateScenario const> update_scenarios();
UpdateScenario const* find_update_scenario(std::string_view name);

// Runs one with `Updater.exe`, `update-sign` and `korvane-test-messenger` from `bin_folder`.
base::Result<void> run_update_scenario(
    UpdateScenario const& scenario, std::string const& bin_folder, Printer const& print);

}
