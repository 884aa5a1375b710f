/*
 * Answers questions about a process's lockdown, posed in Windows terms (token, integrity label,
 * job limits, mitigation policies), from what the Linux kernel reports about the running process.
 * Small helpers read and parse text under /proc; the linux_facts functions build on them and also
 * probe the kernel with system calls; the LinuxLockdownFacts methods turn both into SIDs,
 * attribute bits and flag masks. The methods keep no state between calls, so each question looks
 * at the system afresh and they need no particular order. Where a lookup fails, the error
 * generally travels up as a SystemError instead of a guessed answer. Questions with no Linux
 * counterpart get fixed replies.
 */
#include "platform/linux_lockdown_facts.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <grp.h>
#include <linux/nsfs.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

// Codes reported where the system would give its own last-error values.
constexpr uint32_t error_invalid_parameter = 87;
constexpr uint32_t error_module_not_found = 126;
constexpr uint32_t error_not_supported = 50;
// The literal does not fit a signed 32-bit integer, so the cast makes it negative; generate_random
// returns it on failure and 0 on success.
constexpr int32_t status_unsuccessful = static_cast<int32_t>(0xC0000001);

// Prctl and arch_prctl numbers newer than the installed kernel headers.
constexpr int prctl_get_mdwe = 66;
constexpr unsigned long mdwe_refuse_exec_gain = 1;
constexpr unsigned long mdwe_no_inherit = 2;
constexpr int arch_shstk_status = 0x5005;
constexpr unsigned long arch_shstk_shstk = 1;

// Integrity levels in rising order. Each serves as the single sub-authority of a SID with
// authority 16, so integrity_low becomes S-1-16-4096.
constexpr uint32_t integrity_low = 0x1000;
constexpr uint32_t integrity_medium = 0x2000;
constexpr uint32_t integrity_high = 0x3000;
constexpr uint32_t integrity_system = 0x4000;

// Must run straight after the failed call: a later library or system call may overwrite errno.
SystemError last_error() { return SystemError { static_cast<uint32_t>(errno) }; }

// Reads to end of file in chunks instead of asking for the size first, because files under /proc
// commonly report a size of 0.
SystemResult<std::string> read_text(char const* path)
{
    int const fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return last_error();
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t const count = read(fd, buffer, sizeof buffer);
        if (count > 0) {
            text.append(buffer, static_cast<size_t>(count));
            continue;
        }
        // A signal arrived before any data did; nothing was consumed, so the read is simply
        // repeated.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            // The error is captured before close, which could replace errno.
            auto error = last_error();
            close(fd);
            return error;
        }
        break;
    }
    close(fd);
    return text;
}

// The value of "Key:" in a /proc status file, or nothing.
std::optional<std::string> status_field(std::string const& status, std::string_view key)
{
    std::istringstream lines(status);
    std::string line;
    while (std::getline(lines, line)) {
        // The colon must follow the key directly, so a key never matches a longer field name that
        // merely starts with it. For "Uid" the line "Uid:\t1000\t1000" has its colon at index 3;
        // the value starts at index 4 and loses its leading tab.
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == ':') {
            auto value = line.substr(key.size() + 1);
            size_t const first = value.find_first_not_of(" \t");
            // A field that is present but blank gives an empty string, which callers can tell from
            // the missing field reported below.
            return first == std::string::npos ? std::string() : value.substr(first);
        }
    }
    return std::nullopt;
}

// One parsed /proc status file. The id arrays hold the real, effective, saved and file-system id
// in that order; the capability masks hold one bit per capability number.
struct ProcessStatus {
    uint32_t uid[4] {};
    uint32_t gid[4] {};
    uint64_t cap_inheritable { 0 };
    uint64_t cap_permitted { 0 };
    uint64_t cap_effective { 0 };
    uint64_t cap_bounding { 0 };
    uint64_t cap_ambient { 0 };
    bool no_new_privs { false };
    // The kernel's seccomp mode: 0 for none, 1 for strict, 2 for a filter.
    uint32_t seccomp { 0 };
    std::string groups;
};

// Succeeds only when the ids, the five capability masks, NoNewPrivs and Seccomp are all present. A
// partial read has to fail, because the zero defaults would otherwise look like a process without
// capabilities.
SystemResult<ProcessStatus> read_status(char const* path)
{
    auto text = read_text(path);
    if (text.is_error()) {
        return text.error();
    }
    ProcessStatus status;
    // All four ids must parse; a shorter line counts as a missing field.
    auto ids = [&](std::string_view key, uint32_t(&out)[4]) {
        auto field = status_field(*text, key);
        if (!field) {
            return false;
        }
        std::istringstream values(*field);
        for (auto& id : out) {
            if (!(values >> id)) {
                return false;
            }
        }
        return true;
    };
    auto hex = [&](std::string_view key, uint64_t& out) {
        auto field = status_field(*text, key);
        if (!field) {
            return false;
        }
        // The kernel prints the masks in hexadecimal without a prefix, so the base is given:
        // "0000000000000400" becomes 0x400, which is bit 10.
        out = std::strtoull(field->c_str(), nullptr, 16);
        return true;
    };
    auto number = [&](std::string_view key, uint32_t& out) {
        auto field = status_field(*text, key);
        if (!field) {
            return false;
        }
        out = static_cast<uint32_t>(std::strtoul(field->c_str(), nullptr, 10));
        return true;
    };
    // Held as a number first, because the helper writes a uint32_t while the field is a bool.
    uint32_t no_new_privs = 0;
    bool const complete = ids("Uid", status.uid) && ids("Gid", status.gid) && hex("CapInh", status.cap_inheritable)
        && hex("CapPrm", status.cap_permitted) && hex("CapEff", status.cap_effective)
        && hex("CapBnd", status.cap_bounding) && hex("CapAmb", status.cap_ambient) && number("NoNewPrivs", no_new_privs)
        && number("Seccomp", status.seccomp);
    if (!complete) {
        return SystemError { error_not_supported };
    }
    status.no_new_privs = no_new_privs != 0;
    // The one field that may be missing without failing the read.
    status.groups = status_field(*text, "Groups").value_or("");
    return status;
}

SystemResult<ProcessStatus> own_status() { return read_status("/proc/self/status"); }

// Union of the five sets. Zero means the process neither holds a capability nor has one left in
// the sets from which a later program could receive it.
uint64_t all_capabilities(ProcessStatus const& s)
{
    return s.cap_inheritable | s.cap_permitted | s.cap_effective | s.cap_bounding | s.cap_ambient;
}

// The id `inner` maps to in the parent user namespace, by a /proc id map; nothing
// when it is unmapped.
std::optional<uint64_t> outer_id(std::string const& map, uint32_t inner)
{
    // Each line of an id map holds the first inner id, the first outer id and the length of the
    // range.
    std::istringstream lines(map);
    uint64_t first = 0, outer = 0, count = 0;
    while (lines >> first >> outer >> count) {
        // The lower bound is tested first so that the subtraction cannot wrap, and comparing the
        // difference avoids computing the end of the range. With the line "0 100000 65536", inner
        // id 1000 gives 101000, while 65536 is past the end and stays unmapped.
        if (inner >= first && inner - first < count) {
            return outer + (inner - first);
        }
    }
    return std::nullopt;
}

// The file holds one decimal number; parsing stops at the newline.
SystemResult<uint32_t> overflow_id(char const* path)
{
    auto text = read_text(path);
    if (text.is_error()) {
        return text.error();
    }
    return static_cast<uint32_t>(std::strtoul(text->c_str(), nullptr, 10));
}

// Whether the identity `inner` owns nothing outside: it maps to the overflow id,
// the id of no real user or group.
SystemResult<bool> maps_to_nobody(char const* map_path, char const* overflow_path, uint32_t inner)
{
    auto map = read_text(map_path);
    if (map.is_error()) {
        return map.error();
    }
    auto overflow = overflow_id(overflow_path);
    if (overflow.is_error()) {
        return overflow.error();
    }
    auto outer = outer_id(*map, inner);
    // An unmapped id counts as nobody too. With overflow id 65534 and the map "0 65534 1", inner
    // id 0 gives true; with the map "0 1000 1" it gives false.
    return !outer || *outer == *overflow;
}

// Call this directly on a system call's result, while errno still belongs to it. ENOSYS counts
// because a filter may answer with it; other errors, such as EINVAL, show that the kernel went on
// to examine the arguments.
bool refused(long result) { return result < 0 && (errno == EPERM || errno == ENOSYS || errno == EACCES); }

// Lists the interfaces of the process's own network namespace, which is what /proc/self/net shows.
SystemResult<std::vector<std::string>> network_interfaces()
{
    auto text = read_text("/proc/self/net/dev");
    if (text.is_error()) {
        return text.error();
    }
    std::vector<std::string> names;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        size_t const colon = line.find(':');
        if (colon == std::string::npos) {
            continue; // The two heading lines.
        }
        // A line such as "    lo: 0 0" is cut at the colon to "    lo" and then trimmed to "lo".
        std::string name = line.substr(0, colon);
        name.erase(0, name.find_first_not_of(' '));
        names.push_back(name);
    }
    return names;
}

// A fresh network namespace holds just the loopback interface, so it counts as 0 here.
SystemResult<uint32_t> non_loopback_interfaces()
{
    auto names = network_interfaces();
    if (names.is_error()) {
        return names.error();
    }
    uint32_t count = 0;
    for (auto const& name : *names) {
        if (name != "lo") {
            ++count;
        }
    }
    return count;
}

// Tests presence, not content: a variable set to an empty value counts too.
bool environment_has(char const* name) { return std::getenv(name) != nullptr; }

// The files mapped executable into the process.
SystemResult<std::vector<std::string>> executable_files()
{
    auto maps = read_text("/proc/self/maps");
    if (maps.is_error()) {
        return maps.error();
    }
    std::vector<std::string> files;
    std::istringstream lines(*maps);
    std::string line;
    while (std::getline(lines, line)) {
        // A line reads like "7f00-7f10 r-xp 00000000 08:01 123   /usr/lib/libm.so.6": five fields,
        // then an optional path.
        std::istringstream fields(line);
        std::string range, permissions, offset, device, inode, path;
        fields >> range >> permissions >> offset >> device >> inode;
        // Taking the rest of the line keeps paths that contain spaces whole. For an anonymous
        // mapping nothing but blanks remains, and the erase below then clears the string.
        std::getline(fields, path);
        path.erase(0, path.find_first_not_of(' '));
        // The third permission letter is the execute bit. Requiring a leading slash drops
        // anonymous memory and kernel entries such as [vdso], which have no file behind them.
        if (permissions.size() < 3 || permissions[2] != 'x' || path.empty() || path[0] != '/') {
            continue;
        }
        // One file can be mapped in several pieces, so it is recorded once.
        if (std::find(files.begin(), files.end(), path) == files.end()) {
            files.push_back(path);
        }
    }
    return files;
}

bool is_system_library_path(std::string_view path)
{
    // The trailing slashes matter: without them "/lib" would also match a path such as
    // "/library/x".
    for (std::string_view folder : { "/usr/lib/", "/lib/", "/lib64/", "/usr/lib64/" }) {
        if (path.starts_with(folder)) {
            return true;
        }
    }
    return false;
}

}

namespace linux_facts {

// Tells by the id map, because the initial user namespace maps the whole id range onto itself.
SystemResult<bool> has_own_user_namespace()
{
    auto map = read_text("/proc/self/uid_map");
    if (map.is_error()) {
        return map.error();
    }
    std::istringstream values(*map);
    uint64_t first = 0, outer = 0, count = 0;
    values >> first >> outer >> count;
    // The initial namespace reads "0 0 4294967295". A map that is still empty leaves count at 0,
    // so it is not the identity and the process counts as having its own namespace.
    bool const identity = first == 0 && outer == 0 && count == 4294967295ull;
    uint64_t more = 0;
    // A further number after the first line means a second range, which the initial map does not
    // have.
    return !identity || static_cast<bool>(values >> more);
}

// Tells whether the namespace of this kind (a name under /proc/self/ns, such as "net") belongs to
// the process's own user namespace. Merely differing from another process's namespace is not
// examined; ownership is what counts.
SystemResult<bool> owns_namespace(char const* kind)
{
    auto own_user = has_own_user_namespace();
    if (own_user.is_error()) {
        return own_user.error();
    }
    // With the initial user namespace the ownership test below would match the system's own
    // namespaces, so the answer has to be settled here.
    if (!*own_user) {
        return false;
    }
    std::string const path = std::string("/proc/self/ns/") + kind;
    int const ns = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0) {
        return last_error();
    }
    // On success this yields a new descriptor for the owning user namespace, which has to be
    // closed separately.
    int const owner = ioctl(ns, NS_GET_USERNS);
    // Kept because the close that follows may change errno, and the EPERM test depends on it.
    int const saved = errno;
    close(ns);
    if (owner < 0) {
        // EPERM: the owner lies outside the process's user namespace, so the
        // namespace was not made inside it.
        if (saved == EPERM) {
            return false;
        }
        return SystemError { static_cast<uint32_t>(saved) };
    }
    struct stat owner_status {
    }, user_status {};
    // Two descriptors refer to the same namespace when device and inode both agree. If either
    // lookup fails, the answer is false.
    bool const same = fstat(owner, &owner_status) == 0 && stat("/proc/self/ns/user", &user_status) == 0
        && owner_status.st_dev == user_status.st_dev && owner_status.st_ino == user_status.st_ino;
    close(owner);
    return same;
}

// True only when each creation call compiled in here is refused; the first one that gets through
// settles the answer as false. The fork probe stays last, since it is the one that can really
// create a child.
bool process_creation_refused()
{
    // CLONE_SIGHAND without CLONE_VM and a zero-sized clone3 record are invalid: the
    // kernel rejects them with EINVAL unless a filter refused them first.
    if (!refused(syscall(SYS_clone, CLONE_SIGHAND, 0, 0, 0, 0))) {
        return false;
    }
#ifdef SYS_clone3
    if (!refused(syscall(SYS_clone3, nullptr, 0))) {
        return false;
    }
#endif
#ifdef SYS_fork
    // fork takes no arguments to make invalid: probed only once clone is known to be
    // refused, and a child that does come to be leaves at once.
    long const child = syscall(SYS_fork);
    if (child == 0) {
        // The raw call ends the child without running exit handlers or flushing output buffers
        // copied from the parent, which could otherwise write the same data twice.
        syscall(SYS_exit_group, 0);
    }
    if (child > 0) {
        int status = 0;
        // Reaps the child so that no zombie remains, retrying when a signal interrupts the wait.
        while (waitpid(static_cast<pid_t>(child), &status, 0) < 0 && errno == EINTR) { }
        return false;
    }
    // Other failures are not a refusal: EAGAIN from a process limit, for example, gives false.
    if (!refused(child)) {
        return false;
    }
#endif
    return true;
}

// Both ways of starting a program must be refused, because blocking one leaves the other usable.
// An error outside the refused set means the kernel handled the request itself, and gives false.
bool program_execution_refused()
{
    char const* const no_arguments[] = { nullptr };
    if (!refused(syscall(SYS_execve, "", no_arguments, no_arguments))) {
        return false;
    }
    return refused(syscall(SYS_execveat, -1, "", no_arguments, no_arguments, 0));
}

bool file_system_closed()
{
    int const fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return false;
    }
    // Only a denial counts. A failure such as EMFILE, when no descriptor is left, says nothing
    // about access and gives false.
    return errno == EACCES || errno == EPERM;
}

SystemResult<uint32_t> address_space_randomisation()
{
    auto text = read_text("/proc/sys/kernel/randomize_va_space");
    if (text.is_error()) {
        return text.error();
    }
    // The argument 0xffffffff asks for the current personality without changing it. The flag
    // switches randomisation off for this process whatever the system-wide level is; if the query
    // itself fails, the system-wide level stands.
    int const persona = personality(0xffffffff);
    if (persona != -1 && (persona & ADDR_NO_RANDOMIZE) != 0) {
        return 0u;
    }
    return static_cast<uint32_t>(std::strtoul(text->c_str(), nullptr, 10));
}

}

OsVersion LinuxLockdownFacts::version()
{
    // Kernels from 6.3 on have every confinement the checks look for (user
    // namespaces, seccomp user notification, Landlock, memory-deny-write-execute):
    // they count as the newest system version. Older kernels count as unsupported.
    utsname name {};
    if (uname(&name) != 0) {
        return {};
    }
    unsigned major = 0, minor = 0;
    // Both numbers are needed; text after them is ignored, so "6.8.0-generic" gives 6 and 8.
    if (std::sscanf(name.release, "%u.%u", &major, &minor) != 2) {
        return {};
    }
    // The minor number matters only for major 6: 6.8 and 7.0 pass, while 6.2 and 5.15 fall through
    // to the older version.
    if (major > 6 || (major == 6 && minor >= 3)) {
        return { 10, 0, 17763 };
    }
    return { 6, 1, 7600 };
}

// The status file stands in for the query function: several policy answers below depend on reading
// it completely.
bool LinuxLockdownFacts::has_mitigation_policy_query() { return own_status().has_value(); }

std::optional<bool> LinuxLockdownFacts::user_shadow_stacks_available()
{
    auto cpu = read_text("/proc/cpuinfo");
    if (cpu.is_error()) {
        return false;
    }
    // The leading space makes the match start at the beginning of a flag name in the list of
    // processor features.
    return cpu->find(" user_shstk") != std::string::npos;
}

int32_t LinuxLockdownFacts::load_all_imports(std::string_view)
{
    // The dynamic loader has bound every library the program links before main runs.
    return 0;
}

// Returns 0 once the whole buffer is filled, at once for an empty one. After a failure the buffer
// may be partly written, so its contents must not be used.
int32_t LinuxLockdownFacts::generate_random(std::span<uint8_t> buffer)
{
    size_t filled = 0;
    while (filled < buffer.size()) {
        // The call may deliver less than asked, hence the loop: for 300 bytes, a first answer of
        // 256 leaves a second request for 44. GRND_NONBLOCK makes it fail instead of waiting while
        // the kernel's generator is not yet seeded.
        ssize_t const count = getrandom(buffer.data() + filled, buffer.size() - filled, GRND_NONBLOCK);
        if (count > 0) {
            filled += static_cast<size_t>(count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            return status_unsuccessful;
        }
    }
    return 0;
}

// No error means success: there is no impersonation token to give back.
std::optional<SystemError> LinuxLockdownFacts::revert_to_self() { return std::nullopt; }

int32_t LinuxLockdownFacts::disable_predefined_key_cache() { return 0; }

int32_t LinuxLockdownFacts::close_predefined_key(PredefinedKey) { return 0; }

SystemResult<bool> LinuxLockdownFacts::thread_has_token()
{
    // A thread "impersonates" when its own credentials differ from the process's.
    auto process = read_text("/proc/self/status");
    if (process.is_error()) {
        return process.error();
    }
    auto thread = read_text("/proc/thread-self/status");
    if (thread.is_error()) {
        return thread.error();
    }
    for (std::string_view key : { "Uid", "Gid", "Groups", "CapEff", "CapPrm" }) {
        // The fields are compared as text. /proc/self describes the main thread and
        // /proc/thread-self the calling one, so a difference can only show when another thread
        // asks. A field missing from both counts as equal.
        if (status_field(*process, key) != status_field(*thread, key)) {
            return true;
        }
    }
    return false;
}

// There is no handle to open, so this succeeds and the matching close does nothing; the token
// methods query the kernel directly.
std::optional<SystemError> LinuxLockdownFacts::open_process_token() { return std::nullopt; }

void LinuxLockdownFacts::close_process_token() { }

SystemResult<Sid> LinuxLockdownFacts::well_known_sid(WellKnownSid which)
{
    switch (which) {
    case WellKnownSid::LowLabel:
        return Sid { 16, { integrity_low } };
    case WellKnownSid::Null:
        // S-1-0-0, the same SID that token_restricted_sids uses as its mark.
        return Sid { 0, { 0 } };
    }
    // Reached only for a value outside the two cases above.
    return SystemError { error_invalid_parameter };
}

SystemResult<uint32_t> LinuxLockdownFacts::token_type()
{
    auto status = own_status();
    if (status.is_error()) {
        return status.error();
    }
    // An identity taken on over the real one (set-user-id style) is no primary identity.
    bool const acquired = status->uid[0] != status->uid[1] || status->gid[0] != status->gid[1];
    // Index 0 is the real id and index 1 the effective one: real uid 1000 with effective uid 0
    // gives token_type_impersonation.
    return acquired ? token_type_impersonation : token_type_primary;
}

SystemResult<Sid> LinuxLockdownFacts::token_integrity_label()
{
    auto status = own_status();
    if (status.is_error()) {
        return status.error();
    }
    auto own_user = linux_facts::has_own_user_namespace();
    if (own_user.is_error()) {
        return own_user.error();
    }
    // Starts at the lowest level and is raised by the first test that holds, so the tests must
    // stay ordered from strongest to weakest.
    uint32_t level = integrity_low;
    // Root counts as system only outside a user namespace of its own; inside one, uid 0 gives
    // high. A process with uid 1000 whose only nonzero mask is the bounding set gets medium, and
    // low requires all five masks to be zero.
    if (status->uid[1] == 0 && !*own_user) {
        level = integrity_system;
    } else if (status->uid[1] == 0 || status->cap_effective != 0 || status->cap_permitted != 0) {
        level = integrity_high;
    } else if (status->cap_bounding != 0 || status->cap_ambient != 0 || status->cap_inheritable != 0) {
        // Capabilities a later program could still be given.
        level = integrity_medium;
    }
    return Sid { 16, { level } };
}

SystemResult<SidAndAttributes> LinuxLockdownFacts::token_user()
{
    uid_t const uid = geteuid();
    auto nobody = maps_to_nobody("/proc/self/uid_map", "/proc/sys/kernel/overflowuid", uid);
    if (nobody.is_error()) {
        return nobody.error();
    }
    // Uid 1000 becomes S-1-5-21-1000. The deny-only mark says that this identity owns nothing
    // outside the namespace.
    return SidAndAttributes { Sid { 5, { 21, static_cast<uint32_t>(uid) } }, *nobody ? group_use_for_deny_only : 0 };
}

SystemResult<std::vector<SidAndAttributes>> LinuxLockdownFacts::token_groups()
{
    // The effective group is added by hand, because getgroups need not include it. If it does, the
    // group appears twice in the answer.
    std::vector<gid_t> ids { getegid() };
    // With a size of 0 the call only reports how many groups there are.
    int const count = getgroups(0, nullptr);
    if (count < 0) {
        return last_error();
    }
    std::vector<gid_t> supplementary(static_cast<size_t>(count));
    // Skipped for an empty list, since a size of 0 would again only count. If the list has grown
    // in between, the call fails and the error is returned.
    if (count > 0 && getgroups(count, supplementary.data()) < 0) {
        return last_error();
    }
    ids.insert(ids.end(), supplementary.begin(), supplementary.end());
    std::vector<SidAndAttributes> groups;
    for (gid_t id : ids) {
        auto nobody = maps_to_nobody("/proc/self/gid_map", "/proc/sys/kernel/overflowgid", id);
        if (nobody.is_error()) {
            return nobody.error();
        }
        uint32_t const enabled = group_mandatory | group_enabled_by_default | group_enabled;
        // Group 1000 becomes S-1-5-32-1000, either fully enabled or marked deny-only when it maps
        // to nobody outside.
        groups.push_back({ Sid { 5, { 32, static_cast<uint32_t>(id) } }, *nobody ? group_use_for_deny_only : enabled });
    }
    return groups;
}

SystemResult<std::vector<SidAndAttributes>> LinuxLockdownFacts::token_restricted_sids()
{
    std::vector<SidAndAttributes> sids;
    // A closed file system is expressed as one restricting SID, the null SID; otherwise the list
    // stays empty.
    if (linux_facts::file_system_closed()) {
        sids.push_back({ Sid { 0, { 0 } }, 0 });
    }
    return sids;
}

SystemResult<std::vector<Privilege>> LinuxLockdownFacts::token_privileges()
{
    auto status = own_status();
    if (status.is_error()) {
        return status.error();
    }
    // Traversing folders needs no right of its own: the one privilege every process keeps.
    std::vector<Privilege> privileges { { 23, 0, 0x3 } };
    // Starts from the union, so a capability that is merely obtainable is listed as well, only
    // without the enabled bit.
    uint64_t const capabilities = all_capabilities(*status);
    for (uint32_t bit = 0; bit < 64; ++bit) {
        if ((capabilities >> bit) & 1) {
            // High part 1: a capability, never mistaken for the traverse privilege.
            privileges.push_back({ bit, 1, ((status->cap_effective >> bit) & 1) ? 0x2u : 0u });
        }
    }
    return privileges;
}

// Needs both the network and the IPC namespace to be the process's own; the first one that is not
// settles the answer as 0.
SystemResult<Sized<uint32_t>> LinuxLockdownFacts::token_is_app_container()
{
    for (char const* kind : { "net", "ipc" }) {
        auto owned = linux_facts::owns_namespace(kind);
        if (owned.is_error()) {
            return owned.error();
        }
        if (!*owned) {
            return Sized<uint32_t> { 4, 0 };
        }
    }
    return Sized<uint32_t> { 4, 1 };
}

SystemResult<Sized<std::optional<Sid>>> LinuxLockdownFacts::token_app_container_sid()
{
    auto own_user = linux_facts::has_own_user_namespace();
    if (own_user.is_error()) {
        return own_user.error();
    }
    // Outside a user namespace of its own the process has no container identity, which is a valid
    // answer and not an error.
    if (!*own_user) {
        return Sized<std::optional<Sid>> { 8, std::nullopt };
    }
    uid_t ruid = 0, euid = 0, suid = 0;
    gid_t rgid = 0, egid = 0, sgid = 0;
    if (getresuid(&ruid, &euid, &suid) != 0 || getresgid(&rgid, &egid, &sgid) != 0) {
        return last_error();
    }
    // All six ids must equal the helper's id. A single different one, such as a saved id that
    // could be switched back to, gives the general SID below.
    bool const helper = ruid == widget_helper_container_id && euid == ruid && suid == ruid
        && rgid == widget_helper_container_id && egid == rgid && sgid == rgid;
    if (helper) {
        return Sized<std::optional<Sid>> { 8, widget_helper_app_container_sid() };
    }
    // The SID is derived from the effective ids, so uid 1000 and gid 1001 give S-1-15-2-1000-1001.
    return Sized<std::optional<Sid>> { 8, Sid { 15, { 2, static_cast<uint32_t>(euid), static_cast<uint32_t>(egid) } } };
}

// Network reach plays the part of capabilities: each interface other than loopback counts as one.
SystemResult<Sized<uint32_t>> LinuxLockdownFacts::token_capabilities()
{
    auto count = non_loopback_interfaces();
    if (count.is_error()) {
        return count.error();
    }
    return Sized<uint32_t> { 4, *count };
}

SystemResult<RawAnswer> LinuxLockdownFacts::token_security_attributes()
{
    auto own_mounts = linux_facts::owns_namespace("mnt");
    if (own_mounts.is_error()) {
        return own_mounts.error();
    }
    // One attribute, the less-privileged mark, when the process has its own view of
    // the file system; laid out as the verification reads it, from base 0x1000.
    RawAnswer answer;
    answer.base = 0x1000;
    constexpr std::u16string_view name = u"WIN://NOALLAPPPKG";
    constexpr size_t record = 16;
    constexpr size_t name_at = record + 40;
    // Rounds the end of the name up to a multiple of 8 so that the 64-bit value is aligned. The
    // name has 17 characters, so it runs from 56 to 90 and the value lands at 96.
    constexpr size_t value_at = (name_at + name.size() * 2 + 7) & ~size_t { 7 };
    // With the attribute the answer takes 104 bytes; without it, only the 16-byte header. Zero
    // filling covers the fields and padding not written below.
    answer.bytes.assign(*own_mounts ? value_at + 8 : record, 0);
    // The type of the argument decides how many bytes are written, which is why the calls spell
    // out uint16_t, uint32_t or uint64_t. Copying bytes avoids alignment demands on the buffer.
    auto put = [&](size_t offset, auto value) {
        BASE_CHECK(offset + sizeof value <= answer.bytes.size());
        std::memcpy(answer.bytes.data() + offset, &value, sizeof value);
    };
    put(0, uint16_t { 1 });
    // The count at offset 4 is still 0 here, so the header alone reads as an empty list.
    if (!*own_mounts) {
        return answer;
    }
    put(4, uint32_t { 1 });
    // Addresses inside the answer are the base plus an offset, not real pointers: the record is at
    // 0x1010, the name at 0x1038 and the value at 0x1060.
    put(8, uint64_t { answer.base + record });
    // Lengths are in bytes, 34 for the 17 characters, with no terminator counted.
    put(record, static_cast<uint16_t>(name.size() * 2));
    put(record + 2, static_cast<uint16_t>(name.size() * 2));
    put(record + 8, uint64_t { answer.base + name_at });
    put(record + 16, uint16_t { 2 });
    put(record + 24, uint32_t { 1 });
    put(record + 32, uint64_t { answer.base + value_at });
    for (size_t i = 0; i < name.size(); ++i) {
        put(name_at + 2 * i, static_cast<uint16_t>(name[i]));
    }
    put(value_at, uint64_t { 1 });
    return answer;
}

// Strict mode 1 does not count. The system-call policy in mitigation_policy reuses this answer.
SystemResult<bool> LinuxLockdownFacts::is_process_in_job()
{
    auto status = own_status();
    if (status.is_error()) {
        return status.error();
    }
    // Seccomp mode 2: a system-call filter the process can never shed.
    return status->seccomp == 2;
}

SystemResult<JobLimits> LinuxLockdownFacts::job_limits()
{
    constexpr uint32_t active_process_limit = 0x8;
    constexpr uint32_t die_on_unhandled_exception = 0x400;
    constexpr uint32_t breakaway_ok = 0x800;
    constexpr uint32_t kill_on_job_close = 0x2000;
    JobLimits limits;
    // Both probes run before they are combined, because the execution result is needed again on
    // its own below.
    bool const creation = linux_facts::process_creation_refused();
    bool const execution = linux_facts::program_execution_refused();
    if (creation && execution) {
        limits.limit_flags |= active_process_limit;
        limits.active_process_limit = 1;
    } else {
        rlimit processes {};
        if (getrlimit(RLIMIT_NPROC, &processes) != 0) {
            return last_error();
        }
        // An unlimited or very large limit is clamped to UINT32_MAX instead of being cut to its
        // low 32 bits. The limit flag stays unset on this path, so the number is reported without
        // being marked as enforced.
        limits.active_process_limit
            = processes.rlim_cur > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(processes.rlim_cur);
    }
    // A process that can start another program is treated as able to leave the job.
    if (!execution) {
        limits.limit_flags |= breakaway_ok;
    }
    rlimit core {};
    if (getrlimit(RLIMIT_CORE, &core) != 0) {
        return last_error();
    }
    // The hard limit is tested, because a process may raise its soft limit up to the hard one by
    // itself.
    if (core.rlim_max == 0) {
        limits.limit_flags |= die_on_unhandled_exception;
    }
    int signal = 0;
    if (prctl(PR_GET_PDEATHSIG, &signal) != 0) {
        return last_error();
    }
    // The kernel then kills this process when its parent dies, the counterpart of a job that ends
    // its members on closing.
    if (signal == SIGKILL) {
        limits.limit_flags |= kill_on_job_close;
    }
    return limits;
}

SystemResult<uint32_t> LinuxLockdownFacts::job_ui_restrictions()
{
    auto ipc = linux_facts::owns_namespace("ipc");
    if (ipc.is_error()) {
        return ipc.error();
    }
    auto net = linux_facts::owns_namespace("net");
    if (net.is_error()) {
        return net.error();
    }
    auto status = own_status();
    if (status.is_error()) {
        return status.error();
    }
    // The lookups come first so that a failure returns an error, never a partial mask. With all
    // three conditions met the parts 0x01, 0x66 and 0x98 add up to 0xFF.
    uint32_t restrictions = 0;
    if (*ipc) {
        restrictions |= 0x01; // No shared objects of other processes.
    }
    if (*net) {
        restrictions |= 0x02 | 0x04 | 0x20 | 0x40; // No display server socket: clipboard, atoms, desktop.
    }
    if (all_capabilities(*status) == 0) {
        restrictions |= 0x08 | 0x10 | 0x80; // System settings and shutdown need capabilities.
    }
    return restrictions;
}

// The policy number selects the check and the result is that policy's flag word, with 0 for a
// protection that is not in force. Unknown numbers are an error, so they cannot be mistaken for a
// policy that is off. The second argument is not used.
SystemResult<uint32_t> LinuxLockdownFacts::mitigation_policy(uint32_t policy, uint32_t)
{
    switch (policy) {
    case 1: { // Address-space randomisation.
        auto level = linux_facts::address_space_randomisation();
        if (level.is_error()) {
            return level.error();
        }
        // Level 2 gives 0x7, level 1 gives 0x3 and level 0 gives 0.
        return *level >= 2 ? 0x7u : *level == 1 ? 0x3u : 0u;
    }
    case 6: // Extension points: nothing injected into the program at start.
        return (environment_has("LD_PRELOAD") || environment_has("LD_AUDIT")) ? 0u : 0x1u;
    case 2: { // Dynamic code: memory that was writable never becomes executable.
        long const mdwe = prctl(prctl_get_mdwe, 0, 0, 0, 0);
        // A kernel that rejects the request lacks the feature, so the policy is reported as off
        // and not as an error.
        if (mdwe < 0) {
            return 0u;
        }
        uint32_t value = 0;
        // The kernel's bits are translated one by one: a reply of 1 gives 0x1, and 3 gives 0x5.
        if (static_cast<unsigned long>(mdwe) & mdwe_refuse_exec_gain) {
            value |= 0x1;
        }
        if (static_cast<unsigned long>(mdwe) & mdwe_no_inherit) {
            value |= 0x4;
        }
        return value;
    }
    case 4: { // System calls filtered.
        auto in_filter = is_process_in_job();
        if (in_filter.is_error()) {
            return in_filter.error();
        }
        return *in_filter ? 0x1u : 0u;
    }
    case 13: // No child processes.
        // The execution probe is skipped when creation already got through.
        return (linux_facts::process_creation_refused() && linux_facts::program_execution_refused()) ? 0x1u : 0u;
    case 15: { // User shadow stacks.
#if defined(__x86_64__)
        unsigned long features = 0;
        // Failure, as on a kernel without shadow stack support, reads as off.
        if (syscall(SYS_arch_prctl, arch_shstk_status, &features) != 0) {
            return 0u;
        }
        return (features & arch_shstk_shstk) ? 0x1u : 0u;
#else
        return 0u;
#endif
    }
    case 8: { // Only programs that cannot gain privileges run.
        auto status = own_status();
        if (status.is_error()) {
            return status.error();
        }
        return status->no_new_privs ? 0x1u : 0u;
    }
    case 3: { // Code cannot be changed underneath: no executable file is writable.
        auto files = executable_files();
        if (files.is_error()) {
            return files.error();
        }
        for (auto const& file : *files) {
            // One writable file is enough to report the policy as off. access checks with the real
            // ids, not the effective ones.
            if (access(file.c_str(), W_OK) == 0) {
                return 0u;
            }
        }
        return 0x3u;
    }
    case 9: // Fonts (and every other file) from outside the allowed set stay closed.
        return linux_facts::file_system_closed() ? 0x1u : 0u;
    case 10: { // Libraries only from the system folders.
        if (environment_has("LD_LIBRARY_PATH")) {
            return 0u;
        }
        auto files = executable_files();
        if (files.is_error()) {
            return files.error();
        }
        // readlink writes no terminator, so the view below is built from the returned length; the
        // last byte is kept back from the call.
        char self[4096] = {};
        ssize_t const length = readlink("/proc/self/exe", self, sizeof self - 1);
        std::string_view const program(self, length > 0 ? static_cast<size_t>(length) : 0);
        for (auto const& file : *files) {
            // The program itself is mapped executable too and may live anywhere, so it is exempt.
            // If its path could not be read, the view is empty and the program must pass the
            // folder test like the rest.
            if (file != program && !is_system_library_path(file)) {
                return 0u;
            }
        }
        return 0x4u;
    }
    default:
        return SystemError { error_invalid_parameter };
    }
}

std::optional<SystemError> LinuxLockdownFacts::enable_heap_termination_on_corruption()
{
    // The C library already ends the process when it finds its heap corrupted.
    return std::nullopt;
}

std::string LinuxLockdownFacts::startup_desktop_name() { return {}; }

// Reports the user interface library as missing, in line with has_user_interface_function, which
// finds no function; the window and desktop queries below answer that they are not supported.
std::optional<SystemError> LinuxLockdownFacts::load_user_interface_library()
{
    return SystemError { error_module_not_found };
}

bool LinuxLockdownFacts::has_user_interface_function(std::string_view) { return false; }

std::optional<SystemError> LinuxLockdownFacts::desktop_window() { return SystemError { error_not_supported }; }

SystemResult<UserObject> LinuxLockdownFacts::process_window_station() { return SystemError { error_not_supported }; }

SystemResult<UserObject> LinuxLockdownFacts::thread_desktop() { return SystemError { error_not_supported }; }

SystemResult<std::string> LinuxLockdownFacts::user_object_name(UserObject)
{
    return SystemError { error_not_supported };
}

}
