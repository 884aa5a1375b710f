/*
 * Tests the stamp through its public functions: the describing text, lines that must pass, lines
 * that are no stamp, and well-formed stamps with other numbers. The two kinds of refusal are told
 * apart by comparing the complete error text, so a change to the wording, the glue's version or
 * its numbers has to be repeated here. `glue_text`, `hint` and `no_stamp` hold the expected parts.
 */
#include <string>

#include <gtest/gtest.h>

#include "widget-sandbox/bundle_stamp/bundle_stamp.h"

using namespace widget_sandbox::bundle_stamp;

namespace {

// Written out instead of taken from `glue_stamp().describe()`, so a change to the glue's stamp
// makes these tests fail until it is repeated here.
std::string const glue_text = "widget-sandbox 0.6.5 (protocol 1, profile 1, sdk 1)";
std::string const hint
    = "the bundles and the glue must come from one release (rebuild the bundles with pnpm build:desktop)";

// Builds the expected refusal for a line without a stamp; only the bundle's name varies.
std::string no_stamp(std::string_view name)
{
    return std::string(name) + " has no version stamp, this glue is " + glue_text + ": " + hint;
}

}

TEST(BundleStamp, describes_the_glue)
{
    EXPECT_EQ(glue_stamp().describe(), glue_text);
    // The outer parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(
        (BundleStamp { "x-1", 2, 30, 999999 }).describe(), "widget-sandbox x-1 (protocol 2, profile 30, sdk 999999)");
}

TEST(BundleStamp, accepts_lines_whose_numbers_match_the_glue)
{
    // The rows vary what must not matter: text after the stamp line, another release name, leading
    // zeros, unknown keys and an `=` inside the version. In the row with two `sdk` tokens the
    // later 1 replaces the 2, which would be refused.
    std::string_view const cases[] = {
        "/* widget-sandbox version=0.6.5 protocol=1 profile=1 sdk=1 */\nvar x = 1;",
        "/* widget-sandbox version=0.6.5 protocol=1 profile=1 sdk=1 */",
        "/* widget-sandbox version=9.9.9 protocol=1 profile=1 sdk=1 */\n",
        "/* widget-sandbox version=0.6.5 protocol=01 profile=000001 sdk=1 */",
        "/* widget-sandbox sdk=2 version=0.6.5 protocol=1 profile=1 sdk=1 */",
        "/* widget-sandbox build=abc version=0.6.5 protocol=1 profile=1 sdk=1 x= */",
        "/* widget-sandbox version=a=b protocol=1 profile=1 sdk=1 */",
    };
    for (auto text : cases) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(check_bundle_stamp(text, "sandbox-bundle.js").has_value());
    }
    // Only parsing is checked here, as protocol 7 would not match the glue. `08` reads as decimal
    // 8, and 999999 is the largest number that six digits allow.
    auto const stamp = parse_bundle_stamp("/* widget-sandbox version=a=b protocol=7 profile=08 sdk=999999 */");
    ASSERT_TRUE(stamp.has_value());
    EXPECT_EQ(stamp->version, "a=b");
    EXPECT_EQ(stamp->protocol, 7u);
    EXPECT_EQ(stamp->profile, 8u);
    EXPECT_EQ(stamp->sdk, 999999u);
}

TEST(BundleStamp, refuses_lines_that_are_no_stamp_with_the_no_stamp_text)
{
    // The second row has a complete prefix and suffix around an empty body; the third is one space
    // shorter and fails the length test instead. In the tab row the version's value swallows
    // `protocol=1`, because only a space ends a token, so the protocol is missing.
    std::string_view const cases[] = {
        "",
        "/* widget-sandbox  */",
        "/* widget-sandbox */",
        "/* widget-sandbox version=0.6.5 protocol=1 profile=1 sdk=1 */\r\n",
        "var x;\n/* widget-sandbox version=0.6.5 protocol=1 profile=1 sdk=1 */",
        "/* widget-sandbox version=0.6.5 protocol=1234567 profile=1 sdk=1 */",
        "/* widget-sandbox version=0.6.5 protocol=+1 profile=1 sdk=1 */",
        "/* widget-sandbox version=0.6.5 protocol= profile=1 sdk=1 */",
        "/* widget-sandbox version=0.6.5 protocol=1a profile=1 sdk=1 */",
        "/* widget-sandbox version=0.6.5  protocol=1 profile=1 sdk=1 */",
        "/* widget-sandbox version=0.6.5 protocol=1 profile=1 sdk=1  */",
        "/* widget-sandbox  version=0.6.5 protocol=1 profile=1 sdk=1 */",
        "/* widget-sandbox version=0.6.5 protocol=1 profile=1 sdk=1 extra */",
        "/* widget-sandbox version=0.6.5 =1 protocol=1 profile=1 sdk=1 */",
        "/* widget-sandbox version= protocol=1 profile=1 sdk=1 */",
        "/* widget-sandbox protocol=1 profile=1 sdk=1 */",
        "/* widget-sandbox version=0.6.5 protocol=1 profile=1 */",
        "/* widget-sandbox version=0.6.5\tprotocol=1 profile=1 sdk=1 */",
        "/*  widget-sandbox version=0.6.5 protocol=1 profile=1 sdk=1 */",
        "/* widget-sandbox version=0.6.5 protocol=1 profile=1 sdk=1*/",
    };
    for (auto text : cases) {
        SCOPED_TRACE(text);
        auto const checked = check_bundle_stamp(text, "validator-bundle.js");
        // Ends the test at a row that wrongly passes, before `error()` is read from a successful
        // result.
        ASSERT_TRUE(checked.is_error());
        EXPECT_EQ(checked.error(), no_stamp("validator-bundle.js"));
    }
    // The text is spelled out in full here, so a mistake inside `no_stamp` or `hint` cannot go
    // unnoticed.
    EXPECT_EQ(check_bundle_stamp("", "validator-bundle.js").error(),
        "validator-bundle.js has no version stamp, this glue is widget-sandbox 0.6.5 (protocol 1, profile 1, sdk 1): "
        "the bundles and the glue must come from one release (rebuild the bundles with pnpm build:desktop)");
}

TEST(BundleStamp, refuses_other_numbers_with_the_mismatch_text)
{
    struct Case {
        std::string_view text;
        std::string_view stamp;
    };
    // Protocol, profile and sdk each differ from the glue in one row. The profile of 0 is a valid
    // number, so it is refused as a mismatch and not as a missing stamp. In the last row the later
    // `sdk=02` wins and is printed as 2.
    Case const cases[] = {
        { "/* widget-sandbox version=0.6.5 protocol=2 profile=1 sdk=1 */\n", "0.6.5 (protocol 2, profile 1, sdk 1)" },
        { "/* widget-sandbox version=1.0 protocol=1 profile=0 sdk=1 */", "1.0 (protocol 1, profile 0, sdk 1)" },
        { "/* widget-sandbox version=r sdk=1 protocol=1 profile=1 sdk=02 */", "r (protocol 1, profile 1, sdk 2)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const checked = check_bundle_stamp(c.text, "renderer-bundle.js");
        ASSERT_TRUE(checked.is_error());
        EXPECT_EQ(checked.error(),
            "renderer-bundle.js is widget-sandbox " + std::string(c.stamp) + ", this glue is " + glue_text + ": "
                + hint);
    }
    // One mismatch text in full, independent of the pieces joined in the loop.
    EXPECT_EQ(check_bundle_stamp("/* widget-sandbox version=0.6.5 protocol=2 profile=1 sdk=1 */", "sandbox-bundle.js")
                  .error(),
        "sandbox-bundle.js is widget-sandbox 0.6.5 (protocol 2, profile 1, sdk 1), this glue is widget-sandbox 0.6.5 "
        "(protocol 1, profile 1, sdk 1): the bundles and the glue must come from one release (rebuild the bundles "
        "with pnpm build:desktop)");
}
