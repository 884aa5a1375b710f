/*
 * Checks the boot text that build_boot_configuration makes from a host configuration and a
 * BootState, together with the reports it sends while doing so. The helpers run one build, collect
 * its text and events in a Built, and read single config members back as JSON text. The first test
 * pins the whole text byte for byte, so a change of member order or number format fails there. The
 * others compare chosen members and the exact list of events for rejected values, previews and
 * copies.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "widget-sandbox/engine/boot_config.h"
#include "widget-sandbox/json/json_reader.h"
#include "widget-sandbox/json/json_writer.h"

using namespace widget_sandbox;
using namespace widget_sandbox::engine;

namespace {

// The outcome of one build. Each event is stored as "name|detail" in the order reported, so one
// vector comparison checks names, details, order and count.
struct Built {
    std::string text;
    std::vector<std::string> events;
};

// The default state is a visible widget with a short HTML text and value-initialised insets, for
// tests that look only at the host configuration.
Built build(host::HostConfig const& config, BootState const& state = { "<p>hi</p>", true, {} })
{
    Built built;
    built.text = build_boot_configuration(config, state,
        [&](std::string_view name, std::string detail) { built.events.push_back(std::string(name) + "|" + detail); });
    return built;
}

json::JsonValue config_of(Built const& built)
{
    auto value = json::json_parse_text(built.text, 128, json::LoneSurrogates::Keep);
    // EXPECT lets the test go on after a parse failure, so the next line needs its own fallback to
    // a default JsonValue.
    EXPECT_TRUE(value.has_value());
    return value ? *value->get("config") : json::JsonValue();
}

// Gives the member as JSON text, so strings keep their quotes in comparisons. An absent member
// reads "missing", which keeps it apart from one present as null.
std::string member(Built const& built, std::string_view name)
{
    auto const config = config_of(built);
    auto const* value = config.get(name);
    return value ? json::json_to_string(*value) : "missing";
}

}

TEST(BootConfiguration, writes_every_member_in_its_order)
{
    host::HostConfig config;
    config.inner_width = 320;
    config.inner_height = 200.5;
    config.device_pixel_ratio = 2;
    config.theme = "dark";
    // Only text_color survives, in lower case; the three-digit bg_color is dropped.
    config.theme_params = { { "text_color", "#ABCDEF" }, { "bg_color", "#000" } };
    config.locale = "de-DE";
    config.context.chat_type = "group";
    config.local_storage = { { "k", "v" } };
    config.data.public_data = "pub";
    // The name that is not on the list is left out; order and the repeated webAnimations are kept.
    config.features = { "webAnimations", "unlisted", "noAttrFast", "webAnimations" };
    // The sixth inset is NAN and is written as 0, since JSON has no such number.
    auto const built = build(config, { "<p>\"hi\"</p>", false, { 1, 2, 3, 4, 5, NAN } });
    EXPECT_EQ(built.text,
        R"({"html":"<p>\"hi\"</p>","config":{"memoryLimitBytes":8388608,"cpuLimitMs":500,"cpuQuotaMs":300,)"
        R"("cpuQuotaWindowMs":1000,"cpuKillAfterMs":0,"mainThreadQuotaMs":100,"maxTimers":64,"policy":"strict",)"
        R"("visible":false,"viewport":{"innerWidth":320,"innerHeight":200.5,"dpr":2},"theme":"dark",)"
        R"("themeParams":{"text_color":"#abcdef"},"locale":"de-DE","contentSafeArea":{"top":1,"right":2,"bottom":3,)"
        R"("left":4,"cornerLeft":5,"cornerRight":0},"profile":1,"storage":{"local":{"k":"v"},"session":{}},)"
        R"("chatData":null,"publicData":"pub","isCopy":false,"canQuery":false,"isPreview":false,"chatType":"group",)"
        R"("viewer":null,"wallet":false,"features":["webAnimations","noAttrFast","webAnimations"]}})");
    EXPECT_TRUE(built.events.empty());
}

TEST(BootConfiguration, sanitises_values_from_outside_the_widget_and_reports_in_order)
{
    host::HostConfig config;
    // Policy names are case-sensitive: "Compat" falls back to strict, and only the lower-case form
    // at the end of the test is taken.
    config.policy = "Compat";
    config.locale = "en_US";
    config.context.chat_type = "bot";
    config.context.can_query = true;
    // The empty last name and the two-character username are each reported and left out, while the
    // rest of the viewer stays.
    config.context.viewer = host::Viewer { 42, "Ann", std::string(), "ab", true };
    // The value alone fills the 4096 bytes, so the key and the JSON around it push the object over
    // the limit.
    config.local_storage = { { "k", std::string(4096, 'v') } };
    // One byte over the limit of 1024.
    config.data.chat_data = std::string(1025, 'c');
    // The explicit length keeps the NUL and the byte after it; a plain literal would end at "a".
    config.data.public_data = std::string("a\0b", 3);
    auto const built = build(config);
    EXPECT_EQ(member(built, "policy"), R"("strict")");
    EXPECT_EQ(member(built, "locale"), R"("en-US")");
    EXPECT_EQ(member(built, "chatType"), "null");
    EXPECT_EQ(member(built, "storage"), "{}");
    EXPECT_EQ(member(built, "chatData"), "null");
    EXPECT_EQ(member(built, "publicData"), "null");
    EXPECT_EQ(member(built, "viewer"), R"({"id":42,"first_name":"Ann","is_premium":true})");
    // The two rejected data texts share one report. Replacing the policy, locale and chat type
    // adds none.
    EXPECT_EQ(built.events,
        (std::vector<std::string> {
            "storage-rejected|the preload is not { local, session } objects of strings within 4096 bytes each; the "
            "widget starts with empty storage",
            "data-rejected|chatData and publicData: not text of at most 1024 bytes (UTF-8, no NUL); the widget sees "
            "null",
            "data-rejected|viewer.last_name: not text of 1\u201364 UTF-16 code units; the widget does not see it",
            "data-rejected|viewer.username: not 5\u201332 characters of A\u2013Z, a\u2013z, 0\u20139 and _; the widget "
            "does not see it",
        }));
    config.policy = "compat";
    EXPECT_EQ(member(build(config), "policy"), R"("compat")");
}

TEST(BootConfiguration, a_preview_or_a_copy_sees_less_and_is_not_reported)
{
    // Oversized storage and a too short username would be reported for an ordinary widget; a
    // preview hides both members and stays silent.
    host::HostConfig config;
    config.context.preview = true;
    config.context.can_query = true;
    config.context.chat_type = "private";
    config.context.viewer = host::Viewer { 1, "A", std::nullopt, "x", false };
    config.local_storage = { { "k", std::string(5000, 'v') } };
    auto const preview = build(config);
    EXPECT_EQ(member(preview, "storage"), "{}");
    EXPECT_EQ(member(preview, "chatType"), "null");
    EXPECT_EQ(member(preview, "viewer"), "null");
    EXPECT_EQ(member(preview, "isPreview"), "true");
    EXPECT_TRUE(preview.events.empty());

    host::HostConfig copy;
    copy.context.is_copy = true;
    copy.context.chat_type = "private";
    // Valid text, yet a copy sees null without a report. The public data below is still checked,
    // so its 2000 bytes are reported under publicData alone.
    copy.data.chat_data = "secret";
    copy.data.public_data = std::string(2000, 'p');
    auto const copied = build(copy);
    EXPECT_EQ(member(copied, "chatType"), "null");
    EXPECT_EQ(member(copied, "chatData"), "null");
    EXPECT_EQ(copied.events,
        (std::vector<std::string> {
            "data-rejected|publicData: not text of at most 1024 bytes (UTF-8, no NUL); the widget sees null" }));
}
