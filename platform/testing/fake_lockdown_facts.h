/*
 * Holds the answers of the lockdown queries in public fields, which the short overrides return
 * unchanged, so a test assigns a field and then runs the code it checks. A `SystemResult` field
 * can carry a value or an error, and an empty optional error means success. Maps give answers per
 * library, key, policy or object, and counters record some of the calls. The constructor runs
 * after the initialisers below and replaces several of them, so those are not the final defaults.
 */
#pragma once

#include <map>
#include <string>

#include "platform/lockdown_facts.h"

namespace platform::testing {

// Lockdown facts set by a test. The defaults describe a fully locked-down process on
// the newest supported system, so a test changes only the fact it is about.
class FakeLockdownFacts final : public LockdownFacts {
public:
    FakeLockdownFacts();

    // Builds a security-attribute answer holding the given (name, type, values)
    // records laid out as the query gives them, relative to `base`.
    struct Attribute {
        // UTF-16 without a terminating zero. The byte length is stored in 16 bits, so at most
        // 32767 units fit.
        std::u16string name;
        // Written into the record as it stands; the values are encoded as 64-bit integers whatever
        // type is named here.
        uint16_t type { 2 };
        std::vector<uint64_t> values;
    };
    // `version` goes into the header unchecked, so a test can also build an answer with a version
    // other than 1.
    static RawAnswer security_attributes(std::vector<Attribute> const& attributes, uint16_t version = 1);

    OsVersion version() override { return os_version; }
    bool has_mitigation_policy_query() override { return mitigation_query_present; }
    std::optional<bool> user_shadow_stacks_available() override { return shadow_stacks; }
    int32_t load_all_imports(std::string_view library) override;
    int32_t generate_random(std::span<uint8_t> buffer) override;
    std::optional<SystemError> revert_to_self() override { return revert_error; }
    int32_t disable_predefined_key_cache() override { return disable_cache_result; }
    int32_t close_predefined_key(PredefinedKey key) override;
    SystemResult<bool> thread_has_token() override { return thread_token; }
    std::optional<SystemError> open_process_token() override;
    // Counts without looking at the opens, so a close too many shows as a higher count.
    void close_process_token() override { ++process_token_closes; }
    SystemResult<Sid> well_known_sid(WellKnownSid which) override;
    SystemResult<uint32_t> token_type() override { return type; }
    SystemResult<Sid> token_integrity_label() override { return integrity; }
    SystemResult<SidAndAttributes> token_user() override { return user; }
    SystemResult<std::vector<SidAndAttributes>> token_groups() override { return groups; }
    SystemResult<std::vector<SidAndAttributes>> token_restricted_sids() override { return restricted_sids; }
    SystemResult<std::vector<Privilege>> token_privileges() override { return privileges; }
    SystemResult<Sized<uint32_t>> token_is_app_container() override { return is_app_container; }
    SystemResult<Sized<std::optional<Sid>>> token_app_container_sid() override { return app_container_sid; }
    SystemResult<Sized<uint32_t>> token_capabilities() override { return capabilities; }
    SystemResult<RawAnswer> token_security_attributes() override;
    SystemResult<bool> is_process_in_job() override { return in_job; }
    SystemResult<JobLimits> job_limits() override { return limits; }
    SystemResult<uint32_t> job_ui_restrictions() override { return ui_restrictions; }
    // `size` has no influence on the answer.
    SystemResult<uint32_t> mitigation_policy(uint32_t policy, uint32_t size) override;
    std::optional<SystemError> enable_heap_termination_on_corruption() override { return heap_error; }
    std::string startup_desktop_name() override { return startup_desktop; }
    std::optional<SystemError> load_user_interface_library() override { return user_library_error; }
    bool has_user_interface_function(std::string_view name) override;
    std::optional<SystemError> desktop_window() override { return desktop_window_error; }
    SystemResult<UserObject> process_window_station() override { return station; }
    SystemResult<UserObject> thread_desktop() override { return desktop; }
    SystemResult<std::string> user_object_name(UserObject object) override;

    OsVersion os_version { 10, 0, 19045 };
    bool mitigation_query_present { true };
    std::optional<bool> shadow_stacks { false };
    // Library name -> result; a library missing here reads 0. `std::less<>` lets the lookup take a
    // string_view without building a string.
    std::map<std::string, int32_t, std::less<>> load_results;
    int32_t random_status { 0 };
    std::optional<SystemError> revert_error;
    int32_t disable_cache_result { 0 };
    // Keys missing here close with 0.
    std::map<PredefinedKey, int32_t> close_results;
    SystemResult<bool> thread_token { false };
    // While set, `open_process_token` returns it and leaves `process_token_opens` as it is.
    std::optional<SystemError> open_token_error;
    int process_token_opens { 0 };
    int process_token_closes { 0 };
    std::optional<SystemError> well_known_error;
    SystemResult<uint32_t> type { token_type_primary };
    // The constructor replaces this value and the four after it, so changing the empty
    // initialisers has no effect.
    SystemResult<Sid> integrity { Sid {} };
    SystemResult<SidAndAttributes> user { SidAndAttributes {} };
    SystemResult<std::vector<SidAndAttributes>> groups { std::vector<SidAndAttributes> {} };
    SystemResult<std::vector<SidAndAttributes>> restricted_sids { std::vector<SidAndAttributes> {} };
    SystemResult<std::vector<Privilege>> privileges { std::vector<Privilege> {} };
    // Pairs the size 4, that of a `uint32_t`, with the answer 1.
    SystemResult<Sized<uint32_t>> is_app_container { Sized<uint32_t> { 4, 1 } };
    SystemResult<Sized<std::optional<Sid>>> app_container_sid { Sized<std::optional<Sid>> {} };
    SystemResult<Sized<uint32_t>> capabilities { Sized<uint32_t> { 4, 0 } };
    SystemResult<RawAnswer> attributes { RawAnswer {} };
    // Grows with each query, also when `attributes` holds an error.
    int security_attribute_queries { 0 };
    SystemResult<bool> in_job { true };
    SystemResult<JobLimits> limits { JobLimits { 0x2408, 1 } };
    SystemResult<uint32_t> ui_restrictions { 0xFF };
    // Policy number -> value; a policy missing here reads its row's required bits.
    std::map<uint32_t, uint32_t> policies;
    // Policy number -> last-error code of a failing query.
    std::map<uint32_t, uint32_t> policy_errors;
    // Policy numbers in the order they were asked for, with repeats and failed queries.
    std::vector<uint32_t> policies_read;
    std::optional<SystemError> heap_error;
    // Both halves equal the names the constructor puts into `object_names`. A test that changes
    // one side alone creates a mismatch.
    std::string startup_desktop { "WinSta0\\Wickhelm-1234-0123456789abcdef0123456789ABCDEF" };
    std::optional<SystemError> user_library_error;
    // Names reported as absent; a name not listed counts as present.
    std::vector<std::string> missing_functions;
    std::optional<SystemError> desktop_window_error;
    // The numbers 1 and 2 serve as keys into `object_names`. A test that puts another object here
    // must add a name for it, or the name query fails.
    SystemResult<UserObject> station { UserObject { 1 } };
    SystemResult<UserObject> desktop { UserObject { 2 } };
    std::map<UserObject, std::string> object_names;
    // An entry here wins over a name set for the same object.
    std::map<UserObject, uint32_t> object_name_errors;
};

}
