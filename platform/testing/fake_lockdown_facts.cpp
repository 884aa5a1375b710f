/*
 * Answers lockdown queries from fields in memory that a test can change, without asking the
 * system. The constructor fills in the defaults that are more than a plain number, and the lookups
 * here return a per-key entry or a fallback when the test set none. Security attributes are
 * encoded into a byte image whose pointers count from an invented base address. Some calls also
 * count or record themselves, so a test can check what was asked.
 */
#include "platform/testing/fake_lockdown_facts.h"

#include <algorithm>
#include <cstring>

namespace platform::testing {

namespace {

// The address that the first byte of an image claims to have. Stored pointers are this plus an
// offset: offset 16 is written as 0x10010.
constexpr uint64_t fake_base = 0x10000;

// Writes `value` in the host's byte order, first growing the vector with zero bytes if it is too
// short. Gaps between fields therefore read as zero, and memcpy allows an offset that is not
// aligned for `T`.
template<typename T> void put(std::vector<uint8_t>& bytes, size_t offset, T value)
{
    if (bytes.size() < offset + sizeof(T)) {
        bytes.resize(offset + sizeof(T));
    }
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// The answer of `mitigation_policy` for a number the test left out of `policies`. Policy 3 gives
// 0x3; a number without its own case gives 0x1.
uint32_t required_bits(uint32_t policy)
{
    switch (policy) {
    case 1:
        return 0x7;
    case 3:
        return 0x3;
    case 10:
        return 0x4;
    default:
        return 0x1;
    }
}

}

FakeLockdownFacts::FakeLockdownFacts()
{
    // The same SID that `well_known_sid` gives for `LowLabel`, so the two compare equal by
    // default. Change them together.
    integrity = Sid { 16, { 0x1000 } };
    user = SidAndAttributes { Sid { 5, { 21, 1, 2, 3, 1001 } }, group_use_for_deny_only };
    groups = std::vector<SidAndAttributes> {
        { Sid { 1, { 0 } }, group_use_for_deny_only },
        { Sid { 5, { 5, 0, 12345 } }, group_logon_id | group_mandatory | group_enabled_by_default | group_enabled },
    };
    restricted_sids = std::vector<SidAndAttributes> { { Sid { 0, { 0 } }, 0 } };
    privileges = std::vector<Privilege> { { 23, 0, 0x3 } };
    app_container_sid = Sized<std::optional<Sid>> { 8, widget_helper_app_container_sid() };
    attributes = security_attributes({ { u"WIN://NOALLAPPPKG", 2, { 1 } } });
    // The keys are the default `station` (1) and `desktop` (2). Joined by a backslash, the two
    // names give the default `startup_desktop`.
    object_names[1] = "WinSta0";
    object_names[2] = "Wickhelm-1234-0123456789abcdef0123456789ABCDEF";
}

// Lays out a 16-byte header, one 40-byte record per attribute, then each attribute's name and
// values in turn. For the constructor's single attribute the name starts at 56 and takes 34 bytes,
// the value follows at 96, and the image ends at 104.
RawAnswer FakeLockdownFacts::security_attributes(std::vector<Attribute> const& list, uint16_t version)
{
    RawAnswer answer;
    answer.base = fake_base;
    auto& bytes = answer.bytes;
    size_t const records = 16;
    size_t at = records + list.size() * 40;
    put<uint16_t>(bytes, 0, version);
    put<uint16_t>(bytes, 2, 0);
    put<uint32_t>(bytes, 4, static_cast<uint32_t>(list.size()));
    // An empty list has no first record, so its pointer is null.
    put<uint64_t>(bytes, 8, list.empty() ? 0 : fake_base + records);
    bytes.resize(at);
    for (size_t i = 0; i < list.size(); ++i) {
        auto const& attribute = list[i];
        size_t const record = records + i * 40;
        size_t const name_at = at;
        for (size_t c = 0; c < attribute.name.size(); ++c) {
            put<uint16_t>(bytes, name_at + 2 * c, static_cast<uint16_t>(attribute.name[c]));
        }
        at = name_at + 2 * attribute.name.size();
        // Rounds up to a multiple of 8 for the 64-bit values: 90 becomes 96, and 96 stays.
        at = (at + 7) & ~size_t { 7 };
        size_t const values_at = at;
        for (size_t v = 0; v < attribute.values.size(); ++v) {
            put<uint64_t>(bytes, values_at + 8 * v, attribute.values[v]);
        }
        at = values_at + 8 * attribute.values.size();
        // Matters for an attribute without values: the image still reaches the address recorded
        // for them.
        bytes.resize(std::max(bytes.size(), at));
        // Counted in bytes and without a terminating zero: 17 characters give 34.
        auto const name_bytes = static_cast<uint16_t>(2 * attribute.name.size());
        put<uint16_t>(bytes, record, name_bytes);
        put<uint16_t>(bytes, record + 2, name_bytes);
        put<uint64_t>(bytes, record + 8, fake_base + name_at);
        put<uint16_t>(bytes, record + 16, attribute.type);
        put<uint32_t>(bytes, record + 20, 0);
        put<uint32_t>(bytes, record + 24, static_cast<uint32_t>(attribute.values.size()));
        put<uint64_t>(bytes, record + 32, fake_base + values_at);
    }
    return answer;
}

int32_t FakeLockdownFacts::load_all_imports(std::string_view library)
{
    auto found = load_results.find(library);
    return found == load_results.end() ? 0 : found->second;
}

int32_t FakeLockdownFacts::generate_random(std::span<uint8_t> buffer)
{
    // The bytes are written even when `random_status` reports a failure.
    std::fill(buffer.begin(), buffer.end(), uint8_t { 0x5A });
    return random_status;
}

int32_t FakeLockdownFacts::close_predefined_key(PredefinedKey key)
{
    auto found = close_results.find(key);
    return found == close_results.end() ? 0 : found->second;
}

std::optional<SystemError> FakeLockdownFacts::open_process_token()
{
    // A failed open is not counted, so opens and closes match when the caller closes just what it
    // opened.
    if (open_token_error) {
        return open_token_error;
    }
    ++process_token_opens;
    return std::nullopt;
}

SystemResult<Sid> FakeLockdownFacts::well_known_sid(WellKnownSid which)
{
    if (well_known_error) {
        return *well_known_error;
    }
    switch (which) {
    case WellKnownSid::LowLabel:
        return Sid { 16, { 0x1000 } };
    case WellKnownSid::Null:
        return Sid { 0, { 0 } };
    }
    return Sid {};
}

SystemResult<RawAnswer> FakeLockdownFacts::token_security_attributes()
{
    ++security_attribute_queries;
    return attributes;
}

SystemResult<uint32_t> FakeLockdownFacts::mitigation_policy(uint32_t policy, uint32_t)
{
    // Recorded before the lookups, so a failing query shows up too.
    policies_read.push_back(policy);
    if (auto error = policy_errors.find(policy); error != policy_errors.end()) {
        return SystemError { error->second };
    }
    auto found = policies.find(policy);
    if (found == policies.end()) {
        return required_bits(policy);
    }
    return found->second;
}

bool FakeLockdownFacts::has_user_interface_function(std::string_view name)
{
    return std::find(missing_functions.begin(), missing_functions.end(), name) == missing_functions.end();
}

SystemResult<std::string> FakeLockdownFacts::user_object_name(UserObject object)
{
    if (auto error = object_name_errors.find(object); error != object_name_errors.end()) {
        return SystemError { error->second };
    }
    auto found = object_names.find(object);
    if (found == object_names.end()) {
        // An object without a name entry is an error, not an empty name.
        return SystemError { 6 };
    }
    return found->second;
}

}
