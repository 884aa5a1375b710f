#pragma once

#include "updater/platform/system.h"

namespace updater {

// Installs the crash filter for the fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT) on an alternate stack. On a crash it writes a dump (signal, address,
// process and thread ids, the memory map) into "<Updater folder>/dumps/" (creating
// "kdata/" and "dumps/" there), or "$XDG_CONFIG_HOME/Korvane Desktop/dumps/" when the
// program is not named "Updater.exe" or its folder refuses the file; the file is named
// "Updater-0.1.0-<YYYYMMDD>-<HHMMSS>-<pid>-<tid>.dmp". Then the action that was there
// before runs. Everything the handler needs is prepared here: it only makes system calls.
void install_crash_filter(platform::System& system);

}
