/*
 * Tests number parsing, the argument scan and the two restart forms. The scan cases go through a
 * helper that runs each in a temporary working folder and returns the resulting options. Quoting
 * is checked by a round trip: a small splitter written here reads the quoted text back, so
 * quote_argument is not judged by its own logic.
 */
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/check.h"
#include "updater/options.h"
#include "updater/platform/files.h"
#include "updater/platform/testing/fake_system.h"

namespace updater {
namespace {

using platform::testing::FakeSystem;

TEST(UpdaterDecimal, accepts_only_plain_nonzero_digits_that_fit)
{
    struct Case {
        std::string_view text;
        std::optional<uint64_t> expected;
    };
    // The two longest accepted and refused neighbours sit on either side of the 64-bit limit.
    // Leading zeros are fine here ("0042" is 42), unlike in manifest sizes, but a text of zeros
    // alone is refused like "0".
    Case const cases[] = {
        { "1", 1 },
        { "0042", 42 },
        { "18446744073709551615", 18446744073709551615ull },
        { "18446744073709551616", std::nullopt },
        { "99999999999999999999", std::nullopt },
        { "0", std::nullopt },
        { "000", std::nullopt },
        { "", std::nullopt },
        { "+5", std::nullopt },
        { "-5", std::nullopt },
        { "5a", std::nullopt },
        { " 5", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_decimal_u64(c.text), c.expected);
    }
}

// A "-debug" scan opens the log under the working folder: scan in a folder of our own, so
// the test leaves nothing behind where it was started.
UpdaterOptions scan(std::vector<std::string> arguments)
{
    std::string folder = (std::filesystem::temp_directory_path() / "updater-options-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so the string holds the real folder name
    // afterwards.
    BASE_CHECK(::mkdtemp(folder.data()) != nullptr);
    char previous[4096];
    BASE_CHECK(::getcwd(previous, sizeof previous) != nullptr);
    BASE_CHECK(::chdir(folder.c_str()) == 0);
    UpdaterOptions options;
    {
        // The block ends the log's life while the temporary folder still exists and is still the
        // working folder.
        FakeSystem system;
        Log log(system, platform::linux_files());
        // The scan skips the first argument as the program's name; without this entry it would
        // skip the first one under test.
        arguments.insert(arguments.begin(), "/opt/korvane/Updater.exe");
        scan_arguments(arguments, options, log);
    }
    BASE_CHECK(::chdir(previous) == 0);
    std::filesystem::remove_all(folder);
    return options;
}

TEST(UpdaterArguments, scans_options_by_whole_name_in_any_case)
{
    struct Case {
        std::vector<std::string> arguments;
        bool update;
        uint32_t parent;
        uint64_t created;
        bool handoff_valid;
        std::string exe_name;
        std::string work_dir;
    };
    // Each row lists the arguments, then the expected update flag, parent id, creation time,
    // hand-off validity, executable name and working folder. Option names must match whole, so
    // "-updates" and "--update" set nothing. Ids are tried at 4294967295, the largest 32-bit
    // value, and one above it.
    Case const cases[] = {
        { {}, false, 0, 0, true, "Korvane.exe", "" },
        { { "-UPDATE" }, true, 0, 0, true, "Korvane.exe", "" },
        { { "-updates", "--update", "update" }, false, 0, 0, true, "Korvane.exe", "" },
        { { "-update", "-finishprocess", "12", "34" }, true, 12, 34, true, "Korvane.exe", "" },
        { { "-finishprocess", "0", "34" }, false, 0, 0, false, "Korvane.exe", "" },
        { { "-finishprocess", "4294967296", "34" }, false, 0, 0, false, "Korvane.exe", "" },
        { { "-finishprocess", "4294967295", "1" }, false, 4294967295u, 1, true, "Korvane.exe", "" },
        { { "-finishprocess", "12", "+34" }, false, 0, 0, false, "Korvane.exe", "" },
        { { "-finishprocess", "12" }, false, 0, 0, false, "Korvane.exe", "" },
        // The second group clears the hand-off; its numbers are scanned as arguments.
        { { "-finishprocess", "1", "2", "-finishprocess", "3", "4" }, false, 1, 2, false, "Korvane.exe", "" },
        // A rejected group skips nothing: "-update" after it still counts.
        { { "-finishprocess", "x", "-update" }, true, 0, 0, false, "Korvane.exe", "" },
        { { "-exename", "Other.exe" }, false, 0, 0, true, "Other.exe", "" },
        { { "-exename", "sub/Other.exe" }, false, 0, 0, true, "Korvane.exe", "" },
        { { "-exename", "sub\\Other.exe" }, false, 0, 0, true, "Korvane.exe", "" },
        { { "-exename", "A.exe", "-exename", "B.exe" }, false, 0, 0, true, "B.exe", "" },
        { { "-workdir", "/home/u/K" }, false, 0, 0, true, "Korvane.exe", "/home/u/K" },
        // A value option as the last argument is ignored.
        { { "-workdir" }, false, 0, 0, true, "Korvane.exe", "" },
        // The value of an option is never an option itself.
        { { "-workdir", "-update" }, false, 0, 0, true, "Korvane.exe", "-update" },
    };
    for (auto const& c : cases) {
        std::string trace;
        for (auto const& a : c.arguments) {
            trace += a + " ";
        }
        SCOPED_TRACE(trace);
        auto const options = scan(c.arguments);
        EXPECT_EQ(options.update, c.update);
        EXPECT_EQ(options.parent_process_id, c.parent);
        EXPECT_EQ(options.parent_creation_time, c.created);
        EXPECT_EQ(options.handoff_valid, c.handoff_valid);
        EXPECT_EQ(options.exe_name, c.exe_name);
        EXPECT_EQ(options.work_dir, c.work_dir);
    }
}

// CommandLineToArgvW's reading of one command line (the rules of the Microsoft C runtime).
std::vector<std::string> split_command_line(std::string_view line)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        // Blanks between arguments are skipped in a run, so several in a row do not make empty
        // arguments.
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        if (i >= line.size()) {
            break;
        }
        std::string argument;
        bool quoted = false;
        // Inside quotes a blank belongs to the argument; outside it ends it.
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            size_t backslashes = 0;
            // The run is counted first because its meaning depends on whether a quote follows.
            while (i < line.size() && line[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == '"') {
                // Before a quote, each pair of backslashes gives one, and an odd one left over
                // makes the quote literal: three and a quote read as one backslash and a quote.
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument.push_back('"');
                } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    // Two quotes in a row inside a quoted part give one literal quote and leave
                    // the part open; both are consumed, one here and one below.
                    argument.push_back('"');
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                // Away from a quote, backslashes stand for themselves and are kept in full.
                argument.append(backslashes, '\\');
                // Tested again because the backslashes may have been followed by the end of the
                // line or by a blank that ends the argument.
                if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
                    argument.push_back(line[i++]);
                }
            }
        }
        // Pushed even when empty, so that a pair of quotes with nothing between them counts as an
        // argument.
        out.push_back(argument);
    }
    return out;
}

TEST(UpdaterArguments, quoted_values_parse_back_to_themselves)
{
    // Chosen for the hard spots: blanks, quotes, backslashes at the end, before a quote and at the
    // start, and the empty value, which only survives because the quotes are always written.
    std::string_view const values[] = { "plain", "with space", "with \"quote\"", "trailing\\", "C:\\a b\\",
        "\\\\server\\share", "-update", "\"", "\\\"", "a\tb", "" };
    for (auto value : values) {
        SCOPED_TRACE(value);
        // The leading "x" takes the program's place, so the value is expected at index 1.
        auto const parsed = split_command_line("x " + quote_argument(value));
        ASSERT_EQ(parsed.size(), 2u);
        EXPECT_EQ(parsed[1], value);
    }
}

TEST(UpdaterArguments, restart_hands_on_each_set_option_in_order_with_the_key_hidden_in_the_text)
{
    // Given in a different order from the one expected, which shows that the output order is fixed
    // and not copied from the input. The key holds a quote and a space, so it must come through
    // the vector unquoted and unchanged.
    auto options = scan({ "-key", "s3cr\"et key", "-startintray", "-workdir", "/w d", "-debug", "-autostart" });
    EXPECT_EQ(restart_arguments(options),
        (std::vector<std::string> {
            "-autostart", "-debug", "-startintray", "-workdir", "/w d", "-key", "s3cr\"et key" }));
    EXPECT_EQ(restart_text(options), " -autostart -debug -startintray -workdir \"/w d\" -key \"[redacted]\"");
    EXPECT_EQ(restart_text(scan({})), "");
    // "-key" without a value is ignored, leaving the key empty and the option out of the restart.
    EXPECT_EQ(restart_arguments(scan({ "-workdir", "/w", "-key" })), (std::vector<std::string> { "-workdir", "/w" }));
}

}
}
