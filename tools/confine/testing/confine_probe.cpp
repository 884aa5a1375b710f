// Reports facts of its own process, one "name value" line each, so that tests can
// see what the confinement gives a program. Writes "inherited" to every descriptor
// number given as an argument.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "platform/linux_lockdown_facts.h"

namespace {

void report(char const* name, bool value) { std::printf("%s %s\n", name, value ? "yes" : "no"); }

}

int main(int argc, char** argv)
{
    namespace facts = platform::linux_facts;
    bool thread_ran = false;
    std::thread worker([&] { thread_ran = true; });
    worker.join();
    report("thread", thread_ran);
    report("creation-refused", facts::process_creation_refused());
    report("execution-refused", facts::program_execution_refused());
    report("file-system-closed", facts::file_system_closed());
    auto own_user = facts::has_own_user_namespace();
    report("own-user", own_user.has_value() && *own_user);
    for (char const* kind : { "net", "ipc", "mnt" }) {
        auto owned = facts::owns_namespace(kind);
        report((std::string("own-") + kind).c_str(), owned.has_value() && *owned);
    }
    std::printf("uid %u\n", static_cast<unsigned>(getuid()));
    int death_signal = 0;
    prctl(PR_GET_PDEATHSIG, &death_signal);
    report("parent-death-kill", death_signal == SIGKILL);
    report("no-new-privs", prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1);
    report("preload-cleared", std::getenv("LD_PRELOAD") == nullptr);
    for (int i = 1; i < argc; ++i) {
        int const fd = std::atoi(argv[i]);
        report("inherited-write", write(fd, "inherited", 9) == 9);
    }
    std::fflush(stdout);
    _exit(0);
}
