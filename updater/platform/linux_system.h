#pragma once

#include "updater/platform/system.h"

namespace updater::platform {

// The Linux system of the Updater program (the README maps each service).
System& linux_system();

// The uninstall entry's file: `$XDG_DATA_HOME/Korvane Desktop/uninstall-entry`, with
// `$HOME/.local/share` when XDG_DATA_HOME is unset; empty when neither is set.
std::string uninstall_entry_path();

}
