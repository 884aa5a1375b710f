/*
 * Pins the content of the embedded widget profile document and the way its style sheet is
 * extracted. The first two tests hold exact sizes, counts and key orders, so an edit to the
 * document that changes these must update them too. The later tests feed small documents to
 * `ua_stylesheet_of` and call the cached accessor from several threads. Typed accessors are often
 * applied straight to `member_or_null`, so a missing member there ends the process and does not
 * just fail one expectation.
 */
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "widget-sandbox/json/json_reader.h"
#include "widget-sandbox/profile/widget_profile.h"

using namespace widget_sandbox;
using namespace widget_sandbox::profile;

TEST(WidgetProfile, the_user_agent_sheet_is_one_layer_of_43_zero_specificity_rules)
{
    std::string const& sheet = widget_profile_ua_stylesheet();
    EXPECT_EQ(sheet.size(), 3305u);
    EXPECT_TRUE(sheet.starts_with("@layer kw-ua{:where(html){")) << sheet.substr(0, 40);
    EXPECT_TRUE(sheet.ends_with("cursor:default}}"));
    // Every rule's selector list stands inside :where(); the layer holds 43 of them.
    size_t rules = 0;
    // The prefix "@layer kw-ua{" is 13 characters long, so the search starts just after the
    // layer's own brace. Each later opening brace counts as one rule.
    for (size_t at = sheet.find('{', 13); at != std::string::npos; at = sheet.find('{', at + 1)) {
        size_t start = sheet.rfind('}', at);
        // A selector begins right after the closing brace of the rule before it. The first rule
        // has none before it, so its selector begins at 13.
        start = start == std::string::npos || start < 13 ? 13 : start + 1;
        EXPECT_TRUE(sheet.substr(start, at - start).starts_with(":where(")) << sheet.substr(start, at - start);
        ++rules;
    }
    EXPECT_EQ(rules, 43u);
    // These samples are matched byte for byte, spacing and declaration order included.
    for (std::string_view piece : { ":where(body>:last-child){margin-bottom:0}",
             ":where(button:not([disabled])):active{opacity:var(--kv-button-pressed-opacity,.7)}",
             ":where(a[href]){color:var(--kv-theme-link-color);text-decoration:none}" }) {
        EXPECT_NE(sheet.find(piece), std::string::npos) << piece;
    }
}

TEST(WidgetProfile, the_document_carries_its_tables_and_feature_rows)
{
    // Uses the same parse arguments as `ua_stylesheet_of`, so the document is read here as it is
    // for the style sheet.
    auto root = json::json_parse_text(widget_profile_document(), 128, json::LoneSurrogates::Replace);
    ASSERT_TRUE(root && root->is_object());
    std::vector<std::string> keys;
    for (auto const& member : root->as_object()) {
        keys.push_back(member.key);
    }
    // Objects keep insertion order, so this comparison fixes the order of the top-level members as
    // well as their names.
    EXPECT_EQ(keys, (std::vector<std::string> { "$comment", "profile", "frozen", "decisions", "tables", "features" }));
    EXPECT_EQ(root->member_or_null("profile").as_number(), 1);
    EXPECT_EQ(root->member_or_null("decisions").as_object().size(), 33u);
    auto const& tables = root->member_or_null("tables");
    EXPECT_EQ(tables.member_or_null("html").member_or_null("elements").as_object().size(), 131u);
    EXPECT_EQ(tables.member_or_null("css").member_or_null("properties").as_array().size(), 216u);
    auto const& features = root->member_or_null("features").as_array();
    // Stops the test on a wrong row count, before the per-row checks add their own failures.
    ASSERT_EQ(features.size(), 280u);
    size_t in = 0;
    std::set<std::string> ids;
    for (auto const& row : features) {
        in += row.member_or_null("status").as_string() == "in" ? 1 : 0;
        ids.insert(row.member_or_null("id").as_string());
    }
    EXPECT_EQ(in, 202u);
    // The set drops duplicates, so a size equal to the number of rows means that no id is used
    // twice.
    EXPECT_EQ(ids.size(), 280u);
    EXPECT_TRUE(ids.contains("limit.haptic-rate") && ids.contains("kw.send-message") && ids.contains("sel.is-where"));
    // Every decision record has its text; every row names one of them, has a title, a match
    // except on 41 rows, a neutralise text exactly when it is out, a note on 75 rows, and the
    // conditional mark on the four features that only some clients draw.
    std::vector<std::string> decision_ids;
    for (auto const& member : root->member_or_null("decisions").as_object()) {
        decision_ids.push_back(member.key);
        EXPECT_TRUE(member.value.is_string() && !member.value.as_string().empty()) << member.key;
    }
    EXPECT_EQ(decision_ids,
        (std::vector<std::string> { "D3", "D3a", "D3b", "D4", "D5", "D6", "D8", "D11", "D12a", "D14", "D17", "D18",
            "D20", "D21", "D23", "inv1", "inv2", "inv4", "inv5", "inv6", "P1", "P1-grid", "P1-libs", "P1-ua", "SDK",
            "G1", "G2", "R1", "I1", "L1", "L2", "P1-safe-area", "L3" }));
    // The vector above keeps document order for the exact comparison; this set serves the
    // membership check made for each row.
    std::set<std::string> const decided(decision_ids.begin(), decision_ids.end());
    std::set<std::string> const match_keys { "properties", "apis", "tags", "canvas", "functions", "attrs", "values",
        "events", "selectors", "atrules", "svgTags", "media", "units" };
    size_t without_match = 0;
    size_t notes = 0;
    std::vector<std::string> conditional;
    for (auto const& row : features) {
        std::string const& id = row.member_or_null("id").as_string();
        SCOPED_TRACE(id);
        EXPECT_TRUE(decided.contains(row.member_or_null("decision").as_string()));
        EXPECT_FALSE(row.member_or_null("title").as_string().empty());
        auto const& match = row.member_or_null("match");
        // An absent "match" and an explicit null look the same here, because `member_or_null`
        // gives a null value for both.
        if (match.is_null()) {
            ++without_match;
        } else {
            // This has to be an assertion that leaves the test, since `as_object` on any other
            // kind would end the process.
            ASSERT_TRUE(match.is_object());
            for (auto const& list : match.as_object()) {
                EXPECT_TRUE(match_keys.contains(list.key)) << list.key;
                EXPECT_TRUE(list.value.is_array() && !list.value.as_array().empty()) << list.key;
            }
        }
        bool const out = row.member_or_null("status").as_string() == "out";
        // Checks both directions: a row that is out must have the text, and any other row must not
        // have it as a string.
        EXPECT_EQ(row.member_or_null("neutralise").is_string(), out);
        notes += row.member_or_null("note").is_string() ? 1 : 0;
        // Rows without the mark are passed over. Where it is a boolean it must be true, so an
        // explicit false fails.
        if (row.member_or_null("conditional").is_bool()) {
            EXPECT_TRUE(row.member_or_null("conditional").as_bool());
            conditional.push_back(id);
        }
    }
    EXPECT_EQ(without_match, 41u);
    EXPECT_EQ(notes, 75u);
    // The ids were gathered in row order, so moving one of these rows past another also changes
    // the result.
    EXPECT_EQ(conditional,
        (std::vector<std::string> {
            "css.filter.blur-brightness-drop-shadow", "css.backdrop-filter", "anim.waapi", "anim.waapi-css-control" }));
    // The document's lines end in CR LF, the last one too.
    EXPECT_TRUE(widget_profile_document().ends_with("}\r\n"));
}

TEST(WidgetProfile, a_document_without_the_sheet_gives_the_empty_text)
{
    struct Case {
        std::string_view document;
        std::string_view sheet;
    };
    // Among repeated keys the first wins, as `get` returns the first match. A number as the sheet,
    // or an array as "tables", gives the empty text because each lookup on a wrong kind falls back
    // to null. A trailing line end is accepted, but the stray "x" after the root makes the parse
    // fail, which discards the sheet already seen.
    Case const cases[] = {
        { R"({"tables":{"uaStylesheet":"a{}"}})", "a{}" },
        { "{\"tables\":{\"uaStylesheet\":\"a{}\"}}\r\n", "a{}" },
        { R"({"tables":{"uaStylesheet":"a{}","uaStylesheet":"b{}"}})", "a{}" },
        { R"({"tables":{"uaStylesheet":7}})", "" },
        { R"({"tables":["uaStylesheet"]})", "" },
        { R"({"other":{}})", "" },
        { R"({"tables":{"uaStylesheet":"a{}"}} x)", "" },
        { "not json", "" },
        { "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.document);
        EXPECT_EQ(ua_stylesheet_of(c.document), c.sheet);
    }
}

TEST(WidgetProfile, concurrent_first_callers_share_one_text)
{
    // Sized before any thread starts, so the elements never move and each thread writes only its
    // own slot without a lock.
    std::vector<std::string const*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs.
        threads.emplace_back([&seen, i] { seen[i] = &widget_profile_ua_stylesheet(); });
    }
    // Joining first makes every slot's write visible to the comparison below, and a thread object
    // destroyed while still joinable would end the process.
    for (auto& thread : threads) {
        thread.join();
    }
    for (auto const* text : seen) {
        // Pointers are compared, not characters: equal copies would not show that the text was
        // built once and shared.
        EXPECT_EQ(text, seen[0]);
    }
}
