/*
 * Pins the commit check and the preload conversion at their byte limits. Accepted content is
 * written back to JSON and compared as text, which also fixes the key order; refusals are compared
 * with the complete message, so rewording a text in the header means changing it here too.
 */
#include <string>

#include <gtest/gtest.h>

#include "widget-sandbox/json/json_writer.h"
#include "widget-sandbox/sdk_policy/storage_commit.h"

using namespace widget_sandbox::sdk_policy;
using widget_sandbox::json::json_to_string;

namespace {

std::string const shape_text = "a storage commit that is not { local?, session? } objects of strings within 4096 bytes "
                               "each; the client keeps the previous content";

// One JSON member that costs `key_bytes` + `value_bytes` of budget. Equal key lengths give equal
// keys, so two entries in one object need different lengths or they collapse into one.
std::string entry(size_t key_bytes, size_t value_bytes)
{
    return "\"" + std::string(key_bytes, 'k') + "\":\"" + std::string(value_bytes, 'v') + "\"";
}

}

TEST(StorageCommit, hands_over_what_fits_and_refuses_the_whole_commit_otherwise)
{
    struct Case {
        std::string text;
        std::optional<std::string_view> local;
        std::optional<std::string_view> session;
    };
    // 10 + 4086 = 4096 bytes, exactly the budget, which still fits.
    std::string const full = "{" + entry(10, 4086) + "}";
    Case const cases[] = {
        { "{}", std::nullopt, std::nullopt },
        { " \t\r\n{ \"local\" : {} }\n", "{}", std::nullopt },
        { R"({"session":{"b":"2","a":"1"},"local":{"x":"y"}})", R"({"x":"y"})", R"({"a":"1","b":"2"})" },
        { R"({"local":{"k":"a","k":"b"}})", R"({"k":"b"})", std::nullopt },
        { R"({"local":{"a":"1"},"local":{"b":"2"}})", R"({"b":"2"})", std::nullopt },
        { R"({"local":{"\ud800":"x"}})", "{\"\xED\xA0\x80\":\"x\"}", std::nullopt },
        { "{\"local\":" + full + "}", "x", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 100));
        auto const commit = check_storage_commit(c.text);
        ASSERT_TRUE(commit.has_value()) << commit.error();
        ASSERT_EQ(commit->local.has_value(), c.local.has_value());
        ASSERT_EQ(commit->session.has_value(), c.session.has_value());
        // "x" marks the full-budget case, where only the presence of the kind is checked.
        if (commit->local && *c.local != "x") {
            EXPECT_EQ(json_to_string(storage_map_to_json(*commit->local)), *c.local);
        }
        if (commit->session) {
            EXPECT_EQ(json_to_string(storage_map_to_json(*commit->session)), *c.session);
        }
    }

    // The first text costs 10 + 4087 = 4097 bytes, one too many. The second adds a session that
    // would fit alone and is refused with it. The third reaches 4097 only as a sum: 2010 + 2087.
    std::string const refused[] = {
        "{\"local\":{" + entry(10, 4087) + "}}",
        "{\"local\":{" + entry(10, 4087) + "},\"session\":{\"a\":\"b\"}}",
        "{\"local\":{" + entry(10, 2000) + "," + entry(11, 2076) + "}}",
        R"({"Local":{}})",
        "[]",
        R"({"local":{"a":1}})",
        R"({"local":{"a":null}})",
        R"({"local":[]})",
        R"({"local":"x"})",
        "{}x",
        "",
        "null",
    };
    for (auto const& text : refused) {
        SCOPED_TRACE(text.substr(0, 100));
        auto const commit = check_storage_commit(text);
        ASSERT_TRUE(commit.is_error());
        EXPECT_EQ(commit.error(), shape_text);
    }
}

TEST(StorageCommit, refuses_an_overlong_text_before_reading_it)
{
    // The JSON around the value takes 18 bytes, so the text is exactly 98368 long, the longest
    // that is still parsed.
    std::string text = "{\"local\":{\"a\":\"" + std::string(98368 - 18, ' ') + "\"}}";
    text.resize(98368, ' ');
    EXPECT_EQ(check_storage_commit(text).error(), shape_text); // read, and over the budget
    // A trailing space is harmless to JSON, so the changed message comes from the length alone.
    text += ' ';
    EXPECT_EQ(check_storage_commit(text).error(), "a commit of 98369 bytes cannot be within the quota");
    // Not valid JSON either, yet the length message wins because nothing is parsed.
    EXPECT_EQ(
        check_storage_commit(std::string(200000, '{')).error(), "a commit of 200000 bytes cannot be within the quota");
}

TEST(StorageCommit, the_preload_keeps_both_kinds_or_neither)
{
    StoragePreload preload;
    preload.local = StorageContent { { "b", "2" }, { "a", "1" } };
    auto const json = storage_preload_to_json(preload);
    ASSERT_TRUE(json);
    EXPECT_EQ(json_to_string(*json), R"({"local":{"a":"1","b":"2"},"session":{}})");
    EXPECT_EQ(json_to_string(*storage_preload_to_json({})), R"({"local":{},"session":{}})");

    // The one-byte key brings this to 4097, and the fitting local content is dropped with it.
    preload.session = StorageContent { { "k", std::string(4096, 'v') } };
    EXPECT_FALSE(storage_preload_to_json(preload));
    // An empty key costs nothing, so the value may fill all 4096 bytes.
    preload.session = StorageContent { { "", std::string(4096, 'v') } };
    EXPECT_TRUE(storage_preload_to_json(preload));
    EXPECT_EQ(preload_rejected_message(),
        "the preload is not { local, session } objects of strings within 4096 bytes each; the widget starts with "
        "empty storage");
}
