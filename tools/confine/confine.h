#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include "base/result.h"

namespace confine {

// Confines the calling process and runs `command` (program and arguments) in its
// place. The process must be single-threaded. The confinement: the overflow user and
// group when started as root (no supplementary groups), new user, network, IPC and
// mount namespaces with the helper's identity inside, no_new_privs, a Landlock
// ruleset that closes the file system except what the program needs to load and
// run, no capabilities in any set, parent-death SIGKILL, no core dumps, a bounded
// process count, memory-deny-write-execute, and a seccomp filter refusing process
// creation (threads stay allowed) and every program execution after this one.
// Inherited file descriptors pass through. Returns only on failure, with the reason.
base::Error confine_and_run(std::vector<std::string> const& command);

// Why a user namespace cannot be created on this machine, or empty when it can.
// Probed in a short-lived child process.
std::string user_namespaces_unavailable();

enum class Confinement { None, Confined };

struct SpawnRequest {
    std::string program;
    std::vector<std::string> arguments;
    // Descriptors the program inherits under their own numbers (besides 0, 1 and 2).
    std::vector<int> inherited;
    // Standard output and error of the program, or -1 to share the caller's.
    int standard_output { -1 };
    int standard_error { -1 };
    Confinement confinement { Confinement::Confined };
};

// Starts `request.program`, confined through the `confine` program or directly. The
// caller waits for the returned process. Safe to call from a threaded program.
base::Result<pid_t> spawn(SpawnRequest const& request);

// Where the `confine` program lives.
std::string confine_program_path();

}
