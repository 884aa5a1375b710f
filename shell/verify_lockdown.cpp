/*
 * Decides whether the process is confined as expected, by asking the facts object about its token,
 * job, desktop and mitigation policies. The Windows version is read once and mapped to a tier from
 * 0 to 3, which picks the checks that run. `run_checks` goes through them in a fixed order and
 * stops at the first failure, whose reason `verify_lockdown` returns behind a common prefix. Some
 * steps also act: they load imports, drop impersonation and close registry keys. The version, the
 * mitigation table and the expected app container SID are worked out once and kept; the other
 * answers are fetched again on each run.
 */
#include "shell/verify_lockdown.h"

#include <array>
#include <cstring>
#include <tuple>

#include "base/checked_math.h"
#include "shell/failure_texts.h"
#include "shell/lockdown_reason.h"

namespace shell {

namespace {

using platform::PredefinedKey;
using platform::Sid;
using platform::SystemError;

constexpr uint32_t error_invalid_handle = 6;
// Both bits are tested together: an entry passes only with deny-only set and enabled clear.
constexpr uint32_t deny_only_mask = platform::group_use_for_deny_only | platform::group_enabled;
constexpr uint32_t change_notify_privilege = 23;
// The fields read from a record are the name length at 0, name pointer at 8, type at 16, value
// count at 24 and values pointer at 32, whose 8 bytes end at 40.
constexpr size_t attribute_record_bytes = 40;
constexpr uint16_t attribute_type_uint64 = 2;

constexpr uint32_t job_active_process_limit = 0x8;
constexpr uint32_t job_die_on_unhandled_exception = 0x400;
constexpr uint32_t job_kill_on_job_close = 0x2000;
constexpr uint32_t job_breakaway_ok = 0x800;
constexpr uint32_t job_silent_breakaway_ok = 0x1000;
// Together 0x2408; `check_job` wants all three bits and lets other bits through to its later test.
constexpr uint32_t job_required_limits
    = job_active_process_limit | job_die_on_unhandled_exception | job_kill_on_job_close;
constexpr uint32_t job_all_ui_restrictions = 0xFF;

std::string token_query_failed(SystemError error) { return failed_call(text::call_token_information, error.code); }

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// NOTE: ordinal comparison ignoring case; only ASCII letters fold, which is all the
// fixed names compared here contain.
bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (ascii_upper(a[i]) != ascii_upper(b[i])) {
            return false;
        }
    }
    return true;
}

// Little-endian reads from a raw answer whose embedded pointers are relative to its base.
class RawReader {
public:
    explicit RawReader(platform::RawAnswer const& answer)
        : m_answer(answer)
    {
    }

    uint64_t size() const { return m_answer.bytes.size(); }

    // Callers establish the bounds first, so a read outside the answer stops at the check instead
    // of becoming a reason. Comparing with `size() - offset` avoids a sum that could wrap. The
    // copy through `memcpy` puts no alignment demand on the offset.
    template<typename T> T read(size_t offset) const
    {
        BASE_CHECK(offset <= size() && sizeof(T) <= size() - offset);
        T value {};
        std::memcpy(&value, m_answer.bytes.data() + offset, sizeof(T));
        return value;
    }

    // The offset that `pointer` names when `length` bytes from it lie inside the
    // answer and it is `alignment`-aligned; nothing otherwise.
    std::optional<size_t> locate(uint64_t pointer, uint64_t length, uint64_t alignment) const
    {
        if (pointer % alignment != 0 || pointer < m_answer.base) {
            return std::nullopt;
        }
        uint64_t const offset = pointer - m_answer.base;
        // With base 0x1000 and 64 bytes, pointer 0x1010 gives offset 16 and leaves 48 bytes: a
        // length of 40 fits, 56 does not. The offset is tested first so that the subtraction
        // cannot wrap.
        if (offset > size() || length > size() - offset) {
            return std::nullopt;
        }
        return static_cast<size_t>(offset);
    }

private:
    // Held by reference, so the answer must outlive the reader.
    platform::RawAnswer const& m_answer;
};

}

// Tuples compare by major, then minor, then build, and the newest threshold is tried first. So
// 10.0.17763 is tier 3, 10.0.15063 tier 2, 10.0.14393 tier 1, 6.1.7601 tier 0, and 6.1.7600 has no
// tier.
std::optional<int> version_tier(platform::OsVersion version)
{
    auto const v = std::make_tuple(version.major, version.minor, version.build);
    if (v >= std::make_tuple(10u, 0u, 17763u)) {
        return 3;
    }
    if (v >= std::make_tuple(10u, 0u, 15063u)) {
        return 2;
    }
    if (v >= std::make_tuple(6u, 2u, 0u)) {
        return 1;
    }
    if (v >= std::make_tuple(6u, 1u, 7601u)) {
        return 0;
    }
    return std::nullopt;
}

// Sets `m_version` and `m_tier` together, once, even with several threads calling. Whatever reads
// either field has to call this first.
void LockdownVerifier::ensure_version()
{
    std::call_once(m_version_once, [this] {
        m_version = m_facts.version();
        m_version.build &= 0xFFFF; // Only the low 16 bits carry the build number.
        m_tier = version_tier(m_version);
    });
}

std::optional<int> LockdownVerifier::tier()
{
    ensure_version();
    return m_tier;
}

// The row order is the order of checking, so it decides which policy a failure names when several
// are wrong. Without a tier, or on tier 0, the table stays empty.
std::vector<MitigationRow> const& LockdownVerifier::mitigation_table()
{
    ensure_version();
    std::call_once(m_table_once, [this] {
        if (!m_tier || *m_tier < 1) {
            return;
        }
        // Tier 1 alone spans 6.2 up to 10.0.15062, so rows that begin inside that span are chosen
        // by version and not by tier.
        auto const v = std::make_tuple(m_version.major, m_version.minor, m_version.build);
        int const tier = *m_tier;
        m_table.push_back({ 1, 4, 0x7, 0 });
        m_table.push_back({ 6, 4, 0x1, 0 });
        if (v >= std::make_tuple(6u, 3u, 0u)) {
            m_table.push_back({ 2, 4, 0x1, 0x6 });
        }
        m_table.push_back({ 4, 4, 0x1, 0 });
        if (tier == 3) {
            m_table.push_back({ 13, 4, 0x1, 0x4 });
            // Only a definite yes adds the row; an empty answer compares unequal to true and
            // leaves it out.
            if (m_facts.user_shadow_stacks_available() == std::optional<bool>(true)) {
                m_table.push_back({ 15, 4, 0x1, 0 });
            }
        }
        if (v >= std::make_tuple(10u, 0u, 10586u)) {
            m_table.push_back({ 8, 4, 0x1, 0 });
        }
        m_table.push_back({ 3, 4, 0x3, 0 });
        if (v >= std::make_tuple(10u, 0u, 10240u)) {
            m_table.push_back({ 9, 4, 0x1, 0 });
        }
        if (v >= std::make_tuple(10u, 0u, 14393u)) {
            m_table.push_back({ 10, 4, 0x4, 0 });
        }
    });
    return m_table;
}

base::Result<void> LockdownVerifier::verify_lockdown()
{
    auto checked = run_checks();
    if (checked.is_error()) {
        return std::string(text::not_sandboxed) + checked.error().text();
    }
    return {};
}

// `preparation` comes first because later checks rely on it: it confirms that the mitigation query
// exists and fills in the expected app container SID. Tier 0 takes its own path, with heap and
// desktop checks in place of the app container and mitigation ones.
base::Result<void> LockdownVerifier::run_checks()
{
    ensure_version();
    if (!m_tier) {
        return text::needs_windows_7_sp1;
    }
    if (*m_tier == 0) {
        BASE_TRY_VOID(preparation(0));
        if (auto error = m_facts.open_process_token()) {
            return failed_call(text::call_open_process_token, error->code);
        }
        // The token opened above is closed whichever check fails.
        auto checked = oldest_tier_checks();
        m_facts.close_process_token();
        return checked;
    }
    int const tier = *m_tier;
    BASE_TRY_VOID(preparation(tier));
    BASE_TRY_VOID(thread_and_registry());
    BASE_TRY_VOID(token_checks());
    BASE_TRY_VOID(app_container_checks(tier));
    BASE_TRY_VOID(check_job());
    return check_mitigation_policies();
}

// Kept apart from `run_checks` so that an early return on a failed check leaves only this method,
// and the caller still gets to close the process token.
base::Result<void> LockdownVerifier::oldest_tier_checks()
{
    BASE_TRY_VOID(check_heap_termination());
    BASE_TRY_VOID(check_own_desktop());
    BASE_TRY_VOID(thread_and_registry());
    BASE_TRY_VOID(token_checks());
    return check_job();
}

base::Result<void> LockdownVerifier::preparation(int tier)
{
    if (tier >= 1 && !m_facts.has_mitigation_policy_query()) {
        return std::string(text::mitigation_functions_missing);
    }
    for (std::string_view library : { std::string_view("ADVAPI32.dll"), std::string_view("bcrypt.dll") }) {
        int32_t const result = m_facts.load_all_imports(library);
        if (result < 0) {
            // A failure code is negative. Going through `uint32_t` keeps its 32-bit pattern: -1
            // becomes 0xffffffff and is not widened to 64 one bits.
            return reason({ text::load_all_imports_call, library, text::load_all_imports_failed,
                uint64_t { static_cast<uint32_t>(result) } });
        }
    }
    if (tier >= 1) {
        std::call_once(m_sid_once, [this] { m_expected_app_container = platform::widget_helper_app_container_sid(); });
    }
    // The bytes are thrown away; only the status matters, as proof that random generation works.
    std::array<uint8_t, 16> scratch {};
    int32_t const status = m_facts.generate_random(scratch);
    if (status < 0) {
        return reason({ text::random_failed_status, uint64_t { static_cast<uint32_t>(status) } });
    }
    return {};
}

// Changes the process before checking it: impersonation is dropped first, and the query at the end
// confirms that no thread token remains. A failed query is a failure of its own and is not read as
// "no token".
base::Result<void> LockdownVerifier::thread_and_registry()
{
    if (auto error = m_facts.revert_to_self()) {
        return failed_call(text::call_revert_to_self, error->code);
    }
    if (int32_t result = m_facts.disable_predefined_key_cache(); result != 0) {
        return failed_call(text::call_disable_predefined_cache, static_cast<uint32_t>(result));
    }
    for (auto key :
        { PredefinedKey::ClassesRoot, PredefinedKey::CurrentUser, PredefinedKey::LocalMachine, PredefinedKey::Users }) {
        auto const result = static_cast<uint32_t>(m_facts.close_predefined_key(key));
        // An invalid handle means there was no open key to close, which is as good as a successful
        // close.
        if (result != 0 && result != error_invalid_handle) {
            return failed_call(text::call_close_key, result);
        }
    }
    auto has_token = m_facts.thread_has_token();
    if (has_token.is_error()) {
        return failed_call(text::call_open_thread_token, has_token.error().code);
    }
    if (*has_token) {
        return std::string(text::thread_still_has_token);
    }
    return {};
}

// Queries and judges the token one property at a time, so the first wrong one gives the reason.
// Queries that fail are reported through `token_query_failed`, and failed SID lookups under their
// own call name.
base::Result<void> LockdownVerifier::token_checks()
{
    // The token type.
    auto type = m_facts.token_type();
    if (type.is_error()) {
        return token_query_failed(type.error());
    }
    if (*type != platform::token_type_primary) {
        return std::string(text::not_primary_token);
    }

    // Integrity.
    auto label = m_facts.token_integrity_label();
    if (label.is_error()) {
        return token_query_failed(label.error());
    }
    auto low = m_facts.well_known_sid(platform::WellKnownSid::LowLabel);
    if (low.is_error()) {
        return failed_call(text::call_well_known_sid, low.error().code);
    }
    // The label must equal the low one exactly, so a level below low is refused as well as one
    // above it.
    if (!(*label == *low)) {
        // An integrity SID ends in its level: S-1-16-8192, medium, is reported as 8192. The empty
        // case is tested because `back()` on an empty list is undefined.
        uint32_t const level = label->sub_authorities.empty() ? 0 : label->sub_authorities.back();
        return reason({ text::integrity_prefix, uint64_t { level }, text::integrity_suffix });
    }

    // Deny-only user and groups; both are queried before either is looked at.
    auto user = m_facts.token_user();
    if (user.is_error()) {
        return token_query_failed(user.error());
    }
    auto groups = m_facts.token_groups();
    if (groups.is_error()) {
        return token_query_failed(groups.error());
    }
    if ((user->attributes & deny_only_mask) != platform::group_use_for_deny_only) {
        return std::string(text::user_not_deny_only);
    }
    for (auto const& group : *groups) {
        // The logon group is exempt from the deny-only rule, whatever its other attributes.
        if ((group.attributes & platform::group_logon_id) != 0) {
            continue;
        }
        if ((group.attributes & deny_only_mask) != platform::group_use_for_deny_only) {
            return reason({ text::group_prefix, uint64_t { group.attributes }, text::group_suffix });
        }
    }

    // Restricting SIDs.
    auto restricted = m_facts.token_restricted_sids();
    if (restricted.is_error()) {
        return token_query_failed(restricted.error());
    }
    auto null_sid = m_facts.well_known_sid(platform::WellKnownSid::Null);
    if (null_sid.is_error()) {
        return failed_call(text::call_well_known_sid, null_sid.error().code);
    }
    // The size is compared first, so an empty list is refused before element 0 is touched.
    if (restricted->size() != 1 || !((*restricted)[0].sid == *null_sid)) {
        return std::string(text::restricting_sids_wrong);
    }

    // Privileges: only change-notify may stay.
    auto privileges = m_facts.token_privileges();
    if (privileges.is_error()) {
        return token_query_failed(privileges.error());
    }
    // An empty list passes; the first privilege other than change-notify ends the check.
    for (auto const& privilege : *privileges) {
        if (privilege.low == change_notify_privilege && privilege.high == 0) {
            continue;
        }
        return reason({ text::keeps_privilege, uint64_t { privilege.low } });
    }
    return {};
}

base::Result<void> LockdownVerifier::app_container_checks(int tier)
{
    // Every answer is fetched before any is looked at.
    auto is_app_container = m_facts.token_is_app_container();
    if (is_app_container.is_error()) {
        return token_query_failed(is_app_container.error());
    }
    auto sid = m_facts.token_app_container_sid();
    if (sid.is_error()) {
        return token_query_failed(sid.error());
    }
    auto capabilities = m_facts.token_capabilities();
    if (capabilities.is_error()) {
        return token_query_failed(capabilities.error());
    }
    // Stays empty below tier 2, and that emptiness later ends the check for tier 1.
    std::optional<platform::RawAnswer> attributes;
    if (tier >= 2) {
        auto answer = m_facts.token_security_attributes();
        if (answer.is_error()) {
            return token_query_failed(answer.error());
        }
        attributes = answer.release_value();
    }

    // Truncated answers.
    if (is_app_container->size < 4 || sid->size < 8 || capabilities->size < 4
        || (attributes && attributes->bytes.size() < 16)) {
        // Sizes are judged before any value is used. The 16 bytes cover the header that
        // `security_attribute_check` reads without a test of its own: version at 0, count at 4,
        // records pointer at 8 to 15.
        return std::string(text::app_container_truncated);
    }
    // An app container, the expected one, with no capabilities.
    if (is_app_container->value == 0) {
        return std::string(text::not_app_container);
    }
    // A missing SID is refused before the comparison would dereference it. The expected SID was
    // filled in by `preparation`, so that must have run for tier 1 or higher.
    if (!sid->value || !(*sid->value == m_expected_app_container)) {
        return std::string(text::app_container_sid_wrong);
    }
    if (capabilities->value != 0) {
        return reason({ text::capabilities_prefix, uint64_t { capabilities->value }, text::capabilities_suffix });
    }
    // Tier 1 ends here.
    if (!attributes) {
        return {};
    }
    return security_attribute_check(*attributes);
}

// Needs an answer of at least 16 bytes, which the caller has checked. Every pointer found inside
// is turned into an offset by `locate` before it is followed, so a bad one gives the malformed
// reason and not a failed bounds check.
base::Result<void> LockdownVerifier::security_attribute_check(platform::RawAnswer const& answer)
{
    RawReader const reader(answer);
    auto malformed = [] { return std::string(text::attributes_malformed); };

    // Version.
    auto const version = reader.read<uint16_t>(0);
    if (version != 1) {
        return reason({ text::attributes_version, uint64_t { version } });
    }
    auto const count = reader.read<uint32_t>(4);
    auto const records_pointer = reader.read<uint64_t>(8);

    // The attribute records lie inside the answer.
    std::optional<size_t> records;
    // With no records the pointer is not looked at; the search finds nothing and the check ends as
    // not less privileged.
    if (count != 0) {
        uint64_t records_bytes = 0;
        if (__builtin_mul_overflow(uint64_t { count }, uint64_t { attribute_record_bytes }, &records_bytes)) {
            return malformed();
        }
        records = reader.locate(records_pointer, records_bytes, 8);
        if (!records) {
            return malformed();
        }
    }

    // Find the one less-privileged mark.
    std::optional<size_t> match;
    for (uint32_t i = 0; i < count; ++i) {
        // `records` is set whenever the loop runs, and the whole array was bounds-checked: two
        // records take 80 bytes, the second starting 40 after the first.
        size_t const record = *records + size_t { i } * attribute_record_bytes;
        auto const name_length = reader.read<uint16_t>(record);
        auto const name_pointer = reader.read<uint64_t>(record + 8);
        // The length is in bytes and each UTF-16 unit takes two, so an odd length cannot be a
        // name.
        if (name_length % 2 != 0) {
            return malformed();
        }
        if (name_length == 0) {
            continue;
        }
        auto const name = reader.locate(name_pointer, name_length, 2);
        if (!name) {
            return malformed();
        }
        // The name is UTF-16; only a name of ASCII code units can match.
        std::string narrow;
        bool ascii = true;
        for (size_t at = 0; at < name_length; at += 2) {
            auto const unit = reader.read<uint16_t>(*name + at);
            // A name outside ASCII is merely a different attribute, so it is passed over and not
            // called malformed.
            if (unit > 0x7F) {
                ascii = false;
                break;
            }
            narrow.push_back(static_cast<char>(unit));
        }
        if (!ascii || !equal_ignoring_case(narrow, text::lpac_attribute_name)) {
            continue;
        }
        // The search goes on after a match so that a second mark is noticed; with two, neither
        // could be relied on.
        if (match) {
            return malformed();
        }
        match = record;
    }

    // The mark exists and holds exactly one 64-bit value.
    if (!match) {
        return std::string(text::not_less_privileged);
    }
    auto const type = reader.read<uint16_t>(*match + 16);
    if (type != attribute_type_uint64) {
        return reason({ text::lpac_type, uint64_t { type } });
    }
    auto const value_count = reader.read<uint32_t>(*match + 24);
    if (value_count != 1) {
        return reason({ text::lpac_has, uint64_t { value_count }, text::lpac_values });
    }
    // The record holds a pointer to its values, not the value itself, so the 8 bytes it names are
    // located before they are read.
    auto const value_at = reader.locate(reader.read<uint64_t>(*match + 32), 8, 8);
    if (!value_at) {
        return malformed();
    }
    auto const value = reader.read<uint64_t>(*value_at);
    if (value != 1) {
        return reason({ text::lpac_value, value });
    }
    return {};
}

base::Result<void> LockdownVerifier::check_job()
{
    // The breakaway test below reads `m_tier`, which is empty until the version has been worked
    // out.
    ensure_version();
    auto in_job = m_facts.is_process_in_job();
    if (in_job.is_error()) {
        return failed_call(text::call_in_job, in_job.error().code);
    }
    if (!*in_job) {
        return std::string(text::not_in_job);
    }
    auto limits = m_facts.job_limits();
    if (limits.is_error()) {
        return failed_call(text::call_job_information, limits.error().code);
    }
    auto ui = m_facts.job_ui_restrictions();
    if (ui.is_error()) {
        return failed_call(text::call_job_information, ui.error().code);
    }
    uint32_t const flags = limits->limit_flags;
    // Flags 0x2408 with a process limit of 1 pass; 0x2400 lacks the 0x8 bit and fails, as does any
    // other limit.
    if ((flags & job_required_limits) != job_required_limits || limits->active_process_limit != 1) {
        return reason({ text::job_limits_prefix, uint64_t { flags }, text::job_limits_for,
            uint64_t { limits->active_process_limit }, text::job_limits_processes });
    }
    if ((*ui & job_all_ui_restrictions) != job_all_ui_restrictions) {
        return reason({ text::job_ui_prefix, uint64_t { *ui } });
    }
    // Either breakaway bit is refused except on tier 3: flags 0x2c08 fail on tier 2 and pass on
    // tier 3.
    if ((flags & (job_breakaway_ok | job_silent_breakaway_ok)) != 0 && m_tier != 3) {
        return reason({ text::job_breakaway_prefix, uint64_t { flags }, text::job_breakaway_suffix });
    }
    return {};
}

base::Result<void> LockdownVerifier::check_mitigation_policies()
{
    for (auto const& row : mitigation_table()) {
        // The table's rows all read 4 bytes; a larger size would be a broken table.
        BASE_CHECK(row.size <= 8);
        auto value = m_facts.mitigation_policy(row.policy, row.size);
        if (value.is_error()) {
            // A named string, because a `ReasonPart` keeps only a view and the text must live
            // until `reason` has joined the pieces.
            std::string const policy = std::to_string(static_cast<int32_t>(row.policy));
            return reason({ text::mitigation_query_open, std::string_view(policy), text::mitigation_query_close,
                uint64_t { value.error().code } });
        }
        // All required bits must be set and no forbidden one. With required 0x1 and forbidden 0x6,
        // a value of 0x1 passes, 0x3 fails on a forbidden bit and 0x0 on the missing one.
        if ((*value & row.required) != row.required || (*value & row.forbidden) != 0) {
            return reason(
                { text::mitigation_prefix, uint64_t { row.policy }, text::mitigation_reads, uint64_t { *value } });
        }
    }
    return {};
}

// Turns the setting on and does not merely query it; only a failure to do so is reported.
base::Result<void> LockdownVerifier::check_heap_termination()
{
    if (auto error = m_facts.enable_heap_termination_on_corruption()) {
        return failed_call(text::call_heap_information, error->code);
    }
    return {};
}

// Accepts a non-empty station name, a backslash, the fixed prefix, one or more decimal digits, a
// dash and exactly 32 hexadecimal digits in either case. The prefix itself is case-sensitive.
bool has_private_desktop_form(std::string_view name)
{
    size_t const backslash = name.find('\\');
    if (backslash == std::string_view::npos || backslash == 0) {
        return false;
    }
    std::string_view rest = name.substr(backslash + 1);
    constexpr std::string_view prefix = "Wickhelm-";
    if (!rest.starts_with(prefix)) {
        return false;
    }
    rest.remove_prefix(prefix.size());
    size_t digits = 0;
    while (digits < rest.size() && is_ascii_digit(rest[digits])) {
        ++digits;
    }
    // The length is tested before `rest[digits]` is read, as the digits may run to the end of the
    // name.
    if (digits == 0 || digits >= rest.size() || rest[digits] != '-') {
        return false;
    }
    rest.remove_prefix(digits + 1);
    if (rest.size() != 32) {
        return false;
    }
    for (char c : rest) {
        if (!is_hex_digit(c)) {
            return false;
        }
    }
    return true;
}

// Judges the start-up name by its form first, then compares it with the station and desktop really
// in use. Both are needed: the form alone does not show where the thread runs.
base::Result<void> LockdownVerifier::check_own_desktop()
{
    // The start-up desktop's name and form.
    std::string const startup = m_facts.startup_desktop_name();
    if (!has_private_desktop_form(startup)) {
        return std::string(text::not_own_desktop);
    }
    // The user-interface library and the four functions the desktop checks need.
    if (auto error = m_facts.load_user_interface_library()) {
        return failed_call(text::call_load_library, error->code);
    }
    // Looked up before the first of them is used, so an absent function is reported by name.
    for (auto name : { text::call_desktop_window, text::call_window_station, text::call_thread_desktop,
             text::call_user_object_information }) {
        if (!m_facts.has_user_interface_function(name)) {
            return reason({ name, text::is_not_available });
        }
    }
    // The desktop window.
    if (auto error = m_facts.desktop_window()) {
        return failed_call(text::call_desktop_window, error->code);
    }
    // The actual station and desktop.
    auto station = m_facts.process_window_station();
    if (station.is_error()) {
        return failed_call(text::call_window_station, station.error().code);
    }
    auto desktop = m_facts.thread_desktop();
    if (desktop.is_error()) {
        return failed_call(text::call_thread_desktop, desktop.error().code);
    }
    auto station_name = m_facts.user_object_name(*station);
    if (station_name.is_error()) {
        return failed_call(text::call_user_object_information, station_name.error().code);
    }
    auto desktop_name = m_facts.user_object_name(*desktop);
    if (desktop_name.is_error()) {
        return failed_call(text::call_user_object_information, desktop_name.error().code);
    }
    // The station and desktop in use are the start-up desktop.
    if (!equal_ignoring_case(*station_name + "\\" + *desktop_name, startup)) {
        return std::string(text::not_own_desktop);
    }
    return {};
}

}
