/*
 * Waits until the process that handed over has gone, and terminates it if it outlasts the wait. A
 * process is identified by id and creation time together, since an id alone can be reused. After a
 * timeout the identity is checked again on a fresh handle, along with the executable path, before
 * anything is terminated. The result is 0 when the caller may go on, otherwise an error code.
 */
#include "updater/parent_wait.h"

#include <cerrno>

#include "updater/updater_texts.h"

namespace updater {

using platform::Code;
using platform::ProcessHandle;
using platform::WaitResult;

namespace {

// Owns both handles so that each early return closes whichever were opened.
class ProcessCloser {
public:
    ProcessCloser(platform::System& system)
        : m_system(system)
    {
    }
    ~ProcessCloser()
    {
        for (auto handle : handles) {
            if (handle.handle >= 0) {
                m_system.close_process(handle);
            }
        }
    }
    ProcessHandle handles[2] {};

private:
    platform::System& m_system;
};

}

Code wait_for_parent(Context& context, uint32_t process_id, uint64_t creation_time)
{
    auto& system = context.system;
    // The updater's own id is refused too: it cannot exit while it waits for itself.
    if (process_id == 0 || creation_time == 0 || process_id == system.process_id()) {
        return EINVAL;
    }
    context.log.write(std::string(texts::waiting_for_parent) + std::to_string(process_id) + std::string(texts::created)
        + std::to_string(creation_time) + std::string(texts::created_end));
    ProcessCloser closer(system);
    ProcessHandle& first = closer.handles[0];
    if (Code code = system.open_process(process_id, first); code != 0) {
        // ESRCH means the process no longer exists, which is the outcome being waited for.
        return code == ESRCH ? 0 : code;
    }
    uint64_t created = 0;
    if (Code code = system.creation_time(first, created); code != 0) {
        return code == ESRCH ? 0 : code;
    }
    // Another creation time means that the id now belongs to a different process, so the parent
    // has ended.
    if (created != creation_time) {
        context.log.write(texts::process_id_reused);
        return 0;
    }
    Code error = 0;
    switch (system.wait_process(first, context.parent_wait_milliseconds, error)) {
    case WaitResult::Signalled:
        return 0;
    case WaitResult::Failed:
        return error;
    case WaitResult::Timeout:
        break;
    }
    ProcessHandle& second = closer.handles[1];
    if (Code code = system.open_process(process_id, second); code != 0) {
        return code == ESRCH ? 0 : code;
    }
    if (Code code = system.creation_time(second, created); code != 0) {
        return code == ESRCH ? 0 : code;
    }
    if (created != creation_time) {
        return 0;
    }
    // DEVIATION: the id and start time may still name something else than the messenger
    // (a forged hand-off); only its own executable is killed.
    auto const image = system.image_path(second);
    // An unreadable path counts as a mismatch. The folder and name are joined without a separator,
    // so the folder must already end in one.
    if (!image || *image != context.target_folder + context.options.exe_name) {
        context.log.write(texts::process_id_reused);
        return 0;
    }
    context.log.write(texts::teardown_timed_out);
    Code const refused = system.terminate_process(second);
    // Waits even if termination was refused, as the process may have ended by itself meanwhile.
    // With a limit of 5000 ms the two waits can take 10000 ms together.
    WaitResult const result = system.wait_process(first, context.parent_wait_milliseconds, error);
    if (refused == 0) {
        if (result == WaitResult::Signalled) {
            return 0;
        }
        return result == WaitResult::Timeout ? ETIMEDOUT : error;
    }
    // If the process is still there, the refusal is reported instead of the wait's own result, as
    // it is the cause.
    return result == WaitResult::Signalled ? 0 : refused;
}

}
