/*
 * A thin wrapper over POSIX `_exit`, which also skips `atexit` handlers.
 */
#include "platform/process.h"

#include <unistd.h>

namespace platform {

void exit_process_now(int code) noexcept { _exit(code); }

}
