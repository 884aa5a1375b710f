#pragma once

#include <string>
#include <vector>

#include "updater/context.h"

namespace updater {

// Starts `program` (absolute) with `arguments` (the program first) in the target
// folder through the desktop user's own session, so that it runs with that user's
// ordinary rights rather than the elevated caller's. False when the session cannot be
// reached or the start fails; each failure is one log line.
bool shell_execute_unelevated(Context& context, std::string const& program, std::vector<std::string> const& arguments);

}
