// Prints the lockdown verification's answer for this process, "passed" when empty.
// Lets tests run the real verification inside and outside the confinement.
#include <cstdio>

#include "platform/linux_lockdown_facts.h"
#include "shell/verify_lockdown.h"

int main()
{
    platform::LinuxLockdownFacts facts;
    shell::LockdownVerifier verifier(facts);
    std::string const result = verifier.verify_lockdown();
    std::printf("%s\n", result.empty() ? "passed" : result.c_str());
    return 0;
}
