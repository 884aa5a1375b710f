/*
 * Boots validators on small hand-written bundle scripts and checks the texts, counts, reports and
 * CPU charges that come back. `validator_bundle` puts a stamp before its script so that the boot
 * accepts it; `boot` runs it with the theme "dark" and a relay that collects each report as a
 * pair. The tests then call globals by name or ask for the node count, and compare the collected
 * reports as well, since an empty answer alone does not tell a failure from a method that answered
 * no text. A script keeps its state between calls, so each test boots its own validator.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "widget-sandbox/engine/testing/engine_doubles.h"
#include "widget-sandbox/engine/validator.h"
#include "widget-sandbox/host/runtime_entry.h"

using namespace widget_sandbox;
using namespace widget_sandbox::engine;

namespace {

using Reports = std::vector<std::pair<std::string, std::string>>;

// What one boot left behind: on success `validator` is set and `failure` is empty, on failure
// `validator` is null and `failure` holds the error text. A stamp mismatch counts as a success
// here and shows only in `reports`.
struct Booted {
    std::unique_ptr<Validator> validator;
    std::shared_ptr<host::hosted::FatalSlot> fatal = std::make_shared<host::hosted::FatalSlot>();
    std::shared_ptr<Reports> reports = std::make_shared<Reports>();
    std::string failure;
};

// The stamp has to come first in the text; a bundle without one boots into a validator without
// globals.
std::string stamped(std::string_view code) { return std::string(engine::testing::test_stamp()) + std::string(code); }

// A validator bundle whose `__kwValidator` has every method; `extra` may replace some.
std::string validator_bundle(std::string_view extra = {})
{
    // `nodeCount` looks up the variable `count` at each call, so code appended through `extra` can
    // assign a new function to it after the object was built. `journal` records the calls whose
    // wrappers hide the return value, and `seen` reads it back.
    return stamped(R"(var journal = [];
var __kwValidator = {
  create: function (t) { journal.push('create ' + t); return 'not empty'; },
  processOps: function (j) { if (j === 'throw') throw new Error('bad ops'); if (j === 'spin') for (;;) {} return '[' + j + ']'; },
  validateQuery: function (j) { return 7; },
  validateListen: function (j) { return j; },
  validatePreventDefault: function (j) { return j; },
  validateAnim: function (j) { return j; },
  setTheme: function (t) { return 'theme ' + t; },
  rewriteMediaQuery: function (q) { return q.toUpperCase(); },
  nodeCount: function () { return count(); },
  markLoaded: function () { journal.push('loaded'); return 'not empty'; },
};
var count = function () { return 0; };
globalThis.seen = function () { return journal.join(','); };
)") + std::string(extra);
}

// The default empty renderer text skips the renderer's stamp check, so most tests pass only a
// validator bundle.
Booted boot(std::string validator, std::string renderer = {}, std::string sandbox = engine::testing::test_bundle())
{
    Booted booted;
    host::OpeningRecord const opening { std::move(sandbox), std::move(validator), std::move(renderer) };
    // The relay holds its own reference to the list, not one to the local `booted`, so reports
    // made by calls after this function returned still land in the list the caller sees.
    auto reports = booted.reports;
    auto result = Validator::boot("dark", std::make_shared<engine::testing::TestPlatform>(), booted.fatal, opening,
        [reports](std::string_view kind, std::string_view detail) {
            // The views are copied into strings because the list is read long after the relay call
            // is over.
            reports->emplace_back(std::string(kind), std::string(detail));
        });
    if (result.is_error()) {
        booted.failure = result.error().text();
    } else {
        booted.validator = result.release_value();
    }
    return booted;
}

}

TEST(Validator, the_wrappers_answer_the_bundles_texts_and_their_fixed_empty_answers)
{
    auto booted = boot(validator_bundle());
    ASSERT_EQ(booted.failure, "");
    auto& v = *booted.validator;
    struct Case {
        std::string_view function;
        std::vector<std::string> arguments;
        std::string answer;
    };
    Case const cases[] = {
        { "__v_processOps", { "1,2" }, "[1,2]" },
        { "__v_setTheme", { "light" }, "theme light" },
        { "__v_rewriteMediaQuery", { "(min-width: 1px)" }, "(MIN-WIDTH: 1PX)" },
        { "__v_validateListen", { "[\"click\"]" }, "[\"click\"]" },
        // A number is no text.
        { "__v_validateQuery", { "{}" }, "" },
        // These wrappers answer the empty text whatever the bundle's method returns.
        { "__v_markLoaded", {}, "" },
        { "__v_create", { "x" }, "" },
        // The bundle has no setPolicy.
        { "__v_setPolicy", { "strict" }, "" },
        // A global that is no function.
        { "__v_missing", {}, "" },
    };
    // The order of the cases matters: the journal checked below lists the calls in the order they
    // ran.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.function);
        EXPECT_EQ(v.call(c.function, c.arguments), c.answer);
    }
    // "create dark" comes from the boot itself; the other two entries prove that the wrappers with
    // a fixed empty answer still reached the bundle. `seen` has no wrapper, which shows that
    // `call` takes the name of any global function.
    EXPECT_EQ(v.call("seen", {}), "create dark,loaded,create x");
    // The bundle ran imported from the process's compiled-script cache, as a second validator's does.
    EXPECT_TRUE(v.bundle_ran_compiled());
    auto second = boot(validator_bundle());
    ASSERT_EQ(second.failure, "");
    EXPECT_TRUE(second.validator->bundle_ran_compiled());
    // Only the call of a missing function was reported.
    EXPECT_EQ(*booted.reports, (Reports { { "validator-error", "__v_missing: __v_missing is not a function" } }));
}

TEST(Validator, a_failing_call_is_reported_once_and_the_validator_goes_on)
{
    // The script's "throw" argument raises an error, and "spin" loops without end, so only the
    // deadline of `validator_call_cpu_ms` brings that call back.
    auto booted = boot(validator_bundle());
    ASSERT_EQ(booted.failure, "");
    auto& v = *booted.validator;
    EXPECT_EQ(v.call("__v_processOps", { "throw" }), "");
    // A call past its deadline is interrupted and answers nothing, as a refusal.
    EXPECT_EQ(v.call("__v_processOps", { "spin" }), "");
    // An interrupted script leaves the context usable: the next call gets its normal answer.
    EXPECT_EQ(v.call("__v_processOps", { "3" }), "[3]");
    EXPECT_EQ(*booted.reports,
        (Reports { { "validator-error", "__v_processOps: Error: bad ops" },
            { "validator-error", "__v_processOps: InternalError: interrupted" } }));
}

TEST(Validator, node_counts_are_truncated_and_saturated_and_failures_count_zero_unreported)
{
    struct Case {
        std::string_view count;
        int32_t expected;
    };
    // The count is cut toward zero (12.7 gives 12, -3.5 gives -3) and held within the int32_t
    // range. The string '5' counts as 0 because it is not converted to a number. The lowest value
    // is written as -2147483647 - 1 since 2147483648 does not fit an int literal.
    Case const cases[] = { { "12.7", 12 }, { "-3.5", -3 }, { "1e12", 2147483647 }, { "-1e12", -2147483647 - 1 },
        { "NaN", 0 }, { "'5'", 0 }, { "undefined", 0 }, { "(function () { throw new Error('x'); })()", 0 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.count);
        auto booted = boot(validator_bundle("count = function () { return " + std::string(c.count) + "; };"));
        ASSERT_EQ(booted.failure, "");
        EXPECT_EQ(booted.validator->node_count(), c.expected);
        // Unlike `call`, `node_count` keeps even a thrown error out of the reports.
        EXPECT_TRUE(booted.reports->empty());
    }
}

TEST(Validator, diag_relays_every_report_and_keeps_the_first_limit)
{
    // The replacement method makes four reports in one call: two limits, one without arguments,
    // which arrives as two empty texts, and a note.
    auto booted = boot(validator_bundle(
        "__kwValidator.processOps = function () { __diag('limit', 'A'); __diag('limit', 'B'); __diag(); "
        "__diag('note', 'n'); return '[]'; };"));
    ASSERT_EQ(booted.failure, "");
    EXPECT_EQ(booted.validator->call("__v_processOps", { "x" }), "[]");
    EXPECT_EQ(*booted.reports, (Reports { { "limit", "A" }, { "limit", "B" }, { "", "" }, { "note", "n" } }));
    // Both limits were relayed, but the fatal slot keeps "A" and ignores the later "B".
    EXPECT_EQ(booted.fatal->get(), std::optional<std::string>("A"));
}

TEST(Validator, the_timed_calls_charge_their_cpu_time)
{
    auto booted = boot(validator_bundle());
    ASSERT_EQ(booted.failure, "");
    std::vector<double> charges;
    // The hook refers to the local `charges`, so it must not run once that vector is gone; no call
    // follows the end of the test body.
    booted.validator->set_charge_hook([&](double ms) { charges.push_back(ms); });
    (void)booted.validator->call("__v_processOps", { "1" });
    (void)booted.validator->call("__v_setTheme", { "dark" });
    (void)booted.validator->call("__v_validateAnim", { "[]" });
    (void)booted.validator->node_count();
    // Two of the four requests above charge; the others run without telling the hook.
    ASSERT_EQ(charges.size(), 2u);
    // A short call may measure as zero, so only a negative charge would be wrong.
    EXPECT_GE(charges[0], 0);
    // An empty hook must be accepted: the next call runs without charging anyone, and the count
    // stays at 2.
    booted.validator->set_charge_hook({});
    (void)booted.validator->call("__v_processOps", { "1" });
    EXPECT_EQ(charges.size(), 2u);
}

TEST(Validator, the_boot_checks_the_stamps_and_fails_with_the_failing_steps_text)
{
    // This stamp differs from the glue's only in its sdk number, 2 against 1, so one differing
    // field is enough for a mismatch.
    std::string const other = "/* widget-sandbox version=0.6.5 protocol=1 profile=1 sdk=2 */\n";
    struct Case {
        std::string_view name;
        std::string validator;
        std::string renderer;
        // The failure text, or its start when it ends in "…".
        std::string failure;
        Reports reports;
    };
    // The cases fall into two kinds: a mismatch gives a report and no failure text, while a script
    // that fails to parse or run gives a failure text and no report. "Error: dark" contains the
    // theme because that `create` throws its own argument.
    Case const cases[] = {
        { "an empty renderer text is not checked", validator_bundle(), "", "", {} },
        { "a renderer stamp of another release", validator_bundle(), other, "",
            { { "bundle-mismatch",
                "renderer-bundle.js is widget-sandbox 0.6.5 (protocol 1, profile 1, sdk 2), this glue is "
                "widget-sandbox 0.6.5 (protocol 1, profile 1, sdk 1): the bundles and the glue must come from one "
                "release (rebuild the bundles with pnpm build:desktop)" } } },
        { "a validator bundle without a stamp", "var __kwValidator = {};", "", "",
            { { "bundle-mismatch",
                "validator-bundle.js has no version stamp, this glue is widget-sandbox 0.6.5 (protocol 1, profile "
                "1, sdk 1): the bundles and the glue must come from one release (rebuild the bundles with pnpm "
                "build:desktop)" } } },
        { "a validator bundle that throws", stamped("throw new RangeError('no');"), "", "RangeError: no", {} },
        { "a validator bundle that does not parse", stamped("var = 1;"), "", "SyntaxError…", {} },
        { "no __kwValidator", stamped("var x = 1;"), "", "ReferenceError: __kwValidator is not defined", {} },
        { "a create that throws", stamped("var __kwValidator = { create: function (t) { throw new Error(t); } };"), "",
            "Error: dark", {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto booted = boot(c.validator, c.renderer);
        if (c.failure.ends_with("…")) {
            // The ending "…" takes three bytes in UTF-8, so dropping 3 leaves "SyntaxError" as the
            // prefix to look for. The rest of the message is left open.
            EXPECT_TRUE(booted.failure.starts_with(c.failure.substr(0, c.failure.size() - 3))) << booted.failure;
        } else {
            EXPECT_EQ(booted.failure, c.failure);
        }
        // This comparison has to come before the call below, which adds a report of its own to the
        // same list.
        EXPECT_EQ(*booted.reports, c.reports);
        if (booted.validator && !c.reports.empty()) {
            // A mismatch leaves a validator without globals: every call fails, answers nothing.
            EXPECT_EQ(booted.validator->call("__v_processOps", { "1" }), "");
            EXPECT_EQ(booted.reports->back().first, "validator-error");
        }
    }
}
