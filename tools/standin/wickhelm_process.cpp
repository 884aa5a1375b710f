/*
 * Starts a child process that talks over one end of a local socket pair, collects its standard
 * error through a pipe, and reaps it. A successful start hands back an object that owns the
 * parent's socket end, the pipe's read end and the pid. Waiting polls for the exit and drains the
 * pipe in turn, then records that the pid is reaped. The destructor relies on that record to
 * decide whether it still has to kill the child.
 */
#include "tools/standin/wickhelm_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "tools/confine/confine.h"

namespace standin {

namespace {

base::Error system_error(std::string_view what) { return base::Error(std::string(what) + ": " + std::strerror(errno)); }

// Blocks until every write end of the pipe is closed; a read error other than EINTR also ends it,
// with the bytes gathered so far.
std::string read_all(int fd)
{
    std::string out;
    char buffer[4096];
    while (true) {
        ssize_t const got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            out.append(buffer, size_t(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            return out;
        }
    }
}

}

base::Result<std::unique_ptr<WickhelmProcess>> WickhelmProcess::start(
    std::string const& program, Confinement confinement, int answer_timeout_seconds)
{
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        return system_error("socketpair");
    }
    int errors[2];
    if (::pipe2(errors, O_CLOEXEC) != 0) {
        ::close(sockets[0]);
        ::close(sockets[1]);
        return system_error("pipe");
    }
    std::unique_ptr<WickhelmProcess> process(new WickhelmProcess);
    process->m_pipe = std::make_shared<widget_sandbox::stream::testing::SocketStream>(sockets[0]);
    // Kept as a number only: this process closes the descriptor below.
    process->m_child_descriptor = sockets[1];
    process->m_stderr_read = errors[0];

    // Applies to this end's reads only; a value of 0 would mean no timeout at all.
    timeval timeout { answer_timeout_seconds, 0 };
    ::setsockopt(sockets[0], SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    confine::SpawnRequest request;
    request.program = program;
    request.arguments = { std::to_string(sockets[1]) };
    request.inherited = { sockets[1] };
    request.standard_error = errors[1];
    request.confinement
        = confinement == Confinement::Confined ? confine::Confinement::Confined : confine::Confinement::None;
    auto pid = confine::spawn(request);
    ::close(errors[1]);
    // Only Wickhelm holds its end from here, so its exit ends the stream.
    ::close(sockets[1]);
    if (pid.is_error()) {
        return pid.release_error();
    }
    process->m_pid = *pid;
    return process;
}

WickhelmProcess::~WickhelmProcess()
{
    // Both checks matter: kill with pid -1 would signal every process it may, and a reaped pid can
    // already belong to another process.
    if (m_pid > 0 && !m_waited) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_stderr_read >= 0) {
        ::close(m_stderr_read);
    }
}

base::Result<WickhelmProcess::Exit> WickhelmProcess::wait(int timeout_seconds)
{
    // Standard error is drained while waiting, so a chatty process cannot block on it.
    std::string standard_error;
    timespec start {};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    int status = 0;
    while (true) {
        pid_t const done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            return system_error("waitpid");
        }
        timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // Whole seconds are compared: with a timeout of 5, a start at 10.9 is cut off at 16.0, and
        // one at 10.0 also at 16.0.
        if (now.tv_sec - start.tv_sec > timeout_seconds) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            m_waited = true;
            return base::Error("wickhelm did not end within " + std::to_string(timeout_seconds) + " seconds");
        }
        // The 20 ms limit makes a quiet child's exit and the deadline get checked again soon.
        pollfd readable { m_stderr_read, POLLIN, 0 };
        if (::poll(&readable, 1, 20) > 0) {
            char buffer[4096];
            ssize_t const got = ::read(m_stderr_read, buffer, sizeof buffer);
            if (got > 0) {
                standard_error.append(buffer, size_t(got));
            } else if (got == 0) {
                ::usleep(10000); // The write end is gone; only the exit is left.
            }
        }
    }
    m_waited = true;
    // Bytes written just before the exit can still sit in the pipe.
    standard_error += read_all(m_stderr_read);
    Exit exit;
    exit.standard_error = std::move(standard_error);
    if (WIFEXITED(status)) {
        exit.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        exit.signal = WTERMSIG(status);
    }
    return exit;
}

std::string wickhelm_next_to_self()
{
    char path[4096];
    ssize_t const length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return "wickhelm";
    }
    // readlink adds no terminating zero, so the length bounds the string; /opt/bin/tool gives
    // /opt/bin/wickhelm.
    std::string self(path, size_t(length));
    auto const slash = self.rfind('/');
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/wickhelm";
}

}
