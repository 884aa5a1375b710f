#pragma once

#include "platform/lockdown_facts.h"

namespace platform {

// Lockdown facts of the calling Linux process. Each query is answered from the
// nearest real fact of the process (credentials, capabilities, namespaces, seccomp,
// no_new_privs, Landlock, rlimits, address-space randomisation), so that the checks
// pass only when the process really runs confined. The mapping is the table in
// platform/README.md. Stateless; thread-safe.
class LinuxLockdownFacts final : public LockdownFacts {
public:
    OsVersion version() override;
    bool has_mitigation_policy_query() override;
    std::optional<bool> user_shadow_stacks_available() override;
    int32_t load_all_imports(std::string_view library) override;
    int32_t generate_random(std::span<uint8_t> buffer) override;
    std::optional<SystemError> revert_to_self() override;
    int32_t disable_predefined_key_cache() override;
    int32_t close_predefined_key(PredefinedKey key) override;
    SystemResult<bool> thread_has_token() override;
    std::optional<SystemError> open_process_token() override;
    void close_process_token() override;
    SystemResult<Sid> well_known_sid(WellKnownSid which) override;
    SystemResult<uint32_t> token_type() override;
    SystemResult<Sid> token_integrity_label() override;
    SystemResult<SidAndAttributes> token_user() override;
    SystemResult<std::vector<SidAndAttributes>> token_groups() override;
    SystemResult<std::vector<SidAndAttributes>> token_restricted_sids() override;
    SystemResult<std::vector<Privilege>> token_privileges() override;
    SystemResult<Sized<uint32_t>> token_is_app_container() override;
    SystemResult<Sized<std::optional<Sid>>> token_app_container_sid() override;
    SystemResult<Sized<uint32_t>> token_capabilities() override;
    SystemResult<RawAnswer> token_security_attributes() override;
    SystemResult<bool> is_process_in_job() override;
    SystemResult<JobLimits> job_limits() override;
    SystemResult<uint32_t> job_ui_restrictions() override;
    SystemResult<uint32_t> mitigation_policy(uint32_t policy, uint32_t size) override;
    std::optional<SystemError> enable_heap_termination_on_corruption() override;
    std::string startup_desktop_name() override;
    std::optional<SystemError> load_user_interface_library() override;
    bool has_user_interface_function(std::string_view name) override;
    std::optional<SystemError> desktop_window() override;
    SystemResult<UserObject> process_window_station() override;
    SystemResult<UserObject> thread_desktop() override;
    SystemResult<std::string> user_object_name(UserObject object) override;
};

// Individual facts, exposed for tests and for the confinement tool's own checks.
namespace linux_facts {

// Whether the process runs in a user namespace other than the initial one.
SystemResult<bool> has_own_user_namespace();
// Whether the process's namespace of `kind` ("net", "ipc", "mnt") was created inside
// its own (non-initial) user namespace.
SystemResult<bool> owns_namespace(char const* kind);
// Whether creating a process is refused (clone without CLONE_THREAD, clone3, fork),
// and whether running a program is refused (execve, execveat). Probed with calls the
// kernel itself would reject, so nothing is created when they pass the filter.
bool process_creation_refused();
bool program_execution_refused();
// Whether opening the root directory is refused: the file system is closed.
bool file_system_closed();
// The address-space randomisation level (0, 1 or 2), lowered to 0 when the process
// runs with randomisation disabled by its personality.
SystemResult<uint32_t> address_space_randomisation();

}

}
