#pragma once

#include "base/result.h"
#include "tools/standin/scenario.h"

namespace standin {

// A sample widget whose script builds its document through the sandbox bundle's small
// DOM (a counter, a list that grows, a class that toggles): each task's batch of
// commands is printed, saved as a shadow-replay log, and replayed by `shadow-replay`
// beside Wickhelm, which prints every batch's violations and road and then the
// document the script built.
base::Result<void> widget_dom(ScenarioRun& run);

}
