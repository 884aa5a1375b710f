#pragma once

#include "updater/context.h"

namespace updater {

// Waits up to 5000 ms for the messenger process `process_id`, created at
// `creation_time` (field 22 of its stat file), to exit, then kills it and waits up to
// 5000 ms more. Only a process whose executable is the target folder + `exe_name` is
// killed. 0 when the parent is gone (or the id now names another process), else an
// errno value: EINVAL for a zero id or time or our own id, ETIMEDOUT when a killed
// parent lingers.
platform::Code wait_for_parent(Context& context, uint32_t process_id, uint64_t creation_time);

}
