/*
 * Drives the object returned by linux_system() through its uninstall entry and its error texts.
 * The entry is a real file under a temporary XDG_DATA_HOME, so a value written by the test is read
 * back by the system and the reverse.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "updater/platform/linux_system.h"

namespace updater::platform {
namespace {

TEST(UpdaterLinuxSystem, the_uninstall_entry_is_a_file_of_name_value_lines)
{
    // mkdtemp replaces the six X characters in this string's own buffer, so folder holds the real
    // path afterwards.
    std::string folder = (std::filesystem::temp_directory_path() / "updater-entry-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    auto& system = linux_system();
    EXPECT_EQ(uninstall_entry_path(), folder + "/Korvane Desktop/uninstall-entry");
    EXPECT_FALSE(system.uninstall_entry_exists());
    std::filesystem::create_directories(folder + "/Korvane Desktop");
    // The temporary stream closes at the end of the statement, which puts the text on disk before
    // the next read.
    std::ofstream(uninstall_entry_path()) << "InstallLocation=/opt/k/\nDisplayVersion=1.0\nOther=kept\n";
    EXPECT_TRUE(system.uninstall_entry_exists());
    auto location = system.read_uninstall_value("InstallLocation");
    ASSERT_TRUE(location.has_value());
    EXPECT_EQ(location->text, "/opt/k/");
    EXPECT_FALSE(location->fills_buffer);
    EXPECT_FALSE(system.read_uninstall_value("Missing").has_value());
    // A name already present keeps its line position, a new one goes at the end, and unmentioned
    // lines stay.
    system.write_uninstall_values({ { "DisplayVersion", "2.0" }, { "InstallDate", "20310307" } });
    std::ifstream in(uninstall_entry_path());
    std::string const text(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(text, "InstallLocation=/opt/k/\nDisplayVersion=2.0\nOther=kept\nInstallDate=20310307\n");
    // The slash and 4095 letters make a value of 4096 characters, long enough to set fills_buffer.
    std::ofstream(uninstall_entry_path()) << "InstallLocation=/" << std::string(4095, 'a') << "\n";
    EXPECT_TRUE(system.read_uninstall_value("InstallLocation")->fills_buffer);
    ::unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(folder);
}

TEST(UpdaterLinuxSystem, describes_errno_values_and_knows_no_others)
{
    auto& system = linux_system();
    EXPECT_EQ(system.describe(28), "No space left on device");
    EXPECT_FALSE(system.describe(2147942405u).has_value());
}

}
}
