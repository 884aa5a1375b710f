/*
 * Checks the library guard against a fake system, without real folders or boxes. Outcomes that end
 * the process are run by `EXPECT_DEATH` in a child process, whose error output must match the
 * given pattern, so the fakes in the parent stay usable.
 */
#include <gtest/gtest.h>

#include "updater/library_check.h"
#include "updater/platform/testing/fake_system.h"

namespace updater {
namespace {

using platform::testing::FakeSystem;

TEST(UpdaterLibraryCheck, restriction_never_lists_the_folder)
{
    FakeSystem system;
    // With a library present, a listing that led to the check's message would leave a box behind.
    system.libraries = { "evil.dll" };
    restrict_dll_search(system);
    EXPECT_TRUE(system.boxes.empty());
}

TEST(UpdaterLibraryCheck, passes_without_libraries)
{
    FakeSystem system;
    check_dll_directory(system);
    EXPECT_TRUE(system.boxes.empty());
}

TEST(UpdaterLibraryCheckDeathTest, stops_on_a_library_beside_the_program)
{
    FakeSystem system;
    system.own = "/opt/k/Updater.exe";
    system.libraries = { "version.dll" };
    EXPECT_DEATH(check_dll_directory(system),
        "Fatal Error\nUnknown DLL library \"version.dll\" found in the directory with Updater.exe.\n\nThis may be a "
        "virus "
        "or a malicious program. \n\nPlease remove all DLL libraries from this directory:\n\n/opt/k\n\nAlternatively, "
        "you "
        "can move Updater.exe to a new directory.\n");
}

TEST(UpdaterLibraryCheckDeathTest, adds_the_last_error_code_when_there_is_one)
{
    FakeSystem system;
    system.own = "/opt/k/Updater.exe";
    system.libraries = { "a.DLL" };
    // The check passes code 0 for a found library, so `fatal_error` falls back to this value.
    system.last = 2;
    EXPECT_DEATH(
        check_dll_directory(system), "Alternatively, you can move Updater.exe to a new directory.\n\nError Code: 2\n");
    FakeSystem no_folder;
    no_folder.own = "Updater.exe";
    EXPECT_DEATH(check_dll_directory(no_folder), "Fatal Error\nCould not get executable directory!\n");
    FakeSystem unlistable;
    // Here the listing's own error is passed on, and the last error is not consulted; `EACCES` is
    // 13 on Linux.
    unlistable.library_error = EACCES;
    EXPECT_DEATH(check_dll_directory(unlistable), "Could not enumerate executable path!\n\nError Code: 13\n");
}

}
}
