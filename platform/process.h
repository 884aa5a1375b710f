#pragma once

namespace platform {

// Ends the process at once with `code` (ExitProcess without DLL notifications; `_exit` here): no
// destructor, static teardown or buffered stream runs, so nothing can block on a thread that is
// still inside the service. The caller flushes what must reach the outside first.
[[noreturn]] void exit_process_now(int code) noexcept;

}
