/*
 * Checks the bridge between a sandboxed widget script and its host, first through the pure parsing
 * and answer-text functions and then through a booted engine. The engine tests feed JavaScript in
 * as an event payload; a small bundle evaluates it, and the bridge calls it makes end up as text
 * lines in a recording sink. Answers travel back as posted jobs, so the manual timers have to be
 * fired before an answer can be seen. Expectations compare those lines, which makes the wording
 * and order of reports part of what is tested. Time stands still unless a test advances it, so
 * interval limits can be hit exactly.
 */
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "widget-sandbox/engine/bridge.h"
#include "widget-sandbox/engine/engine.h"
#include "widget-sandbox/engine/testing/engine_doubles.h"
#include "widget-sandbox/json/json_value.h"

using namespace widget_sandbox;
using namespace widget_sandbox::engine;
using namespace widget_sandbox::engine::testing;

namespace {

// A widget whose "event" handler evaluates the payload as code (so each event makes bridge
// calls) and whose "bridge" handler logs what the bridge answers.
struct BridgeWidget {
    // The bridge's rules are read at the millisecond: time moves only as the test says.
    std::shared_ptr<TestPlatform> platform = std::make_shared<TestPlatform>(TestPlatform::Steady::Frozen);
    // Owned by the fixture even when it is not attached, so a test can assert that nothing reached
    // it.
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    // Serves the engine both as its timer setter and as its poster. It is declared before the
    // engine, so the fixture lets go of the engine first and the engine's destructor can still
    // cancel its timers.
    ManualTimers timers;
    std::shared_ptr<host::EngineShared> shared;
    std::shared_ptr<Engine> engine;

    // The engine is already booted when the constructor returns, so boot lines are in the sink
    // before a test starts; tests that compare whole lists call clear_reports() first.
    explicit BridgeWidget(host::HostConfig config = default_config(), bool attach_sink = true)
    {
        auto bundles = std::make_shared<BundleTexts>();
        // H is the raw host call, taking an op and its payload. B builds the bridge payload, so
        // B('copyText', ['x']) sends ["copyText",["x"]]. The "bridge" handler logs with the prefix
        // "answer ", which is why the tests look for "log info answer ".
        bundles->sandbox = test_bundle("handlers.event = function (code) { eval(code); };"
                                       "handlers.bridge = function (answer) { H('log', 'info:answer ' + answer); };"
                                       "function B(method, args) { H('bridge', JSON.stringify([method, args])); }");
        // The engine checks the stamps of the sandbox and validator texts before it runs anything,
        // so a bare stamp is enough here. The renderer text stays empty, which the engine accepts.
        bundles->validator = std::string(test_stamp());
        shared = std::make_shared<host::EngineShared>(std::move(config), platform);
        // Has to come before boot(), or the lines written while booting would be lost.
        if (attach_sink) {
            shared->set_host_sink(sink);
        }
        // The null cache argument makes the engine fall back to the process-wide compiled script
        // cache. The engine must be owned by a shared_ptr, because boot() takes a weak pointer to
        // it for the host functions.
        engine = std::make_shared<Engine>(
            shared, bundles, "<p>w</p>", timers.setter(), nullptr,
            [](json::JsonValue const& request) {
                // The reply shows whether the engine handed over the parsed object: only a request
                // with a "format" member gives "formatted".
                return request.get("format") ? std::string("formatted") : std::string("no format");
            },
            timers.poster());
        engine->boot();
    }

    // Both quotas are 1e9 ms, far more than a test can use, so events run at once instead of being
    // deferred by throttling. Queries and the wallet are on; tests switch off what they want
    // refused.
    static host::HostConfig default_config()
    {
        host::HostConfig config;
        config.cpu_limit_ms = 10000;
        // 16 << 20 is 16,777,216 bytes, that is 16 MiB.
        config.memory_limit_bytes = 16 << 20;
        config.cpu_quota_ms = 1e9;
        config.main_thread_quota_ms = 1e9;
        config.context.can_query = true;
        config.context.wallet = true;
        return config;
    }

    // Runs `code` in an "event" task, then the jobs it posted (the bridge's answers).
    void event(std::string_view code)
    {
        // After boot the event runs inside this call, so reports made directly by the bridge are
        // in the sink on return. Answers are only posted by then, which is why fire_all() follows.
        engine->deliver_event("event", std::string(code));
        timers.fire_all();
    }
    // Runs `code` in the task of tap `serial`.
    void tap(int32_t serial, std::string_view code)
    {
        // The engine reads the serial from the event name and dispatches the payload as a plain
        // "event", so the same handler evaluates the code.
        engine->deliver_event("activation:" + std::to_string(serial), std::string(code));
        timers.fire_all();
    }
    std::vector<std::string> reports() const
    {
        std::vector<std::string> out;
        for (auto const& line : sink->lines()) {
            if (!line.starts_with("log info loaded") && !line.starts_with("log info boot")
                && !line.starts_with("diag boot") && line != "loaded") {
                out.push_back(line);
            }
        }
        return out;
    }
    // Only moves a mark; the sink keeps its lines. lines_starting() on the sink therefore still
    // counts what came before the mark, while new_reports() does not.
    void clear_reports() { seen = sink->lines().size(); }
    std::vector<std::string> new_reports() const
    {
        auto const all = sink->lines();
        // The start is held to the number of lines, so the range stays valid even if the sink has
        // fewer lines than the mark.
        return std::vector<std::string>(all.begin() + static_cast<ptrdiff_t>(std::min(seen, all.size())), all.end());
    }
    // Index of the first sink line that new_reports() returns.
    size_t seen { 0 };
};

}

// The parser returns either a call with normalized arguments or the text of the method it
// rejected. An empty `rejected` selects the accepted branch, so a case that expects an empty
// rejected name cannot be written in this table.
TEST(BridgeCalls, parse_checks_every_method_and_names_the_rejected_one)
{
    struct Case {
        std::string payload;
        // The method text of a rejected call, or empty for an accepted one.
        std::string rejected;
        // For an accepted call: the host's argument text.
        std::string_view arguments;
    };
    // Several rows are boundary pairs. Request ids must be whole numbers from 1 to 2147483647, so
    // 0, 1.5 and 2147483648 fail. A payload without a usable method is named "undefined", a method
    // that is not a string is named by its JSON text, and names are cut to 64 bytes. An accepted
    // link comes back normalized: the scheme and host in lower case and the accented letter as
    // %C3%A9.
    Case const cases[] = {
        { R"(["ready",[]])", "", "[]" },
        { R"(["ready"])", "ready", "" },
        { R"(["ready",[1]])", "ready", "" },
        { R"(["ready",[],"ignored"])", "", "[]" },
        { "not json", "undefined", "" },
        { "[]", "undefined", "" },
        { R"({"0":"ready"})", "undefined", "" },
        { R"([7,[]])", "7", "" },
        { R"([{"a":[1,2]},[]])", R"({"a":[1,2]})", "" },
        { R"(["Ready",[]])", "Ready", "" },
        { "[\"" + std::string(70, 'm') + "\",[]]", std::string(64, 'm'), "" },
        // A cut keeps whole characters: 63 bytes and a two-byte character make 65.
        { "[\"" + std::string(63, 'm') + "\xC3\xA9\",[]]", std::string(63, 'm'), "" },
        { R"(["haptic",["selection"]])", "", R"(["selection"])" },
        { R"(["haptic",["impact","heavy"]])", "", R"(["impact","heavy"])" },
        { R"(["haptic",["impact","loud"]])", "haptic", "" },
        { "[\"openLink\",[\"HTTPS://Example.COM/caf\xC3\xA9\"]]", "", R"(["https://example.com/caf%C3%A9"])" },
        { R"(["openLink",["https://korvane.me/x"]])", "openLink", "" },
        { R"(["openKorvaneLink",["https://korvane.me/x"]])", "", R"(["https://korvane.me/x"])" },
        { R"(["openLink",["http://example.com/"]])", "openLink", "" },
        { R"(["openLink",["https://example.com/",1]])", "openLink", "" },
        { R"(["copyText",["hello"]])", "", R"(["hello"])" },
        { R"(["copyText",[""]])", "copyText", "" },
        { R"(["copyText",[5]])", "copyText", "" },
        { R"(["setResizeAnchor",["top"]])", "", R"(["top"])" },
        { R"(["setResizeAnchor",["middle"]])", "setResizeAnchor", "" },
        { R"(["watchPublicData",[true]])", "", "[true]" },
        { R"(["watchPublicData",[1]])", "watchPublicData", "" },
        { R"(["request",[1,"x"]])", "", R"([1,"x"])" },
        { R"(["request",[2147483647,"x",{"wallet":true}]])", "", R"([2147483647,"x",{"wallet":true}])" },
        { R"(["request",[0,"x"]])", "request", "" },
        { R"(["request",[1.5,"x"]])", "request", "" },
        { R"(["request",[2147483648,"x"]])", "request", "" },
        { R"(["request",[1,""]])", "request", "" },
        { R"(["request",[1,"x",{"other":1}]])", "request", "" },
        { R"(["wallet",[3,"signData",{"type":"text","text":"hi"},"d"]])", "",
            R"([3,"signData",{"type":"text","text":"hi"},"d"])" },
        { R"(["wallet",[3,"signData",{"type":"text","text":"hi"}]])", "wallet", "" },
        { R"(["wallet",[3,"pay",{},"d"]])", "wallet", "" },
    };
    for (auto const& c : cases) {
        // Puts the payload in the failure message; without it a failed row could not be told from
        // its neighbours.
        SCOPED_TRACE(c.payload);
        auto parsed = parse_bridge_call(c.payload);
        if (c.rejected.empty()) {
            // The alternative is asserted first, since std::get on the wrong one throws instead of
            // reporting a test failure.
            ASSERT_TRUE(std::holds_alternative<BridgeCall>(parsed));
            EXPECT_EQ(std::get<BridgeCall>(parsed).arguments, c.arguments);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
            EXPECT_EQ(std::get<std::string>(parsed), c.rejected);
        }
    }
}

// Compares whole strings rather than parsed JSON, because member order is part of the format. A
// missing result is written as null and not left out.
TEST(BridgeCalls, answers_keep_their_member_order_and_map_the_host_codes)
{
    EXPECT_EQ(answer_result_text(7, "r"), R"({"type":"answer","id":7,"result":"r"})");
    EXPECT_EQ(answer_result_text(7, std::nullopt), R"({"type":"answer","id":7,"result":null})");
    EXPECT_EQ(answer_refusal_text(7, "NOT_ALLOWED", "preview"),
        R"({"type":"answer","id":7,"error":"NOT_ALLOWED","reason":"preview"})");
    // Entry n answers host code n + 1. Requests fold codes 3, 4 and 5 into FAILED, while wallet
    // calls tell them apart: code 4 is FAILED for a request and REJECTED for a wallet call.
    std::string_view const request_codes[] = { "TIMEOUT", "RATE_LIMITED", "FAILED", "FAILED", "FAILED", "NOT_ALLOWED" };
    std::string_view const wallet_codes[]
        = { "TIMEOUT", "RATE_LIMITED", "FAILED", "REJECTED", "BAD_REQUEST", "NOT_ALLOWED" };
    // The bounds match the six entries of both tables; a new code needs a new entry in each.
    for (int32_t code = 1; code <= 6; ++code) {
        EXPECT_EQ(host_error_text(code, false), request_codes[code - 1]) << code;
        EXPECT_EQ(host_error_text(code, true), wallet_codes[code - 1]) << code;
    }
}

// Covers calls that work in any visible task beside those bound to a tap, and then how tap serials
// are used up.
TEST(BridgeEngine, ready_links_haptics_and_copies_reach_the_host_under_the_tap_rule)
{
    BridgeWidget widget;
    widget.clear_reports();
    // The last call leaves out its arguments. JSON.stringify writes undefined inside an array as
    // null, so the bridge receives ["ready",null] and rejects it, although the name "ready" is
    // known.
    widget.event("B('ready', []); B('setResizeAnchor', ['bottom']); B('watchPublicData', [false]);"
                 "B('haptic', ['selection']); B('openLink', ['https://example.com/']); B('ready');");
    // The whole list is compared, so this also proves that reports keep the order of the calls and
    // that nothing else was sent.
    EXPECT_EQ(widget.new_reports(),
        (std::vector<std::string> { "bridge ready []", "anchor bottom", "watchPublicData false",
            "bridge haptic [\"selection\"]",
            "diag activation-blocked openLink ignored: it needs a tap on the visible widget and runs in that tap's "
            "handler, one call per tap (called from the event task)",
            "diag bridge-rejected ready: unknown method or malformed arguments" }));
    // One tap serves one tap-bound call; an older tap serves none.
    widget.clear_reports();
    // Serial 4 is used up by the first copy, so the second one in the same task is blocked.
    widget.tap(4, "B('copyText', ['one']); B('copyText', ['two']);");
    // Serial 3 is not greater than the used serial 4, so a late tap brings nothing.
    widget.tap(3, "B('copyText', ['three']);");
    widget.tap(5, "B('openKorvaneLink', ['https://korvane.me/x']);");
    auto const reports = widget.new_reports();
    // Stops the test here on a wrong count, because the lines below index the vector directly.
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0], "copy one");
    EXPECT_TRUE(reports[1].starts_with("diag activation-blocked copyText ignored")) << reports[1];
    EXPECT_TRUE(reports[2].starts_with("diag activation-blocked copyText ignored")) << reports[2];
    EXPECT_EQ(reports[3], "bridge openKorvaneLink [\"https://korvane.me/x\"]");
}

// The tap serial is read from the event's name as a saturated leading integer; a tap serves
// only when its serial is greater than the last one used.
TEST(BridgeEngine, activation_names_give_the_tap_serial_they_start_with)
{
    struct Case {
        std::string_view name;
        bool copies;
    };
    // The rows run in order against one widget. " \t+7x" skips the white space, takes the sign and
    // stops at x, giving 7, which serves. The second 7 is not greater than the last used serial, 8
    // is. 99999999999 saturates to 2147483647, and after that no serial can be greater, so the
    // last row is blocked. Missing digits give 0, which like a negative serial means no tap.
    Case const cases[] = {
        { "activation:", false },
        { "activation:abc", false },
        { "activation:-5", false },
        { "activation: \t+7x", true },
        { "activation:7", false },
        { "activation:8", true },
        { "activation:99999999999", true },
        { "activation:2147483647", false },
    };
    // Shared by all rows on purpose, as the last used serial has to carry over; reordering the
    // table changes the expected results.
    BridgeWidget widget;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        widget.clear_reports();
        // Calls deliver_event() directly, since tap() can only build well-formed names.
        widget.engine->deliver_event(std::string(c.name), "B('copyText', ['x']);");
        widget.timers.fire_all();
        auto const reports = widget.new_reports();
        ASSERT_EQ(reports.size(), 1u);
        if (c.copies) {
            EXPECT_EQ(reports[0], "copy x");
        } else {
            EXPECT_TRUE(reports[0].starts_with("diag activation-blocked copyText")) << reports[0];
        }
    }
}

TEST(BridgeEngine, a_hidden_widget_and_a_timer_get_no_tap_and_compat_needs_none)
{
    {
        BridgeWidget widget;
        // Hiding the widget sends it a "visibility" event, so the lines are cleared only
        // afterwards.
        widget.engine->visibility_changed(false);
        widget.clear_reports();
        widget.tap(2, "B('copyText', ['hidden']);");
        auto const reports = widget.new_reports();
        // Calling back() on an empty vector is undefined, so the test has to stop first.
        ASSERT_FALSE(reports.empty());
        EXPECT_TRUE(reports.back().starts_with("diag activation-blocked copyText")) << reports.back();
    }
    {
        auto config = BridgeWidget::default_config();
        config.policy = "compat";
        BridgeWidget widget(config);
        widget.clear_reports();
        // Two copies in one ordinary event both pass: under this policy neither the need for a tap
        // nor the limit of one call per tap applies.
        widget.event("B('copyText', ['a']); B('copyText', ['b']);");
        EXPECT_EQ(widget.new_reports(), (std::vector<std::string> { "copy a", "copy b" }));
    }
}

// The cap limits reports to the host, not the answers a script gets.
TEST(BridgeEngine, counted_reports_stop_at_twenty_and_count_only_with_a_sink)
{
    // Thirty rejected calls run with no sink attached. If they counted, the twenty reports
    // expected after the sink is attached could not appear.
    BridgeWidget widget(BridgeWidget::default_config(), false);
    widget.event("for (var i = 0; i < 30; i++) B('nothing', []);");
    EXPECT_TRUE(widget.sink->lines().empty());
    widget.shared->set_host_sink(widget.sink);
    widget.event("for (var i = 0; i < 30; i++) B('nothing', []);");
    EXPECT_EQ(widget.sink->lines_starting("diag bridge-rejected nothing").size(), 20u);
    // The 21st refused request is still answered.
    widget.clear_reports();
    // Background queries are off and there is no tap, so all 25 requests are refused. They use H
    // directly and build the same payload that B would.
    widget.event("for (var i = 1; i <= 25; i++) H('bridge', JSON.stringify(['request', [i, 'x']]));");
    auto const reports = widget.new_reports();
    // Refused requests have their own count: the twenty rejected-call reports above did not use it
    // up.
    EXPECT_EQ(widget.sink->lines_starting("diag request-blocked request refused (no-activation)").size(), 20u);
    EXPECT_EQ(widget.sink->lines_starting("log info answer {\"type\":\"answer\"").size(), 25u);
    // Id 25 shows that answers go on after the reports have stopped at twenty.
    EXPECT_EQ(widget.sink->lines_starting("log info answer ").back(),
        R"(log info answer {"type":"answer","id":25,"error":"NOT_ALLOWED","reason":"no-activation"})");
}

// The table proves which rule wins when several could apply; the second part proves that one
// request is in flight at a time.
TEST(BridgeEngine, requests_follow_the_rules_in_order_and_are_answered_once)
{
    struct Case {
        std::string_view name;
        bool can_query;
        bool wallet;
        bool background;
        bool tap;
        std::string_view options;
        std::string_view expected;
    };
    // Rows leave later rules satisfied so that the refusal can have only one cause. With queries
    // off, the wallet, background and tap columns are all true, and the answer is still
    // "disabled". The wallet-flagged row has background on, which shows that background permission
    // does not replace the tap.
    Case const cases[] = {
        { "queries off", false, true, true, true, "", R"("error":"NOT_ALLOWED","reason":"disabled")" },
        { "wallet flag without a wallet", true, false, true, true, R"(,{"wallet":true})",
            R"("error":"NOT_ALLOWED","reason":"no-wallet")" },
        { "a tap sends", true, true, false, true, "", "request x" },
        { "a wallet-flagged request needs a tap", true, true, true, false, R"(,{"wallet":true})",
            R"("error":"NOT_ALLOWED","reason":"no-activation")" },
        { "background on, visible", true, true, true, false, "", "request x" },
        { "no background, no tap", true, true, false, false, "", R"("error":"NOT_ALLOWED","reason":"no-activation")" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = BridgeWidget::default_config();
        config.context.can_query = c.can_query;
        config.context.wallet = c.wallet;
        config.context.background_query = c.background;
        BridgeWidget widget(config);
        widget.clear_reports();
        std::string const code = "H('bridge', JSON.stringify(['request', [9, 'x'" + std::string(c.options) + "]]))";
        if (c.tap) {
            // The options text is JSON, so here it is pasted into a ready JSON string. In the
            // other branch it is pasted into a JavaScript array literal, where the same text is
            // valid too.
            widget.tap(1, "H('bridge', '[\"request\",[9,\"x\"" + std::string(c.options) + "]]')");
        } else {
            widget.event(code);
        }
        // Lines are joined because the expected text may be a request line or part of an answer
        // line, possibly with diagnostics around it.
        std::string all;
        for (auto const& line : widget.new_reports()) {
            all += line + "\n";
        }
        EXPECT_NE(all.find(c.expected), std::string::npos) << all;
    }

    // In flight: a second request is busy; the first answer counts, a second is ignored.
    BridgeWidget widget;
    widget.tap(1, "B('request', [1, 'a']); B('request', [2, 'b']);");
    EXPECT_EQ(widget.sink->lines_starting("log info answer ").back(),
        R"(log info answer {"type":"answer","id":2,"error":"BUSY","reason":"busy"})");
    // The argument is the position in the sink's list of recorded calls, not the script's request
    // id. The refused second request never reached the sink, so position 0 is request 1.
    ASSERT_TRUE(
        widget.sink->answer(0, host::RequestResult::make_result(std::string("done"), host::RequestFailure::None)));
    widget.sink->answer(0, host::RequestResult::make_result(std::string("again"), host::RequestFailure::None));
    // Both host answers are given before the jobs run, so this also covers a second answer that
    // arrives while the first is still waiting to be delivered.
    widget.timers.fire_all();
    auto answers = widget.sink->lines_starting("log info answer ");
    EXPECT_EQ(answers.back(), R"(log info answer {"type":"answer","id":1,"result":"done"})");
    // Two in total: the busy answer for id 2 and the result for id 1. A third would mean that the
    // repeated host answer got through.
    EXPECT_EQ(answers.size(), 2u);
}

// Each row gives one host result to a pending call with id 5 and compares the exact answer the
// script receives.
TEST(BridgeEngine, host_results_are_checked_and_errors_mapped)
{
    struct Case {
        std::string_view name;
        bool wallet;
        host::RequestResult result;
        std::string answer;
        bool rejected;
    };
    std::string const full(1024, 'r');
    // The result limit is 1024 bytes inclusive. The NUL row passes an explicit length of 3,
    // because a plain literal would end at the NUL. A result that fails its check turns into
    // INVALID_ANSWER and a report, while a host error code is answered without a report.
    Case const cases[] = {
        { "1024 bytes", false, host::RequestResult::make_result(full, host::RequestFailure::None),
            "{\"type\":\"answer\",\"id\":5,\"result\":\"" + std::string(1024, 'r') + "\"}", false },
        { "1025 bytes", false, host::RequestResult::make_result(full + "r", host::RequestFailure::None),
            R"({"type":"answer","id":5,"error":"INVALID_ANSWER"})", true },
        { "a NUL byte", false, host::RequestResult::make_result(std::string("a\0b", 3), host::RequestFailure::None),
            R"({"type":"answer","id":5,"error":"INVALID_ANSWER"})", true },
        { "broken UTF-8", false, host::RequestResult::make_result(std::string("\xC3"), host::RequestFailure::None),
            R"({"type":"answer","id":5,"error":"INVALID_ANSWER"})", true },
        { "no text", false, host::RequestResult::make_result(std::nullopt, host::RequestFailure::None),
            R"({"type":"answer","id":5,"result":null})", false },
        { "request code 4", false, host::RequestResult::make_result(std::nullopt, host::RequestFailure::Rejected),
            R"({"type":"answer","id":5,"error":"FAILED"})", false },
        { "wallet code 4", true, host::RequestResult::make_result(std::nullopt, host::RequestFailure::Rejected),
            R"({"type":"answer","id":5,"error":"REJECTED"})", false },
        { "no handler", false, host::RequestResult::make_unsupported(),
            R"({"type":"answer","id":5,"error":"NOT_ALLOWED","reason":"unsupported"})", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh widget for each row, so the call is at position 0 and serial 1 has not been
        // used.
        BridgeWidget widget;
        widget.tap(1,
            c.wallet ? R"(B('wallet', [5, 'signData', { type: 'text', text: 'hi' }, 'd']))" : "B('request', [5, 'x'])");
        ASSERT_TRUE(widget.sink->answer(0, c.result));
        widget.timers.fire_all();
        EXPECT_EQ(widget.sink->lines_starting("log info answer ").back(), "log info answer " + std::string(c.answer));
        EXPECT_EQ(widget.sink->lines_starting("diag answer-rejected ").size(), c.rejected ? 1u : 0u);
        // The flag is cleared: the next tap's request goes out.
        widget.tap(2, "B('request', [6, 'y'])");
        // A rejected result must release the in-flight slot as well, or this request would be
        // answered BUSY.
        EXPECT_EQ(widget.sink->lines_starting("request y").size(), 1u);
    }
    // Without a sink a request is answered as one without a handler.
    BridgeWidget alone(BridgeWidget::default_config(), false);
    alone.shared->set_host_sink(nullptr);
    alone.tap(1, "B('request', [8, 'x'])");
    EXPECT_TRUE(alone.sink->lines().empty());
}

TEST(BridgeEngine, background_requests_wait_for_visibility_and_keep_five_seconds_apart)
{
    auto config = BridgeWidget::default_config();
    config.context.background_query = true;
    BridgeWidget widget(config);
    // Delivers the host's answer through to the script. Without it the next request would be
    // refused as busy, and the interval rule would not be reached.
    auto answer = [&](size_t index) {
        widget.sink->answer(index, host::RequestResult::make_result(std::string("ok"), host::RequestFailure::None));
        widget.timers.fire_all();
    };
    widget.event("B('request', [1, 'first'])");
    EXPECT_EQ(widget.sink->lines_starting("request ").size(), 1u);
    answer(0);
    // 4.999 s after the send is refused and 5.000 s is accepted, so the interval includes its end.
    // The refused attempt does not restart it.
    widget.platform->advance(4.999);
    widget.event("B('request', [2, 'early'])");
    EXPECT_EQ(widget.sink->lines_starting("log info answer ").back(),
        R"(log info answer {"type":"answer","id":2,"error":"RATE_LIMITED","reason":"rate-limited"})");
    widget.platform->advance(0.001);
    widget.event("B('request', [3, 'later'])");
    EXPECT_EQ(widget.sink->lines_starting("request ").back(), "request later");
    // Position 1, since the rate-limited request 2 was never sent to the sink.
    answer(1);
    // Hidden: held without an answer, sent as the widget becomes visible.
    widget.engine->visibility_changed(false);
    // The held request already takes the single slot, so the one beside it is answered busy at
    // once.
    widget.event("B('request', [4, 'held']); B('request', [5, 'busy']);");
    EXPECT_EQ(widget.sink->lines_starting("request ").back(), "request later");
    EXPECT_EQ(widget.sink->lines_starting("log info answer ").back(),
        R"(log info answer {"type":"answer","id":5,"error":"BUSY","reason":"busy"})");
    // The clock has not moved since "later" was sent. The held request still goes out, because
    // becoming visible lifts the interval.
    widget.engine->visibility_changed(true);
    EXPECT_EQ(widget.sink->lines_starting("request ").back(), "request held");
    answer(2);
    EXPECT_EQ(widget.sink->lines_starting("log info answer ").back(),
        R"(log info answer {"type":"answer","id":4,"result":"ok"})");
    // The held request's send counts as the last background send.
    widget.event("B('request', [6, 'soon'])");
    EXPECT_EQ(widget.sink->lines_starting("log info answer ").back(),
        R"(log info answer {"type":"answer","id":6,"error":"RATE_LIMITED","reason":"rate-limited"})");
}

// A successful answer to a request made by a tap permits one wallet call without a new tap, within
// ten seconds.
TEST(BridgeEngine, a_tap_made_answer_opens_one_wallet_follow_up_for_ten_seconds)
{
    std::string const wallet_call = "B('wallet', [2, 'signData', { type: 'text', text: 'hi' }, 'd'])";
    std::string const refused
        = R"(log info answer {"type":"answer","id":2,"error":"NOT_ALLOWED","reason":"no-activation"})";
    auto answer = [](BridgeWidget& widget, size_t index, host::RequestFailure failure) {
        widget.sink->answer(index, host::RequestResult::make_result(std::string("ok"), failure));
        widget.timers.fire_all();
    };
    // The window includes its end: 10.0 s still passes, 10.001 s does not.
    for (double const after : { 10.0, 10.001 }) {
        SCOPED_TRACE(after);
        BridgeWidget widget;
        widget.tap(1, "B('request', [1, 'x'])");
        answer(widget, 0, host::RequestFailure::None);
        widget.platform->advance(after);
        // Two calls in one task show both outcomes. Inside the window one goes out and the other
        // is busy; outside it both are refused and reported.
        widget.event(wallet_call + ";" + wallet_call);
        auto const wallets = widget.sink->lines_starting("wallet ");
        if (after > 10.0) {
            EXPECT_TRUE(wallets.empty());
            EXPECT_EQ(widget.sink->lines_starting("log info answer ").back(), refused);
            EXPECT_EQ(
                widget.sink->lines_starting("diag request-blocked wallet.signData refused (no-activation): ").size(),
                2u);
            continue;
        }
        // One follow-up; the call beside it waits its turn.
        ASSERT_EQ(wallets.size(), 1u);
        // The script's id 2 is not in the recorded call, yet the answer below carries it, so the
        // engine matches the two itself.
        EXPECT_EQ(wallets[0], R"(wallet [1,"signData",{"type":"text","text":"hi"},"d"])");
        EXPECT_EQ(widget.sink->lines_starting("log info answer ").back(),
            R"(log info answer {"type":"answer","id":2,"error":"BUSY","reason":"busy"})");
        // An error answer opens no window: the next call needs a tap again.
        answer(widget, 1, host::RequestFailure::Timeout);
        EXPECT_EQ(widget.sink->lines_starting("log info answer ").back(),
            R"(log info answer {"type":"answer","id":2,"error":"TIMEOUT"})");
        widget.event(wallet_call);
        EXPECT_EQ(widget.sink->lines_starting("wallet ").size(), 1u);
        EXPECT_EQ(widget.sink->lines_starting("log info answer ").back(), refused);
        // Serial 2 is greater than the used serial 1, so the call is allowed again without a
        // follow-up window.
        widget.tap(2, wallet_call);
        EXPECT_EQ(widget.sink->lines_starting("wallet ").size(), 2u);
    }
}

TEST(BridgeEngine, a_preview_takes_no_action_and_answers_its_requests)
{
    auto config = BridgeWidget::default_config();
    config.context.preview = true;
    BridgeWidget widget(config);
    widget.clear_reports();
    // "ready" passes and the other two are blocked, but only the request is answered, so a script
    // waiting on it is not left hanging. The answer comes last because it is posted, while the
    // reports are written during the calls.
    widget.event("B('haptic', ['selection']); B('ready', []); B('request', [7, 'x']);");
    EXPECT_EQ(widget.new_reports(),
        (std::vector<std::string> {
            "diag preview-blocked haptic ignored: a preview (an inline result not sent yet) takes no actions",
            "bridge ready []",
            "diag preview-blocked request ignored: a preview (an inline result not sent yet) takes no actions",
            R"(log info answer {"type":"answer","id":7,"error":"NOT_ALLOWED","reason":"preview"})" }));
}

TEST(BridgeEngine, haptics_are_limited_and_a_flood_of_calls_is_contained)
{
    // The flood runs 40,000 bridge calls in one task: room enough on the CPU limit that a
    // sanitizer build on a loaded machine still finishes it (the limit is not what is tested).
    auto config = BridgeWidget::default_config();
    config.cpu_limit_ms = 120000;
    BridgeWidget widget(config);
    widget.clear_reports();
    // The clock stands still, so all eight calls fall at the same moment: five pass, and the three
    // dropped ones share one report.
    widget.event("for (var i = 0; i < 8; i++) B('haptic', ['selection']);");
    EXPECT_EQ(widget.sink->lines_starting("bridge haptic").size(), 5u);
    EXPECT_EQ(widget.sink->lines_starting("diag haptic-limit ").size(), 1u);
    // A flood of requests and rejected calls: one request goes out, every other is answered
    // or dropped, the reports stop at their caps and the widget goes on.
    widget.tap(1, "for (var i = 1; i <= 20000; i++) { B('request', [i, 'f']); B('bogus', []); }");
    EXPECT_EQ(widget.sink->lines_starting("request ").size(), 1u);
    EXPECT_EQ(widget.sink->lines_starting("diag request-blocked ").size(), 20u);
    EXPECT_EQ(widget.sink->lines_starting("diag bridge-rejected ").size(), 20u);
    // One of the 20,000 requests is in flight and never answered here; the other 19,999 get a busy
    // answer.
    EXPECT_EQ(widget.sink->lines_starting("log info answer ").size(), 19999u);
    EXPECT_FALSE(widget.engine->is_terminated());
}

TEST(WidgetEngineIntl, the_intl_service_answers_json_objects_only)
{
    BridgeWidget widget;
    // The inputs are an object, an array and text that is not JSON. The last two are answered with
    // an empty string before the service is called, so the log line ends in two bare separators.
    widget.event("H('log', 'info:' + H('intl', '{\"format\":1}') + '|' + H('intl', '[1]') + '|' + H('intl', 'x'))");
    EXPECT_EQ(widget.sink->lines_starting("log info formatted").size(), 1u);
    EXPECT_EQ(widget.sink->lines_starting("log info ").back(), "log info formatted||");
}
