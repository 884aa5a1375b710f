/*
 * Runs whole updater passes over a StagedTree and compares the installation, the staging folder,
 * the message boxes and the log with what the pass should leave. Snapshots map a path to its
 * bytes, so a change anywhere in a folder shows up; the one to compare with has to be taken before
 * the run. FakeSystem records boxes and sleeps and hands out prepared answers. FaultyFiles wraps
 * the Linux file layer and makes a chosen operation fail.
 */
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "updater/platform/files.h"
#include "updater/platform/testing/fake_system.h"
#include "updater/platform/testing/faulty_files.h"
#include "updater/testing/staged_tree.h"
#include "updater/update_copy.h"

namespace updater {
namespace {

using platform::testing::FakeSystem;
using testing::StagedTree;

std::map<std::string, std::string> const old_install {
    { "Korvane.exe", "old messenger" },
    { "lib/data.bin", "old data" },
};

// Covers replaced files, a file in folders that do not exist yet, and kdata, which is read but not
// installed. The version bytes contain zeros, so the string is built with its length, 4 + 4 + 2 =
// 10; without it the text would end after the first byte.
std::map<std::string, std::string> const new_files {
    { "Korvane.exe", "new messenger!" },
    { "lib/data.bin", "new data, longer" },
    { "lib/deep/er/added.txt", "added" },
    { "kdata/version",
        std::string("\x07\0\0\0\x02\0\0\0"
                    "9\0",
            10) },
};

void install_old(StagedTree const& tree)
{
    for (auto const& [path, bytes] : old_install) {
        tree.write("install/" + path, bytes);
    }
}

// The installation as it should be after the update: the old files with the staged ones over them.
std::map<std::string, std::string> expected_new(StagedTree const& tree, std::map<std::string, std::string> before)
{
    for (auto const& [path, bytes] : new_files) {
        // kdata/ is left out because the updater reads it from the staged tree and does not
        // install it.
        if (path.rfind("kdata/", 0) == 0) {
            continue;
        }
        before[path] = bytes;
        // Snapshots list a folder as its path with a slash at the end and no content, so the
        // parents need entries too: lib/deep/er/added.txt adds lib/, lib/deep/ and lib/deep/er/.
        for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            before[path.substr(0, slash) + "/"] = "";
        }
    }
    (void)tree;
    return before;
}

struct UpdateCopy : ::testing::Test {
    StagedTree tree;
    FakeSystem system;
    void SetUp() override { install_old(tree); }
    int run(
        std::vector<std::string> arguments = { "-update", "-debug" }, platform::Files& files = platform::linux_files())
    {
        return testing::run_updater(tree, system, std::move(arguments), files);
    }
};

TEST_F(UpdateCopy, puts_the_signed_tree_in_place_and_clears_the_staging)
{
    tree.stage(new_files);
    auto const before = tree.snapshot("install");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(tree.snapshot("install"), expected_new(tree, before));
    EXPECT_FALSE(tree.exists("work/kupdates"));
    EXPECT_TRUE(system.boxes.empty());
    auto const log = testing::read_log(tree);
    EXPECT_NE(log.find("Version file read.\n"), std::string::npos);
    EXPECT_NE(log.find("Skipped 'kdata' path 'kupdates/ready/kdata'\n"), std::string::npos);
    EXPECT_NE(log.find("Forcing dir '" + tree.install() + "lib/deep/'..\n"), std::string::npos);
    EXPECT_NE(log.find("Update succeed! Clearing folder..\n"), std::string::npos);
    // Parents are found first, so they are created first.
    EXPECT_LT(log.find("Forcing dir '" + tree.install() + "lib/'"),
        log.find("Forcing dir '" + tree.install() + "lib/deep/'"));
}

// Two runs on one tree. With nothing staged the run succeeds and changes nothing; with a staged
// tree that holds no files it still removes the staging folder.
TEST_F(UpdateCopy, missing_tree_is_no_update_and_an_empty_tree_only_clears)
{
    auto const before = tree.snapshot("install");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(tree.snapshot("install"), before);
    EXPECT_NE(testing::read_log(tree).find("Could not open version file to update registry :(\n"), std::string::npos);

    tree.stage({});
    EXPECT_EQ(run({ "-update" }), 0);
    EXPECT_EQ(tree.snapshot("install"), before);
    EXPECT_FALSE(tree.exists("work/kupdates"));
}

TEST_F(UpdateCopy, the_marker_picks_the_temp_tree_and_is_never_copied)
{
    tree.stage({ { "Korvane.exe", "from temp" } }, "kupdates/temp");
    // The marker is added after staging and so is not in the manifest, yet it does not fail the
    // run as an unlisted file does. The two trees hold different bytes, so the installed content
    // tells which one was used.
    tree.write("work/kupdates/temp/ready", "");
    tree.stage({ { "Korvane.exe", "from ready" } }, "kupdates/ready");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(tree.read("install/Korvane.exe"), "from temp");
    EXPECT_FALSE(tree.exists("install/ready"));
    EXPECT_FALSE(tree.exists("work/kupdates"));
}

// With -exename the staged Korvane.exe is written under the given name, and the installed
// Korvane.exe keeps its old bytes. KDATA/x is installed because the skipping of kdata goes by
// exact case.
TEST_F(UpdateCopy, staged_messenger_takes_the_running_name)
{
    tree.stage({ { "Korvane.exe", "renamed" }, { "KDATA/x", "copied like any other" } });
    EXPECT_EQ(run({ "-update", "-debug", "-exename", "Other.exe" }), 0);
    EXPECT_EQ(tree.read("install/Other.exe"), "renamed");
    EXPECT_EQ(tree.read("install/Korvane.exe"), "old messenger");
    EXPECT_EQ(tree.read("install/KDATA/x"), "copied like any other");
    EXPECT_NE(testing::read_log(tree).find("Target binary found: '" + tree.install() + "Korvane.exe', changing to '"
                  + tree.install() + "Other.exe'\n"),
        std::string::npos);
}

TEST_F(UpdateCopy, refuses_bad_trees_before_copying_anything)
{
    struct Case {
        std::string name;
        std::function<void(StagedTree const&)> spoil;
        std::string reason;
    };
    // The tampered text has the same 16 characters in another case, so the size matches and the
    // content check has to catch it. The truncated file has 3 bytes instead of 16 and is caught by
    // its size.
    std::vector<Case> const cases {
        { "tampered after signing",
            [](StagedTree const& t) { t.write("work/kupdates/ready/lib/data.bin", "NEW DATA, LONGER"); },
            "A file's content differs from the manifest: lib/data.bin" },
        { "truncated", [](StagedTree const& t) { t.write("work/kupdates/ready/lib/data.bin", "new"); },
            "A file's size differs from the manifest: lib/data.bin" },
        { "unlisted file", [](StagedTree const& t) { t.write("work/kupdates/ready/extra", "x"); },
            "A file is not in the manifest: extra" },
        { "missing file",
            [](StagedTree const& t) { std::filesystem::remove(t.root() + "/work/kupdates/ready/Korvane.exe"); },
            "A file of the manifest is missing: Korvane.exe" },
        { "linked entry",
            [](StagedTree const& t) {
                std::filesystem::create_symlink("/etc/passwd", t.root() + "/work/kupdates/ready/link");
            },
            "Not a regular file or folder: link" },
        { "version changed",
            [](StagedTree const& t) {
                t.write("work/kupdates/ready/kdata/version",
                    std::string("\x08\0\0\0\x02\0\0\0"
                                "9\0",
                        10));
            },
            "A file's content differs from the manifest: kdata/version" },
        { "signature of another key",
            [](StagedTree const& t) { testing::sign_tree(t.root() + "/work/kupdates/ready", std::string(64, '\1')); },
            "The signature does not match the manifest." },
        { "no signature",
            [](StagedTree const& t) { std::filesystem::remove(t.root() + "/work/kupdates/ready/kdata/manifest.sig"); },
            "The update has no readable signature." },
        { "no key", [](StagedTree const& t) { std::filesystem::remove(t.root() + "/install/update-key.pub"); },
            "The update key beside the Updater cannot be read." },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        StagedTree fresh;
        install_old(fresh);
        fresh.stage(new_files);
        c.spoil(fresh);
        // Taken after the spoiling, because the last case deletes the key from the install folder
        // itself.
        auto const before = fresh.snapshot("install");
        FakeSystem box_system;
        EXPECT_EQ(testing::run_updater(fresh, box_system, { "-update" }, platform::linux_files()), 1);
        EXPECT_EQ(fresh.snapshot("install"), before);
        ASSERT_EQ(box_system.boxes.size(), 1u);
        EXPECT_EQ(box_system.boxes[0].text, "Failed to verify the update :(\n" + c.reason);
        EXPECT_EQ(box_system.boxes[0].caption, "Update error!");
        // A refused tree is deleted, while a tree whose copying failed is kept for another try.
        EXPECT_FALSE(fresh.exists("work/kupdates"));
    }
}

// The staged name differs from Updater.exe in case alone and still counts as the updater. The
// failure goes to the log without a box, and the staged tree is dropped.
TEST_F(UpdateCopy, a_staged_updater_fails_the_update_without_a_box)
{
    tree.stage({ { "Korvane.exe", "x" }, { "updater.EXE", "evil" } });
    auto const before = tree.snapshot("install");
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(tree.snapshot("install"), before);
    EXPECT_TRUE(system.boxes.empty());
    EXPECT_NE(testing::read_log(tree).find("Error: bad update, has Updater.exe! '" + tree.install()
                  + "updater.EXE' equal '" + tree.install() + "Updater.exe'\n"),
        std::string::npos);
    EXPECT_FALSE(tree.exists("work/kupdates"));
}

// A round makes 100 attempts with a sleep for each, then asks. Retry starts a second round and
// Cancel ends the run, which gives 2 x 100 = 200 sleeps and two boxes.
TEST_F(UpdateCopy, a_busy_file_is_tried_100_times_then_retry_then_cancel_rolls_back)
{
    tree.stage(new_files);
    auto const before = tree.snapshot("install");
    system.answers = { platform::BoxAnswer::Retry, platform::BoxAnswer::Cancel };
    platform::testing::FaultyFiles busy(platform::linux_files());
    busy.busy_source = "data.bin";
    EXPECT_EQ(run({ "-update", "-debug" }, busy), 1);
    EXPECT_EQ(system.sleeps.size(), 200u);
    ASSERT_EQ(system.boxes.size(), 2u);
    std::string const text = "Failed to update Korvane :(\nCould not copy:\nkupdates/ready/lib/data.bin\nTo:\n"
        + tree.install() + "lib/data.bin\nError code: 16\nError message: Device or resource busy";
    EXPECT_EQ(system.boxes[0].text, text);
    EXPECT_EQ(system.boxes[0].buttons, platform::BoxButtons::RetryCancel);
    EXPECT_EQ(tree.snapshot("install"), before);
    // Kept for the next try.
    EXPECT_TRUE(tree.exists("work/kupdates/ready/lib/data.bin"));
    auto const log = testing::read_log(tree);
    size_t copies = 0;
    // Moving one past the last match keeps find from returning it again. The line is logged once a
    // round, not once an attempt, so two are expected.
    for (size_t at = 0; (at = log.find("Copying file 'kupdates/ready/lib/data.bin'", at)) != std::string::npos; ++at) {
        ++copies;
    }
    EXPECT_EQ(copies, 2u);
}

// If the failed listing passed for an empty folder, the run would install the rest and report
// success. The error has to stop the run before any copy, with one box.
TEST_F(UpdateCopy, an_unlistable_subfolder_is_a_failure_not_an_empty_update)
{
    tree.stage(new_files);
    auto const before = tree.snapshot("install");
    platform::testing::FaultyFiles files(platform::linux_files());
    files.unlistable = "lib/deep";
    EXPECT_EQ(run({ "-update" }, files), 1);
    EXPECT_EQ(tree.snapshot("install"), before);
    ASSERT_EQ(system.boxes.size(), 1u);
    EXPECT_EQ(system.boxes[0].text, "Failed to find update files\nError code: 13\nError message: Permission denied");
}

// Fails one file mutation at a time, at every counted step and with two error codes. The
// installation must then be wholly old or wholly new, and the next run must finish the job from
// whatever was left.
TEST_F(UpdateCopy, a_failure_at_any_mutation_rolls_back_and_keeps_the_staged_tree)
{
    // One clean run counts the mutations.
    int total = 0;
    {
        StagedTree counting;
        install_old(counting);
        counting.stage(new_files);
        platform::testing::FaultyFiles files(platform::linux_files());
        FakeSystem quiet;
        EXPECT_EQ(testing::run_updater(counting, quiet, { "-update" }, files), 0);
        total = files.mutations;
    }
    // A count near zero would let the loops below pass while testing next to nothing.
    ASSERT_GT(total, 10);
    for (platform::Code code : { ENOSPC, EIO }) {
        for (int step = 1; step <= total; ++step) {
            SCOPED_TRACE("errno " + std::to_string(code) + " at mutation " + std::to_string(step));
            StagedTree fresh;
            install_old(fresh);
            fresh.stage(new_files);
            auto const before = fresh.snapshot("install");
            auto const after = expected_new(fresh, before);
            platform::testing::FaultyFiles files(platform::linux_files());
            files.fail_at = step;
            files.code = code;
            FakeSystem quiet;
            int const exit_code = testing::run_updater(fresh, quiet, { "-update" }, files);
            // Leftovers of the updater's own names are cleaned by the next run.
            auto now = fresh.snapshot("install");
            std::erase_if(now, [](auto const& entry) { return entry.first.find("~upd") != std::string::npos; });
            // A mix of old and new files matches neither map, so a half-done update or rollback
            // fails here.
            ASSERT_TRUE(now == before || now == after);
            // A failure that comes once the new files are in place can still leave the new tree,
            // so the exit code is checked just for the old one.
            if (now == before) {
                EXPECT_EQ(exit_code, 1);
                EXPECT_TRUE(fresh.exists("work/kupdates/ready/Korvane.exe"));
            }
            // A fresh run ends with the new tree, and nothing staged or set aside is left.
            FakeSystem again;
            EXPECT_EQ(testing::run_updater(fresh, again, { "-update" }, platform::linux_files()), 0);
            // No names are filtered out here: after the second run even the ~upd entries have to
            // be gone.
            EXPECT_EQ(fresh.snapshot("install"), after);
            EXPECT_EQ(fresh.snapshot("work"), (std::map<std::string, std::string> {}));
        }
    }
}

// The restarted messenger may stage its next update before the deletions after the
// restart are done: a run that finishes them leaves that update alone and applies it.
TEST_F(UpdateCopy, an_update_staged_while_the_last_one_is_being_cleaned_is_kept_and_applied)
{
    std::map<std::string, std::string> const next { { "Korvane.exe", "next messenger" }, { "lib/data.bin", "next" } };
    bool found = false;
    // Which mutation falls into the cleaning is not known beforehand, so the stop moves forward
    // one step at a time until both leftovers checked below are found together.
    for (int step = 1; !found; ++step) {
        SCOPED_TRACE("stopped at mutation " + std::to_string(step));
        StagedTree fresh;
        install_old(fresh);
        fresh.stage(new_files);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The stop ends the whole process, so the run happens in a child. The child leaves through
        // _exit, which skips the rest of the test and its destructors.
        if (child == 0) {
            platform::testing::FaultyFiles files(platform::linux_files());
            files.fail_at = step;
            files.stop = true;
            FakeSystem quiet;
            ::_exit(testing::run_updater(fresh, quiet, { "-update" }, files));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // A run that ends by itself returns 0 or 1, so a step beyond the last mutation fails here
        // and ends the loop, which would otherwise go on forever.
        ASSERT_EQ(WEXITSTATUS(status), 86) << "no stop between the restart and the end of the cleaning";
        // The staging folder is already set aside and the journal is still there: the cleaning has
        // begun but is not finished. Other stops are passed over.
        if (!fresh.exists("work/kupdates.~upd-clear") || !fresh.exists("install/.~upd-journal")) {
            continue;
        }
        found = true;
        fresh.stage(next);
        FakeSystem again;
        EXPECT_EQ(testing::run_updater(fresh, again, { "-update" }, platform::linux_files()), 0);
        auto const now = fresh.snapshot("install");
        EXPECT_EQ(now.at("Korvane.exe"), "next messenger");
        EXPECT_EQ(now.at("lib/data.bin"), "next");
        // This file is not in the next update, so its presence shows that the first one was
        // completed and not rolled back.
        EXPECT_EQ(now.at("lib/deep/er/added.txt"), "added");
        EXPECT_EQ(fresh.snapshot("work"), (std::map<std::string, std::string> {}));
    }
}

}
}
