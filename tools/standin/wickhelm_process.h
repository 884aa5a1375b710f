#pragma once

#include <memory>
#include <string>

#include <sys/types.h>

#include "base/result.h"
#include "widget-sandbox/stream/testing/socket_stream.h"

namespace standin {

enum class Confinement { Unconfined, Confined };

// A running Wickhelm with the messenger's end of its pipe: a connected pair of local
// stream sockets, one end inherited by Wickhelm (its one argument is that descriptor's
// number), the other kept here. Its standard error is collected.
class WickhelmProcess {
public:
    // Starts `program` with the pipe. Reads from the pipe give up after
    // `answer_timeout_seconds` without a byte, so that a silent Wickhelm cannot hang
    // the stand-in.
    static base::Result<std::unique_ptr<WickhelmProcess>> start(
        std::string const& program, Confinement confinement, int answer_timeout_seconds);
    ~WickhelmProcess();
    WickhelmProcess(WickhelmProcess const&) = delete;
    WickhelmProcess& operator=(WickhelmProcess const&) = delete;

    std::shared_ptr<widget_sandbox::stream::testing::SocketStream> const& pipe() const { return m_pipe; }
    // The descriptor number Wickhelm got as its argument.
    int child_descriptor() const { return m_child_descriptor; }
    pid_t pid() const { return m_pid; }

    struct Exit {
        // The exit code, or -1 when a signal ended the process.
        int code { -1 };
        int signal { 0 };
        std::string standard_error;
    };
    // Waits for the process to end (killing it after `timeout_seconds`).
    base::Result<Exit> wait(int timeout_seconds);

private:
    WickhelmProcess() = default;

    std::shared_ptr<widget_sandbox::stream::testing::SocketStream> m_pipe;
    int m_child_descriptor { -1 };
    int m_stderr_read { -1 };
    pid_t m_pid { -1 };
    bool m_waited { false };
};

// The `wickhelm` program next to the running program (both live in build/bin).
std::string wickhelm_next_to_self();

}
