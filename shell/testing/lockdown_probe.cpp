// Prints the lockdown verification's answer for this process: "passed", or the reason.
// Lets tests run the real verification inside and outside the confinement.
#include <cstdio>

#include <unistd.h>

#include "platform/linux_lockdown_facts.h"
#include "shell/verify_lockdown.h"

int main()
{
    platform::LinuxLockdownFacts facts;
    shell::LockdownVerifier verifier(facts);
    auto const result = verifier.verify_lockdown();
    std::printf("%s\n", result.has_value() ? "passed" : result.error().text().c_str());
    std::fflush(stdout);
    // No exit handlers: a leak checker would need to trace the process, which the
    // confinement refuses.
    _exit(0);
}
