#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/lockdown_facts.h"

namespace shell {

// Which set of checks applies, by system version (higher is newer); nothing for
// systems too old to be supported.
std::optional<int> version_tier(platform::OsVersion version);

// One required mitigation policy: `required` bits must all be set and `forbidden`
// bits all clear in the first `size` bytes the policy query gives.
struct MitigationRow {
    uint32_t policy { 0 };
    uint32_t size { 0 };
    uint32_t required { 0 };
    uint32_t forbidden { 0 };
};

// The self-lockdown verification over one source of process facts. Checks that the
// process runs as restricted as the messenger must start it and takes the few
// restricting steps only the process itself can take. The version, its tier, the
// expected AppContainer identity and the mitigation table are worked out once per
// verifier; the checks themselves run anew on every call. Thread-safe.
class LockdownVerifier {
public:
    explicit LockdownVerifier(platform::LockdownFacts& facts)
        : m_facts(facts)
    {
    }

    // Passes when every check passes; else fails with "the widget helper is not
    // sandboxed: " followed by the reason of the first check that failed.
    base::Result<void> verify_lockdown();

    // The individual check lists; each passes or fails with its reason.
    base::Result<void> check_job();
    base::Result<void> check_mitigation_policies();
    base::Result<void> check_heap_termination();
    base::Result<void> check_own_desktop();

    std::vector<MitigationRow> const& mitigation_table();
    std::optional<int> tier();

private:
    void ensure_version();
    // The checks in the order of the tier, without the common prefix.
    base::Result<void> run_checks();
    // The tier-0 checks that run while the process token is open.
    base::Result<void> oldest_tier_checks();
    base::Result<void> preparation(int tier);
    base::Result<void> thread_and_registry();
    base::Result<void> token_checks();
    base::Result<void> app_container_checks(int tier);
    base::Result<void> security_attribute_check(platform::RawAnswer const& answer);

    platform::LockdownFacts& m_facts;
    std::once_flag m_version_once;
    platform::OsVersion m_version; // Set once under `m_version_once`.
    std::optional<int> m_tier; // Set once under `m_version_once`.
    std::once_flag m_table_once;
    std::vector<MitigationRow> m_table; // Set once under `m_table_once`.
    std::once_flag m_sid_once;
    platform::Sid m_expected_app_container; // Set once under `m_sid_once`.
};

// True when `name` has the form of the helper's private desktop: station, a
// backslash, "Wickhelm-", decimal digits, "-" and exactly 32 hexadecimal digits.
bool has_private_desktop_form(std::string_view name);

}
