// A run stopped dead at each mutating step, then a fresh run: the installation is the
// old tree or the new one, never a mix, and the staged tree stays until success.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "updater/platform/files.h"
#include "updater/platform/testing/fake_system.h"
#include "updater/platform/testing/faulty_files.h"
#include "updater/testing/staged_tree.h"

namespace updater {
namespace {

using platform::testing::FakeSystem;
using testing::StagedTree;

TEST(UpdaterCrashSweep, a_run_stopped_at_any_step_is_finished_or_undone_by_the_next)
{
    std::map<std::string, std::string> const old_files { { "Korvane.exe", "old messenger" }, { "a/one", "old one" } };
    std::map<std::string, std::string> const staged { { "Korvane.exe", "new messenger" },
        { "a/one", "new one, longer" }, { "a/b/two", "two" }, { "three", "three" } };
    for (int step = 1;; ++step) {
        SCOPED_TRACE("stopped at mutation " + std::to_string(step));
        StagedTree tree;
        for (auto const& [path, bytes] : old_files) {
            tree.write("install/" + path, bytes);
        }
        tree.stage(staged);
        auto const before = tree.snapshot("install");
        auto after = before;
        for (auto const& [path, bytes] : staged) {
            after[path] = bytes;
        }
        after["a/b/"] = "";
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::testing::FaultyFiles files(platform::linux_files());
            files.fail_at = step;
            files.stop = true;
            FakeSystem system;
            ::_exit(testing::run_updater(tree, system, { "-update" }, files));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        bool const stopped = WEXITSTATUS(status) == 86;
        if (!stopped) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(tree.snapshot("install"), after);
            EXPECT_GT(step, 15);
            break;
        }
        // A run without "-update" only finishes or undoes what it finds.
        FakeSystem system;
        EXPECT_EQ(testing::run_updater(tree, system, {}, platform::linux_files()), 0);
        auto const now = tree.snapshot("install");
        ASSERT_TRUE(now == before || now == after);
        if (now == before) {
            EXPECT_TRUE(tree.exists("work/kupdates/ready/Korvane.exe"));
        } else {
            // Neither the staging nor anything set aside for deletion is left.
            EXPECT_EQ(tree.snapshot("work"), (std::map<std::string, std::string> {}));
        }
        FakeSystem again;
        EXPECT_EQ(testing::run_updater(tree, again, { "-update" }, platform::linux_files()), 0);
        EXPECT_EQ(tree.snapshot("install"), after);
        EXPECT_EQ(tree.snapshot("work"), (std::map<std::string, std::string> {}));
    }
}

}
}
