#include <gtest/gtest.h>

#include "updater/parent_wait.h"
#include "updater/platform/files.h"
#include "updater/platform/testing/fake_system.h"

namespace updater {
namespace {

using platform::WaitResult;
using platform::testing::FakeSystem;

TEST(UpdaterParentWait, waits_kills_only_the_messenger_and_reports_errno_codes)
{
    using Process = FakeSystem::FakeProcess;
    std::string const messenger = "/opt/korvane/Korvane.exe";
    struct Case {
        std::string name;
        uint32_t pid;
        uint64_t created;
        std::optional<Process> process;
        platform::Code expected;
        bool terminated;
        size_t waits;
    };
    Case const cases[] = {
        { "zero id", 0, 5, std::nullopt, EINVAL, false, 0 },
        { "zero time", 7, 0, std::nullopt, EINVAL, false, 0 },
        { "own id", 4242, 5, std::nullopt, EINVAL, false, 0 },
        { "already gone", 7, 5, std::nullopt, 0, false, 0 },
        { "cannot open", 7, 5, Process { 5, messenger, {}, EACCES }, EACCES, false, 0 },
        { "id reused", 7, 5, Process { 6, messenger, {} }, 0, false, 0 },
        { "low 32 bits only", 7, 0x100000005ull, Process { 5, messenger, {} }, 0, false, 0 },
        { "exits in time", 7, 5, Process { 5, messenger, { WaitResult::Signalled } }, 0, false, 1 },
        { "wait fails", 7, 5, Process { 5, messenger, { WaitResult::Failed } }, EACCES, false, 1 },
        { "killed and gone", 7, 5, Process { 5, messenger, { WaitResult::Timeout, WaitResult::Signalled } }, 0, true,
            2 },
        { "killed but lingers", 7, 5, Process { 5, messenger, { WaitResult::Timeout, WaitResult::Timeout } }, ETIMEDOUT,
            true, 2 },
        { "kill refused, lingers", 7, 5,
            Process { 5, messenger, { WaitResult::Timeout, WaitResult::Timeout }, 0, EPERM }, EPERM, true, 2 },
        { "kill refused, exits", 7, 5,
            Process { 5, messenger, { WaitResult::Timeout, WaitResult::Signalled }, 0, EPERM }, 0, true, 2 },
        { "another image is left alone", 7, 5, Process { 5, "/usr/bin/sleep", { WaitResult::Timeout } }, 0, false, 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem system;
        if (c.process) {
            system.processes[c.pid] = *c.process;
        }
        Log log(system, platform::linux_files());
        Context context { system, platform::linux_files(), log };
        context.target_folder = "/opt/korvane/";
        context.options.exe_name = "Korvane.exe";
        EXPECT_EQ(wait_for_parent(context, c.pid, c.created), c.expected);
        EXPECT_EQ(!system.terminated.empty(), c.terminated);
        EXPECT_EQ(system.sleeps.size(), c.waits);
        for (auto waited : system.sleeps) {
            EXPECT_EQ(waited, 5000u);
        }
        EXPECT_EQ(system.opened, system.closed);
    }
}

}
}
