#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace platform {

// A failed system query: the system's last-error code.
struct SystemError {
    uint32_t code { 0 };
};

template<typename T> using SystemResult = base::Result<T, SystemError>;

struct OsVersion {
    uint32_t major { 0 };
    uint32_t minor { 0 };
    uint32_t build { 0 };
};

// A security identifier: an identifier authority and its sub-authorities.
struct Sid {
    uint64_t authority { 0 };
    std::vector<uint32_t> sub_authorities;

    bool operator==(Sid const&) const = default;
};

enum class WellKnownSid { LowLabel, Null };

struct SidAndAttributes {
    Sid sid;
    uint32_t attributes { 0 };
};

// Group and user attributes.
constexpr uint32_t group_mandatory = 0x1;
constexpr uint32_t group_enabled_by_default = 0x2;
constexpr uint32_t group_enabled = 0x4;
constexpr uint32_t group_use_for_deny_only = 0x10;
constexpr uint32_t group_logon_id = 0x20;

struct Privilege {
    uint32_t low { 0 };
    int32_t high { 0 };
    uint32_t attributes { 0 };
};

constexpr uint32_t token_type_primary = 1;
constexpr uint32_t token_type_impersonation = 2;

// An answer together with the number of bytes the system gave for it, so that a
// truncated answer can be told from a complete one.
template<typename T> struct Sized {
    size_t size { 0 };
    T value {};
};

// A raw answer whose embedded pointers are addresses relative to `base`: a pointer
// p names byte p - base of `bytes`.
struct RawAnswer {
    std::vector<uint8_t> bytes;
    uint64_t base { 0 };
};

struct JobLimits {
    uint32_t limit_flags { 0 };
    uint32_t active_process_limit { 0 };
};

enum class PredefinedKey { ClassesRoot, CurrentUser, LocalMachine, Users };

// An opaque handle of a window station or desktop.
using UserObject = uint64_t;

// The facts the self-lockdown verification asks about its own process, with the
// meaning they have on the system the verification was written for (tokens, jobs,
// mitigation policies, desktops). `LinuxLockdownFacts` answers each from the nearest
// real fact of a Linux process (see platform/README.md); tests use a fake.
// Every query may be called from any thread; answers may change between calls.
class LockdownFacts {
public:
    virtual ~LockdownFacts() = default;

    // The system version; 0.0.0 when it cannot be found out.
    virtual OsVersion version() = 0;
    // Whether the mitigation-policy query exists.
    virtual bool has_mitigation_policy_query() = 0;
    // Whether user-mode shadow stacks are available: nothing when the query itself
    // does not exist.
    virtual std::optional<bool> user_shadow_stacks_available() = 0;
    // Binds every lazily bound import of `library` now; a negative result fails.
    virtual int32_t load_all_imports(std::string_view library) = 0;
    // Draws from the system's preferred generator; a negative status fails.
    virtual int32_t generate_random(std::span<uint8_t> buffer) = 0;

    // Drops any impersonation of the calling thread.
    virtual std::optional<SystemError> revert_to_self() = 0;
    // Registry predefined-handle cache and roots; 0 is success.
    virtual int32_t disable_predefined_key_cache() = 0;
    virtual int32_t close_predefined_key(PredefinedKey key) = 0;
    // Whether the calling thread still has a token of its own.
    virtual SystemResult<bool> thread_has_token() = 0;
    // Opens the process token for queries (needed only on the oldest systems).
    virtual std::optional<SystemError> open_process_token() = 0;
    // Releases what `open_process_token` opened.
    virtual void close_process_token() = 0;

    virtual SystemResult<Sid> well_known_sid(WellKnownSid which) = 0;
    virtual SystemResult<uint32_t> token_type() = 0;
    virtual SystemResult<Sid> token_integrity_label() = 0;
    virtual SystemResult<SidAndAttributes> token_user() = 0;
    virtual SystemResult<std::vector<SidAndAttributes>> token_groups() = 0;
    virtual SystemResult<std::vector<SidAndAttributes>> token_restricted_sids() = 0;
    virtual SystemResult<std::vector<Privilege>> token_privileges() = 0;
    virtual SystemResult<Sized<uint32_t>> token_is_app_container() = 0;
    virtual SystemResult<Sized<std::optional<Sid>>> token_app_container_sid() = 0;
    // The number of capabilities the token carries.
    virtual SystemResult<Sized<uint32_t>> token_capabilities() = 0;
    // The security-attribute information: version (16 bits), reserved (16 bits),
    // count (32 bits), pointer to the attributes; each attribute is 40 bytes: name
    // length (16), name maximum length (16), 4 bytes of padding, name pointer (64),
    // value type (16), reserved (16), flags (32), value count (32), 4 bytes of padding,
    // value pointer (64). Little-endian.
    virtual SystemResult<RawAnswer> token_security_attributes() = 0;

    virtual SystemResult<bool> is_process_in_job() = 0;
    virtual SystemResult<JobLimits> job_limits() = 0;
    virtual SystemResult<uint32_t> job_ui_restrictions() = 0;
    // The first 32-bit word of the policy's `size` bytes.
    virtual SystemResult<uint32_t> mitigation_policy(uint32_t policy, uint32_t size) = 0;

    virtual std::optional<SystemError> enable_heap_termination_on_corruption() = 0;
    // The desktop named in the process's start-up information (empty when none).
    virtual std::string startup_desktop_name() = 0;
    virtual std::optional<SystemError> load_user_interface_library() = 0;
    virtual bool has_user_interface_function(std::string_view name) = 0;
    virtual std::optional<SystemError> desktop_window() = 0;
    virtual SystemResult<UserObject> process_window_station() = 0;
    virtual SystemResult<UserObject> thread_desktop() = 0;
    virtual SystemResult<std::string> user_object_name(UserObject object) = 0;
};

// The widget helper's own AppContainer identity, shared by the verification and the
// confinement that starts the helper.
Sid widget_helper_app_container_sid();

// The user and group id the confinement gives the helper inside its own user
// namespace; the Linux facts treat exactly this identity as the helper's AppContainer.
constexpr uint32_t widget_helper_container_id = 7004;

}
