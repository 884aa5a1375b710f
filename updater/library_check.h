#pragma once

#include <string_view>

#include "updater/platform/system.h"

namespace updater {

// Restricts where libraries are loaded from. On Linux the loader has bound every
// library before `main` (the program has no RUNPATH), so the restriction is already
// in force and the folder is never listed.
void restrict_dll_search(platform::System& system);

// Ends the process through `fatal_error` when a "*.dll" file lies beside the executable.
void check_dll_directory(platform::System& system);

// A "Fatal Error" box with the message (and "\n\nError Code: " + the code, or the last
// error when `code` is 0, when nonzero), then abort.
[[noreturn]] void fatal_error(platform::System& system, std::string_view message, platform::Code code);

}
