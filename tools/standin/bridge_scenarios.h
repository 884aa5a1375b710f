#pragma once

#include "base/result.h"
#include "tools/standin/scenario.h"

namespace standin {

// A widget's bridge over the real program: ready and haptics on load, a link before any tap
// blocked, a tap that opens one normalised link and blocks its second call, a tap-made
// request answered while a second one is busy, a wallet call that follows the answer
// without a tap and one after it that needs a tap, and a flood of malformed calls whose
// reports stop at twenty while the widget goes on.
base::Result<void> widget_bridge(ScenarioRun& run);

}
