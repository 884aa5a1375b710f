/*
 * Checks how the log encodes text, words errors and behaves when it cannot write. A FakeSystem
 * records message boxes and process starts, so the cases can count them; one case drives a whole
 * updater run over a file layer whose log writes fail.
 */
#include <gtest/gtest.h>

#include "updater/log.h"
#include "updater/platform/files.h"
#include "updater/platform/testing/fake_system.h"
#include "updater/platform/testing/faulty_files.h"
#include "updater/testing/staged_tree.h"

namespace updater {
namespace {

using platform::testing::FakeSystem;

TEST(UpdaterLog, utf16le_of_utf8_with_replacement_for_ill_formed_bytes)
{
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    // Expected values carry explicit lengths because UTF-16LE text holds zero bytes, at which a
    // plain literal would end. In these cases each undecodable byte gives its own U+FFFD (FD FF):
    // E2 82 cut off by "A" gives two, then 41 00.
    Case const cases[] = {
        { "A", { "A\0", 2 } },
        { "\xC3\xA9", { "\xE9\0", 2 } },
        { "\xE2\x82\xAC", { "\xAC\x20", 2 } },
        { "\xF0\x9F\x98\x80", { "\x3D\xD8\x00\xDE", 4 } },
        { "\xFF", { "\xFD\xFF", 2 } },
        { "\xC3", { "\xFD\xFF", 2 } },
        { "\xC0\x80", { "\xFD\xFF\xFD\xFF", 4 } },
        { "\xED\xA0\x80", { "\xFD\xFF\xFD\xFF\xFD\xFF", 6 } },
        { "\xE2\x82"
          "A",
            { "\xFD\xFF\xFD\xFF"
              "A\0",
                6 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(utf16le_from_utf8(c.text), c.expected);
    }
}

TEST(UpdaterLog, error_text_names_the_code_and_its_description)
{
    FakeSystem system;
    Log log(system, platform::linux_files());
    EXPECT_EQ(log.error_text("Failed", 28), "Failed\nError code: 28\nError message: No space left on device");
    // The code exceeds 2147483647, so it must be printed as an unsigned number.
    EXPECT_EQ(log.error_text("Failed", 2147942405u), "Failed\nError code: 2147942405\nError message: (Unknown error)");
}

TEST(UpdaterLog, a_failed_write_is_shown_once_quoting_the_entry_and_ends_the_log)
{
    testing::StagedTree tree;
    FakeSystem system;
    platform::testing::FaultyFiles files(platform::linux_files());
    files.log_error = ENOSPC;
    EXPECT_EQ(testing::run_updater(tree, system, { "-debug", "-autostart" }, files), 0);
    ASSERT_EQ(system.boxes.size(), 1u);
    // The scan logs "-debug" before it opens the log, so "-autostart" is the first entry to meet
    // the error.
    EXPECT_EQ(system.boxes[0].text,
        "Failed to write log entry 'Argument: -autostart'\nError code: 28\nError message: No space left on device");
    EXPECT_EQ(system.starts.size(), 1u);
}

TEST(UpdaterLog, a_closed_log_writes_nothing)
{
    FakeSystem system;
    Log log(system, platform::linux_files());
    // open() without an earlier set_debug() leaves the log closed.
    log.open();
    EXPECT_FALSE(log.is_open());
    log.write("dropped");
    EXPECT_TRUE(system.boxes.empty());
}

}
}
