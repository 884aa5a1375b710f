/*
 * Runs a program in a sandbox that the process puts on itself and cannot take off: new namespaces,
 * a Landlock rule set, no capabilities, resource limits and a seccomp filter. confine_and_run
 * applies these steps to the calling process and then becomes the program through execve, while
 * spawn forks a child that executes either the program directly or the confine program in front of
 * it. The order of steps carries the design: the supervisor is forked while forking is still
 * allowed, privileges are dropped after the namespaces that need them, and the filter comes last.
 * The supervisor receives the filter's listener over a socket, lets one execve through and exits.
 * Errors come back as text, and steps already taken are not undone.
 */
#include "tools/confine/confine.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/lockdown_facts.h"
#include "tools/confine/confine_texts.h"

// POSIX leaves this declaration to the program. The final execve passes it on, after the loader's
// variables have been removed.
extern char** environ;

namespace confine {

namespace {

// Landlock, from the kernel's interface (newer than some installed headers).
constexpr uint64_t fs_execute = 1ull << 0;
constexpr uint64_t fs_write_file = 1ull << 1;
constexpr uint64_t fs_read_file = 1ull << 2;
constexpr uint64_t fs_read_dir = 1ull << 3;
constexpr uint64_t fs_truncate = 1ull << 14;
constexpr uint64_t fs_ioctl_dev = 1ull << 15;
// Network and scope bits start again at 0 because each family goes into its own field of
// RulesetAttributes.
constexpr uint64_t net_bind_tcp = 1ull << 0;
constexpr uint64_t net_connect_tcp = 1ull << 1;
constexpr uint64_t scope_abstract_unix_socket = 1ull << 0;
constexpr uint64_t scope_signal = 1ull << 1;
constexpr unsigned create_ruleset_version = 1u << 0;
constexpr int rule_path_beneath = 1;

// The layout is the kernel's. Older versions know only the leading fields, so the size passed
// along grows with the version: 8, 16 or 24 bytes.
struct RulesetAttributes {
    uint64_t handled_access_fs;
    uint64_t handled_access_net;
    uint64_t scoped;
};

// The kernel defines this struct as packed, 12 bytes long; ordinary alignment would pad it to 16.
struct [[gnu::packed]] PathBeneath {
    uint64_t allowed_access;
    int32_t parent_fd;
};

constexpr int prctl_set_mdwe = 65;
constexpr unsigned long mdwe_refuse_exec_gain = 1;

// Bounds the process's tasks; threads count as processes here, so 1 is impossible.
constexpr rlim_t task_limit = 1024;

std::string system_text(int code) { return std::strerror(code); }

// Takes the error code as an argument so that a caller can save errno before cleaning up, since a
// close may overwrite it.
base::Error step_error(std::string_view step, int code)
{
    return std::string(step) + std::string(text::step_failed) + system_text(code);
}

// Opens without creating, so a missing file is a failure. The contents go out in a single write,
// as the kernel's id map files require, and a partial write counts as failed.
bool write_file(char const* path, std::string_view contents)
{
    int const fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool const whole = write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
    close(fd);
    return whole;
}

// Gives nothing when the file is missing or does not start with a number, so each caller picks its
// own fallback or refuses.
std::optional<unsigned long> read_number(char const* path)
{
    FILE* file = std::fopen(path, "re");
    if (file == nullptr) {
        return std::nullopt;
    }
    unsigned long value = 0;
    bool const read = std::fscanf(file, "%lu", &value) == 1;
    std::fclose(file);
    return read ? std::optional(value) : std::nullopt;
}

// The program's full path, found through PATH when it has no slash.
std::optional<std::string> resolve_program(std::string const& program)
{
    // Resolving links gives one absolute path, which both the Landlock rule and the final execve
    // use. A file that is not executable counts as not found, and the search goes on.
    auto canonical = [](std::string const& path) -> std::optional<std::string> {
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved) == nullptr || access(resolved, X_OK) != 0) {
            return std::nullopt;
        }
        return std::string(resolved);
    };
    if (program.find('/') != std::string::npos) {
        return canonical(program);
    }
    char const* path = std::getenv("PATH");
    std::string const folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    // Running up to and including the size lets a trailing colon count as an empty entry: "/bin:"
    // tries /bin and then the current folder. An empty PATH tries the current folder alone.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) {
            end = folders.size();
        }
        // An empty entry names the current folder.
        std::string const folder = end > start ? folders.substr(start, end - start) : std::string(1, '.');
        if (auto found = canonical(folder + "/" + program)) {
            return found;
        }
        start = end + 1;
    }
    return std::nullopt;
}

// Answers the one notification of the confined process's own program start and then
// lets go of the filter's listener, so that every later execution is refused.
[[noreturn]] void supervise(int channel, pid_t target)
{
    // A stream socket carries a descriptor only along with ordinary data, so one byte travels with
    // it; its value is not looked at.
    char byte = 0;
    iovec part { &byte, 1 };
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // A result of 0 means the other end closed without sending, which happens when confinement
    // fails before the filter is loaded; the supervisor then just exits.
    if (recvmsg(channel, &message, 0) <= 0) {
        _exit(1);
    }
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header == nullptr || header->cmsg_type != SCM_RIGHTS) {
        _exit(1);
    }
    int listener = -1;
    std::memcpy(&listener, CMSG_DATA(header), sizeof listener);
    close(channel);

    seccomp_notif* request = nullptr;
    seccomp_notif_resp* response = nullptr;
    if (seccomp_notify_alloc(&request, &response) != 0) {
        _exit(1);
    }
    for (;;) {
        if (seccomp_notify_receive(listener, request) != 0) {
            // A signal interrupted the wait, or the notifying task went away before its request
            // was read; neither is the awaited start, so the loop waits on.
            if (errno == EINTR || errno == ENOENT) {
                continue;
            }
            _exit(1);
        }
        response->id = request->id;
        response->val = 0;
        // Only an execve by the original process counts. An execveat, or a call from a task with
        // another id, gets EPERM and the loop keeps waiting.
        bool const expected = static_cast<pid_t>(request->pid) == target && request->data.nr == SCMP_SYS(execve);
        if (expected) {
            response->error = 0;
            // Tells the kernel to carry out the call itself; with this flag both error and val
            // have to be 0.
            response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        } else {
            response->error = -EPERM;
            response->flags = 0;
        }
        seccomp_notify_respond(listener, response);
        if (expected) {
            break;
        }
    }
    // Once the last copy of the listener is closed, the kernel fails further notified calls with
    // ENOSYS instead of leaving them waiting.
    close(listener);
    _exit(0);
}

// Starts the supervisor as a grandchild, so that it is no child of the program and
// nobody needs to wait for it. Answers the parent's end of the channel.
base::Result<int> start_supervisor()
{
    // End 0 stays with the caller and end 1 goes to the supervisor. Close-on-exec keeps the
    // channel out of the confined program.
    int channel[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
        return step_error("socketpair", errno);
    }
    // Taken before the forks. execve keeps the process id, so this is the id the awaited
    // notification will carry.
    pid_t const target = getpid();
    pid_t const middle = fork();
    if (middle < 0) {
        return step_error("fork", errno);
    }
    if (middle == 0) {
        pid_t const supervisor = fork();
        // The middle process exits at once, reporting through its status whether the second fork
        // worked, and that orphans the supervisor.
        if (supervisor != 0) {
            _exit(supervisor < 0 ? 1 : 0);
        }
        // Hold nothing of the program's: its pipe must end when the program ends.
        DIR* fds = opendir("/proc/self/fd");
        if (fds != nullptr) {
            // The numbers are collected first and closed afterwards, because closing while reading
            // would change the folder being listed. The folder's own descriptor is skipped, as
            // closedir closes it.
            std::vector<int> open_fds;
            while (dirent* entry = readdir(fds)) {
                int const fd = std::atoi(entry->d_name);
                if (entry->d_name[0] != '.' && fd != channel[1] && fd != dirfd(fds)) {
                    open_fds.push_back(fd);
                }
            }
            closedir(fds);
            for (int fd : open_fds) {
                close(fd);
            }
        }
        supervise(channel[1], target);
    }
    // With this copy closed, the supervisor holds the only receiving end, so sending to one that
    // has died fails instead of being queued unread.
    close(channel[1]);
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) { }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        close(channel[0]);
        return text::supervisor_not_started;
    }
    return channel[0];
}

// The receiver gets its own duplicate of the descriptor, so the caller may close its copy as soon
// as this returns. Success is the single data byte having been sent.
bool send_descriptor(int channel, int fd)
{
    char byte = 0;
    iovec part { &byte, 1 };
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    // Without MSG_NOSIGNAL, a supervisor that is already gone would kill this process with SIGPIPE
    // instead of giving an error.
    return sendmsg(channel, &message, MSG_NOSIGNAL) == 1;
}

std::optional<base::Error> enter_namespaces()
{
    if (geteuid() == 0) {
        // Root gives up its identity first: the helper's outer user owns nothing.
        auto const nobody_uid = read_number("/proc/sys/kernel/overflowuid").value_or(65534);
        auto const nobody_gid = read_number("/proc/sys/kernel/overflowgid").value_or(65534);
        // Groups go before the user id: after setresuid the process would no longer have the
        // privilege to change them. Setting the real, effective and saved ids together leaves no
        // way back.
        if (setgroups(0, nullptr) != 0) {
            return step_error("setgroups", errno);
        }
        if (setresgid(nobody_gid, nobody_gid, nobody_gid) != 0) {
            return step_error("setresgid", errno);
        }
        if (setresuid(nobody_uid, nobody_uid, nobody_uid) != 0) {
            return step_error("setresuid", errno);
        }
    }
    // Read before unshare, since the maps need the outer ids and an unmapped id reads as the
    // overflow id in the new namespace.
    uid_t const uid = geteuid();
    gid_t const gid = getegid();
    // The kernel makes the user namespace first when several are asked for at once, and the
    // process's rights in it are what permit the other three without outer privileges.
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWIPC | CLONE_NEWNS) != 0) {
        return std::string(text::no_user_namespaces) + system_text(errno);
    }
    // Changing identity made the process undumpable, which hands its /proc files to
    // root; the maps below are written by the process itself.
    if (prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0) {
        return step_error("PR_SET_DUMPABLE", errno);
    }
    std::string const id = std::to_string(platform::widget_helper_container_id);
    // An unprivileged process may write gid_map only after setgroups has been denied, so this
    // comes before the maps.
    if (!write_file("/proc/self/setgroups", "deny")) {
        return step_error("writing /proc/self/setgroups", errno);
    }
    // The format is inside id, outside id, count. For outer user 1000 the line ends in " 1000 1",
    // mapping that one id and no other.
    if (!write_file("/proc/self/uid_map", id + " " + std::to_string(uid) + " 1")) {
        return step_error("writing /proc/self/uid_map", errno);
    }
    if (!write_file("/proc/self/gid_map", id + " " + std::to_string(gid) + " 1")) {
        return step_error("writing /proc/self/gid_map", errno);
    }
    return std::nullopt;
}

std::optional<base::Error> close_file_system(std::string const& program)
{
    // With this flag the call makes no rule set but answers the supported version. Without
    // Landlock the run is refused rather than continued with an open file system.
    long const abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, create_ruleset_version);
    if (abi < 1) {
        return std::string(text::no_landlock) + system_text(errno);
    }
    // A right named here is denied unless a rule grants it. The kernel rejects bits it does not
    // know, so later rights are added only from the version that brought them.
    RulesetAttributes attributes {};
    attributes.handled_access_fs = (1ull << 13) - 1; // The rights of the first version.
    size_t size = sizeof(uint64_t);
    if (abi >= 2) {
        attributes.handled_access_fs |= 1ull << 13; // Refer.
    }
    if (abi >= 3) {
        attributes.handled_access_fs |= fs_truncate;
    }
    if (abi >= 4) {
        // No network rule is added below, so from version 4 on handling these two rights refuses
        // TCP bind and connect on every port.
        attributes.handled_access_net = net_bind_tcp | net_connect_tcp;
        size = 2 * sizeof(uint64_t);
    }
    if (abi >= 5) {
        attributes.handled_access_fs |= fs_ioctl_dev;
    }
    if (abi >= 6) {
        // Cuts off abstract Unix sockets and signals to processes outside this Landlock domain.
        attributes.scoped = scope_abstract_unix_socket | scope_signal;
        size = sizeof attributes;
    }
    int const ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attributes, size, 0));
    if (ruleset < 0) {
        return step_error("landlock_create_ruleset", errno);
    }
    uint64_t const file_rights = fs_execute | fs_write_file | fs_read_file | fs_truncate | fs_ioctl_dev;
    struct Allowed {
        std::string path;
        uint64_t access;
    };
    // What loading and running the program needs, and nothing that it could change.
    std::vector<Allowed> const allowed {
        { program, fs_execute | fs_read_file },
        { "/usr/lib", fs_execute | fs_read_file | fs_read_dir },
        { "/lib", fs_execute | fs_read_file | fs_read_dir },
        { "/lib64", fs_execute | fs_read_file | fs_read_dir },
        { "/usr/lib64", fs_execute | fs_read_file | fs_read_dir },
        { "/etc/ld.so.cache", fs_read_file },
        { "/etc/localtime", fs_read_file },
        { "/usr/share/zoneinfo", fs_read_file | fs_read_dir },
        { "/proc", fs_read_file | fs_read_dir },
        { "/sys/devices/system/cpu", fs_read_file | fs_read_dir },
        { "/dev/null", fs_read_file | fs_write_file },
    };
    for (auto const& entry : allowed) {
        // O_PATH only names the place in the file system, which is all a rule needs; the file
        // itself is not opened for reading.
        int const fd = open(entry.path.c_str(), O_PATH | O_CLOEXEC);
        if (fd < 0) {
            continue; // Not on this system.
        }
        struct stat status { };
        fstat(fd, &status);
        // A rule may grant only handled rights, and only file rights on something that is not a
        // folder; otherwise the kernel refuses it. Thus /lib as a folder keeps execute, read and
        // list (1 + 4 + 8 = 13), while a plain file in its place would keep 5.
        uint64_t access = entry.access & attributes.handled_access_fs;
        if (!S_ISDIR(status.st_mode)) {
            access &= file_rights;
        }
        PathBeneath rule { access, fd };
        long const added = syscall(SYS_landlock_add_rule, ruleset, rule_path_beneath, &rule, 0);
        // Saved before the close, which may overwrite it.
        int const saved = errno;
        close(fd);
        if (added != 0) {
            close(ruleset);
            return step_error("landlock_add_rule " + entry.path, saved);
        }
    }
    // Needs no_new_privs, which confine_and_run sets beforehand. The restriction survives execve;
    // the supervisor, forked earlier, is not under it.
    long const restricted = syscall(SYS_landlock_restrict_self, ruleset, 0);
    int const saved = errno;
    close(ruleset);
    if (restricted != 0) {
        return step_error("landlock_restrict_self", saved);
    }
    return std::nullopt;
}

// The bounding set has to be emptied before capset, because dropping from it needs a capability
// that capset gives away.
std::optional<base::Error> drop_capabilities()
{
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0) {
        return step_error("clearing ambient capabilities", errno);
    }
    auto const last = read_number("/proc/sys/kernel/cap_last_cap").value_or(CAP_LAST_CAP);
    for (unsigned long cap = 0; cap <= last; ++cap) {
        // EINVAL means the kernel has no capability of that number, which can happen when the
        // compiled-in fallback is higher than the running kernel's last one.
        if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EINVAL) {
            return step_error("dropping the bounding set", errno);
        }
    }
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    // All zero clears the effective, permitted and inheritable sets; this header version splits
    // each set over two 32-bit words.
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capset, &header, data) != 0) {
        return step_error("capset", errno);
    }
    return std::nullopt;
}

// The filter allows by default and lists what it refuses, so a system call missing from the table
// stays permitted.
std::optional<base::Error> install_filter(int supervisor)
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (filter == nullptr) {
        return text::filter_not_made;
    }
    auto fail = [&](std::string_view step, int code) {
        seccomp_release(filter);
        return step_error(step, code);
    };
    struct Rule {
        int syscall;
        uint32_t action;
    };
    Rule const rules[] = {
        { SCMP_SYS(fork), SCMP_ACT_ERRNO(EPERM) },
        { SCMP_SYS(vfork), SCMP_ACT_ERRNO(EPERM) },
        // clone3 keeps its flags in memory a filter cannot read: the C library falls
        // back to clone, whose flags can be checked.
        { SCMP_SYS(clone3), SCMP_ACT_ERRNO(ENOSYS) },
        { SCMP_SYS(execve), SCMP_ACT_NOTIFY },
        { SCMP_SYS(execveat), SCMP_ACT_NOTIFY },
        { SCMP_SYS(unshare), SCMP_ACT_ERRNO(EPERM) },
        { SCMP_SYS(setns), SCMP_ACT_ERRNO(EPERM) },
        { SCMP_SYS(ptrace), SCMP_ACT_ERRNO(EPERM) },
        { SCMP_SYS(process_vm_writev), SCMP_ACT_ERRNO(EPERM) },
    };
    for (auto const& rule : rules) {
        int const result = seccomp_rule_add(filter, rule.action, rule.syscall, 0);
        // libseccomp returns the negative error code instead of relying on errno, hence the sign
        // change here and below.
        if (result != 0) {
            return fail("seccomp_rule_add", -result);
        }
    }
    // A clone without CLONE_THREAD makes a process; with it, a thread.
    int const result = seccomp_rule_add(
        filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0));
    if (result != 0) {
        return fail("seccomp_rule_add clone", -result);
    }
    // From here on the filter is in force for this process, so nothing after it may fork, and any
    // execve waits for the supervisor's answer.
    if (int const loaded = seccomp_load(filter); loaded != 0) {
        return fail("seccomp_load", -loaded);
    }
    int const listener = seccomp_notify_fd(filter);
    seccomp_release(filter);
    if (listener < 0) {
        return step_error("seccomp_notify_fd", -listener);
    }
    bool const sent = send_descriptor(supervisor, listener);
    // This copy has to go as well: while any copy stayed open, the supervisor's own close would
    // not end the listener, and later executions would wait instead of failing.
    close(listener);
    close(supervisor);
    if (!sent) {
        return text::filter_not_handed;
    }
    return std::nullopt;
}

}

// Returns only on failure, since success replaces the process image. The process may by then be
// partly confined, so the caller can report the error but not go on as before.
base::Error confine_and_run(std::vector<std::string> const& command)
{
    if (command.empty()) {
        return text::usage;
    }
    // Address-space randomisation must be full, and stays on for the program.
    auto const randomisation = read_number("/proc/sys/kernel/randomize_va_space");
    if (!randomisation || *randomisation < 2) {
        return text::aslr_not_full;
    }
    // The argument 0xffffffff asks for the current persona without changing it. The
    // no-randomisation flag is inherited through execve, so it is cleared here while the other
    // bits are kept.
    int const persona = personality(0xffffffff);
    if (persona != -1 && (persona & ADDR_NO_RANDOMIZE) != 0) {
        personality(static_cast<unsigned long>(persona & ~ADDR_NO_RANDOMIZE));
    }
    // The search runs while the whole file system is still reachable; later only the listed places
    // are.
    auto const program = resolve_program(command[0]);
    if (!program) {
        return std::string(text::program_not_found) + command[0];
    }
    pid_t const parent = getppid();

    // Has to come before the namespaces, Landlock and the filter: the supervisor stays outside all
    // of them, and a fork would be refused once the filter is loaded.
    auto supervisor = start_supervisor();
    if (supervisor.is_error()) {
        return supervisor.release_error();
    }
    // Closing the channel ends the supervisor's wait for the listener, so it does not outlive a
    // failed attempt.
    auto fail = [&](base::Error error) {
        close(*supervisor);
        return error;
    };
    if (auto error = enter_namespaces()) {
        return fail(*error);
    }
    // Landlock and seccomp both demand this of a process without administrator rights. It cannot
    // be unset and carries over to the program.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return fail(step_error("no_new_privs", errno));
    }
    if (auto error = close_file_system(*program)) {
        return fail(*error);
    }
    // Reads the last capability number from /proc after the file system was closed, so it relies
    // on the rule that keeps /proc readable.
    if (auto error = drop_capabilities()) {
        return fail(*error);
    }
    // After every change of credentials, which would clear it.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) {
        return fail(step_error("PR_SET_PDEATHSIG", errno));
    }
    // A parent that died before the signal was set would never trigger it; a changed parent id
    // reveals that case.
    if (getppid() != parent) {
        _exit(1); // The parent is already gone.
    }
    // Soft and hard limits are set to the same value, so the program cannot raise them again.
    rlimit const no_core { 0, 0 };
    rlimit const tasks { task_limit, task_limit };
    if (setrlimit(RLIMIT_CORE, &no_core) != 0 || setrlimit(RLIMIT_NPROC, &tasks) != 0) {
        return fail(step_error("setrlimit", errno));
    }
    // The kernel then refuses memory that is both writable and executable, and refuses to make
    // existing memory executable later. The setting is kept across execve.
    if (prctl(prctl_set_mdwe, mdwe_refuse_exec_gain, 0, 0, 0) != 0) {
        return fail(std::string(text::no_mdwe) + system_text(errno));
    }
    // These make the dynamic loader take libraries chosen by the environment, so they must not
    // reach the program.
    for (char const* name : { "LD_PRELOAD", "LD_AUDIT", "LD_LIBRARY_PATH" }) {
        unsetenv(name);
    }

    std::vector<char*> arguments;
    for (auto const& argument : command) {
        // The pointers borrow from the caller's strings, which stay alive up to the execve; the
        // cast only fits its signature.
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    if (auto error = install_filter(*supervisor)) {
        return *error;
    }
    // This is the one execution the supervisor lets through. Reaching the next line means it
    // failed, and errno says why.
    execve(program->c_str(), arguments.data(), environ);
    return std::string(text::cannot_run) + command[0] + ": " + system_text(errno);
}

// Answers an empty string when the namespaces can be made, otherwise the reason. The attempt runs
// in a child because unshare cannot be undone in the caller.
std::string user_namespaces_unavailable()
{
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        return system_text(errno);
    }
    pid_t const child = fork();
    if (child < 0) {
        return system_text(errno);
    }
    if (child == 0) {
        close(report[0]);
        int code = 0;
        // Gives up root and asks for the same namespaces as enter_namespaces does, so that the
        // answer holds for the real run.
        if (geteuid() == 0) {
            auto const nobody = read_number("/proc/sys/kernel/overflowuid").value_or(65534);
            if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0
                || setresuid(nobody, nobody, nobody) != 0) {
                code = errno;
            }
        }
        if (code == 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWIPC | CLONE_NEWNS) != 0) {
            code = errno;
        }
        [[maybe_unused]] auto written = write(report[1], &code, sizeof code);
        _exit(0);
    }
    // With the parent's writing end closed, a child that dies without reporting ends the read at
    // once instead of blocking it.
    close(report[1]);
    int code = -1;
    ssize_t const got = read(report[0], &code, sizeof code);
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != sizeof code) {
        return std::string(text::probe_silent);
    }
    return code == 0 ? std::string() : std::string(text::no_user_namespaces) + system_text(code);
}

std::string confine_program_path() { return CONFINE_PROGRAM_PATH; }

// The process id only says that the fork worked. Later failures show up as the child's exit
// status, 126 for the preparation and 127 for the execution, and waiting for the child is left to
// the caller.
base::Result<pid_t> spawn(SpawnRequest const& request)
{
    // Everything the child needs is made before the fork: after it, in a threaded
    // parent, only async-signal-safe calls are allowed.
    std::vector<std::string> command;
    // A confined command becomes the confine program, "--", the program and its arguments; an
    // unconfined one starts with the program itself.
    if (request.confinement == Confinement::Confined) {
        command.push_back(confine_program_path());
        command.push_back("--");
    }
    command.push_back(request.program);
    command.insert(command.end(), request.arguments.begin(), request.arguments.end());
    std::vector<char*> arguments;
    // Pointers are taken only once the list is complete, because adding to it could move the
    // strings.
    for (auto& argument : command) {
        arguments.push_back(argument.data());
    }
    arguments.push_back(nullptr);
    std::vector<int> const inherited = request.inherited;
    int const standard_output = request.standard_output;
    bool const confined = request.confinement == Confinement::Confined;
    pid_t const parent = getpid();
    int const standard_error = request.standard_error;

    pid_t const child = fork();
    if (child < 0) {
        return step_error("fork", errno);
    }
    if (child == 0) {
        // A mask the caller's thread had would otherwise stay with the program.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Dies with its parent from here on, so that confine learns the right parent;
        // confine sets the signal again after its credential changes cleared it.
        if (confined && (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || getppid() != parent)) {
            _exit(126);
        }
        // A negative descriptor means the child keeps the stream it inherited.
        if (standard_output >= 0 && dup2(standard_output, STDOUT_FILENO) < 0) {
            _exit(126);
        }
        if (standard_error >= 0 && dup2(standard_error, STDERR_FILENO) < 0) {
            _exit(126);
        }
        // Clears close-on-exec so that these descriptors stay open through the execv below; the
        // other flag bits are kept.
        for (int fd : inherited) {
            int const flags = fcntl(fd, F_GETFD);
            if (flags < 0 || fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) != 0) {
                _exit(126);
            }
        }
        // execv does not search PATH, so an unconfined program has to be given as a path.
        execv(arguments[0], arguments.data());
        // _exit skips the exit handlers and buffered output copied from the parent, which would
        // otherwise run or be written twice.
        _exit(127);
    }
    return child;
}

}
