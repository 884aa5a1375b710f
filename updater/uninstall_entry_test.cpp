#include <gtest/gtest.h>

#include "updater/platform/files.h"
#include "updater/platform/testing/fake_system.h"
#include "updater/uninstall_entry.h"

namespace updater {
namespace {

using platform::testing::FakeSystem;

TEST(UpdaterUninstallEntry, writes_only_for_a_version_and_this_installation)
{
    struct Case {
        std::string name;
        uint32_t number;
        bool entry;
        std::optional<platform::UninstallValue> location;
        bool written;
        std::string log;
    };
    Case const cases[] = {
        { "no version", 0, true, platform::UninstallValue { "/opt/korvane/" }, false, "" },
        { "reserved version", 2147483647u, true, platform::UninstallValue { "/opt/korvane/" }, false, "" },
        { "no entry", 5, false, std::nullopt, false, "Updating registry..\n" },
        { "no location", 5, true, std::nullopt, false, "Updating registry..\nChecking registry install location..\n" },
        { "other installation", 5, true, platform::UninstallValue { "/opt/other/" }, false,
            "Updating registry..\nChecking registry install location..\n" },
        { "relative location", 5, true, platform::UninstallValue { "opt/korvane/" }, false,
            "Updating registry..\nChecking registry install location..\n" },
        { "location without its end", 5, true, platform::UninstallValue { "/opt/korvane/", true }, false,
            "Updating registry..\nChecking registry install location..\n" },
        { "this installation", 5, true, platform::UninstallValue { "/opt/korvane/" }, true,
            "Updating registry..\nChecking registry install location..\n" },
        { "canonicalised", 5, true, platform::UninstallValue { "/opt//x/../korvane/./" }, true,
            "Updating registry..\nChecking registry install location..\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem system;
        system.has_uninstall_entry = c.entry;
        if (c.location) {
            system.uninstall_values["InstallLocation"] = *c.location;
        }
        Log log(system, platform::linux_files());
        Context context { system, platform::linux_files(), log };
        context.version.number = c.number;
        context.version.length = 5;
        std::string const text("1\0.\0"
                               "2",
            5);
        std::copy(text.begin(), text.end(), context.version.text.begin());
        update_uninstall_entry(context);
        EXPECT_EQ(!system.written_values.empty(), c.written);
        if (c.written) {
            std::vector<std::pair<std::string, std::string>> const expected {
                { "DisplayVersion", "1." },
                { "DisplayName", "Korvane Desktop" },
                { "Publisher", "Korvane" },
                { "Inno Setup: Icon Group", "Korvane Desktop" },
                { "InstallDate", "20310307" },
                { "HelpLink", "https://korvane.app/" },
                { "URLInfoAbout", "https://korvane.app/" },
                { "URLUpdateInfo", "https://korvane.app/" },
            };
            EXPECT_EQ(system.written_values, expected);
        }
    }
}

TEST(UpdaterUninstallEntry, canonical_paths)
{
    struct Case {
        std::string_view path;
        std::optional<std::string> expected;
    };
    Case const cases[] = {
        { "/", "/" },
        { "/a/b", "/a/b" },
        { "/a/b/", "/a/b/" },
        { "//a//./b/../c/", "/a/c/" },
        { "/../..", "/" },
        { "a/b", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(canonical_path(c.path), c.expected);
    }
}

}
}
