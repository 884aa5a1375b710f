#include <string>
#include <string_view>
#include <vector>

#include "platform/linux_lockdown_facts.h"
#include "shell/adoption.h"
#include "shell/failure_texts.h"
#include "shell/hand_over.h"
#include "shell/platform_callbacks.h"
#include "shell/verify_lockdown.h"

int main(int argc, char** argv)
{
    // Exactly one argument: the inherited pipe.
    std::vector<std::string_view> const arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (arguments.size() != 1) {
        shell::report_and_exit(base::Error(shell::text::unexpected_arguments));
    }
    auto stream = shell::adopt_channel(arguments[0]);
    if (!stream) {
        shell::report_and_exit(base::Error(shell::text::channel_not_adopted));
    }
    // The random source is made ready before the checks, as the process may run
    // restricted afterwards.
    shell::LockdownFunction const lockdown = [] {
        static platform::LinuxLockdownFacts facts;
        static shell::LockdownVerifier verifier(facts);
        shell::fast_random_source();
        return verifier.verify_lockdown();
    };
    auto const outcome = shell::hand_over(*stream, shell::build_identifier, lockdown);
    // The stream lives until the process ends: the report does not return.
    shell::report_and_exit(outcome);
}
