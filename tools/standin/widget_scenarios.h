#pragma once

#include <functional>
#include <string_view>

#include "base/result.h"
#include "tools/standin/frame_log.h"
#include "tools/standin/messenger.h"
#include "tools/standin/scenario.h"

namespace standin {

// Reads frames of every runtime until `wanted` holds for one, answering the blocking requests.
base::Result<OwnedFrame> await_frame(
    Messenger& messenger, std::function<bool(OwnedFrame const&)> const& wanted, std::string_view what);

// Widget boots over engine streams, one Wickhelm per opening: the stand-in's bundles boot
// (compiled once per process) and the page script runs; a validator stamp of another
// release, a sandbox bundle that throws and one that does not parse each end the widget
// with "sandbox bundle failed to load" after their report, and so does one that freezes the
// host globals.
base::Result<void> widget_boot(ScenarioRun& run);

// Hostile widgets beside a calm one in one helper: an endless loop, an allocation flood, a
// promise-job flood, a timer flood, deep recursion, huge strings, an op flood, a storage
// flood, an endless loop in a timer, a request flood, an oversized host payload and a forged
// engine event, each contained with its limit text or report while the calm widget answers
// after every one.
base::Result<void> widget_hostile(ScenarioRun& run);

}
