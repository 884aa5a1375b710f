/*
 * Feeds JSON texts to the host settings readers and compares whole results, so a member changed by
 * mistake shows up as well as a member missed. In the member table, settings() puts the required
 * members in front of a row's own, and required_only() builds the config those required members
 * give. A row's function then applies just the differences, and a function that does nothing
 * claims that the row's members leave the defaults alone. The other tests cover refusals, the size
 * and nesting bounds, and the smaller readers called directly.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "widget-sandbox/host/settings/host_config.h"
#include "widget-sandbox/json/json_value.h"

namespace widget_sandbox::host {
namespace {

// Must agree with required_only(): a value changed in one place alone fails every row of the
// member table.
constexpr std::string_view required = R"("innerWidth":390,"innerHeight":844.5,"devicePixelRatio":3,"theme":"dark")";

// Settings with the required members and then `rest`.
std::string settings(std::string_view rest = "")
{
    std::string text = "{";
    text += required;
    // The comma goes in only with something after it, because the parser refuses a trailing comma,
    // as a row of the refusal test shows.
    if (!rest.empty()) {
        text += ',';
        text += rest;
    }
    text += '}';
    return text;
}

// Members not set here keep the defaults of HostConfig, which is how the table checks those
// defaults too.
HostConfig required_only()
{
    HostConfig config;
    config.inner_width = 390;
    config.inner_height = 844.5;
    config.device_pixel_ratio = 3;
    config.theme = "dark";
    return config;
}

TEST(HostConfig, refuses_settings_without_their_required_members)
{
    // Each row breaks one condition: a required member left out, one of the wrong type, 1e400
    // (beyond the range of a double, so not finite), an object wrapped in an array, text after the
    // object, a trailing comma, and no text at all.
    std::string_view const cases[] = {
        "{}",
        R"({"innerHeight":1,"devicePixelRatio":1,"theme":"t"})",
        R"({"innerWidth":1,"devicePixelRatio":1,"theme":"t"})",
        R"({"innerWidth":1,"innerHeight":1,"theme":"t"})",
        R"({"innerWidth":1,"innerHeight":1,"devicePixelRatio":1})",
        R"({"innerWidth":1,"innerHeight":1,"devicePixelRatio":1,"theme":5})",
        R"({"innerWidth":"1","innerHeight":1,"devicePixelRatio":1,"theme":"t"})",
        R"({"innerWidth":1e400,"innerHeight":1,"devicePixelRatio":1,"theme":"t"})",
        R"([{"innerWidth":1,"innerHeight":1,"devicePixelRatio":1,"theme":"t"}])",
        R"({"innerWidth":1,"innerHeight":1,"devicePixelRatio":1,"theme":"t"} x)",
        R"({"innerWidth":1,"innerHeight":1,"devicePixelRatio":1,"theme":"t",})",
        "",
    };
    for (auto text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(read_host_config(text), std::nullopt);
    }
}

TEST(HostConfig, takes_each_member_with_its_default_and_clamp)
{
    struct Case {
        std::string_view members;
        std::function<void(HostConfig&)> expect;
    };
    // Number rows show three outcomes. A negative memoryLimitBytes falls back to the default, even
    // -0.5, which plain truncation would turn into 0, while a real 0 is kept. Finite values that
    // are too large clamp: 1e300 gives 9007199254740992, which is 2 to the 53rd, and maxTimers
    // stops at the ends of int32_t. Fractions are cut toward zero, so -3.7 gives -3. A number that
    // is not finite counts as absent, so 1e400 leaves the default where 1e300 clamps.
    Case const cases[] = {
        { "", [](HostConfig&) {} }, { R"("maxTimers":"10")", [](HostConfig&) {} },
        { R"("memoryLimitBytes":-5)", [](HostConfig& c) { c.memory_limit_bytes = 8388608; } },
        { R"("memoryLimitBytes":-0.5)", [](HostConfig& c) { c.memory_limit_bytes = 8388608; } },
        { R"("memoryLimitBytes":0)", [](HostConfig& c) { c.memory_limit_bytes = 0; } },
        { R"("memoryLimitBytes":1e300)", [](HostConfig& c) { c.memory_limit_bytes = 9007199254740992; } },
        { R"("memoryLimitBytes":1e400)", [](HostConfig&) {} },
        { R"("memoryLimitBytes":16777216.9)", [](HostConfig& c) { c.memory_limit_bytes = 16777216; } },
        { R"("maxTimers":1e12)", [](HostConfig& c) { c.max_timers = 2147483647; } },
        { R"("maxTimers":2147483647.5)", [](HostConfig& c) { c.max_timers = 2147483647; } },
        { R"("maxTimers":-1e12)", [](HostConfig& c) { c.max_timers = -2147483647 - 1; } },
        { R"("maxTimers":-3.7)", [](HostConfig& c) { c.max_timers = -3; } },
        { R"("cpuLimitMs":1.5,"cpuQuotaMs":-2,"cpuQuotaWindowMs":0,"cpuKillAfterMs":9,"mainThreadQuotaMs":7)",
            [](HostConfig& c) {
                // These five take any finite number as it comes: -2 and 0 stay, unlike a negative
                // memoryLimitBytes.
                c.cpu_limit_ms = 1.5;
                c.cpu_quota_ms = -2;
                c.cpu_quota_window_ms = 0;
                c.cpu_kill_after_ms = 9;
                c.main_thread_quota_ms = 7;
            } },
        { R"("cpuLimitMs":"1","cpuQuotaMs":null,"cpuQuotaWindowMs":-1e999)", [](HostConfig&) {} },
        { R"("visible":false)", [](HostConfig& c) { c.visible = false; } }, { R"("visible":0)", [](HostConfig&) {} },
        { R"("debugProbe":true)", [](HostConfig& c) { c.debug_probe = true; } },
        { R"("debugProbe":1)", [](HostConfig&) {} }, { R"("features":["a",1])", [](HostConfig&) {} },
        { R"("features":["a","b"])",
            [](HostConfig& c) {
                c.features = { "a", "b" };
            } },
        { R"("features":"a")", [](HostConfig&) {} }, { R"("themeParams":{"x":1})", [](HostConfig&) {} },
        { R"("themeParams":{"b":"2","a":"1","b":"3"})",
            [](HostConfig& c) {
                // Inside a text map the later "b" wins, so "3" replaces "2"; this is the opposite
                // of the rule for the settings' own members.
                c.theme_params = { { "a", "1" }, { "b", "3" } };
            } },
        { R"("storage":{"local":{"k":"v"},"session":3})",
            [](HostConfig& c) {
                // The two maps are read apart: a "session" that is no object leaves the local
                // entries in place.
                c.local_storage = { { "k", "v" } };
            } },
        { R"("storage":{"session":{"s":""}})",
            [](HostConfig& c) {
                // An empty text is a value like any other, so its key stays in the map.
                c.session_storage = { { "s", "" } };
            } },
        { R"("locale":"de-DE","policy":"open","locale":"fr")",
            [](HostConfig& c) {
                // The first "locale" wins and "fr" is ignored.
                c.locale = "de-DE";
                c.policy = "open";
            } },
        { R"("locale":5,"policy":[])", [](HostConfig&) {} },
        { R"("contentSafeArea":{"top":1,"right":"2","bottom":3.5,"left":null,"cornerLeft":4,"cornerRight":5})",
            [](HostConfig& c) {
                // One bad distance does not spoil the rest: "right" is a string and "left" is
                // null, so those two are 0 and the other four are kept.
                c.content_safe_area = SafeArea { 1, 0, 3.5, 0, 4, 5 };
            } },
        { R"("data":{"chatData":"c","publicData":7})", [](HostConfig& c) { c.data.chat_data.emplace(1, 'c'); } },
        { R"("context":{"isCopy":true,"canQuery":true,"backgroundQuery":1,"preview":true,"wallet":true,"chatType":"group"})",
            [](HostConfig& c) {
                // background_query stays false because 1 is not a boolean. The preview flag does
                // not clear the others here; spawn_sandbox applies normalised_permissions to the
                // context later.
                c.context.is_copy = true;
                c.context.can_query = true;
                c.context.preview = true;
                c.context.wallet = true;
                c.context.chat_type = "group";
            } },
        { R"("context":{"viewer":{"first_name":"A"}})", [](HostConfig&) {} },
        { R"("context":{"viewer":{"id":9223372036854775808}})", [](HostConfig&) {} },
        { R"("context":{"viewer":{"id":"1"}})", [](HostConfig&) {} },
        { R"("context":{"viewer":{"id":-9223372036854775808,"is_premium":true}})",
            [](HostConfig& c) {
                // The lowest int64_t is accepted, while 9223372036854775808 in the row above is
                // one past the highest and drops the whole viewer.
                c.context.viewer = Viewer { INT64_MIN, {}, {}, {}, true };
            } },
        { R"("context":{"viewer":{"id":12.7,"first_name":"A","last_name":2,"username":"u"}})",
            [](HostConfig& c) {
                // The id is cut to 12. A mistyped name is left out alone, whereas a missing or
                // mistyped id costs the whole viewer.
                c.context.viewer = Viewer { 12, "A", std::nullopt, "u", false };
            } },
        { R"("context":[1])", [](HostConfig&) {} },
        { R"("theme":"\ud800")", [](HostConfig&) {} }, // The first "theme" wins.
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.members);
        auto const read = read_host_config(settings(c.members));
        // Stops the test at the first refused row, since the comparison below dereferences the
        // result.
        ASSERT_TRUE(read.has_value());
        // Built afresh for each row, so one row's edits cannot reach the next.
        HostConfig expected = required_only();
        c.expect(expected);
        EXPECT_EQ(*read, expected);
    }
}

TEST(HostConfig, keeps_lone_surrogates_of_its_texts)
{
    auto const read = read_host_config(R"({"innerWidth":1,"innerHeight":1,"devicePixelRatio":1,"theme":"\ud800x"})");
    ASSERT_TRUE(read.has_value());
    // U+D800 in the three-byte UTF-8 pattern, which strict UTF-8 does not allow for surrogates.
    // The last hex escape ends before the x, which is no hex digit.
    EXPECT_EQ(read->theme, "\xED\xA0\x80x");
}

TEST(RuntimeJsonObject, bounds_size_and_nesting)
{
    auto nested
        = [](int arrays) { return settings("\"x\":" + std::string(arrays, '[') + "1" + std::string(arrays, ']')); };
    // With the bound at 8, seven arrays inside the settings object still pass and an eighth is
    // refused.
    EXPECT_TRUE(read_host_config(nested(7)).has_value());
    EXPECT_FALSE(read_host_config(nested(8)).has_value());

    std::string at_bound = settings();
    // Leading spaces are legal JSON, so the padding brings the text to exactly the bound without
    // changing its meaning.
    at_bound.insert(0, max_runtime_json_bytes - at_bound.size(), ' ');
    ASSERT_EQ(at_bound.size(), 1'048'576u);
    EXPECT_TRUE(read_host_config(at_bound).has_value());
    // One more space alters nothing but the length, so the refusal can come from the size bound
    // alone.
    std::string past_bound = " " + at_bound;
    EXPECT_FALSE(read_host_config(past_bound).has_value());

    struct Case {
        std::string_view text;
        bool is_object;
    };
    // Space, tab, carriage return and line feed may surround the object; a form feed is not JSON
    // whitespace.
    Case const cases[] = {
        { " \t\r\n{} \n", true },
        { "{}x", false },
        { "[]", false },
        { "\"{}\"", false },
        { "1", false },
        { "\f{}", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_json_object(c.text).has_value(), c.is_object);
    }
}

TEST(RuntimeJsonObject, reads_text_maps_safe_areas_and_chat_data_by_the_lookup_rule)
{
    EXPECT_EQ(read_text_map(json::JsonValue::string("x")), std::nullopt);
    // One member that is no string refuses the whole map, while an empty object gives an empty map
    // rather than none.
    EXPECT_EQ(read_text_map(*read_json_object(R"({"a":"1","b":null})")), std::nullopt);
    EXPECT_EQ(read_text_map(*read_json_object("{}")), TextMap {});
    EXPECT_EQ(read_safe_area(json::JsonValue::array()), SafeArea {});
    // The first "chatData" wins, unlike a repeated key in a text map.
    EXPECT_EQ(read_chat_data(*read_json_object(R"({"chatData":"a","chatData":"b","publicData":"p"})")),
        (ChatPayload { "a", "p" }));
    EXPECT_EQ(read_chat_data(json::JsonValue()), ChatPayload {});
}

}
}
