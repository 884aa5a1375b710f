/*
 * Runs LockdownVerifier and has_private_desktop_form against a FakeLockdownFacts whose untouched
 * state passes every check on the newest tier. Most tests are tables: a case changes a few facts,
 * run_cases verifies once, and the exact error text is compared, so the wording of the verifier's
 * messages is fixed here too. A case gets a fresh fake and a fresh verifier, because the verifier
 * works out the version, tier, mitigation table and expected SID once and would carry them over.
 * Facts therefore have to be set before the verifier is first used. Other tests read the tier and
 * the table directly, or look at the fake's counters to prove which queries were made or skipped.
 */
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "platform/testing/fake_lockdown_facts.h"
#include "shell/verify_lockdown.h"

namespace shell {
namespace {

using platform::PredefinedKey;
using platform::Sid;
using platform::SidAndAttributes;
using platform::SystemError;
using platform::testing::FakeLockdownFacts;

// Must match the text verify_lockdown() puts before a reason, character for character, including
// the space after the colon.
constexpr std::string_view prefix = "the widget helper is not sandboxed: ";

// One row of a table. `set_up` receives a fake that would pass as it is, so the expected reason
// comes from what the row changes.
struct Case {
    char const* name;
    std::function<void(FakeLockdownFacts&)> set_up;
    std::string expected; // Without the common prefix; empty = passes.
};

// The reason of a failed verification, with the common prefix; "passed" for a pass.
std::string outcome_of(base::Result<void> const& result)
{
    // Giving both results as text makes a failed comparison print the actual reason. "passed"
    // cannot be mistaken for a failure of verify_lockdown(), which starts with the common prefix.
    return result.has_value() ? std::string("passed") : result.error().text();
}

// Verifies once per case and checks the whole error text, prefix included. It returns void because
// ASSERT_TRUE below needs that.
void run_cases(std::vector<Case> const& cases)
{
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLockdownFacts facts;
        // Has to come before the verifier's first call: a version changed later would not alter
        // the tier already worked out. The fake is also declared before the verifier, which keeps
        // a reference to it.
        c.set_up(facts);
        LockdownVerifier verifier(facts);
        auto const result = verifier.verify_lockdown();
        if (c.expected.empty()) {
            EXPECT_EQ(outcome_of(result), "passed");
        } else {
            // Guards the error() call below against a result that passed. A failure here leaves
            // run_cases, so the rows after it do not run, while a mismatch of text lets them go
            // on.
            ASSERT_TRUE(result.is_error());
            EXPECT_EQ(result.error().text(), std::string(prefix) + c.expected);
        }
    }
}

TEST(LockdownVerifier, passes_a_fully_locked_down_process)
{
    FakeLockdownFacts facts;
    // One verifier serves both calls: the second reuses the values worked out once but runs the
    // checks anew, so the restricting steps must bear being repeated.
    LockdownVerifier verifier(facts);
    EXPECT_EQ(outcome_of(verifier.verify_lockdown()), "passed");
    EXPECT_EQ(outcome_of(verifier.verify_lockdown()), "passed"); // Runs again with the same result.
}

TEST(LockdownVerifier, assigns_version_tiers)
{
    struct TierCase {
        platform::OsVersion version;
        std::optional<int> tier;
    };
    // Neighbouring builds pin each boundary: 7600 has no tier and 7601 has tier 0, 15062 gives 1
    // and 15063 gives 2, 17762 gives 2 and 17763 gives 3. In the last row the full build number is
    // 80599, which would land in tier 3 if it were not cut to 16 bits, leaving 15063.
    TierCase const cases[] = {
        { { 6, 1, 7600 }, std::nullopt },
        { { 6, 1, 7601 }, 0 },
        { { 6, 2, 0 }, 1 },
        { { 10, 0, 15062 }, 1 },
        { { 10, 0, 15063 }, 2 },
        { { 10, 0, 17762 }, 2 },
        { { 10, 0, 17763 }, 3 },
        { { 0, 0, 0 }, std::nullopt },
        // Only the low 16 bits of the build count.
        { { 10, 0, 0x10000 + 15063 }, 2 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version.major << "." << c.version.minor << "." << c.version.build);
        FakeLockdownFacts facts;
        facts.os_version = c.version;
        LockdownVerifier verifier(facts);
        EXPECT_EQ(verifier.tier(), c.tier);
    }
}

TEST(LockdownVerifier, reports_version_preparation_and_thread_failures)
{
    // Load results and the random generator's status are signed 32-bit values but must be printed
    // as unsigned hexadecimal, so -1 reads 0xffffffff; system errors are printed in decimal.
    // Closing a root key tolerates error 6, an invalid handle, while error 5 fails.
    run_cases({
        { "too old",
            [](auto& f) {
                // This version has no tier, so there is no check list to run and the version
                // itself becomes the reason.
                f.os_version = { 6, 1, 7600 };
            },
            "the widget helper needs Windows 7 SP1 or later" },
        { "no mitigation query", [](auto& f) { f.mitigation_query_present = false; },
            "the mitigation policy functions are not available" },
        { "imports of advapi", [](auto& f) { f.load_results["ADVAPI32.dll"] = static_cast<int32_t>(0x8007007E); },
            "__HrLoadAllImportsForDll(ADVAPI32.dll) failed: 0x8007007e" },
        { "imports of bcrypt", [](auto& f) { f.load_results["bcrypt.dll"] = -1; },
            "__HrLoadAllImportsForDll(bcrypt.dll) failed: 0xffffffff" },
        { "random generator", [](auto& f) { f.random_status = static_cast<int32_t>(0xC0000001); },
            "BCryptGenRandom failed: status 0xc0000001" },
        { "revert", [](auto& f) { f.revert_error = SystemError { 5 }; }, "RevertToSelf failed: error 5" },
        { "predefined cache", [](auto& f) { f.disable_cache_result = 87; },
            "RegDisablePredefinedCacheEx failed: error 87" },
        { "closing a root", [](auto& f) { f.close_results[PredefinedKey::LocalMachine] = 5; },
            "RegCloseKey failed: error 5" },
        { "an invalid root handle is fine", [](auto& f) { f.close_results[PredefinedKey::Users] = 6; }, "" },
        { "thread token", [](auto& f) { f.thread_token = true; }, "the thread still has a token" },
        { "thread token query", [](auto& f) { f.thread_token = SystemError { 5 }; },
            "OpenThreadToken failed: error 5" },
    });
}

TEST(LockdownVerifier, reports_token_failures)
{
    // Static, so that the lambdas below can use it without capturing it.
    static auto const low = Sid { 16, { 0x1000 } };
    run_cases({
        { "type query", [](auto& f) { f.type = SystemError { 87 }; }, "GetTokenInformation failed: error 87" },
        { "impersonation token", [](auto& f) { f.type = platform::token_type_impersonation; },
            "the token is not a primary token" },
        { "integrity query", [](auto& f) { f.integrity = SystemError { 122 }; },
            "GetTokenInformation failed: error 122" },
        { "well-known SID", [](auto& f) { f.well_known_error = SystemError { 8 }; },
            "CreateWellKnownSid failed: error 8" },
        { "medium integrity",
            [](auto& f) {
                // The integrity level is the label's sub-authority: 0x2000 is reported here, where
                // Low is 0x1000.
                f.integrity = Sid { 16, { 0x2000 } };
            },
            "the token's integrity 0x2000 is not Low" },
        { "label without sub-authority",
            [](auto& f) {
                // A label with an empty sub-authority list must be reported as level 0x0 rather
                // than have a missing element read.
                f.integrity = Sid { 16, {} };
            },
            "the token's integrity 0x0 is not Low" },
        { "user query", [](auto& f) { f.user = SystemError { 1 }; }, "GetTokenInformation failed: error 1" },
        { "groups query reported before the user is looked at",
            [](auto& f) {
                // Attributes of 0 do not mark the user as deny-only, yet the expected reason is
                // the groups' error 2. The groups must therefore be queried before the user's
                // attributes are judged.
                f.user = SidAndAttributes { low, 0 };
                f.groups = SystemError { 2 };
            },
            "GetTokenInformation failed: error 2" },
        { "enabled user",
            [](auto& f) {
                // 0x14 holds the deny-only bit 0x10 together with the enabled bit 0x4, so having
                // the deny-only bit is not enough while the user is still enabled.
                f.user = SidAndAttributes { low, 0x14 };
            },
            "the token's user is not deny-only" },
        { "enabled group",
            [](auto& f) {
                // The group is appended behind the fake's own ones, so the check has to reach the
                // end of the list. The reason shows the group's attributes, not its SID.
                f.groups->push_back({ Sid { 5, { 32, 545 } }, 0x7 });
            },
            "the token's group (0x7) is not deny-only" },
        { "enabled logon group passes",
            [](auto& f) {
                // S-1-5-5-0-1 has the form of a logon SID. Its attributes 0x27 include the bits
                // 0x7 that fail the group above, so a logon group may stay enabled.
                f.groups->push_back({ Sid { 5, { 5, 0, 1 } }, 0x27 });
            },
            "" },
        { "restricting SIDs query", [](auto& f) { f.restricted_sids = SystemError { 3 }; },
            "GetTokenInformation failed: error 3" },
        { "no restricting SID", [](auto& f) { f.restricted_sids->clear(); },
            "the token's restricting SIDs are not exactly S-1-0-0" },
        { "null SID twice",
            [](auto& f) {
                // The fake's list already holds S-1-0-0. A duplicate adds no other SID but still
                // breaks the rule that there is exactly one entry.
                f.restricted_sids->push_back({ Sid { 0, { 0 } }, 0 });
            },
            "the token's restricting SIDs are not exactly S-1-0-0" },
        { "another restricting SID",
            [](auto& f) {
                (*f.restricted_sids)[0].sid = Sid { 1, { 0 } };
            },
            "the token's restricting SIDs are not exactly S-1-0-0" },
        { "privileges query", [](auto& f) { f.privileges = SystemError { 4 }; },
            "GetTokenInformation failed: error 4" },
        { "another privilege",
            [](auto& f) {
                // Privilege 23, change-notify, may stay if its high part is 0. The message prints
                // the low part alone, which is why the row after this one reads 23 as well
                // although its high part is 1.
                f.privileges->push_back({ 20, 0, 0 });
            },
            "the token keeps privilege 20" },
        { "change-notify with a high part",
            [](auto& f) {
                *f.privileges = { { 23, 1, 0 } };
            },
            "the token keeps privilege 23" },
        { "no privileges at all", [](auto& f) { f.privileges->clear(); }, "" },
    });
}

TEST(LockdownVerifier, reports_app_container_failures)
{
    // A query that succeeds but returns too few bytes fails with one shared reason, for example 15
    // bytes of attributes where the header alone takes 16. The SID comparison covers the last
    // sub-authority: flipping its lowest bit is enough to be refused.
    run_cases({
        { "is-AppContainer query", [](auto& f) { f.is_app_container = SystemError { 9 }; },
            "GetTokenInformation failed: error 9" },
        { "SID query", [](auto& f) { f.app_container_sid = SystemError { 10 }; },
            "GetTokenInformation failed: error 10" },
        { "capabilities query", [](auto& f) { f.capabilities = SystemError { 11 }; },
            "GetTokenInformation failed: error 11" },
        { "attributes query", [](auto& f) { f.attributes = SystemError { 12 }; },
            "GetTokenInformation failed: error 12" },
        { "short is-AppContainer", [](auto& f) { f.is_app_container->size = 3; },
            "the token's AppContainer information is truncated" },
        { "short SID", [](auto& f) { f.app_container_sid->size = 7; },
            "the token's AppContainer information is truncated" },
        { "short capabilities", [](auto& f) { f.capabilities->size = 0; },
            "the token's AppContainer information is truncated" },
        { "short attributes", [](auto& f) { f.attributes->bytes.resize(15); },
            "the token's AppContainer information is truncated" },
        { "not an AppContainer", [](auto& f) { f.is_app_container->value = 0; },
            "the token is not an AppContainer token" },
        { "no SID", [](auto& f) { f.app_container_sid->value.reset(); },
            "the token's AppContainer SID is not the widget helper's" },
        { "another SID", [](auto& f) { f.app_container_sid->value->sub_authorities.back() ^= 1; },
            "the token's AppContainer SID is not the widget helper's" },
        { "capabilities", [](auto& f) { f.capabilities->value = 3; }, "the token has 3 capabilities" },
        { "attributes version", [](auto& f) { f.attributes = FakeLockdownFacts::security_attributes({}, 2); },
            "the token's security attributes version is 2" },
        { "no attribute", [](auto& f) { f.attributes = FakeLockdownFacts::security_attributes({}); },
            "the token is not a less privileged AppContainer token" },
        { "another attribute only",
            [](auto& f) {
                // An attribute with the right type and value but another name does not count as
                // the mark.
                f.attributes = FakeLockdownFacts::security_attributes({ { u"WIN://PKG", 2, { 1 } } });
            },
            "the token is not a less privileged AppContainer token" },
        { "name in another case",
            [](auto& f) {
                // The mark is second here and in lower case: the search goes past an unrelated
                // attribute, whose value 9 does no harm, and compares names ignoring case.
                f.attributes
                    = FakeLockdownFacts::security_attributes({ { u"", 2, { 9 } }, { u"win://noallapppkg", 2, { 1 } } });
            },
            "" },
        { "mark twice",
            [](auto& f) {
                // Each of the two would be accepted alone. As names are compared ignoring case
                // they are the same mark twice, and that is refused rather than settled by taking
                // the first.
                f.attributes = FakeLockdownFacts::security_attributes(
                    { { u"WIN://NOALLAPPPKG", 2, { 1 } }, { u"WIN://NoAllAppPkg", 2, { 1 } } });
            },
            "the token's security attributes are malformed" },
        { "mark of another type",
            [](auto& f) {
                // The value is the accepted 1, so the type alone causes the refusal: the mark has
                // to be of type 2.
                f.attributes = FakeLockdownFacts::security_attributes({ { u"WIN://NOALLAPPPKG", 1, { 1 } } });
            },
            "the token's WIN://NOALLAPPPKG type is 1" },
        { "mark with two values",
            [](auto& f) {
                // Both values are the accepted 1; the number of values has to be exactly one.
                f.attributes = FakeLockdownFacts::security_attributes({ { u"WIN://NOALLAPPPKG", 2, { 1, 1 } } });
            },
            "the token's WIN://NOALLAPPPKG has 2 values" },
        { "mark value 2",
            [](auto& f) {
                f.attributes = FakeLockdownFacts::security_attributes({ { u"WIN://NOALLAPPPKG", 2, { 2 } } });
            },
            "the token's WIN://NOALLAPPPKG value is 2" },
        { "large mark value",
            [](auto& f) {
                // The low 32 bits of this value are 1, so a comparison cut to 32 bits would accept
                // it. All 64 bits have to be compared and printed: 2^32 + 1 is 4294967297.
                f.attributes
                    = FakeLockdownFacts::security_attributes({ { u"WIN://NOALLAPPPKG", 2, { 0x1'0000'0001ull } } });
            },
            "the token's WIN://NOALLAPPPKG value is 4294967297" },
    });
}

// Byte offsets inside the fake's answer layout: header 16 bytes, then 40-byte records.
void poke64(platform::RawAnswer& answer, size_t offset, uint64_t value)
{
    // Copying bytes avoids a misaligned store into the buffer. The offset is not checked, so
    // offset + 8 must not exceed the size of `bytes`.
    std::memcpy(answer.bytes.data() + offset, &value, 8);
}
// Used for the name length, the first field of a record; the same limit on the offset applies.
void poke16(platform::RawAnswer& answer, size_t offset, uint16_t value)
{
    std::memcpy(answer.bytes.data() + offset, &value, 2);
}

TEST(LockdownVerifier, refuses_malformed_security_attributes)
{
    // Wraps a damaging step into a `set_up` function: it builds an answer with one good mark,
    // damages it and installs it. Undamaged, the answer would pass, so the refusal comes from the
    // damage. `damage` is captured by copy because the parameter is gone by the time the inner
    // lambda runs.
    auto with_mark = [](std::function<void(platform::RawAnswer&)> damage) {
        return [damage](FakeLockdownFacts& f) {
            auto answer = FakeLockdownFacts::security_attributes({ { u"WIN://NOALLAPPPKG", 2, { 1 } } });
            damage(answer);
            f.attributes = answer;
        };
    };
    std::string const malformed = "the token's security attributes are malformed";
    // Pointers in the answer are absolute, so they are written as `base` plus an offset. The
    // header has the record pointer at 8; the first record starts at 16, with its name length at
    // 0, name pointer at 8 and value pointer at 32. The name has 17 characters, 34 bytes: a length
    // of 33 splits a character, and a name starting 2 bytes before the end starts inside the
    // buffer but runs out of it. A value at base + 4 is inside the buffer too, but not on an
    // 8-byte step.
    run_cases({
        { "records unaligned", with_mark([](auto& a) { poke64(a, 8, a.base + 17); }), malformed },
        { "records before the buffer", with_mark([](auto& a) { poke64(a, 8, a.base - 8); }), malformed },
        { "records past the buffer", with_mark([](auto& a) { poke64(a, 8, a.base + a.bytes.size()); }), malformed },
        { "count past the buffer", with_mark([](auto& a) {
             // Bytes 4 to 7 hold the number of records. At 40 bytes each this count needs
             // 171798691800 bytes, which does not fit in 32 bits, so the size check must not wrap
             // around.
             uint32_t const count = 0xFFFFFFFF;
             std::memcpy(a.bytes.data() + 4, &count, 4);
         }),
            malformed },
        { "odd name length", with_mark([](auto& a) { poke16(a, 16, 33); }), malformed },
        { "name unaligned", with_mark([](auto& a) { poke64(a, 16 + 8, a.base + 57); }), malformed },
        { "name past the buffer", with_mark([](auto& a) { poke64(a, 16 + 8, a.base + a.bytes.size() - 2); }),
            malformed },
        { "value unaligned", with_mark([](auto& a) { poke64(a, 16 + 32, a.base + 4); }), malformed },
        { "value past the buffer", with_mark([](auto& a) { poke64(a, 16 + 32, a.base + a.bytes.size()); }), malformed },
    });
}

TEST(LockdownVerifier, queries_security_attributes_only_from_tier_two)
{
    struct TierCase {
        platform::OsVersion version;
        int queries;
    };
    TierCase const cases[] = { { { 10, 0, 15062 }, 0 }, { { 10, 0, 15063 }, 1 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.version.build);
        FakeLockdownFacts facts;
        facts.os_version = c.version;
        // An answer without the mark fails wherever it is examined. Build 15062 passing with it
        // shows that tier 1 does not look at it.
        facts.attributes = FakeLockdownFacts::security_attributes({});
        LockdownVerifier verifier(facts);
        // The run has to come before the counter is read. A count of 1 on tier 2 also rules out a
        // second query within one verification.
        std::string const result = outcome_of(verifier.verify_lockdown());
        EXPECT_EQ(facts.security_attribute_queries, c.queries);
        EXPECT_EQ(result,
            c.queries == 0 ? std::string("passed")
                           : std::string(prefix) + "the token is not a less privileged AppContainer token");
    }
}

TEST(LockdownVerifier, reports_job_failures)
{
    // The required limits are 0x2408, that is 0x2000 + 0x400 + 0x8, with one active process. UI
    // restrictions are tested for required bits, not for equality: 0x7f lacks 0x80 and fails,
    // while 0x1ff has an extra bit and passes.
    run_cases({
        { "job query", [](auto& f) { f.in_job = SystemError { 5 }; }, "IsProcessInJob failed: error 5" },
        { "not in a job", [](auto& f) { f.in_job = false; }, "the process is not in a job" },
        { "limits query", [](auto& f) { f.limits = SystemError { 6 }; }, "QueryInformationJobObject failed: error 6" },
        { "UI query", [](auto& f) { f.ui_restrictions = SystemError { 7 }; },
            "QueryInformationJobObject failed: error 7" },
        { "two processes",
            [](auto& f) {
                // The flags are complete here; the limit of 2 processes alone causes the failure.
                f.limits = platform::JobLimits { 0x2408, 2 };
            },
            "the job's limits are 0x2408 for 2 processes" },
        { "no kill on close",
            [](auto& f) {
                // 0x2408 without 0x2000, the kill-on-close bit.
                f.limits = platform::JobLimits { 0x408, 1 };
            },
            "the job's limits are 0x408 for 1 processes" },
        { "no death on an unhandled exception",
            [](auto& f) {
                // 0x2408 without 0x400, the bit for dying on an unhandled exception.
                f.limits = platform::JobLimits { 0x2008, 1 };
            },
            "the job's limits are 0x2008 for 1 processes" },
        { "no active-process limit",
            [](auto& f) {
                // 0x2408 without 0x8. The count of 1 does not help, because it limits nothing
                // unless this flag is set.
                f.limits = platform::JobLimits { 0x2400, 1 };
            },
            "the job's limits are 0x2400 for 1 processes" },
        { "UI 0x7f", [](auto& f) { f.ui_restrictions = 0x7F; }, "the job's UI restrictions are 0x7f" },
        { "UI 0x1ff passes", [](auto& f) { f.ui_restrictions = 0x1FF; }, "" },
        { "breakaway on tier 2",
            [](auto& f) {
                // The version has to be lowered, because the fake's own is on tier 3, where the
                // same limits pass. 0x3408 is the required 0x2408 plus 0x1000, so nothing is
                // missing and the extra bit is what gets refused.
                f.os_version = { 10, 0, 15063 };
                f.limits = platform::JobLimits { 0x3408, 1 };
            },
            "the job's limits 0x3408 allow breakaway" },
        { "breakaway on tier 3 passes",
            [](auto& f) {
                f.limits = platform::JobLimits { 0x3408, 1 };
            },
            "" },
    });
}

TEST(LockdownVerifier, builds_the_mitigation_table_by_version)
{
    struct TableCase {
        platform::OsVersion version;
        // Three states: supported, not supported, and no answer. No answer must give the same
        // table as not supported.
        std::optional<bool> shadow_stacks;
        std::vector<uint32_t> policies;
    };
    // The policies are listed in the order of the rows, not by number. Policy 2 appears at 6.3, 9
    // at build 10240, 8 and 10 at 14393, and 13 at 17763. Policy 15 needs both a new enough build
    // and support for shadow stacks: it is absent on 15063 even with support, and on 17763 without
    // it.
    TableCase const cases[] = {
        { { 6, 1, 7601 }, false, {} },
        { { 6, 2, 9200 }, false, { 1, 6, 4, 3 } },
        { { 6, 3, 0 }, false, { 1, 6, 2, 4, 3 } },
        { { 10, 0, 10240 }, false, { 1, 6, 2, 4, 3, 9 } },
        { { 10, 0, 14393 }, false, { 1, 6, 2, 4, 8, 3, 9, 10 } },
        { { 10, 0, 17763 }, false, { 1, 6, 2, 4, 13, 8, 3, 9, 10 } },
        { { 10, 0, 17763 }, std::nullopt, { 1, 6, 2, 4, 13, 8, 3, 9, 10 } },
        { { 10, 0, 17763 }, true, { 1, 6, 2, 4, 13, 15, 8, 3, 9, 10 } },
        { { 10, 0, 15063 }, true, { 1, 6, 2, 4, 8, 3, 9, 10 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version.major << "." << c.version.minor << "." << c.version.build);
        FakeLockdownFacts facts;
        facts.os_version = c.version;
        // Set before mitigation_table() is called, since the table is built once and kept.
        facts.shadow_stacks = c.shadow_stacks;
        LockdownVerifier verifier(facts);
        std::vector<uint32_t> policies;
        for (auto const& row : verifier.mitigation_table()) {
            policies.push_back(row.policy);
            EXPECT_EQ(row.size, 4u);
        }
        // Comparing whole vectors catches a missing, extra or reordered row.
        EXPECT_EQ(policies, c.policies);
    }
}

TEST(LockdownVerifier, reports_mitigation_failures)
{
    // Both halves of a row are exercised. Policy 2 fails on 0x3 and 0x5 because a bit beyond the
    // lowest is set that must be clear, while policy 1 accepts 0xFF because surplus bits there are
    // not forbidden. A query that fails is reported with its error instead of a reading.
    run_cases({
        { "ASLR 0x3", [](auto& f) { f.policies[1] = 0x3; }, "the mitigation policy 1 reads 0x3" },
        { "dynamic code with thread opt-out", [](auto& f) { f.policies[2] = 0x3; },
            "the mitigation policy 2 reads 0x3" },
        { "dynamic code with remote downgrade", [](auto& f) { f.policies[2] = 0x5; },
            "the mitigation policy 2 reads 0x5" },
        { "extension points", [](auto& f) { f.policies[6] = 0; }, "the mitigation policy 6 reads 0x0" },
        { "system calls", [](auto& f) { f.policies[4] = 0x2; }, "the mitigation policy 4 reads 0x2" },
        { "child process exception", [](auto& f) { f.policies[13] = 0x5; }, "the mitigation policy 13 reads 0x5" },
        { "signatures", [](auto& f) { f.policies[8] = 0; }, "the mitigation policy 8 reads 0x0" },
        { "strict handles", [](auto& f) { f.policies[3] = 0x1; }, "the mitigation policy 3 reads 0x1" },
        { "fonts", [](auto& f) { f.policies[9] = 0; }, "the mitigation policy 9 reads 0x0" },
        { "image load", [](auto& f) { f.policies[10] = 0x3; }, "the mitigation policy 10 reads 0x3" },
        { "shadow stacks",
            [](auto& f) {
                // Without this the table has no row for policy 15, and the 0 below would go
                // unnoticed.
                f.shadow_stacks = true;
                f.policies[15] = 0;
            },
            "the mitigation policy 15 reads 0x0" },
        { "extra bits are fine", [](auto& f) { f.policies[1] = 0xFF; }, "" },
        { "query failure", [](auto& f) { f.policy_errors[4] = 87; }, "GetProcessMitigationPolicy(4) failed: error 87" },
        { "dynamic code absent before 6.3",
            [](auto& f) {
                // Version 6.2 has no row for policy 2, so a reading that lacks the required bit
                // does not matter there.
                f.os_version = { 6, 2, 9200 };
                f.policies[2] = 0x0;
            },
            "" },
    });
}

TEST(LockdownVerifier, runs_the_checks_in_order_and_stops_at_the_first_failure)
{
    FakeLockdownFacts facts;
    // Two faults at once: the job and policy 1. Only the job may be reported, as it is checked
    // first.
    facts.in_job = false;
    facts.policies[1] = 0;
    LockdownVerifier verifier(facts);
    EXPECT_EQ(outcome_of(verifier.verify_lockdown()), std::string(prefix) + "the process is not in a job");
    // The text alone would not show whether later checks still ran; the empty list proves that no
    // mitigation policy was queried after the job check failed.
    EXPECT_TRUE(facts.policies_read.empty());

    // The same method one step earlier: with a capability and a missing job both wrong, the
    // AppContainer reason has to win over the job's.
    FakeLockdownFacts later;
    later.capabilities->value = 1;
    later.in_job = false;
    LockdownVerifier second(later);
    EXPECT_EQ(outcome_of(second.verify_lockdown()), std::string(prefix) + "the token has 1 capabilities");
}

TEST(LockdownVerifier, checks_heap_desktop_and_token_on_the_oldest_tier)
{
    // Turns a case into one for the oldest tier. `more` runs last, so a case can override what is
    // set here.
    auto tier0 = [](std::function<void(FakeLockdownFacts&)> more) {
        return [more](FakeLockdownFacts& f) {
            f.os_version = { 6, 1, 7601 };
            // The AppContainer checks do not exist there.
            f.is_app_container->value = 0;
            // On the fake's own version this fails the verification; here it must not, because
            // tier 0 has no mitigation rows to query.
            f.mitigation_query_present = false;
            more(f);
        };
    };
    std::string const not_own = "the widget helper is not on its own desktop";
    // A badly formed startup name and a mismatch with the real objects give the same reason, so
    // the form is pinned separately in the PrivateDesktopForm test. In `object_names`, 1 is the
    // station and 2 the desktop.
    run_cases({
        { "passes", tier0([](auto&) {}), "" },
        { "token not opened", tier0([](auto& f) { f.open_token_error = SystemError { 5 }; }),
            "OpenProcessToken failed: error 5" },
        { "heap", tier0([](auto& f) { f.heap_error = SystemError { 50 }; }), "HeapSetInformation failed: error 50" },
        { "no desktop name", tier0([](auto& f) { f.startup_desktop = ""; }), not_own },
        { "31 hex digits", tier0([](auto& f) { f.startup_desktop.pop_back(); }), not_own },
        { "33 hex digits", tier0([](auto& f) { f.startup_desktop += "a"; }), not_own },
        { "no digits",
            tier0([](auto& f) { f.startup_desktop = "WinSta0\\Wickhelm--0123456789abcdef0123456789abcdef"; }),
            not_own },
        { "empty station", tier0([](auto& f) { f.startup_desktop = "\\Wickhelm-1-0123456789abcdef0123456789abcdef"; }),
            not_own },
        { "another prefix",
            tier0([](auto& f) { f.startup_desktop = "WinSta0\\wickhelm-1-0123456789abcdef0123456789abcdef"; }),
            not_own },
        { "non-hex digit",
            tier0([](auto& f) { f.startup_desktop = "WinSta0\\Wickhelm-1-0123456789abcdef0123456789abcdeg"; }),
            not_own },
        { "user32", tier0([](auto& f) { f.user_library_error = SystemError { 126 }; }),
            "LoadLibraryExW failed: error 126" },
        { "missing function", tier0([](auto& f) { f.missing_functions = { "GetThreadDesktop" }; }),
            "GetThreadDesktop is not available" },
        { "first missing function", tier0([](auto& f) {
             // Listed in reverse on purpose: the reason must name the function the verifier looks
             // up first, not the first one in this list.
             f.missing_functions = { "GetUserObjectInformationW", "GetDesktopWindow" };
         }),
            "GetDesktopWindow is not available" },
        { "desktop window", tier0([](auto& f) { f.desktop_window_error = SystemError { 1 }; }),
            "GetDesktopWindow failed: error 1" },
        { "station", tier0([](auto& f) { f.station = SystemError { 2 }; }), "GetProcessWindowStation failed: error 2" },
        { "desktop", tier0([](auto& f) { f.desktop = SystemError { 3 }; }), "GetThreadDesktop failed: error 3" },
        { "object name", tier0([](auto& f) { f.object_name_errors[2] = 4; }),
            "GetUserObjectInformationW failed: error 4" },
        { "another desktop in fact", tier0([](auto& f) { f.object_names[2] = "Default"; }), not_own },
        { "names compared ignoring case", tier0([](auto& f) { f.object_names[1] = "winsta0"; }), "" },
        { "then the token", tier0([](auto& f) { f.type = platform::token_type_impersonation; }),
            "the token is not a primary token" },
        { "then the job", tier0([](auto& f) { f.in_job = false; }), "the process is not in a job" },
        { "no mitigation rows on tier 0", tier0([](auto& f) { f.policies[1] = 0; }), "" },
    });
}

TEST(LockdownVerifier, closes_the_token_it_opened_on_the_oldest_tier)
{
    FakeLockdownFacts facts;
    facts.os_version = { 6, 1, 7601 };
    // Makes the verification fail after the token was opened, so that the counts below cover
    // leaving early with an error.
    facts.in_job = false;
    LockdownVerifier verifier(facts);
    EXPECT_EQ(outcome_of(verifier.verify_lockdown()), std::string(prefix) + "the process is not in a job");
    EXPECT_EQ(facts.process_token_opens, 1);
    // Equal to the number of opens: a failed check must still release the token, or every failing
    // call would leak a handle.
    EXPECT_EQ(facts.process_token_closes, 1);
}

TEST(PrivateDesktopForm, accepts_only_the_helper_desktop_name)
{
    struct FormCase {
        std::string_view name;
        bool expected;
    };
    // Rows come close to the accepted form and break one rule each: 31 hexadecimal digits, no
    // decimal digits, no station, no backslash, a letter among the digits. The good rows show that
    // hexadecimal digits may be in either case and that one character is enough for the station
    // and for the number. Names that end early, down to the empty one, must be refused without
    // reading past their end.
    FormCase const cases[] = {
        { "WinSta0\\Wickhelm-1234-0123456789abcdefABCDEF0123456789", true },
        { "A\\Wickhelm-0-00000000000000000000000000000000", true },
        { "WinSta0\\Wickhelm-1234-0123456789abcdefABCDEF012345678", false },
        { "WinSta0\\Wickhelm--0123456789abcdefABCDEF0123456789", false },
        { "\\Wickhelm-1-0123456789abcdefABCDEF0123456789", false },
        { "WinSta0Wickhelm-1-0123456789abcdefABCDEF0123456789", false },
        { "WinSta0\\Wickhelm-1x-0123456789abcdefABCDEF0123456789", false },
        { "WinSta0\\Wickhelm-1", false },
        { "", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(has_private_desktop_form(c.name), c.expected);
    }
}

}
}
