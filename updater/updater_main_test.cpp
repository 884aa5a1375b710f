/*
 * Checks how a whole updater run ends: the exit code, which program is started with which
 * arguments and under whose identity, and what the log says. FakeSystem starts no process but
 * records a start request in its list, including one it answers with an error, so the tests read
 * the choices of updater_main from that list. Most tests walk a table of cases; SCOPED_TRACE names
 * the case that failed. Tests of a bad own name or command line call updater_main directly, the
 * others go through run_updater with a StagedTree.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "updater/platform/files.h"
#include "updater/platform/testing/fake_system.h"
#include "updater/testing/staged_tree.h"
#include "updater/updater_main.h"

namespace updater {
namespace {

using platform::testing::FakeSystem;
using platform::testing::StartAs;
using testing::StagedTree;

// The restart list has a fixed order that does not follow the command line: -key is given first
// here and handed on last. With -justupdate nothing is started. A missing staged tree is no error,
// so -update still returns 0.
TEST(UpdaterMain, restarts_the_messenger_with_the_handed_on_options_and_exit_codes)
{
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        int exit_code;
        size_t starts;
        std::vector<std::string> restart;
    };
    Case const cases[] = {
        { "no arguments", {}, 0, 1, { "-noupdate" } },
        { "update without a tree", { "-update" }, 0, 1, { "-noupdate" } },
        { "every handed-on option", { "-key", "k", "-startintray", "-workdir", "/w", "-debug", "-autostart" }, 0, 1,
            { "-noupdate", "-autostart", "-debug", "-startintray", "-workdir", "/w", "-key", "k" } },
        { "just update", { "-justupdate", "-update" }, 0, 0, {} },
        { "other name", { "-exename", "Other.exe" }, 0, 1, { "-noupdate" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        StagedTree tree;
        FakeSystem system;
        EXPECT_EQ(testing::run_updater(tree, system, c.arguments, platform::linux_files()), c.exit_code);
        ASSERT_EQ(system.starts.size(), c.starts);
        if (c.starts == 1) {
            auto const& start = system.starts[0];
            std::string const exe = c.name == "other name" ? "Other.exe" : "Korvane.exe";
            EXPECT_EQ(start.program, tree.install() + exe);
            EXPECT_EQ(start.folder, tree.install());
            EXPECT_EQ(start.as, StartAs::Caller);
            // The program path comes first in the list as well, in the place of argv[0].
            std::vector<std::string> expected { tree.install() + exe };
            expected.insert(expected.end(), c.restart.begin(), c.restart.end());
            EXPECT_EQ(start.arguments, expected);
        }
    }
}

TEST(UpdaterMain, a_bad_own_name_skips_the_update_and_starts_nothing_by_name)
{
    struct Case {
        std::string own;
        std::vector<std::string> arguments;
        int exit_code;
    };
    // The first name is long enough but ends wrongly, the second has 10 characters and is shorter
    // than the 11 of Updater.exe, and the third has the right name but not at its end. Without
    // -update there is nothing to fail, so the last one returns 0.
    Case const cases[] = {
        { "/opt/k/Updater.ex", { "-update" }, 1 },
        { "pdater.exe", { "-update" }, 1 },
        { "/opt/k/Updater.exe.bak", {}, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.own);
        FakeSystem system;
        std::vector<std::string> arguments { c.own };
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        system.argument_list = arguments;
        system.own = c.own;
        EXPECT_EQ(updater_main(system, platform::linux_files()), c.exit_code);
        EXPECT_TRUE(system.starts.empty());
    }
    // With a write-protected folder there is a folder to start from.
    FakeSystem system;
    // The bad own name still refuses the update, hence exit code 1, but the target folder comes
    // from the option and not from the own path. A slash is added to /srv/k before the file name
    // is joined, which gives /srv/k/Korvane.exe.
    system.argument_list = std::vector<std::string> { "x", "-writeprotected", "/srv/k", "-update" };
    system.own = "/opt/k/Other.exe";
    EXPECT_EQ(updater_main(system, platform::linux_files()), 1);
    ASSERT_EQ(system.starts.size(), 1u);
    EXPECT_EQ(system.starts[0].program, "/srv/k/Korvane.exe");
}

// No argument list means that no options were read and no folder was derived, so there is nothing
// to start and no requested update to report as failed.
TEST(UpdaterMain, an_unsplittable_command_line_starts_nothing)
{
    FakeSystem system;
    system.argument_list = std::nullopt;
    EXPECT_EQ(updater_main(system, platform::linux_files()), 0);
    EXPECT_TRUE(system.starts.empty());
}

// The shell lookup can stop at any of several steps, and each has its own log line. Wherever it
// stops, the messenger must still be started directly. The last case finds the shell but has the
// start itself refused with code 13.
TEST(UpdaterMain, write_protected_starts_through_the_desktop_shell_then_falls_back_to_a_direct_start)
{
    using platform::ShellStep;
    struct Case {
        ShellStep step;
        platform::Code error;
        std::string line;
    };
    Case const cases[] = {
        { ShellStep::Found, 0, "Executed un-elevated through the desktop shell.\n" },
        { ShellStep::ShellWindows, 0, "Error: could not reach the shell windows.\n" },
        { ShellStep::DesktopWindow, 0, "Error: could not find the desktop window.\n" },
        { ShellStep::Browser, 0, "Error: could not reach the desktop browser.\n" },
        { ShellStep::View, 0, "Error: could not reach the desktop view.\n" },
        { ShellStep::AutomationObject, 0, "Error: could not reach the desktop automation object.\n" },
        { ShellStep::Application, 0, "Error: could not reach the desktop shell application.\n" },
        { ShellStep::Scriptable, 0, "Error: the desktop shell application is not scriptable.\n" },
        { ShellStep::Found, EACCES,
            "The desktop shell did not execute the new version.\nError code: 13\nError message: Permission denied\n" },
    };
    StagedTree tree;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.line);
        FakeSystem system;
        system.shell_step = c.step;
        system.shell_error = c.error;
        // Written again for each case, because the run deletes it even though no update is asked
        // for.
        tree.write("work/kupdates/ready/kdata/version", "v");
        EXPECT_EQ(testing::run_updater(tree, system,
                      { "-writeprotected", tree.install() + "sub", "-debug", "-startintray" }, platform::linux_files()),
            0);
        bool const through_shell = c.step == ShellStep::Found;
        // A refused shell start is followed by a direct one, so Found with EACCES gives two
        // recorded starts. Found without an error gives the shell start alone, and a failed lookup
        // the direct start alone.
        bool const direct = !through_shell || c.error != 0;
        ASSERT_EQ(system.starts.size(), size_t(through_shell) + size_t(direct));
        if (through_shell) {
            EXPECT_EQ(system.starts[0].as, StartAs::DesktopUser);
            EXPECT_EQ(system.shell_used, system.shell.user);
            EXPECT_EQ(system.starts[0].program, tree.install() + "sub/Korvane.exe");
            EXPECT_EQ(system.starts[0].folder, tree.install() + "sub/");
            // The shell start hands on the arguments without "-noupdate".
            EXPECT_EQ(system.starts[0].arguments,
                (std::vector<std::string> { tree.install() + "sub/Korvane.exe", "-debug", "-startintray" }));
        }
        if (direct) {
            EXPECT_EQ(system.starts.back().as, StartAs::Caller);
            EXPECT_EQ(system.starts.back().arguments,
                (std::vector<std::string> {
                    tree.install() + "sub/Korvane.exe", "-noupdate", "-debug", "-startintray" }));
        }
        EXPECT_FALSE(tree.exists("work/kupdates/ready/kdata/version"));
        auto const log = testing::read_log(tree);
        EXPECT_NE(log.find("Write Protected folder!\n"), std::string::npos);
        EXPECT_NE(log.find("Version file deleted!\n"), std::string::npos);
        EXPECT_NE(log.find("Trying to run un-elevated through the desktop shell..\n" + c.line), std::string::npos);
        // The tree is shared by the cases, so the log is removed to keep lines of one run from
        // satisfying the searches of the next.
        std::filesystem::remove_all(tree.work() + "DebugLogs");
    }
}

// Covers whose identity the messenger gets for a plain user, a plain root session and root acting
// for a user. In the last case a start as root is never acceptable: either the user's identity is
// taken or the start is refused with a log line.
TEST(UpdaterMain, root_acting_for_a_user_starts_the_messenger_as_that_user_or_not_at_all)
{
    using platform::ShellStep;
    enum class Outcome { Session, AsCaller, AsUser, Refused };
    // root and named say who runs the updater and whether root acts for a user; resolvable says
    // whether that user can be looked up. session says whether the desktop shell is found, which
    // matters only with write_protected, as the shell is not tried otherwise.
    struct Case {
        std::string name;
        bool write_protected;
        bool root;
        bool named;
        bool session;
        bool resolvable;
        platform::Code start_error;
        Outcome outcome;
        std::string line;
    };
    std::string const unknown = "Refusing to start the messenger as root: the invoking user cannot be resolved.\n";
    std::string const failed
        = "Refusing to start the messenger as root: starting it as the invoking user failed with error 1.\n";
    Case const cases[] = {
        { "plain user", true, false, false, false, true, 0, Outcome::AsCaller, "" },
        { "plain user, not write protected", false, false, false, false, true, 0, Outcome::AsCaller, "" },
        { "root session", true, true, false, false, true, 0, Outcome::AsCaller, "" },
        { "root session, not write protected", false, true, false, false, true, 0, Outcome::AsCaller, "" },
        { "user with a session", true, true, true, true, true, 0, Outcome::Session, "" },
        { "user without a session", true, true, true, false, true, 0, Outcome::AsUser, "" },
        { "user, not write protected", false, true, true, false, true, 0, Outcome::AsUser, "" },
        { "unknown user", true, true, true, false, false, 0, Outcome::Refused, unknown },
        { "unknown user, not write protected", false, true, true, false, false, 0, Outcome::Refused, unknown },
        { "the start as the user fails", true, true, true, false, true, EPERM, Outcome::Refused, failed },
        { "the session start fails, then the start as the user", true, true, true, true, true, EPERM, Outcome::Refused,
            failed },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        StagedTree tree;
        FakeSystem system;
        system.root = c.root;
        system.user_named = c.named;
        system.user_resolvable = c.resolvable;
        // Any step but Found ends the lookup before a start is recorded, so the count of starts
        // below stays at those really tried.
        system.shell_step = c.session ? ShellStep::Found : c.named ? ShellStep::DesktopWindow : ShellStep::ShellWindows;
        // The same error answers the session start and the start as the invoking user, so one
        // value makes both fail in the last case.
        system.shell_error = c.start_error;
        system.invoking.user = 1001;
        std::vector<std::string> arguments { "-debug" };
        std::string folder = tree.install();
        if (c.write_protected) {
            arguments.insert(arguments.end(), { "-writeprotected", tree.install() + "sub" });
            folder += "sub/";
        }
        // The exit code stays 0 even when the start is refused, since no update was asked for.
        EXPECT_EQ(testing::run_updater(tree, system, arguments, platform::linux_files()), 0);
        std::vector<std::string> const direct { folder + "Korvane.exe", "-noupdate", "-debug" };
        // A session start that fails is tried before the direct one.
        size_t const tried = c.session && c.write_protected && c.start_error != 0 ? 1 : 0;
        switch (c.outcome) {
        case Outcome::Session:
            ASSERT_EQ(system.starts.size(), 1u);
            EXPECT_EQ(system.starts[0].as, StartAs::DesktopUser);
            EXPECT_EQ(system.shell_used, system.shell.user);
            EXPECT_EQ(system.starts[0].arguments, (std::vector<std::string> { folder + "Korvane.exe", "-debug" }));
            break;
        case Outcome::AsCaller:
            ASSERT_EQ(system.starts.size(), 1u);
            EXPECT_EQ(system.starts[0].as, StartAs::Caller);
            EXPECT_EQ(system.starts[0].arguments, direct);
            break;
        case Outcome::AsUser:
        case Outcome::Refused:
            // Never a start with the caller's (root's) identity.
            for (auto const& start : system.starts) {
                EXPECT_EQ(start.as, StartAs::DesktopUser);
            }
            if (c.resolvable) {
                // A failed start is recorded too. So the case where the start as the user fails
                // has one entry, and the case where the session start fails before it has two,
                // with the direct one last.
                ASSERT_EQ(system.starts.size(), tried + 1);
                EXPECT_EQ(system.starts.back().arguments, direct);
                EXPECT_EQ(system.starts.back().folder, folder);
                EXPECT_EQ(system.shell_used, 1001u);
            } else {
                EXPECT_EQ(system.starts.size(), tried);
            }
            break;
        }
        auto const log = testing::read_log(tree);
        if (!c.line.empty()) {
            EXPECT_NE(log.find(c.line), std::string::npos) << log;
        }
        // Silent cases must have no refusal in the log. In the others the first refusal has to be
        // the expected line, so a different one logged earlier fails the test.
        EXPECT_EQ(log.find("Refusing"), c.line.empty() ? std::string::npos : log.find(c.line));
    }
}

// The key must reach the messenger but not the log file. The whole log text is compared, so an
// added or reordered line fails this test too.
TEST(UpdaterMain, logs_from_debug_on_with_the_key_redacted_in_both_encodings)
{
    StagedTree tree;
    FakeSystem system;
    std::string const key = "S3cretKeyValue";
    EXPECT_EQ(testing::run_updater(tree, system,
                  { "-autostart", "-debug", "-key", key, "-workdir", "/w \"q\"", "extra" }, platform::linux_files()),
        0);
    std::string raw;
    auto const log = testing::read_log(tree, &raw);
    // The text starts after -debug: the arguments before it, and -debug itself, are not logged.
    // The unknown argument extra is logged but not handed on. In the result line the quotes inside
    // the folder name are escaped, so /w "q" becomes "/w \"q\"".
    std::string const expected
        = "Argument: -key\nArgument: [redacted]\nArgument: -workdir\nArgument: /w \"q\"\n"
          "Argument: extra\nFrom autostart!\nWill pass custom working dir: /w \"q\"\nUpdater name is: "
        + tree.install() + "Updater.exe\nUpdater dir is: " + tree.install() + "\nUpdate to: " + tree.install()
        + "\nResult arguments:  -autostart -debug -workdir \"/w \\\"q\\\"\" -key \"[redacted]\"\nClosing log and "
          "quitting..\n";
    EXPECT_EQ(log, expected);
    EXPECT_EQ(raw.find(key), std::string::npos);
    std::string wide;
    // Puts a zero byte after each character, as UTF-16 little-endian stores ASCII text: S3 becomes
    // the bytes 53 00 33 00. A search for the plain key would miss that form in the raw file.
    for (char c : key) {
        wide += c;
        wide += '\0';
    }
    EXPECT_EQ(raw.find(wide), std::string::npos);
    // The messenger gets it unchanged.
    ASSERT_EQ(system.starts.size(), 1u);
    // The key's value is the last argument because -key is handed on after the other options.
    EXPECT_EQ(system.starts[0].arguments.back(), key);
}

}
}
