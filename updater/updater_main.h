#pragma once

#include "updater/platform/files.h"
#include "updater/platform/system.h"

namespace updater {

// The whole run: parses the command line, waits for the messenger, puts the staged
// update in place, refreshes the uninstall entry, starts the messenger again and
// returns the exit code (1 when "-update" was asked and did not complete, else 0).
int updater_main(platform::System& system, platform::Files& files);

}
