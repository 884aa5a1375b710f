#pragma once

#include "base/result.h"
#include "tools/standin/scenario.h"

namespace standin {

// Widget boots over engine streams, one Wickhelm per opening: the stand-in's bundles boot
// (compiled once per process) and the page script runs; a validator stamp of another
// release, a sandbox bundle that throws and one that does not parse each end the widget
// with "sandbox bundle failed to load" after their report.
base::Result<void> widget_boot(ScenarioRun& run);

// Hostile widgets beside a calm one in one helper: an endless loop, an allocation flood, a
// promise-job flood, a timer flood, deep recursion, huge strings, an op flood and a
// storage flood, each contained with its limit text or report while the calm widget
// answers after every one.
base::Result<void> widget_hostile(ScenarioRun& run);

}
